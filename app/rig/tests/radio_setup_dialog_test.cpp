// The radio setup dialog with the real rig controller: what it shows for
// the stored settings, what it stores on every way out, and its tests.
#include "hamlib_controller.h"
#include "radio_setup_dialog.h"
#include "rigctld_runner.h"
#include "settings.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {
// Reads the file afresh on each call, so a test sees what was written and not what Settings holds
// in memory. A file that cannot be opened or holds no JSON object gives an empty object, which
// testReports() compares against to show that nothing was stored.
QJsonObject settingsFile() {
    QFile f(settingsFilePath());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

// Returns a reference so that a data-driven test can both set and check the setting its row names.
// A key not compared here ends at rigPttType, so a row with a further key needs a branch of its
// own.
int& rigField(const QString& key) {
    Settings& s = Settings::instance();
    if (key == QLatin1String("rigBaud"))
        return s.rigBaud;
    if (key == QLatin1String("rigDataBits"))
        return s.rigDataBits;
    if (key == QLatin1String("rigParity"))
        return s.rigParity;
    return s.rigPttType;
}
}

// Each test, and each data row, runs between init() and cleanup() with a new controller and no
// settings file. A test first puts its values into Settings and then calls openDialog(), because
// the dialog shows what is stored when it opens.
class RadioSetupDialogTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void firstStartChoosesNoRig();
    void filteredEntryIsTheOneUsed_data();
    void filteredEntryIsTheOneUsed();
    void filterWithoutMatchKeepsModel();
    void storedValueNotOffered_data();
    void storedValueNotOffered();
    void handTypedPortSurvivesRefresh();
    void escapeStoresFields();
    void connectAndDisconnect();
    void testReports_data();
    void testReports();
    void testFailureShowsError();

private:
    void openDialog() {
        dialog = std::make_unique<RadioSetupDialog>(rig.get(), nullptr);
        dialog->show();
    }
    // Both the widget type and the object name have to match, and findChild() gives null
    // otherwise. The helpers below use the result directly, so a name changed in the dialog has to
    // change here too.
    template <typename T> T* child(const char* name) const {
        return dialog->findChild<T*>(QLatin1String(name));
    }
    QComboBox* combo(const char* name) const { return child<QComboBox>(name); }
    void click(const char* name) const { child<QPushButton>(name)->click(); }
    QString status() const { return child<QLabel>("statusLabel")->text(); }

    // Declared before the dialog and so destroyed after it, because the dialog keeps a plain
    // pointer to the controller.
    std::unique_ptr<HamlibController> rig;
    std::unique_ptr<RadioSetupDialog> dialog;
    RigctldRunner rigctld;
};

void RadioSetupDialogTest::init() {
    // The file has to go before load(), which then brings the defaults back into the Settings
    // singleton. Without this, the 2 stop bits left by escapeStoresFields() would reach
    // connectAndDisconnect(), which expects 1.
    QFile::remove(settingsFilePath());
    Settings::instance().load();
    rig = std::make_unique<HamlibController>(nullptr);
}

// The dialog goes first because it points at the controller, and rigctld is stopped last so that
// it is still running while the controller is destroyed. A test skipped before openDialog() is
// fine here: reset() accepts an empty pointer and stop() returns at once when no process runs.
void RadioSetupDialogTest::cleanup() {
    dialog.reset();
    rig.reset();
    rigctld.stop();
}

// Without settings no rig is chosen: nothing can connect until the user
// picks one, and the dummy is there to pick.
void RadioSetupDialogTest::firstStartChoosesNoRig() {
    openDialog();
    QComboBox* models = combo("rigCombo");
    QCOMPARE(models->currentText(), QStringLiteral("0 — No rig"));
    QVERIFY(!child<QPushButton>("connectButton")->isEnabled());
    QVERIFY(!child<QPushButton>("testButton")->isEnabled());
    QVERIFY(models->findText(QStringLiteral("1 — Hamlib Dummy")) >= 0);
    click("closeButton");
    // The default of -1 tells a missing key from a stored 0, which is the value expected here.
    QCOMPARE(settingsFile().value("rigModel").toInt(-1), 0);
}

// The upper-case row checks that case is ignored, and "net rig" that a match may start inside the
// name. In that last row the filter matches the model already chosen, which has to stay chosen.
void RadioSetupDialogTest::filteredEntryIsTheOneUsed_data() {
    QTest::addColumn<int>("stored");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("shown");
    QTest::newRow("no rig, rigctl typed") << 0 << "rigctl" << "2 — Hamlib NET rigctl";
    QTest::newRow("dummy, rigctl typed") << 1 << "RIGCTL" << "2 — Hamlib NET rigctl";
    QTest::newRow("NET rigctl, dummy typed") << 2 << "Hamlib Dummy" << "1 — Hamlib Dummy";
    QTest::newRow("filter matching the chosen model") << 2 << "net rig" << "2 — Hamlib NET rigctl";
}

