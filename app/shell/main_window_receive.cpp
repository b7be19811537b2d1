// Status bar, tuning, squelch, transcript and speed lock of the main window.
#include "main_window.h"

#include "audio_controller.h"
#include "band_map_window.h"
#include "decode_view.h"
#include "decoder_controller.h"
#include "hamlib_controller.h"
#include "send_panel.h"
#include "settings.h"
#include "waterfall_scale.h"
#include "waterfall_widget.h"
#include "ws_server.h"

#include <QAction>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {
// The decoder accepts at most this speed, so a higher estimate is noise.
constexpr float WPM_DISPLAY_MAX = 50.0f;
// Half width of the speed window a lock allows, and its lowest hint.
constexpr float WPM_LOCK_SPAN = 5.0f;
constexpr float WPM_LOCK_MIN_HINT = 5.0f;
// Below this the published speed is not a real estimate worth locking on.
constexpr float WPM_LOCK_MIN = 1.0f;
// A click this close to the receive tone retunes the same station, whose
// learned speed is kept; farther off it is a new one.
constexpr float SAME_SIGNAL_HZ = 40.0f;
// A key-up this long ends a transmission: the next text starts a new line.
constexpr float PAUSE_NEW_LINE_MS = 3000.0f;
// Speed and SNR mean nothing once nothing has been decoded for this long.
constexpr qint64 STALE_READOUT_MS = 10000;
// The stall limit in onClockTick is a multiple of this, so changing the tick also moves that
// limit.
constexpr int CLOCK_MS = 1000;
constexpr int MESSAGE_MS = 5000;

QString lockedFreqText(float hz) {
    return QStringLiteral("Freq: %1 Hz (locked)").arg(waterfall::wholeHertz(hz));
}

// One decimal, and never "-0.0".
QString oneDecimal(float value) {
    // For example, -0.04 rounds to negative zero, which compares equal to 0.0 and is replaced by
    // the positive one.
    const double rounded = std::round(double(value) * 10.0) / 10.0;
    return QString::number(rounded == 0.0 ? 0.0 : rounded, 'f', 1);
}
}

bool MainWindow::searchingTone() const {
    const Settings& s = Settings::instance();
    return s.useAFC && !s.toneFreqFixed;
}

// Zero tells the decoder to search. A fixed tone is used even with AFC on, and a negative stored
// tone is raised to 0.
float MainWindow::decoderTone() const {
    return searchingTone() ? 0.0f : std::max(Settings::instance().toneFreqHz, 0.0f);
}

void MainWindow::buildReceiveStatusFields() {
    QStatusBar* bar = statusBar();
    recordLabel = new QLabel(bar);
    recordLabel->setObjectName(QStringLiteral("recordLabel"));
    recordLabel->setStyleSheet(QStringLiteral("color: #ff4444; font-weight: bold;"));
    recordLabel->hide();

    auto* squelchTitle = new QLabel(QStringLiteral("Squelch:"), bar);
    squelchSpin = new QDoubleSpinBox(bar);
    squelchSpin->setObjectName(QStringLiteral("squelchSpin"));
    squelchSpin->setRange(0.0, 1.0);
    squelchSpin->setSingleStep(0.05);
    squelchSpin->setDecimals(2);
    // Qt shows this text in place of the number when the value is at the minimum, here 0.
    squelchSpin->setSpecialValueText(QStringLiteral("off"));
    squelchSpin->setToolTip(QStringLiteral("Keeps noise from printing as E and T; off at 0."));
    // Set after the range and decimals, which clamp and round it, and before the signal is
    // connected, so filling the field does not call onSquelchChanged.
    squelchSpin->setValue(double(Settings::instance().squelch));
    bar->addPermanentWidget(squelchTitle);
    bar->addPermanentWidget(squelchSpin);
    bar->addPermanentWidget(recordLabel);
    connect(squelchSpin, &QDoubleSpinBox::valueChanged, this, &MainWindow::onSquelchChanged);

    // Not started here: onAudioError starts it, and it then calls restartAudio every three seconds
    // until onAudioStarted stops it.
    audioRetryTimer = new QTimer(this);
    audioRetryTimer->setObjectName(QStringLiteral("audioRetryTimer"));
    audioRetryTimer->setInterval(3000);
    connect(audioRetryTimer, &QTimer::timeout, this, &MainWindow::restartAudio);
    clockTimer = new QTimer(this);
    clockTimer->setInterval(CLOCK_MS);
    connect(clockTimer, &QTimer::timeout, this, &MainWindow::onClockTick);
    clockTimer->start();
}

