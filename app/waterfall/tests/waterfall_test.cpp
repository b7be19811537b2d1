/*
 * Checks the waterfall from its pure arithmetic up to the painted widget. The first tests call the
 * scale functions and the spectrum analyser directly with values worked out by hand. The others
 * build a real widget, feed it synthetic tones and noise, and read back its getters, its signals
 * or a grabbed picture. Tests that count frames stop the widget's own timer first and call onTimer
 * by name, so that buffer contents and columns depend on the test alone. Dialogs and menus block
 * their caller, so the step that answers them is queued before they are opened.
 */
#include "spectrum_analyser.h"
#include "waterfall_scale.h"
#include "waterfall_widget.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QMenu>
#include <QPushButton>
#include <QDialogButtonBox>
#include <QSignalSpy>
#include <QTimer>
#include <QWheelEvent>
#include <QtTest>

#include <cmath>
#include <functional>
#include <vector>

namespace {

constexpr float kRateHz = 48000.0f;

// The phase starts at zero on each call, so two blocks made separately do not join smoothly unless
// the first holds whole cycles.
std::vector<float> tone(int count, float hz, float amplitude) {
    std::vector<float> out(count);
    for (int i = 0; i < count; ++i)
        out[i] = amplitude * std::sin(6.2831853f * hz * static_cast<float>(i) / kRateHz);
    return out;
}

// Adds white noise (a fixed sequence) of the given peak amplitude, as any
// real receiver's audio carries.
std::vector<float> withNoise(std::vector<float> samples, float amplitude, unsigned seed = 1) {
    // The samples were taken by value, so the caller's clean signal is untouched and can be mixed
    // with other noise later.
    for (float& v : samples) {
        seed = seed * 1664525u + 1013904223u;
        // Dropping the low 8 bits leaves a 24-bit number from 0 to 16777215, which the division
        // and the subtraction bring into -1 to just under 1. Unsigned overflow in the step above
        // wraps by definition, so a seed gives the same noise on every run.
        v += amplitude * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
    }
    return samples;
}

// Runs `step` on the next modal dialog or popup once it is open.
void whenModalOpens(std::function<void(QWidget*)> step) {
    // A zero timeout fires only when an event loop next runs. The caller goes on to open the
    // dialog or menu, and the nested loop that it starts is what runs this step.
    QTimer::singleShot(0, qApp, [step] {
        // A menu is a popup and not a modal widget, so both have to be asked for.
        QWidget* modal = QApplication::activePopupWidget();
        if (!modal) modal = QApplication::activeModalWidget();
        QVERIFY(modal);
        step(modal);
    });
}

// The mask drops the alpha byte, which is 0xff in an opaque picture and would make black count as
// a colour.
bool columnHasColour(const QImage& picture, int x) {
    for (int y = 0; y < picture.height(); ++y)
        if ((picture.pixel(x, y) & 0xffffff) != 0) return true;
    return false;
}

// Above the floor: the floor and the noise are drawn in dark blue, anything
// standing out of them has green or red in it.
bool standsOut(QRgb pixel) { return qRed(pixel) > 0 || qGreen(pixel) > 0; }

}  // namespace

// Qt Test runs each private slot as a test of its own. A slot with the same name plus _data fills
// the table first, and the test then runs once per row, with QFETCH reading the columns.
class WaterfallTest : public QObject {
    Q_OBJECT

private slots:
    void rowShowsBin_data();
    void rowShowsBin();
    void levelColour_data();
    void levelColour();
    void spectrumOfKnownSignals();
    void averageAndPeakLines();

    void tickConsumesWholeFrames_data();
    void tickConsumesWholeFrames();
    void timerDrivesAnalysis();
    void zeroWidthWidgetStillConsumes();
    void absurdRangePaintsPromptly();

    void setGainClamps_data();
    void setGainClamps();
    void wheelStepsGain_data();
    void wheelStepsGain();
    void clickTunesToRowFrequency_data();
    void clickTunesToRowFrequency();
    void rangeDialog_data();
    void rangeDialog();
    void contextMenuSwitchesMode();
    void historyUntilModeSwitch_data();
    void historyUntilModeSwitch();
    void keyedSignalsOverDarkFloor();
    void clickSnapsToPeak_data();
    void clickSnapsToPeak();
    void arrowKeysStepTheTone();
    void callLabelsSitOnTheirTones();
};

