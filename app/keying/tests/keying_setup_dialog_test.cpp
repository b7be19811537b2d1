// The keying setup dialog: what it shows for each choice, what OK and Cancel
// store, and the K test on a real pseudo-terminal and on a borrowed port.
#include "cw_keyer.h"
#include "hamlib_controller.h"
#include "keying_setup_dialog.h"
#include "pseudo_terminal.h"
#include "rigctld_runner.h"
#include "settings.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QGroupBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {
// The widget of type T whose text (or title) is text.
template <typename T>
T* find(QWidget* parent, const QString& text) {
    // findChildren searches the whole widget tree below parent, and the first match wins. A group
    // box has a title instead of a text, hence the compile-time branch.
    for (T* w : parent->findChildren<T*>()) {
        if constexpr (std::is_same_v<T, QGroupBox>) {
            if (w->title() == text)
                return w;
        } else if (w->text() == text) {
            return w;
        }
    }
    // The tests use the result without a check, so the strings below have to match the dialog's
    // labels letter for letter.
    return nullptr;
}

const QString SHARED = QStringLiteral("Shared with rig port (use open hamlib connection)");
const QString SEPARATE = QStringLiteral("Separate port:");
const QString TEST = QStringLiteral("Test (send \"K\")");
const QString SERIAL_GROUP = QStringLiteral("Serial port");
const QString GPIO_GROUP = QStringLiteral("GPIO (Raspberry Pi / sysfs)");
const QString RTS_INVERT = QStringLiteral("Invert RTS (key-down = line LOW)");
const QString DTR_INVERT = QStringLiteral("Invert DTR (key-down = line LOW)");

// Two callables: whether a rig is connected, and the descriptor of its port, with -1 for none.
RigPortAccess noRig() {
    return {[] { return false; }, [] { return -1; }};
}
}

class KeyingSetupDialogTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void formFollowsMode_data();
    void formFollowsMode();
    void unknownStoredModeShowsNone();
    void sharedTestWithoutRigFails();
    void testSendsKOnSeparatePort();
    void testBorrowsRigPort();
    void networkRigHasNoLines();
    void okStoresChoice();
    void cancelAfterTestStoresNothing();
    void closingDuringTestReleasesPort();

private:
    // The mode combo comes first in the dialog, the port combo inside the serial group.
    static QComboBox* modeCombo(KeyingSetupDialog& d) { return d.findChildren<QComboBox*>().at(0); }
    // Both combos are picked by position, so a combo added ahead of either one in the dialog
    // shifts what these helpers return.
    static QComboBox* portCombo(KeyingSetupDialog& d) { return d.findChildren<QComboBox*>().at(1); }
    // The status line is recognised by its word wrap alone. A second wrapped label placed before
    // it would be taken instead.
    static QLabel* statusLabel(KeyingSetupDialog& d) {
        for (QLabel* l : d.findChildren<QLabel*>())
            if (l->wordWrap())
                return l;
        return nullptr;
    }
    // Selects by the mode number kept as item data, not by position in the list. A number without
    // an entry gives index -1, which clears the selection.
    static void setMode(KeyingSetupDialog& d, int mode) {
        modeCombo(d)->setCurrentIndex(modeCombo(d)->findData(mode));
    }
    // Reads the file itself rather than Settings, to see what was really written. A file that
    // cannot be opened gives an empty object, so checks pass a default that differs from the
    // expected value where a missing key could look right.
    static QJsonObject settingsFile() {
        QFile f(settingsFilePath());
        return f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()).object() : QJsonObject();
    }
    // Runs one K test and waits for its verdict.
    static void runTest(KeyingSetupDialog& d);
};

// Qt Test runs this before each test function and each data row. Settings is a singleton that
// lives through the whole run, so it is loaded again once the file is gone;
// cancelAfterTestStoresNothing also counts on the file being absent at the start.
void KeyingSetupDialogTest::init() {
    QFile::remove(settingsFilePath());
    Settings::instance().load();
}

// Each row gives a mode and what the form must show for it. The last column is whether the test
// button is enabled, which is so for every mode but 0.
void KeyingSetupDialogTest::formFollowsMode_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("serial");
    QTest::addColumn<bool>("rtsInvert");
    QTest::addColumn<bool>("dtrInvert");
    QTest::addColumn<bool>("gpio");
    QTest::addColumn<bool>("test");
    QTest::newRow("none") << 0 << false << false << false << false << false;
    QTest::newRow("RTS") << 1 << true << true << false << false << true;
    QTest::newRow("DTR") << 2 << true << false << true << false << true;
    QTest::newRow("GPIO") << 3 << false << false << false << true << true;
}

