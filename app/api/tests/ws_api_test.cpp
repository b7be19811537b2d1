// The WebSocket API of the running window, driven by real clients.
#include "build_info.h"
#include "main_window.h"
#include "rig_config.h"
#include "resident_memory.h"
#include "rigctld_runner.h"
#include "settings.h"
#include "tx_controller.h"
#include "window_probe.h"
#include "ws_clients.h"
#include "ws_server.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QJsonArray>
#include <QLabel>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStatusBar>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebSocket>

#include <sys/resource.h>

#include <algorithm>
#include <ctime>
#include <memory>

namespace {
// The error text for a message that is no command object, compared word for word, so a change of
// wording in the server must be followed here.
const QString INVALID = QStringLiteral(R"(invalid message: expected {type:"cmd",cmd:"..."})");

// Port 0 lets the system choose. The probe gives the port up when it goes out of scope, so that
// the window's server can bind it.
quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Builds a request as a client sends it. Without further arguments the data is an empty object and
// the id is r1.
QJsonObject command(const QString& cmd, const QJsonObject& data = {}, const QString& id = "r1") {
    return {{"type", "cmd"}, {"cmd", cmd}, {"id", id}, {"data", data}};
}

bool isReply(const QJsonObject& m) { return m.value("type") == QLatin1String("reply"); }

// Lists the links in /proc/self/fd. System is in the filter because links of sockets and pipes
// point to no file that exists, and QDir leaves such links out without it.
int openDescriptors() { return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size()); }

// CPU time of the whole process, all threads together. Unlike wall time it stands still while the
// process sleeps, which lets the descriptor test tell waiting from spinning.
qint64 cpuTimeMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Lowers this process's descriptor limit for one test, and puts it back.
class DescriptorLimit {
public:
    // Only the soft limit is lowered. A process may raise that again up to its hard limit without
    // privileges, so the destructor can restore it. A test must check ok, as otherwise it may run
    // under the old limit.
    explicit DescriptorLimit(rlim_t soft) {
        getrlimit(RLIMIT_NOFILE, &saved);
        rlimit lowered = saved;
        lowered.rlim_cur = soft;
        ok = setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    }
    ~DescriptorLimit() { setrlimit(RLIMIT_NOFILE, &saved); }
    // A copy going out of scope would put the limit back while the original is still meant to hold
    // it down.
    DescriptorLimit(const DescriptorLimit&) = delete;
    DescriptorLimit& operator=(const DescriptorLimit&) = delete;
    bool ok = false;

private:
    rlimit saved{};
};

// The client's port is chosen by the system, so only the form of the address can be checked.
const QRegularExpression CLIENT_ADDRESS(QStringLiteral(R"(^127\.0\.0\.1:\d+$)"));
}

// Each test gets a new window with its own home directory, settings file and port, built by init()
// and taken down by cleanup(). Tests act as clients through WsClients, which addresses each client
// by number, and look into the window and its server through the probe. Settings is one object for
// the whole process: tests change it freely, and init() loads it again from a new file before the
// next window is built.
class WsApiTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void greetingThenStatusEverySecond();
    void rejectedRequests_data();
    void rejectedRequests();
    void commandReplies_data();
    void commandReplies();
    void decoderFrequencySetTunesWindow();
    void commandsReachTheWindow();
    void sendBoundedLikeTheSendLine();
    void decodedCharactersAndStatusReachEveryClient();
    void rigAndTransmitEvents();
    void provisionalTextAheadOfTheFinalText();
    void statusAnsweredWithoutAskingTheRig();
    void configSetWpmLockSendsTwoChanges();
    void configSetUnlistedKeysStillSaves();
    void configSetWaterfallGainClampsDisplayOnly();
    void configSetRefusals_data();
    void configSetRefusals();
    void refusedFrequenciesLeaveTheRigAlone();
    void linkAnnounceReleaseAndHolderLoss();
    void settingsRestartDropsClientsAndLink();
    void origins_data();
    void origins();
    void hundredClientsAndAnOversizedMessage();
    void clientsShownAndLogged();
    void transmitNeedsTransmitAllowed_data();
    void transmitNeedsTransmitAllowed();
    void clientThatStopsReadingIsClosed();
    void unansweredPingDropsClient();
    void descriptorLimitWaitsWithoutSpinning();

private:
    // A request and the reply to it, skipping events.
    QJsonObject ask(int client, const QJsonObject& request);
    QJsonObject savedSettings() const;

    std::unique_ptr<QTemporaryDir> home;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<MainWindowProbe> probe;
    std::unique_ptr<WsClients> clients;
    quint16 port = 0;
};

// The order is fixed: HOME must point at the new directory and the settings must be loaded from
// there before the window is built, since the window starts its server while it is constructed.
// The checks at the end confirm that, as no event loop has run in between.
void WsApiTest::init() {
    home = std::make_unique<QTemporaryDir>();
    qputenv("HOME", home->path().toLocal8Bit());
    port = freePort();
    QDir().mkpath(home->path() + "/.tarvik");
    QFile file(home->path() + "/.tarvik/settings.json");
    QVERIFY(file.open(QIODevice::WriteOnly));
    // No rig port: the default one would connect Hamlib's dummy rig.
    file.write(QJsonDocument(QJsonObject{{"wsPort", int(port)}, {"rigPort", ""},
                                         {"wsAllowedOrigins", QJsonArray{"https://partner.example"}}})
                   .toJson());
    file.close();
    Settings::instance().load();
    window = std::make_unique<MainWindow>();
    probe = std::make_unique<MainWindowProbe>(window.get());
    QVERIFY(probe->wsServer()->isListening());
    QCOMPARE(probe->wsServer()->port(), port);
    QCOMPARE(window->statusBar()->currentMessage(),
             QStringLiteral("WebSocket API listening on 127.0.0.1:%1").arg(port));
    clients = std::make_unique<WsClients>(port);
}

// Takes things down from the users to the used: the clients and the probe before the window, and
// the window before the directory that holds its settings.
void WsApiTest::cleanup() {
    clients.reset();
    probe.reset();
    window.reset();
    home.reset();
}

// Sends the request and passes over everything up to the next reply. Any reply counts, whatever
// its id, so a test using this must have no other request of the same client still unanswered.
QJsonObject WsApiTest::ask(int client, const QJsonObject& request) {
    clients->send(client, request);
    return WsClients::message(clients->next(client, [](const QJsonObject& r) {
        return isReply(WsClients::message(r));
    }));
}

