// The settings dialog, the About dialog and the update check (against a
// local HTTP server).
#include "about_artwork.h"
#include "about_dialog.h"
#include "build_info.h"
#include "cw_keyer.h"
#include "dahdit.h"
#include "decode_view.h"
#include "main_window.h"
#include "settings.h"
#include "settings_dialog.h"
#include "update_notifier.h"
#include "window_probe.h"
#include "ws_server.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QRegularExpression>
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

#include <algorithm>
#include <cmath>
#include <vector>

namespace {
// Answers every GET with one fixed response and remembers the request line.
class OneAnswerServer : public QTcpServer {
public:
    // Listening starts here on port 0, so the system picks a free port and url() is usable as soon
    // as the object exists. Everything runs on the event loop of the thread that owns the server,
    // so a test must keep that loop turning to get an answer.
    explicit OneAnswerServer(QByteArray response) : answer(std::move(response)) {
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            QTcpSocket* socket = nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                // A request may arrive in several pieces, so they are gathered until the blank
                // line that ends the HTTP header. Answering at the first piece could leave the
                // remembered request line cut short.
                request += socket->readAll();
                if (!request.contains("\r\n\r\n"))
                    return;
                socket->write(answer);
                // Closes only after the pending bytes are written, so the answer is not cut off.
                socket->disconnectFromHost();
            });
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/tarvik-build-time").arg(serverPort())); }
    QByteArray request;

private:
    QByteArray answer;
};

// Content-Length is computed from the body, so an empty body still makes a complete reply with
// length 0 and the client need not wait for more.
QByteArray httpResponse(int status, const QByteArray& body) {
    return "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: text/plain\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// Returns the first descendant of type T that the predicate accepts, or nullptr when none does, so
// callers check the result before using it. T must be named in the call because it cannot be
// deduced from a lambda.
template <typename T>
T* child(QWidget* dialog, const std::function<bool(T*)>& which) {
    for (T* widget : dialog->findChildren<T*>())
        if (which(widget))
            return widget;
    return nullptr;
}

// Keyed as real transmitters key: every mark 0.4 dit longer and every
// space 0.4 dit shorter than the keyer's timeline, with 4 ms edges.
std::vector<float> stretchedMorse(const QString& text, float rate) {
    constexpr float WPM = 20.0f;
    // At 20 WPM a dit is 1200 / 20 = 60 ms, so the 0.4 dit shift is 24 ms: a 60 ms mark grows to
    // 84 ms and a 60 ms space shrinks to 36 ms.
    const float ditMs = 1200.0f / WPM;
    std::vector<float> out(size_t(rate / 2.0f), 0.0f);
    const float edge = 0.004f * rate;
    double phase = 0.0;
    for (const KeyerElement& e : CwKeyer::buildTimeline(text, WPM, 0.0f)) {
        const float ms = float(e.durationMs) + (e.keyDown ? 0.4f : -0.4f) * ditMs;
        const int n = int(ms / 1000.0f * rate);
        for (int i = 0; i < n; ++i) {
            // The smallest of full level, the rise from the start and the fall towards the end
            // shapes each mark. At 48000 Hz an edge is 192 samples, so sample 96 of a long mark
            // has gain 0.5.
            const float gain = e.keyDown ? std::min({1.0f, float(i) / edge, float(n - i) / edge}) : 0.0f;
            // The phase also advances through the spaces, where the gain is 0, so all marks are
            // cut from one continuous 700 Hz tone.
            phase += 2.0 * M_PI * 700.0 / double(rate);
            out.push_back(0.5f * gain * float(std::sin(phase)));
        }
    }
    // One second of silence follows the last mark, so the last letter is followed by a gap like
    // the others.
    out.resize(out.size() + size_t(rate), 0.0f);
    return out;
}

// Makes the window's text comparable with plain decoder output: "[12:34:56] CQ  CQ" becomes "CQ
// CQ". The time stamps go first, together with their trailing blank, then runs of white space and
// line breaks shrink to single blanks.
QString collapsed(QString text) {
    text.remove(QRegularExpression(QStringLiteral(R"(\[\d\d:\d\d:\d\d\] )")));
    return text.simplified();
}

// Character callback for the C library. The user pointer must be the QString given at
// registration, and that string must outlive the decoder's use of it.
void collect(char c, float, void* user) { static_cast<QString*>(user)->append(QLatin1Char(c)); }
}

