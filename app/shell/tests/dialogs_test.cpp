// The settings dialog, the About dialog and the update check (against a
// local HTTP server).
#include "about_dialog.h"
#include "build_info.h"
#include "main_window.h"
#include "settings.h"
#include "settings_dialog.h"
#include "update_notifier.h"
#include "window_probe.h"
#include "ws_server.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QTimer>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStatusBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

namespace {
// Answers every GET with one fixed response and remembers the request line.
class OneAnswerServer : public QTcpServer {
public:
    explicit OneAnswerServer(QByteArray response) : answer(std::move(response)) {
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            QTcpSocket* socket = nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                request += socket->readAll();
                if (!request.contains("\r\n\r\n"))
                    return;
                socket->write(answer);
                socket->disconnectFromHost();
            });
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/tarvik-build-time").arg(serverPort())); }
    QByteArray request;

private:
    QByteArray answer;
};

QByteArray httpResponse(int status, const QByteArray& body) {
    return "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: text/plain\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

template <typename T>
T* child(QWidget* dialog, const std::function<bool(T*)>& which) {
    for (T* widget : dialog->findChildren<T*>())
        if (which(widget))
            return widget;
    return nullptr;
}
}

class DialogsTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void settingsDialogStores_data();
    void settingsDialogStores();
    void webSocketRowsFollowTheChoice();
    void updateCheck_data();
    void updateCheck();
    void bannerNamesTheDownloadSite();
    void apiPortInUseIsReported();
    void acceptedSettingsReachTheWindow_data();
    void acceptedSettingsReachTheWindow();
    void buildDateParses_data();
    void buildDateParses();
    void aboutShowsVersionAndDate();

private:
    QTemporaryDir home;
};

void DialogsTest::init() {
    qputenv("HOME", home.path().toLocal8Bit());
    QFile::remove(settingsFilePath());
    Settings::instance().load();
}

void DialogsTest::settingsDialogStores_data() {
    QTest::addColumn<QString>("storedHost");
    QTest::addColumn<QString>("storedDevice");
    QTest::addColumn<float>("storedWpmMin");
    QTest::addColumn<QString>("host");
    QTest::addColumn<float>("wpmMin");
    QTest::addColumn<bool>("audioChanged");
    QTest::addColumn<bool>("webSocketChanged");
    QTest::newRow("unchanged, speed floor clamped") << "127.0.0.1" << "" << 0.0f << "127.0.0.1" << 2.0f << false << false;
    QTest::newRow("all interfaces kept") << "0.0.0.0" << "" << 5.0f << "0.0.0.0" << 5.0f << false << false;
    QTest::newRow("other address becomes localhost") << "10.0.0.7" << "" << 5.0f << "127.0.0.1" << 5.0f << false << true;
    QTest::newRow("vanished device becomes default") << "127.0.0.1" << "Gone USB" << 5.0f << "127.0.0.1" << 5.0f << true << false;
}

void DialogsTest::settingsDialogStores() {
    QFETCH(QString, storedHost);
    QFETCH(QString, storedDevice);
    QFETCH(float, storedWpmMin);
    QFETCH(QString, host);
    QFETCH(float, wpmMin);
    QFETCH(bool, audioChanged);
    QFETCH(bool, webSocketChanged);
    Settings& s = Settings::instance();
    s.wsHost = storedHost;
    s.audioInputDevice = storedDevice;
    s.wpmMin = storedWpmMin;
    SettingsDialog dialog(nullptr);
    const SettingsDialog::Changes changes = dialog.store();
    QCOMPARE(changes.audioInput, audioChanged);
    QCOMPARE(changes.webSocket, webSocketChanged);
    QCOMPARE(s.wsHost, host);
    QCOMPARE(s.wpmMin, wpmMin);
    QCOMPARE(s.audioInputDevice, QString());
    QCOMPARE(s.wsPort, 2104);
}

void DialogsTest::webSocketRowsFollowTheChoice() {
    SettingsDialog dialog(nullptr);
    dialog.show();
    auto* enabled = child<QCheckBox>(&dialog, [](QCheckBox* b) { return b->text().contains("WebSocket"); });
    auto* host = child<QComboBox>(&dialog, [](QComboBox* b) { return b->count() == 2; });
    auto* port = child<QSpinBox>(&dialog, [](QSpinBox* b) { return b->maximum() == 65535; });
    auto* warning = child<QLabel>(&dialog, [](QLabel* l) { return l->text().contains("key the transmitter"); });
    auto* transmit = child<QCheckBox>(&dialog, [](QCheckBox* b) { return b->text().contains("transmit"); });
    QVERIFY(enabled && host && port && warning && transmit);
    QVERIFY(transmit->isChecked());  // on by default
    transmit->setChecked(false);
    QVERIFY(host->isEnabled() && port->isEnabled());
    QVERIFY(!warning->isVisible());
    host->setCurrentIndex(1);
    QVERIFY(warning->isVisible());
    QCOMPARE(warning->text(), QString("Warning: any host on the network can then key the transmitter."));
    enabled->setChecked(false);
    QVERIFY(!host->isEnabled() && !port->isEnabled());
    const SettingsDialog::Changes changes = dialog.store();
    QVERIFY(changes.webSocket);
    QCOMPARE(Settings::instance().wsEnabled, false);
    QCOMPARE(Settings::instance().wsHost, QString("0.0.0.0"));
    QCOMPARE(Settings::instance().wsAllowTransmit, false);
}

