// The rig controller against Hamlib's own dummy rig and against a real
// rigctld reached through Hamlib's network model.
#include "hamlib_controller.h"
#include "hamlib_ports.h"
#include "rigctld_runner.h"

#include <QSignalSpy>
#include <QStringList>
#include <QtTest>

#include <memory>

// Lets a RigConfig travel in a QVariant, which the test data column in connectFailures_data()
// needs. It has to stand at global scope, before that use.
Q_DECLARE_METATYPE(RigConfig)

class HamlibControllerProbe {
public:
    static RIG* rig(HamlibController* c) { return c->rig; }
    static void poll(HamlibController* c) { c->onPollTimer(); }
};

namespace {
constexpr int DUMMY_MODEL = 1;
// For this model the port setting holds a host:port address instead of a device path.
constexpr int NETWORK_MODEL = 2;
// Must equal the text that dropLostRig() emits, letter for letter.
const QString LOST = QStringLiteral("Radio connection lost — disconnecting after repeated errors");

// Keys by rig command unless told otherwise, because VOX would never send a PTT call to Hamlib.
RigConfig dummyRig(int pttType = RigPttCat) {
    RigConfig c;
    c.model = DUMMY_MODEL;
    c.port = QStringLiteral("/dev/ttyUSB0");  // the dummy ignores its port
    c.pttType = pttType;
    return c;
}

RigConfig networkRig(const QString& address, int pttType = RigPttCat) {
    RigConfig c;
    c.model = NETWORK_MODEL;
    c.port = address;
    c.pttType = pttType;
    return c;
}

// An address where nothing listens.
QString closedAddress() { return QStringLiteral("127.0.0.1:%1").arg(freeLocalPort()); }

// The controller's signals in the order they came, one line each; the
// connections end with the log.
class EventLog {
public:
    // `context` is the receiver of each connection, so the lambdas, which capture this object, are
    // cut off when it goes.
    explicit EventLog(HamlibController* c) {
        QObject::connect(c, &HamlibController::connectionChanged, &context,
                         [this](bool on) { events << (on ? "connected" : "disconnected"); });
        QObject::connect(c, &HamlibController::pttChanged, &context,
                         [this](bool tx) { events << (tx ? "ptt on" : "ptt off"); });
        QObject::connect(c, &HamlibController::error, &context,
                         [this](QString msg) { events << QStringLiteral("error: ") + msg; });
    }
    QStringList events;

private:
    // Declared after `events` and therefore destroyed before it, so no signal can reach a list
    // that is already gone.
    QObject context;
};
}

// Each test function, and each data row, gets a fresh controller from init(). The dummy rig serves
// where Hamlib's own state can be inspected; rigctld serves where the other end must be asked or
// must disappear.
class HamlibControllerTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void dummyRigConnectsTunesAndKeys();
    void portRecordCarriesConfig_data();
    void portRecordCarriesConfig();
    void connectFailures_data();
    void connectFailures();
    void reconnectReportsDisconnectFirst();
    void pttWithoutOpenRig_data();
    void pttWithoutOpenRig();
    void closingReleasesPtt_data();
    void closingReleasesPtt();
    void followsFrequencyOncePerChange();
    void fiveFailedPollsDisconnectAndReleasePtt();
    void failedPttKeepsState();

private:
    std::unique_ptr<HamlibController> rig;
    RigctldRunner rigctld;
};

void HamlibControllerTest::init() { rig = std::make_unique<HamlibController>(nullptr); }

// The controller goes first, so that its closing calls still find rigctld running.
void HamlibControllerTest::cleanup() {
    rig.reset();
    rigctld.stop();
}

// Walks through connect, tune and key on one open rig, comparing the controller's view with
// Hamlib's.
void HamlibControllerTest::dummyRigConnectsTunesAndKeys() {
    QSignalSpy connection(rig.get(), &HamlibController::connectionChanged);
    QSignalSpy ptt(rig.get(), &HamlibController::pttChanged);
    QVERIFY(rig->connectRig(dummyRig()));
    QCOMPARE(connection.count(), 1);
    QCOMPARE(connection.at(0).at(0).toBool(), true);
    QVERIFY(rig->isConnected());
    QCOMPARE(rig->frequencyHz(), qint64(145000000));  // the dummy's power-on dial
    rig->setFrequencyHz(7030000);
    QCOMPARE(rig->frequencyHz(), qint64(7030000));
    QCOMPARE(rig->rigPortFd(), -1);  // the dummy has no CAT port

    rig->setPtt(true);
    QCOMPARE(ptt.count(), 1);
    QVERIFY(rig->isPttOn());
    // Hamlib is asked directly, since isPttOn() only repeats what the controller remembers.
    // Starting from OFF, the variable can become ON only through the read.
    ptt_t keyed = RIG_PTT_OFF;
    RIG* handle = HamlibControllerProbe::rig(rig.get());
    QCOMPARE(rig_get_ptt(handle, RIG_VFO_CURR, &keyed), int(RIG_OK));
    QCOMPARE(keyed, RIG_PTT_ON);
    rig->setPtt(false);
    QCOMPARE(rig_get_ptt(handle, RIG_VFO_CURR, &keyed), int(RIG_OK));
    QCOMPARE(keyed, RIG_PTT_OFF);
    QVERIFY(!rig->isPttOn());
}

