// The remote-control page in headless Chromium against the running window:
// decoded characters appear on the page and text typed there is sent.
#include "main_window.h"
#include "settings.h"
#include "window_probe.h"
#include "ws_server.h"

#include <QApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

// The test talks to a Python driver in lines: it writes EXPECT or SEND commands and waits for the
// driver's one-word answers.
class WebPageTest : public QObject {
    Q_OBJECT
private slots:
    void decodedTextShowsAndTypedTextIsSent();

private:
    // The driver's next line, the event loop running meanwhile.
    QString nextLine(QProcess& driver, int timeoutMs);
};

// Returns an empty string on a timeout or when the driver has ended without a line, so the
// caller's comparison with the expected word fails in both cases.
QString WebPageTest::nextLine(QProcess& driver, int timeoutMs) {
    if (!QTest::qWaitFor([&] { return driver.canReadLine() || driver.state() == QProcess::NotRunning; },
                         timeoutMs))
        return QString();
    return QString::fromUtf8(driver.readLine()).trimmed();
}

void WebPageTest::decodedTextShowsAndTypedTextIsSent() {
    // A missing browser fails the test where CI is "true", so the page can't go untested there
    // unnoticed; elsewhere the test is skipped.
    if (QStandardPaths::findExecutable("chromium").isEmpty()) {
        if (qEnvironmentVariable("CI") == QLatin1String("true"))
            QFAIL("chromium is missing; scripts/install_deps.sh installs it");
        QSKIP("chromium is not installed");
    }
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    // The system picks a free port, which is released again before the window's server takes it.
    QTcpServer probePort;
    probePort.listen(QHostAddress::LocalHost, 0);
    const int port = probePort.serverPort();
    probePort.close();
    QDir().mkpath(home.path() + "/.tarvik");
    QFile file(home.path() + "/.tarvik/settings.json");
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(QJsonObject{{"wsPort", port}}).toJson());
    file.close();
    Settings::instance().load();

    MainWindow window;
    MainWindowProbe probe(&window);
    QVERIFY(probe.wsServer()->isListening());
    // Attached before the driver starts, so no request from the page can be missed.
    QSignalSpy sent(probe.wsServer(), &WsServer::sendTextRequested);

    QProcess driver;
    driver.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    driver.start("/usr/bin/python3", {WEB_PAGE_DRIVER, QString::number(port), WEB_DIR});
    // Characters are published only after READY, when the driver has finished its own start-up.
    QCOMPARE(nextLine(driver, 60000), QString("READY"));

    for (char c : QByteArray("CQ DE TEST"))
        probe.publishChar(c, 0.9f);
    driver.write("EXPECT CQ DE TEST\n");
    QCOMPARE(nextLine(driver, 30000), QString("SEEN"));

    driver.write("SEND TU 73\n");
    QCOMPARE(nextLine(driver, 30000), QString("SENT"));
    // The signal may arrive after the driver's SENT line, hence the wait. Exactly one request is
    // expected.
    QTRY_COMPARE_WITH_TIMEOUT(sent.size(), 1, 10000);
    QCOMPARE(sent[0][0].toString(), QString("TU 73"));

    // The end of its input tells the driver to finish; its exit code is then part of the result.
    driver.closeWriteChannel();
    QVERIFY(QTest::qWaitFor([&] { return driver.state() == QProcess::NotRunning; }, 20000));
    QCOMPARE(driver.exitCode(), 0);
}

QTEST_MAIN(WebPageTest)
#include "web_page_test.moc"
