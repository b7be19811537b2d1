/*
 * Turns queued receiver samples into a scrolling spectrogram and lets mouse and keyboard tune on
 * it. Samples may arrive on another thread and meet the display only in a queue guarded by lock; a
 * timer tick swaps that queue out, analyses overlapping frames and puts the unused tail back.
 * Frames become columns of image, written as a ring, which is then straightened into pixmap for
 * painting under markers and labels. A range or size change drops both pictures, and the next tick
 * with a full frame starts them afresh. Clicks and arrow keys meet in tuneTo, which emits
 * frequencyClicked, while setRxFreq moves the marker silently.
 */
#include "waterfall_widget.h"

#include "waterfall_scale.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFontMetrics>
#include <QFormLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QMutexLocker>
#include <QPainter>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace {
constexpr int kFrameSize = SpectrumAnalyser::kFrameSize;
// Frames start half a frame apart, so past the first half frame a sample is analysed twice.
constexpr int kHop = kFrameSize / 2;
// Bounds the work of one tick; further frames stay queued for later ticks.
constexpr int kMaxFramesPerTick = 8;
constexpr int kMaxBufferedSamples = 32768;
constexpr int kTickMs = 40;
constexpr float kMinGainDb = -30.0f;
constexpr float kMaxGainDb = 30.0f;
constexpr float kWheelStepDb = 3.0f;
constexpr float kRxBandHz = 100.0f;
// Added before the logarithm, so a silent bin gives 20·log10(1e-12) = -240 dB instead of minus
// infinity.
constexpr float kMinPeak = 1e-12f;
// A click lands on the strongest peak this close to it, if it stands out.
constexpr float kSnapHz = 30.0f;
// Measured from the floor in levels; 10 dB is a magnitude ratio of about 3.2.
constexpr float kSnapRiseDb = 10.0f;
// The per-bin maximum a click snaps to fades within about a second, so a
// station that went quiet no longer attracts clicks.
constexpr float kRecentPeakKeep = 0.97f;
// The arrow keys move the receive tone by this much.
constexpr float kKeyStepHz = 10.0f;

const QColor kGold(0xc9, 0xa8, 0x4c);
const QColor kGreen(0x7f, 0xbf, 0x7f);
const QColor kOverlayBox(0, 0, 0, 160);
const QColor kCallText(0x9f, 0xdf, 0xff);

const char* const kMenuStyle =
    "QMenu { background:#16213e; color:#e8e0d0; border:1px solid #2a2a4a; }"
    "QMenu::item:selected { background:#8b6914; }";
const char* const kRangeDialogStyle =
    "QDialog{background:#1a1a2e;color:#e8e0d0;}"
    "QLabel{color:#e8e0d0;}"
    "QDoubleSpinBox{background:#0d1521;color:#e8e0d0;border:1px solid #2a2a4a;padding:2px;}"
    "QPushButton{background:#16213e;color:#c9a84c;border:1px solid #8b6914;padding:4px 12px;}"
    "QPushButton:hover{background:#2a2a4e;}";

// Scale step that keeps the labels a readable distance apart.
float scaleStepHz(float spanHz) {
    // The limits are exclusive: a span of exactly 2000 Hz still gets 200 Hz steps, as does the
    // default 200 to 2000 Hz range with its span of 1800.
    if (spanHz > 2000.0f) return 500.0f;
    if (spanHz > 1000.0f) return 200.0f;
    return 100.0f;
}

// Keeps the newest samples when the analysis has fallen behind.
void dropOldest(std::vector<float>& buffer) {
    // Signed, so a short buffer gives a negative excess instead of a huge unsigned one. 33000
    // samples give 232, and the first 232 are erased. Callers must hold lock while passing
    // samples.
    const auto excess = static_cast<std::ptrdiff_t>(buffer.size()) - kMaxBufferedSamples;
    if (excess > 0) buffer.erase(buffer.begin(), buffer.begin() + excess);
}