void HamlibControllerTest::portRecordCarriesConfig_data() {
    QTest::addColumn<QString>("port");
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("handshake");
    // One value for both DTR and RTS, as the two go through the same mapping.
    QTest::addColumn<int>("lineState");
    QTest::addColumn<int>("pttType");
    QTest::addColumn<QByteArray>("wantPath");
    QTest::addColumn<int>("wantParity");
    QTest::addColumn<int>("wantHandshake");
    QTest::addColumn<int>("wantLine");
    QTest::addColumn<int>("wantPtt");
    QTest::newRow("none, rig command PTT")
        << "/dev/ttyUSB0" << 0 << 0 << 0 << int(RigPttCat) << QByteArray("/dev/ttyUSB0")
        << int(RIG_PARITY_NONE) << int(RIG_HANDSHAKE_NONE) << int(RIG_SIGNAL_UNSET)
        << int(RIG_PTT_RIG);
    QTest::newRow("odd, XON/XOFF, lines on")
        << "/dev/ttyACM1" << 1 << 1 << 1 << int(RigPttVox) << QByteArray("/dev/ttyACM1")
        << int(RIG_PARITY_ODD) << int(RIG_HANDSHAKE_XONXOFF) << int(RIG_SIGNAL_ON)
        << int(RIG_PTT_NONE);
    QTest::newRow("even, hardware, lines off")
        << "/dev/ttyS2" << 2 << 2 << 2 << int(RigPttCat) << QByteArray("/dev/ttyS2")
        << int(RIG_PARITY_EVEN) << int(RIG_HANDSHAKE_HARDWARE) << int(RIG_SIGNAL_OFF)
        << int(RIG_PTT_RIG);
    // 7, -1, 9 and 42 match no case, so each switch takes its default branch.
    QTest::newRow("values outside the lists fall back to none")
        << "/dev/ttyS2" << 7 << -1 << 9 << 42 << QByteArray("/dev/ttyS2") << int(RIG_PARITY_NONE)
        << int(RIG_HANDSHAKE_NONE) << int(RIG_SIGNAL_UNSET) << int(RIG_PTT_NONE);
    // The record holds 512 bytes with the terminator.
    const QString longPath = QStringLiteral("/dev/") + QString(600, QLatin1Char('x'));
    // The path has 5 + 600 = 605 characters; 511 of them fit before the terminator.
    QTest::newRow("path longer than the record is cut")
        << longPath << 0 << 0 << 0 << int(RigPttCat) << longPath.toLatin1().left(511)
        << int(RIG_PARITY_NONE) << int(RIG_HANDSHAKE_NONE) << int(RIG_SIGNAL_UNSET)
        << int(RIG_PTT_RIG);
}

// The dummy opens whatever its port record says, so the record can be read
// back as rig_open saw it.
void HamlibControllerTest::portRecordCarriesConfig() {
    QFETCH(QString, port);
    QFETCH(int, parity);
    QFETCH(int, handshake);
    QFETCH(int, lineState);
    QFETCH(int, pttType);
    RigConfig c = dummyRig(pttType);
    c.port = port;
    // 38400, 7 and 2 differ from the RigConfig defaults of 9600, 8 and 1, so a field that was not
    // carried over would show.
    c.baud = 38400;
    c.dataBits = 7;
    c.stopBits = 2;
    c.parity = parity;
    c.handshake = handshake;
    c.dtrState = lineState;
    c.rtsState = lineState;
    QVERIFY(rig->connectRig(c));
    RIG* handle = HamlibControllerProbe::rig(rig.get());
    const hamlib_port_t* record = rigPortOf(handle);
    QTEST(QByteArray(record->pathname), "wantPath");
    // Equals PORT_TIMEOUT_MS, which is private to the controller's source and so is repeated here.
    QCOMPARE(record->timeout, 2000);
    QCOMPARE(record->parm.serial.rate, 38400);
    QCOMPARE(record->parm.serial.data_bits, 7);
    QCOMPARE(record->parm.serial.stop_bits, 2);
    QTEST(int(record->parm.serial.parity), "wantParity");
    QTEST(int(record->parm.serial.handshake), "wantHandshake");
    QTEST(int(record->parm.serial.dtr_state), "wantLine");
    QTEST(int(record->parm.serial.rts_state), "wantLine");
    QTEST(int(pttPortOf(handle)->type.ptt), "wantPtt");
}