// Each slot ending in _data supplies the rows for the slot of the same name, which then runs once
// per row. The tests share the Settings singleton and the temporary home folder, so each relies on
// init() having run just before it.
class DialogsTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void settingsDialogStores_data();
    void settingsDialogStores();
    void unchangedDialogKeepsEveryValue();
    void crossedRangesAreRefused_data();
    void crossedRangesAreRefused();
    void webSocketRowsFollowTheChoice();
    void updateCheck_data();
    void updateCheck();
    void bannerNamesTheDownloadSite();
    void apiPortInUseIsReported();
    void unchangedOkDecodesAsTheLibraryDoes();
    void acceptedSettingsReachTheWindow_data();
    void acceptedSettingsReachTheWindow();
    void buildDateParses_data();
    void buildDateParses();
    void aboutShowsVersionAndDate();
    void aboutArtworkReads_data();
    void aboutArtworkReads();

private:
    QTemporaryDir home;
};

// Qt Test calls this before every test and every data row. HOME is redirected first, so that the
// settings file removed and loaded is the one in the temporary folder and not the user's own. The
// reload keeps changes made to the shared Settings by one row from being carried into the next.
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
    QTest::newRow("unchanged, no speed hint kept") << "127.0.0.1" << "" << 0.0f << "127.0.0.1" << 0.0f << false << false;
    QTest::newRow("all interfaces kept") << "0.0.0.0" << "" << 5.0f << "0.0.0.0" << 5.0f << false << false;
    // The dialog offers just two hosts, so an address that is neither falls back to localhost.
    // That alters the stored value, which is why this row expects the WebSocket change to be
    // reported.
    QTest::newRow("other address becomes localhost") << "10.0.0.7" << "" << 5.0f << "127.0.0.1" << 5.0f << false << true;
    // OK keeps what the dialog cannot show; the transmit output alike.
    QTest::newRow("vanished device kept") << "127.0.0.1" << "Gone USB" << 5.0f << "127.0.0.1" << 5.0f << false << false;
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
    // The stored values must be in place before the dialog is built, because its rows are filled
    // from Settings. store() then writes them back as OK would, without any row having been
    // touched.
    s.wsHost = storedHost;
    s.audioInputDevice = storedDevice;
    s.audioOutputDevice = storedDevice;
    s.wpmMin = storedWpmMin;
    SettingsDialog dialog(nullptr);
    const SettingsDialog::Changes changes = dialog.store();
    QCOMPARE(changes.audioInput, audioChanged);
    QCOMPARE(changes.webSocket, webSocketChanged);
    QCOMPARE(s.wsHost, host);
    QCOMPARE(s.wpmMin, wpmMin);
    QCOMPARE(s.audioInputDevice, storedDevice);
    QCOMPARE(s.audioOutputDevice, storedDevice);
    QCOMPARE(s.wsPort, 2104);
}

// Values the rows show rounded or could once not show at all (the speed
// hint 0 came back as 2 and stopped all decoding) must survive OK.
void DialogsTest::unchangedDialogKeepsEveryValue() {
    QFile file(settingsFilePath());
    QDir().mkpath(QFileInfo(file).path());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(R"({"toneFreqHz": 0, "toneFreqMinHz": 250.125, "toneFreqMaxHz": 3400.5,
                   "wpmMin": 0, "wpmMax": 47.5, "iqCancelMs": 20, "waterfallFreqMin": 60.004,
                   "waterfallFreqMax": 7999.999, "wsPort": 80, "useAFC": false})");
    file.close();
    Settings& s = Settings::instance();
    s.load();
    // Saving straight after loading puts the file into the program's own layout. The later
    // comparison is then between two saved files, and the formatting of the handwritten JSON above
    // plays no part.
    s.save();
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();

    SettingsDialog dialog(nullptr);
    const SettingsDialog::Changes changes = dialog.store();
    s.save();
    QVERIFY(!changes.audioInput && !changes.webSocket);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Comparing the whole text catches a change in any saved key, not just in the ones written
    // above.
    QCOMPARE(QString::fromUtf8(file.readAll()), QString::fromUtf8(before));
}