void WaterfallTest::rowShowsBin_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("bin");
    // 48000 Hz gives 23.4375 Hz bins; range 200-2000 Hz on 181 rows.
    QTest::newRow("top row") << 0 << 85;
    // Row 90 is 2000 - 1800 * 90 / 181 = 1104.97 Hz, and divided by 23.4375 that is 47.15,
    // truncated to bin 47. Row 180 is 209.94 Hz or 8.96 bins, which shows that the bin is
    // truncated and not rounded.
    QTest::newRow("middle row") << 90 << 47;
    QTest::newRow("bottom row") << 180 << 8;
}

void WaterfallTest::rowShowsBin() {
    QFETCH(int, row);
    QFETCH(int, bin);
    const float hz = waterfall::rowFrequencyHz(row, 181, 200.0f, 2000.0f);
    QCOMPARE(waterfall::frequencyBin(hz, kRateHz), bin);
    // Clicks and markers use opposite conversions, so a row turned into a frequency has to come
    // back as the same row.
    QCOMPARE(waterfall::frequencyRow(hz, 181, 200.0f, 2000.0f), row);
}

void WaterfallTest::levelColour_data() {
    QTest::addColumn<float>("levelDb");
    QTest::addColumn<float>("gainDb");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("far below peak") << -80.0f << 0.0f << QColor(0, 0, 0);
    QTest::newRow("bottom of range") << -50.0f << 0.0f << QColor(0, 0, 0);
    // -42 dB is 0.16 of the way up the 50 dB scale, and 512 * 0.16 = 81.92 is truncated to 81.
    QTest::newRow("dark blue") << -42.0f << 0.0f << QColor(0, 0, 81);
    QTest::newRow("first knee") << -37.5f << 0.0f << QColor(0, 0, 128);
    // -31 dB is at 0.38, which is 0.52 of the second quarter: green is 192 * 0.52 = 99.84 and blue
    // 127 * 0.52 + 128 = 194.04, both truncated.
    QTest::newRow("blue to cyan") << -31.0f << 0.0f << QColor(0, 99, 194);
    QTest::newRow("second knee") << -25.0f << 0.0f << QColor(0, 192, 255);
    QTest::newRow("cyan to yellow") << -22.0f << 0.0f << QColor(61, 192, 193);
    QTest::newRow("third knee") << -12.5f << 0.0f << QColor(255, 192, 0);
    // -8 dB is at 0.84, or 0.36 of the last quarter, so green has fallen to 192 * 0.64 = 122.88.
    QTest::newRow("yellow to red") << -8.0f << 0.0f << QColor(255, 122, 0);
    QTest::newRow("peak") << 0.0f << 0.0f << QColor(255, 0, 0);
    QTest::newRow("gain lifts") << -10.0f << 10.0f << QColor(255, 0, 0);
    QTest::newRow("gain lowers") << 0.0f << -42.0f << QColor(0, 0, 81);
    // Every comparison with NaN is false, so the level falls through to zero and black before any
    // cast to int.
    QTest::newRow("not a number") << std::nanf("") << 0.0f << QColor(0, 0, 0);
}

void WaterfallTest::levelColour() {
    QFETCH(float, levelDb);
    QFETCH(float, gainDb);
    QFETCH(QColor, colour);
    QCOMPARE(QColor(waterfall::levelColour(levelDb, gainDb)), colour);
}

void WaterfallTest::spectrumOfKnownSignals() {
    SpectrumAnalyser analyser;
    // A tone centred on bin 100: the Hann window leaves amplitude * N / 4.
    std::vector<float> frame(SpectrumAnalyser::kFrameSize);
    for (int i = 0; i < SpectrumAnalyser::kFrameSize; ++i)
        frame[i] = std::cos(6.2831853f * 100.0f * static_cast<float>(i) / 2048.0f);
    // The result is a reference and not a copy, so this line is checked in full before the
    // analyser is called again.
    const std::vector<float>& line = analyser.magnitudes(frame.data());
    QCOMPARE(static_cast<int>(line.size()), SpectrumAnalyser::kBins);
    QCOMPARE(line[100], 512.0f);
    QCOMPARE(line[99], 256.0f);
    QVERIFY(line[98] < 0.01f);
    QVERIFY(line[1024] < 0.01f);

    // A constant: the window's sum in bin 0, half of it in bin 1.
    std::fill(frame.begin(), frame.end(), 1.0f);
    const std::vector<float>& dc = analyser.magnitudes(frame.data());
    QCOMPARE(dc[0], 1024.0f);
    QCOMPARE(dc[1], 512.0f);
    QVERIFY(dc[2] < 0.01f);
}

