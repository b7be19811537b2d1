// Cost of the waterfall at 48000 Hz capture: one 40 ms tick's analysis and
// the repaint that follows, on a widget of a typical size. A tick's time
// divided by 40 ms is the share of one core the waterfall takes.
#include "waterfall_widget.h"

#include <QApplication>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

namespace {

constexpr float kRateHz = 48000.0f;
constexpr int kTickSamples = 1920;  // 40 ms at 48000 Hz

std::vector<float> noisyTone(int count) {
    std::vector<float> out(count);
    unsigned seed = 12345u;
    for (int i = 0; i < count; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const float noise = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
        out[i] = 0.3f * std::sin(6.2831853f * 800.0f * static_cast<float>(i) / kRateHz) + 0.1f * noise;
    }
    return out;
}

struct Fixture {
    QWidget window;
    WaterfallWidget* waterfall;
    std::vector<float> audio = noisyTone(kTickSamples * 64);
    int position = 0;

    Fixture(int widthPx, int heightPx, WaterfallWidget::DisplayMode mode) : waterfall(new WaterfallWidget(&window)) {
        window.findChild<QTimer*>()->stop();  // ticks are driven by the loop
        waterfall->resize(widthPx, heightPx);
        waterfall->setMode(mode);
        window.show();
    }

    void feedOneTick() {
        waterfall->addSamples(audio.data() + position, kTickSamples, kRateHz);
        position = (position + kTickSamples) % (static_cast<int>(audio.size()) - kTickSamples);
        QMetaObject::invokeMethod(waterfall, "onTimer");
    }
};

// Percent of one core: the mean time of one tick over the 40 ms of audio it
// stands for.
void reportCoreShare(benchmark::State& state, std::chrono::steady_clock::duration total) {
    const double secondsPerTick = std::chrono::duration<double>(total).count() / static_cast<double>(state.iterations());
    state.counters["core_pct"] = 100.0 * secondsPerTick / 0.040;
}

void BM_TickAnalysis(benchmark::State& state) {
    Fixture fixture(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                    static_cast<WaterfallWidget::DisplayMode>(state.range(2)));
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) fixture.feedOneTick();
    reportCoreShare(state, std::chrono::steady_clock::now() - start);
}

void BM_TickWithRepaint(benchmark::State& state) {
    Fixture fixture(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), WaterfallWidget::Current);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        fixture.feedOneTick();
        fixture.waterfall->repaint();
    }
    reportCoreShare(state, std::chrono::steady_clock::now() - start);
}

}  // namespace

BENCHMARK(BM_TickAnalysis)->Args({1000, 200, 0})->Args({1000, 200, 1})->Args({1900, 600, 0});
BENCHMARK(BM_TickWithRepaint)->Args({1000, 200})->Args({1900, 600});

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