void DialogsTest::crossedRangesAreRefused_data() {
    QTest::addColumn<QString>("lowKey");
    QTest::addColumn<QString>("highKey");
    QTest::addColumn<double>("low");
    QTest::addColumn<double>("high");
    QTest::addColumn<QString>("message");
    QTest::newRow("tone search") << "toneFreqMinHz" << "toneFreqMaxHz" << 1500.0 << 900.0
                                 << "Tone search min must be below Tone search max.";
    QTest::newRow("tone search equal") << "toneFreqMinHz" << "toneFreqMaxHz" << 900.0 << 900.0
                                       << "Tone search min must be below Tone search max.";
    QTest::newRow("waterfall") << "waterfallFreqMin" << "waterfallFreqMax" << 2500.0 << 1000.0
                               << "Waterfall min Hz must be below Waterfall max Hz.";
    // The speed limits may be equal, unlike the tone and waterfall limits, which must differ. An
    // empty message in a row means that the dialog is expected to accept.
    QTest::newRow("speed") << "wpmMin" << "wpmMax" << 30.0 << 20.0 << "WPM min must be at most WPM max.";
    QTest::newRow("speed equal is fine") << "wpmMin" << "wpmMax" << 20.0 << 20.0 << "";
}

void DialogsTest::crossedRangesAreRefused() {
    QFETCH(QString, lowKey);
    QFETCH(QString, highKey);
    QFETCH(double, low);
    QFETCH(double, high);
    QFETCH(QString, message);
    SettingsDialog dialog(nullptr);
    // The settings key doubles as the object name of its spin box. Frequencies sit in double boxes
    // and speeds in integer ones, so the double lookup is tried first and a miss means an integer
    // box.
    for (auto [key, value] : {std::pair{lowKey, low}, std::pair{highKey, high}}) {
        if (auto* box = dialog.findChild<QDoubleSpinBox*>(key))
            box->setValue(value);
        else
            dialog.findChild<QSpinBox*>(key)->setValue(int(value));
    }
    // The spy has to exist before accept() is called. A refused dialog shows the message and emits
    // no accepted signal, while a valid one leaves the label empty and emits it once.
    QSignalSpy accepted(&dialog, &QDialog::accepted);
    dialog.accept();
    auto* error = dialog.findChild<QLabel*>("settingsError");
    QCOMPARE(error->text(), message);
    QCOMPARE(accepted.count(), message.isEmpty() ? 1 : 0);
}

void DialogsTest::webSocketRowsFollowTheChoice() {
    SettingsDialog dialog(nullptr);
    // isVisible() is true only when all parents are shown as well, so the warning checks below
    // would fail on a dialog that was never shown.
    dialog.show();
    auto* enabled = child<QCheckBox>(&dialog, [](QCheckBox* b) { return b->text().contains("WebSocket"); });
    // The widgets are recognised by their properties: the host box by its two entries, the port
    // box by its maximum of 65535. Another box with the same property placed earlier in the dialog
    // would be picked instead.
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
    // Disabled rows are still stored: the host keeps the choice made before the API was switched
    // off, so switching it on again brings that choice back.
    const SettingsDialog::Changes changes = dialog.store();
    QVERIFY(changes.webSocket);
    QCOMPARE(Settings::instance().wsEnabled, false);
    QCOMPARE(Settings::instance().wsHost, QString("0.0.0.0"));
    QCOMPARE(Settings::instance().wsAllowTransmit, false);
}

// The notifier under test is given 1776702984 as its own build time. Only a plain number above
// that counts as newer, so 1776702985 announces while the equal value does not, and a number in an
// error reply is ignored.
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
    // The spy watches the notifier's own network manager, since a rejected answer emits no signal
    // of the notifier to wait for. It is attached before the check starts, so the end of the
    // request cannot be missed.
    auto* network = notifier.findChild<QNetworkAccessManager*>();
    QSignalSpy finished(network, &QNetworkAccessManager::finished);
    notifier.checkForUpdate();
    QVERIFY(finished.wait(5000));
    // A short extra turn of the event loop lets the notifier finish with the reply before the
    // absence of its signal is judged.
    QTest::qWait(10);
    QCOMPARE(available.size(), announced ? 1 : 0);
    QVERIFY(server.request.startsWith("GET /tarvik-build-time HTTP/1.1\r\n"));
}

void DialogsTest::bannerNamesTheDownloadSite() {
    MainWindow window;
    MainWindowProbe probe(&window);
    window.show();
    QVERIFY(!probe.bannerLabel()->isVisible());
    // The slot is called by name through the meta-object, so renaming it still compiles and shows
    // up only as a failure of the next check.
    QMetaObject::invokeMethod(&window, "onUpdateAvailable");
    QVERIFY(probe.bannerLabel()->isVisible());
    QCOMPARE(probe.bannerLabel()->text(),
             QStringLiteral("A new build of Tarvik is available — visit %1 to download.").arg(downloadHost()));
}