// Reads what the window has written to disk, as opposed to the values in Settings::instance(). A
// file that is not there gives an empty object, so looking up a key then yields its zero or empty
// value.
QJsonObject WsApiTest::savedSettings() const {
    QFile file(settingsFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// A client that has only connected, and asked for nothing, must get hello as its first message and
// a full status as its second.
void WsApiTest::greetingThenStatusEverySecond() {
    QCOMPARE(clients->openOne(0), 0);
    const QJsonObject hello = clients->nextMessage(0);
    QCOMPARE(hello, (QJsonObject{{"type", "event"},
                                 {"event", "hello"},
                                 {"data", QJsonObject{{"version", "0.1.9"}, {"port", int(port)}, {"app", "Tarvik"}}}}));
    const QJsonObject first = clients->nextMessage(0);
    QCOMPARE(first.value("event").toString(), QString("status"));
    const QJsonObject status = first.value("data").toObject();
    // QJsonObject gives its keys in sorted order, so this list is alphabetical. Comparing whole
    // lists also catches a key too many, so a new status key must be added here.
    const QStringList keys{"audio_running", "decoder_freq_hz", "decoder_snr", "decoder_wpm",
                           "link_active", "link_controller", "ptt", "radio_connected",
                           "radio_freq_khz", "transmitting", "tx_freq_hz", "tx_wpm",
                           "ws_clients", "ws_port"};
    QCOMPARE(status.keys(), keys);
    QCOMPARE(status.value("ws_clients").toInt(), 1);
    QCOMPARE(status.value("ws_port").toInt(), int(port));
    // The settings file of init() names no speed, so this is the default. Without a rig the
    // frequency reads 0.
    QCOMPARE(status.value("tx_wpm").toInt(), 20);
    QCOMPARE(status.value("radio_freq_khz").toDouble(), 0.0);

    // Then one status a second, and nothing else while nothing happens.
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 2; ++i)
        QCOMPARE(clients->nextMessage(0, 2500).value("event").toString(), QString("status"));
    // The first of the two may come soon after the clock starts, but the second needs a full
    // period after it. That makes 900 ms a lower bound with some slack for the timer.
    QVERIFY2(clock.elapsed() > 900, qPrintable(QString::number(clock.elapsed())));
}

// Each row holds a raw request, the id its reply must carry and the error. The id comes back even
// when the request is refused; a missing one, or one that is not a string, comes back as an empty
// string.
void WsApiTest::rejectedRequests_data() {
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("error");
    QTest::newRow("not JSON") << "hello" << "" << INVALID;
    QTest::newRow("JSON array") << R"([{"type":"cmd","cmd":"status.get"}])" << "" << INVALID;
    QTest::newRow("no type") << R"({"cmd":"status.get","id":"a"})" << "a" << INVALID;
    QTest::newRow("other type") << R"({"type":"Cmd","cmd":"status.get","id":"a"})" << "a" << INVALID;
    QTest::newRow("empty cmd") << R"({"type":"cmd","cmd":"","id":"a"})" << "a" << INVALID;
    QTest::newRow("numeric cmd") << R"({"type":"cmd","cmd":5,"id":"a"})" << "a" << INVALID;
    QTest::newRow("other letter case") << R"({"type":"cmd","cmd":"Status.Get","id":"b"})" << "b"
                                       << "unknown command: Status.Get";
    QTest::newRow("numeric id") << R"({"type":"cmd","cmd":"nope","id":7})" << ""
                                << "unknown command: nope";
    QTest::newRow("freq_hz missing") << R"({"type":"cmd","cmd":"decoder.frequency.set","id":"c","data":{"hz":600}})"
                                     << "c" << "missing freq_hz";
    QTest::newRow("text missing") << R"({"type":"cmd","cmd":"tx.send","id":"c"})" << "c" << "missing text";
    // An array as data is treated like an empty object, so the field counts as missing.
    QTest::newRow("freq_khz missing") << R"({"type":"cmd","cmd":"radio.frequency.set","id":"c","data":[]})"
                                      << "c" << "missing freq_khz";
    QTest::newRow("link.tune freq_khz missing") << R"({"type":"cmd","cmd":"link.tune","id":"c","data":{"mode":"cw"}})"
                                                << "c" << "missing freq_khz";
    QTest::newRow("ptt missing") << R"({"type":"cmd","cmd":"radio.ptt.set","id":"c","data":{}})" << "c"
                                 << "missing ptt";
    // Values no rig or decoder can take; the reply must not echo them as taken.
    const QString dial = QStringLiteral("freq_khz: expected a number above 0 and at most 100000000");
    const QString tone = QStringLiteral("freq_hz: expected a number above 0 and at most 3500");
    QTest::newRow("decoder tone -5") << R"({"type":"cmd","cmd":"decoder.frequency.set","id":"d","data":{"freq_hz":-5}})"
                                     << "d" << tone;
    QTest::newRow("decoder tone 0") << R"({"type":"cmd","cmd":"decoder.frequency.set","id":"d","data":{"freq_hz":0}})"
                                    << "d" << tone;
    QTest::newRow("dial -1 kHz") << R"({"type":"cmd","cmd":"radio.frequency.set","id":"f","data":{"freq_khz":-1}})"
                                 << "f" << dial;
    // A number written as a string is refused with the range error and not converted.
    QTest::newRow("dial as a string") << R"({"type":"cmd","cmd":"radio.frequency.set","id":"f","data":{"freq_khz":"7030"}})"
                                      << "f" << dial;
    QTest::newRow("dial 1e12 kHz") << R"({"type":"cmd","cmd":"radio.frequency.set","id":"f","data":{"freq_khz":1e12}})"
                                   << "f" << dial;
    QTest::newRow("link -50.8 kHz") << R"({"type":"cmd","cmd":"link.tune","id":"l","data":{"freq_khz":-50.8,"mode":"cw"}})"
                                    << "l" << dial;
    QTest::newRow("link 1e12 kHz") << R"({"type":"cmd","cmd":"link.tune","id":"l","data":{"freq_khz":1e12}})"
                                   << "l" << dial;
    // A request without a mode counts as CW, so the decoder's 800 Hz are taken off: 0.5 kHz less
    // 0.8 kHz is below 0. The request itself is in range, so this row needs the check on the
    // result.
    QTest::newRow("link below 0 after the tone") << R"({"type":"cmd","cmd":"link.tune","id":"l","data":{"freq_khz":0.5}})"
                                                 << "l" << dial;
}

// The whole reply object is compared, so a refusal that also carried a data field would fail.
void WsApiTest::rejectedRequests() {
    QFETCH(QString, request);
    QFETCH(QString, id);
    QFETCH(QString, error);
    QCOMPARE(clients->openOne(0), 0);
    clients->send(0, request);
    const QJsonObject reply =
        WsClients::message(clients->next(0, [](const QJsonObject& r) { return isReply(WsClients::message(r)); }));
    QCOMPARE(reply, (QJsonObject{{"type", "reply"}, {"id", id}, {"ok", false}, {"error", error}}));
}

// Unlike rejectedRequests(), this compares the text and not the parsed object, which also fixes
// how numbers are printed: the tone of 800 Hz must go out as 800, without a decimal point.
void WsApiTest::commandReplies_data() {
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("replyText");
    // The reply's text as sent: compact, keys in order.
    QTest::newRow("version") << R"({"type":"cmd","cmd":"version.get","id":"v"})"
                             << QStringLiteral(R"({"data":{"app":"Tarvik","build_time":%1,"version":"0.1.9"},"id":"v","ok":true,"type":"reply"})")
                                    .arg(buildTimestamp());
    // There is no rig in this test, so the value in the reply is the one asked for and not one
    // read back.
    QTest::newRow("ptt echoed") << R"({"type":"cmd","cmd":"radio.ptt.set","id":"p","data":{"ptt":true}})"
                                << R"({"data":{"ptt":true},"id":"p","ok":true,"type":"reply"})";
    QTest::newRow("link.tune echoed without rig") << R"({"type":"cmd","cmd":"link.tune","id":"t","data":{"freq_khz":7030.5,"mode":"cw"}})"
                                                  << R"({"data":{"freq_khz":7030.5},"id":"t","ok":true,"type":"reply"})";
    // The string given as data reads as an empty object, which is enough for tx.abort, and the
    // absent id is returned as an empty string.
    QTest::newRow("data not an object") << R"({"type":"cmd","cmd":"tx.abort","data":"x"})"
                                        << R"({"data":{},"id":"","ok":true,"type":"reply"})";
    QTest::newRow("decoder frequency") << R"({"type":"cmd","cmd":"decoder.frequency.get","id":"d"})"
                                       << R"({"data":{"freq_hz":800},"id":"d","ok":true,"type":"reply"})";
}

void WsApiTest::commandReplies() {
    QFETCH(QString, request);
    QFETCH(QString, replyText);
    QCOMPARE(clients->openOne(0), 0);
    clients->send(0, request);
    const QJsonObject report = clients->next(0, [](const QJsonObject& r) {
        return isReply(WsClients::message(r));
    });
    QCOMPARE(report.value("msg").toString(), replyText);
}

// 700.1 has no exact float. The nearest one is 700.0999755859375, and that is the number the reply
// shows, because the tone is kept as a float. The label rounds it to whole hertz, while the
// waterfall and the settings file hold the float's value.
void WsApiTest::decoderFrequencySetTunesWindow() {
    QCOMPARE(clients->openOne(0), 0);
    clients->drain();
    clients->send(0, QStringLiteral(R"({"type":"cmd","cmd":"decoder.frequency.set","id":"x","data":{"freq_hz":700.1}})"));
    const QJsonObject report = clients->next(0, [](const QJsonObject& r) { return isReply(WsClients::message(r)); });
    QCOMPARE(report.value("msg").toString(),
             QString(R"({"data":{"freq_hz":700.0999755859375},"id":"x","ok":true,"type":"reply"})"));
    QCOMPARE(probe->freqLabel()->text(), QString("Freq: 700 Hz (locked)"));
    QCOMPARE(probe->waterfall()->rxHz(), 700.1f);
    QCOMPARE(savedSettings().value("toneFreqHz").toDouble(), double(700.1f));
}

// Commands leave the server as signals, which the spies record. Each ask() returns only after its
// reply, so the counts can be checked without any further waiting.
void WsApiTest::commandsReachTheWindow() {
    QCOMPARE(clients->openOne(0), 0);
    WsServer* server = probe->wsServer();
    QSignalSpy sent(server, &WsServer::sendTextRequested);
    QSignalSpy aborted(server, &WsServer::abortRequested);
    QSignalSpy connectAsked(server, &WsServer::radioConnectRequested);
    QSignalSpy tuned(server, &WsServer::linkTuneRequested);
    QVERIFY(ask(0, command("tx.send", {{"text", "CQ DE TEST"}})).value("ok").toBool());
    QVERIFY(ask(0, command("tx.abort")).value("ok").toBool());
    QVERIFY(ask(0, command("radio.connect")).value("ok").toBool());
    QVERIFY(ask(0, command("link.tune", {{"freq_khz", 14074.0}})).value("ok").toBool());
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent[0][0].toString(), QString("CQ DE TEST"));
    QCOMPARE(aborted.size(), 1);
    QCOMPARE(connectAsked.size(), 1);
    QCOMPARE(tuned[0][0].toString(), QString());  // mode absent reads as empty
    QCOMPARE(tuned[0][1].toDouble(), 14074.0);
    // Without a rig, commands on it change nothing and still succeed.
    QCOMPARE(ask(0, command("status.get")).value("data").toObject().value("radio_connected").toBool(), false);
    // A machine without audio devices gives an empty list, so only the type is checked.
    const QJsonObject devices = ask(0, command("audio.devices")).value("data").toObject();
    QVERIFY(devices.value("devices").isArray());
}