void MainWindow::buildReceiveMenu() {
    QMenu* receive = menuBar()->addMenu(QStringLiteral("R&eceive"));
    QAction* autoTune = receive->addAction(QStringLiteral("&Automatic Tuning"));
    autoTune->setShortcut(QKeySequence(QStringLiteral("Ctrl+T")));
    connect(autoTune, &QAction::triggered, this, &MainWindow::returnToAutomaticTuning);
    QAction* lock = receive->addAction(QStringLiteral("&Lock WPM"));
    lock->setShortcut(QKeySequence(QStringLiteral("Ctrl+K")));
    connect(lock, &QAction::triggered, sendPanel, &SendPanel::toggleWpmLock);
    QAction* scan = receive->addAction(QStringLiteral("&Scan WPM"));
    scan->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+K")));
    connect(scan, &QAction::triggered, sendPanel, &SendPanel::rescanWpm);
    QAction* soft = receive->addAction(QStringLiteral("S&oft Decisions"));
    soft->setObjectName(QStringLiteral("softDecisionsAction"));
    soft->setCheckable(true);
    soft->setChecked(Settings::instance().softDecoding);
    connect(soft, &QAction::toggled, this, &MainWindow::setSoftDecisions);
    QAction* record = receive->addAction(QStringLiteral("&Record"));
    record->setShortcut(QKeySequence(QStringLiteral("Ctrl+R")));
    connect(record, &QAction::triggered, sendPanel, &SendPanel::toggleRecording);
    receive->addSeparator();
    QAction* map = receive->addAction(QStringLiteral("&Band Map"));
    map->setShortcut(QKeySequence(QStringLiteral("Ctrl+B")));
    connect(map, &QAction::triggered, this, [this] {
        bandMap->show();
        bandMap->raise();
    });
}

void MainWindow::addTranscriptActions(QMenu* file) {
    QAction* save = file->addAction(QStringLiteral("Save &Transcript…"));
    save->setShortcut(QKeySequence::Save);
    connect(save, &QAction::triggered, this, &MainWindow::saveTranscript);
    file->addSeparator();
}

void MainWindow::saveTranscript() {
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save Transcript"),
                                                      QStringLiteral("transcript.txt"),
                                                      QStringLiteral("Text files (*.txt)"));
    // An empty path means the user cancelled the dialog.
    if (path.isEmpty())
        return;
    QFile file(path);
    const QByteArray text = decodeView->transcript().toUtf8() + '\n';
    // The checks run in order and stop at the first failure. QFile buffers writes, so a full disk
    // may show up only at the flush; without it the success message could be wrong.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size() ||
        !file.flush()) {
        statusBar()->showMessage(QStringLiteral("Transcript: could not write %1").arg(path), MESSAGE_MS);
        return;
    }
    statusBar()->showMessage(QStringLiteral("Transcript saved to %1").arg(path), MESSAGE_MS);
}

void MainWindow::openTranscriptLog() {
    const QString path = Settings::instance().transcriptLogPath;
    if (!transcriptLog.open(path))
        statusBar()->showMessage(
            QStringLiteral("Transcript log: could not open %1 (%2)").arg(path, transcriptLog.errorText()),
            MESSAGE_MS);
}

// Only key-up time counts, and exactly 3000 ms is already enough. A key held down that long does
// not start a new line.
void MainWindow::onElementDecoded(bool isMark, float durationMs) {
    if (!isMark && durationMs >= PAUSE_NEW_LINE_MS)
        decodeView->notePause();
}

// Reaches the running decoder directly, without a rebuild. Storing the level too makes later
// configureDecoder calls use it; it is not saved to disk here.
void MainWindow::onSquelchChanged(double level) {
    Settings::instance().squelch = float(level);
    decoder->setSquelch(float(level));
}

void MainWindow::onStatusUpdate(float freq, float wpm, float snr) {
    const bool stale = !sinceLastChar.isValid() || sinceLastChar.elapsed() > STALE_READOUT_MS;
    wpmLabel->setText(stale ? QStringLiteral("WPM: —")
                            : QStringLiteral("WPM: %1").arg(oneDecimal(std::min(wpm, WPM_DISPLAY_MAX))));
    snrLabel->setText(stale ? QStringLiteral("SNR: —") : QStringLiteral("SNR: %1 dB").arg(oneDecimal(snr)));
    if (freqLocked)
        return;
    const QString suffix = searchingTone() ? QStringLiteral(" (auto)") : QString();
    freqLabel->setText(QStringLiteral("Freq: %1 Hz%2").arg(waterfall::wholeHertz(freq)).arg(suffix));
    waterfall->setRxFreq(freq);
}

void MainWindow::onFrequencyClicked(float hz) {
    const bool newSignal = !(std::fabs(hz - waterfall->rxHz()) <= SAME_SIGNAL_HZ);
    freqLocked = true;
    if (rigMovesSignals()) {
        retuneRigForClick(hz);
    } else {
        Settings& s = Settings::instance();
        s.toneFreqHz = hz;
        s.toneFreqFixed = true;
        lockDecoderOn(hz);
    }
    if (newSignal)
        restartSpeedSearch();
}

void MainWindow::setDecoderFrequency(float hz) {
    Settings& s = Settings::instance();
    s.toneFreqHz = hz;
    s.toneFreqFixed = true;
    lockDecoderOn(hz);
    s.save();
}