// Text on a translucent black box that ends at x when alignRight, else
// starts there; vertically centred on centreY.
void drawBoxedText(QPainter& painter, const QString& text, int x, int centreY, bool alignRight,
                   const QColor& colour) {
    const QFontMetrics metrics(painter.font());
    const int w = metrics.horizontalAdvance(text) + 4;
    const int h = metrics.height();
    // Kept inside the picture, so the labels at its edges are not cut.
    const int limit = painter.device()->height();
    // With a text height of 12 in a picture 200 high, a centre of 0 moves the top from -6 to 0,
    // and a centre of 200 from 194 to 188. The inner max keeps the upper bound from falling below
    // 0 in a very low picture, which std::clamp does not allow.
    const int top = std::clamp(centreY - h / 2, 0, std::max(0, limit - h));
    const QRect box(alignRight ? x - w : x, top, w, h);
    painter.fillRect(box, kOverlayBox);
    painter.setPen(colour);
    painter.drawText(box, Qt::AlignCenter, text);
}
}  // namespace

WaterfallWidget::WaterfallWidget(QWidget* parent) : QWidget(parent), timer(new QTimer(this)) {
    setMinimumHeight(120);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Without tracking, move events come only while a button is held and the hover line would not
    // follow the mouse.
    setMouseTracking(true);
    // Qt no longer clears the background, so paintEvent has to cover the whole widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::CrossCursor);
    setFocusPolicy(Qt::StrongFocus);  // a click gives the arrow keys to the tuning
    // Both vectors get the full capacity because takeSamples swaps them, so each serves in turn as
    // queue and as work buffer.
    samples.reserve(kMaxBufferedSamples);
    work.reserve(kMaxBufferedSamples);
    timer->setInterval(kTickMs);
    // The tick runs on the widget's own thread, as painting and input do, so only samples and
    // sampleRate need the lock.
    connect(timer, &QTimer::timeout, this, &WaterfallWidget::onTimer);
    timer->start();
}

WaterfallWidget::~WaterfallWidget() = default;

void WaterfallWidget::addSamples(const float* block, int count, float rate) {
    QMutexLocker locker(&lock);
    // Stored even when the block is empty. One rate stands for the whole queue, as takeSamples
    // hands out a single value with it.
    sampleRate = rate;
    if (!block || count <= 0) return;
    // A block longer than the cap only contributes its newest samples.
    const int take = std::min(count, kMaxBufferedSamples);
    // For a block of 40000 samples, take is 32768 and copying starts at offset 7232.
    samples.insert(samples.end(), block + (count - take), block + count);
    dropOldest(samples);
}

void WaterfallWidget::setSampleRate(float rate) {
    QMutexLocker locker(&lock);
    sampleRate = rate;
}

int WaterfallWidget::bufferedSampleCount() const {
    // While a tick is working, the samples it took out are not counted until putBack returns the
    // remainder.
    QMutexLocker locker(&lock);
    return static_cast<int>(samples.size());
}

bool WaterfallWidget::takeSamples(std::vector<float>& out, float& rate) {
    QMutexLocker locker(&lock);
    // Less than one frame stays queued and keeps growing until a later tick can use it.
    if (samples.size() < static_cast<size_t>(kFrameSize)) return false;
    // Swapping hands the buffer over without copying; both vectors keep their
    // capacity, so steady operation allocates nothing.
    out.clear();
    std::swap(out, samples);
    rate = sampleRate;
    return true;
}

void WaterfallWidget::putBack(const float* rest, int count) {
    QMutexLocker locker(&lock);
    // New samples may have been queued during the analysis, so the remainder goes in front of them
    // to keep time order. If the total passes the cap, dropOldest then cuts from this older part
    // first.
    samples.insert(samples.begin(), rest, rest + count);
    dropOldest(samples);
}

