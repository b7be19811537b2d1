// The emulated WinKeyer's host mode, byte for byte: what a logger writes,
// what the keyer answers and what it asks of the station.
#include "winkeyer_protocol.h"

#include <QTest>

using Action = WinKeyerProtocol::Action;

// The tests play both ends: receive() is the host writing, while characterKeyed(),
// transmissionEnded() and resume() are the station reporting back. takeOutput() and takeActions()
// empty what they return, so a check sees just what happened since the previous take.
class WinKeyerProtocolTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void closedKeyerAnswersAdminOnly();
    void settings_data();
    void settings();
    void textIsKeyedEchoedAndReported();
    void textWrittenWhileSendingFollowsAfterALetterGap();
    void bufferFullRaisesXoffUntilDrained();
    void everyEndEmptiesTheBuffer_data();
    void everyEndEmptiesTheBuffer();
    void bufferedCommandsActInTheirPlace();
    void speedPotReportsTheOperatorsSpeed();

private:
    void open();
    WinKeyerProtocol keyer;
};

namespace {
// Takes ints so that values above 0x7f, such as 0xc0, can be written without a cast at each use.
QByteArray bytes(std::initializer_list<int> values) {
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

// BUSY is IDLE with the 0x04 bit added: 0xc0 | 0x04 = 0xc4.
constexpr int IDLE = 0xc0;
constexpr int BUSY = 0xc4;
}

// Qt Test runs init() before each test function and each data row, so settings or text left by one
// case cannot reach the next.
void WinKeyerProtocolTest::init() { keyer = WinKeyerProtocol(); }

void WinKeyerProtocolTest::open() {
    // The single version byte is the whole answer. A status byte here would fail the comparison,
    // and taking the output leaves the queue empty for the caller.
    keyer.receive(bytes({0x00, 0x02}));
    QCOMPARE(keyer.takeOutput(), bytes({23}));
}

void WinKeyerProtocolTest::closedKeyerAnswersAdminOnly() {
    // The closed keyer still splits these bytes into commands: 30 is consumed as the value of 0x02
    // and is not taken for a command of its own. The results are then dropped.
    keyer.receive(QByteArray("CQ") + bytes({0x02, 30, 0x15}));
    QCOMPARE(keyer.takeOutput(), QByteArray());
    QVERIFY(keyer.takeActions().empty());
    keyer.receive(bytes({0x00, 0x04, 0x5a}));  // echo test
    QCOMPARE(keyer.takeOutput(), bytes({0x5a}));
    open();
    QVERIFY(keyer.hostOpen());
    // An EEPROM image is passed over whole, however it is split, and
    // nothing in it is keyed.
    keyer.receive(bytes({0x00, 0x0d}) + QByteArray(200, 'E'));
    // 200 + 56 makes the 256 image bytes, so 0x15 is the first byte read as a command again.
    // Skipping one byte too few would key an E; one too many would swallow the status request.
    keyer.receive(QByteArray(56, 'E') + bytes({0x15}));
    const std::vector<Action> actions = keyer.takeActions();
    QCOMPARE(int(actions.size()), 1);
    QCOMPARE(actions[0].kind, Action::Note);
    QCOMPARE(keyer.takeOutput(), bytes({IDLE}));
    keyer.receive(bytes({0x00, 0x03}));
    QVERIFY(!keyer.hostOpen());
    // Closing sends no last status byte, since status is reported only to an open host.
    QCOMPARE(keyer.takeOutput(), QByteArray());
}

// QTest columns and QFETCH need the enum as a registered metatype, and the macro has to stand at
// global scope.
Q_DECLARE_METATYPE(Action::Kind)

void WinKeyerProtocolTest::settings_data() {
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<Action::Kind>("kind");
    QTest::addColumn<int>("value");
    QTest::newRow("speed") << bytes({0x02, 28}) << Action::SetWpm << 28;
    QTest::newRow("speed highest") << bytes({0x02, 99}) << Action::SetWpm << 99;
    QTest::newRow("speed out of range") << bytes({0x02, 100}) << Action::Note << 0;
    // Value 0 means the pot's speed, which is 20 in a fresh keyer.
    QTest::newRow("speed from the pot") << bytes({0x02, 0}) << Action::SetWpm << 20;
    QTest::newRow("sidetone 800 Hz") << bytes({0x01, 5}) << Action::SetToneHz << 800;
    // Only the low four bits select the tone: 0x84 & 0x0f = 4, and 4000 / 4 = 1000 Hz.
    QTest::newRow("sidetone, paddle-only flag") << bytes({0x01, 0x84}) << Action::SetToneHz << 1000;
    QTest::newRow("sidetone out of range") << bytes({0x01, 11}) << Action::Note << 0;
    QTest::newRow("Farnsworth") << bytes({0x0d, 12}) << Action::SetFarnsworth << 12;
    QTest::newRow("Farnsworth off") << bytes({0x0d, 0}) << Action::SetFarnsworth << 0;
    QTest::newRow("Farnsworth out of range") << bytes({0x0d, 9}) << Action::Note << 0;
    // 60 lies within 10 to 90 but still gets a note, because 50 is the one weighting accepted
    // silently.
    QTest::newRow("weighting not applied") << bytes({0x03, 60}) << Action::Note << 0;
    QTest::newRow("weighting out of range") << bytes({0x03, 95}) << Action::Note << 0;
    QTest::newRow("tune refused") << bytes({0x0b, 1}) << Action::Note << 0;
    // The fifteen values begin with mode, speed and sidetone. Mode asks nothing of the station, so
    // the speed, 33, is the first action.
    QTest::newRow("load defaults: speed first") << bytes({0x0f, 0x04, 33, 5, 50, 0, 0, 5, 30, 0, 0, 0, 50, 50, 0, 0})
                                                << Action::SetWpm << 33;
}

// Each setting asks the station for one change, or is refused with a note;
// one command split over two reads acts once it is whole.
void WinKeyerProtocolTest::settings() {
    QFETCH(QByteArray, command);
    open();
    // The command byte alone is one byte short of its length, so it has to be held without any
    // effect.
    keyer.receive(command.left(1));
    QVERIFY(keyer.takeActions().empty());
    keyer.receive(command.mid(1));
    const std::vector<Action> actions = keyer.takeActions();
    QVERIFY(!actions.empty());
    QTEST(actions.front().kind, "kind");
    QTEST(actions.front().value, "value");
    QCOMPARE(keyer.takeOutput(), QByteArray());  // settings answer nothing
}

void WinKeyerProtocolTest::textIsKeyedEchoedAndReported() {
    open();
    keyer.receive("CQ K");
    std::vector<Action> actions = keyer.takeActions();
    QCOMPARE(int(actions.size()), 1);
    QCOMPARE(actions[0].kind, Action::SendText);
    QCOMPARE(actions[0].text, QStringLiteral("CQ K"));
    QCOMPARE(keyer.takeOutput(), bytes({BUSY}));
    keyer.characterKeyed(QStringLiteral("C"));
    keyer.characterKeyed(QStringLiteral("Q"));
    // The station may report a space together with the letter after it. The echo has to return
    // both characters.
    keyer.characterKeyed(QStringLiteral(" K"));
    QCOMPARE(keyer.takeOutput(), QByteArray("CQ K"));
    keyer.transmissionEnded(true);
    QCOMPARE(keyer.takeOutput(), bytes({IDLE}));
    QVERIFY(keyer.takeActions().empty());
    // A status request is answered even though the status has not changed, and with one byte, not
    // a second unsolicited one.
    keyer.receive(bytes({0x15}));
    QCOMPARE(keyer.takeOutput(), bytes({IDLE}));
}

void WinKeyerProtocolTest::textWrittenWhileSendingFollowsAfterALetterGap() {
    open();
    // AB goes on air at the end of the first read, so CD has to wait in the buffer and cannot join
    // it.
    keyer.receive("AB");
    keyer.receive("CD");
    std::vector<Action> actions = keyer.takeActions();
    QCOMPARE(int(actions.size()), 1);
    QCOMPARE(actions[0].text, QStringLiteral("AB"));
    keyer.characterKeyed(QStringLiteral("A"));
    keyer.characterKeyed(QStringLiteral("B"));
    keyer.transmissionEnded(true);
    actions = keyer.takeActions();
    QCOMPARE(int(actions.size()), 1);
    QCOMPARE(actions[0].kind, Action::Pause);
    QCOMPARE(actions[0].value, 180);  // three dits at 20 WPM
    // The gap between two texts still counts as busy; otherwise the host would see the keyer go
    // idle in mid-message.
    QCOMPARE(keyer.status(), IDLE | WinKeyerProtocol::STATUS_BUSY);
    keyer.resume();
    actions = keyer.takeActions();
    QCOMPARE(actions[0].kind, Action::SendText);
    QCOMPARE(actions[0].text, QStringLiteral("CD"));
    // One busy byte covers both texts, as the status never changed between them.
    QCOMPARE(keyer.takeOutput(), bytes({BUSY}) + QByteArray("AB"));
}

// XOFF from two thirds of the buffer until a third is left; past the end,
// bytes are refused with a note and the status stays true.
void WinKeyerProtocolTest::bufferFullRaisesXoffUntilDrained() {
    open();
    keyer.receive("E");  // on air: what follows waits in the buffer
    keyer.takeActions();
    QCOMPARE(keyer.takeOutput(), bytes({BUSY}));
    // The E on air counts towards the fill, so XOFF_BYTES - 2 more leaves it one byte below the
    // threshold.
    keyer.receive(QByteArray(WinKeyerProtocol::XOFF_BYTES - 2, 'T'));
    QCOMPARE(keyer.takeOutput(), QByteArray());
    keyer.receive("T");
    QCOMPARE(keyer.takeOutput(), bytes({BUSY | WinKeyerProtocol::STATUS_XOFF}));
    // This fills the buffer exactly, E included, and nothing is refused yet. The S that follows is
    // the first byte too many.
    keyer.receive(QByteArray(WinKeyerProtocol::BUFFER_SIZE - WinKeyerProtocol::XOFF_BYTES, 'T'));
    QVERIFY(keyer.takeActions().empty());
    keyer.receive("S");
    std::vector<Action> actions = keyer.takeActions();
    QCOMPARE(int(actions.size()), 1);
    QCOMPARE(actions[0].kind, Action::Note);

    keyer.characterKeyed(QStringLiteral("E"));
    keyer.transmissionEnded(true);
    keyer.resume();
    actions = keyer.takeActions();
    // The text holds one T less than BUFFER_SIZE because the E took one place, and the refused S
    // is missing from it.
    QCOMPARE(actions.back().text, QString(WinKeyerProtocol::BUFFER_SIZE - 1, QLatin1Char('T')));
    keyer.takeOutput();
    int keyed = 0;
    // Status equals BUSY alone once the XOFF bit has dropped, so the loop counts the letters keyed
    // until then.
    while (!(keyer.status() == BUSY)) {
        keyer.characterKeyed(QStringLiteral("T"));
        ++keyed;
    }
    QCOMPARE(WinKeyerProtocol::BUFFER_SIZE - 1 - keyed, WinKeyerProtocol::XON_BYTES);
    QCOMPARE(keyer.takeOutput(), QByteArray(keyed, 'T') + bytes({BUSY}));
}

void WinKeyerProtocolTest::everyEndEmptiesTheBuffer_data() {
    QTest::addColumn<QString>("end");
    QTest::newRow("clear buffer") << "clear";
    QTest::newRow("host close") << "close";
    QTest::newRow("host lost") << "lost";
    QTest::newRow("operator breaks in") << "breakin";
    QTest::newRow("station aborts") << "station";
}

void WinKeyerProtocolTest::everyEndEmptiesTheBuffer() {
    QFETCH(QString, end);
    open();
    // The first text is on air and the second waits, so each ending has to clear both.
    keyer.receive("CQ CQ");
    keyer.receive("DE DL1ABC");
    keyer.takeActions();
    if (end == QLatin1String("clear"))
        keyer.receive(bytes({0x0a}));
    else if (end == QLatin1String("close"))
        keyer.receive(bytes({0x00, 0x03}));
    else if (end == QLatin1String("lost"))
        keyer.hostLost();
    else if (end == QLatin1String("breakin"))
        keyer.setBreakIn(true);
    else
        keyer.transmissionEnded(false);
    const std::vector<Action> actions = keyer.takeActions();
    // The station stopped it itself; otherwise the keyer asks it to.
    QCOMPARE(actions.size(), size_t(end == QLatin1String("station") ? 0 : 1));
    if (!actions.empty())
        QCOMPARE(actions[0].kind, Action::Abort);
    QCOMPARE(keyer.status() & WinKeyerProtocol::STATUS_BUSY, 0);
    keyer.transmissionEnded(true);  // the station's late report changes nothing
    QVERIFY(keyer.takeActions().empty());
}

void WinKeyerProtocolTest::bufferedCommandsActInTheirPlace() {
    open();
    // Everything arrives in one read, yet the speed change, its cancelling and the PTT release
    // must wait for the text before them.
    keyer.receive(bytes({0x18, 1}) + "CQ" + bytes({0x1c, 30}) + bytes({0x1b, 'A', 'R'}) + "K" + bytes({0x1e}) +
                  bytes({0x18, 0}));
    std::vector<Action> actions = keyer.takeActions();
    QCOMPARE(int(actions.size()), 2);
    QCOMPARE(actions[0].kind, Action::SetPtt);
    QCOMPARE(actions[0].value, 1);
    QCOMPARE(actions[1].text, QStringLiteral("CQ"));
    keyer.characterKeyed(QStringLiteral("C"));
    keyer.characterKeyed(QStringLiteral("Q"));
    keyer.transmissionEnded(true);
    keyer.resume();
    // actions[0] is the letter gap asked for when CQ ended; the commands follow it.
    actions = keyer.takeActions();
    QCOMPARE(actions[1].kind, Action::SetWpm);
    QCOMPARE(actions[1].value, 30);
    // The merged pair and the K share one text, because a merge does not end a run of text as
    // other buffered commands do.
    QCOMPARE(actions[2].text, QStringLiteral("<AR>K"));
    keyer.characterKeyed(QStringLiteral("<AR>"));
    keyer.characterKeyed(QStringLiteral("K"));
    keyer.transmissionEnded(true);
    keyer.resume();
    actions = keyer.takeActions();
    QCOMPARE(int(actions.size()), 3);
    QCOMPARE(actions[1].kind, Action::SetWpm);  // the buffered speed cancelled
    QCOMPARE(actions[1].value, 20);
    QCOMPARE(actions[2].kind, Action::SetPtt);
    QCOMPARE(actions[2].value, 0);
    // The prosign is echoed as its two letters without brackets. Idle comes only after the
    // trailing commands have run and the buffer is empty.
    QCOMPARE(keyer.takeOutput().right(4), QByteArray("ARK") + bytes({IDLE}));
}

void WinKeyerProtocolTest::speedPotReportsTheOperatorsSpeed() {
    open();
    // Minimum 10 and range 20 are set, then the pot is read: 20 WPM is 10 above the minimum,
    // giving 0x80 | 10.
    keyer.receive(bytes({0x05, 10, 20, 0, 0x07}));
    QCOMPARE(keyer.takeOutput(), bytes({0x80 | 10}));
    keyer.setPotWpm(25);
    QCOMPARE(keyer.takeOutput(), bytes({0x80 | 15}));
    keyer.setPotWpm(40);  // beyond the pot's range: its end
    QCOMPARE(keyer.takeOutput(), bytes({0x80 | 20}));
    keyer.setPotWpm(45);  // still the end: no message
    QCOMPARE(keyer.takeOutput(), QByteArray());
}

QTEST_GUILESS_MAIN(WinKeyerProtocolTest)
#include "winkeyer_protocol_test.moc"