void WaterfallTest::averageAndPeakLines() {
    SpectrumAnalyser analyser;
    const std::vector<float> loud = {4.0f, 8.0f};
    const std::vector<float> quiet = {0.0f, 4.0f};

    // A constant input averages to itself from the first frame on, through
    // the switch from plain mean to exponential average.
    for (int frame = 1; frame <= 6; ++frame)
        QCOMPARE(analyser.averaged(loud), loud);
    // Then each new frame weighs a quarter.
    QCOMPARE(analyser.averaged(quiet), (std::vector<float>{3.0f, 7.0f}));

    // Clearing also restarts the frame count. The second frame is therefore averaged plainly, (0 +
    // 4) / 2 = 2 and (4 + 8) / 2 = 6, where the exponential weight would have given 1 and 5.
    analyser.clearHistory();
    QCOMPARE(analyser.averaged(quiet), quiet);
    QCOMPARE(analyser.averaged(loud), (std::vector<float>{2.0f, 6.0f}));

    QCOMPARE(analyser.peakHeld(loud), loud);
    QCOMPARE(analyser.peakHeld(quiet), loud);
    // Each bin keeps its own maximum: the first rises from 4 to 5 while the second stays at 8.
    QCOMPARE(analyser.peakHeld((std::vector<float>{5.0f, 1.0f})), (std::vector<float>{5.0f, 8.0f}));
    analyser.clearHistory();
    QCOMPARE(analyser.peakHeld(quiet), quiet);
}

void WaterfallTest::tickConsumesWholeFrames_data() {
    QTest::addColumn<int>("added");
    QTest::addColumn<int>("buffered");
    QTest::addColumn<int>("frames");
    QTest::addColumn<int>("remaining");
    QTest::newRow("less than a frame") << 2000 << 2000 << 0 << 2000;
    // A frame takes 2048 samples but only 1024 are dropped after it, so 3000 leaves 1976, too few
    // for another frame.
    QTest::newRow("one frame") << 3000 << 3000 << 1 << 1976;
    // Frames start with 4096, 3072 and 2048 samples in the buffer, and the 1024 left over are the
    // second half of the last frame.
    QTest::newRow("three overlapping frames") << 4096 << 4096 << 3 << 1024;
    // One tick stops after eight frames, so 8 * 1024 = 8192 samples go and the rest waits for
    // later ticks.
    QTest::newRow("full buffer") << 32768 << 32768 << 8 << 24576;
    // The buffer holds 32768 samples, so the oldest 7232 are discarded on adding and the tick then
    // behaves as for a full buffer.
    QTest::newRow("overflow keeps newest") << 40000 << 32768 << 8 << 24576;
}

// The picture shows one new column per analysed frame at the right edge.
void WaterfallTest::tickConsumesWholeFrames() {
    QFETCH(int, added);
    QFETCH(int, buffered);
    QFETCH(int, frames);
    QFETCH(int, remaining);

    QWidget parent;
    WaterfallWidget waterfall(&parent);
    parent.findChild<QTimer*>()->stop();  // the test drives the ticks itself
    waterfall.resize(64, 181);
    // A range with no scale ticks and no markers leaves only the spectrum.
    waterfall.setFreqRange(1010.0f, 1090.0f);
    // At 0 Hz the marker's row is far below the bottom of the picture, so it colours no column.
    waterfall.setRxFreq(0.0f);
    parent.show();  // a hidden widget is sent a resize, which clears the picture, on every grab
    QVERIFY(QTest::qWaitForWindowExposed(&parent));

    // The tone lies inside the narrow range, so every analysed frame leaves some colour in its
    // column.
    const std::vector<float> block = tone(added, 1050.0f, 0.5f);
    waterfall.addSamples(block.data(), added, kRateHz);
    QCOMPARE(waterfall.bufferedSampleCount(), buffered);
    QVERIFY(QMetaObject::invokeMethod(&waterfall, "onTimer"));
    QCOMPARE(waterfall.bufferedSampleCount(), remaining);

    const QImage picture = waterfall.grab().toImage();
    for (int x = 0; x < picture.width(); ++x)
        QCOMPARE(columnHasColour(picture, x), x >= picture.width() - frames);
}

