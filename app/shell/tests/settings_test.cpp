#include "settings.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

// Every test runs against a private home folder; HOME is redirected before
// the record is first used, and load() re-reads the file for each case.
class SettingsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void loadsFileContent_data();
    void loadsFileContent();
    void unusableFileGivesDefaults_data();
    void unusableFileGivesDefaults();
    void notARegularFileGivesDefaults_data();
    void notARegularFileGivesDefaults();
    void outOfRangeValuesClamped_data();
    void outOfRangeValuesClamped();
    void unreadableFileKeptAsBackup_data();
    void unreadableFileKeptAsBackup();
    void saveWritesEveryKey();
    void saveThenLoadRestoresEveryField();
    void receiveDefaultsForNewFilesOnly_data();
    void receiveDefaultsForNewFilesOnly();
    void failedSaveKeepsPreviousFile();
    void chosenFileReplacesTheHomeFile();

private:
    // These helpers are kept out of the slots section, or QtTest would take them for test cases.
    static void writeFile(const QByteArray& content);
    static QJsonObject savedRecord();

    // The folder is deleted with the test object, so it outlasts every case.
    QTemporaryDir home;
};

// A failure here stops QtTest from running any case, so none of them can touch the user's real
// settings when HOME was not taken up.
void SettingsTest::initTestCase() {
    QVERIFY(home.isValid());
    qputenv("HOME", home.path().toLocal8Bit());
    QCOMPARE(settingsFilePath(), home.path() + "/.tarvik/settings.json");
}

// Removes the settings file and any .bad copy left by the previous case or row. On the first run
// there is no folder yet, and the result is deliberately not checked.
void SettingsTest::init() {
    QDir(home.path() + "/.tarvik").removeRecursively();
}