// tx.send takes what the transmitter takes; a longer text is refused whole
// with an error and nothing is keyed.
void WsApiTest::sendBoundedLikeTheSendLine() {
    QCOMPARE(clients->openOne(0), 0);
    QSignalSpy sent(probe->wsServer(), &WsServer::sendTextRequested);
    // One character over the limit is refused, and the same text cut to the limit is accepted
    // further down, which pins the bound from both sides.
    const QString tooLong(TxController::MAX_TEXT_CHARS + 1, QLatin1Char('E'));
    const QJsonObject refused = ask(0, command("tx.send", {{"text", tooLong}}));
    QCOMPARE(refused.value("ok").toBool(), false);
    QCOMPARE(refused.value("error").toString(),
             QStringLiteral("text too long: at most %1 characters").arg(TxController::MAX_TEXT_CHARS));
    QCOMPARE(sent.size(), 0);
    QVERIFY(!probe->tx()->isTransmitting());
    const QJsonObject taken = ask(0, command("tx.send", {{"text", tooLong.left(TxController::MAX_TEXT_CHARS)}}));
    QVERIFY(taken.value("ok").toBool());
    QCOMPARE(sent.size(), 1);
    // The accepted text is long, so its transmission is stopped here before the window is taken
    // down.
    window->abortTransmit();
}

// What the decoder publishes must reach both clients in the order published. nextNonStatus()
// passes over the periodic status, which may fall in between. The sample values, such as 0.75 and
// 12.25, are exact as floats and so compare equal as JSON numbers.
void WsApiTest::decodedCharactersAndStatusReachEveryClient() {
    QCOMPARE(clients->openOne(0), 0);
    QCOMPARE(clients->openOne(1), 0);
    for (int c = 0; c < 2; ++c)
        clients->nextEvent(c, "status");  // the greeting is over
    probe->publishChar('K', 0.75f);
    probe->publishStatus(650.0f, 22.5f, 12.25f);
    for (int c = 0; c < 2; ++c) {
        QCOMPARE(clients->nextNonStatus(c), (QJsonObject{{"type", "event"}, {"event", "char.decoded"},
                                                         {"data", QJsonObject{{"char", "K"}, {"confidence", 0.75}}}}));
        QCOMPARE(clients->nextNonStatus(c),
                 (QJsonObject{{"type", "event"}, {"event", "status.update"},
                              {"data", QJsonObject{{"freq_hz", 650.0}, {"wpm", 22.5}, {"snr", 12.25}}}}));
    }
    // The window shows the character as well.
    QVERIFY(probe->decodeView()->toPlainText().contains('K'));
    // The tone published last also becomes the one status.get reports.
    const QJsonObject status = ask(0, command("status.get")).value("data").toObject();
    QCOMPARE(status.value("decoder_freq_hz").toDouble(), 650.0);
    QCOMPARE(status.value("ws_clients").toInt(), 2);
}

// With soft decisions a keyed call goes through the real decoder: the
// key-down characters reach the client first, each is withdrawn once, and
// the final character after a withdrawal names the range it replaces.
void WsApiTest::provisionalTextAheadOfTheFinalText() {
    // Changing the setting does not touch a decoder that already exists, so the decoder is rebuilt
    // before the first sample is fed.
    Settings::instance().softDecoding = true;
    probe->rebuildDecoder();
    QCOMPARE(clients->openOne(0), 0);
    clients->nextEvent(0, "status");
    const float rate = probe->captureRate();
    // The call is keyed at 800 Hz, the tone the decoder listens on by default, so the test does no
    // tuning first.
    dahdit_tx_config_t tx = dahdit_tx_default_config();
    tx.sample_rate = rate;
    tx.freq = 800.0f;
    float* keyed = nullptr;
    int count = 0;
    QCOMPARE(dahdit_encode("CQ CQ DE K1ABC K", &tx, &keyed, &count), 0);
    // Half a second of silence leads in. The three seconds added after the call give the decoder
    // time to finish the last character.
    std::vector<float> samples(size_t(rate / 2), 0.0f);
    samples.insert(samples.end(), keyed, keyed + count);
    // The encoder's buffer is freed with the library's own function, and only after its samples
    // have been copied.
    dahdit_free(keyed);
    samples.resize(samples.size() + size_t(3.0f * rate), 0.0f);
    // Feeds 20 ms at a time, for example 960 samples at a rate of 48000; the last block is cut to
    // what is left. Events are processed after each block, so messages go out while the call is
    // still being fed.
    const int block = int(rate / 50);
    for (size_t at = 0; at < samples.size(); at += size_t(block)) {
        probe->feed(samples.data() + at, int(std::min(samples.size() - at, size_t(block))), rate);
        QCoreApplication::processEvents();
    }

    QString provisional;
    QString finals;
    // nextIndex is the number the next provisional character must carry, and withdrawnTo is the
    // end of what has been withdrawn so far. Characters are numbered from 0 without gaps, and each
    // withdrawal must begin where the one before it ended, so nothing is skipped or withdrawn
    // twice.
    qint64 nextIndex = 0;
    qint64 withdrawnTo = 0;
    QJsonObject lastWithdrawal;
    bool provisionalFirst = false;
    // The text has 16 characters. The loop waits for at least one more, which can only be white
    // space, since the trimmed result must equal the text.
    while (finals.size() < 17) {
        const QJsonObject m = clients->nextNonStatus(0);
        // An empty message means that none came; failing here keeps the loop from going on for
        // ever.
        QVERIFY2(!m.isEmpty(), qPrintable(finals));
        const QString event = m.value("event").toString();
        const QJsonObject data = m.value("data").toObject();
        if (event == QLatin1String("char.provisional")) {
            QCOMPARE(qint64(data.value("index").toDouble()), nextIndex++);
            provisional += data.value("char").toString();
            provisionalFirst = provisionalFirst || finals.isEmpty();
        } else if (event == QLatin1String("char.withdrawn")) {
            QCOMPARE(qint64(data.value("from").toDouble()), withdrawnTo);
            withdrawnTo = qint64(data.value("to").toDouble());
            QVERIFY(withdrawnTo <= nextIndex);
            lastWithdrawal = data;
        } else if (event == QLatin1String("char.decoded")) {
            // Only the first final character after a withdrawal may name a range. Resetting
            // lastWithdrawal makes a second one that names the same range fail.
            if (data.contains("replaces")) {
                QCOMPARE(data.value("replaces").toObject(), lastWithdrawal);
                lastWithdrawal = {};
            }
            finals += data.value("char").toString();
        }
    }
    QVERIFY(provisionalFirst);
    QCOMPARE(finals.trimmed(), QStringLiteral("CQ CQ DE K1ABC K"));
    // The provisional text is checked up to the call sign only; the closing K is not required to
    // have appeared in it.
    QVERIFY(provisional.startsWith(QStringLiteral("CQ CQ DE K1ABC")));
    // By the end every provisional character has been withdrawn, so a client that follows the
    // events is left with final text only.
    QCOMPARE(withdrawnTo, nextIndex);
    // The view shows the final text only, nothing provisional left over.
    QCOMPARE(probe->decodeView()->provisionalLength(), 0);
    QVERIFY(probe->decodeView()->transcript().contains(QStringLiteral("CQ CQ DE K1ABC K")));
}