void DialogsTest::updateCheck_data() {
    QTest::addColumn<QByteArray>("response");
    QTest::addColumn<bool>("announced");
    QTest::newRow("newer, surrounded by blanks") << httpResponse(200, "  1776702985 \r\n") << true;
    QTest::newRow("equal") << httpResponse(200, "1776702984") << false;
    QTest::newRow("zero") << httpResponse(200, "0") << false;
    QTest::newRow("negative") << httpResponse(200, "-1776702985") << false;
    QTest::newRow("empty") << httpResponse(200, "") << false;
    QTest::newRow("letters") << httpResponse(200, "soon") << false;
    QTest::newRow("digits then letters") << httpResponse(200, "1776702985x") << false;
    QTest::newRow("HTTP error with a number") << httpResponse(404, "1776702985") << false;
}

void DialogsTest::updateCheck() {
    QFETCH(QByteArray, response);
    QFETCH(bool, announced);
    OneAnswerServer server(response);
    UpdateNotifier notifier(server.url(), 1776702984LL, nullptr);
    QSignalSpy available(&notifier, &UpdateNotifier::updateAvailable);
    auto* network = notifier.findChild<QNetworkAccessManager*>();
    QSignalSpy finished(network, &QNetworkAccessManager::finished);
    notifier.checkForUpdate();
    QVERIFY(finished.wait(5000));
    QTest::qWait(10);
    QCOMPARE(available.size(), announced ? 1 : 0);
    QVERIFY(server.request.startsWith("GET /tarvik-build-time HTTP/1.1\r\n"));
}

void DialogsTest::bannerNamesTheDownloadSite() {
    MainWindow window;
    MainWindowProbe probe(&window);
    window.show();
    QVERIFY(!probe.bannerLabel()->isVisible());
    QMetaObject::invokeMethod(&window, "onUpdateAvailable");
    QVERIFY(probe.bannerLabel()->isVisible());
    QCOMPARE(probe.bannerLabel()->text(),
             QStringLiteral("A new build of Tarvik is available — visit %1 to download.").arg(downloadHost()));
}

void DialogsTest::apiPortInUseIsReported() {
    QTcpServer squatter;
    QVERIFY(squatter.listen(QHostAddress::LocalHost, 0));
    Settings::instance().wsPort = squatter.serverPort();
    MainWindow window;
    MainWindowProbe probe(&window);
    QVERIFY(!probe.wsServer()->isListening());
    QCOMPARE(window.statusBar()->currentMessage(),
             QStringLiteral("WebSocket API: failed to listen on port %1").arg(squatter.serverPort()));
}

void DialogsTest::acceptedSettingsReachTheWindow_data() {
    QTest::addColumn<bool>("accept");
    QTest::newRow("OK applies") << true;
    QTest::newRow("Cancel changes nothing") << false;
}

void DialogsTest::acceptedSettingsReachTheWindow() {
    QFETCH(bool, accept);
    Settings::instance().wsEnabled = false;
    MainWindow window;
    MainWindowProbe probe(&window);
    probe.publishStatus(700.0f, 24.0f, 10.0f);
    QCoreApplication::processEvents();
    probe.button("wpmLockBtn")->click();
    QVERIFY(probe.wpmLocked());

    QTimer::singleShot(0, [accept] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        auto* rx = child<QDoubleSpinBox>(dialog, [](QDoubleSpinBox* b) { return b->maximum() == 3000 && b->minimum() == 100; });
        auto* top = child<QDoubleSpinBox>(dialog, [](QDoubleSpinBox* b) { return b->maximum() == 8000; });
        auto* squelchless = child<QSpinBox>(dialog, [](QSpinBox* b) { return b->maximum() == 30; });
        rx->setValue(650.0);
        top->setValue(3000.0);
        squelchless->setValue(12);
        accept ? dialog->accept() : dialog->reject();
    });
    QMetaObject::invokeMethod(&window, "openSettings");
    QCOMPARE(probe.wpmLocked(), !accept);
    QCOMPARE(probe.waterfall()->maxHz(), accept ? 3000.0f : 2000.0f);
    QCOMPARE(Settings::instance().toneFreqHz, accept ? 650.0f : 800.0f);
    if (!accept)
        return;
    QCOMPARE(probe.waterfall()->rxHz(), 650.0f);
    QCOMPARE(probe.decoder()->config().wpm_hint, 12.0f);  // rebuilt with the new floor
    QFile file(settingsFilePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(QJsonDocument::fromJson(file.readAll()).object().value("wpmMin").toDouble(), 12.0);
}

void DialogsTest::buildDateParses_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDate>("date");
    QTest::newRow("two-digit day") << "Apr 20 2026" << QDate(2026, 4, 20);
    QTest::newRow("padded single-digit day") << "Apr  5 2026" << QDate(2026, 4, 5);
    QTest::newRow("not a date") << "Foo 99 2026" << QDate();
}

void DialogsTest::buildDateParses() {
    QFETCH(QString, text);
    QFETCH(QDate, date);
    QCOMPARE(parseBuildDate(text), date);
}

void DialogsTest::aboutShowsVersionAndDate() {
    QApplication::setApplicationVersion(applicationVersionText());
    AboutDialog dialog(nullptr);
    QCOMPARE(dialog.windowTitle(), QString("About Tarvik"));
    QVERIFY(buildDate().isValid());
    const QString line = QStringLiteral("Version 0.1.0    Built %1").arg(buildDate().toString("yyyy-MM-dd"));
    QVERIFY(child<QLabel>(&dialog, [&](QLabel* l) { return l->text() == line; }));
    QVERIFY(child<QLabel>(&dialog, [](QLabel* l) { return !l->pixmap().isNull() && l->pixmap().width() == 200; }));
}

QTEST_MAIN(DialogsTest)
#include "dialogs_test.moc"
