/*
 * Checks SendPanel from outside: child widgets are looked up by object name and clicked or typed
 * into, setters are called directly, and signal spies count what the panel reports. Qt Test runs
 * init() and cleanup() around every test function and every data row, so a changed speed or
 * checked button cannot leak into the next case. Spies are created after the preparatory steps
 * whose signals must not be counted, and entries are often taken out so that the next check starts
 * from an empty list.
 */
#include "send_panel.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QtTest>

// Each case builds a fresh panel inside a parent window and drives it
// through its child widgets, the way a user does.
class SendPanelTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    // A slot ending in _data is not run as a test; Qt Test calls it first to fill the table for
    // the slot of the same name.
    void lockStateShownWithoutSignal_data();
    void lockStateShownWithoutSignal();
    void lockClickReportsToggle();
    void farnsworthControls();
    void recordStyleFollowsSetter();
    void typingEmitsWholeLine();
    void settersEmitChanges_data();
    void settersEmitChanges();
    void transmittingState();
    void buttonsEmit();

private:
    // Finds a child by type and object name, so renaming a widget in the panel breaks the tests
    // that ask for it.
    template <typename T>
    T* child(const char* name) const {
        T* widget = panel->findChild<T*>(QString::fromLatin1(name));
        // QVERIFY would not do here: on failure it returns from the enclosing function without a
        // value, and this one must return a pointer.
        if (!widget) qFatal("no child %s", name);
        return widget;
    }

    // The window owns the panel as its Qt parent, so only the window is deleted.
    QWidget* window = nullptr;
    SendPanel* panel = nullptr;
};

void SendPanelTest::init() {
    window = new QWidget;
    panel = new SendPanel(window);
    window->show();
    // Clicks and key presses are meant for a window that is really on screen. If this wait fails,
    // Qt Test skips the test function.
    QVERIFY(QTest::qWaitForWindowExposed(window));
}

void SendPanelTest::cleanup() {
    // This deletes the panel too. The pointer to it is then just cleared, since a second delete
    // would free it twice.
    delete window;
    window = nullptr;
    panel = nullptr;
}

void SendPanelTest::lockStateShownWithoutSignal_data() {
    QTest::addColumn<bool>("startChecked");
    QTest::addColumn<bool>("locked");
    QTest::addColumn<float>("wpm");
    QTest::addColumn<QString>("text");
    // The pair 17.5 and 17.4 pins rounding to the nearest whole number: cutting off the fraction
    // would show 17 for both.
    QTest::newRow("locked rounds up") << false << true << 17.5f << "Lock WPM @ 18";
    QTest::newRow("locked rounds down") << false << true << 17.4f << "Lock WPM @ 17";
    // A locked speed of 0 leaves the number off the caption.
    QTest::newRow("locked without speed") << false << true << 0.0f << "Lock WPM";
    // In every row startChecked is the opposite of locked, so the setter really has to flip the
    // button, and a toggle signal that slipped through would be caught.
    QTest::newRow("unlocked from checked") << true << false << 0.0f << "Lock WPM";
    QTest::newRow("unlocked ignores speed") << true << false << 25.0f << "Lock WPM";
}

void SendPanelTest::lockStateShownWithoutSignal() {
    QFETCH(bool, startChecked);
    QFETCH(bool, locked);
    QFETCH(float, wpm);
    QFETCH(QString, text);
    auto* lock = child<QPushButton>("wpmLockBtn");
    // Done before the spy exists, because this change may itself be reported as a toggle.
    lock->setChecked(startChecked);
    QSignalSpy toggles(panel, &SendPanel::wpmLockToggled);

    panel->setWpmLockState(locked, wpm);
    QCOMPARE(lock->isChecked(), locked);
    QCOMPARE(lock->text(), text);
    QCOMPARE(toggles.count(), 0);
}

void SendPanelTest::lockClickReportsToggle() {
    auto* lock = child<QPushButton>("wpmLockBtn");
    QCOMPARE(lock->text(), QString("Lock WPM"));
    QVERIFY(lock->isCheckable());
    QSignalSpy toggles(panel, &SendPanel::wpmLockToggled);
    // The first click locks and the second unlocks, giving one report of true and one of false.
    QTest::mouseClick(lock, Qt::LeftButton);
    QTest::mouseClick(lock, Qt::LeftButton);
    QCOMPARE(toggles.count(), 2);
    QCOMPARE(toggles.at(0).at(0).toBool(), true);
    QCOMPARE(toggles.at(1).at(0).toBool(), false);
}