void KeyingSetupDialogTest::formFollowsMode() {
    QFETCH(int, mode);
    QFETCH(bool, serial);
    QFETCH(bool, rtsInvert);
    QFETCH(bool, dtrInvert);
    QFETCH(bool, gpio);
    QFETCH(bool, test);

    KeyingSetupDialog d(noRig());
    QCOMPARE(d.windowTitle(), QStringLiteral("CW Keying Setup"));
    // isVisible() is false for any child of a hidden window, so the dialog has to be shown before
    // the group boxes are checked.
    d.show();
    setMode(d, mode);
    QCOMPARE(find<QGroupBox>(&d, SERIAL_GROUP)->isVisible(), serial);
    QCOMPARE(find<QGroupBox>(&d, GPIO_GROUP)->isVisible(), gpio);
    // isVisibleTo() also takes the enclosing group into account: in modes 0 and 3 the checkbox
    // counts as hidden along with the serial group.
    QCOMPARE(find<QCheckBox>(&d, RTS_INVERT)->isVisibleTo(&d), rtsInvert);
    QCOMPARE(find<QCheckBox>(&d, DTR_INVERT)->isVisibleTo(&d), dtrInvert);
    QCOMPARE(find<QPushButton>(&d, TEST)->isEnabled(), test);

    // The port is chosen only for a separate port; the shared one needs a rig.
    QRadioButton* shared = find<QRadioButton>(&d, SHARED);
    // Shared stays checked although it is disabled: a missing rig does not change the choice
    // itself.
    QVERIFY(shared->isChecked());
    QVERIFY(!shared->isEnabled());
    QVERIFY(!portCombo(d)->isEnabled());
    find<QRadioButton>(&d, SEPARATE)->setChecked(true);
    QVERIFY(portCombo(d)->isEnabled());
    QVERIFY(find<QPushButton>(&d, QStringLiteral("Refresh"))->isEnabled());
}

void KeyingSetupDialogTest::unknownStoredModeShowsNone() {
    // Modes run from 0 to 3, so 7 has no entry in the combo and the dialog has to fall back to
    // None. The port is likewise absent from the list, yet its name must survive as the combo's
    // text.
    Settings::instance().keyingMode = 7;
    Settings::instance().keyingSharedPort = false;
    Settings::instance().keyingPort = QStringLiteral("/dev/ttyNotListed");
    KeyingSetupDialog d(noRig());
    QCOMPARE(modeCombo(d)->currentText(), QStringLiteral("None (disabled)"));
    QVERIFY(find<QRadioButton>(&d, SEPARATE)->isChecked());
    QCOMPARE(portCombo(d)->currentText(), QStringLiteral("/dev/ttyNotListed"));
}

// A failed QCOMPARE or QVERIFY returns only from this helper, not from the test that called it.
// Callers therefore check currentTestFailed() right afterwards.
void KeyingSetupDialogTest::runTest(KeyingSetupDialog& d) {
    QPushButton* test = find<QPushButton>(&d, TEST);
    QLabel* status = statusLabel(d);
    QElapsedTimer clock;
    clock.start();
    test->click();
    // No event loop runs between the click and these checks, so the dialog must set the text, the
    // colour and the disabled button within the click itself.
    QCOMPARE(status->text(), QStringLiteral("Sending K (-.-) …"));
    QVERIFY(status->styleSheet().contains(QStringLiteral("#c9a84c")));
    QVERIFY(!test->isEnabled());
    // The keyer is a child of the dialog that exists only once a test has started, so the spy can
    // be attached no earlier than here. It has to be in place before the wait below lets events
    // run.
    auto* keyer = d.findChild<CwKeyer*>();
    QVERIFY(keyer);
    QSignalSpy states(keyer, &CwKeyer::keyStateChanged);
    QTRY_COMPARE_WITH_TIMEOUT(status->text(), QStringLiteral("Test OK — keying line responded"), 3000);
    // dah, dit, dah at 15 WPM: 240 + 80 + 80 + 80 + 240 ms
    QVERIFY(clock.elapsed() >= 720);
    // Dah, dit, dah, the key-up at the end, the one of closing the test
    // output and perhaps the test keyer's last as it is deleted.
    QString seen;
    for (const QList<QVariant>& state : states)
        seen += state.first().toBool() ? u'1' : u'0';
    // The {2,3} applies to the last 0 alone, so the accepted strings are 1010100 and 10101000:
    // three key-downs, then two or three key-ups at the end.
    QVERIFY2(QRegularExpression(QStringLiteral("^101010{2,3}$")).match(seen).hasMatch(), qPrintable(seen));
    QVERIFY(status->styleSheet().contains(QStringLiteral("#7fbf7f")));
    QVERIFY(test->isEnabled());
}

