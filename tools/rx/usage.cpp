/*
 * Prints the help and version texts to a stream the caller chooses. The help is put together in a
 * fixed order: a title with the program version, the usage line, the table of general options, the
 * multi-signal options from a second table, and the library version. Both versions are shown
 * because the program and the decoding library are numbered separately, the library's being passed
 * in by the caller.
 */
#include "usage.h"

#include "all_options.h"

namespace {

// Each line is written with one line feed added, so a line that ends in
// "\n" itself is followed by an empty line.
const char* const kLines[] = {
    "  --file <wav>      Decode WAV file",
    "  --stdin           Decode raw f32le 8kHz mono from stdin",
    "  --device <name>   Use named PortAudio input device",
    "  --list-devices    List audio input devices and exit\n",
    "  --freq <hz>       Lock tone frequency (default: auto, the tone is searched for",
    "                    between --freq-min and --freq-max; 800 Hz with --no-afc)",
    "  --wpm <n>         WPM hint (default: auto)",
    "  --wpm-max <n>     Maximum expected WPM; filters sub-dit noise (default: auto)",
    "  --squelch <n>     Squelch 0.0–1.0 (default: auto)",
    "  --no-afc          Disable automatic frequency control\n",
    "  --timestamps      Time-stamp plain-text lines; a pause of 3 s starts a line",
    "  --elements        Print element stream to stderr",
    "  --json            JSON output per character",
    "  --status          Print freq/WPM/SNR status to stderr",
    "  --log <file>      Append decoded text with timestamps to file",
    "  --udp <host:port> Send decoded words as UDP datagrams\n",
    "  --version         Print version",
    "  --help            This help\n",
    "Stdin shortcut: pipe raw f32le 8kHz audio to dahrx.",
    "  arecord -f F32_LE -r 8000 -c 1 | dahrx",
    "  sox input.wav -t raw -e float -b 32 -r 8000 -c 1 - | dahrx --stdin\n",
    "Daemon usage:",
    "  dahrx --device \"USB Audio\" --log /var/log/cw.log --status",
    "  dahrx --stdin --udp 127.0.0.1:7373 --json",
    "  A lost audio input (server gone, device unplugged) ends dahrx with status 1;",
    "  let the service manager restart it.\n",
    "More decoder options:",
    "  --freq-min <hz>   Lowest tone the search looks at (default: 200)",
    "  --freq-max <hz>   Highest tone the search looks at (default: 2000)",
    "  --fading-envelope Keep marks keyed through fast fading (flutter)",
    "  --matched-bandwidth Narrow the detector to the learned speed (weak signals)",
    "  --hard            Key-down decisions: text at once, copies far less (default: soft;",
    "                    --all always reads with soft decisions)",
    "  --soft            Soft decisions, the default: weaker signals copied, text 20 dits later",
    "  --provisional     With --json and soft decisions: key-down text at once, in records of its own\n",
};

}  // namespace

void print_usage(std::FILE* out, const char* program, const char* library_version)
{
    std::fprintf(out, "dahrx v%s — Morse code decoder\n\n", DAHRX_VERSION);
    std::fprintf(out, "Usage: %s [OPTIONS]\n\n", program);
    // The text goes through %s and is not the format itself, so a percent sign added to a line
    // would print as it stands. The loop takes its length from the array, so a new line needs no
    // count or end marker.
    for (const char* line : kLines)
        std::fprintf(out, "%s\n", line);
    // The empty line above this heading comes from the line feed that ends the last entry of
    // kLines; an entry added after it must end in one too.
    std::fprintf(out, "Multi-signal mode:\n");
    // Unlike kLines, this table is walked until a null pointer, so it must end with one or the
    // loop runs past its end.
    for (const char* const* line = kAllUsageLines; *line; ++line)
        std::fprintf(out, "%s\n", *line);
    std::fprintf(out, "Library: dahdit %s\n", library_version);
}

void print_version(std::FILE* out, const char* library_version)
{
    // One line with the program's version first and the library's in brackets, without the leading
    // v that the help title has.
    std::fprintf(out, "dahrx %s (dahdit %s)\n", DAHRX_VERSION, library_version);
}
