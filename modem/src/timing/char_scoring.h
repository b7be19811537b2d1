// Scores measured element durations against every code of the Morse table.
#pragma once

#include "timing/dit_dah_histogram.h"

namespace dahdit_internal {

struct Decision {
    char ch;           // decided character, '?' when nothing fits
    float confidence;  // 0..1
    float score;       // the winner's score in the method's own scale
};

// Best code for durations judged only by their 1:3 shape and the dit model;
// robust while the model is still unlearned. Confidence is fixed at 0.85.
Decision template_decision(const float* durations_ms, int count, float dit_centre_ms);

// Most likely code given the learned dit/dah model; score is a log-likelihood.
Decision likelihood_decision(const float* durations_ms, int count, const DitDahHistogram& marks);

// Likelihood decision that also considers each short gap as a drop-out
// inside one element. A gap counts as short against element_gap_ms, the
// sender's measured gap between elements, so a sender who stretches marks
// and shortens gaps keeps his letters apart; dit_ms tells which marks are
// fragments. count >= 2.
Decision dropout_decision(const float* durations_ms, const float* gaps_ms, int count,
                          const DitDahHistogram& marks, float dit_ms, float element_gap_ms);

// The dit length of the best-fitting code with exactly count elements.
float best_fit_dit(const float* durations_ms, int count, float dit_centre_ms);

}  // namespace dahdit_internal
