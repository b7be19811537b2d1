// Provisional text beside soft decisions: the key-down characters come at
// once, each is withdrawn exactly once, and the final text is the one a host
// without the callback gets.
#include "decoder_test_signals.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace decoder_test;

namespace {

constexpr int BLOCK = 80;  // 10 ms at 8000 Hz: the time resolution of the checks

struct Provisional {
    std::string pending;
    std::string appended;  // everything ever appended, in order
    long first_at = -1;    // sample where the first provisional character came
    long first_final_at = -1;
    long now = 0;
    bool over_withdrawn = false;
    // Each withdrawal with the final text given after it, up to the next one.
    std::vector<std::pair<std::string, std::string>> stretches;
    Capture final_text;

    static void on_provisional(int withdrawn, const char* text, int length, void* user)
    {
        auto* p = static_cast<Provisional*>(user);
        if (withdrawn > static_cast<int>(p->pending.size()) || (withdrawn > 0) == (length > 0))
            p->over_withdrawn = true;
        if (withdrawn > 0) {
            p->stretches.emplace_back(p->pending.substr(0, static_cast<size_t>(withdrawn)), "");
            p->pending.erase(0, static_cast<size_t>(withdrawn));
        }
        if (length > 0) {
            if (p->first_at < 0)
                p->first_at = p->now;
            p->pending.append(text, static_cast<size_t>(length));
            p->appended.append(text, static_cast<size_t>(length));
        }
    }
    static void on_char(char ch, float confidence, void* user)
    {
        auto* p = static_cast<Provisional*>(user);
        if (p->first_final_at < 0)
            p->first_final_at = p->now;
        if (!p->stretches.empty())
            p->stretches.back().second.push_back(ch);
        Capture::on_char(ch, confidence, &p->final_text);
    }
};

// Noise over the call, then a quiet tail in which the soft stage leaves the
// hold that follows a call. In noise that keeps keying the key-down
// decisions, the last of their characters are still pending at the end.
std::vector<float> signal(const char* text, float rate_hz, int wpm, float snr_db, uint32_t seed)
{
    std::vector<float> x = silence(0.5f, rate_hz);
    append(x, morse(text, rate_hz, wpm, 0.5f, 700.0f));
    append(x, silence(0.5f, rate_hz));
    if (std::isfinite(snr_db))
        add_noise(x, noise_sigma(0.5f, snr_db), seed);
    append(x, silence(6.0f, rate_hz));
    return x;
}

dahdit_config_t soft_config(float rate_hz, float tone_hz)
{
    dahdit_config_t c = config_at(rate_hz);
    c.tone_freq = tone_hz;
    c.soft_decoding = 1;
    return c;
}

// Without the provisional callback when p is null.
Capture run(const dahdit_config_t& c, const std::vector<float>& x, Provisional* p)
{
    Capture plain;
    dahdit* d = dahdit_create(&c);
    Capture& capture = p ? p->final_text : plain;
    capture.attach(d);
    if (p) {
        dahdit_set_char_cb(d, Provisional::on_char, p);
        dahdit_set_provisional_cb(d, Provisional::on_provisional, p);
    }
    const int block = static_cast<int>(BLOCK * c.sample_rate / 8000.0f);
    for (size_t at = 0; at < x.size(); at += static_cast<size_t>(block)) {
        const int n = static_cast<int>(std::min(x.size() - at, static_cast<size_t>(block)));
        if (p)
            p->now = static_cast<long>(at);
        dahdit_push(d, x.data() + at, n);
    }
    dahdit_destroy(d);
    return capture;
}

struct Case {
    const char* name;
    const char* text;
    float rate_hz;
    float tone_hz;  // 0: the decoder searches
    int wpm;
    float snr_db;   // INFINITY: clean
    bool copies;    // both paths copy the text as sent
};

class ProvisionalTextTest : public ::testing::TestWithParam<Case> {};

TEST_P(ProvisionalTextTest, ComesFirstIsWithdrawnOnceAndLeavesTheFinalTextAlone)
{
    const Case& k = GetParam();
    const std::vector<float> x = signal(k.text, k.rate_hz, k.wpm, k.snr_db, 7);
    const dahdit_config_t c = soft_config(k.rate_hz, k.tone_hz);
    const Capture without = run(c, x, nullptr);
    Provisional p;
    run(c, x, &p);

    EXPECT_TRUE(p.final_text == without) << p.final_text.text << " / " << without.text;
    EXPECT_FALSE(p.over_withdrawn);
    EXPECT_EQ(p.pending, "") << "never withdrawn";
    ASSERT_GE(p.first_at, 0);
    ASSERT_GE(p.first_final_at, 0);
    EXPECT_LT(p.first_at, p.first_final_at);
    if (!std::isfinite(k.snr_db)) {
        EXPECT_EQ(collapse(p.appended), k.text);
    }
    if (k.copies) {
        EXPECT_EQ(collapse(p.final_text.text), k.text);
        // Matched by time, each stretch withdraws the key-down copy of the
        // words its final text gives.
        for (const auto& [withdrawn, given] : p.stretches) {
            if (!given.empty()) {
                EXPECT_EQ(collapse(withdrawn), collapse(given));
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Signals, ProvisionalTextTest,
    ::testing::Values(Case{"tuned20", "CQ CQ DE K1ABC K", 8000.0f, 700.0f, 20, INFINITY, true},
                      Case{"search48k", "PARIS PARIS TEST", 48000.0f, 0.0f, 25, INFINITY, true},
                      Case{"question16", "PARIS QRL? 5NN TU", 8000.0f, 700.0f, 16, INFINITY, false},
                      Case{"slow12", "PARIS PARIS TU", 8000.0f, 700.0f, 12, INFINITY, false},
                      Case{"noisy", "VVV TEST DE K1ABC K", 8000.0f, 700.0f, 20, 3.0f, false}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(ProvisionalText, KeyDownDecisionsAloneGiveNone)
{
    dahdit_config_t c = soft_config(8000.0f, 700.0f);
    c.soft_decoding = 0;
    Provisional p;
    run(c, signal("CQ TEST", 8000.0f, 20, INFINITY, 1), &p);
    EXPECT_EQ(p.appended, "");
    EXPECT_EQ(collapse(p.final_text.text), "CQ TEST");
}

TEST(ProvisionalText, ResetWithdrawsWhatIsPending)
{
    const dahdit_config_t c = soft_config(8000.0f, 700.0f);
    Provisional p;
    dahdit* d = dahdit_create(&c);
    dahdit_set_provisional_cb(d, Provisional::on_provisional, &p);
    const std::vector<float> x = signal("CQ CQ CQ DE K1ABC", 8000.0f, 20, INFINITY, 1);
    // Pushed up to the middle of the call: the soft text is still behind.
    dahdit_push(d, x.data(), static_cast<int>(x.size() / 2));
    ASSERT_FALSE(p.pending.empty());
    dahdit_reset(d);
    EXPECT_EQ(p.pending, "");
    EXPECT_FALSE(p.over_withdrawn);
    dahdit_set_provisional_cb(nullptr, Provisional::on_provisional, &p);
    dahdit_destroy(d);
}

}  // namespace
