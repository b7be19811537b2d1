/*
 * Checks the C transmit stream against a plain CWEncoder given the same texts: text is sent to a
 * stream, samples are pulled out, and the two sample runs must match exactly, float for float. The
 * encoder's phase carries over from text to text, so the comparisons depend on the order of sends
 * as well as on their content. The single-threaded tests go through the small helpers at the top;
 * the last two share one stream between threads and build their expected samples themselves.
 */
#include "transmit/cw_encoder.h"
#include "dahdit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using dahdit_internal::CWEncoder;

namespace {

// unique_ptr does not call its deleter on a null pointer, so a failed create needs no check here.
struct StreamDeleter {
    void operator()(dahdit_tx_t* s) const { dahdit_tx_destroy(s); }
};
using Stream = std::unique_ptr<dahdit_tx_t, StreamDeleter>;

Stream make_stream()
{
    const dahdit_tx_config_t config = dahdit_tx_default_config();
    return Stream(dahdit_tx_create(&config));
}

// What one encoder, sending the texts in order, produces.
std::vector<float> reference(const std::vector<std::string>& texts)
{
    // One encoder serves all the texts because it holds the phase; a fresh one per text would
    // restart the tone. The empty config below means the encoder's defaults have to agree with the
    // stream's default config.
    CWEncoder encoder;
    std::vector<float> out;
    for (const std::string& t : texts)
        encoder.encode(t.c_str(), {}, out);
    return out;
}

std::vector<float> pull(dahdit_tx_t* stream, int count, int* taken)
{
    // Filled with 42 so that a sample the stream failed to write shows up as neither signal nor
    // silence.
    std::vector<float> block(static_cast<size_t>(count), 42.0f);
    *taken = dahdit_tx_pull(stream, block.data(), count);
    return block;
}

TEST(TxStream, IdleStreamGivesSilence)
{
    Stream s = make_stream();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(dahdit_tx_pending(s.get()), 0);
    int taken = -1;
    EXPECT_EQ(pull(s.get(), 512, &taken), std::vector<float>(512, 0.0f));
    EXPECT_EQ(taken, 0);
}

TEST(TxStream, PullsTheQueueThenPadsWithZeros)
{
    Stream s = make_stream();
    dahdit_tx_send(s.get(), "E");
    EXPECT_EQ(dahdit_tx_pending(s.get()), 21168);
    int taken = -1;
    // 20000 of the 21168 samples leave 1168, so the next pull of 2000 gets those and 832 zeros.
    std::vector<float> got = pull(s.get(), 20000, &taken);
    EXPECT_EQ(taken, 20000);
    EXPECT_EQ(dahdit_tx_pending(s.get()), 1168);
    const std::vector<float> tail = pull(s.get(), 2000, &taken);
    EXPECT_EQ(taken, 1168);
    EXPECT_EQ(dahdit_tx_pending(s.get()), 0);
    got.insert(got.end(), tail.begin(), tail.begin() + 1168);
    EXPECT_EQ(got, reference({"E"}));
    EXPECT_EQ(std::vector<float>(tail.begin() + 1168, tail.end()), std::vector<float>(832, 0.0f));
}

TEST(TxStream, SuccessiveSendsContinueThePhase)
{
    Stream s = make_stream();
    dahdit_tx_send(s.get(), "E");
    dahdit_tx_send(s.get(), "E");
    int taken = -1;
    const std::vector<float> got = pull(s.get(), 2 * 21168, &taken);
    EXPECT_EQ(taken, 2 * 21168);
    // One text with a blank inside equals two sends, so a text has to end with its full word gap.
    EXPECT_EQ(got, reference({"E E"}));
}

TEST(TxStream, AbortEmptiesTheQueueButKeepsThePhase)
{
    Stream s = make_stream();
    dahdit_tx_send(s.get(), "E");
    int taken = -1;
    pull(s.get(), 100, &taken);
    dahdit_tx_abort(s.get());
    EXPECT_EQ(dahdit_tx_pending(s.get()), 0);
    EXPECT_EQ(pull(s.get(), 64, &taken), std::vector<float>(64, 0.0f));
    EXPECT_EQ(taken, 0);

    dahdit_tx_send(s.get(), "E");
    // The phase expected here is the one after the whole first text, though only 100 of its
    // samples were pulled: the second half of the reference starts at sample 21168.
    const std::vector<float> after = pull(s.get(), 21168, &taken);
    const std::vector<float> both = reference({"E", "E"});
    EXPECT_EQ(after, std::vector<float>(both.begin() + 21168, both.end()));
}

TEST(TxStream, BadPullArgumentsLeaveTheQueueAlone)
{
    Stream s = make_stream();
    dahdit_tx_send(s.get(), "E");
    float one = 42.0f;
    EXPECT_EQ(dahdit_tx_pull(s.get(), &one, 0), 0);
    EXPECT_EQ(dahdit_tx_pull(s.get(), &one, -3), 0);
    EXPECT_EQ(dahdit_tx_pull(s.get(), nullptr, 10), 0);
    EXPECT_EQ(one, 42.0f);
    dahdit_tx_send(s.get(), nullptr);
    EXPECT_EQ(dahdit_tx_pending(s.get()), 21168);
}

TEST(TxStream, NullHandleAndConfigAreHarmless)
{
    EXPECT_EQ(dahdit_tx_create(nullptr), nullptr);
    // Without a stream the block stays untouched, whereas an idle stream fills it with zeros.
    float block[4] = {42.0f, 42.0f, 42.0f, 42.0f};
    dahdit_tx_send(nullptr, "E");
    EXPECT_EQ(dahdit_tx_pull(nullptr, block, 4), 0);
    EXPECT_EQ(block[0], 42.0f);
    EXPECT_EQ(dahdit_tx_pending(nullptr), 0);
    dahdit_tx_abort(nullptr);
    dahdit_tx_destroy(nullptr);
}

// A producer sends while an audio-like consumer pulls small blocks; what the
// consumer receives from the queue is exactly the texts in order.
TEST(TxStream, ConcurrentSendAndPullKeepEverySampleInOrder)
{
    dahdit_tx_config_t config = dahdit_tx_default_config();
    config.sample_rate = 8000.0f;
    config.wpm = 40;
    Stream s(dahdit_tx_create(&config));
    const std::vector<std::string> texts = {"CQ", "CQ DE", "W1AW", "<AR>", "5NN TU", "73", "E", "SK?"};
    std::vector<float> expected;
    {
        CWEncoder encoder;
        // Filled by position, so the values must stay in the order of the Config fields.
        CWEncoder::Config c{config.sample_rate, config.freq, config.amplitude, config.wpm, config.rise_ms};
        for (const std::string& t : texts)
            encoder.encode(t.c_str(), c, expected);
    }

    std::atomic<bool> sent_all{false};
    std::thread producer([&] {
        for (const std::string& t : texts) {
            dahdit_tx_send(s.get(), t.c_str());
            std::this_thread::yield();
        }
        sent_all = true;
    });
    std::vector<float> received;
    std::vector<float> block(256);
    size_t nonzero_padding = 0;
    while (received.size() < expected.size()) {
        // Read before the pull, not after: the producer could otherwise queue its last text
        // between an empty pull and the read, and the loop would stop with samples still waiting.
        const bool was_done = sent_all;
        const int taken = dahdit_tx_pull(s.get(), block.data(), static_cast<int>(block.size()));
        for (size_t i = static_cast<size_t>(taken); i < block.size(); ++i)
            nonzero_padding += block[i] != 0.0f ? 1 : 0;
        received.insert(received.end(), block.begin(), block.begin() + taken);
        if (taken == 0 && was_done)
            break;  // the queue ran dry after the last send: samples were lost
    }
    // Joined before any check, as a thread still joinable when destroyed ends the program.
    producer.join();
    EXPECT_EQ(nonzero_padding, 0u);
    EXPECT_EQ(received, expected);
    EXPECT_EQ(dahdit_tx_pending(s.get()), 0);
}

// Several producers (a keyboard, a macro, a network client) send at once:
// every text is queued whole and the tone's phase runs on from text to text,
// exactly as if the sends had come one after another.
TEST(TxStream, ConcurrentSendsKeepOneContinuousTone)
{
    dahdit_tx_config_t config = dahdit_tx_default_config();
    config.sample_rate = 8000.0f;
    Stream s(dahdit_tx_create(&config));
    constexpr int SENDERS = 4;
    constexpr int SENDS_EACH = 25;
    // Holds the senders back until all are created, so that their sends overlap.
    std::atomic<bool> go{false};
    std::vector<std::thread> senders;
    for (int t = 0; t < SENDERS; ++t)
        senders.emplace_back([&] {
            while (!go)
                std::this_thread::yield();
            for (int i = 0; i < SENDS_EACH; ++i)
                dahdit_tx_send(s.get(), "PARIS");
        });
    go = true;
    for (std::thread& t : senders)
        t.join();

    std::vector<float> expected;
    CWEncoder encoder;
    const CWEncoder::Config c{config.sample_rate, config.freq, config.amplitude, config.wpm, config.rise_ms};
    // The texts are identical, so the 4 * 25 = 100 sends give the same samples whichever thread
    // gets in first.
    for (int i = 0; i < SENDERS * SENDS_EACH; ++i)
        encoder.encode("PARIS", c, expected);
    // Stops the test on a wrong count, since the single pull below is sized to take the whole
    // queue.
    ASSERT_EQ(dahdit_tx_pending(s.get()), static_cast<int>(expected.size()));
    std::vector<float> received(expected.size());
    EXPECT_EQ(dahdit_tx_pull(s.get(), received.data(), static_cast<int>(received.size())),
              static_cast<int>(expected.size()));
    EXPECT_EQ(received, expected);
}

}  // namespace