void DialogsTest::apiPortInUseIsReported() {
    // Holding a port chosen by the system guarantees that it is taken. The squatter must listen,
    // and its port must be stored, before the window is built, because the window tries to listen
    // while it is being constructed.
    QTcpServer squatter;
    QVERIFY(squatter.listen(QHostAddress::LocalHost, 0));
    Settings::instance().wsPort = squatter.serverPort();
    MainWindow window;
    MainWindowProbe probe(&window);
    QVERIFY(!probe.wsServer()->isListening());
    QCOMPARE(window.statusBar()->currentMessage(),
             QStringLiteral("WebSocket API: failed to listen on port %1").arg(squatter.serverPort()));
}

// After an unchanged OK the window once decoded nothing (the stored "no
// speed hint" came back as a hint of 2 WPM); it must decode as the library
// does with the command-line decoder's settings.
void DialogsTest::unchangedOkDecodesAsTheLibraryDoes() {
    Settings::instance().wsEnabled = false;
    // Compared with the library's defaults, which keep the key-down
    // decisions (soft decisions copy nothing of this noiseless stretched
    // keying yet).
    Settings::instance().softDecoding = false;
    MainWindow window;
    MainWindowProbe probe(&window);
    // openSettings blocks in the dialog's own event loop, so the accept is queued beforehand. The
    // zero timer fires inside that loop, when the dialog is the active modal widget; queued after
    // the call, it would never get to run.
    QTimer::singleShot(0, [] { qobject_cast<QDialog*>(QApplication::activeModalWidget())->accept(); });
    QMetaObject::invokeMethod(&window, "openSettings");
    // The audio is made at the rate of the window's decoder, so the library and the window receive
    // the same samples.
    const float rate = probe.decoder()->config().sample_rate;
    const QString sent = QStringLiteral("CQ CQ DE OK1RVW TRAP VERT MORSE OM K");
    std::vector<float> audio = stretchedMorse(sent, rate);

    dahdit_config_t config = dahdit_default_config();
    config.sample_rate = rate;
    dahdit* library = dahdit_create(&config);
    QString expected;
    dahdit_set_char_cb(library, collect, &expected);
    dahdit_push(library, audio.data(), int(audio.size()));
    dahdit_destroy(library);
    // The library must copy the text in full first. Without this check, two decoders that both
    // printed nothing would compare as equal.
    QCOMPARE(expected.simplified(), sent);

    // The window gets the audio in blocks of 4096 samples, the last one shorter, whereas the
    // library got it in one piece. The text must not depend on how the audio is divided.
    for (size_t i = 0; i < audio.size(); i += 4096)
        probe.feed(audio.data() + i, int(std::min<size_t>(4096, audio.size() - i)), rate);
    QCoreApplication::processEvents();
    QCOMPARE(collapsed(probe.decodeView()->toPlainText()), expected.simplified());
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
    // A status with a speed of 24 is published and its events are processed before the lock button
    // is clicked. The check that follows makes sure the lock really took, or its release after OK
    // would prove nothing.
    probe.publishStatus(700.0f, 24.0f, 10.0f);
    QCoreApplication::processEvents();
    probe.button("wpmLockBtn")->click();
    QVERIFY(probe.wpmLocked());

    // Queued before the dialog opens, as openSettings returns only once it is closed. The same
    // edits are made in both rows, so the only difference is whether they are accepted or
    // rejected.
    QTimer::singleShot(0, [accept] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        auto* rx = dialog->findChild<QDoubleSpinBox*>("toneFreqHz");
        auto* top = dialog->findChild<QDoubleSpinBox*>("waterfallFreqMax");
        auto* squelchless = dialog->findChild<QSpinBox*>("wpmMin");
        rx->setValue(650.0);
        top->setValue(3000.0);
        squelchless->setValue(12);
        accept ? dialog->accept() : dialog->reject();
    });
    QMetaObject::invokeMethod(&window, "openSettings");
    // OK releases the speed lock and Cancel leaves it on. After Cancel the waterfall top and the
    // tone must still be 2000 and 800, the values in force before the dialog was opened.
    QCOMPARE(probe.wpmLocked(), !accept);
    QCOMPARE(probe.waterfall()->maxHz(), accept ? 3000.0f : 2000.0f);
    QCOMPARE(Settings::instance().toneFreqHz, accept ? 650.0f : 800.0f);
    if (!accept)
        return;
    QCOMPARE(probe.waterfall()->rxHz(), 650.0f);
    QCOMPARE(probe.decoder()->config().wpm_hint, 12.0f);  // rebuilt with the new floor
    // Reading the file itself shows that OK also saved the settings to disk and did not merely
    // change them in memory.
    QFile file(settingsFilePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(QJsonDocument::fromJson(file.readAll()).object().value("wpmMin").toDouble(), 12.0);
}

