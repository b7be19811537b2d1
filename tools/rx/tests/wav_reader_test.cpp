// The WAV reader's decoded samples, block sizes and stop handling, driven
// directly with byte-exact files. Messages and exit statuses are checked on
// the real program in dahrx_cli_test.
#include "wav_fixture.h"
#include "wav_reader.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

namespace {

// What read_wav handed to its sink and wrote as messages during one run. The samples of all blocks
// are joined, so largest_block is the only trace of how they were divided.
struct Recorded {
    float rate_hz = 0.0f;
    int begins = 0;
    std::vector<float> samples;
    size_t largest_block = 0;
    std::string messages;
};

// Reads bytes through a memory stream (not seekable like a file, but fseek
// works) or through a real pipe (no seeking at all).
enum class Via { memory, pipe };

// Runs read_wav once over bytes with a recording sink. A negative stop_after_blocks never asks it
// to stop; decoder_ok is what the sink's begin answers, so false plays a decoder that could not be
// set up.
Recorded read_bytes(const std::string& bytes, Via via = Via::memory, int stop_after_blocks = -1,
                    bool decoder_ok = true)
{
    Recorded rec;
    int blocks = 0;
    WavSink sink;
    sink.begin = [&](float rate) {
        rec.rate_hz = rate;
        ++rec.begins;
        return decoder_ok;
    };
    sink.push = [&](const float* s, int n) {
        rec.samples.insert(rec.samples.end(), s, s + n);
        rec.largest_block = std::max(rec.largest_block, static_cast<size_t>(n));
        ++blocks;
    };
    // Turns false once the given number of blocks has been pushed; with 1, the first block is
    // still accepted.
    sink.keep_going = [&] { return stop_after_blocks < 0 || blocks < stop_after_blocks; };

    char* message_text = nullptr;
    size_t message_size = 0;
    std::FILE* err = open_memstream(&message_text, &message_size);
    if (via == Via::memory) {
        std::FILE* in = fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "rb");
        read_wav(in, err, sink);
        std::fclose(in);
    } else {
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        // A pipe holds only a limited amount, so writing a large file from this thread before
        // reading would block for good. The second thread writes while read_wav reads.
        std::thread writer([&] {
            size_t done = 0;
            while (done < bytes.size()) {
                const ssize_t n = write(fds[1], bytes.data() + done, bytes.size() - done);
                if (n <= 0)
                    break;
                done += static_cast<size_t>(n);
            }
            // Without this close the reader would wait for more bytes instead of seeing end of
            // file.
            close(fds[1]);
        });
        std::FILE* in = fdopen(fds[0], "rb");
        read_wav(in, err, sink);
        std::fclose(in);
        writer.join();
    }
    // The memory stream sets message_text and message_size reliably only when flushed or closed,
    // so the close comes before they are used. The buffer then belongs to the caller, hence the
    // free.
    std::fclose(err);
    rec.messages.assign(message_text, message_size);
    std::free(message_text);
    return rec;
}

std::vector<uint8_t> le32_bytes(const std::vector<uint32_t>& words)
{
    std::vector<uint8_t> out;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<uint8_t>(w >> (8 * i)));
    return out;
}