// The rig and the transmit flow report through events. A rig connection is
// made synchronously inside radio.connect, so its event reaches every
// client, the asking one first of all, before the reply.
void WsApiTest::rigAndTransmitEvents() {
    RigctldRunner rigctld;
    START_RIGCTLD_OR_SKIP(rigctld);
    // Set once the window's own start-up connection attempt is over.
    QCOMPARE(clients->openOne(0), 0);
    QCOMPARE(clients->openOne(1), 0);
    Settings& s = Settings::instance();
    s.rigModel = 2;
    s.rigPort = rigctld.address();
    s.rigPttType = RigPttCat;
    clients->drain();
    clients->send(0, command("radio.connect", {}, "rc"));
    // 145000 kHz is the dial of this rig before anything has tuned it.
    const QJsonObject connected{{"type", "event"}, {"event", "radio.connected"},
                                {"data", QJsonObject{{"freq_khz", 145000.0}}}};
    QCOMPARE(clients->nextNonStatus(0), connected);
    QCOMPARE(clients->nextNonStatus(0), (QJsonObject{{"type", "reply"}, {"id", "rc"}, {"ok", true},
                                                     {"data", QJsonObject()}}));
    QCOMPARE(clients->nextNonStatus(1), connected);

    // The poll reports a new dial (the first poll may report the old one first).
    QCOMPARE(rigctld.command("F 7030000"), QStringLiteral("RPRT 0"));
    // The dial was changed in rigctld directly, past the window, so the window can learn of it
    // only by asking the rig.
    const QJsonObject retuned{{"type", "event"}, {"event", "radio.frequency"},
                              {"data", QJsonObject{{"freq_khz", 7030.0}}}};
    for (int c = 0; c < 2; ++c)
        QCOMPARE(WsClients::message(clients->next(
                     c, [&](const QJsonObject& r) { return WsClients::message(r) == retuned; })),
                 retuned);

    // No audio device here: the audio ends at once, the keyer sends on, and
    // PTT stays keyed until it is done.
    clients->send(0, command("tx.send", {{"text", "E"}}, "tx"));
    auto event = [](const char* name, const QJsonObject& data = {}) {
        return QJsonObject{{"type", "event"}, {"event", name}, {"data", data}};
    };
    // PTT is keyed before the transmission starts. The reply follows tx.finished, so the audio
    // part is over by the time the request is answered, and PTT is released only after that.
    QCOMPARE(clients->nextNonStatus(0), event("ptt.changed", {{"ptt", true}}));
    QCOMPARE(clients->nextNonStatus(0), event("tx.started"));
    QCOMPARE(clients->nextNonStatus(0), event("tx.finished"));
    QVERIFY(isReply(clients->nextNonStatus(0)));
    // The t command asks the rig itself for its PTT state, so these two checks do not rest on the
    // window's own events.
    QCOMPARE(rigctld.command("t"), QStringLiteral("1"));
    QCOMPARE(clients->nextNonStatus(0), event("ptt.changed", {{"ptt", false}}));
    QCOMPARE(rigctld.command("t"), QStringLiteral("0"));

    clients->send(1, command("radio.disconnect", {}, "rd"));
    // Client 1 has not read the transmit events yet, so nextEvent() has to pass over them to reach
    // this one.
    QCOMPARE(clients->nextEvent(1, "radio.disconnected"), event("radio.disconnected"));
    QVERIFY(isReply(clients->nextNonStatus(1)));  // after the event, not before
}

// The status comes from what the rig poll keeps: with the rig no longer
// answering (each read of it would wait for its timeout), hundreds of
// pipelined requests are all answered while the rig is still connected.
void WsApiTest::statusAnsweredWithoutAskingTheRig() {
    RigctldRunner rigctld;
    START_RIGCTLD_OR_SKIP(rigctld);
    QCOMPARE(rigctld.command("F 7030000"), QStringLiteral("RPRT 0"));
    Settings& s = Settings::instance();
    s.rigModel = 2;
    s.rigPort = rigctld.address();
    // Connects directly and not through a client; the connection must be complete when the call
    // returns, as the next check shows.
    window->connectRadio();
    QVERIFY(probe->rig()->isConnected());
    QCOMPARE(clients->openOne(0), 0);
    clients->drain();

    rigctld.pause();
    constexpr int N = 300;
    for (int i = 0; i < N; ++i)
        clients->send(0, command("status.get", {}, QString::number(i)));
    // Far below one rig timeout per request (N of them would take minutes),
    // far above the few poll timeouts the window itself waits meanwhile.
    constexpr int DEADLINE_MS = 20000;
    QElapsedTimer clock;
    clock.start();
    int answered = 0;
    while (answered < N && clock.elapsed() < DEADLINE_MS) {
        // Each wait gets what is left of the deadline, but at least 1 ms, so the loop as a whole
        // cannot run much past the deadline.
        const QJsonObject reply = WsClients::message(clients->next(
            0, [](const QJsonObject& r) { return isReply(WsClients::message(r)); },
            int(std::max<qint64>(1, DEADLINE_MS - clock.elapsed()))));
        if (reply.isEmpty())
            break;
        const QJsonObject status = reply.value("data").toObject();
        // The first reply must still show the rig as connected. Later ones may come after the poll
        // has given it up, so the kept frequency is compared only while the status says connected.
        if (answered == 0)
            QVERIFY(status.value("radio_connected").toBool());
        if (status.value("radio_connected").toBool())
            QCOMPARE(status.value("radio_freq_khz").toDouble(), 7030.0);
        ++answered;
    }
    // The rig is resumed before the final check, because a failing QCOMPARE returns from the test
    // at once.
    rigctld.resume();
    QCOMPARE(answered, N);
}

