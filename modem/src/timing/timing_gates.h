// The keying gates derived from the configured speeds, at creation, after a
// speed rescan and when the speed lock fires.
#pragma once

#include "dahdit.h"
#include "front_end/keying_machine.h"
#include "timing/timing_classifier.h"

namespace dahdit_internal {

// True for the values that enable the automatic speed lock.
bool autolock_enabled(float wpm_autolock);

struct CreationTiming {
    KeyingGates gates;
    int smoother_length = 0;  // decision smoother samples, 0 = off
    int holdoff = 0;          // start-up samples during which no mark may begin
    bool lock_armed = false;
};

// Derives the gates and smoother length, and seeds the classifier's dit
// limits from the speed hint and the highest speed.
CreationTiming derive_creation_timing(const dahdit_config_t& config, TimingClassifier& classifier);

// After a rescan: confirm counts and element limits from the highest speed only.
void derive_rescan_gates(float wpm_max, KeyingGates& gates);

// When the lock settles on a dit, the debounce follows that speed.
void apply_locked_dit(float dit_ms, KeyingGates& gates);

}  // namespace dahdit_internal