void WaterfallWidget::onTimer() {
    float rate = 0.0f;
    if (!takeSamples(work, rate)) return;

    const int w = width();
    const int h = height();
    // A splitter can collapse the widget to nothing; the samples are still
    // consumed so the averages stay in step, but no column is drawn.
    const bool drawable = w > 0 && h > 0;
    if (drawable && (image.isNull() || image.size() != size())) {
        image = QImage(w, h, QImage::Format_RGB32);
        image.fill(Qt::black);
        // drawFrame advances before it writes, so starting at the last column puts the first frame
        // in column 0.
        column = w - 1;
    }

    const int total = static_cast<int>(work.size());
    // With 5 hops of samples, (5 - 2) + 1 = 4 frames fit, the last one covering hops 3 and 4.
    // keepFrom is then 4 hops and one hop goes back. takeSamples has ensured at least one full
    // frame, so frames is never below 1.
    const int frames = std::min(kMaxFramesPerTick, (total - kFrameSize) / kHop + 1);
    for (int f = 0; f < frames; ++f) {
        const std::vector<float>& magnitudes = analyser.magnitudes(work.data() + f * kHop);
        // A bin stands for another frequency at another rate, so old maxima would pull clicks to
        // the wrong place. This also sizes the vector on the first frame.
        if (recentPeak.size() != magnitudes.size() || recentRate != rate) {
            recentPeak.assign(magnitudes.size(), 0.0f);
            recentRate = rate;
        }
        // Fed from the raw magnitudes in every display mode, so click snapping does not depend on
        // the mode shown.
        for (size_t b = 0; b < magnitudes.size(); ++b)
            recentPeak[b] = std::max(recentPeak[b] * kRecentPeakKeep, magnitudes[b]);
        const std::vector<float>* line = &magnitudes;
        // The averaging and peak histories advance only while their own mode is shown, and setMode
        // clears them on a change.
        if (displayMode == Average) line = &analyser.averaged(magnitudes);
        if (displayMode == Cumulative) line = &analyser.peakHeld(magnitudes);
        if (drawable) drawFrame(*line, rate);
    }
    // Everything from the last frame's hop on is still needed by the next
    // tick's first frame (or is backlog).
    const int keepFrom = frames * kHop;
    putBack(work.data() + keepFrom, total - keepFrom);

    if (drawable) {
        unrollRing();
        update();
    }
}

void WaterfallWidget::drawFrame(const std::vector<float>& line, float rate) {
    const int w = image.width();
    const int h = image.height();
    // The row to bin table depends on these four values alone and is rebuilt when one differs.
    // rowFrequency uses the widget height, which equals h here because onTimer has just matched
    // image to the widget.
    if (rowBinsHeight != h || rowBinsMinHz != rangeMinHz || rowBinsMaxHz != rangeMaxHz ||
        rowBinsRate != rate) {
        rowBins.resize(h);
        for (int y = 0; y < h; ++y)
            rowBins[y] = waterfall::frequencyBin(rowFrequency(y), rate);
        rowBinsHeight = h;
        rowBinsMinHz = rangeMinHz;
        rowBinsMaxHz = rangeMaxHz;
        rowBinsRate = rate;
    }

    rowLevelsDb.resize(h);
    // frequencyBin yields 0 to 1024, so line must hold at least 1025 values.
    for (int y = 0; y < h; ++y) rowLevelsDb[y] = 20.0f * std::log10(line[rowBins[y]] + kMinPeak);
    // Takes in the whole frame before its rows are coloured; mousePressEvent later reads the floor
    // kept here.
    levels.update(rowLevelsDb);
    column = (column + 1) % w;
    // Fetched once outside the loop, since a non-const bits() call detaches a shared image. The
    // stride is in bytes, so the row offset is added before the cast to pixels.
    uchar* bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    for (int y = 0; y < h; ++y) {
        reinterpret_cast<QRgb*>(bits + y * stride)[column] =
            waterfall::levelColour(levels.colourLevelDb(rowLevelsDb[y]), displayGainDb);
    }
}

void WaterfallWidget::unrollRing() {
    const int w = image.width();
    const int h = image.height();
    if (pixmap.isNull() || pixmap.size() != image.size()) pixmap = QPixmap(w, h);
    QPainter painter(&pixmap);
    // Oldest columns (after the newest one) go to the left edge, then the
    // columns up to the newest one, so the newest ends at the right edge.
    const int olderWidth = w - 1 - column;
    if (olderWidth > 0) painter.drawImage(QPoint(0, 0), image, QRect(column + 1, 0, olderWidth, h));
    painter.drawImage(QPoint(olderWidth, 0), image, QRect(0, 0, column + 1, h));
}

float WaterfallWidget::rowFrequency(int y) const {
    return waterfall::rowFrequencyHz(y, height(), rangeMinHz, rangeMaxHz);
}

int WaterfallWidget::frequencyRow(float hz) const {
    return waterfall::frequencyRow(hz, height(), rangeMinHz, rangeMaxHz);
}

