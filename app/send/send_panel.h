#pragma once

#include <QString>
#include <QWidget>

class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

// The strip below the decode view: the send line, transmit speed and tone,
// record, WPM lock and rescan buttons, Farnsworth controls and a status label.
// It decides nothing: widget events become signals, setters show state.
class SendPanel : public QWidget {
    Q_OBJECT

public:
    explicit SendPanel(QWidget* parent);

    QString text() const;
    int wpm() const;
    float toneHz() const;
    bool farnsworthEnabled() const;
    int farnsworthWpm() const;

    // Replaces the send line's text without emitting textEdited.
    void setText(const QString& text);
    // A changed value emits wpmChanged / freqChanged like a user change.
    void setWpm(int wpm);
    void setToneHz(float hz);
    void setFarnsworth(bool enabled, int fwWpm);
    void setTransmitting(bool tx);
    // Restyles the record button without touching its checked state.
    void setRecording(bool on);
    // Unchecks the record button without emitting recordToggled: a
    // recording that was refused never started.
    void cancelRecording();
    // Toggles the record button as a click would.
    void toggleRecording();
    void toggleWpmLock();
    void rescanWpm();
    // Shows the lock the main window decided on, without emitting
    // wpmLockToggled.
    void setWpmLockState(bool locked, float wpm);

signals:
    void textEdited(QString text);
    void abortClicked();
    void wpmChanged(int wpm);
    void freqChanged(float hz);
    void farnsworthChanged(bool enabled, int fwWpm);
    void recordToggled(bool recording);
    void wpmLockToggled(bool locked);
    void wpmRescanClicked();

private:
    void onRecordButtonToggled(bool checked);
    void onFarnsworthToggled(bool checked);
    void onFarnsworthSpinChanged(int value);

    QLineEdit* sendLine = nullptr;
    QPushButton* abortButton = nullptr;
    QPushButton* recordButton = nullptr;
    QPushButton* lockButton = nullptr;
    QPushButton* scanButton = nullptr;
    QSpinBox* wpmSpin = nullptr;
    QDoubleSpinBox* toneSpin = nullptr;
    QLabel* statusLabel = nullptr;
    QCheckBox* farnsworthCheck = nullptr;
    QSpinBox* farnsworthSpin = nullptr;
};