// The two rows fail at different stages: the unknown model in rig_init(), the closed address in
// rig_open().
void HamlibControllerTest::connectFailures_data() {
    QTest::addColumn<RigConfig>("config");
    QTest::addColumn<QString>("message");
    RigConfig unknown = dummyRig();
    unknown.model = 999999;
    QTest::newRow("unknown model") << unknown << "Failed to initialise rig model 999999";
    QTest::newRow("nothing listening")
        << networkRig(closedAddress()) << "Failed to open rig: IO error";
}

void HamlibControllerTest::connectFailures() {
    QFETCH(RigConfig, config);
    QFETCH(QString, message);
    EventLog log(rig.get());
    QVERIFY(!rig->connectRig(config));
    // The error is the only event. The controller was never connected, so neither attempt may
    // report a connection change.
    QCOMPARE(log.events, QStringList{QStringLiteral("error: ") + message});
    QVERIFY(!rig->isConnected());
    QCOMPARE(rig->rigPortFd(), -1);
    QCOMPARE(rig->frequencyHz(), qint64(0));
}

// connectRig() closes the open rig before it looks at the new model, so even a hopeless attempt
// ends the old connection, and the disconnect precedes the error.
void HamlibControllerTest::reconnectReportsDisconnectFirst() {
    QVERIFY(rig->connectRig(dummyRig()));
    EventLog log(rig.get());
    RigConfig unknown = dummyRig();
    unknown.model = 999999;
    QVERIFY(!rig->connectRig(unknown));
    QCOMPARE(log.events, (QStringList{"disconnected", "error: Failed to initialise rig model 999999"}));
    QVERIFY(rig->connectRig(dummyRig()));
    QCOMPARE(log.events.last(), QStringLiteral("connected"));
}

void HamlibControllerTest::pttWithoutOpenRig_data() {
    QTest::addColumn<int>("pttType");
    QTest::addColumn<bool>("follows");
    QTest::newRow("VOX: no rig needed") << int(RigPttVox) << true;
    QTest::newRow("rig command") << int(RigPttCat) << false;
    QTest::newRow("DTR line") << int(RigPttDtr) << false;
    QTest::newRow("RTS line") << int(RigPttRts) << false;
}

// The method is the one of the last connection attempt, failed or not.
void HamlibControllerTest::pttWithoutOpenRig() {
    QFETCH(int, pttType);
    QFETCH(bool, follows);
    // The closed address matters: rig_init() succeeds and the PTT type is recorded before
    // rig_open() fails. An unknown model would return earlier and leave the type as it was.
    QVERIFY(!rig->connectRig(networkRig(closedAddress(), pttType)));
    QSignalSpy ptt(rig.get(), &HamlibController::pttChanged);
    rig->setPtt(true);
    // VOX only tracks the state and signals it; the other methods need an open rig and return
    // without a signal.
    QCOMPARE(ptt.count(), follows ? 1 : 0);
    QCOMPARE(rig->isPttOn(), follows);
}

void HamlibControllerTest::closingReleasesPtt_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("disconnect") << "disconnect";
    QTest::newRow("connecting anew") << "reconnect";
    QTest::newRow("destruction") << "destroy";
}

// The transmitter must not stay keyed once the program lets go of the rig:
// rigctld itself is asked whether it still transmits.
void HamlibControllerTest::closingReleasesPtt() {
    QFETCH(QString, how);
    START_RIGCTLD_OR_SKIP(rigctld);
    QVERIFY(rig->connectRig(networkRig(rigctld.address())));
    QVERIFY(rig->rigPortFd() >= 0);  // the socket to rigctld
    rig->setPtt(true);
    QVERIFY(rig->isPttOn());
    QCOMPARE(rigctld.command("t"), QStringLiteral("1"));
    // Starts after keying, so the log holds only what the closing causes.
    EventLog log(rig.get());
    if (how == QLatin1String("disconnect"))
        rig->disconnectRig();
    else if (how == QLatin1String("reconnect"))
        QVERIFY(rig->connectRig(dummyRig()));
    else
        rig.reset();
    // The request was answered before the handle was closed, so rigctld already reports receive.
    QCOMPARE(rigctld.command("t"), QStringLiteral("0"));
    // Only the first two events are compared, because reconnecting adds a "connected" after them.
    // On destruction they still arrive, since closeRig() runs in the destructor's body, before
    // QObject drops the connections.
    QCOMPARE(log.events.mid(0, 2), (QStringList{"ptt off", "disconnected"}));
    if (rig)
        QVERIFY(!rig->isPttOn());
}

