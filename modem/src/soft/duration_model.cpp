#include "soft/duration_model.h"

#include <algorithm>
#include <cmath>

namespace dahdit_internal {

namespace {
struct KindLimits {
    float mean_dits;
    float sd_dits;
    float lowest_mean;
    float highest_mean;
};
// Textbook lengths with spreads wide enough for hand keying at the start;
// learning may move a mean only within its limits, so a stretch of noise
// decoded as Morse cannot teach the search a timing it could never leave.
constexpr KindLimits LIMITS[DURATION_KINDS] = {
    {1.0f, 0.25f, 0.6f, 1.6f},   // dit
    {3.0f, 0.55f, 2.2f, 4.5f},   // dah
    {1.0f, 0.35f, 0.4f, 2.0f},   // element gap
    // A Farnsworth sender's letter gaps at 5 WPM overall span 24 dits of
    // his 18 WPM characters; they are learned only from gaps read as word
    // gaps or pauses where most closing gaps read so.
    {3.0f, 0.8f, 2.0f, 24.0f},   // letter gap
    {7.0f, 1.8f, 4.5f, 14.0f},   // word gap
};
constexpr float LEARN_RATE = 0.05f;
// Until a kind has been seen often, each segment weighs as much as all the
// ones before it and the textbook together: the textbook counts as two
// segments for the mean and as eight for the spread, which a handful of
// segments can only guess. The first letters of a transmission are decoded
// again with what its first seconds taught, and at LEARN_RATE alone those
// would still carry most of the textbook's wide spreads.
constexpr float TEXTBOOK_SEGMENTS_MEAN = 2.0f;
constexpr float TEXTBOOK_SEGMENTS_SPREAD = 8.0f;
constexpr int COUNTED_SEGMENTS = 1000;  // far past where LEARN_RATE rules
// In text about one closing gap in four ends a word. When most are read as
// word gaps, the sender's letter gaps are long (Farnsworth spacing, read at
// the character speed) and the text would come out letter by letter: the
// letter gap then learns from them too, until they read as letter gaps.
constexpr float WORD_SHARE_RATE = 0.1f;
constexpr float WORD_SHARE_LONG_LETTERS = 0.6f;
constexpr float SD_FLOOR_FRACTION = 0.1f;  // of the mean
constexpr float SD_FLOOR_FRAMES = 0.6f;    // frame quantisation alone spreads a length this much
constexpr float SPAN_SDS = 3.0f;
}  // namespace

void DurationModel::reset()
{
    for (int k = 0; k < DURATION_KINDS; ++k) {
        mean_[k] = LIMITS[k].mean_dits;
        variance_[k] = LIMITS[k].sd_dits * LIMITS[k].sd_dits;
        learned_[k] = 0;
    }
    word_share_ = 0.0f;
}

void DurationModel::learn(SegmentKind kind, float dits)
{
    const int k = static_cast<int>(kind);
    if (k >= DURATION_KINDS)
        return;
    if (kind == SegmentKind::LetterGap || kind == SegmentKind::WordGap) {
        const float word = kind == SegmentKind::WordGap ? 1.0f : 0.0f;
        word_share_ += WORD_SHARE_RATE * (word - word_share_);
        if (kind == SegmentKind::WordGap && word_share_ > WORD_SHARE_LONG_LETTERS)
            learn_one(SegmentKind::LetterGap, dits);
    }
    learn_one(kind, dits);
}

void DurationModel::learn_one(SegmentKind kind, float dits)
{
    const int k = static_cast<int>(kind);
    learned_[k] = std::min(learned_[k] + 1, COUNTED_SEGMENTS);
    const float seen = static_cast<float>(learned_[k]);
    const float mean_rate = std::max(LEARN_RATE, 1.0f / (seen + TEXTBOOK_SEGMENTS_MEAN));
    const float spread_rate = std::max(LEARN_RATE, 1.0f / (seen + TEXTBOOK_SEGMENTS_SPREAD));
    const float deviation = dits - mean_[k];
    mean_[k] = std::clamp(mean_[k] + mean_rate * deviation, LIMITS[k].lowest_mean, LIMITS[k].highest_mean);
    const float sd_cap = 2.0f * LIMITS[k].sd_dits;
    variance_[k] = std::min(sd_cap * sd_cap, variance_[k] + spread_rate * (deviation * deviation - variance_[k]));
}

void DurationModel::build(float frames_per_dit, SpeedTables& out) const
{
    float mean[DURATION_KINDS];
    float sd[DURATION_KINDS];
    for (int k = 0; k < DURATION_KINDS; ++k) {
        DurationTable& table = out.kind[k];
        mean[k] = mean_[k] * frames_per_dit;
        sd[k] = std::max({std::sqrt(variance_[k]) * frames_per_dit, SD_FLOOR_FRACTION * mean[k], SD_FLOOR_FRAMES});
        table.lo = std::clamp(static_cast<int>(std::floor(mean[k] - SPAN_SDS * sd[k])), 1, MAX_SEGMENT_FRAMES);
        table.hi = std::clamp(static_cast<int>(std::ceil(mean[k] + SPAN_SDS * sd[k])), table.lo, MAX_SEGMENT_FRAMES);
    }
    // No length may fall between two kinds: a mark too long for a dit and
    // too short for a dah would have to be split, a gap likewise.
    const auto meet = [&out](SegmentKind shorter, SegmentKind longer) {
        DurationTable& a = out.kind[static_cast<int>(shorter)];
        DurationTable& b = out.kind[static_cast<int>(longer)];
        b.lo = std::max(1, std::min(b.lo, a.hi + 1));
    };
    meet(SegmentKind::Dit, SegmentKind::Dah);
    meet(SegmentKind::ElementGap, SegmentKind::LetterGap);
    meet(SegmentKind::LetterGap, SegmentKind::WordGap);
    for (int k = 0; k < DURATION_KINDS; ++k) {
        DurationTable& table = out.kind[k];
        const float log_norm = -std::log(sd[k] * 2.5066283f);
        for (int d = table.lo; d <= table.hi; ++d) {
            const float z = (static_cast<float>(d) - mean[k]) / sd[k];
            table.log_p[d] = log_norm - 0.5f * z * z;
        }
    }
}

}  // namespace dahdit_internal