// Copies the bit pattern, so that NaN and infinity can be written into a file exactly as stored.
uint32_t float_bits(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// One sample format, given by its tag and bit width, with raw data bytes and the samples they must
// decode to.
struct ConversionCase {
    const char* name;
    uint16_t tag;
    uint16_t bits;
    std::vector<uint8_t> data;
    std::vector<float> expected;
};

class WavConversion : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(WavConversion, FullScaleValuesMapToUnitRange)
{
    const ConversionCase& c = GetParam();
    WavLayout layout;
    layout.tag = c.tag;
    layout.bits = c.bits;
    layout.data = c.data;
    const Recorded rec = read_bytes(make_wav(layout));
    EXPECT_EQ(rec.rate_hz, 8000.0f);
    EXPECT_EQ(rec.samples, c.expected);
}

// Integer formats are divided by half their range: the 8-bit value 64 gives (64 - 128) / 128 =
// -0.5, and 0x40000000 gives 2^30 / 2^31 = 0.5. The largest positive value therefore stays just
// under 1. Floats pass through unscaled and unclipped, as -1.5 shows.
INSTANTIATE_TEST_SUITE_P(
    Formats, WavConversion,
    ::testing::Values(
        ConversionCase{"u8", 1, 8, {0, 128, 255, 64}, {-1.0f, 0.0f, 127.0f / 128.0f, -0.5f}},
        ConversionCase{"s16", 1, 16, s16_bytes({-32768, 0, 32767, 16384}),
                       {-1.0f, 0.0f, 32767.0f / 32768.0f, 0.5f}},
        ConversionCase{"s32", 1, 32, le32_bytes({0x80000000u, 0u, 0x40000000u, 0xC0000000u}),
                       {-1.0f, 0.0f, 0.5f, -0.5f}},
        // A NaN or infinity would wreck the decoder's filters; it becomes silence.
        ConversionCase{"f32", 3, 32,
                       le32_bytes({float_bits(0.25f), float_bits(-1.5f), float_bits(NAN),
                                   float_bits(INFINITY)}),
                       {0.25f, -1.5f, 0.0f, 0.0f}}),
    [](const auto& info) { return std::string(info.param.name); });

// Each frame is three samples, such as 100, -1, -2. The negative values belong to the other
// channels and would show up in the result if the reader stepped wrongly.
TEST(WavReader, TakesTheFirstChannelOfEveryFrame)
{
    WavLayout layout;
    layout.channels = 3;
    layout.data = s16_bytes({100, -1, -2, 200, -3, -4, 300, -5, -6});
    EXPECT_EQ(read_bytes(make_wav(layout)).samples,
              (std::vector<float>{100 / 32768.0f, 200 / 32768.0f, 300 / 32768.0f}));
}

TEST(WavReader, FindsDataAfterExtendedFormatAndListChunks)
{
    WavLayout layout;
    layout.format_bytes = 18;
    // The explicit length of 18 keeps the zero bytes inside the literal, where a plain C string
    // would end at the first. Both bodies have even lengths, so no RIFF pad byte is needed, and
    // chunk() adds none.
    layout.chunks_before_data = chunk("LIST", std::string("INFOISFT\x05\0\0\0dahtx\0", 18)) + chunk("fact", "abcd");
    layout.data = s16_bytes({1000, 2000});
    const std::vector<float> expected{1000 / 32768.0f, 2000 / 32768.0f};
    for (Via via : {Via::memory, Via::pipe})
        EXPECT_EQ(read_bytes(make_wav(layout), via).samples, expected);
}

// 10000 frames divide into blocks of 4096, 4096 and 1808. Each sample equals its index, so the
// last one also shows that none was lost or repeated on the way.
TEST(WavReader, PushesLongFilesInBlocksOfAtMost4096Frames)
{
    WavLayout layout;
    layout.rate_hz = 48000;
    std::vector<int16_t> samples(10000);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(i);
    layout.data = s16_bytes(samples);
    const Recorded rec = read_bytes(make_wav(layout));
    ASSERT_EQ(rec.samples.size(), samples.size());
    EXPECT_EQ(rec.samples[9999], 9999 / 32768.0f);
    EXPECT_EQ(rec.largest_block, 4096u);
}

// 40000 is above the signed 16-bit limit of 32767, and one frame is 40000 bytes. Bytes 0 and 40000
// start the two frames and decode to -1 and 127/128.
TEST(WavReader, HugeChannelCountStillStepsFrameByFrame)
{
    WavLayout layout;
    layout.channels = 40000;
    layout.bits = 8;
    layout.data.assign(2 * 40000, 128);
    layout.data[0] = 0;      // first frame, first channel
    layout.data[40000] = 255;  // second frame, first channel
    layout.data[1] = 255;    // second channel is ignored
    EXPECT_EQ(read_bytes(make_wav(layout)).samples, (std::vector<float>{-1.0f, 127.0f / 128.0f}));
}

// Of 20000 samples only the first block of 4096 arrives, because keep_going is false from then on.
TEST(WavReader, StopRequestEndsTheDataAtTheNextBlock)
{
    WavLayout layout;
    layout.data = s16_bytes(std::vector<int16_t>(20000, 1000));
    const Recorded rec = read_bytes(make_wav(layout), Via::memory, 1);
    EXPECT_EQ(rec.samples, std::vector<float>(4096, 1000 / 32768.0f));
}

TEST(WavReader, RefusedDecoderGetsNoSamples)
{
    WavLayout layout;
    layout.data = s16_bytes({1, 2, 3});
    const Recorded rec = read_bytes(make_wav(layout), Via::memory, -1, false);
    EXPECT_EQ(rec.begins, 1);
    EXPECT_TRUE(rec.samples.empty());
    EXPECT_NE(rec.messages.find("Failed to recreate decoder\n"), std::string::npos);
}

// The LIST chunk claims almost 4 GiB but has five bytes, so the data chunk after it counts as part
// of its body. A pipe can't be seeked, so skipping has to stop at end of file.
TEST(WavReader, ChunkLengthsPastTheEndOfAPipeEndWithoutData)
{
    WavLayout layout;
    layout.chunks_before_data = chunk("LIST", "short", 0xFFFFFFF0);
    const Recorded rec = read_bytes(make_wav(layout), Via::pipe);
    EXPECT_TRUE(rec.samples.empty());
    EXPECT_EQ(rec.messages, "No data chunk\n");
}

// Inputs the fuzzer once broke the reader with; each must now be read to an
// end without a crash and without pushing more than it could hold.
TEST(WavReader, FuzzRegressionInputsAreReadSafely)
{
    DIR* dir = opendir(DAHRX_FUZZ_REGRESSIONS);
    ASSERT_NE(dir, nullptr) << DAHRX_FUZZ_REGRESSIONS;
    int replayed = 0;
    while (const dirent* entry = readdir(dir)) {
        // Skips the entries "." and ".." as well as hidden files.
        if (entry->d_name[0] == '.')
            continue;
        const std::string path = std::string(DAHRX_FUZZ_REGRESSIONS) + "/" + entry->d_name;
        std::ifstream file(path, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(file), {}};
        const Recorded rec = read_bytes(bytes);
        // Every replayed input must produce some message, and the sample count is bounded by the
        // input size plus a fixed margin.
        EXPECT_FALSE(rec.messages.empty()) << path;
        EXPECT_LE(rec.samples.size(), bytes.size() + 1000000u) << path;
        ++replayed;
    }
    closedir(dir);
    // An empty directory would otherwise pass without testing anything.
    EXPECT_GT(replayed, 0);
}

}  // namespace