void HamlibControllerTest::followsFrequencyOncePerChange() {
    START_RIGCTLD_OR_SKIP(rigctld);
    QSignalSpy changes(rig.get(), &HamlibController::frequencyChanged);
    QVERIFY(rig->connectRig(networkRig(rigctld.address())));
    // The last known frequency starts at 0, so the first good poll, about 500 ms after connecting,
    // counts as a change.
    QTRY_COMPARE(changes.count(), 1);
    QCOMPARE(changes.at(0).at(0).toLongLong(), qint64(145000000));

    // Turned from elsewhere, as a second program or the knob would.
    QCOMPARE(rigctld.command("F 7030000"), QStringLiteral("RPRT 0"));
    QTRY_COMPARE_WITH_TIMEOUT(changes.count(), 2, 3000);
    QCOMPARE(changes.at(1).at(0).toLongLong(), qint64(7030000));
    QTest::qWait(1600);  // three polls of an unchanged dial
    QCOMPARE(changes.count(), 2);

    // Setting the dial emits nothing by itself; the next poll finds the new value and reports it.
    rig->setFrequencyHz(10106000);
    QCOMPARE(rigctld.command("f"), QStringLiteral("10106000"));
    QTRY_COMPARE_WITH_TIMEOUT(changes.count(), 3, 3000);
    QCOMPARE(changes.at(2).at(0).toLongLong(), qint64(10106000));
}

// Checks the limit from both sides: four failures change nothing, the fifth ends the connection.
void HamlibControllerTest::fiveFailedPollsDisconnectAndReleasePtt() {
    START_RIGCTLD_OR_SKIP(rigctld);
    QVERIFY(rig->connectRig(networkRig(rigctld.address())));
    rig->setPtt(true);
    QVERIFY(rig->isPttOn());
    rigctld.stop();
    EventLog log(rig.get());
    // Polled by hand, so the count does not depend on the timer's pace.
    for (int poll = 1; poll <= 4; ++poll) {
        // The loop never returns to the event loop, so the poll timer cannot fire and add failures
        // of its own.
        HamlibControllerProbe::poll(rig.get());
        QVERIFY2(rig->isConnected(), qPrintable(QString::number(poll)));
    }
    QVERIFY(log.events.isEmpty());
    // The fifth failure only arms the delayed teardown, so the rig is still connected here; the
    // wait below runs the event loop until dropLostRig() has done its work.
    HamlibControllerProbe::poll(rig.get());
    QTRY_VERIFY(!rig->isConnected());
    QVERIFY(!rig->isPttOn());
    QCOMPARE(rig->rigPortFd(), -1);
    // The release is tried first; it fails, as the rig is gone.
    QCOMPARE(log.events.size(), 4);
    // Only the start is compared, since the rest is Hamlib's own text for the failure.
    QVERIFY(log.events.at(0).startsWith(QStringLiteral("error: PTT OFF failed: ")));
    // A single "ptt off" shows that the release is not repeated: dropLostRig() clears the keyed
    // state, and closeRig() then finds nothing to release.
    QCOMPARE(log.events.mid(1), (QStringList{"ptt off", QStringLiteral("error: ") + LOST, "disconnected"}));
}

// A refused key command must leave isPttOn() false and emit no pttChanged. The one expected event
// is the error; a single failed PTT call does not end the connection or count as a failed poll.
void HamlibControllerTest::failedPttKeepsState() {
    START_RIGCTLD_OR_SKIP(rigctld);
    QVERIFY(rig->connectRig(networkRig(rigctld.address())));
    rigctld.stop();
    EventLog log(rig.get());
    rig->setPtt(true);
    QVERIFY(!rig->isPttOn());
    QCOMPARE(log.events.size(), 1);
    QVERIFY2(log.events.at(0).startsWith(QStringLiteral("error: PTT ON failed: ")),
             qPrintable(log.events.at(0)));
}

int main(int argc, char** argv) {
    // The poll timer and the QTRY waits need an event loop, which requires an application object;
    // no window is involved, so the core one is enough.
    QCoreApplication app(argc, argv);
    HamlibControllerTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "hamlib_controller_test.moc"