// Recreates the folder that init() removed and overwrites whatever file is there. The data is
// flushed when the QFile goes out of scope, so a load() right after the call sees all of it. A
// failed check in here marks the test as failed but returns only to the caller, which carries on.
void SettingsTest::writeFile(const QByteArray& content) {
    QVERIFY(QDir().mkpath(QFileInfo(settingsFilePath()).path()));
    QFile file(settingsFilePath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// The record as save() writes it, which shows every field at once.
QJsonObject SettingsTest::savedRecord() {
    // Saving first means the result shows the record in memory, not what was on disk before. If
    // the file cannot be opened the object is empty, which makes a comparison with a full record
    // fail.
    Settings::instance().save();
    QFile file(settingsFilePath());
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

void SettingsTest::loadsFileContent_data() {
    QTest::addColumn<QByteArray>("content");  // null: no file at all
    QTest::addColumn<float>("wpmMax");
    QTest::addColumn<int>("txWpm");
    QTest::addColumn<float>("toneFreqHz");
    QTest::addColumn<QByteArray>("geometry");

    // A null array, unlike an empty one, makes the test skip writeFile().
    const QByteArray none;
    // A missing file leaves wpmMax at 60, whereas a JSON object without a usable wpmMax gives 50,
    // as the next row shows.
    QTest::newRow("no file") << none << 60.0f << 20 << 800.0f << QByteArray();
    QTest::newRow("empty object") << QByteArray("{}") << 50.0f << 20 << 800.0f << QByteArray();
    // A number above 50 is brought down to 50, so 70 gives 50, while 30 in the next row stays as
    // it is.
    QTest::newRow("wpmMax above cap") << QByteArray(R"({"wpmMax": 70})") << 50.0f << 20 << 800.0f << QByteArray();
    QTest::newRow("wpmMax below cap") << QByteArray(R"({"wpmMax": 30})") << 30.0f << 20 << 800.0f << QByteArray();
    // Text is not converted to a number: "30" counts as unusable and gives the fallback 50, not
    // 30.
    QTest::newRow("wpmMax as string") << QByteArray(R"({"wpmMax": "30"})") << 50.0f << 20 << 800.0f << QByteArray();
    QTest::newRow("txWpm whole") << QByteArray(R"({"txWpm": 22})") << 50.0f << 22 << 800.0f << QByteArray();
    // An integer setting takes whole numbers only: 22.5 is neither cut to 22 nor rounded, but
    // gives the fallback 20.
    QTest::newRow("txWpm fraction") << QByteArray(R"({"txWpm": 22.5})") << 50.0f << 20 << 800.0f << QByteArray();
    QTest::newRow("txWpm string") << QByteArray(R"({"txWpm": "22"})") << 50.0f << 20 << 800.0f << QByteArray();
    // 3e9 is a whole number but exceeds the largest 32-bit int, 2147483647, so the fallback is
    // used instead of a wrapped value.
    QTest::newRow("txWpm beyond int") << QByteArray(R"({"txWpm": 3e9})") << 50.0f << 20 << 800.0f << QByteArray();
    QTest::newRow("tone read") << QByteArray(R"({"toneFreqHz": 650.5})") << 50.0f << 20 << 650.5f << QByteArray();
    // 1e39 is a valid double but lies above the largest float, about 3.4e38. It gives the fallback
    // 800 and never becomes infinity.
    QTest::newRow("tone beyond float") << QByteArray(R"({"toneFreqHz": 1e39})") << 50.0f << 20 << 800.0f
                                       << QByteArray();
    QTest::newRow("tone as bool") << QByteArray(R"({"toneFreqHz": true})") << 50.0f << 20 << 800.0f << QByteArray();
    QTest::newRow("geometry absent") << QByteArray(R"({"windowState": "AQI="})") << 50.0f << 20 << 800.0f
                                     << QByteArray();
    // The base64 text AP8Q decodes to the bytes 00 ff 10. The explicit length of 3 is needed
    // because the leading zero byte would otherwise end the literal at once.
    QTest::newRow("geometry base64") << QByteArray(R"({"windowGeometry": "AP8Q"})") << 50.0f << 20 << 800.0f
                                     << QByteArray("\x00\xff\x10", 3);
}

void SettingsTest::loadsFileContent() {
    QFETCH(QByteArray, content);
    QFETCH(float, wpmMax);
    QFETCH(int, txWpm);
    QFETCH(float, toneFreqHz);
    QFETCH(QByteArray, geometry);

    // Tests for null, not for empty, since an empty file is a different case from no file.
    if (!content.isNull()) writeFile(content);
    Settings& settings = Settings::instance();
    settings.load();
    QCOMPARE(settings.wpmMax, wpmMax);
    QCOMPARE(settings.txWpm, txWpm);
    QCOMPARE(settings.toneFreqHz, toneFreqHz);
    QCOMPARE(settings.windowGeometry, geometry);
}

// Soft decisions and the wide tone search are what a new settings file
// gets; a file that holds the old choices keeps them.
void SettingsTest::receiveDefaultsForNewFilesOnly_data() {
    QTest::addColumn<QByteArray>("content");  // null: no file
    QTest::addColumn<bool>("soft");
    QTest::addColumn<float>("minHz");
    QTest::addColumn<float>("maxHz");
    QTest::newRow("no file") << QByteArray() << true << 200.0f << 2000.0f;
    QTest::newRow("keys absent") << QByteArray("{}") << true << 200.0f << 2000.0f;
    QTest::newRow("a file of the last version")
        << QByteArray(R"({"softDecoding": false, "toneFreqMinHz": 300, "toneFreqMaxHz": 1200})") << false
        << 300.0f << 1200.0f;
}

void SettingsTest::receiveDefaultsForNewFilesOnly() {
    QFETCH(QByteArray, content);
    QFETCH(bool, soft);
    QFETCH(float, minHz);
    QFETCH(float, maxHz);
    if (!content.isNull()) writeFile(content);
    Settings& settings = Settings::instance();
    settings.load();
    QCOMPARE(settings.softDecoding, soft);
    QCOMPARE(settings.toneFreqMinHz, minHz);
    QCOMPARE(settings.toneFreqMaxHz, maxHz);
}

// A file that is not a JSON object gives the built-in defaults, and an empty
// object the fallbacks, which differ from the defaults only in wpmMax.
void SettingsTest::unusableFileGivesDefaults_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<double>("wpmMax");
    QTest::newRow("empty file") << QByteArray("") << 60.0;
    QTest::newRow("not JSON") << QByteArray("wpmMax = 30\n") << 60.0;
    // The wpmMax of 30 is complete before the cut, yet it is not used: a file that fails to parse
    // contributes nothing.
    QTest::newRow("truncated object") << QByteArray(R"({"wpmMax": 30, "txWpm")") << 60.0;
    QTest::newRow("array") << QByteArray(R"([{"wpmMax": 30}])") << 60.0;
    QTest::newRow("empty object") << QByteArray("{}") << 50.0;
}

void SettingsTest::unusableFileGivesDefaults() {
    QFETCH(QByteArray, content);
    QFETCH(double, wpmMax);

    // init() has removed the file, so this load gives the built-in defaults, and the record saved
    // from them becomes the yardstick. Only wpmMax is then set per row, so the final comparison
    // covers all the other keys as well.
    Settings::instance().load();
    QJsonObject expected = savedRecord();
    expected["wpmMax"] = wpmMax;

    // Overwrites the file that savedRecord() has just written.
    writeFile(content);
    Settings::instance().load();
    QCOMPARE(savedRecord(), expected);
}

// In place of the settings file: a FIFO (start-up hung for ever), a link to
// /dev/zero (start-up aborted with bad_alloc), and a file too large
// to be ours. Each is an unreadable file: the built-in defaults, at once.
void SettingsTest::notARegularFileGivesDefaults_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("FIFO") << QStringLiteral("fifo");
    QTest::newRow("link to /dev/zero") << QStringLiteral("zero");
    QTest::newRow("over 16 MiB") << QStringLiteral("huge");
}

void SettingsTest::notARegularFileGivesDefaults() {
    QFETCH(QString, kind);
    // Takes the yardstick from a load without a file, before anything odd is put at the path.
    Settings::instance().load();
    QJsonObject expected = savedRecord();
    expected["wpmMax"] = 60.0;

    const QString path = settingsFilePath();
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    // savedRecord() left a regular file here, and both mkfifo() and link() fail when the name is
    // already taken.
    QFile::remove(path);
    // Gone before anything saves, whatever fails: a save replaces the file a
    // link leads to, and as root that would be the real /dev/zero.
    const auto removeIt = qScopeGuard([&path] { QFile::remove(path); });
    // mkfifo() is a system call and needs the path in the file system's own encoding.
    const QByteArray name = QFile::encodeName(path);
    // The huge file is a valid object followed by 16777217 blanks, which JSON permits. Only its
    // size rules it out: had it been parsed, wpmMax would come back as 30 instead of 60.
    if (kind == QLatin1String("fifo"))
        QCOMPARE(mkfifo(name.constData(), 0600), 0);
    else if (kind == QLatin1String("zero"))
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    else
        writeFile(QByteArray(R"({"wpmMax": 30})") + QByteArray((16 << 20) + 1, ' '));
    Settings::instance().load();
    // Moved aside, not read or copied: the next save writes a plain file.
    const QString backup = path + QStringLiteral(".bad");
    // Runs even when a check below returns early, so no FIFO or device link stays behind under the
    // backup name.
    const auto removeBackup = qScopeGuard([&backup] { QFile::remove(backup); });
    // exists() follows a link to its target, so isSymLink() is asked as well to see the link
    // itself. Both checks must come before savedRecord(), which creates a new file at this path.
    QVERIFY(!QFileInfo(path).exists() && !QFileInfo(path).isSymLink());
    QVERIFY(QFileInfo(backup).exists() || QFileInfo(backup).isSymLink());
    QVERIFY(Settings::instance().loadNotice.contains(backup));
    QCOMPARE(savedRecord(), expected);
}

// Values a hand edit or a damaged file may hold come back inside the range
// every consumer can use; a crossed pair falls back to its defaults.
void SettingsTest::outOfRangeValuesClamped_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("key");
    QTest::addColumn<double>("expected");
    QTest::newRow("huge tone") << QByteArray(R"({"toneFreqHz": 1e30})") << "toneFreqHz" << 3500.0;
    QTest::newRow("negative tone means the default tone") << QByteArray(R"({"toneFreqHz": -5})") << "toneFreqHz" << 0.0;
    QTest::newRow("squelch above 1") << QByteArray(R"({"squelch": 7})") << "squelch" << 1.0;
    QTest::newRow("gain below range") << QByteArray(R"({"waterfallGain": -90})") << "waterfallGain" << -30.0;
    QTest::newRow("tx speed zero") << QByteArray(R"({"txWpm": 0})") << "txWpm" << 5.0;
    QTest::newRow("amplitude above full scale") << QByteArray(R"({"txAmplitude": 3})") << "txAmplitude" << 1.0;
    QTest::newRow("speed hint above limit") << QByteArray(R"({"wpmMin": 45, "wpmMax": 30})") << "wpmMin" << 30.0;
    QTest::newRow("keying server port beyond 16 bits")
        << QByteArray(R"({"keyingServerPort": 70000})") << "keyingServerPort" << 65535.0;
    QTest::newRow("keying mode unknown") << QByteArray(R"({"keyingMode": 9})") << "keyingMode" << 3.0;
    QTest::newRow("waterfall range crossed: min")
        << QByteArray(R"({"waterfallFreqMin": 1500, "waterfallFreqMax": 1200})") << "waterfallFreqMin" << 200.0;
    QTest::newRow("waterfall range crossed: max")
        << QByteArray(R"({"waterfallFreqMin": 1500, "waterfallFreqMax": 1200})") << "waterfallFreqMax" << 2000.0;
    QTest::newRow("waterfall range equal ends")
        << QByteArray(R"({"waterfallFreqMin": 900, "waterfallFreqMax": 900})") << "waterfallFreqMax" << 2000.0;
    QTest::newRow("tone search crossed")
        << QByteArray(R"({"toneFreqMinHz": 1000, "toneFreqMaxHz": 400})") << "toneFreqMinHz" << 200.0;
    QTest::newRow("valid range kept")
        << QByteArray(R"({"waterfallFreqMin": 300, "waterfallFreqMax": 1100})") << "waterfallFreqMax" << 1100.0;
}

