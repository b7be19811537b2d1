/*
 * Turns the decoded words of each signal into spots, deciding when a callsign is a station naming
 * itself and when one copy is enough to believe. word() splits and tests the text, identified()
 * counts the call at its frequency, and a second hearing goes straight to emit(). A call heard
 * once waits in pending_ until signal_gone() or finish() decides it, where a near-identical call
 * heard more often can veto it. Both ways end in emit(), which applies the ten-minute rule. Times
 * come from the caller; nothing here reads a clock.
 */
#include "spot_finder.h"

#include "callsign_shape.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// names_itself() can find a CQ only among the last six words before the call.
constexpr size_t kRecentWords = 6;
// One station, one frequency: the same call this close is the same spot.
constexpr float kSameFrequencyKhz = 0.15f;
// Also the lifetime of a heard_ entry, counted from its last hearing.
constexpr std::time_t kRespotS = 600;
// A call heard once is held until its signal ends, or this long.
constexpr std::time_t kPendingS = 120;

// Words that may stand between CQ and the call: CQ CQ DE DL1ABC, CQ TEST DL1ABC.
bool is_call_lead_in(const std::string& word)
{
    static const char* const kWords[] = {"CQ", "TEST", "DE", "DX", "CONTEST", "POTA", "SOTA", "NA", "EU", "AS"};
    return std::any_of(std::begin(kWords), std::end(kWords), [&word](const char* w) { return word == w; });
}

bool names_itself(const std::deque<std::string>& recent, const std::string& call)
{
    if (recent.empty())
        return false;
    const std::string& previous = recent.back();
    if (previous == call || previous == "DE" || previous == "TEST")
        return true;
    // Walks back only over lead-in words: in CQ NA DL1ABC it reaches CQ, in CQ K DL1ABC the K
    // stops it.
    for (auto it = recent.rbegin(); it != recent.rend() && is_call_lead_in(*it); ++it)
        if (*it == "CQ")
            return true;
    return false;
}

bool same_frequency(float a_khz, float b_khz) { return std::fabs(a_khz - b_khz) <= kSameFrequencyKhz; }

}  // namespace

std::string spot_line(const std::string& own_call, const Spot& spot)
{
    std::tm utc{};
    gmtime_r(&spot.time, &utc);
    const std::string spotter = "DX de " + own_call + "-#:";
    char comment[64];
    std::snprintf(comment, sizeof comment, "CW %3.0f dB %2.0f WPM CQ", static_cast<double>(spot.snr_db),
                  static_cast<double>(spot.wpm));
    // The classic columns: frequency ending at 24, call from 26, comment
    // from 39, time from 70; a long spotter call pushes them right.
    char frequency[32];
    std::snprintf(frequency, sizeof frequency, "%.1f", static_cast<double>(spot.freq_khz));
    // Own call N0CALL makes a spotter of 15 characters, so 7000.7 is padded to 8 and 15 + 1 + 8
    // ends it at column 24.
    const int width = std::max(static_cast<int>(std::strlen(frequency)), 23 - static_cast<int>(spotter.size()));
    char line[200];
    std::snprintf(line, sizeof line, "%s %*s  %-12s %-30s %02d%02dZ", spotter.c_str(), width, frequency,
                  spot.call.c_str(), comment, utc.tm_hour, utc.tm_min);
    return line;
}

SpotFinder::SpotFinder(std::function<void(const Spot&)> on_spot) : on_spot_(std::move(on_spot)) {}

void SpotFinder::word(int signal, const std::string& decoded, float freq_khz, float snr_db, float wpm,
                      std::time_t now)
{
    forget_old(now);
    std::deque<std::string>& recent = signals_[signal].recent;
    for (const std::string& word : separate_words(decoded)) {
        // Tested before the word joins recent, so recent.back() is the word before it and a call
        // is not taken for its own repeat.
        if (is_callsign(word) && names_itself(recent, word))
            identified(signal, Spot{word, freq_khz, snr_db, wpm, now});
        recent.push_back(word);
        if (recent.size() > kRecentWords)
            recent.pop_front();
    }
}

void SpotFinder::identified(int signal, const Spot& spot)
{
    // The reference points into heard_ and is good only until that vector next changes.
    Heard& entry = heard(spot.call, spot.freq_khz, spot.time);
    ++entry.count;
    const auto is_this = [&spot](const Pending& p) {
        return p.spot.call == spot.call && same_frequency(p.spot.freq_khz, spot.freq_khz);
    };
    // In CQ TEST DL1ABC DL1ABC the first copy is held in pending_; the second brings the count to
    // 2 and is spotted.
    if (entry.count >= 2) {
        pending_.erase(std::remove_if(pending_.begin(), pending_.end(), is_this), pending_.end());
        emit(spot);
    } else if (std::none_of(pending_.begin(), pending_.end(), is_this)) {
        // A held call can outlive its heard_ entry, whose count then starts again at 1; the check
        // above keeps it from being held twice.
        pending_.push_back(Pending{spot, signal});
    }
}

SpotFinder::Heard& SpotFinder::heard(const std::string& call, float freq_khz, std::time_t now)
{
    for (Heard& h : heard_) {
        // The entry keeps the frequency of its first hearing, so a station drifting more than 0.15
        // kHz from there gets a new entry.
        if (h.call == call && same_frequency(h.freq_khz, freq_khz)) {
            h.last = now;
            return h;
        }
    }
    // The count starts at 0 because identified() adds this hearing.
    heard_.push_back(Heard{call, freq_khz, 0, now});
    return heard_.back();
}

// A call heard once, beside a near-identical one heard more often on the
// same frequency, is most likely that call copied wrong.
bool SpotFinder::busted(const Heard& candidate) const
{
    return std::any_of(heard_.begin(), heard_.end(), [&candidate](const Heard& other) {
        return other.count >= 2 && other.count > candidate.count && same_frequency(other.freq_khz, candidate.freq_khz) &&
               near_identical_calls(other.call, candidate.call);
    });
}

void SpotFinder::signal_gone(int signal, std::time_t now)
{
    std::vector<Pending> decided;
    for (auto it = pending_.begin(); it != pending_.end();) {
        // Calls held for other signals are decided here too once they have waited 120 s.
        if (it->signal == signal || now - it->spot.time >= kPendingS) {
            decided.push_back(*it);
            it = pending_.erase(it);
        } else {
            ++it;
        }
    }
    for (const Pending& p : decided) {
        const auto entry = std::find_if(heard_.begin(), heard_.end(), [&p](const Heard& h) {
            return h.call == p.spot.call && same_frequency(h.freq_khz, p.spot.freq_khz);
        });
        // If the entry has been forgotten there is no count to compare, and the call is spotted.
        if (entry == heard_.end() || !busted(*entry))
            emit(p.spot);
    }
    signals_.erase(signal);
}

void SpotFinder::finish(std::time_t now)
{
    // signal_gone() erases the signal, so each pass shortens the map.
    while (!signals_.empty())
        signal_gone(signals_.begin()->first, now);
    while (!pending_.empty())
        signal_gone(pending_.front().signal, now);
}

void SpotFinder::emit(const Spot& spot)
{
    const bool repeat = std::any_of(spotted_.begin(), spotted_.end(), [&spot](const Spot& s) {
        return s.call == spot.call && same_frequency(s.freq_khz, spot.freq_khz) && spot.time - s.time < kRespotS;
    });
    if (repeat)
        return;
    // Suppressed repeats are not recorded, so they do not extend the window: a station that keeps
    // calling is spotted again after 600 s.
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