void WaterfallTest::timerDrivesAnalysis() {
    QWidget parent;
    WaterfallWidget waterfall(&parent);
    waterfall.resize(64, 181);
    QCOMPARE(parent.findChild<QTimer*>()->interval(), 40);
    const std::vector<float> block = tone(3000, 700.0f, 0.5f);
    waterfall.addSamples(block.data(), 3000, kRateHz);
    // This test leaves the timer running and the macro spins the event loop until the value
    // appears. 1976 is less than a frame, so further ticks cannot move the count past it.
    QTRY_COMPARE(waterfall.bufferedSampleCount(), 1976);
}

// A splitter can squeeze the widget to nothing; analysis must not divide by
// the zero width.
void WaterfallTest::zeroWidthWidgetStillConsumes() {
    QWidget parent;
    WaterfallWidget waterfall(&parent);
    parent.findChild<QTimer*>()->stop();
    waterfall.resize(0, 181);
    // A hidden widget gets its resize event late. Grabbing delivers it, so the zero width is in
    // force before the tick.
    waterfall.grab();
    const std::vector<float> block = tone(3000, 700.0f, 0.5f);
    waterfall.addSamples(block.data(), 3000, kRateHz);
    QVERIFY(QMetaObject::invokeMethod(&waterfall, "onTimer"));
    QCOMPARE(waterfall.bufferedSampleCount(), 1976);
}

// The range comes from the settings file unchecked; a huge one must not
// make the scale loop run for ever.
void WaterfallTest::absurdRangePaintsPromptly() {
    QWidget parent;
    WaterfallWidget waterfall(&parent);
    waterfall.resize(64, 181);
    waterfall.setFreqRange(0.0f, 1e12f);
    QElapsedTimer clock;
    clock.start();
    waterfall.grab();
    QVERIFY(clock.elapsed() < 5000);
}

void WaterfallTest::setGainClamps_data() {
    QTest::addColumn<float>("requested");
    QTest::addColumn<float>("stored");
    QTest::newRow("inside") << 12.5f << 12.5f;
    QTest::newRow("above") << 45.0f << 30.0f;
    QTest::newRow("below") << -31.0f << -30.0f;
}

void WaterfallTest::setGainClamps() {
    QFETCH(float, requested);
    QFETCH(float, stored);
    QWidget parent;
    WaterfallWidget waterfall(&parent);
    QSignalSpy spy(&waterfall, &WaterfallWidget::gainChanged);
    waterfall.setGain(requested);
    QCOMPARE(waterfall.gainDb(), stored);
    // The signal must go out once and carry the clamped value, so that a listener storing it never
    // keeps a gain outside -30 to 30 dB.
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toFloat(), stored);
}

void WaterfallTest::wheelStepsGain_data() {
    QTest::addColumn<float>("startDb");
    QTest::addColumn<int>("delta");
    QTest::addColumn<float>("endDb");
    QTest::newRow("up") << 0.0f << 120 << 3.0f;
    QTest::newRow("down") << 0.0f << -120 << -3.0f;
    // A step at the limit changes nothing, yet the signal is still expected once, as for every
    // other row.
    QTest::newRow("up at the top") << 30.0f << 120 << 30.0f;
    QTest::newRow("down near the bottom") << -28.5f << -120 << -30.0f;
}

void WaterfallTest::wheelStepsGain() {
    QFETCH(float, startDb);
    QFETCH(int, delta);
    QFETCH(float, endDb);
    QWidget parent;
    WaterfallWidget waterfall(&parent);
    waterfall.resize(64, 181);
    waterfall.setGain(startDb);
    // The spy is attached after the starting gain is set, or that call would be counted as well.
    QSignalSpy spy(&waterfall, &WaterfallWidget::gainChanged);
    // The fourth argument is the angle delta, in eighths of a degree: 120 is one notch of an
    // ordinary wheel and moves the gain by 3 dB. The pixel delta before it is left empty.
    QWheelEvent wheel(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&waterfall, &wheel);
    QVERIFY(wheel.isAccepted());
    QCOMPARE(waterfall.gainDb(), endDb);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toFloat(), endDb);
}

