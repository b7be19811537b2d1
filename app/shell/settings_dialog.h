#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QSpinBox;

// Edits the decoder, waterfall, audio-input and WebSocket settings.
class SettingsDialog : public QDialog {
    Q_OBJECT
public:
    explicit SettingsDialog(QWidget* parent);

    // What an accepted dialog changed that needs more than a rebuild.
    struct Changes {
        bool audioInput = false;
        bool webSocket = false;
    };
    // Writes every field into the settings record (not saved).
    Changes store() const;

private:
    QComboBox* audioInput;
    QDoubleSpinBox* toneFreq;
    QDoubleSpinBox* toneMin;
    QDoubleSpinBox* toneMax;
    QSpinBox* wpmMin;
    QSpinBox* wpmMax;
    QCheckBox* afc;
    QCheckBox* iqCancel;
    QSpinBox* iqCancelMs;
    QDoubleSpinBox* waterfallMin;
    QDoubleSpinBox* waterfallMax;
    QCheckBox* wsEnabled;
    QCheckBox* wsAllowTransmit;
    QComboBox* wsHost;
    QSpinBox* wsPort;
    QLabel* wsWarning;
};
