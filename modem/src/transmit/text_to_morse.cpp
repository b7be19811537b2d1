// Text to dot-dash rendering: letters separated by one space, each blank "/ ".
#include "dahdit.h"
#include "transmit/morse_table.h"

using dahdit_internal::MorseTable;

// Characters without a code are skipped, brackets included, so "<AR>" comes out as the letters ".-
// .-.". Output that does not fit is cut short and still returns 0.
extern "C" int dahdit_text_to_morse(const char* text, char* out, int capacity)
{
    if (text == nullptr || out == nullptr || capacity < 2)
        return -1;
    try {
        const MorseTable& table = MorseTable::instance();
        int pos = 0;
        bool first = true;
        for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
            int c = *p;
            if (c >= 'a' && c <= 'z')
                c -= 'a' - 'A';
            if (c == ' ') {
                // The pair is written whole or not at all, leaving room for the terminator.
                if (pos + 2 < capacity) {
                    out[pos++] = '/';
                    out[pos++] = ' ';
                }
                // "/ " already ends in a space, so the next letter must not add its own separator.
                first = true;
                continue;
            }
            if (c >= 128)
                continue;
            const char* code = table.code(c);
            if (code == nullptr)
                continue;
            if (!first && pos + 1 < capacity)
                out[pos++] = ' ';
            for (const char* e = code; *e && pos + 1 < capacity; ++e)
                out[pos++] = *e;
            first = false;
        }
        out[pos] = '\0';
        return 0;
    } catch (...) {
        // Exceptions must not cross the C interface.
        return -1;
    }
}
