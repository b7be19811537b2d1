#ifndef TARVIK_MAIN_WINDOW_H
#define TARVIK_MAIN_WINDOW_H

#include <QElapsedTimer>
#include <QMainWindow>
#include <QString>

#include "transcript_log.h"

class AudioController;
class DecodeView;
class DecoderController;
class QDoubleSpinBox;
class QLabel;
class QMenu;
class QTimer;
class QSplitter;
class SendPanel;
class WaterfallWidget;
class WavRecorder;

// The hub of the application: creates every controller and widget, is the
// one place that connects them, and shows the decoding state.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // Fixes the decoder tone and stores it as the receive tone.
    void setDecoderFrequency(float hz);
    // Rebuilds the decoder for the stored device and reopens capture.
    void restartAudio();
    // Drops a fixed tone: the decoder searches for the signal again.
    void returnToAutomaticTuning();

protected:
    void closeEvent(QCloseEvent* event) override;

private slots:
    void onCharDecoded(char c, float confidence);
    void onWordPreview(QString text);
    void onStatusUpdate(float freq, float wpm, float snr);
    void onFrequencyClicked(float hz);
    void onAudioStarted(float sampleRate);
    void onTextEdited(QString text);
    void onCharSent();
    void onAbortClicked();
    void onTransmittingChanged(bool tx);
    void onRecordToggled(bool recording);
    void openSettings();
    void openRadioSetup();
    void openKeyingSetup();
    void openAbout();
    void clearDecodeText();
    void onUpdateAvailable();
    void centerOnSignal();
    void onWpmLockToggled();

private:
    void buildWidgets();
    void buildStatusBar();
    void buildMenus();
    void connectReceiveSide();
    void buildReceiveMenu();
    void addTranscriptActions(QMenu* file);
    void buildReceiveStatusFields();
    void saveTranscript();
    void openTranscriptLog();
    void onElementDecoded(bool isMark, float durationMs);
    void onSquelchChanged(double level);
    void onAudioError(const QString& reason);
    void onClockTick();
    void updateRecordLabel();
    // The tone the decoder is built with: 0 (search) unless the operator
    // fixed one or AFC is off.
    float decoderTone() const;
    bool searchingTone() const;
    void applyStoredSettings();
    void onCapturedBlock(const float* samples, int count, float sampleRate);
    // Rebuilds the decoder from the stored settings at the capture rate,
    // its speed held to [wpmHint, wpmMax].
    void configureDecoder(float wpmHint, float wpmMax);
    void dropWpmLock();
    void onRescanClicked();
    void startRecording();
    void stopRecording();

    QLabel* bannerLabel = nullptr;
    QSplitter* splitter = nullptr;
    WaterfallWidget* waterfall = nullptr;
    DecodeView* decodeView = nullptr;
    SendPanel* sendPanel = nullptr;
    QLabel* freqLabel = nullptr;
    QLabel* wpmLabel = nullptr;
    QLabel* snrLabel = nullptr;
    QLabel* rigLabel = nullptr;
    QLabel* audioLabel = nullptr;
    QLabel* linkLabel = nullptr;
    DecoderController* decoder = nullptr;
    bool wpmLocked = false;
    float wpmLockCenter = 0.0f;
    bool freqLocked = false;
    AudioController* audio = nullptr;
    WavRecorder* recorder = nullptr;
    QLabel* recordLabel = nullptr;
    QDoubleSpinBox* squelchSpin = nullptr;
    // Retries capture every few seconds after it was lost or would not start.
    QTimer* audioRetryTimer = nullptr;
    // Once a second: recording time, stale readouts, the capture watchdog.
    QTimer* clockTimer = nullptr;
    bool audioRunning = false;
    QString audioLabelBase;  // the audio label before a failure reason was added
    QElapsedTimer sinceLastBlock;
    QElapsedTimer sinceLastChar;
    QElapsedTimer recordingTime;
    TranscriptLog transcriptLog;

    friend class MainWindowProbe;
};

#endif
