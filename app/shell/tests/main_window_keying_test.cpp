// The keying output the main window builds from the settings at start-up and
// after the keying setup dialog, and the key line when the window closes.
#include "keying_setup_dialog.h"
#include "main_window.h"
#include "pseudo_terminal.h"
#include "rigctld_runner.h"
#include "settings.h"
#include "window_probe.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QRadioButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

class MainWindowKeyingTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void startUpBuildsOutput_data();
    void startUpBuildsOutput();
    void closingReleasesPort();
    void acceptedSetupRebuildsOutput();
    void networkRigPortIsRefused();

private:
    std::unique_ptr<MainWindow> window;
    // Built on the raw window pointer, so it is declared after the window and is destroyed before
    // it.
    std::unique_ptr<MainWindowProbe> probe;
    PseudoTerminal pty;

    void openWindow() {
        window = std::make_unique<MainWindow>();
        probe = std::make_unique<MainWindowProbe>(window.get());
    }
};

// There is no cleanup(), so the previous test's window is dropped here. That comes before the
// settings file is removed and reloaded, so nothing the old window stores can reach the next test.
void MainWindowKeyingTest::init() {
    probe.reset();
    window.reset();
    QFile::remove(settingsFilePath());
    Settings::instance().load();
    // The API's own start-up message would hide the keying message under test.
    Settings::instance().wsEnabled = false;
    QVERIFY(pty.master >= 0);
}

void MainWindowKeyingTest::startUpBuildsOutput_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("shared");
    QTest::addColumn<bool>("opened");
    QTest::addColumn<QString>("message");
    QTest::newRow("no keying") << 0 << true << false << "";
    // No rig at start-up: the shared-port output fails and waits for a rebuild.
    QTest::newRow("RTS on the rig's port, no rig")
        << 1 << true << false << "Keying output error: Cannot open : No such file or directory";
    QTest::newRow("DTR on its own port") << 2 << false << true << "";
    QTest::newRow("unknown mode") << 9 << false << false << "";
}

void MainWindowKeyingTest::startUpBuildsOutput() {
    QFETCH(int, mode);
    QFETCH(bool, shared);
    QFETCH(bool, opened);
    QFETCH(QString, message);
    Settings& s = Settings::instance();
    s.keyingMode = mode;
    s.keyingSharedPort = shared;
    // The pseudo terminal is set in the shared-port row too: opened stays false there, which shows
    // that a failed shared port does not fall back to this path.
    s.keyingPort = pty.slavePath();
    openWindow();
    QCOMPARE(probe->keyer()->hasOpenOutput(), opened);
    QCOMPARE(window->statusBar()->currentMessage(), message);
}

void MainWindowKeyingTest::closingReleasesPort() {
    Settings& s = Settings::instance();
    s.keyingMode = 1;
    s.keyingSharedPort = false;
    s.keyingPort = pty.slavePath();
    openWindow();
    QVERIFY(probe->keyer()->hasOpenOutput());
    // Asked apart from the keyer, so that a cleared flag in the keyer is not enough: the device
    // itself must be held now and released after the close.
    QVERIFY(holdsOpen(pty.slavePath()));
    // Text is handed over right before closing, so the close has to stop the keyer as well as
    // release the port.
    probe->keyer()->send(QStringLiteral("TTT"), 20.0f, 0.0f);
    window->show();
    window->close();
    QVERIFY(!probe->keyer()->isRunning());
    QVERIFY(!probe->keyer()->hasOpenOutput());
    QVERIFY(!holdsOpen(pty.slavePath()));
}

void MainWindowKeyingTest::acceptedSetupRebuildsOutput() {
    openWindow();
    QVERIFY(!probe->keyer()->hasOpenOutput());
    QAction* entry = nullptr;
    for (QAction* a : window->findChildren<QAction*>())
        if (a->text() == QStringLiteral("CW &Keying…"))
            entry = a;
    QVERIFY(entry);
    bool filled = false;
    // trigger() blocks while the modal dialog runs, so this is queued first and fires in the
    // dialog's own event loop. The locals captured by reference outlive it for the same reason. If
    // no KeyingSetupDialog is up, filled stays false and the test fails below.
    QTimer::singleShot(0, this, [&] {
        auto* dialog = qobject_cast<KeyingSetupDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        // The combo boxes are told apart by their order in the dialog: first the mode, second the
        // port. Reordering them there breaks this test.
        QComboBox* mode = dialog->findChildren<QComboBox*>().at(0);
        // Picks the entry by its stored mode value, not by its row.
        mode->setCurrentIndex(mode->findData(1));
        for (QRadioButton* r : dialog->findChildren<QRadioButton*>())
            if (r->text() == QStringLiteral("Separate port:"))
                r->setChecked(true);
        dialog->findChildren<QComboBox*>().at(1)->setEditText(pty.slavePath());
        dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        filled = true;
    });
    entry->trigger();
    QVERIFY(filled);
    QCOMPARE(Settings::instance().keyingMode, 1);
    QVERIFY(probe->keyer()->hasOpenOutput());
    QCOMPARE(window->statusBar()->currentMessage(), QString());
}

// Keying on the port of a rig reached through rigctld: the output built when
// the first transmission finds the rig connected says why it cannot key.
void MainWindowKeyingTest::networkRigPortIsRefused() {
    RigctldRunner rigctld;
    START_RIGCTLD_OR_SKIP(rigctld);
    Settings& s = Settings::instance();
    s.rigModel = 2;  // Hamlib's NET rigctl
    s.rigPort = rigctld.address();
    s.rigPttType = RigPttCat;
    s.keyingMode = 1;
    s.keyingSharedPort = true;
    openWindow();
    QTRY_VERIFY(probe->rig()->isConnected());
    window->sendText(QStringLiteral("E"));
    QCOMPARE(window->statusBar()->currentMessage(),
             QStringLiteral("Keying output error: Cannot share the rig port: a network rig has no lines to key"));
    QVERIFY(!probe->keyer()->hasOpenOutput());
    window->abortTransmit();
}

int main(int argc, char** argv) {
    // Settings live in the home folder: keep them in a private one.
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);  // each test closes its own window
    MainWindowKeyingTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "main_window_keying_test.moc"
