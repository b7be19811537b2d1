#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Full path of the settings file: the one given to useSettingsFile, else
// the home folder followed by "/.tarvik/settings.json".
QString settingsFilePath();
// Makes the record load from and save to this file instead (tarvik
// --settings); call before the first Settings::instance().
void useSettingsFile(const QString& path);

// The QSO log the settings name: qsoLogPath, or qso_log.adi beside the
// settings file when that is empty.
QString qsoLogFilePath();

// The application's one settings record. Every part reads and writes the
// fields directly; each field carries the name of its JSON key.
class Settings {
public:
    // The one process-wide record, loaded from the file on the first call.
    static Settings& instance();

    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

    // Replaces the whole record by the file's content: built-in defaults
    // first, then every key the file holds. Called once by instance();
    // public so that a test can reload after changing the file.
    void load();

    // Writes the whole record to the file. Reports nothing; a failed write
    // leaves the previous file in place.
    void save() const;

    // Receive decoder.
    float toneFreqHz = 800.0f;
    // Wider than the library's 300-1200 Hz: receivers are set to pitches
    // from about 400 to 1500 Hz. A file keeps the range it holds.
    float toneFreqMinHz = 200.0f;
    float toneFreqMaxHz = 2000.0f;
    float wpmMin = 0.0f;
    float wpmMax = 60.0f;
    float squelch = 0.0f;
    bool useAFC = true;
    // The operator fixed the receive tone (a click); otherwise, with useAFC,
    // the decoder searches toneFreqMinHz..toneFreqMaxHz for the signal.
    bool toneFreqFixed = false;
    float upperThresh = 0.0f;  // kept in the file only
    float lowerThresh = 0.0f;  // kept in the file only
    bool iqCancelEnabled = false;
    int iqCancelMs = 200;
    // Soft decisions: weaker signals copied, the final text about 20 dits
    // late (the key-down text is shown at once meanwhile). A file keeps its value.
    bool softDecoding = true;
    // The multi-signal decoder runs with the band map closed too (its spots
    // still reach the API); off, it runs only while the band map is open.
    bool bandMapAlways = false;

    // Transmit.
    float txToneFreqHz = 800.0f;
    int txWpm = 20;
    float txAmplitude = 0.8f;

    // Rig control through Hamlib.
    int rigModel = 0;  // none until the user picks a rig
    QString rigPort = QStringLiteral("/dev/ttyUSB0");
    int rigBaud = 9600;
    int rigDataBits = 8;
    int rigStopBits = 1;
    int rigParity = 0;
    int rigHandshake = 0;
    int rigDtrState = 0;
    int rigRtsState = 0;
    int rigPttType = 0;

    // Hardware keying: 0 none, 1 RTS, 2 DTR, 3 GPIO.
    int keyingMode = 0;
    bool keyingSharedPort = true;
    QString keyingPort;
    bool keyingRtsInvert = false;
    bool keyingDtrInvert = false;
    bool keyingGpioInvert = false;
    int keyingGpioPin = 17;

    // Farnsworth spacing for transmit.
    bool useFarnsworth = false;
    int farnsworthWpm = 10;

    // Recordings go here; empty means the current folder.
    QString recordingFolder;
    // Decoded text is appended to this file; empty means no log.
    QString transcriptLogPath;

    // Audio devices by description; empty means the system default.
    QString audioInputDevice;
    QString audioOutputDevice;  // transmit output by description; empty: the default

    // Waterfall.
    float waterfallGain = 0.0f;
    float waterfallZoom = 1.0f;  // kept in the file only
    bool showElements = false;   // kept in the file only
    float waterfallFreqMin = 200.0f;
    float waterfallFreqMax = 2000.0f;

    // WebSocket control API.
    bool wsEnabled = true;
    int wsPort = 2104;
    QString wsHost = QStringLiteral("127.0.0.1");
    // Web page origins (such as "https://partner.example") allowed to open
    // the API besides pages served from this machine.
    QStringList wsAllowedOrigins;
    // Whether API clients may send text on the air (tx.send).
    bool wsAllowTransmit = true;

    // Own station, for the memories' fields and the QSO log.
    QString myCall;
    QString myName;
    QString myQth;
    // The dial frequency logged when no rig reports one; 0: unknown.
    float dialFreqKhz = 0.0f;
    // Memories F1 to F12; entries missing here take the built-in ones.
    QStringList memoryLabels;
    QStringList memoryTexts;
    // The serial number the next QSO is given; goes up with each logged QSO.
    int qsoSerial = 1;
    // The ADIF QSO log; empty means qso_log.adi in the settings folder.
    QString qsoLogPath;

    // Keying protocols for loggers. The cwdaemon UDP server: port 0 is off;
    // it listens on this machine alone unless the address says otherwise.
    int keyingServerPort = 0;
    QString keyingServerBind = QStringLiteral("127.0.0.1");
    // Where the emulated WinKeyer's device is linked; empty is off.
    QString keyerEmulationPath;

    // Main window blobs from the toolkit, base64 in the file.
    QByteArray windowGeometry;
    QByteArray windowState;

    // Decoder options for hard signals, off unless the user turns them on.
    bool fadingEnvelope = false;    // marks keep keying through fast flutter
    bool matchedBandwidth = false;  // detector narrowed to the learned speed
    // Not stored: what went wrong reading the file, for the status bar;
    // empty when the file was read or absent.
    QString loadNotice;

    // A record holding the built-in defaults.
    static Settings defaults();

private:
    Settings() = default;
    Settings(Settings&&) = default;
    Settings& operator=(Settings&&) = default;
};