void WaterfallTest::clickTunesToRowFrequency_data() {
    QTest::addColumn<int>("y");
    QTest::addColumn<float>("hz");
    QTest::newRow("top") << 0 << 2000.0f;
    // No audio has been added, so there is no peak to snap to and the result must be the row's own
    // frequency, here 1104.97 Hz.
    QTest::newRow("middle") << 90 << 2000.0f - 1800.0f * 90.0f / 181.0f;
    QTest::newRow("bottom") << 180 << 2000.0f - 1800.0f * 180.0f / 181.0f;
}

void WaterfallTest::clickTunesToRowFrequency() {
    QFETCH(int, y);
    QFETCH(float, hz);
    QWidget parent;
    WaterfallWidget waterfall(&parent);
    waterfall.resize(64, 181);
    QSignalSpy clicks(&waterfall, &WaterfallWidget::frequencyClicked);

    QTest::mouseClick(&waterfall, Qt::RightButton, {}, QPoint(20, y));
    QCOMPARE(clicks.count(), 0);
    // 800 Hz is the tone a new widget starts with, so the right button has neither tuned nor
    // signalled.
    QCOMPARE(waterfall.rxHz(), 800.0f);

    QTest::mouseClick(&waterfall, Qt::LeftButton, {}, QPoint(20, y));
    QCOMPARE(clicks.count(), 1);
    QCOMPARE(clicks.at(0).at(0).toFloat(), hz);
    QCOMPARE(waterfall.rxHz(), hz);
}

void WaterfallTest::rangeDialog_data() {
    QTest::addColumn<double>("typedMin");
    QTest::addColumn<double>("typedMax");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<bool>("changes");
    QTest::addColumn<float>("minHz");
    QTest::addColumn<float>("maxHz");
    QTest::newRow("valid") << 300.0 << 2500.0 << true << true << 300.0f << 2500.0f;
    // Pressing OK on an empty or reversed range leaves the old range in place and sends no signal.
    QTest::newRow("min above max") << 1500.0 << 1200.0 << true << false << 200.0f << 2000.0f;
    QTest::newRow("min equals max") << 1200.0 << 1200.0 << true << false << 200.0f << 2000.0f;
    // The spin boxes limit what is typed to 50 and 8000 Hz, and the clamped pair is then accepted
    // as a valid range.
    QTest::newRow("clamped to the boxes") << 10.0 << 9000.0 << true << true << 50.0f << 8000.0f;
    QTest::newRow("cancelled") << 300.0 << 2500.0 << false << false << 200.0f << 2000.0f;
}

void WaterfallTest::rangeDialog() {
    QFETCH(double, typedMin);
    QFETCH(double, typedMax);
    QFETCH(bool, ok);
    QFETCH(bool, changes);
    QFETCH(float, minHz);
    QFETCH(float, maxHz);

    QWidget parent;
    WaterfallWidget waterfall(&parent);
    QSignalSpy spy(&waterfall, &WaterfallWidget::freqRangeChanged);
    // This has to be queued before the dialog is opened, because the call that opens it returns
    // only after the dialog has closed.
    whenModalOpens([=](QWidget* modal) {
        auto* dialog = qobject_cast<QDialog*>(modal);
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QString("Waterfall Frequency Range"));
        auto* minSpin = dialog->findChild<QDoubleSpinBox*>("minSpin");
        auto* maxSpin = dialog->findChild<QDoubleSpinBox*>("maxSpin");
        QCOMPARE(minSpin->value(), 200.0);
        QCOMPARE(maxSpin->suffix(), QString(" Hz"));
        minSpin->setValue(typedMin);
        maxSpin->setValue(typedMax);
        auto* buttons = dialog->findChild<QDialogButtonBox*>();
        buttons->button(ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
    });
    QVERIFY(QMetaObject::invokeMethod(&waterfall, "openRangeDialog"));

    QCOMPARE(spy.count(), changes ? 1 : 0);
    if (changes) {
        QCOMPARE(spy.at(0).at(0).toFloat(), minHz);
        QCOMPARE(spy.at(0).at(1).toFloat(), maxHz);
    }
    QCOMPARE(waterfall.minHz(), minHz);
    QCOMPARE(waterfall.maxHz(), maxHz);
}

