#pragma once
// Seeded random source for the test-signal generator. Written out here
// (xoshiro256** seeded by splitmix64, Box-Muller normals) rather than taken
// from <random>, whose distributions differ between standard libraries: the
// corpus must not change when the compiler or its library does.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quality {

inline uint64_t splitmix64(uint64_t& state) {
    uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

class Rng {
public:
    explicit Rng(uint64_t seed) : seed_(seed) {
        uint64_t s = seed;
        for (auto& word : state_) word = splitmix64(s);
    }

    // An independent stream named by a tag, so that e.g. the noise of a file
    // can change without changing its text or its keying.
    Rng fork(std::string_view tag) const {
        uint64_t h = 1469598103934665603ULL;  // FNV-1a
        for (char c : tag) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
        uint64_t s = seed_ ^ h;
        return Rng(splitmix64(s));
    }

    uint64_t next() {
        const uint64_t result = rotl(state_[1] * 5, 7) * 9;
        const uint64_t t = state_[1] << 17;
        state_[2] ^= state_[0];
        state_[3] ^= state_[1];
        state_[1] ^= state_[2];
        state_[0] ^= state_[3];
        state_[2] ^= t;
        state_[3] = rotl(state_[3], 45);
        return result;
    }

    // Uniform in [0, 1) with 53 random bits.
    double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

    double uniform(double lo, double hi) { return lo + (hi - lo) * uniform(); }

    // Uniform integer in [0, n), n > 0.
    size_t index(size_t n) { return static_cast<size_t>(uniform() * static_cast<double>(n)); }

    double gaussian() {
        if (has_spare_) {
            has_spare_ = false;
            return spare_;
        }
        double u1 = uniform();
        while (u1 <= 0.0) u1 = uniform();
        const double u2 = uniform();
        const double radius = std::sqrt(-2.0 * std::log(u1));
        const double angle = 2.0 * M_PI * u2;
        spare_ = radius * std::sin(angle);
        has_spare_ = true;
        return radius * std::cos(angle);
    }

private:
    static uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

    uint64_t seed_;
    uint64_t state_[4];
    bool has_spare_ = false;
    double spare_ = 0.0;
};

}  // namespace quality