// Whatever the filter leaves on show is what Connect and Close use.
void RadioSetupDialogTest::filteredEntryIsTheOneUsed() {
    QFETCH(int, stored);
    QFETCH(QString, filter);
    QFETCH(QString, shown);
    // The macro can return from the function it stands in, so it belongs in the test itself and
    // not in a helper, where the test would carry on after a skip.
    START_RIGCTLD_OR_SKIP(rigctld);
    Settings::instance().rigModel = stored;
    Settings::instance().rigPort = rigctld.address();
    openDialog();
    QTest::keyClicks(child<QLineEdit>("rigFilter"), filter);
    QCOMPARE(combo("rigCombo")->currentText(), shown);
    const int model = combo("rigCombo")->currentData().toInt();
    click("connectButton");
    QVERIFY(rig->isConnected());
    QCOMPARE(settingsFile().value("rigModel").toInt(), model);
    // NET rigctl answers with rigctld's dial, the dummy with its own.
    QCOMPARE(rigctld.command("F 7030000"), QStringLiteral("RPRT 0"));
    // One comparison covers both models: with model 2 the dial just set through rigctld has to
    // show, and with model 1 it must not. 7030000 Hz serves because it differs from the 145000000
    // Hz the dummy reports in testReports().
    QCOMPARE(rig->frequencyHz() == 7030000, model == 2);
    click("closeButton");
    QCOMPARE(Settings::instance().rigModel, model);
}

// With the list filtered down to nothing the combo has no current entry to read a model from, so
// the 1 stored on closing has to come from the earlier choice.
void RadioSetupDialogTest::filterWithoutMatchKeepsModel() {
    Settings::instance().rigModel = 1;
    openDialog();
    // Pasted: typed letter by letter, each prefix would show its own match.
    child<QLineEdit>("rigFilter")->setText(QStringLiteral("no such rig anywhere"));
    QCOMPARE(combo("rigCombo")->count(), 0);
    // Nothing on show: nothing to connect.
    QVERIFY(!child<QPushButton>("connectButton")->isEnabled());
    click("closeButton");
    QCOMPARE(Settings::instance().rigModel, 1);
}

// Only the baud rate falls back to an offered value. The data bits and parity combos are left
// without a selection, so their text is empty and closing replaces the stored 6 or 5 with 0.
void RadioSetupDialogTest::storedValueNotOffered_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("combo");
    QTest::addColumn<int>("stored");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("storedOnClose");
    QTest::newRow("baud 300 falls back to 9600") << "rigBaud" << "baudCombo" << 300 << "9600" << 9600;
    QTest::newRow("6 data bits select nothing") << "rigDataBits" << "dataBitsCombo" << 6 << "" << 0;
    QTest::newRow("unknown parity selects nothing") << "rigParity" << "parityCombo" << 5 << "" << 0;
    QTest::newRow("offered value is kept") << "rigPttType" << "pttCombo" << 3 << "RTS line" << 3;
}

void RadioSetupDialogTest::storedValueNotOffered() {
    QFETCH(QString, key);
    QFETCH(QString, combo);
    QFETCH(int, stored);
    rigField(key) = stored;
    openDialog();
    // The fetched string named combo hides the member function, hence this->. QTEST compares with
    // the column of the given name in the current row, so "shown" and "storedOnClose" need no
    // QFETCH.
    QTEST(this->combo(qPrintable(combo))->currentText(), "shown");
    click("closeButton");
    QTEST(rigField(key), "storedOnClose");
    QTEST(settingsFile().value(key).toInt(-1), "storedOnClose");
}

// The blanks around the path keep two rules apart: a refresh leaves the typed text exactly as it
// is, and trimming happens only on the way into the settings.
void RadioSetupDialogTest::handTypedPortSurvivesRefresh() {
    openDialog();
    QComboBox* ports = combo("portCombo");
    ports->lineEdit()->clear();
    QTest::keyClicks(ports->lineEdit(), QStringLiteral(" /dev/rig-by-hand "));
    click("refreshButton");
    QCOMPARE(ports->currentText(), QStringLiteral(" /dev/rig-by-hand "));
    click("closeButton");
    QCOMPARE(Settings::instance().rigPort, QStringLiteral("/dev/rig-by-hand"));  // trimmed
}