void WaterfallWidget::setFreqRange(float minHz, float maxHz) {
    rangeMinHz = minHz;
    rangeMaxHz = maxHz;
    // Columns drawn for the old range would no longer match the scale, so the history is dropped,
    // not converted. No signal is emitted here; openRangeDialog does that for a user's choice.
    image = QImage();
    pixmap = QPixmap();
    update();
}

void WaterfallWidget::setRxFreq(float hz) {
    rxMarkerHz = hz;
    update();
}

void WaterfallWidget::setTxFreq(float hz) {
    txMarkerHz = hz;
    update();
}

void WaterfallWidget::setGain(float db) {
    // Gain is applied as a column is drawn, so columns already in the picture keep their colours.
    // The signal goes out even when the clamped value has not changed, as for a wheel step up at
    // 30 dB.
    displayGainDb = std::clamp(db, kMinGainDb, kMaxGainDb);
    update();
    emit gainChanged(displayGainDb);
}

void WaterfallWidget::setMode(DisplayMode mode) {
    // Choosing the current mode again must not wipe its history.
    if (mode == displayMode) return;
    displayMode = mode;
    analyser.clearHistory();
    update();
}

void WaterfallWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Until a tick has built a picture of the present size, the area is filled with black.
    if (pixmap.isNull() || pixmap.size() != size())
        painter.fillRect(rect(), Qt::black);
    else
        painter.drawPixmap(0, 0, pixmap);
    // The order matters for fonts as well as layering: drawOverlays changes only the pixel size
    // and so inherits the monospace family set by the calls before it.
    drawMarkers(painter);
    drawCallLabels(painter);
    drawOverlays(painter);
}

void WaterfallWidget::setCallLabels(const std::vector<CallLabel>& labels) {
    callLabels = labels;
    update();
}

// At the right edge, where each trace is being drawn now, so a call sits
// on the signal it was read from; left of the scale, which is drawn later.
void WaterfallWidget::drawCallLabels(QPainter& painter) {
    QFont scaleFont = painter.font();
    scaleFont.setPixelSize(10);
    // Room for a five-digit scale label. drawOverlays uses the text width plus 4 for the box and 5
    // for the tick and its gap, which leaves 3 pixels free.
    const int scaleWidth = QFontMetrics(scaleFont).horizontalAdvance(QStringLiteral("00000")) + 12;
    QFont labelFont(QStringLiteral("monospace"));
    labelFont.setPointSize(8);
    painter.setFont(labelFont);
    const QFontMetrics metrics(labelFont);
    for (const CallLabel& label : callLabels) {
        if (label.toneHz < rangeMinHz || label.toneHz > rangeMaxHz)
            continue;
        const int y = frequencyRow(label.toneHz);
        const int boxWidth = metrics.horizontalAdvance(label.call) + 6;
        const QRect box(width() - scaleWidth - boxWidth, y - metrics.height() / 2, boxWidth, metrics.height());
        painter.fillRect(box, kOverlayBox);
        painter.setPen(kCallText);
        painter.drawText(box, Qt::AlignCenter, label.call);
    }
}