// wpmLock is a switch that exists only in the request. What is reported is wpmLocked together with
// wpmLockCenter, here the 24 wpm published just before. Both change events must come before the
// reply.
void WsApiTest::configSetWpmLockSendsTwoChanges() {
    QCOMPARE(clients->openOne(0), 0);
    probe->publishStatus(700.0f, 24.0f, 10.0f);  // a speed to lock on
    // Gives the event for the published status time to arrive, so that drain() takes it and the
    // messages read next belong to the request.
    QTest::qWait(20);
    clients->drain();
    clients->send(0, command("config.set", {{"wpmLock", true}}, "lock"));
    const QJsonObject first = clients->nextNonStatus(0);
    const QJsonObject second = clients->nextNonStatus(0);
    const QJsonObject reply = clients->nextNonStatus(0);
    QCOMPARE(first.value("event").toString(), QString("config.changed"));
    QCOMPARE(second.value("event").toString(), QString("config.changed"));
    QCOMPARE(first.value("data").toObject().value("wpmLocked").toBool(), true);
    QCOMPARE(first.value("data").toObject().value("wpmLockCenter").toDouble(), 24.0);
    QVERIFY(!first.value("data").toObject().contains("wpmLock"));
    QCOMPARE(reply, (QJsonObject{{"type", "reply"}, {"id", "lock"}, {"ok", true}, {"data", QJsonObject()}}));
    QVERIFY(probe->wpmLocked());

    // Asking for the state it is already in changes nothing but still reports.
    clients->send(0, command("config.set", {{"wpmLock", true}}, "again"));
    QCOMPARE(clients->nextNonStatus(0).value("event").toString(), QString("config.changed"));
    QVERIFY(isReply(clients->nextNonStatus(0)));
    QVERIFY(probe->wpmLocked());

    // A new speed limit drops the lock.
    QVERIFY(ask(0, command("config.set", {{"wpmMax", 40}})).value("ok").toBool());
    QVERIFY(!probe->wpmLocked());
    QCOMPARE(Settings::instance().wpmMax, 40.0f);
}

// None of these three keys can be set through the API. The request succeeds all the same: it
// reports config.changed with the old values and writes the settings file.
void WsApiTest::configSetUnlistedKeysStillSaves() {
    QCOMPARE(clients->openOne(0), 0);
    // The file is removed so that finding it again proves that the request saved the settings.
    QFile::remove(settingsFilePath());
    clients->drain();
    clients->send(0, command("config.set", {{"rigPort", "/dev/evil"}, {"wsHost", "0.0.0.0"}, {"colour", 3}}));
    const QJsonObject changed = clients->nextNonStatus(0);
    QCOMPARE(changed.value("event").toString(), QString("config.changed"));
    QCOMPARE(changed.value("data").toObject().value("rigPort").toString(), QString());
    QCOMPARE(changed.value("data").toObject().value("wsHost").toString(), QString("127.0.0.1"));
    QVERIFY(isReply(clients->nextNonStatus(0)));
    QVERIFY(QFile::exists(settingsFilePath()));
    QCOMPARE(savedSettings().value("rigPort").toString(), QString());
}

void WsApiTest::configSetWaterfallGainClampsDisplayOnly() {
    QCOMPARE(clients->openOne(0), 0);
    // A setting changed behind the decoder's back shows whether it is rebuilt.
    Settings::instance().squelch = 0.5f;
    QVERIFY(ask(0, command("config.set", {{"waterfallGain", 25}, {"txToneFreqHz", 650}, {"txWpm", 28}}))
                .value("ok")
                .toBool());
    // 25 dB lies within the range of -30 to 30 and is kept unchanged in the display, the file and
    // the later config.get.
    QCOMPARE(probe->waterfall()->gainDb(), 25.0f);
    QCOMPARE(savedSettings().value("waterfallGain").toDouble(), 25.0);
    QCOMPARE(probe->decoder()->config().squelch, 0.0f);  // not rebuilt
    QCOMPARE(probe->waterfall()->txHz(), 650.0f);
    QCOMPARE(probe->sendPanel()->wpm(), 28);
    const QJsonObject config = ask(0, command("config.get")).value("data").toObject();
    QCOMPARE(config.value("waterfallGain").toDouble(), 25.0);
    QCOMPARE(config.value("txWpm").toInt(), 28);
    // Counts all the keys of config.get, so adding or dropping one there means changing this
    // number.
    QCOMPARE(config.keys().size(), 25);

    // Decoder keys rebuild it from the stored settings; a flag of the wrong
    // type reads as false.
    QVERIFY(ask(0, command("config.set", {{"toneFreqMinHz", 250}, {"useAFC", 1}})).value("ok").toBool());
    QCOMPARE(Settings::instance().toneFreqMinHz, 250.0f);
    QCOMPARE(Settings::instance().useAFC, false);
    // The rebuilt decoder has picked up the squelch of 0.5 from the top of the test, which the
    // first request had left alone.
    QCOMPARE(probe->decoder()->config().squelch, 0.5f);
    QCOMPARE(probe->decoder()->config().afc, 0);
}

// Every value goes through the settings' range table, also on a second
// call: once 3000 then 30000 Hz stored 30000 (an aliased 14.1 kHz tone) and
// txWpm 5 then 0 stored 0. A refused request takes none of its values.
void WsApiTest::configSetRefusals_data() {
    // first is a request that must succeed, or is empty and not sent. second must be refused with
    // error, and afterwards config.get must still show stored under key.
    QTest::addColumn<QJsonObject>("first");
    QTest::addColumn<QJsonObject>("second");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("key");
    QTest::addColumn<double>("stored");
    // 3000 is the upper bound itself and is accepted, so the range includes its ends.
    QTest::newRow("tx tone 3000 then 30000") << QJsonObject{{"txToneFreqHz", 3000}} << QJsonObject{{"txToneFreqHz", 30000}}
                                             << "txToneFreqHz: 30000 is outside 100 to 3000" << "txToneFreqHz" << 3000.0;
    // The same at the lower end: a speed of 5 is taken, and 0 must leave it at 5.
    QTest::newRow("tx speed 5 then 0") << QJsonObject{{"txWpm", 5}} << QJsonObject{{"txWpm", 0}}
                                       << "txWpm: 0 is outside 5 to 100" << "txWpm" << 5.0;
    QTest::newRow("farnsworth 3 then 1000") << QJsonObject{{"farnsworthWpm", 3}} << QJsonObject{{"farnsworthWpm", 1000}}
                                            << "farnsworthWpm: 1000 is outside 3 to 60" << "farnsworthWpm" << 3.0;
    QTest::newRow("squelch 5") << QJsonObject() << QJsonObject{{"squelch", 5}} << "squelch: 5 is outside 0 to 1"
                               << "squelch" << 0.0;
    QTest::newRow("decoder tone -5") << QJsonObject() << QJsonObject{{"toneFreqHz", -5}}
                                     << "toneFreqHz: -5 is outside 0 to 3500" << "toneFreqHz" << 800.0;
    QTest::newRow("waterfall gain 45") << QJsonObject() << QJsonObject{{"waterfallGain", 45}}
                                       << "waterfallGain: 45 is outside -30 to 30" << "waterfallGain" << 0.0;
    QTest::newRow("fractional speed") << QJsonObject() << QJsonObject{{"txWpm", 22.5}}
                                      << "txWpm: expected a whole number" << "txWpm" << 20.0;
    QTest::newRow("string for a number") << QJsonObject() << QJsonObject{{"toneFreqMinHz", "high"}}
                                         << "toneFreqMinHz: expected a number" << "toneFreqMinHz" << 200.0;
    // 2500 is refused not by itself but against the maximum of 2000 that is already stored, so a
    // request with one end of a pair is checked with the other end from the settings.
    QTest::newRow("tone search crossed") << QJsonObject() << QJsonObject{{"toneFreqMinHz", 2500}}
                                         << "toneFreqMinHz 2500 must be below toneFreqMaxHz 2000" << "toneFreqMinHz"
                                         << 200.0;
    // The first request brings the maximum down to 30, so the second crosses it. Equal speeds are
    // allowed, as at most says, while the tone limits must differ.
    QTest::newRow("speeds crossed") << QJsonObject{{"wpmMax", 30}} << QJsonObject{{"wpmMin", 35}}
                                    << "wpmMin 35 must be at most wpmMax 30" << "wpmMin" << 0.0;
    // Both ends come in one request, so they are compared with each other; checked only against
    // the old maximum of 2000, the error would name a different number.
    QTest::newRow("waterfall crossed in one request")
        << QJsonObject() << QJsonObject{{"waterfallFreqMin", 3000}, {"waterfallFreqMax", 2500}}
        << "waterfallFreqMin 3000 must be below waterfallFreqMax 2500" << "waterfallFreqMax" << 2000.0;
    // A speed of 30 would be fine alone. It stays at the default of 20 because the squelch in the
    // same request is out of range.
    QTest::newRow("good value refused with a bad one") << QJsonObject() << QJsonObject{{"txWpm", 30}, {"squelch", 2}}
                                                       << "squelch: 2 is outside 0 to 1" << "txWpm" << 20.0;
}

