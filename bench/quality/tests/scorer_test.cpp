/*
 * Checks text scoring, manifest reading and report rendering with GoogleTest. Table-driven cases
 * feed strings straight to the edit-distance and error-rate functions and compare the numbers. The
 * clip and report tests go further: a ManifestRow holding the reference text is paired with a
 * decoded text by score_file, and the scores are passed to clip_table or Report. Their output is
 * then searched for literal text, so a change of column width, rounding or wording in the reports
 * breaks these tests even if the arithmetic stays right.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

#include "clip_report.h"
#include "manifest.h"
#include "report.h"
#include "text_score.h"

using namespace quality;

struct DistanceCase {
    const char* a;
    const char* b;
    size_t distance;
};

class Levenshtein : public ::testing::TestWithParam<DistanceCase> {};

TEST_P(Levenshtein, CountsFewestEdits) {
    const DistanceCase c = GetParam();
    EXPECT_EQ(levenshtein(std::string(c.a), std::string(c.b)), c.distance);
    EXPECT_EQ(levenshtein(std::string(c.b), std::string(c.a)), c.distance);  // symmetric
}

// Swapping neighbours is not a single edit, so AB against BA costs 2. KITTEN to SITTING takes two
// substitutions and one insertion, which gives 3.
INSTANTIATE_TEST_SUITE_P(Cases, Levenshtein,
                         ::testing::Values(DistanceCase{"", "", 0}, DistanceCase{"ABC", "", 3},
                                           DistanceCase{"ABC", "ABC", 0}, DistanceCase{"KITTEN", "SITTING", 3},
                                           DistanceCase{"AB", "BA", 2}, DistanceCase{"CQ DE", "CQDE", 1},
                                           DistanceCase{"DL1ABC", "DL1A?C", 1}, DistanceCase{"E", "EEEE", 3}));

TEST(Normalise, UpperCasesAndCollapsesWhiteSpace) {
    // Blanks at the ends vanish, and a mixed run of spaces, tabs and newlines becomes one space.
    EXPECT_EQ(normalise_text("  cq\t cq \n de dl1abc  "), "CQ CQ DE DL1ABC");
    EXPECT_EQ(normalise_text(" \n\t "), "");
    EXPECT_EQ(split_words("CQ DE K1AB"), (std::vector<std::string>{"CQ", "DE", "K1AB"}));
}

// Rates are fractions of the reference length, not percentages, and may exceed 1.
struct RateCase {
    const char* reference;
    const char* hypothesis;
    double cer;
    double wer;
};

class ErrorRates : public ::testing::TestWithParam<RateCase> {};

TEST_P(ErrorRates, AreEditsOverReferenceLengthAfterNormalising) {
    const RateCase c = GetParam();
    EXPECT_NEAR(char_errors(c.reference, c.hypothesis).rate(), c.cer, 1e-12);
    EXPECT_NEAR(word_errors(c.reference, c.hypothesis).rate(), c.wer, 1e-12);
}

// Blanks count as characters here: the first reference has 15, so one wrong letter is 1/15 and
// spoils one of 4 words. Losing the final " K" costs two characters of 13 but only one word. An
// empty reference cannot be divided by; it rates 0 against empty text and 1 against added text.
INSTANTIATE_TEST_SUITE_P(
    Cases, ErrorRates,
    ::testing::Values(RateCase{"CQ CQ DE DL1ABC", "cq  cq de\tdl1abc\n", 0.0, 0.0},  // case and blanks do not count
                      RateCase{"CQ CQ DE DL1ABC", "CQ CQ DE DL1ABX", 1.0 / 15, 1.0 / 4},
                      RateCase{"CQ DE G4XYZ K", "CQ DE G4XYZ", 2.0 / 13, 1.0 / 4},
                      RateCase{"DL1ABC", "DL1 ABC", 1.0 / 6, 2.0},   // a split word: one wrong, one extra
                      RateCase{"E", "EEEE", 3.0, 1.0},               // added text can push a rate past 1
                      RateCase{"TEST", "", 1.0, 1.0},                // nothing decoded
                      RateCase{"", "", 0.0, 0.0}, RateCase{"", "E", 1.0, 1.0}));

TEST(SpacelessErrors, CountOnlyTheCharacters) {
    // Both sides reduce to HIHIDEKD4YDD, so misplaced blanks cost nothing.
    EXPECT_NEAR(spaceless_char_errors("HI HI DE KD4YDD", "HIHI D E KD4 YDD").rate(), 0.0, 1e-12);
    EXPECT_NEAR(spaceless_char_errors("CQ DE K1AB", "CQ TE K1AB").rate(), 1.0 / 8, 1e-12);
    // A blank-only decode counts as empty: both letters are missing, 2 of 2.
    EXPECT_NEAR(spaceless_char_errors("OK", " ").rate(), 1.0, 1e-12);
}

// Real clips: one line per clip, each capped at 100 % before the mean.
TEST(ClipTable, CapsEachClipAndAveragesTheClips) {
    ManifestRow beacon;
    beacon.condition = "beacon";
    beacon.text = "HI HI";
    ManifestRow chat;
    chat.condition = "chat";
    chat.text = "TEST";
    const std::string table = clip_table({score_file(beacon, "HIHI", true, 0.1),          // 1 of 5, 0 of 4
                                          score_file(chat, "TXST EEEEEEEE", false, 0.1)},  // past 100 %
                                         "title");
    EXPECT_NE(table.find("beacon                                  20.0            0.0\n"), std::string::npos) << table;
    EXPECT_NE(table.find("chat                                   100.0          100.0  (decoder failed)\n"),
              std::string::npos)
        << table;
    // The chat clip has 10 edits over 4 characters, 250 % before the cap. Capped, the means are
    // (20 + 100) / 2 and (0 + 100) / 2; the failed clip stays in both.
    EXPECT_NE(table.find("mean of 2 clips                         60.0           50.0\n"), std::string::npos) << table;
    EXPECT_NE(table.find("Decoder failures (non-zero exit or time-out): 1\n"), std::string::npos) << table;
}

TEST(Manifest, RoundTripsAndNamesTheBadLine) {
    ManifestRow row;
    row.id = 7;
    row.section = "grid";
    row.condition = "qsb";
    row.wpm = 25;
    row.snr_db = -4;
    row.format = "s16-8000-mono";
    row.tone_hz = 612;
    row.duration_s = 17.25;
    row.file = "0007.wav";
    row.text = "CQ TEST 9A3AA 9A3AA";
    std::stringstream stream;
    write_manifest(stream, {row});
    const std::vector<ManifestRow> back = read_manifest(stream);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].id, 7);
    EXPECT_EQ(back[0].snr_db, -4);
    // 17.25 has an exact binary form, so plain equality is enough after the trip through text.
    EXPECT_EQ(back[0].duration_s, 17.25);
    EXPECT_EQ(back[0].text, row.text);

    std::string text = stream.str();
    // Reusing the written header line leaves the row with three fields as the only reason to
    // throw.
    std::stringstream short_line(text.substr(0, text.find('\n') + 1) + "1\tgrid\tclean\n");
    EXPECT_THROW(read_manifest(short_line), std::runtime_error);
    // All ten fields are present, but "fast" stands where wpm belongs.
    std::stringstream bad_number(text.substr(0, text.find('\n') + 1) +
                                 "1\tgrid\tclean\tfast\t0\ts16\t700\t1\tf.wav\tE\n");
    try {
        read_manifest(bad_number);
        FAIL() << "accepted a bad number";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("line 2"), std::string::npos) << e.what();
    }
    std::stringstream no_header("1\tgrid\n");
    EXPECT_THROW(read_manifest(no_header), std::runtime_error);
}

namespace {

// The fixed 10 s duration is what the audio totals below are built on.
ManifestRow grid_row(int id, const std::string& condition, int wpm, double snr_db, const std::string& text) {
    ManifestRow row;
    row.id = id;
    row.section = "grid";
    row.condition = condition;
    row.wpm = wpm;
    row.snr_db = snr_db;
    row.format = "s16-8000-mono";
    row.duration_s = 10.0;
    row.text = text;
    return row;
}

// The CSV line whose first four fields match.
std::vector<std::string> csv_line(const std::string& csv, const std::string& key) {
    std::istringstream in(csv);
    std::string line;
    while (std::getline(in, line)) {
        // The added comma makes the last key field match whole: a key ending in 1 does not match
        // 10.
        if (line.rfind(key + ",", 0) != 0) continue;
        std::vector<std::string> fields;
        std::istringstream fields_in(line);
        std::string field;
        while (std::getline(fields_in, field, ',')) fields.push_back(field);
        return fields;
    }
    // An empty result means no such line, so callers check the size before indexing.
    return {};
}

}  // namespace

// Cells pool edits over total reference length (a long file weighs more),
// a failed run is counted, and a missing cell is blank, not zero.
class ReportFixture : public ::testing::Test {
protected:
    // The third recording decodes perfectly yet is marked failed, which separates counting
    // failures from counting edits.
    Report report{{
        score_file(grid_row(0, "clean", 20, 10, "AAAAAAAAAA"), "AAAAAAAAAB", true, 0.5),  // 1 of 10
        score_file(grid_row(1, "clean", 20, 10, "BB"), "", true, 0.5),                   // 2 of 2
        score_file(grid_row(2, "clean", 30, 10, "CQ"), "CQ", false, 1.0),                // failed run
        score_file(grid_row(3, "qsb", 20, -4, "CQ DE K1AB"), "CQ DE K1AB", true, 1.0),
    }};
};

TEST_F(ReportFixture, CsvPoolsByReferenceLengthAndCountsFailures) {
    const std::string csv = report.csv();
    ASSERT_EQ(csv.substr(0, csv.find('\n')),
              "section,condition,wpm,snr_db,files,failures,ref_chars,char_edits,cer,ref_words,word_edits,wer,"
              "audio_s,cpu_s");
    const std::vector<std::string> cell = csv_line(csv, "grid,clean,20,10");
    ASSERT_EQ(cell.size(), 14u);
    EXPECT_EQ(cell[4], "2");
    EXPECT_EQ(cell[6], "12");
    EXPECT_EQ(cell[7], "3");
    EXPECT_EQ(cell[8], "0.2500");  // 3 / 12, not the mean of 0.1 and 1.0
    // A pooled cell without recordings has no line at all, rather than one of zeros.
    const std::vector<std::string> floor = csv_line(csv, "grid,qsb,20,>=5");
    EXPECT_TRUE(floor.empty()) << "the -4 dB recording is below the floor";
    const std::vector<std::string> above = csv_line(csv, "grid,clean,20,>=5");
    ASSERT_EQ(above.size(), 14u);
    EXPECT_EQ(above[8], "0.2500");
    const std::vector<std::string> clean = csv_line(csv, "grid,clean,all,all");
    ASSERT_EQ(clean.size(), 14u);
    EXPECT_EQ(clean[5], "1");
    // The total line leaves its condition field empty, hence the two commas in the key.
    const std::vector<std::string> total = csv_line(csv, "total,,all,all");
    ASSERT_EQ(total.size(), 14u);
    EXPECT_EQ(total[4], "4");
    // Four recordings of 10 s; the CPU times 0.5 + 0.5 + 1.0 + 1.0 give the 3.000 below.
    EXPECT_EQ(total[12], "40.00");
    EXPECT_EQ(total[13], "3.000");
}

TEST_F(ReportFixture, TableAndPlotShowMissingCellsAsBlank) {
    const std::string table = report.table("test");
    EXPECT_NE(table.find("decoder failures (non-zero exit or time-out): 1\nFailed recordings (manifest id): 2\n"),
              std::string::npos)
        << table;
    // 40 s of audio over 3 s of CPU time is 13.3, printed without decimals.
    EXPECT_NE(table.find("Decoding speed: 13 s of audio per CPU second"), std::string::npos) << table;
    // The clean value pools both speeds, the failed run included: 3 edits over 10 + 2 + 2
    // characters is 21.43 %.
    EXPECT_EQ(report.plot_data(), "snr_db clean qsb\n10 21.43 NaN\n-4 NaN 0.00\n");
    // The speed table leaves out the -4 dB recording, so qsb has no cell there.
    const size_t speed_table = table.find("CER % by speed (WPM), SNR +5 dB and above pooled");
    ASSERT_NE(speed_table, std::string::npos) << table;
    // The search starts at the speed table's title, so a similar row in an earlier table cannot
    // match. The columns are 20 and 30 WPM: 3 / 12 and 0 / 2.
    EXPECT_NE(table.find("clean            25.0   0.0\n", speed_table), std::string::npos) << table;
    EXPECT_NE(table.find("qsb                 -     -\n", speed_table), std::string::npos) << table;
}
