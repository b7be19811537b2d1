// The two rules the API applies on its own: which pages may connect, and
// where a link partner's frequency puts the rig.
#include "linked_tuning.h"
#include "origin_policy.h"

#include <QTest>

#include <cmath>

// Both rules are free functions, so each is tested by a table: the _data slot fills the rows, and
// Qt Test runs the slot of the same name once for each row. No window or server is needed.
class ApiRulesTest : public QObject {
    Q_OBJECT
private slots:
    void origins_data();
    void origins();
    void linkedTuning_data();
    void linkedTuning();
};

// accepted is the answer originAllowed() must give for the origin and the user's list. Some
// refused hosts merely begin like a local one, so a rule comparing only the start of the text
// would fail here.
void ApiRulesTest::origins_data() {
    QTest::addColumn<QString>("origin");
    QTest::addColumn<QStringList>("allowed");
    QTest::addColumn<bool>("accepted");
    const QStringList none;
    const QStringList partner{"https://partner.example"};
    QTest::newRow("no origin (a program)") << "" << none << true;
    QTest::newRow("localhost any port") << "http://localhost:8000" << none << true;
    QTest::newRow("localhost no port") << "http://localhost" << none << true;
    QTest::newRow("loopback address") << "http://127.0.0.1:5173" << none << true;
    QTest::newRow("foreign site") << "http://evil.example" << none << false;
    QTest::newRow("look-alike host") << "http://localhost.evil.example" << none << false;
    // Here localhost is the user name and the part after the @ is the host.
    QTest::newRow("user info trick") << "http://localhost@evil.example" << none << false;
    QTest::newRow("https localhost is not a local page") << "https://localhost" << none << false;
    QTest::newRow("opaque origin of a file") << "null" << none << false;
    QTest::newRow("listed partner") << "https://partner.example" << partner << true;
    QTest::newRow("listed partner, other case and slash") << "https://Partner.example/" << partner << true;
    // The port is part of an origin: https without one means 443, so 8443 is another origin.
    QTest::newRow("partner on another port") << "https://partner.example:8443" << partner << false;
    QTest::newRow("unlisted with list") << "https://other.example" << partner << false;
}

void ApiRulesTest::origins() {
    QFETCH(QString, origin);
    QFETCH(QStringList, allowed);
    QFETCH(bool, accepted);
    QCOMPARE(originAllowed(origin, allowed), accepted);
}

// rigHz is the expected result. In the CW rows 7030 kHz less 600 Hz is 7029.4 kHz, thus 7029400;
// the USB rows ignore the tone.
void ApiRulesTest::linkedTuning_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<double>("freqKhz");
    QTest::addColumn<float>("decoderHz");
    QTest::addColumn<qlonglong>("rigHz");
    QTest::newRow("cw below by the tone") << "cw" << 7030.0 << 600.0f << 7029400LL;
    QTest::newRow("CW-R counts as cw") << "CW-R" << 7030.0 << 600.0f << 7029400LL;
    QTest::newRow("no mode counts as cw") << "" << 7030.0 << 600.0f << 7029400LL;
    QTest::newRow("USB as given") << "USB" << 14074.0 << 600.0f << 14074000LL;
    QTest::newRow("no tone yet") << "cw" << 7030.0 << 0.0f << 7030000LL;
    // 7030.0005 kHz is 7030000.5 Hz, and the half hertz is dropped.
    QTest::newRow("fraction truncated") << "USB" << 7030.0005 << 600.0f << 7030000LL;
    // Refused (-1): no dial has these, and 1e12 kHz overflowed the conversion.
    QTest::newRow("negative") << "USB" << -50.8 << 600.0f << -1LL;
    QTest::newRow("zero") << "USB" << 0.0 << 600.0f << -1LL;
    QTest::newRow("far above any dial") << "USB" << 1e12 << 600.0f << -1LL;
    QTest::newRow("not a number") << "USB" << std::nan("") << 600.0f << -1LL;
    QTest::newRow("below zero once the tone is taken off") << "cw" << 0.5 << 800.0f << -1LL;
    QTest::newRow("infinite tone moves nothing") << "cw" << 7030.0 << INFINITY << 7030000LL;
}

void ApiRulesTest::linkedTuning() {
    QFETCH(QString, mode);
    QFETCH(double, freqKhz);
    QFETCH(float, decoderHz);
    QFETCH(qlonglong, rigHz);
    // -1 can stand for no result because a valid frequency is above 0, so a real result is not
    // negative.
    QCOMPARE(linkedRigFrequencyHz(mode, freqKhz, decoderHz).value_or(-1), rigHz);
}

QTEST_GUILESS_MAIN(ApiRulesTest)
#include "api_rules_test.moc"