void WsApiTest::configSetRefusals() {
    QFETCH(QJsonObject, first);
    QFETCH(QJsonObject, second);
    QFETCH(QString, error);
    QFETCH(QString, key);
    QFETCH(double, stored);
    QCOMPARE(clients->openOne(0), 0);
    if (!first.isEmpty())
        QVERIFY(ask(0, command("config.set", first)).value("ok").toBool());
    QCOMPARE(ask(0, command("config.set", second, "bad")),
             (QJsonObject{{"type", "reply"}, {"id", "bad"}, {"ok", false}, {"error", error}}));
    QCOMPARE(ask(0, command("config.get")).value("data").toObject().value(key).toDouble(), stored);
    // The send panel holds its own tone and speed, so a refused value must not have reached it
    // either.
    if (key == QLatin1String("txToneFreqHz"))
        QCOMPARE(double(probe->sendPanel()->toneHz()), stored);
    if (key == QLatin1String("txWpm"))
        QCOMPARE(double(probe->sendPanel()->wpm()), stored);
}

// A refused frequency never reaches the rig; a good one does.
void WsApiTest::refusedFrequenciesLeaveTheRigAlone() {
    RigctldRunner rigctld;
    START_RIGCTLD_OR_SKIP(rigctld);
    QCOMPARE(clients->openOne(0), 0);
    Settings& s = Settings::instance();
    s.rigModel = 2;
    s.rigPort = rigctld.address();
    QVERIFY(ask(0, command("radio.connect")).value("ok").toBool());
    QCOMPARE(rigctld.command("F 7030000"), QStringLiteral("RPRT 0"));
    // Two values below 0 and one far above the highest dial. USB is named for link.tune so that no
    // decoder tone enters the sum and the refusal rests on the frequency alone.
    for (double khz : {-1.0, -50.8, 1e12}) {
        QVERIFY(!ask(0, command("radio.frequency.set", {{"freq_khz", khz}})).value("ok").toBool());
        QVERIFY(!ask(0, command("link.tune", {{"freq_khz", khz}, {"mode", "USB"}})).value("ok").toBool());
    }
    // Read back from the rig itself: the dial is still the one set directly before the loop.
    QCOMPARE(rigctld.command("f"), QStringLiteral("7030000"));
    QCOMPARE(ask(0, command("link.tune", {{"freq_khz", 14074.0}, {"mode", "USB"}})).value("data").toObject(),
             (QJsonObject{{"freq_khz", 14074.0}}));
    // In USB no tone is taken off, so 14074 kHz arrives as 14074000 Hz.
    QCOMPARE(rigctld.command("f"), QStringLiteral("14074000"));
}

// The link belongs to the client that announced it, but its state is shared: each change goes to
// the other clients as link.state and shows in the status and in the window's label. It ends by a
// release from any client or with the holder's connection.
void WsApiTest::linkAnnounceReleaseAndHolderLoss() {
    QCOMPARE(clients->openOne(0), 0);
    QCOMPARE(clients->openOne(1), 0);
    QCOMPARE(ask(0, command("link.announce", {{"controller", "OTA"}})).value("data").toObject(),
             (QJsonObject{{"linked", true}, {"controller", "OTA"}}));
    QCOMPARE(clients->nextEvent(1, "link.state").value("data").toObject(),
             (QJsonObject{{"linked", true}, {"controller", "OTA"}}));
    QVERIFY(window->isLinked());
    // isVisibleTo() tells whether the label would show if the window did, so the check also works
    // for a window that is not on screen.
    QVERIFY(probe->linkLabel()->isVisibleTo(window.get()));
    QCOMPARE(probe->linkLabel()->text(), QString("● OTA linked"));
    const QJsonObject status = ask(1, command("status.get")).value("data").toObject();
    QCOMPARE(status.value("link_active").toBool(), true);
    QCOMPARE(status.value("link_controller").toString(), QString("OTA"));

    // Any client may release it.
    QCOMPARE(ask(1, command("link.release")).value("ok").toBool(), true);
    QCOMPARE(clients->nextEvent(0, "link.state").value("data").toObject(),
             (QJsonObject{{"linked", false}, {"controller", ""}}));
    QVERIFY(!window->isLinked());
    QVERIFY(!probe->linkLabel()->isVisibleTo(window.get()));

    // An announce without a name, then the holder goes away.
    QCOMPARE(ask(1, command("link.announce", {{"controller", 5}})).value("data").toObject().value("controller"),
             QJsonValue("unknown"));
    QCOMPARE(clients->nextEvent(0, "link.state").value("data").toObject().value("linked"), QJsonValue(true));
    // Client 1 holds the link now, and it sends no release before it goes.
    clients->close(1);
    QCOMPARE(clients->nextEvent(0, "link.state").value("data").toObject(),
             (QJsonObject{{"linked", false}, {"controller", ""}}));
    QVERIFY(!window->isLinked());
    // The count may follow the event a little later, hence the check that retries.
    QTRY_COMPARE(probe->wsServer()->clientCount(), 1);
}

// openSettings runs a modal dialog and returns only after it has closed. The action on the dialog
// is therefore queued first with a zero timer, which fires inside the dialog's own event loop.
// Accepting without a change must leave the server alone, while a new port must restart it and end
// the link with the connections.
void WsApiTest::settingsRestartDropsClientsAndLink() {
    QCOMPARE(clients->openOne(0), 0);
    QVERIFY(ask(0, command("link.announce", {{"controller", "OTA"}})).value("ok").toBool());
    const quint16 newPort = freePort();

    // Accepting unchanged keeps the clients.
    QTimer::singleShot(0, [] { qobject_cast<QDialog*>(QApplication::activeModalWidget())->accept(); });
    QMetaObject::invokeMethod(window.get(), "openSettings");
    QVERIFY(ask(0, command("status.get")).value("ok").toBool());
    QVERIFY(window->isLinked());

    QTimer::singleShot(0, [newPort] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        // The port box is recognised by its maximum of 65535, the highest port number, so no other
        // spin box in the dialog may have that maximum.
        QSpinBox* portBox = nullptr;
        for (QSpinBox* box : dialog->findChildren<QSpinBox*>())
            if (box->maximum() == 65535)
                portBox = box;
        portBox->setValue(newPort);
        dialog->accept();
    });
    QMetaObject::invokeMethod(window.get(), "openSettings");
    // Any close code will do; what counts is that the connection was closed.
    QVERIFY(clients->closedCode(0) >= 0);
    QVERIFY(!window->isLinked());
    QCOMPARE(probe->wsServer()->clientCount(), 0);
    QCOMPARE(probe->wsServer()->port(), newPort);
    QCOMPARE(window->statusBar()->currentMessage(),
             QStringLiteral("WebSocket API listening on 127.0.0.1:%1").arg(newPort));
    // The clients used so far are tied to the old port, so a new set is made for the new one.
    WsClients fresh(newPort);
    QCOMPARE(fresh.openOne(0), 0);
    QCOMPARE(fresh.nextMessage(0).value("event").toString(), QString("hello"));

    // Switching the API off stops it for good.
    QTimer::singleShot(0, [] {
        // The check box is found by the start of its text, so renaming it in the dialog means
        // changing this test.
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        for (QCheckBox* box : dialog->findChildren<QCheckBox*>())
            if (box->text().startsWith("Enable WebSocket"))
                box->setChecked(false);
        dialog->accept();
    });
    QMetaObject::invokeMethod(window.get(), "openSettings");
    QVERIFY(fresh.closedCode(0) >= 0);
    QVERIFY(!probe->wsServer()->isListening());
}

