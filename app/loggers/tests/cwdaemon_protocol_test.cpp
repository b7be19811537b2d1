// The cwdaemon datagrams, byte for byte, as a logger sends them.
#include "cwdaemon_protocol.h"

#include <QTest>

// Feeds single datagrams to the parser without a socket, so it covers what a request is read as,
// not what the server then does with it.
class CwDaemonProtocolTest : public QObject {
    Q_OBJECT
private slots:
    void requests_data();
    void requests();
};

// Lets the enum travel through the data table, which stores its values as QVariant. It has to
// stand outside any namespace and ahead of the first use of the type.
Q_DECLARE_METATYPE(CwDaemonRequest::Kind)

void CwDaemonProtocolTest::requests_data() {
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<CwDaemonRequest::Kind>("kind");
    QTest::addColumn<int>("value");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("reply");
    using R = CwDaemonRequest;
    QTest::newRow("plain text") << QByteArray("CQ TEST DL1ABC") << R::Text << 0 << QByteArray("CQ TEST DL1ABC") << false;
    // The caret is a mark and not part of the text to key, so it is cut off.
    QTest::newRow("caret asks for the text back") << QByteArray("TEST^") << R::Text << 0 << QByteArray("TEST") << true;
    // The literal is split because a hex escape takes in all hex digits that follow it. Joined,
    // the digits would belong to the escape. The 2 is the request letter, 30 its value.
    QTest::newRow("speed") << QByteArray("\x1b" "230") << R::Speed << 30 << QByteArray() << false;
    QTest::newRow("speed lowest") << QByteArray("\x1b" "24") << R::Speed << 4 << QByteArray() << false;
    QTest::newRow("speed highest") << QByteArray("\x1b" "260") << R::Speed << 60 << QByteArray() << false;
    // Both ends of the range are accepted, one step beyond is refused. The value is 0 and not 61,
    // as a refusal carries nothing but its note.
    QTest::newRow("speed above range") << QByteArray("\x1b" "261") << R::Refused << 0 << QByteArray() << false;
    QTest::newRow("speed below range") << QByteArray("\x1b" "23") << R::Refused << 0 << QByteArray() << false;
    // Letter 2 with the value "2x": a number with anything after it is refused whole, not read as
    // 2.
    QTest::newRow("speed malformed") << QByteArray("\x1b" "22x") << R::Refused << 0 << QByteArray() << false;
    QTest::newRow("speed missing") << QByteArray("\x1b" "2") << R::Refused << 0 << QByteArray() << false;
    QTest::newRow("tone") << QByteArray("\x1b" "3700") << R::Tone << 700 << QByteArray() << false;
    // Zero is a valid value to the parser; it is the server that turns a silent tone down.
    QTest::newRow("tone silent") << QByteArray("\x1b" "30") << R::Tone << 0 << QByteArray() << false;
    QTest::newRow("tone above range") << QByteArray("\x1b" "34001") << R::Refused << 0 << QByteArray() << false;
    QTest::newRow("abort") << QByteArray("\x1b" "4") << R::Abort << 0 << QByteArray() << false;
    QTest::newRow("reset") << QByteArray("\x1b" "0") << R::Reset << 0 << QByteArray() << false;
    QTest::newRow("word mode") << QByteArray("\x1b" "6") << R::WordMode << 0 << QByteArray() << false;
    QTest::newRow("weight") << QByteArray("\x1b" "7-50") << R::Weight << -50 << QByteArray() << false;
    QTest::newRow("weight above range") << QByteArray("\x1b" "751") << R::Refused << 0 << QByteArray() << false;
    QTest::newRow("PTT on") << QByteArray("\x1b" "a1") << R::Ptt << 1 << QByteArray() << false;
    QTest::newRow("PTT off") << QByteArray("\x1b" "a0") << R::Ptt << 0 << QByteArray() << false;
    QTest::newRow("PTT two") << QByteArray("\x1b" "a2") << R::Refused << 0 << QByteArray() << false;
    // A delay above 50 is cut to 50, unlike speed or tone, where too large a value is refused. A
    // negative delay is still refused, as the next row shows.
    QTest::newRow("PTT delay clipped") << QByteArray("\x1b" "d80") << R::PttDelay << 50 << QByteArray() << false;
    QTest::newRow("PTT delay negative") << QByteArray("\x1b" "d-1") << R::Refused << 0 << QByteArray() << false;
    // The letter h stays in front of the text, because it is part of the reply sent back.
    QTest::newRow("reply request") << QByteArray("\x1b" "hQSO7") << R::ReplyText << 0 << QByteArray("hQSO7") << false;
    // What a client must not do to the station: close it, move its outputs.
    QTest::newRow("exit") << QByteArray("\x1b" "5") << R::Refused << 0 << QByteArray() << false;
    QTest::newRow("keying device") << QByteArray("\x1b" "8ttyS0") << R::Refused << 0 << QByteArray() << false;
    QTest::newRow("sound system") << QByteArray("\x1b" "fa") << R::Refused << 0 << QByteArray() << false;
    QTest::newRow("unknown letter") << QByteArray("\x1b" "z") << R::Refused << 0 << QByteArray() << false;
    QTest::newRow("escape alone") << QByteArray("\x1b") << R::Refused << 0 << QByteArray() << false;
    QTest::newRow("empty") << QByteArray() << R::Refused << 0 << QByteArray() << false;
}

void CwDaemonProtocolTest::requests() {
    QFETCH(QByteArray, datagram);
    const CwDaemonRequest request = parseCwDaemonRequest(datagram);
    // QTEST compares with the named column of the current row, so the names must match those in
    // requests_data.
    QTEST(request.kind, "kind");
    QTEST(request.value, "value");
    QTEST(request.text, "text");
    QTEST(request.reply, "reply");
    // A refusal always says why, for the log.
    QCOMPARE(request.note.isEmpty(), request.kind != CwDaemonRequest::Refused);
}

QTEST_GUILESS_MAIN(CwDaemonProtocolTest)
#include "cwdaemon_protocol_test.moc"