void DialogsTest::buildDateParses_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDate>("date");
    QTest::newRow("two-digit day") << "Apr 20 2026" << QDate(2026, 4, 20);
    // The compiler's __DATE__ pads a single-digit day with a second blank, so the parser has to
    // accept both spacings. Text that is no date must give an invalid QDate.
    QTest::newRow("padded single-digit day") << "Apr  5 2026" << QDate(2026, 4, 5);
    QTest::newRow("not a date") << "Foo 99 2026" << QDate();
}

void DialogsTest::buildDateParses() {
    QFETCH(QString, text);
    QFETCH(QDate, date);
    QCOMPARE(parseBuildDate(text), date);
}

void DialogsTest::aboutShowsVersionAndDate() {
    // The version is set on the application before the dialog is built, so that it is there for
    // the dialog to read.
    QApplication::setApplicationVersion(applicationVersionText());
    AboutDialog dialog(nullptr);
    QCOMPARE(dialog.windowTitle(), QString("About Tarvik"));
    QVERIFY(buildDate().isValid());
    const QString line =
        QStringLiteral("Version 0.1.0 · WebSocket API 0.1.9    Built %1").arg(buildDate().toString("yyyy-MM-dd"));
    QVERIFY(child<QLabel>(&dialog, [&](QLabel* l) { return l->text() == line; }));
    QVERIFY(child<QLabel>(&dialog, [](QLabel* l) { return !l->pixmap().isNull() && l->pixmap().width() == 200; }));
}

void DialogsTest::aboutArtworkReads_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("morse");
    QTest::newRow("CQ, once drawn as YQ") << "CQ" << "-.-. --.-";
    QTest::newRow("a longer text still fits") << "CQ DE TARVIK" << "-.-. --.- / -.. . / - .- .-. ...- .. -.-";
}

// Reads the marks back off the middle row of the picture: a mark over twice
// the shortest is a dah, a gap over twice the shortest ends a letter and
// one over five times ends a word.
void DialogsTest::aboutArtworkReads() {
    QFETCH(QString, text);
    QFETCH(QString, morse);
    const QImage image = morseArtwork(text);
    QCOMPARE(image.size(), QSize(400, 240));
    const int y = image.height() / 2;
    // Each entry is a stretch of equal colour along the row, with true for gold and its width in
    // pixels. A new entry starts at every change of colour, so marks and gaps alternate.
    QList<QPair<bool, int>> runs;
    for (int x = 0; x < image.width(); ++x) {
        const bool gold = qRed(image.pixel(x, y)) > 120;
        if (runs.isEmpty() || runs.last().first != gold)
            runs.append({gold, 0});
        ++runs.last().second;
    }
    // The row must begin and end with background, or removing the first and last runs would drop a
    // mark instead of a margin.
    QVERIFY(runs.size() > 2 && !runs.first().first && !runs.last().first);
    runs.removeFirst();
    runs.removeLast();  // the margins
    // The shortest run of either kind serves as the dit, so the reading does not depend on the
    // scale of the drawing. The margins are already gone, as they would otherwise be read as gaps.
    int unit = image.width();
    for (const auto& run : runs)
        unit = std::min(unit, run.second);
    QString read;
    // With a unit of 10 pixels, a 30 pixel mark is a dah, a 30 pixel gap ends a letter and a 70
    // pixel gap ends a word. The word test comes first because such a gap also exceeds two units.
    // A 10 pixel gap only parts the marks of a letter and adds nothing.
    for (const auto& [gold, width] : runs) {
        if (gold)
            read += width > 2 * unit ? QLatin1Char('-') : QLatin1Char('.');
        else if (width > 5 * unit)
            read += QStringLiteral(" / ");
        else if (width > 2 * unit)
            read += QLatin1Char(' ');
    }
    QCOMPARE(read, morse);
}

// Supplies main(), which creates the QApplication that the widgets need before any test runs. The
// moc output is included below because the Q_OBJECT class is declared in this source file and not
// in a header.
QTEST_MAIN(DialogsTest)
#include "dialogs_test.moc"