void WsApiTest::origins_data() {
    QTest::addColumn<QString>("origin");
    QTest::addColumn<int>("status");  // 0: opened
    QTest::newRow("no origin") << "" << 0;
    QTest::newRow("local page") << "http://localhost:8000" << 0;
    QTest::newRow("allowed partner") << "https://partner.example" << 0;
    QTest::newRow("foreign page") << "http://evil.example" << 403;
}

// Checks the origin rule through a real handshake: a refused page gets HTTP status 403 and no
// WebSocket connection, the server reports it through originRefused, and the window names the
// origin in its status bar.
void WsApiTest::origins() {
    QFETCH(QString, origin);
    QFETCH(int, status);
    QSignalSpy refused(probe->wsServer(), &WsServer::originRefused);
    QCOMPARE(clients->openOne(0, origin), status);
    if (status == 0) {
        QCOMPARE(clients->nextMessage(0).value("event").toString(), QString("hello"));
        QCOMPARE(refused.size(), 0);
        return;
    }
    QCOMPARE(refused.size(), 1);
    QCOMPARE(window->statusBar()->currentMessage(),
             QStringLiteral("WebSocket API: refused connection from %1").arg(origin));
    // A refused handshake must not be counted as a client.
    QCOMPARE(probe->wsServer()->clientCount(), 0);
    // Refusing again is shown again.
    QCOMPARE(clients->openOne(1, origin), status);
    QCOMPARE(refused.size(), 2);
}

// Opens all connections in one go and then checks that every client gets every character, and that
// one client breaking the size limit costs only its own connection.
void WsApiTest::hundredClientsAndAnOversizedMessage() {
    constexpr int N = 100;
    QList<int> ids;
    for (int i = 0; i < N; ++i)
        ids.append(i);
    clients->open(ids);
    // Waiting for a status at each client makes sure that all have been greeted before a character
    // is published; one that joined later would miss it.
    for (int i = 0; i < N; ++i)
        QCOMPARE(clients->nextEvent(i, "status", 10000).value("event").toString(), QString("status"));
    QCOMPARE(probe->wsServer()->clientCount(), N);

    const QByteArray text = "CQ TEST 5NN";
    for (char c : text)
        probe->publishChar(c, 0.9f);
    // Each client must have all eleven characters in the order sent, the two blanks included.
    for (int i = 0; i < N; ++i) {
        QByteArray got;
        for (int k = 0; k < text.size(); ++k)
            got += clients->nextEvent(i, "char.decoded").value("data").toObject().value("char").toString().toLatin1();
        QCOMPARE(got, text);
    }

    // One client sends 1 MiB: its connection is closed as too big, the
    // others carry on.
    clients->sendLetters(7, 1 << 20);
    // 1009 is the WebSocket close code for a message that is too big.
    QCOMPARE(clients->closedCode(7, 10000), 1009);
    QTRY_COMPARE(probe->wsServer()->clientCount(), N - 1);
    probe->publishChar('E', 0.5f);
    for (int i = 0; i < N; ++i)
        if (i != 7)
            QCOMPARE(clients->nextEvent(i, "char.decoded").value("data").toObject().value("char").toString(),
                     QString("E"));
    // A message just within the bound is still read.
    clients->sendLetters(8, int(WsServer::MAX_MESSAGE_BYTES));
    // A message of exactly the limit passes the size check and is then refused as no JSON; that
    // reply proves it was read, since an oversized one would have closed the connection.
    QCOMPARE(clients->nextNonStatus(8).value("error").toString(), INVALID);
}

// The status bar counts the clients and lists their addresses; each
// connection and disconnection is written to the message line.
void WsApiTest::clientsShownAndLogged() {
    QLabel* label = probe->apiLabel();
    QCOMPARE(label->text(), QStringLiteral("API: 0 clients"));
    QCOMPARE(label->toolTip(), QStringLiteral("No API clients connected"));
    QSignalSpy log(probe->wsServer(), &WsServer::logLine);
    QCOMPARE(clients->openOne(0), 0);
    QTRY_COMPARE(label->text(), QStringLiteral("API: 1 client"));
    QVERIFY(CLIENT_ADDRESS.match(label->toolTip()).hasMatch());
    const QString first = label->toolTip();
    QCOMPARE(window->statusBar()->currentMessage(),
             QStringLiteral("WebSocket API: client %1 connected").arg(first));
    QCOMPARE(clients->openOne(1), 0);
    QTRY_COMPARE(label->text(), QStringLiteral("API: 2 clients"));
    // The tool tip has one address to a line, in the order in which the clients connected.
    const QStringList addresses = label->toolTip().split('\n');
    QCOMPARE(addresses.size(), 2);
    QCOMPARE(addresses[0], first);
    QVERIFY(CLIENT_ADDRESS.match(addresses[1]).hasMatch());
    QVERIFY(addresses[1] != first);

    clients->close(0);
    QTRY_COMPARE(label->text(), QStringLiteral("API: 1 client"));
    // Only the address of the client that left is taken off the list.
    QCOMPARE(label->toolTip(), addresses[1]);
    QCOMPARE(window->statusBar()->currentMessage(),
             QStringLiteral("WebSocket API: client %1 disconnected").arg(first));
    // Two connections and one disconnection, with no other line in between.
    QCOMPARE(log.size(), 3);
}

// Anything that puts the transmitter on the air asks for the setting;
// releasing push-to-talk is always allowed.
void WsApiTest::transmitNeedsTransmitAllowed_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QJsonObject>("data");
    QTest::addColumn<bool>("allowed");
    QTest::addColumn<QString>("replyText");
    const QJsonObject text{{"text", "CQ DE W1AW"}};
    const QJsonObject pttOn{{"ptt", true}};
    const QJsonObject pttOff{{"ptt", false}};
    const QString refused = R"({"error":"transmitting from the API is turned off","id":"s","ok":false,"type":"reply"})";
    // type and data make up the request, allowed is the setting, and replyText is the exact reply.
    // A refusal has an error in place of data.
    QTest::newRow("tx.send allowed (the default)")
        << "tx.send" << text << true << R"({"data":{},"id":"s","ok":true,"type":"reply"})";
    QTest::newRow("tx.send turned off") << "tx.send" << text << false << refused;
    QTest::newRow("ptt on allowed")
        << "radio.ptt.set" << pttOn << true << R"({"data":{"ptt":true},"id":"s","ok":true,"type":"reply"})";
    QTest::newRow("ptt on turned off") << "radio.ptt.set" << pttOn << false << refused;
    QTest::newRow("ptt off turned off")
        << "radio.ptt.set" << pttOff << false << R"({"data":{"ptt":false},"id":"s","ok":true,"type":"reply"})";
}

void WsApiTest::transmitNeedsTransmitAllowed() {
    QFETCH(QString, type);
    QFETCH(QJsonObject, data);
    QFETCH(bool, allowed);
    QFETCH(QString, replyText);
    // The setting must be on again here even though an earlier row may have turned it off, which
    // shows that init() has brought the default back.
    QVERIFY(Settings::instance().wsAllowTransmit);
    Settings::instance().wsAllowTransmit = allowed;
    QSignalSpy sent(probe->wsServer(), &WsServer::sendTextRequested);
    QSignalSpy ptt(probe->wsServer(), &WsServer::pttRequested);
    QCOMPARE(clients->openOne(0), 0);
    clients->send(0, command(type, data, "s"));
    QCOMPARE(clients->next(0, [](const QJsonObject& r) { return isReply(WsClients::message(r)); })
                 .value("msg")
                 .toString(),
             replyText);
    // A request that was carried out gives exactly one of the two signals, and a refused one gives
    // none. Releasing PTT while the setting is off counts as carried out.
    const bool carried = !replyText.contains(QLatin1String("turned off"));
    QCOMPARE(sent.size() + ptt.size(), carried ? 1 : 0);
}

