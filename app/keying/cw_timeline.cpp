// Text to marks and spaces for the hardware keyer. The keyer keeps its own
// tables: it sends prosigns in angle brackets and skips what it cannot send.
#include "cw_keyer.h"

#include <algorithm>
#include <cmath>

namespace {
struct Code {
    const char* name;
    const char* symbols;
};

constexpr Code CHARACTERS[] = {
    {"A", ".-"},     {"B", "-..."},   {"C", "-.-."},   {"D", "-.."},    {"E", "."},
    {"F", "..-."},   {"G", "--."},    {"H", "...."},   {"I", ".."},     {"J", ".---"},
    {"K", "-.-"},    {"L", ".-.."},   {"M", "--"},     {"N", "-."},     {"O", "---"},
    {"P", ".--."},   {"Q", "--.-"},   {"R", ".-."},    {"S", "..."},    {"T", "-"},
    {"U", "..-"},    {"V", "...-"},   {"W", ".--"},    {"X", "-..-"},   {"Y", "-.--"},
    {"Z", "--.."},   {"0", "-----"},  {"1", ".----"},  {"2", "..---"},  {"3", "...--"},
    {"4", "....-"},  {"5", "....."},  {"6", "-...."},  {"7", "--..."},  {"8", "---.."},
    {"9", "----."},  {".", ".-.-.-"}, {",", "--..--"}, {"?", "..--.."}, {"/", "-..-."},
    {"=", "-...-"},  {"!", "-.-.--"}, {"+", ".-.-."},  {"-", "-....-"}, {"(", "-.--."},
    {")", "-.--.-"}, {"@", ".--.-."},
};

// Patterns are not unique across the tables: SK and VA are the same signal, and AR matches the
// character +.
constexpr Code PROSIGNS[] = {
    {"AR", ".-.-."}, {"SK", "...-.-"}, {"VA", "...-.-"}, {"BT", "-...-"},
    {"KN", "-.--."}, {"AS", ".-..."},  {"CL", "-.-..-.."},
};

// Linear search by exact name; null means not listed. A hit points at a string literal, which
// lives as long as the program, so an Item can hold the bare pointer.
template <size_t N>
const char* lookUp(const Code (&table)[N], const QString& name) {
    for (const Code& code : table)
        if (name == QLatin1String(code.name))
            return code.symbols;
    return nullptr;
}

struct Item {
    const char* symbols;
    bool wordGap;
};

bool isSeparator(char16_t c) { return c == 9 || c == 10 || c == 13 || c == 32; }

std::vector<Item> textToItems(const QString& text) {
    std::vector<Item> items;
    bool sent = false;
    bool gapPending = false;
    auto produce = [&](const char* symbols) {
        // A gap belongs to the item after it, so trailing blanks vanish, and leading ones do while
        // sent is false. In "A # B" the first blank sets gapPending, # produces nothing and leaves
        // it set, and B takes one word gap.
        items.push_back({symbols, sent && gapPending});
        sent = true;
        gapPending = false;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (isSeparator(c)) {
            gapPending = gapPending || sent;
        } else if (c == u'<') {
            const qsizetype close = text.indexOf(QLatin1Char('>'), i + 1);
            if (close < 0)
                continue;  // a lone "<" is dropped; what follows is sent as letters
            if (const char* symbols = lookUp(PROSIGNS, text.mid(i + 1, close - i - 1).toUpper()))
                produce(symbols);
            // Jumps past the closing bracket even when the name is unknown, so "E<XX>E" sends two
            // E and none of the X.
            i = close;
        } else if (c <= 255) {
            // The range check above matters for this narrowing: U+0141 would otherwise lose its
            // high byte and be sent as A.
            const char ascii = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
            if (const char* symbols = lookUp(CHARACTERS, QString(QLatin1Char(ascii))))
                produce(symbols);
        }
    }
    return items;
}

// Whole milliseconds, at least 1, each interval rounded on its own.
uint32_t wholeMs(float ms) {
    return std::max<uint32_t>(1, static_cast<uint32_t>(ms + 0.5f));
}
}

KeyerTimeline CwKeyer::buildTimeline(const QString& text, float wpm, float fw) {
    // Keeps the division below defined: speed 0 or a negative one counts as 1 WPM, a dit of 1200
    // ms.
    const float w = std::max(1.0f, wpm);
    const float dit = 1200.0f / w;
    float charGap = 3.0f * dit;
    float wordGap = 7.0f * dit;
    if (fw > 0.0f && fw < w) {
        // Characters keep their speed; only the gaps stretch to the overall speed.
        const float t = (60000.0f / fw - 31.0f * dit) / 19.0f;
        // With fw below w, 60000 / fw exceeds 50 dits, so t exceeds one dit and max matters only
        // for float rounding. At 20 WPM and fw 10, dit is 60 and t is (6000 - 1860) / 19 = 217.9,
        // giving gaps of 654 and 1525 ms.
        charGap = std::max(3.0f * t, 3.0f * dit);
        wordGap = std::max(7.0f * t, 7.0f * dit);
    }
    const uint32_t ditMs = wholeMs(dit);
    const uint32_t dahMs = wholeMs(3.0f * dit);

    KeyerTimeline timeline;
    const std::vector<Item> items = textToItems(text);
    for (size_t n = 0; n < items.size(); ++n) {
        // Gaps go before items, so a timeline starts and ends with a mark.
        if (n > 0)
            timeline.push_back({false, wholeMs(items[n].wordGap ? wordGap : charGap), false});
        for (const char* s = items[n].symbols; *s; ++s) {
            if (s != items[n].symbols)
                timeline.push_back({false, ditMs, false});
            timeline.push_back({true, *s == '-' ? dahMs : ditMs, s[1] == '\0'});
        }
    }
    return timeline;
}