void KeyingSetupDialogTest::sharedTestWithoutRigFails() {
    Settings::instance().keyingMode = 1;
    KeyingSetupDialog d(noRig());
    // The failure is checked without waiting: by the time click() returns, the message must be
    // set, no keyer may be left and the button must be enabled again.
    find<QPushButton>(&d, TEST)->click();
    QCOMPARE(statusLabel(d)->text(), QStringLiteral("Test failed: Cannot open : No such file or directory"));
    QVERIFY(statusLabel(d)->styleSheet().contains(QStringLiteral("#cc4444")));
    QVERIFY(!d.findChild<CwKeyer*>());
    QVERIFY(find<QPushButton>(&d, TEST)->isEnabled());
}

void KeyingSetupDialogTest::testSendsKOnSeparatePort() {
    PseudoTerminal pty;
    QVERIFY(pty.master >= 0);
    KeyingSetupDialog d(noRig());
    setMode(d, 2);
    find<QRadioButton>(&d, SEPARATE)->setChecked(true);
    // The blanks around the path check that the dialog trims what the operator typed; with them
    // the name would match no device.
    portCombo(d)->setEditText(QStringLiteral("  ") + pty.slavePath() + QStringLiteral(" "));
    runTest(d);
    QVERIFY(!QTest::currentTestFailed());
    // A mode change during a test must not offer a second one at once.
    find<QPushButton>(&d, TEST)->click();
    // The new mode allows a test by itself, so the button may stay disabled only because the first
    // one is still running. It comes back when that one ends.
    setMode(d, 1);
    QVERIFY(!find<QPushButton>(&d, TEST)->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(find<QPushButton>(&d, TEST)->isEnabled(), 3000);
}

void KeyingSetupDialogTest::testBorrowsRigPort() {
    PseudoTerminal pty;
    QVERIFY(pty.master >= 0);
    // This descriptor plays the rig's open port and belongs to the test. O_NOCTTY keeps the
    // pseudo-terminal from becoming the controlling terminal of the test process.
    const int rigFd = ::open(pty.slavePath().toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    QVERIFY(rigFd >= 0);
    Settings::instance().keyingMode = 1;
    KeyingSetupDialog d({[] { return true; }, [rigFd] { return rigFd; }});
    QVERIFY(find<QRadioButton>(&d, SHARED)->isEnabled());
    runTest(d);
    QVERIFY(!QTest::currentTestFailed());
    // F_GETFD fails on a closed descriptor, so this shows that the keying test used the port
    // without closing it.
    QVERIFY(fcntl(rigFd, F_GETFD) != -1);  // still Hamlib's
    ::close(rigFd);
}

// A rig reached through rigctld: choosing its port for keying is flagged at
// once, and the test refuses it with the same words.
void KeyingSetupDialogTest::networkRigHasNoLines() {
    RigctldRunner rigctld;
    START_RIGCTLD_OR_SKIP(rigctld);
    HamlibController rig(nullptr);
    RigConfig config;
    config.model = 2;  // Hamlib's NET rigctl
    config.port = rigctld.address();
    config.pttType = RigPttCat;
    QVERIFY(rig.connectRig(config));

    const QString message = QStringLiteral("Cannot share the rig port: a network rig has no lines to key");
    // Starting on the separate port leaves the status empty, so the message below can only come
    // from the switch to the shared one.
    Settings::instance().keyingSharedPort = false;
    KeyingSetupDialog d({[&rig] { return rig.isConnected(); }, [&rig] { return rig.rigPortFd(); }});
    setMode(d, 1);
    QCOMPARE(statusLabel(d)->text(), QString());
    find<QRadioButton>(&d, SHARED)->setChecked(true);
    QCOMPARE(statusLabel(d)->text(), message);
    QVERIFY(statusLabel(d)->styleSheet().contains(QStringLiteral("#cc4444")));
    // A separate port is a fine choice with the same rig.
    find<QRadioButton>(&d, SEPARATE)->setChecked(true);
    QCOMPARE(statusLabel(d)->text(), QString());
    find<QRadioButton>(&d, SHARED)->setChecked(true);
    find<QPushButton>(&d, TEST)->click();
    QCOMPARE(statusLabel(d)->text(), QStringLiteral("Test failed: ") + message);
    QVERIFY(!d.findChild<CwKeyer*>());
    // A refused test must leave the rig connection as it was.
    QVERIFY(rig.isConnected());
}

void KeyingSetupDialogTest::okStoresChoice() {
    // The stored mode differs from the one picked below, so finding 2 in the file proves that the
    // dialog's choice was written.
    Settings::instance().keyingMode = 3;
    KeyingSetupDialog d(noRig());
    setMode(d, 2);
    find<QRadioButton>(&d, SEPARATE)->setChecked(true);
    portCombo(d)->setEditText(QStringLiteral(" /dev/ttyUSB7 "));
    find<QCheckBox>(&d, DTR_INVERT)->setChecked(true);
    // The pin is set while the mode is DTR, where the GPIO group is hidden: OK stores the fields
    // of the other modes too.
    d.findChild<QSpinBox*>()->setValue(27);
    d.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    QCOMPARE(d.result(), int(QDialog::Accepted));
    const QJsonObject file = settingsFile();
    QCOMPARE(file.value(QStringLiteral("keyingMode")).toInt(), 2);
    QCOMPARE(file.value(QStringLiteral("keyingSharedPort")).toBool(true), false);
    QCOMPARE(file.value(QStringLiteral("keyingPort")).toString(), QStringLiteral("/dev/ttyUSB7"));
    QCOMPARE(file.value(QStringLiteral("keyingDtrInvert")).toBool(), true);
    QCOMPARE(file.value(QStringLiteral("keyingRtsInvert")).toBool(true), false);
    QCOMPARE(file.value(QStringLiteral("keyingGpioPin")).toInt(), 27);

    // None stores mode 0.
    KeyingSetupDialog none(noRig());
    setMode(none, 0);
    none.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    // The default of -1 tells a stored 0 from a missing key. The first dialog left 2 in the file,
    // so the value must also have been overwritten.
    QCOMPARE(settingsFile().value(QStringLiteral("keyingMode")).toInt(-1), 0);
}

void KeyingSetupDialogTest::cancelAfterTestStoresNothing() {
    PseudoTerminal pty;
    QVERIFY(pty.master >= 0);
    KeyingSetupDialog d(noRig());
    setMode(d, 1);
    find<QRadioButton>(&d, SEPARATE)->setChecked(true);
    portCombo(d)->setEditText(pty.slavePath());
    runTest(d);
    QVERIFY(!QTest::currentTestFailed());
    d.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
    QCOMPARE(d.result(), int(QDialog::Rejected));
    // The K test ran with mode 1 and a typed port, so this also shows that testing passes the
    // choice on without saving it or putting it into Settings.
    QVERIFY(!QFile::exists(settingsFilePath()));
    QCOMPARE(Settings::instance().keyingMode, 0);
    QCOMPARE(Settings::instance().keyingPort, QString());
}

void KeyingSetupDialogTest::closingDuringTestReleasesPort() {
    PseudoTerminal pty;
    QVERIFY(pty.master >= 0);
    // Held by pointer so that the dialog can be destroyed before the last check, while the
    // pseudo-terminal is still there.
    auto d = std::make_unique<KeyingSetupDialog>(noRig());
    setMode(*d, 1);
    find<QRadioButton>(d.get(), SEPARATE)->setChecked(true);
    portCombo(*d)->setEditText(pty.slavePath());
    find<QPushButton>(d.get(), TEST)->click();
    // The port is open as soon as the click returns. The master end held by this test does not
    // count, since its descriptor links to another node than the slave path.
    QVERIFY(holdsOpen(pty.slavePath()));
    // 100 ms falls within the first dah, which lasts 240 ms, so the dialog is closed while the
    // line is keyed.
    QTest::qWait(100);
    d->reject();
    d.reset();  // as the main window's dialog goes out of scope
    QVERIFY(!holdsOpen(pty.slavePath()));
}

int main(int argc, char** argv) {
    // HOME has to point to the temporary directory before anything looks up a path, because init()
    // deletes the settings file. Declared first, the directory is also removed last, after the
    // application is gone.
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    QApplication app(argc, argv);
    KeyingSetupDialogTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "keying_setup_dialog_test.moc"