void SettingsTest::outOfRangeValuesClamped() {
    QFETCH(QByteArray, content);
    QFETCH(QString, key);
    QFETCH(double, expected);
    writeFile(content);
    Settings::instance().load();
    QCOMPARE(savedRecord().value(key).toDouble(), expected);
    // Clamping is silent: the file was readable, so there is no notice and nothing for the user to
    // act on.
    QVERIFY(Settings::instance().loadNotice.isEmpty());
}

// A file that does not parse is kept beside the new one (one copy, the
// latest) and the record says so; an empty file is not worth keeping.
void SettingsTest::unreadableFileKeptAsBackup_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("kept");
    QTest::newRow("trailing comma") << QByteArray("{\"txWpm\": 25,\n}") << true;
    QTest::newRow("array") << QByteArray(R"([{"wpmMax": 30}])") << true;
    // Blanks and a line break count as empty too.
    QTest::newRow("empty file") << QByteArray("  \n") << false;
}

void SettingsTest::unreadableFileKeptAsBackup() {
    QFETCH(QByteArray, content);
    QFETCH(bool, kept);
    const QString backup = settingsFilePath() + ".bad";
    // The first load turns this file into the .bad copy, so the second load has an older backup to
    // replace or to leave alone.
    writeFile("an older damaged file");
    Settings::instance().load();
    writeFile(content);
    Settings& settings = Settings::instance();
    settings.load();
    // The default, even for the row whose text holds 25: no value is picked out of a file that
    // does not parse.
    QCOMPARE(settings.txWpm, 20);
    // The notice names the backup only when this load made one, so the older copy left by the
    // first load is not announced again.
    QCOMPARE(settings.loadNotice.contains(backup), kept);
    QFile file(backup);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), kept ? content : QByteArray("an older damaged file"));

    settings.save();  // the next save replaces the file, never the backup
    // The read above left the position at the end of the file, and without going back the next
    // readAll() would return nothing.
    QVERIFY(file.seek(0));
    QCOMPARE(file.readAll(), kept ? content : QByteArray("an older damaged file"));
    // Loading the good file just saved clears the notice of the earlier failure.
    settings.load();
    QVERIFY(settings.loadNotice.isEmpty());
}