void SendPanelTest::farnsworthControls() {
    auto* check = child<QCheckBox>("farnsworthCheck");
    auto* spin = child<QSpinBox>("farnsworthSpin");
    QSignalSpy changes(panel, &SendPanel::farnsworthChanged);
    QVERIFY(!spin->isEnabled());

    // A disabled spin box refuses user input but still accepts values from code, which lets the
    // silent case be tested.
    spin->setValue(12);  // unchecked: no report
    QCOMPARE(changes.count(), 0);
    // Leaves a known speed behind for the report that checking the box triggers.
    spin->setValue(10);

    QTest::mouseClick(check, Qt::LeftButton);
    QVERIFY(spin->isEnabled());
    QCOMPARE(changes.count(), 1);
    // Taking the entry out empties the spy, so the next report is again the first in the list.
    QCOMPARE(changes.takeFirst(), (QVariantList{true, 10}));

    spin->setValue(14);
    QCOMPARE(changes.takeFirst(), (QVariantList{true, 14}));

    QTest::mouseClick(check, Qt::LeftButton);
    QVERIFY(!spin->isEnabled());
    // Switching off still reports the speed, here the 14 set before, together with false.
    QCOMPARE(changes.takeFirst(), (QVariantList{false, 14}));
    QVERIFY(!panel->farnsworthEnabled());

    // The setter checks the box first, so the old speed is reported before
    // the new one.
    panel->setFarnsworth(true, 18);
    // The box was off at 14, so checking it gives (true, 14) and the change to 18 gives (true,
    // 18). Setting the speed first would give a single report, as spin changes are silent while
    // the box is off.
    QCOMPARE(changes.count(), 2);
    QCOMPARE(changes.at(0), (QVariantList{true, 14}));
    QCOMPARE(changes.at(1), (QVariantList{true, 18}));
    QVERIFY(panel->farnsworthEnabled());
    QCOMPARE(panel->farnsworthWpm(), 18);
}

void SendPanelTest::recordStyleFollowsSetter() {
    auto* record = child<QPushButton>("recordBtn");
    QCOMPARE(record->text(), QString::fromUtf8("Record"));
    QVERIFY(!record->icon().isNull());  // drawn, so no font can lack it
    // Read before the first click, so that the return to normal can be checked without assuming a
    // theme colour.
    const QColor normal = record->palette().color(QPalette::ButtonText);
    QSignalSpy toggles(panel, &SendPanel::recordToggled);

    QTest::mouseClick(record, Qt::LeftButton);
    QCOMPARE(toggles.takeFirst(), QVariantList{true});
    // The click alone sets the recording look; no setRecording call has been made yet.
    QCOMPARE(record->property("recording").toBool(), true);
    QCOMPARE(record->palette().color(QPalette::ButtonText), QColor("#ff4444"));

    // The recording could not start: the button stays checked but drawn
    // normally, and the next click stops it.
    panel->setRecording(false);
    QVERIFY(record->isChecked());
    QCOMPARE(record->property("recording").toBool(), false);
    QCOMPARE(record->palette().color(QPalette::ButtonText), normal);
    QCOMPARE(toggles.count(), 0);

    // The button was still checked after setRecording(false), so this click unchecks it and
    // reports false.
    QTest::mouseClick(record, Qt::LeftButton);
    QVERIFY(!record->isChecked());
    QCOMPARE(toggles.takeFirst(), QVariantList{false});

    // A refused recording: unchecked and plain, and nothing to stop.
    QTest::mouseClick(record, Qt::LeftButton);
    QCOMPARE(toggles.takeFirst(), QVariantList{true});
    // Unlike setRecording(false) above, this also clears the checked state, and it does so
    // silently.
    panel->cancelRecording();
    QVERIFY(!record->isChecked());
    QCOMPARE(record->property("recording").toBool(), false);
    QCOMPARE(toggles.count(), 0);
}

void SendPanelTest::typingEmitsWholeLine() {
    auto* line = child<QLineEdit>("sendLine");
    QCOMPARE(line->placeholderText(), QString::fromUtf8("Type to send… (starts immediately)"));
    QSignalSpy edits(panel, &SendPanel::textEdited);

    QTest::keyClicks(line, "CQ ");
    // Three keys give three reports, each holding the line so far: "C", "CQ" and "CQ ".
    QCOMPARE(edits.count(), 3);
    QCOMPARE(edits.at(0).at(0).toString(), QString("C"));
    QCOMPARE(edits.at(2).at(0).toString(), QString("CQ "));
    QTest::keyClick(line, Qt::Key_Backspace);
    QCOMPARE(edits.last().at(0).toString(), QString("CQ"));

    // Drops the typing reports so that the zero below speaks for setText alone.
    edits.clear();
    panel->setText("DE DL1ABC");  // the main window trimming sent text
    QCOMPARE(edits.count(), 0);
    QCOMPARE(panel->text(), QString("DE DL1ABC"));
}

