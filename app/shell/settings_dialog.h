#pragma once

#include <QDialog>

#include <functional>
#include <vector>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QSpinBox;
class Settings;
class StationPage;

// Edits the decoder, waterfall, audio-device and WebSocket settings, and on
// its Station page the own station.
class SettingsDialog : public QDialog {
    Q_OBJECT
public:
    explicit SettingsDialog(QWidget* parent);

    // What an accepted dialog changed that needs more than a rebuild.
    struct Changes {
        bool audioInput = false;
        bool webSocket = false;
    };
    // Writes the fields into the settings record (not saved). A number the
    // user did not change keeps its stored value, even one its widget shows
    // rounded.
    Changes store() const;
    // Refuses (with a message in the dialog) a range whose minimum is not
    // below its maximum.
    void accept() override;

private:
    // One numeric row: what its widget holds, what it showed at opening and
    // how it goes into the record.
    struct NumberField {
        const char* key;
        std::function<double()> read;
        double shown;
        std::function<void(Settings&, double)> write;
    };
    QDoubleSpinBox* decimalRow(const char* key, float Settings::*field, const QString& suffix);
    QSpinBox* wholeRow(const char* key, int Settings::*field, const QString& suffix);
    QSpinBox* speedRow(const char* key, float Settings::*field);
    // The value store() would leave in the record for this key.
    double candidate(const char* key) const;
    // The first range whose ends cross, as a message; empty when none.
    QString rangeError() const;

    std::vector<NumberField> numberFields;
    QComboBox* audioInput;
    QComboBox* audioOutput;  // transmit audio; read at every send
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
    QLabel* errorLabel;
    StationPage* station;
};