void RadioSetupDialogTest::escapeStoresFields() {
    openDialog();
    // Index 1 holds the value 2, so storing the index in place of the entry's value would fail the
    // checks below.
    combo("stopBitsCombo")->setCurrentIndex(1);
    combo("handshakeCombo")->setCurrentIndex(2);
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    QCOMPARE(dialog->result(), int(QDialog::Rejected));
    QCOMPARE(Settings::instance().rigStopBits, 2);
    QCOMPARE(settingsFile().value("rigStopBits").toInt(), 2);
    QCOMPARE(settingsFile().value("rigHandshake").toInt(), 2);
}

// Connecting stores the form first; disconnecting stores nothing.
void RadioSetupDialogTest::connectAndDisconnect() {
    Settings::instance().rigModel = 1;  // the dummy rig
    openDialog();
    QCOMPARE(status(), QStringLiteral("Status: Not connected"));
    QPushButton* connectButton = child<QPushButton>("connectButton");
    combo("pttCombo")->setCurrentIndex(1);
    click("connectButton");
    QVERIFY(rig->isConnected());
    QCOMPARE(Settings::instance().rigPttType, 1);
    QCOMPARE(status(), QStringLiteral("Status: Connected"));
    QCOMPARE(connectButton->text(), QStringLiteral("Disconnect"));

    // An edit made while connected: the same button now disconnects, and the stored value has to
    // stay 1 although the combo shows 2.
    combo("stopBitsCombo")->setCurrentIndex(1);
    click("connectButton");
    QVERIFY(!rig->isConnected());
    QCOMPARE(Settings::instance().rigStopBits, 1);
    QCOMPARE(status(), QStringLiteral("Status: Not connected"));
    QCOMPARE(connectButton->text(), QStringLiteral("Connect"));
}

void RadioSetupDialogTest::testReports_data() {
    QTest::addColumn<bool>("viaRigctld");
    QTest::addColumn<QString>("report");
    // The dummy's 145000000 Hz is reported in kHz with three decimals. In the next row a dial at 0
    // Hz counts as no frequency reported, yet the test still passes as OK.
    QTest::newRow("dummy rig") << false
                               << "Test OK — model 1 (Hamlib Dummy) — 145000.000 kHz";
    QTest::newRow("rig at 0 Hz") << true
                                 << "Test OK — model 2 (Hamlib NET rigctl) — no frequency reported";
}

void RadioSetupDialogTest::testReports() {
    QFETCH(bool, viaRigctld);
    if (viaRigctld) {
        START_RIGCTLD_OR_SKIP(rigctld);
        // rigctld answers "RPRT 0" when a command succeeded. The dial is set before the dialog
        // opens, so the test finds it at 0 Hz.
        QCOMPARE(rigctld.command("F 0"), QStringLiteral("RPRT 0"));
        Settings::instance().rigModel = 2;
        Settings::instance().rigPort = rigctld.address();
    } else {
        Settings::instance().rigModel = 1;
    }
    // RigConfig{} names model 1, so in the rigctld row the rig already open is not the one under
    // test, and the model number in the report shows which of them answered.
    QVERIFY(rig->connectRig(RigConfig{}));  // a test first drops what is open
    openDialog();
    click("testButton");
    QTEST(status(), "report");
    QVERIFY(child<QLabel>("statusLabel")->styleSheet().contains(QStringLiteral("#7fbf7f")));
    QVERIFY(rig->isConnected());
    QCOMPARE(child<QPushButton>("connectButton")->text(), QStringLiteral("Disconnect"));
    QCOMPARE(settingsFile(), QJsonObject());  // a test stores nothing
}

void RadioSetupDialogTest::testFailureShowsError() {
    // The dialog has to keep a model number that Hamlib does not know and leave the Test button
    // enabled, since click() does nothing on a disabled button and no error would appear.
    Settings::instance().rigModel = 999999;
    openDialog();
    click("testButton");
    QCOMPARE(status(), QStringLiteral("Error: Failed to initialise rig model 999999"));
    QVERIFY(child<QLabel>("statusLabel")->styleSheet().contains(QStringLiteral("#cc4444")));
    QCOMPARE(child<QPushButton>("connectButton")->text(), QStringLiteral("Connect"));
}

// Written out in place of QTEST_MAIN because HOME has to change before the application exists and
// before init() asks for the settings path. The folder is declared first, so it is removed only
// after the test object and the application are gone.
int main(int argc, char** argv) {
    QTemporaryDir home;  // the settings file goes to a private home folder
    qputenv("HOME", home.path().toLocal8Bit());
    QApplication app(argc, argv);
    RadioSetupDialogTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "radio_setup_dialog_test.moc"
