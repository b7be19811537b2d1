#pragma once
// Scores of a few recordings taken one by one, as for real off-air clips:
// each clip's CER capped at 100 % (one clip of garbage must not outweigh
// the rest) and the plain mean over the clips.
#include <string>
#include <vector>

#include "report.h"

namespace quality {

std::string clip_table(const std::vector<FileResult>& results, const std::string& title);

}  // namespace quality