void SendPanelTest::settersEmitChanges_data() {
    QTest::addColumn<bool>("tone");  // false: speed
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("emitted");  // number of signals
    QTest::addColumn<double>("shown");
    QTest::newRow("speed changed") << false << 25.0 << 1 << 25.0;
    // This row relies on a new panel starting at 20 WPM, and "tone unchanged" on one starting at
    // 800 Hz. Changing either default means changing its row.
    QTest::newRow("speed unchanged") << false << 20.0 << 0 << 20.0;
    // 250 is cut to the upper speed limit of 100, and the signal carries 100, not the requested
    // value. The tone row with 50 does the same at the lower limit.
    QTest::newRow("speed clamped") << false << 250.0 << 1 << 100.0;
    QTest::newRow("tone changed") << true << 650.0 << 1 << 650.0;
    QTest::newRow("tone unchanged") << true << 800.0 << 0 << 800.0;
    QTest::newRow("tone clamped") << true << 50.0 << 1 << 100.0;
    QTest::newRow("tone rounded to whole hertz") << true << 700.4 << 1 << 700.0;
}

void SendPanelTest::settersEmitChanges() {
    QFETCH(bool, tone);
    QFETCH(double, value);
    QFETCH(int, emitted);
    QFETCH(double, shown);
    QSignalSpy speed(panel, &SendPanel::wpmChanged);
    QSignalSpy freq(panel, &SendPanel::freqChanged);
    if (tone)
        panel->setToneHz(static_cast<float>(value));
    else
        panel->setWpm(static_cast<int>(value));

    // Picks the spy that should have fired; the next check holds the other one to silence, so a
    // speed change cannot report a tone or the reverse.
    QSignalSpy& spy = tone ? freq : speed;
    QCOMPARE((tone ? speed : freq).count(), 0);
    QCOMPARE(spy.count(), emitted);
    if (tone) {
        QCOMPARE(panel->toneHz(), static_cast<float>(shown));
        // Without a signal there is no entry 0 to read, hence the condition.
        if (emitted) QCOMPARE(spy.at(0).at(0).toFloat(), static_cast<float>(shown));
    } else {
        QCOMPARE(panel->wpm(), static_cast<int>(shown));
        if (emitted) QCOMPARE(spy.at(0).at(0).toInt(), static_cast<int>(shown));
    }
}

void SendPanelTest::transmittingState() {
    auto* abort = child<QPushButton>("abortBtn");
    auto* status = child<QLabel>("statusLabel");
    // Abort is available only during a transmission, so a new panel starts with it disabled.
    QVERIFY(!abort->isEnabled());
    QCOMPARE(status->text(), QString("Ready"));

    panel->setTransmitting(true);
    QVERIFY(abort->isEnabled());
    QCOMPARE(status->text(), QString::fromUtf8("Transmitting…"));
    QCOMPARE(status->styleSheet(), QString("color: #a0ffa0;"));

    panel->setTransmitting(false);
    QVERIFY(!abort->isEnabled());
    QCOMPARE(status->text(), QString("Ready"));
    QCOMPARE(status->styleSheet(), QString("color: #e8e0d0;"));
}

void SendPanelTest::buttonsEmit() {
    QSignalSpy aborts(panel, &SendPanel::abortClicked);
    QSignalSpy rescans(panel, &SendPanel::wpmRescanClicked);
    auto* abort = child<QPushButton>("abortBtn");
    // The button is still disabled here, so the click must not get through.
    QTest::mouseClick(abort, Qt::LeftButton);  // disabled: nothing
    QCOMPARE(aborts.count(), 0);
    panel->setTransmitting(true);
    QTest::mouseClick(abort, Qt::LeftButton);
    QCOMPARE(aborts.count(), 1);

    auto* scan = child<QPushButton>("wpmRescanBtn");
    QCOMPARE(scan->text(), QString::fromUtf8("⟳ Scan WPM"));
    QTest::mouseClick(scan, Qt::LeftButton);
    QCOMPARE(rescans.count(), 1);
}

// Creates the QApplication that widgets need and runs the private slots. The include after it
// brings in the moc output, needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(SendPanelTest)
#include "send_panel_test.moc"
