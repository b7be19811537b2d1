#pragma once

#include "spectrum_analyser.h"
#include "waterfall_levels.h"

#include <QImage>
#include <QMutex>
#include <QPixmap>
#include <QWidget>

#include <vector>

class QTimer;

// Scrolling spectrum display: frequency runs upwards, time to the right, one
// column per analysed frame. A left click tunes the receiver to the row's
// frequency; the wheel changes the display gain.
class WaterfallWidget : public QWidget {
    Q_OBJECT

public:
    enum DisplayMode { Current = 0, Average = 1, Cumulative = 2 };
    Q_ENUM(DisplayMode)

    explicit WaterfallWidget(QWidget* parent);
    ~WaterfallWidget() override;

    // Queues capture samples for the next analysis tick; only the newest
    // 32768 are kept. Safe to call from any thread.
    void addSamples(const float* samples, int count, float rate);
    void setSampleRate(float rate);
    // Number of queued samples not analysed yet. Safe from any thread.
    int bufferedSampleCount() const;

    // Sets the displayed range without checking it; the picture restarts.
    void setFreqRange(float minHz, float maxHz);
    void setRxFreq(float hz);
    void setTxFreq(float hz);
    // Clamps to -30..30 dB and emits gainChanged.
    void setGain(float db);
    // Switching to another mode clears the averaging and peak history.
    void setMode(DisplayMode mode);
    // Callsigns shown at the newest end of their traces; empty hides them.
    struct CallLabel {
        float toneHz;
        QString call;
    };
    void setCallLabels(const std::vector<CallLabel>& labels);

    float minHz() const { return rangeMinHz; }
    float maxHz() const { return rangeMaxHz; }
    float rxHz() const { return rxMarkerHz; }
    float txHz() const { return txMarkerHz; }
    float gainDb() const { return displayGainDb; }
    DisplayMode mode() const { return displayMode; }

signals:
    void frequencyClicked(float freqHz);
    void gainChanged(float gainDb);
    void freqRangeChanged(float minHz, float maxHz);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private slots:
    void onTimer();
    void openRangeDialog();

private:
    bool takeSamples(std::vector<float>& out, float& rate);
    void putBack(const float* samples, int count);
    void drawFrame(const std::vector<float>& line, float rate);
    void unrollRing();
    void drawMarkers(QPainter& painter);
    void drawOverlays(QPainter& painter);
    void drawCallLabels(QPainter& painter);
    void tuneTo(float hz);
    float rowFrequency(int y) const;
    int frequencyRow(float hz) const;

    SpectrumAnalyser analyser;
    WaterfallLevels levels;
    std::vector<float> rowLevelsDb;  // the frame being drawn, one level per row
    std::vector<float> recentPeak;   // slowly decaying per-bin maximum, for click snapping
    std::vector<float> samples;  // guarded by lock
    mutable QMutex lock;
    float sampleRate = 44100.0f;  // guarded by lock
    std::vector<float> work;      // the buffer taken out for one tick
    std::vector<int> rowBins;     // bin shown on each row, rebuilt on change
    float recentRate = 0.0f;          // rate of the spectrum in recentPeak
    int rowBinsHeight = -1;
    float rowBinsMinHz = 0.0f, rowBinsMaxHz = 0.0f, rowBinsRate = 0.0f;
    QImage image;
    QPixmap pixmap;
    int column = 0;
    float rangeMinHz = 200.0f;
    float rangeMaxHz = 2000.0f;
    float rxMarkerHz = 800.0f;
    float txMarkerHz = -1.0f;
    float hoverMarkerHz = -1.0f;
    std::vector<CallLabel> callLabels;
    float displayGainDb = 0.0f;
    DisplayMode displayMode = Current;
    QTimer* timer = nullptr;
};
