#include "front_end/input_resampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

namespace dahdit_internal {

namespace {
// Decimating: flat to 2000 Hz, 50 dB down from 6000 Hz, so what folds back
// lands above 2000 Hz, beyond every tone the decoder listens to. The noise
// above 6000 Hz at 48000 Hz is five times the band's own; 50 dB leaves a
// thousandth of a dB of it, and the filter costs 37 taps at 48000 Hz.
// Rising to 8000 Hz it instead removes the images above the input's band.
constexpr double PASS_EDGE_HZ = 2000.0;
constexpr double STOP_EDGE_HZ = 6000.0;
constexpr double UP_PASS_SHARE = 0.375;  // of the input rate
constexpr double UP_STOP_SHARE = 0.625;
constexpr double STOP_DB = 50.0;
constexpr double KAISER_BETA = 0.1102 * (STOP_DB - 8.7);
// Bounds the coefficient table for odd rates; a rate that is no whole
// number of hertz, or needs more phases than this allows, is converted at
// a fraction close to it (at 44100.5 Hz within 3e-5 of the rate).
constexpr int64_t MAX_TABLE_FLOATS = 1 << 18;
constexpr int64_t FALLBACK_PHASES = 4096;

double bessel_i0(double x)
{
    double sum = 1.0;
    double term = 1.0;
    for (int k = 1; k < 40; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}

double sinc(double x) { return x == 0.0 ? 1.0 : std::sin(M_PI * x) / (M_PI * x); }
}  // namespace

InputResampler::InputResampler(float sample_rate_hz)
    : passthrough_(sample_rate_hz / INTERNAL_RATE_HZ - 1.0f < 0.005f &&
                   1.0f - sample_rate_hz / INTERNAL_RATE_HZ < 0.005f)
{
    if (passthrough_)
        return;
    const double rate_hz = static_cast<double>(sample_rate_hz);
    const double ratio = rate_hz / static_cast<double>(INTERNAL_RATE_HZ);
    // Cut-off and transition in cycles per input sample.
    const bool decimating = ratio > 1.0;
    const double pass = decimating ? PASS_EDGE_HZ / rate_hz : UP_PASS_SHARE;
    const double stop = decimating ? STOP_EDGE_HZ / rate_hz : UP_STOP_SHARE;
    const double cutoff = 0.5 * (pass + stop);
    int taps = static_cast<int>(std::ceil((STOP_DB - 8.0) / (2.285 * 2.0 * M_PI * (stop - pass)))) + 1;
    taps_ = taps | 1;  // odd, so the centre tap lies on an input sample

    int64_t phases = FALLBACK_PHASES;
    int64_t step = 0;
    if (std::floor(rate_hz) == rate_hz && rate_hz < 1e9) {
        const int64_t whole_hz = static_cast<int64_t>(rate_hz);
        const int64_t g = std::gcd(whole_hz, static_cast<int64_t>(INTERNAL_RATE_HZ));
        phases = static_cast<int64_t>(INTERNAL_RATE_HZ) / g;
        step = whole_hz / g;
    }
    if (step == 0 || phases * taps_ > MAX_TABLE_FLOATS) {
        phases = std::clamp<int64_t>(MAX_TABLE_FLOATS / taps_, 1, FALLBACK_PHASES);
        step = std::max<int64_t>(1, std::llround(ratio * static_cast<double>(phases)));
    }
    phases_ = static_cast<int>(phases);
    step_whole_ = step / phases;
    step_rem_ = step % phases;

    const double centre = 0.5 * (taps_ - 1);
    const double half_width = centre + 1.0;
    coefficients_.resize(static_cast<size_t>(phases_) * static_cast<size_t>(taps_));
    std::vector<double> row(static_cast<size_t>(taps_));
    for (int m = 0; m < phases_; ++m) {
        const double offset = static_cast<double>(m) / phases_;
        double sum = 0.0;
        for (int j = 0; j < taps_; ++j) {
            const double t = j - centre - offset;
            const double edge = t / half_width;
            const double window = bessel_i0(KAISER_BETA * std::sqrt(std::max(0.0, 1.0 - edge * edge)));
            row[j] = 2.0 * cutoff * sinc(2.0 * cutoff * t) * window;
            sum += row[j];
        }
        // Each phase passes DC unchanged, so no phase is louder than another.
        for (int j = 0; j < taps_; ++j)
            coefficients_[static_cast<size_t>(m) * taps_ + j] = static_cast<float>(row[j] / sum);
    }

    // Rising from a low rate, a chunk is kept small enough that it yields
    // about CHUNK samples.
    chunk_in_ = static_cast<int>(std::clamp<int64_t>(CHUNK * step / phases, 1, CHUNK));
    history_.resize(static_cast<size_t>(taps_ - 1 + chunk_in_));
    out_.resize(static_cast<size_t>((chunk_in_ * phases + step - 1) / step + 2));
    reset();
}

void InputResampler::reset()
{
    std::fill(history_.begin(), history_.end(), 0.0f);
    // Internal sample 0 is centred on input sample 0, with silence before.
    next_start_ = (taps_ - 1) / 2;
    next_phase_ = 0;
}

namespace {
typedef float Lanes8 __attribute__((vector_size(32)));
typedef float Lanes4 __attribute__((vector_size(16)));

__attribute__((always_inline)) inline void add_products(Lanes8& sums, const float* window, const float* coefficients)
{
    Lanes8 w;
    Lanes8 c;
    std::memcpy(&w, window, sizeof w);
    std::memcpy(&c, coefficients, sizeof c);
    sums += w * c;
}

// Sixteen running sums in a fixed order, held as two vectors and folded in
// halves: the result does not depend on where a block started. Written with
// vectors rather than an array of sums, the compiler keeps the fold in
// registers; an array went through the stack and stalled every output.
__attribute__((always_inline)) inline float output_at(const float* window, const float* coefficients, int taps_)
{
    constexpr int LANES = 16;
    Lanes8 low = {};
    Lanes8 high = {};
    int j = 0;
    for (; j + LANES <= taps_; j += LANES) {
        add_products(low, window + j, coefficients + j);
        add_products(high, window + j + 8, coefficients + j + 8);
    }
    const Lanes8 eight = low + high;
    const Lanes4 four = Lanes4{eight[0], eight[1], eight[2], eight[3]} + Lanes4{eight[4], eight[5], eight[6], eight[7]};
    float sum = (four[0] + four[2]) + (four[1] + four[3]);
    for (; j < taps_; ++j)
        sum += window[j] * coefficients[j];
    return sum;
}
}  // namespace

// A processor with AVX2 runs the sums in two registers instead of four;
// without fused multiply-adds (not contracted) they are the same bit for bit
// on every processor. The choice is made once, by a plain test of the
// processor rather than an ifunc resolver: clang's linker could not find
// resolved clones, and ThreadSanitizer's runtime is not up yet when a
// resolver runs.
__attribute__((always_inline)) inline int InputResampler::filter_chunk_with(const float* in, int count)
{
    const int kept = taps_ - 1;
    std::memcpy(history_.data() + kept, in, static_cast<size_t>(count) * sizeof(float));
    const int64_t available = kept + count;
    int produced = 0;
    while (next_start_ + taps_ <= available) {
        out_[produced++] = output_at(history_.data() + next_start_,
                                     coefficients_.data() + static_cast<size_t>(next_phase_) * taps_, taps_);
        next_start_ += step_whole_;
        next_phase_ += step_rem_;
        if (next_phase_ >= phases_) {
            next_phase_ -= phases_;
            ++next_start_;
        }
    }
    std::memmove(history_.data(), history_.data() + count, static_cast<size_t>(kept) * sizeof(float));
    next_start_ -= count;
    return produced;
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) int InputResampler::filter_chunk_avx2(const float* in, int count)
{
    return filter_chunk_with(in, count);
}

int InputResampler::filter_chunk(const float* in, int count)
{
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2 ? filter_chunk_avx2(in, count) : filter_chunk_with(in, count);
}
#else
int InputResampler::filter_chunk(const float* in, int count)
{
    return filter_chunk_with(in, count);
}
#endif

}  // namespace dahdit_internal
