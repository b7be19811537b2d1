#include "spot_finder.h"

#include "call_words.h"

#include <algorithm>
#include <cmath>

namespace dahdit_internal {

namespace {

constexpr size_t kRecentWords = 6;
// One station, one frequency: the same call this close is the same spot.
constexpr float kSameFrequencyKhz = 0.15f;
// Words further apart than this come from different stations, however the
// decoder grouped them: the context that names a call must be the call's own.
constexpr float kSameSignalKhz = 0.03f;
constexpr std::time_t kRespotS = 600;
// A call is spotted at its second copy. A single copy was busted about one
// time in five on the benchmark bands whatever its characters' confidence,
// against none of the calls copied twice.
constexpr int kConfirmingCopies = 2;
// A fade or a late start often takes the first or last character of one of
// two copies given running ("K3LJ OK3LJ", "DE UA5XX UA5X"): what is left
// still confirms the rest, when it misses no more than one character.
constexpr size_t kMinFragment = 3;
constexpr size_t kMaxMissing = 1;

// Words that may stand between CQ and the call: CQ CQ DE DL1ABC, CQ TEST DL1ABC.
bool is_call_lead_in(const std::string& word)
{
    static const char* const kWords[] = {"CQ", "TEST", "DE", "DX", "CONTEST", "POTA", "SOTA", "NA", "EU", "AS"};
    return std::any_of(std::begin(kWords), std::end(kWords), [&word](const char* w) { return word == w; });
}

struct Naming {
    bool names_itself = false;
    bool cq = false;  // and called CQ or TEST doing so
};

template <typename Words>
Naming naming(const Words& recent, const std::string& call)
{
    Naming n;
    if (recent.empty())
        return n;
    const std::string& previous = recent.back().text;
    n.names_itself = previous == call || previous == "DE" || previous == "TEST";
    for (auto it = recent.rbegin(); it != recent.rend() && is_call_lead_in(it->text); ++it)
        n.cq = n.cq || it->text == "CQ" || it->text == "TEST";
    n.names_itself = n.names_itself || n.cq;
    return n;
}

// `part` is `call` with up to kMaxMissing characters lost at one end.
bool is_fragment_of(const std::string& part, const std::string& call)
{
    if (part.size() < kMinFragment || part.size() >= call.size() || part.size() + kMaxMissing < call.size())
        return false;
    return call.compare(0, part.size(), part) == 0 || call.compare(call.size() - part.size(), part.size(), part) == 0;
}

bool same_frequency(float a_khz, float b_khz) { return std::fabs(a_khz - b_khz) <= kSameFrequencyKhz; }

}  // namespace

SpotFinder::SpotFinder(std::function<void(const Spot&)> on_spot) : on_spot_(std::move(on_spot)) {}

void SpotFinder::word(int signal, const std::string& decoded, float freq_khz, float snr_db, float wpm,
                      std::time_t now)
{
    forget_old(now);
    std::deque<Word>& recent = signals_[signal];
    if (!recent.empty() && std::fabs(recent.back().freq_khz - freq_khz) > kSameSignalKhz)
        recent.clear();
    for (const std::string& word : separate_words(decoded)) {
        bool counted = false;
        const Word* previous = recent.empty() ? nullptr : &recent.back();
        if (is_callsign(word)) {
            const Naming n = naming(recent, word);
            const bool after_fragment =
                previous && !previous->counted && is_fragment_of(previous->text, word);
            if (n.names_itself || after_fragment) {
                // "K1ABC K1ABC" after no lead-in: the first copy counts too.
                const bool repeated = previous && !previous->counted && previous->text == word;
                identified(Spot{word, freq_khz, snr_db, wpm, now, false}, n.cq, repeated || after_fragment ? 2 : 1);
                counted = true;
            }
        }
        if (!counted && previous && previous->counted && is_fragment_of(word, previous->text))
            identified(Spot{previous->text, freq_khz, snr_db, wpm, now, false}, false, 1);
        recent.push_back(Word{word, freq_khz, counted});
        if (recent.size() > kRecentWords)
            recent.pop_front();
    }
}

void SpotFinder::identified(Spot spot, bool cq, int copies)
{
    Heard& entry = heard(spot.call, spot.freq_khz, spot.time);
    entry.count += copies;
    entry.cq = entry.cq || cq;
    if (entry.count < kConfirmingCopies)
        return;
    spot.cq = entry.cq;
    emit(spot);
}

SpotFinder::Heard& SpotFinder::heard(const std::string& call, float freq_khz, std::time_t now)
{
    for (Heard& h : heard_) {
        if (h.call == call && same_frequency(h.freq_khz, freq_khz)) {
            h.last = now;
            return h;
        }
    }
    heard_.push_back(Heard{call, freq_khz, 0, now, false});
    return heard_.back();
}

void SpotFinder::signal_gone(int signal) { signals_.erase(signal); }

void SpotFinder::emit(const Spot& spot)
{
    const bool repeat = std::any_of(spotted_.begin(), spotted_.end(), [&spot](const Spot& s) {
        return s.call == spot.call && same_frequency(s.freq_khz, spot.freq_khz) && spot.time - s.time < kRespotS;
    });
    if (repeat)
        return;
    spotted_.push_back(spot);
    if (on_spot_)
        on_spot_(spot);
}

void SpotFinder::forget_old(std::time_t now)
{
    spotted_.erase(std::remove_if(spotted_.begin(), spotted_.end(),
                                  [now](const Spot& s) { return now - s.time >= kRespotS; }),
                   spotted_.end());
    heard_.erase(std::remove_if(heard_.begin(), heard_.end(), [now](const Heard& h) { return now - h.last >= kRespotS; }),
                 heard_.end());
}

}  // namespace dahdit_internal
