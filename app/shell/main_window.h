#ifndef TARVIK_MAIN_WINDOW_H
#define TARVIK_MAIN_WINDOW_H

#include "station_readout.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QList>
#include <QMainWindow>
#include <QString>
#include <QStringList>

#include "qso_log.h"
#include "transcript_log.h"

class AudioController;
class BandMapWindow;
class CwKeyer;
class DecodeView;
class DecoderController;
class HamlibController;
class MultiDecoderController;
class MemoryBar;
class QsoBar;
class LoggerLink;
class QDoubleSpinBox;
class QLabel;
class QMenu;
class QSplitter;
class QTimer;
class SendPanel;
class TxController;
class UpdateNotifier;
class WaterfallWidget;
class WavRecorder;
struct RigPortAccess;
class WsServer;
class CwDaemonServer;
class WinKeyerEmulator;

// The hub of the application: creates every controller and widget, is the
// one place that connects them, and shows the decoding state.
class MainWindow : public QMainWindow, private StationReadout {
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

    // Operations the WebSocket API drives.
    void applyConfig(const QJsonObject& config);
    void tuneLinked(const QString& mode, double freqKhz);
    void showLinkIndicator(const QString& controller);
    void hideLinkIndicator();
    bool isLinked() const { return linked; }
    void sendText(const QString& text);
    void abortTransmit();
    // Connects the stored rig when one is chosen, a port is set and none is
    // connected.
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
    void onRecordingCutShort();
    void showRecordingFile(const QString& fileName);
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
    void connectTransmitSide();
    // Sends the send line's text, which the keyer's reports then consume.
    void sendTyped(const QString& text);
    // Typing ahead: what the user added at the end of the line goes out next.
    void extendTyped(const QString& line);
    // Longer than the transmitter takes: says so and returns true.
    bool refuseTooLong(const QString& text);
    // Keys PTT, brings up a shared-port keying output and starts the audio
    // and the keyer; `typed` says whether the text came from the send line.
    void startTransmission(const QString& text, bool typed);
    // Audio or keyer still at work.
    bool transmitActive() const;
    void onKeyingFinished();
    // Key line up, PTT released, and in typed mode the rest of the line next.
    void finishTransmission();
    void showTransmitState();
    // Decodes at `hz` and shows it as a fixed tone.
    void lockDecoderOn(float hz);
    // A click with a rig: the rig moves the clicked signal onto the send tone.
    bool rigMovesSignals() const;
    void retuneRigForClick(float hz);
    // Retunes the rig so that a signal heard at signalHz is heard at toneHz;
    // false when the rig's mode or dial is unknown or the rig refused.
    bool moveSignalOnto(float signalHz, float toneHz);
    void buildReceiveMenu();
    void connectBandMap();
    // Runs the multi-signal decoder while the band map is open or the
    // setting asks for it, and only then.
    void updateMultiDecoder();
    // The dial the spots are placed from: the rig's, else the setting's;
    // asks the rig its mode, so once a second rather than per block.
    void updateBandMapDial();
    void onSpotClicked(double freqKhz);
    // The calls of the last ten minutes on the waterfall, at their tones.
    void updateCallLabels();
    void setSoftDecisions(bool on);
    // Rebuilds from the settings, within the speed lock's range while it holds.
    void rebuildDecoderKeepingLock();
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
    void restartSpeedSearch();
    void notifyLockChange();
    void startApi();
    // Listens with the stored host and port and says how it went.
    void listenApi();
    // The number of API clients in the status bar, their addresses in its tooltip.
    void showApiClients();
    void retuneRig(long long hz);
    // The keying protocols loggers speak, started from the settings.
    void startLoggers();
    void startKeyingServer();
    void startKeyerEmulation();
    void attachLogger(LoggerLink* link);
    void sendLoggerText(LoggerLink* link, const QString& text);
    void onLoggerCharKeyed();
    // Tells the logger whose text was on air that it has ended, once audio
    // and keyer have both stopped, and every logger who else is sending.
    void followLoggerTransmission();

    bool radioConnected() const override;
    double radioFrequencyKhz() const override;
    bool pttActive() const override;
    bool transmitting() const override;
    bool audioRunning() const override;
    float decoderFrequency() const override;
    float decoderWpm() const override;
    float decoderSnr() const override;
    bool speedLocked() const override { return wpmLocked; }
    float speedLockCenter() const override { return wpmLockCenter; }
    void startRecording();
    void stopRecording();
    // Closes the keyer's output and builds and opens the one the keying
    // settings describe.
    void rebuildKeyingOutput();
    // The rig connection keying borrows its port from.
    RigPortAccess rigPortForKeying() const;
    // QSO bar, memories, speed keys and the QSO log.
    void buildStation();
    void addLogActions(QMenu* file);
    void buildStationMenu();
    void editMemories();
    // Sends memory `index` (0 for F1) with its fields filled in.
    void sendMemory(int index);
    // The rig's dial, else the dial setting; 0 when neither is known.
    double qsoFrequencyHz() const;
    // Opens the log the settings name unless it is open; `report` shows why not.
    bool openQsoLog(bool report);
    void markDuplicate(const QString& call);
    void logQso();
    bool exportQsoLog(const QString& path);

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
    QLabel* txLabel = nullptr;
    QLabel* apiLabel = nullptr;
    DecoderController* decoder = nullptr;
    MultiDecoderController* multiDecoder = nullptr;
    BandMapWindow* bandMap = nullptr;
    bool wpmLocked = false;
    float wpmLockCenter = 0.0f;
    bool freqLocked = false;
    AudioController* audio = nullptr;
    WavRecorder* recorder = nullptr;
    TxController* tx = nullptr;
    bool typedMode = false;
    // The text going out, consumed as the keyer reports each character.
    QString onAir;
    bool onAirEndsBlank = false;  // the text handed over last ended in a blank
    bool startingTransmission = false;
    bool aborting = false;
    CwKeyer* keyer = nullptr;
    WsServer* wsServer = nullptr;
    bool linked = false;
    CwDaemonServer* keyingServer = nullptr;
    WinKeyerEmulator* keyerEmulator = nullptr;
    QList<LoggerLink*> loggers;
    // The logger whose text is on air, and that text's characters still to
    // be reported, each with the separators before it.
    LoggerLink* loggerOnAir = nullptr;
    QStringList loggerItems;
    bool startingLoggerText = false;
    bool otherSenderActive = false;
    // A speed set by a logger is not the operator's speed pot turning.
    bool applyingLoggerSpeed = false;
    UpdateNotifier* updateNotifier = nullptr;
    HamlibController* rig = nullptr;
    QTimer* rigRetryTimer = nullptr;
    QLabel* recordLabel = nullptr;
    QDoubleSpinBox* squelchSpin = nullptr;
    // Retries capture every few seconds after it was lost or would not start.
    QTimer* audioRetryTimer = nullptr;
    // Once a second: recording time, stale readouts, the capture watchdog.
    QTimer* clockTimer = nullptr;
    bool captureRunning = false;
    QString audioLabelBase;  // the audio label before a failure reason was added
    QElapsedTimer sinceLastBlock;
    QElapsedTimer sinceLastChar;
    QElapsedTimer recordingTime;
    TranscriptLog transcriptLog;
    QsoBar* qsoBar = nullptr;
    MemoryBar* memoryBar = nullptr;
    QsoLog qsoLog;

    friend class MainWindowProbe;
    friend class MainWindowRigProbe;
    friend class MainWindowStationProbe;
};

#endif