// A client that stops reading is closed once its unread data reaches the
// bound, and the window's memory stays flat however much is sent; the
// clients that read get everything, config.set included.
void WsApiTest::clientThatStopsReadingIsClosed() {
    // The reader runs in this process so that it keeps pace with anything
    // the window sends; the stuck client is a program of its own.
    QWebSocket reader;
    // Counts the change events at the reader. The loop below sends the next burst only when this
    // has caught up, so the reader does not fall behind and get closed as well.
    int changesRead = 0;
    connect(&reader, &QWebSocket::textMessageReceived, this, [&](const QString& text) {
        // The search for this piece of text relies on the events being sent as compact JSON,
        // without blanks around the colon.
        if (text.contains(QLatin1String(R"("event":"config.changed")")))
            ++changesRead;
    });
    reader.open(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(port)));
    QTRY_COMPARE(probe->wsServer()->clientCount(), 1);
    // A small receive buffer, so that the kernel holds little of what the
    // client leaves unread.
    QCOMPARE(clients->openOne(1, QString(), 4096), 0);
    clients->nextEvent(1, "status");
    // Set up after both clients have connected, so that their lines are not in it and the single
    // line expected later is the closing of the stuck client.
    QSignalSpy log(probe->wsServer(), &WsServer::logLine);
    clients->pauseReading(1);
    QTest::qWait(100);

    // Far more than the bound and the kernel's socket buffers together.
    constexpr int CHANGES = 24000;
    constexpr int BURST = 200;
    // Taken with both clients connected, so the memory for the connections themselves does not
    // count as growth.
    const long before = residentKb();
    // Sends 120 bursts of 200 changes. Each must be read in full within 5 seconds, and
    // WaitForMoreEvents lets the process sleep until something arrives.
    for (int sent = 0; sent < CHANGES; sent += BURST) {
        for (int i = 0; i < BURST; ++i)
            probe->wsServer()->notifyConfigChanged();
        QElapsedTimer waited;
        waited.start();
        while (changesRead < sent + BURST && waited.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        QCOMPARE(changesRead, sent + BURST);
    }
    // The address sanitizer holds freed memory back for a while, so the
    // resident size tells nothing in its builds.
#ifndef __SANITIZE_ADDRESS__
    const long grownKb = residentKb() - before;
    // 4 MiB leaves room for the 1024 KiB that the stuck client may leave unread, and some slack.
    // Keeping everything unsent for that client would go far beyond it.
    QVERIFY2(grownKb < 4 * 1024, qPrintable(QStringLiteral("grew by %1 KiB").arg(grownKb)));
#else
    Q_UNUSED(before);
#endif
    // The reader is still connected; only the stuck client is gone, and it was closed while it was
    // not reading.
    QCOMPARE(probe->wsServer()->clientCount(), 1);
    QCOMPARE(log.size(), 1);
    QVERIFY2(log[0][0].toString().endsWith(QStringLiteral("closed: it left over 1024 KiB unread")),
             qPrintable(log[0][0].toString()));

    // config.set reaches every client, the asking one first.
    QCOMPARE(clients->openOne(0), 0);
    clients->send(0, command("config.set", {{"squelch", 0.1}}, "sq"));
    // The squelch is kept as a float, so the event carries the float nearest to 0.1 and not 0.1
    // itself.
    QCOMPARE(clients->nextEvent(0, "config.changed").value("data").toObject().value("squelch").toDouble(),
             double(0.1f));
    // The reader gets this change too, one more than the 24000 before.
    QTRY_COMPARE(changesRead, CHANGES + 1);

    // Reading again in time, the stuck client finds the close at the end.
    clients->resumeReading(1);
    // 1008 is the WebSocket close code for a policy violation, used here for a client that left
    // too much unread.
    QCOMPARE(clients->closedCode(1, 10000), 1008);
}

// A client that answers no ping is dropped; one that does stays.
void WsApiTest::unansweredPingDropsClient() {
    // Shortened to 200 ms so that several rounds of pings fit into a short test.
    probe->wsServer()->setKeepAliveInterval(200);
    QCOMPARE(clients->openOne(0), 0);
    QCOMPARE(clients->openOne(1), 0);
    clients->nextEvent(1, "status");
    QSignalSpy log(probe->wsServer(), &WsServer::logLine);
    // A client that reads nothing does not see the ping and so cannot answer it, although its
    // connection stays open.
    clients->pauseReading(1);
    QTRY_COMPARE(probe->wsServer()->clientCount(), 1);
    QCOMPARE(log.size(), 1);
    QVERIFY(log[0][0].toString().endsWith(QStringLiteral("closed: no answer to ping")));
    QTest::qWait(1000);  // rounds of pings the reader answers
    // 1000 ms is about five ping intervals, so a client whose answers were not noticed would have
    // been dropped by now.
    QCOMPARE(probe->wsServer()->clientCount(), 1);
    QVERIFY(ask(0, command("status.get")).value("ok").toBool());
    clients->resumeReading(1);
    QCOMPARE(clients->closedCode(1), 1008);
}

// At the descriptor limit a waiting connection is left waiting, without a
// busy loop and with one line in the log, and taken once a descriptor is free.
void WsApiTest::descriptorLimitWaitsWithoutSpinning() {
    // ROOM is how many more descriptors the process may open. With four clients more than that,
    // some connections have to wait.
    constexpr int ROOM = 6;
    constexpr int CLIENTS = ROOM + 4;
    QSignalSpy log(probe->wsServer(), &WsServer::logLine);
    const QString shortage =
        QStringLiteral("WebSocket API: no file descriptor left; new connections wait until one is free");
    int greeted = 0;
    {
        // Based on the descriptors open at this moment. The enclosing block ends the restriction,
        // so the last check runs with the old limit again.
        DescriptorLimit limit(rlim_t(openDescriptors() + ROOM));
        QVERIFY(limit.ok);
        QList<int> ids;
        for (int i = 0; i < CLIENTS; ++i)
            ids.append(i);
        clients->open(ids);
        // Searches for this exact line, because the clients that do get in are logged as well.
        QTRY_VERIFY(log.count(QVariantList{shortage}) == 1);
        QTest::qWait(200);
        // How many get in depends on what else takes a descriptor, so the test asks only that some
        // did and some did not.
        greeted = probe->wsServer()->clientCount();
        QVERIFY2(greeted > 0 && greeted < CLIENTS, qPrintable(QString::number(greeted)));

        const qint64 cpuBefore = cpuTimeMs();
        QElapsedTimer wall;
        wall.start();
        QTest::qWait(1500);
        const qint64 cpuMs = cpuTimeMs() - cpuBefore;
        // The process may use less than a fifth of the elapsed time: in 1500 ms that is under 300
        // ms of CPU, where a busy loop would use nearly all of it.
        QVERIFY2(cpuMs * 5 < wall.elapsed(),
                 qPrintable(QStringLiteral("%1 ms of CPU in %2 ms").arg(cpuMs).arg(wall.elapsed())));
        // During the wait nobody was let in or dropped, and the shortage was not reported a second
        // time.
        QCOMPARE(probe->wsServer()->clientCount(), greeted);
        QCOMPARE(log.count(QVariantList{shortage}), 1);

        // Two leave: two of those waiting come in.
        int leaving = 0;
        // Only a client that has received hello is connected. The short wait of 10 ms passes
        // quickly over those still waiting.
        for (int i = 0; i < CLIENTS && leaving < 2; ++i)
            if (!clients->nextEvent(i, "hello", 10).isEmpty()) {
                clients->close(i);
                ++leaving;
            }
        QCOMPARE(leaving, 2);
        // The count must first fall by the two that left and then return to its old value, as two
        // waiting connections take the descriptors set free.
        QTRY_COMPARE_WITH_TIMEOUT(probe->wsServer()->clientCount(), greeted - 2, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(probe->wsServer()->clientCount(), greeted, 5000);
    }
    // With descriptors to spare again, everyone who waited is served.
    QTRY_COMPARE_WITH_TIMEOUT(probe->wsServer()->clientCount(), CLIENTS - 2, 5000);
}

// Unlike the guiless main of the rules test, this one creates a QApplication, which a test that
// builds the real window needs.
QTEST_MAIN(WsApiTest)
#include "ws_api_test.moc"