// Retunes the running decoder without a rebuild and stores nothing. Callers set toneFreqHz and
// toneFreqFixed first, because the next configureDecoder takes its tone from the settings and
// would otherwise lose this one.
void MainWindow::lockDecoderOn(float hz) {
    freqLocked = true;
    decoder->setFrequency(hz);
    waterfall->setRxFreq(hz);
    freqLabel->setText(lockedFreqText(hz));
}

void MainWindow::returnToAutomaticTuning() {
    Settings::instance().toneFreqFixed = false;
    freqLocked = false;
    rebuildDecoderKeepingLock();
    freqLabel->setText(searchingTone() ? QStringLiteral("Freq: — (auto)") : QStringLiteral("Freq: —"));
}

// The decoder is rebuilt at once.
void MainWindow::setSoftDecisions(bool on) {
    Settings& s = Settings::instance();
    if (s.softDecoding == on)
        return;
    s.softDecoding = on;
    s.save();
    rebuildDecoderKeepingLock();
}

void MainWindow::rebuildDecoderKeepingLock() {
    const Settings& s = Settings::instance();
    if (wpmLocked)
        configureDecoder(std::max(wpmLockCenter - WPM_LOCK_SPAN, WPM_LOCK_MIN_HINT),
                         wpmLockCenter + WPM_LOCK_SPAN);
    else
        configureDecoder(s.wpmMin, s.wpmMax);
}

// Apart from the speed range, everything comes from the settings and the current capture rate, so
// callers must store their changes before calling.
void MainWindow::configureDecoder(float wpmHint, float wpmMax) {
    const Settings& s = Settings::instance();
    // A length of 0 stands for a canceller that is switched off.
    const float cancellerMs = s.iqCancelEnabled ? float(s.iqCancelMs) : 0.0f;
    decoder->setSoftDecoding(s.softDecoding);
    decoder->setReceiveOptions(s.fadingEnvelope, s.matchedBandwidth);
    decoder->configure(s.useAFC, audio->rate(), decoderTone(), wpmHint, wpmMax, s.squelch, cancellerMs,
                       s.toneFreqMinHz, s.toneFreqMaxHz);
}

// Clears the state and the panel only. The decoder keeps its narrow range until configureDecoder
// runs, so callers that want the full range back must follow with that.
void MainWindow::dropWpmLock() {
    wpmLocked = false;
    wpmLockCenter = 0.0f;
    sendPanel->setWpmLockState(false, 0.0f);
}

void MainWindow::onWpmLockToggled() {
    if (wpmLocked) {
        dropWpmLock();
        const Settings& s = Settings::instance();
        configureDecoder(s.wpmMin, s.wpmMax);
        notifyLockChange();
        return;
    }
    // Read once before the rebuild, so the window, the stored center and the panel all use the
    // same speed.
    const float x = decoder->wordsPerMinute();
    // With no usable estimate the lock is refused: the panel is put back to unlocked, and there is
    // no rebuild and no notification.
    if (x < WPM_LOCK_MIN) {
        sendPanel->setWpmLockState(false, 0.0f);
        return;
    }
    wpmLocked = true;
    wpmLockCenter = x;
    // At 22 WPM the window is 17 to 27; at 7 WPM it is 5 to 12, since the hint stops at
    // WPM_LOCK_MIN_HINT.
    configureDecoder(std::max(x - WPM_LOCK_SPAN, WPM_LOCK_MIN_HINT), x + WPM_LOCK_SPAN);
    sendPanel->setWpmLockState(true, x);
    notifyLockChange();
}

void MainWindow::notifyLockChange() {
    // The server is null until startApi has run.
    if (wsServer)
        wsServer->notifyConfigChanged();
}

void MainWindow::onRescanClicked() { restartSpeedSearch(); }

// Over the whole configured range: a lock's narrow one would hold a station
// at another speed to the old speed (a 12 WPM station printed only T).
void MainWindow::restartSpeedSearch() {
    if (wpmLocked) {
        dropWpmLock();
        notifyLockChange();
    }
    const Settings& s = Settings::instance();
    decoder->rescanWpm(s.wpmMin, s.wpmMax);
}

void MainWindow::onClockTick() {
    updateRecordLabel();
    updateBandMapDial();
    if (!sinceLastChar.isValid() || sinceLastChar.elapsed() > STALE_READOUT_MS) {
        wpmLabel->setText(QStringLiteral("WPM: —"));
        snrLabel->setText(QStringLiteral("SNR: —"));
    }
    // A capture that stops delivering without reporting an error is lost too.
    // An idle PulseAudio null sink delivers in 2 s bursts; longer is a stall.
    if (captureRunning && sinceLastBlock.isValid() && sinceLastBlock.elapsed() > 5 * CLOCK_MS)
        onAudioError(QStringLiteral("no audio data"));
}