void WaterfallWidget::drawMarkers(QPainter& painter) {
    const int w = width();
    QFont labelFont(QStringLiteral("monospace"));
    labelFont.setPointSize(8);
    painter.setFont(labelFont);

    // Lines first, labels on top of them on boxes of their own, so both
    // can be read over a bright picture.
    const QFontMetrics metrics(labelFont);
    QRect rxLabel, txLabel;
    const QString rxText = QStringLiteral("%1 Hz").arg(waterfall::wholeHertz(rxMarkerHz));
    const QString txText = QStringLiteral("TX %1 Hz").arg(waterfall::wholeHertz(txMarkerHz));
    // Zero or a negative frequency means no marker; the transmit marker starts at -1 and is
    // hidden.
    if (rxMarkerHz > 0.0f) {
        const int y = frequencyRow(rxMarkerHz);
        // Lower frequencies lie on higher row numbers, so the difference is positive. An empty
        // range puts both on row 0 and leaves no band.
        const int bandRows = frequencyRow(rxMarkerHz - kRxBandHz) - y;
        painter.setPen(QPen(kGold, 2, Qt::SolidLine));
        painter.drawLine(0, y, w, y);
        QColor band = kGold;
        band.setAlpha(35);
        painter.fillRect(QRect(0, y - bandRows, w, 2 * bandRows), band);
        rxLabel = QRect(4, y - 3 - metrics.height(), metrics.horizontalAdvance(rxText) + 6, metrics.height());
    }
    if (txMarkerHz > 0.0f) {
        const int y = frequencyRow(txMarkerHz);
        painter.setPen(QPen(kGreen, 1, Qt::DashLine));
        painter.drawLine(0, y, w, y);
        // This label hangs below its line and the receive label sits above its own, so they
        // collide only when the transmit line is a little higher. With a text height of 12, that
        // is 6 to 28 rows higher.
        txLabel = QRect(4, y + 2, metrics.horizontalAdvance(txText) + 6, metrics.height());
        // Close tones: the transmit label moves beside the receive label.
        if (rxLabel.isValid() && txLabel.intersects(rxLabel)) txLabel.moveLeft(rxLabel.right() + 8);
    }
    for (const auto& [box, text, colour] : {std::tuple{rxLabel, rxText, kGold}, std::tuple{txLabel, txText, kGreen}}) {
        // A marker that is off has left its QRect default-constructed, which is not valid.
        if (!box.isValid()) continue;
        painter.fillRect(box, kOverlayBox);
        painter.setPen(colour);
        painter.drawText(box, Qt::AlignCenter, text);
    }
    if (hoverMarkerHz > 0.0f) {
        const int y = frequencyRow(hoverMarkerHz);
        painter.setPen(QPen(QColor(255, 255, 255, 90), 1, Qt::DotLine));
        painter.drawLine(0, y, w, y);
    }
}

void WaterfallWidget::drawOverlays(QPainter& painter) {
    const int w = width();
    const int h = height();
    QFont overlayFont = painter.font();
    overlayFont.setPixelSize(10);
    painter.setFont(overlayFont);
    constexpr int kTickPx = 4;

    const float spanHz = rangeMaxHz - rangeMinHz;
    if (spanHz > 0.0f) {
        const float stepHz = scaleStepHz(spanHz);
        // First multiple of the step inside the range: a minimum of 250 Hz with a 200 Hz step
        // gives 400. The default range gets labels from 200 to 1800, as the maximum itself is
        // excluded below.
        const float firstHz = std::ceil(rangeMinHz / stepHz) * stepHz;
        // Counting ticks instead of adding steps, and never drawing more
        // ticks than rows, keeps an absurd stored range from stalling paint.
        for (int k = 0; k <= h; ++k) {
            const float hz = firstHz + static_cast<float>(k) * stepHz;
            // Written as a negation so that a NaN also ends the loop.
            if (!(hz < rangeMaxHz)) break;
            const int y = frequencyRow(hz);
            painter.setPen(kGold);
            painter.drawLine(w - kTickPx, y, w, y);
            drawBoxedText(painter, QString::number(waterfall::wholeHertz(hz)), w - kTickPx - 1, y, true,
                          kGold);
        }
    }

    const QFontMetrics metrics(overlayFont);
    const int cornerY = 2 + metrics.height() / 2;
    // Hides gains that would round to 0. Only a positive value needs its sign added, as
    // QString::number supplies the minus.
    if (std::fabs(displayGainDb) > 0.5f) {
        const int gain = static_cast<int>(std::lround(displayGainDb));
        const QString text = (displayGainDb > 0.0f ? QStringLiteral("+") : QString()) +
                             QString::number(gain) + QStringLiteral("dB");
        drawBoxedText(painter, text, w - 2, cornerY, true, kGold);
    }
    if (displayMode != Current)
        drawBoxedText(painter, displayMode == Average ? QStringLiteral("AVG") : QStringLiteral("CUM"), 2,
                      cornerY, false, kGreen);
}

void WaterfallWidget::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const float clicked = rowFrequency(static_cast<int>(event->position().y()));
    // Searches the decaying maxima, not the latest frame, so a click between two keyed elements
    // can still find the tone.
    tuneTo(waterfall::snapToPeakHz(recentPeak, clicked, recentRate, kSnapHz, levels.floorDb(),
                                   kSnapRiseDb));
}