void WaterfallTest::contextMenuSwitchesMode() {
    QWidget parent;
    WaterfallWidget waterfall(&parent);
    waterfall.resize(64, 181);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    waterfall.setGain(6.0f);
    QSignalSpy gain(&waterfall, &WaterfallWidget::gainChanged);

    QStringList texts;
    QString checked;
    // Opens the menu, records its entries and the checked one, then triggers the wanted entry. The
    // recording comes first, so `checked` tells the mode before the choice and not after it.
    auto chooseFromMenu = [&](const QString& entry) {
        whenModalOpens([&, entry](QWidget* popup) {
            auto* menu = qobject_cast<QMenu*>(popup);
            QVERIFY(menu);
            texts.clear();
            for (QAction* action : menu->actions()) {
                texts << action->text();
                if (action->isChecked()) checked = action->text();
            }
            for (QAction* action : menu->actions())
                if (action->text() == entry) action->trigger();
            // Triggering an action from code does not close the menu, and without this its event
            // loop would keep the test waiting.
            menu->close();
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10), waterfall.mapToGlobal(QPoint(10, 10)));
        QApplication::sendEvent(&waterfall, &event);
    };

    chooseFromMenu("Average (smooth)");
    // The empty strings are separators, and the last entry includes the current range, here the
    // default one.
    QCOMPARE(texts, (QStringList{"Current (raw)", "Average (smooth)", "Cumulative (peak hold)", "", "Reset gain",
                                 "", QString::fromUtf8("Set frequency range…  (200–2000 Hz)")}));
    QCOMPARE(checked, QString("Current (raw)"));
    QCOMPARE(waterfall.mode(), WaterfallWidget::Average);

    chooseFromMenu("Reset gain");
    // The second opening shows that the check mark has followed the mode chosen in the first.
    QCOMPARE(checked, QString("Average (smooth)"));
    QCOMPARE(waterfall.gainDb(), 0.0f);
    QCOMPARE(gain.count(), 1);
    QCOMPARE(gain.at(0).at(0).toFloat(), 0.0f);
}

void WaterfallTest::historyUntilModeSwitch_data() {
    QTest::addColumn<WaterfallWidget::DisplayMode>("mode");
    QTest::addColumn<bool>("switchAway");
    QTest::addColumn<bool>("oldToneShown");
    QTest::newRow("current: no history") << WaterfallWidget::Current << false << false;
    // Eight new frames at a weight of 0.25 leave the older ones 0.75^8, about a tenth of the
    // average: faint, but still above the floor.
    QTest::newRow("average: old tone fades") << WaterfallWidget::Average << false << true;
    QTest::newRow("average after switch") << WaterfallWidget::Average << true << false;
    QTest::newRow("peak hold kept") << WaterfallWidget::Cumulative << false << true;
    QTest::newRow("peak hold after switch") << WaterfallWidget::Cumulative << true << false;
}

// Eight frames after a tone ended, the averaged line still shows it faintly
// and peak hold fully; leaving the mode and coming back starts from nothing.
void WaterfallTest::historyUntilModeSwitch() {
    QFETCH(WaterfallWidget::DisplayMode, mode);
    QFETCH(bool, switchAway);
    QFETCH(bool, oldToneShown);
    QWidget parent;
    WaterfallWidget waterfall(&parent);
    parent.findChild<QTimer*>()->stop();
    waterfall.resize(64, 181);
    waterfall.setFreqRange(600.0f, 1400.0f);
    waterfall.setRxFreq(0.0f);
    waterfall.setMode(mode);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    // Rows clear of the scale labels: 750 Hz on row 147, 1150 Hz on row 56.
    const int oldRow = 147;
    const int newRow = 56;

    const std::vector<float> oldTone = withNoise(tone(32768, 750.0f, 0.5f), 0.001f);
    waterfall.addSamples(oldTone.data(), 32768, kRateHz);
    while (waterfall.bufferedSampleCount() >= 2048) QMetaObject::invokeMethod(&waterfall, "onTimer");
    // Coming back to the same mode is the point: only a cleared history can make the first tone
    // vanish from it.
    if (switchAway) {
        waterfall.setMode(WaterfallWidget::Current);
        waterfall.setMode(mode);
    }
    // A full buffer of the second tone pushes out the first tone's last
    // half frame, so the next frames hold the second tone only.
    const std::vector<float> newTone = withNoise(tone(32768, 1150.0f, 0.5f), 0.001f, 7);
    waterfall.addSamples(newTone.data(), 32768, kRateHz);
    QVERIFY(QMetaObject::invokeMethod(&waterfall, "onTimer"));

    const QImage picture = waterfall.grab().toImage();
    // New columns enter at the right edge, so this is the last of the eight frames just analysed.
    const int x = picture.width() - 1;
    QVERIFY(standsOut(picture.pixel(x, newRow)));
    QCOMPARE(standsOut(picture.pixel(x, oldRow)), oldToneShown);
}

