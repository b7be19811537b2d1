#ifndef TARVIK_MAIN_WINDOW_H
#define TARVIK_MAIN_WINDOW_H

#include <QMainWindow>
#include <QString>

class AudioController;
class DecodeView;
class DecoderController;
class HamlibController;
class QLabel;
class QSplitter;
class QTimer;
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

    // Connects the stored rig when a port is set and none is connected.
    void connectRadio();
    void disconnectRadio();
    void setRadioFrequencyKhz(double khz);
    void setRadioPtt(bool on);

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
    void connectRigSide();
    // Decodes at `hz` and shows it as a fixed tone.
    void lockDecoderOn(float hz);
    // A click with a rig: the rig moves the clicked signal onto the send tone.
    void retuneRigForClick(float hz);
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
    HamlibController* rig = nullptr;
    QTimer* rigRetryTimer = nullptr;

    friend class MainWindowProbe;
    friend class MainWindowRigProbe;
};

#endif