void WaterfallWidget::tuneTo(float hz) {
    // Set before the signal, so a directly connected slot sees the new value in rxHz() and may
    // override it through setRxFreq.
    rxMarkerHz = hz;
    emit frequencyClicked(hz);
    update();
}

void WaterfallWidget::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
        const float step = event->key() == Qt::Key_Up ? kKeyStepHz : -kKeyStepHz;
        // A hidden marker counts as 0 Hz, so Up from -1 tunes to 10 Hz, not 9.
        tuneTo(std::max(rxMarkerHz, 0.0f) + step);
        return;
    }
    QWidget::keyPressEvent(event);
}

void WaterfallWidget::mouseMoveEvent(QMouseEvent* event) {
    hoverMarkerHz = rowFrequency(static_cast<int>(event->position().y()));
    update();
}

void WaterfallWidget::wheelEvent(QWheelEvent* event) {
    // Only the sign of the turn counts; its size does not change the 3 dB step.
    setGain(displayGainDb + (event->angleDelta().y() > 0 ? kWheelStepDb : -kWheelStepDb));
    event->accept();
}

void WaterfallWidget::resizeEvent(QResizeEvent* event) {
    // The history is not rescaled. recentPeak is kept, as it is indexed by bin and not by row.
    image = QImage();
    pixmap = QPixmap();
    QWidget::resizeEvent(event);
}

void WaterfallWidget::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    menu.setStyleSheet(QString::fromLatin1(kMenuStyle));
    const struct {
        const char* text;
        DisplayMode mode;
    } modes[] = {{"Current (raw)", Current}, {"Average (smooth)", Average}, {"Cumulative (peak hold)", Cumulative}};
    for (const auto& entry : modes) {
        QAction* action = menu.addAction(QString::fromUtf8(entry.text));
        action->setCheckable(true);
        action->setChecked(displayMode == entry.mode);
        const DisplayMode mode = entry.mode;
        connect(action, &QAction::triggered, this, [this, mode] { setMode(mode); });
    }
    menu.addSeparator();
    connect(menu.addAction(QStringLiteral("Reset gain")), &QAction::triggered, this, [this] { setGain(0.0f); });
    menu.addSeparator();
    const QString rangeText = QStringLiteral("Set frequency range…  (%1–%2 Hz)")
                                  .arg(waterfall::wholeHertz(rangeMinHz))
                                  .arg(waterfall::wholeHertz(rangeMaxHz));
    connect(menu.addAction(rangeText), &QAction::triggered, this, &WaterfallWidget::openRangeDialog);
    // Blocks here in a nested event loop, so timer ticks go on and the picture keeps moving behind
    // the menu.
    menu.exec(event->globalPos());
}

void WaterfallWidget::openRangeDialog() {
    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("Waterfall Frequency Range"));
    dialog.setMinimumWidth(340);  // room for the whole title
    dialog.setStyleSheet(QString::fromLatin1(kRangeDialogStyle));
    auto* form = new QFormLayout(&dialog);
    auto makeSpin = [&dialog](double lowHz, double valueHz) {
        auto* spin = new QDoubleSpinBox(&dialog);
        // The range must come before the value: a new spin box stops at 99.99, so 2000 would be
        // cut to that.
        spin->setRange(lowHz, 8000.0);
        spin->setSuffix(QStringLiteral(" Hz"));
        spin->setValue(valueHz);
        return spin;
    };
    QDoubleSpinBox* minSpin = makeSpin(50.0, rangeMinHz);
    QDoubleSpinBox* maxSpin = makeSpin(100.0, rangeMaxHz);
    minSpin->setObjectName(QStringLiteral("minSpin"));
    maxSpin->setObjectName(QStringLiteral("maxSpin"));
    form->addRow(QStringLiteral("Min frequency:"), minSpin);
    form->addRow(QStringLiteral("Max frequency:"), maxSpin);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    form->addRow(buttons);
    if (dialog.exec() != QDialog::Accepted) return;

    const auto minHz = static_cast<float>(minSpin->value());
    const auto maxHz = static_cast<float>(maxSpin->value());
    // setFreqRange does not check its arguments, so equal or reversed limits are turned away here
    // and the old range stays.
    if (!(minHz < maxHz)) return;
    setFreqRange(minHz, maxHz);
    emit freqRangeChanged(minHz, maxHz);
}