// Key-up columns and bare noise stay dark at the default gain, a keyed
// signal shows in its key-down columns only, and a signal 40 dB weaker
// than a strong one next to it still stands out.
void WaterfallTest::keyedSignalsOverDarkFloor() {
    QWidget parent;
    WaterfallWidget waterfall(&parent);
    parent.findChild<QTimer*>()->stop();
    waterfall.resize(64, 181);
    waterfall.setRxFreq(0.0f);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    const int strongRow = waterfall::frequencyRow(700.0f, 181, 200.0f, 2000.0f);
    const int weakRow = waterfall::frequencyRow(1300.0f, 181, 200.0f, 2000.0f);
    const int noiseRow = waterfall::frequencyRow(1700.0f, 181, 200.0f, 2000.0f);
    // After the first tick 1024 samples remain, so each later one has 9216, analyses eight frames
    // and leaves 1024 again.
    constexpr int kBlock = 8192;  // eight hops: each tick draws the block just added
    std::vector<float> down = tone(kBlock, 700.0f, 0.3f);
    // 0.003 against 0.3 is a ratio of 100, the 40 dB between the weak and the strong signal.
    const std::vector<float> weak = tone(kBlock, 1300.0f, 0.003f);
    for (int i = 0; i < kBlock; ++i) down[i] += weak[i];
    unsigned seed = 3;
    // Repeating the keying lets the slowly tracked floor and reference settle, and catches a scale
    // that drifts as key-down and key-up alternate.
    for (int cycle = 0; cycle < 6; ++cycle) {
        for (const bool keyed : {true, false}) {
            // Key-up blocks still carry noise and are not pure silence, and each block takes a new
            // seed so that the noise does not repeat.
            const std::vector<float> block =
                withNoise(keyed ? down : std::vector<float>(kBlock, 0.0f), 0.003f, seed++);
            waterfall.addSamples(block.data(), kBlock, kRateHz);
            QVERIFY(QMetaObject::invokeMethod(&waterfall, "onTimer"));
            const QImage picture = waterfall.grab().toImage();
            // The second newest column covers samples from 3072 to 1024 before the end of the
            // block, so it holds no part of the previous keying state.
            const int x = picture.width() - 2;  // the rows are clear of the scale labels
            QCOMPARE(standsOut(picture.pixel(x, strongRow)), keyed);
            QCOMPARE(standsOut(picture.pixel(x, weakRow)), keyed);
            QVERIFY(!standsOut(picture.pixel(x, noiseRow)));
            // Blue reaches 128 at the first knee of the colour map, so a lower value means that
            // the noise is in the lowest quarter of the scale.
            QVERIFY(qBlue(picture.pixel(x, noiseRow)) < 128);
        }
    }
}

void WaterfallTest::clickSnapsToPeak_data() {
    QTest::addColumn<float>("clickHz");
    QTest::addColumn<bool>("withTone");
    QTest::addColumn<float>("expectedHz");
    QTest::addColumn<float>("toleranceHz");
    QTest::newRow("near the peak: snapped") << 690.0f << true << 712.0f << 4.0f;
    // The tone is 23 Hz from the click, inside the 30 Hz search. It lies at bin 30.38, and bin 30
    // alone would give 703.1 Hz, so the 4 Hz tolerance also demands the interpolation between
    // bins.
    QTest::newRow("just above it: snapped") << 735.0f << true << 712.0f << 4.0f;
    // The search covers bins 32 to 35. Bin 32 is the strongest of them but lower than bin 31
    // outside, so it is the tone's skirt and not a peak.
    QTest::newRow("too far: where clicked") << 780.0f << true << 780.0f << 0.01f;
    QTest::newRow("noise only: where clicked") << 700.0f << false << 700.0f << 0.01f;
}