void SettingsTest::saveWritesEveryKey() {
    writeFile(R"({"notASetting": 1, "txWpm": 25})");
    Settings& settings = Settings::instance();
    settings.load();
    settings.windowGeometry = QByteArray("\x01\x02\x03", 3);
    settings.save();

    QFile file(settingsFilePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    const QJsonObject json = QJsonDocument::fromJson(text).object();
    const QStringList allKeys = {
        "toneFreqHz", "toneFreqMinHz", "toneFreqMaxHz", "wpmMin", "wpmMax", "squelch", "useAFC",
        "upperThresh", "lowerThresh", "iqCancelEnabled", "iqCancelMs", "txToneFreqHz", "txWpm",
        "txAmplitude", "rigModel", "rigPort", "rigBaud", "rigDataBits", "rigStopBits", "rigParity",
        "rigHandshake", "rigDtrState", "rigRtsState", "rigPttType", "keyingMode", "keyingSharedPort",
        "keyingPort", "keyingRtsInvert", "keyingDtrInvert", "keyingGpioInvert", "keyingGpioPin",
        "useFarnsworth", "farnsworthWpm", "toneFreqFixed", "bandMapAlways", "recordingFolder", "transcriptLogPath", "audioInputDevice", "audioOutputDevice", "waterfallGain",
        "waterfallZoom", "showElements", "waterfallFreqMin", "waterfallFreqMax", "wsEnabled", "wsPort",
        "wsHost", "wsAllowTransmit", "wsAllowedOrigins", "windowGeometry", "windowState", "fadingEnvelope",
        "matchedBandwidth", "softDecoding",
        "myCall", "myName", "myQth", "dialFreqKhz", "memoryLabels", "memoryTexts", "qsoSerial", "qsoLogPath",
        "keyingServerPort", "keyingServerBind", "keyerEmulationPath"};
    QStringList sortedKeys = allKeys;
    sortedKeys.sort();
    QCOMPARE(json.keys(), sortedKeys);  // unknown keys dropped, nothing missing

    // Types and encodings as other programs reading the file see them.
    QCOMPARE(json["txWpm"].toVariant(), QVariant(25));
    QCOMPARE(json["txAmplitude"].toDouble(), static_cast<double>(0.8f));
    QCOMPARE(json["useAFC"].toBool(), true);
    QCOMPARE(json["fadingEnvelope"].toBool(), false);
    QCOMPARE(json["matchedBandwidth"].toBool(), false);
    QCOMPARE(json["rigPort"].toString(), QString("/dev/ttyUSB0"));
    QCOMPARE(json["windowGeometry"].toString(), QString("AQID"));
    QCOMPARE(json["windowState"].toString(), QString(""));
    QCOMPARE(json["wsAllowedOrigins"], QJsonValue(QJsonArray()));
    // The logger keying paths are off, and the server stays on this machine.
    QCOMPARE(json["keyingServerPort"].toVariant(), QVariant(0));
    QCOMPARE(json["keyingServerBind"].toString(), QString("127.0.0.1"));
    QCOMPARE(json["keyerEmulationPath"].toString(), QString(""));
    QVERIFY(text.contains("\n    \"audioInputDevice\": \"\",\n"));
}

void SettingsTest::saveThenLoadRestoresEveryField() {
    Settings& settings = Settings::instance();
    settings.load();
    settings.toneFreqHz = 612.3f;
    settings.wpmMax = 42.5f;
    settings.useAFC = false;
    settings.txAmplitude = 0.3f;
    settings.rigPort = QString::fromUtf8("/dev/serial/by-id/usb-Größe");
    settings.keyingGpioPin = -4;
    settings.waterfallFreqMax = 3500.0f;
    settings.windowState = QByteArray(300, '\xfe');
    settings.wsAllowedOrigins = {"https://partner.example", "http://192.168.1.5:8080"};
    settings.matchedBandwidth = true;
    settings.myCall = QStringLiteral("DL1ABC/P");
    settings.memoryTexts = {"CQ DE {MYCALL}", "", "{CALL} {RST} {NR}"};
    settings.qsoSerial = 137;
    const QJsonObject before = savedRecord();

    settings.load();
    QCOMPARE(settings.toneFreqHz, 612.3f);
    QCOMPARE(settings.wpmMax, 42.5f);
    QCOMPARE(settings.useAFC, false);
    QCOMPARE(settings.txAmplitude, 0.3f);
    QCOMPARE(settings.rigPort, QString::fromUtf8("/dev/serial/by-id/usb-Größe"));
    QCOMPARE(settings.keyingGpioPin, -4);
    QCOMPARE(settings.windowState, QByteArray(300, '\xfe'));
    QCOMPARE(settings.wsAllowedOrigins,
             QStringList({"https://partner.example", "http://192.168.1.5:8080"}));
    QCOMPARE(settings.matchedBandwidth, true);
    QCOMPARE(settings.myCall, QStringLiteral("DL1ABC/P"));
    QCOMPARE(settings.memoryTexts, QStringList({"CQ DE {MYCALL}", "", "{CALL} {RST} {NR}"}));
    QCOMPARE(settings.qsoSerial, 137);
    QCOMPARE(settings.fadingEnvelope, false);
    QCOMPARE(savedRecord(), before);

    // Entries that are not strings are dropped, the rest kept.
    writeFile(R"({"wsAllowedOrigins": ["https://a.example", 7, null]})");
    settings.load();
    QCOMPARE(settings.wsAllowedOrigins, QStringList({"https://a.example"}));
}

// A write that fails part-way (here: the file size limit, as a full disk
// would) must leave the previous settings intact, not a truncated file.
void SettingsTest::failedSaveKeepsPreviousFile() {
    const QByteArray previous = R"({"txWpm": 27})";
    writeFile(previous);
    Settings& settings = Settings::instance();
    settings.load();
    settings.txWpm = 31;

    rlimit saved{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
    // soft one again without special rights.
    rlimit small = saved;
    small.rlim_cur = 256;  // far less than the whole record
    // Going over the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets the
    // write fail with an error that save() can handle.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    settings.save();
    // Limit and handler are restored before the first check, because a failing check returns at
    // once and would leave the small limit in force for the rest of the process.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    QFile file(settingsFilePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), previous);
    // No backup or other visible file may be left beside the settings after the failed save.
    QCOMPARE(QDir(home.path() + "/.tarvik").entryList(QDir::Files), QStringList{"settings.json"});

    // The failed save left the new speed in memory, so 31 can still be written now.
    settings.save();  // and the next save with room succeeds
    settings.load();
    QCOMPARE(settings.txWpm, 31);
}

// Last: it changes the path for the rest of the process.
void SettingsTest::chosenFileReplacesTheHomeFile() {
    writeFile(R"({"txWpm": 27})");
    const QString chosen = home.path() + "/elsewhere/station.json";
    QVERIFY(QDir().mkpath(home.path() + "/elsewhere"));
    {
        QFile file(chosen);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(R"({"txWpm": 33})");
    }
    useSettingsFile(chosen);
    QCOMPARE(settingsFilePath(), chosen);
    Settings& settings = Settings::instance();
    settings.load();
    QCOMPARE(settings.txWpm, 33);

    // A folder that is not there yet is made at the save, as the home one is.
    const QString fresh = home.path() + "/new/folder/station.json";
    useSettingsFile(fresh);
    settings.txWpm = 35;
    settings.save();
    useSettingsFile(chosen);
    settings.load();
    QCOMPARE(settings.txWpm, 33);
    useSettingsFile(fresh);
    settings.load();
    QCOMPARE(settings.txWpm, 35);

    QFile homeFile(home.path() + "/.tarvik/settings.json");  // never touched
    QVERIFY(homeFile.open(QIODevice::ReadOnly));
    QCOMPARE(homeFile.readAll(), QByteArray(R"({"txWpm": 27})"));
}

// Uses QCoreApplication, so these tests need no display.
QTEST_GUILESS_MAIN(SettingsTest)
#include "settings_test.moc"
