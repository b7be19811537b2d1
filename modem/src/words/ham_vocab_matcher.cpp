/*
 * Compares a received word with fixed word lists, treating "?" as a character that fits anything.
 * One position-by-position comparison serves both kinds of query: a search for the nearest
 * vocabulary entry, which supplies replacements, and a yes-or-no test over vocabulary and guard
 * words, which tells the repair stages that a word is already good. Words are compared only with
 * entries of equal length, so inserted or lost characters have to be handled by the caller.
 */
#include "words/ham_vocab_matcher.h"

namespace dahdit_internal {

namespace {

constexpr int LENGTH_MISMATCH = -1;

// Entry lengths measured once, so that a search can pass over entries of the wrong length without
// touching their text. A byte is enough while entries stay under 256 characters.
struct EntryLengths {
    unsigned char of[HamVocabMatcher::VOCAB_SIZE];

    explicit EntryLengths(const char* const* entries)
    {
        for (int i = 0; i < HamVocabMatcher::VOCAB_SIZE; ++i) {
            int n = 0;
            while (entries[i][n] != '\0')
                ++n;
            of[i] = static_cast<unsigned char>(n);
        }
    }
};

// Entries of another length yield LENGTH_MISMATCH, which is not 0, so they never count as
// agreeing.
bool any_agrees(const char* const* entries, int entry_count, const char* word, int length)
{
    for (int i = 0; i < entry_count; ++i)
        if (HamVocabMatcher::differences(entries[i], word, length) == 0)
            return true;
    return false;
}

}  // namespace

// Position decides ties: "THA?" gives "THAT" because it stands before "THAN". When adding words,
// keep VOCAB_SIZE equal to the number of entries, since unfilled slots would be null pointers that
// the length scan dereferences, and raise LONGEST_ENTRY if a word exceeds it. Do not list a word
// of 4 to 10 letters twice: the trigram stage would see it as its own runner-up, find a margin of
// 0 and refuse it.
const char* const HamVocabMatcher::VOCAB[VOCAB_SIZE] = {
    "AR", "SK", "BT", "KN", "AS", "QRZ", "QTH", "QSL", "QRM", "QRN", "QSB", "QRX", "QRQ", "QRS",
    "QSY", "QRP", "QRO", "QSO", "QRT", "QRK", "QRI", "QRG", "K", "R", "E", "N", "A", "73", "72",
    "88", "55", "33", "44", "599", "589", "579", "569", "559", "549", "539", "459", "559", "449",
    "439", "CQ", "DE", "UR", "OM", "YL", "XYL", "DX", "FB", "HI", "ES", "NR", "WX", "TU", "PSE",
    "TNX", "ANT", "RIG", "PWR", "WPM", "CW", "SSB", "AGC", "SDR", "USB", "LSB", "HF", "VHF", "UHF",
    "SWR", "RST", "QSO", "LOG", "CWX", "BK", "KW", "THE", "AND", "FOR", "YOU", "ARE", "NOT", "BUT",
    "ITS", "HAS", "HIM", "HIS", "HOW", "ALL", "ONE", "TWO", "SIX", "NEW", "OLD", "CAN", "OUT",
    "WHO", "TOO", "USE", "DID", "WAY", "MAY", "GET", "PUT", "HER", "OUR", "WAS", "HAD", "SAY",
    "DAY", "TIME", "GOOD", "VERY", "WELL", "ALSO", "JUST", "BACK", "SOME", "INTO", "WITH", "FROM",
    "THEY", "WILL", "BEEN", "HAVE", "THAT", "THIS", "YOUR", "WHAT", "WHEN", "THEN", "THAN", "MORE",
    "LIKE", "OVER", "KNOW", "CALL", "CITY", "NAME", "HERE", "FIND", "COPY", "TEST", "SEND", "BEST",
    "NEXT", "HEAR", "BEAM", "BAND", "WIRE", "YAGI", "LOOP", "LINK", "FREQ", "GAIN", "LOSS", "MAST",
    "LINE", "OPEN", "CLOSE", "POWER", "SPEED", "RADIO", "MORSE", "CODED", "PHONE", "METER",
    "WATTS", "TOWER", "CABLE", "AUDIO", "NOISE", "SIGNAL", "STATION", "OPERATOR", "ANTENNA",
    "DECODER", "ENCODER", "MESSAGE", "CONTACT", "BOSTON", "LONDON", "PARIS", "TOKYO", "SYDNEY",
    "ALPHA", "BRAVO", "CHARLIE", "DELTA", "ECHO", "FOXTROT", "GOLF", "HOTEL", "INDIA", "JULIET",
    "KILO", "LIMA", "MIKE", "NOVEMBER", "OSCAR", "PAPA", "QUEBEC", "ROMEO", "SIERRA", "TANGO",
    "UNIFORM", "VICTOR", "WHISKEY", "XRAY", "YANKEE", "ZULU", "ARRL", "IARU", "RSGB", "DARC",
    "JARL", "BOB", "TOM", "JIM", "DAN", "DON", "RON", "KEN", "HAL", "SAM", "JAN", "KAY", "LEE",
    "SUE", "ANN", "GAL", "RAY", "SOLAR", "WIND", "PERIOD", "LEVEL", "ACTIVITY", "MARCH", "REGION",
    "REFLECTED", "CONTINUED", "FLUX", "INDEX", "STORM", "FIELD", "PROTON", "GEOMAGNETIC",
    "FORECAST", "AURORA", "SUNSPOT", "NORMAL", "MODERATE", "UNSETTLED", "DISTURBED", "NORTH",
    "SOUTH", "EAST", "WEST", "LUNAR", "INFLUENCE", "MINIMUM", "MAXIMUM", "POLAR", "POLARITY",
    "CORONAL", "HOLE", "STREAM", "FLARE", "FLARES",
};

// Consulted only by is_known, so a guard word is never offered as a replacement. Order and repeats
// do not affect the answer, and entries may be longer than LONGEST_ENTRY, which limits vocabulary
// searches only.
const char* const HamVocabMatcher::GUARD_WORDS[GUARD_WORDS_SIZE] = {
    "ABLE", "ABOUT", "AFTER", "AGAIN", "AMATEUR", "ANOTHER", "BASIC", "BECAUSE", "BEING", "BETTER",
    "CALLED", "CALLS", "CAME", "CASE", "CHANGE", "CHARACTERS", "COME", "COMES", "CORRECTLY",
    "DIFFERENT", "DOES", "DONE", "DOWN", "EACH", "ELSE", "ESPECIALLY", "EVEN", "EVER", "EVERY",
    "EVERYTHING", "FEEL", "FIRST", "FOLLOWED", "FOLLOWS", "FREE", "FULL", "GAME", "GETS", "GIVE",
    "GIVEN", "GOAL", "GOES", "GONE", "GREW", "GROW", "HARD", "HEAD", "HIGH", "HOLD", "HOME",
    "HOPE", "IMAGINE", "IMPORTANT", "INVOLVES", "KEEP", "KIND", "KNEW", "KNOWN", "LAST", "LATE",
    "LEARN", "LEFT", "LESS", "LETTER", "LIVE", "LONG", "LOOK", "LOUD", "MADE", "MAKE", "MANY",
    "MEANS", "MIND", "MISS", "MOST", "MOVE", "MUCH", "MUST", "NEAR", "NEED", "NEVER", "NICE",
    "NINE", "NONE", "NUMBER", "OBVIOUS", "ONCE", "ONLY", "PAGE", "PART", "PLAN", "PLAY", "PLAYER",
    "PLAYERS", "POINT", "PRACTICE", "PROGRESS", "QST", "QUICKLY", "READ", "REAL", "RECOGNIZE",
    "RECOGNIZING", "RELIABLY", "REPETITIVE", "RESPOND", "RESPONDS", "RUNNER", "RUNS", "SAME",
    "SEEM", "SEEMS", "SENDS", "SENT", "SESSIONS", "SHOULD", "SIGN", "SKILL", "SLOW", "SOMEONE",
    "SOON", "STILL", "SUCH", "SURE", "SURELY", "SYMBOL", "SYMBOLS", "TELL", "TEXT", "THATS",
    "THEIR", "THEM", "THERE", "THESE", "THINK", "THOSE", "THOUGH", "THROUGH", "TIMES",
    "TRANSPIRED", "TRYING", "TURN", "UNDERSTAND", "UNDERSTANDING", "UNLESS", "UNTIL", "UPON",
    "USED", "WAIT", "WALK", "WANT", "WEEK", "WIDE", "WISH", "WORD", "WORK", "WORLD", "YEAR",
    "YOURSELF", "KNOWING", "PERIODICALLY", "ABOVE", "ACROSS", "AROUND", "BELOW", "BETWEEN",
    "BEYOND", "CARRY", "CLEAR", "DOING", "EARLY", "EQUAL", "EXTRA", "FALSE", "FAST", "FIELD",
    "FINAL", "GOING", "GROUP", "HAPPY", "HEAVY", "LARGE", "LIGHT", "LOWER", "LUCKY", "MAYBE",
    "MEANS", "MIGHT", "MINOR", "MOUNT", "NEVER", "OFTEN", "OTHER", "PLACE", "PRIOR", "PROVE",
    "QUITE", "RAISE", "RANGE", "READY", "REFER", "REPLY", "RIGHT", "SENSE", "SEVEN", "SHALL",
    "SHARE", "SHORT", "SHOWN", "SINCE", "SMALL", "STAND", "START", "STUDY", "SUPER", "TAKEN",
    "THINK", "TOTAL", "TOUCH", "TRIED", "TRULY", "UNDER", "UNTIL", "UPPER", "USUAL", "VALUE",
    "VOICE", "WATCH", "WHILE", "WHOLE", "WITHIN", "WITHOUT", "WONDER", "WERE", "WOULD", "WRITE",
    "WRONG",
};

// For the entry "TEST" and the word "T?SK" the result is 1: the "?" costs nothing and only the
// last letter differs.
int HamVocabMatcher::differences(const char* entry, const char* word, int length)
{
    int count = 0;
    for (int i = 0; i < length; ++i) {
        // The entry ended before the word did. Returning here also keeps the loop from reading
        // beyond the terminator.
        if (entry[i] == '\0')
            return LENGTH_MISMATCH;
        if (word[i] != '?' && word[i] != entry[i])
            ++count;
    }
    // The loop has shown that the entry has at least `length` characters; a terminator at this
    // index shows that it has no more.
    return entry[length] == '\0' ? count : LENGTH_MISMATCH;
}

const char* HamVocabMatcher::closest(const char* word, int length, int max_differences)
{
    if (length > LONGEST_ENTRY)
        return nullptr;
    // Lengths are looked up rather than measured: the repair searches call
    // this thousands of times per word.
    static const EntryLengths lengths(VOCAB);
    const char* best = nullptr;
    // Starting one above the limit lets the single "less than" test below enforce max_differences
    // as well as find the minimum.
    int best_differences = max_differences + 1;
    for (int i = 0; i < VOCAB_SIZE; ++i) {
        // This filter is needed for more than speed: a LENGTH_MISMATCH of -1 would otherwise
        // compare as smaller than any real count and be taken as the best entry.
        if (lengths.of[i] != length)
            continue;
        const int d = differences(VOCAB[i], word, length);
        // Nothing can beat 0, so the scan ends. For "?SO" with a limit of 1, "QSL" is held first
        // with one difference, until "QSO" matches fully and is returned.
        if (d == 0)
            return VOCAB[i];
        // The strict comparison keeps the earlier entry when two are equally close.
        if (d < best_differences) {
            best = VOCAB[i];
            best_differences = d;
        }
    }
    return best;
}

// The word may still contain "?", so a true result means that some entry fits, not that the word
// was fully read. In the repair it rules out dropping characters and the trigram and bigram
// replacements, but vocabulary filling of a "?" runs before this test.
bool HamVocabMatcher::is_known(const char* word, int length)
{
    return any_agrees(VOCAB, VOCAB_SIZE, word, length)
        || any_agrees(GUARD_WORDS, GUARD_WORDS_SIZE, word, length);
}

}  // namespace dahdit_internal