void WaterfallTest::clickSnapsToPeak() {
    QFETCH(float, clickHz);
    QFETCH(bool, withTone);
    QFETCH(float, expectedHz);
    QFETCH(float, toleranceHz);
    SpectrumAnalyser analyser;
    const std::vector<float> frame =
        withNoise(withTone ? tone(2048, 712.0f, 0.2f) : std::vector<float>(2048, 0.0f), 0.003f);
    const std::vector<float> line = analyser.magnitudes(frame.data());
    std::vector<float> sorted = line;
    // Index 512 is the middle of the 1025 bins, so this is the median, which a single tone hardly
    // moves. Only that element is in its sorted place afterwards.
    std::nth_element(sorted.begin(), sorted.begin() + 512, sorted.end());
    const float floorDb = 20.0f * std::log10(sorted[512]);
    // The search reaches 30 Hz to each side, and a peak has to rise 10 dB above the median to
    // count.
    const float hz = waterfall::snapToPeakHz(line, clickHz, kRateHz, 30.0f, floorDb, 10.0f);
    QVERIFY2(std::fabs(hz - expectedHz) <= toleranceHz, qPrintable(QString::number(double(hz))));
}

void WaterfallTest::arrowKeysStepTheTone() {
    QWidget parent;
    WaterfallWidget waterfall(&parent);
    waterfall.resize(64, 181);
    waterfall.setRxFreq(700.0f);
    QSignalSpy tuned(&waterfall, &WaterfallWidget::frequencyClicked);
    QTest::keyClick(&waterfall, Qt::Key_Up);
    QTest::keyClick(&waterfall, Qt::Key_Up);
    QTest::keyClick(&waterfall, Qt::Key_Down);
    QCOMPARE(tuned.count(), 3);
    // Each key press moves the tone by 10 Hz, so two up and one down end at 710 Hz, with one
    // signal per press.
    QCOMPARE(tuned.last().at(0).toFloat(), 710.0f);
    QCOMPARE(waterfall.rxHz(), 710.0f);
}

// Rows holding the labels' pale blue, which neither the gold scale nor the
// black of no signal has.
QVector<int> callTextRows(const QImage& picture) {
    QVector<int> rows;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (qBlue(picture.pixel(x, y)) > 0xc0) {
                // Each row is added once and from the top down, so first() and last() are the
                // upper and lower edges of the text.
                rows.push_back(y);
                break;
            }
    return rows;
}

void WaterfallTest::callLabelsSitOnTheirTones() {
    QWidget parent;
    WaterfallWidget waterfall(&parent);
    parent.findChild<QTimer*>()->stop();
    waterfall.resize(200, 301);
    waterfall.setFreqRange(1000.0f, 1300.0f);
    waterfall.setRxFreq(0.0f);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    // One label in the range, one above it that must not be drawn clamped
    // to the edge.
    waterfall.setCallLabels({{1200.0f, QStringLiteral("K1ABC")}, {1500.0f, QStringLiteral("DL1ABC")}});
    const QImage picture = waterfall.grab().toImage();
    const QVector<int> rows = callTextRows(picture);
    QVERIFY(!rows.isEmpty());
    // 1200 Hz is a third of the way down the range, 100 / 300 * 301 = 100.33, so the label belongs
    // around row 100.
    const int row = waterfall::frequencyRow(1200.0f, picture.height(), 1000.0f, 1300.0f);
    // The text may reach 8 rows to either side, here 92 to 108. The 1500 Hz label clamped to the
    // top edge would put pale rows near 0 and fail the first half.
    QVERIFY2(rows.first() >= row - 8 && rows.last() <= row + 8,
             qPrintable(QStringLiteral("rows %1..%2, tone at %3").arg(rows.first()).arg(rows.last()).arg(row)));
    // An empty list replaces the old labels, and the next picture must have no trace of them.
    waterfall.setCallLabels({});
    QVERIFY(callTextRows(waterfall.grab().toImage()).isEmpty());
}

// The macro creates the QApplication that widgets need before running the tests. The moc output is
// included below it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(WaterfallTest)
#include "waterfall_test.moc"
