// The cluster line dahrx writes and serves for each spot.
#include "spot_line.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks one spot's text whole, then its column positions, then a long spotter call and a spot
// without CQ.
TEST(SpotLine, WritesTheClusterLine)
{
    Spot spot{"DL1ABC", 7012.34f, 17.4f, 24.4f, 1766286780, true};  // 2025-12-21 03:13 UTC
    const std::string line = spot_line("N0CALL", spot);
    EXPECT_EQ(line, "DX de N0CALL-#:   7012.3  DL1ABC       CW  17 dB 24 WPM CQ            0313Z");
    // The frequency is pinned by its end, 18 + 6 = 24.
    EXPECT_EQ(line.find("7012.3") + 6, 24u);
    EXPECT_EQ(line.find("DL1ABC"), 26u);
    EXPECT_EQ(line.find("CW"), 39u);
    EXPECT_EQ(line.find("0313Z"), 70u);
    // This 21-character prefix overruns column 18, so one space remains and later fields shift
    // right.
    const std::string long_spotter = spot_line("VK2/N0CALL/P", spot);
    EXPECT_EQ(long_spotter.find("DX de VK2/N0CALL/P-#: 7012.3  DL1ABC "), 0u) << long_spotter;
    // Blanks replace CQ, keeping the time at column 70.
    spot.cq = false;
    EXPECT_EQ(spot_line("N0CALL", spot), "DX de N0CALL-#:   7012.3  DL1ABC       CW  17 dB 24 WPM               0313Z");
}

}  // namespace
