// The spot half of the flat interface: handle checks and the exception
// wall around the spot finder.
#include "dahdit.h"

#include "spots/spot_finder.h"

struct dahdit_spots {
    // The callback and user pointer are captured by value. A null callback still leaves a working
    // finder that reports nothing. The call text passed on belongs to the spot, so it is valid
    // only during the callback.
    dahdit_spots(dahdit_spot_cb fn, void* user)
        : finder([fn, user](const dahdit_internal::Spot& s) {
              if (fn)
                  fn(s.call.c_str(), s.freq_khz, s.snr_db, s.wpm, static_cast<int64_t>(s.time), s.cq ? 1 : 0, user);
          })
    {
    }
    dahdit_internal::SpotFinder finder;
};

extern "C" {

dahdit_spots* dahdit_spots_create(dahdit_spot_cb fn, void* user)
{
    try {
        return new dahdit_spots(fn, user);
    } catch (...) {
        return nullptr;
    }
}

void dahdit_spots_destroy(dahdit_spots* spots)
{
    try {
        delete spots;
    } catch (...) {
    }
}

// Returns 0 once the word is processed, whether or not it led to a spot; the callback runs inside
// this call, before it returns.
int dahdit_spots_word(dahdit_spots* spots, int signal_id, const char* word, float freq_khz, float snr_db, float wpm,
                      int64_t time_s)
{
    if (!spots || !word)
        return -1;
    try {
        spots->finder.word(signal_id, word, freq_khz, snr_db, wpm, static_cast<std::time_t>(time_s));
        return 0;
    } catch (...) {
        return -1;
    }
}

int dahdit_spots_signal_gone(dahdit_spots* spots, int signal_id)
{
    if (!spots)
        return -1;
    try {
        // Erasing an unknown id does nothing, so that also returns 0.
        spots->finder.signal_gone(signal_id);
        return 0;
    } catch (...) {
        return -1;
    }
}

}  // extern "C"
