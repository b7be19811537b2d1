// Two stations calling CQ at the same time, 500 Hz apart, made with dahtx,
// mixed and played into the audio environment's null sink while the window
// listens with the band map open and an API client connected. Run under the
// project's audio environment with DAHTX set.
#include "main_window.h"
#include "settings.h"
#include "window_probe.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QWebSocket>

#include <memory>

namespace {
struct Station {
    const char* call;
    int toneHz;
    int wpm;
};
const Station STATIONS[] = {{"W1AW", 700, 24}, {"DL1ABC", 1200, 28}};
constexpr int RATE_HZ = 48000;
constexpr quint16 API_PORT = 28417;
constexpr double DIAL_KHZ = 7010.0;  // no rig: the dial setting places the spots

bool run(const QString& program, const QStringList& args) {
    QProcess process;
    process.start(program, args);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// Each station's CQ once, both keyed at the same time, with silence after
// so each is heard to its end. The decoder finds a signal only after a few
// seconds of it: with three CQs at 24 WPM about one run in seven listed the
// call without CQ, so five are sent.
QString renderBand(const QString& dir) {
    QStringList parts{QStringLiteral("-m")};
    for (const Station& s : STATIONS) {
        const QString path = dir + QStringLiteral("/%1.wav").arg(s.toneHz);
        const QString text = QStringLiteral("CQ CQ CQ CQ CQ DE %1 %1 K").arg(QLatin1String(s.call));
        if (!run(qEnvironmentVariable("DAHTX"), {"--text", text, "--wpm", QString::number(s.wpm), "--freq",
                                                 QString::number(s.toneHz), "--rate", QString::number(RATE_HZ),
                                                 "--amp", "0.3", "--output", path}))
            return {};
        parts << path;
    }
    const QString band = dir + QStringLiteral("/band.wav");
    return run(QStringLiteral("sox"), parts << band << "pad" << "0" << "2") ? band : QString();
}

bool waitForAudio(MainWindowProbe& probe) {
    QElapsedTimer timer;
    timer.start();
    while (probe.audioLabel()->text() != QStringLiteral("Audio: %1 Hz").arg(RATE_HZ) && timer.elapsed() < 5000)
        QTest::qWait(20);
    return probe.audioLabel()->text() == QStringLiteral("Audio: %1 Hz").arg(RATE_HZ);
}
}

class TarvikBandMapTest : public QObject {
    Q_OBJECT
private slots:
    void multiDecoderRunsOnlyWhenWanted_data();
    void multiDecoderRunsOnlyWhenWanted();
    void bothCallersListedAndClickTunesTheDecoder();
};

void TarvikBandMapTest::multiDecoderRunsOnlyWhenWanted_data() {
    QTest::addColumn<bool>("always");
    QTest::newRow("only with the band map") << false;
    QTest::newRow("setting on") << true;
}

// The multi-signal decoder costs more than the rest of the window together:
// with the setting off it runs only while the band map is open.
void TarvikBandMapTest::multiDecoderRunsOnlyWhenWanted() {
    QFETCH(bool, always);
    Settings& s = Settings::instance();
    s.bandMapAlways = always;
    s.wsEnabled = false;
    s.rigPort.clear();
    MainWindow window;
    MainWindowProbe probe(&window);
    window.show();
    QVERIFY(waitForAudio(probe));
    QCOMPARE(probe.multiDecoder()->isRunning(), always);
    probe.bandMap()->show();
    QVERIFY(probe.multiDecoder()->isRunning());
    probe.bandMap()->close();
    QCOMPARE(probe.multiDecoder()->isRunning(), always);
    s.bandMapAlways = false;
}

void TarvikBandMapTest::bothCallersListedAndClickTunesTheDecoder() {
    QTemporaryDir dir;
    const QString band = renderBand(dir.path());
    QVERIFY2(!band.isEmpty(), "dahtx or sox failed");

    Settings& s = Settings::instance();
    s.bandMapAlways = false;
    s.rigPort.clear();
    s.wsEnabled = true;
    s.wsHost = QStringLiteral("127.0.0.1");
    s.wsPort = API_PORT;
    s.toneFreqFixed = false;
    s.dialFreqKhz = float(DIAL_KHZ);
    MainWindow window;
    MainWindowProbe probe(&window);
    window.show();
    QVERIFY(waitForAudio(probe));
    probe.bandMap()->show();

    QWebSocket client;
    QList<QJsonObject> spotEvents;
    connect(&client, &QWebSocket::textMessageReceived, this, [&](const QString& text) {
        const QJsonObject m = QJsonDocument::fromJson(text.toUtf8()).object();
        if (m.value("event").toString() == QStringLiteral("spot"))
            spotEvents << m.value("data").toObject();
    });
    client.open(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(API_PORT)));
    QTRY_COMPARE_WITH_TIMEOUT(client.state(), QAbstractSocket::ConnectedState, 5000);

    QProcess paplay;
    paplay.start(QStringLiteral("paplay"), {"-d", "cw_null", band});
    QVERIFY(paplay.waitForStarted());
    QVERIFY(paplay.waitForFinished(60000));
    QCOMPARE(paplay.exitCode(), 0);

    BandMapWindow* map = probe.bandMap();
    QTRY_COMPARE_WITH_TIMEOUT(map->rowCount(), 2, 5000);
    for (int row = 0; row < 2; ++row) {
        QCOMPARE(map->rowCall(row), QLatin1String(STATIONS[row].call));
        const double offsetHz = (map->rowFrequencyKhz(row) - DIAL_KHZ) * 1000.0;
        QVERIFY2(std::abs(offsetHz - STATIONS[row].toneHz) < 15.0,
                 qPrintable(QString::number(map->rowFrequencyKhz(row), 'f', 3)));
    }
    QTRY_COMPARE_WITH_TIMEOUT(spotEvents.size(), 2, 2000);
    for (const QJsonObject& e : spotEvents) {
        QVERIFY2(e.value("cq").toBool(), QJsonDocument(e).toJson(QJsonDocument::Compact).constData());
        QVERIFY(e.value("time").toDouble() > 1.7e9);
        QVERIFY(e.value("wpm").toDouble() > 15.0);
        QVERIFY(std::abs(e.value("freq_khz").toDouble() - DIAL_KHZ) < 1.5);
        QVERIFY(e.contains("snr_db"));
    }
    QStringList calls{spotEvents[0].value("call").toString(), spotEvents[1].value("call").toString()};
    calls.sort();
    QCOMPARE(calls, (QStringList{"DL1ABC", "W1AW"}));

    // A click on the second station: the decoder is fixed on its tone, as a
    // waterfall click there would fix it.
    auto* table = map->findChild<QTableWidget*>();
    QVERIFY(table);
    const QRect cell = table->visualItemRect(table->item(1, 1));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
    QVERIFY(probe.freqLocked());
    QVERIFY2(std::abs(probe.decoder()->config().tone_freq - float(STATIONS[1].toneHz)) < 15.0f,
             qPrintable(QString::number(double(probe.decoder()->config().tone_freq))));
    QVERIFY(std::abs(probe.waterfall()->rxHz() - float(STATIONS[1].toneHz)) < 15.0f);
}

int main(int argc, char** argv) {
    QTemporaryDir home;  // the windows' settings go to a private home folder
    qputenv("HOME", home.path().toLocal8Bit());
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    TarvikBandMapTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tarvik_band_map_test.moc"
