/*
 * Checks the command line in one pass from left to right, before the toolkit starts. The program's
 * own options are matched first, as whole words; what is left is looked up in a table of toolkit
 * options and is either skipped, together with its value, or refused. Nothing is taken out of
 * argv, so the toolkit can read its options from the same array afterwards. The outcome is an exit
 * status, or -1 to carry on.
 */
#include "command_line.h"

#include "build_info.h"
#include "ws_server.h"

#include <QFileInfo>

#include <cstdio>
#include <cstring>

namespace {

struct ToolkitOption {
    const char* name;  // without the leading dash
    bool takesValue;
};

// The options Qt's application objects document; they may come with one
// dash or two, and a value also as "-name=value". Anything else is refused
// here, since the toolkit would silently ignore it.
constexpr ToolkitOption kToolkitOptions[] = {
    {"platform", true},   {"platformpluginpath", true}, {"platformtheme", true}, {"plugin", true},
    {"qwindowgeometry", true}, {"qwindowicon", true}, {"qwindowtitle", true}, {"session", true},
    {"display", true},    {"geometry", true},           {"style", true},         {"stylesheet", true},
    {"qmljsdebugger", true}, {"reverse", false},        {"widgetcount", false},  {"nograb", false},
    {"dograb", false},    {"sync", false},
};

const char* const kUsage[] = {
    "  --settings <file>  Settings file (default: ~/.tarvik/settings.json)",
    "  --debug            Print the rig control steps to stderr",
    "  --version          Print version",
    "  --help             This help\n",
    "The WebSocket API listens on 127.0.0.1 port 2104 while enabled; both are",
    "settings (File → Settings…, or wsHost and wsPort in the settings file).\n",
    "Qt options, such as -platform <name> or -style <name>, are passed to the toolkit.",
};

void printUsage(const char* program) {
    std::printf("tarvik v%s — Morse code (CW) station\n\n", applicationVersionText().toUtf8().constData());
    std::printf("Usage: %s [OPTIONS]\n\n", program);
    // puts adds a line feed to each entry, so an entry that ends in one itself leaves a blank line
    // below it.
    for (const char* line : kUsage) std::puts(line);
}

void printVersion() {
    std::printf("tarvik %s (WebSocket API %s, built %s)\n", applicationVersionText().toUtf8().constData(),
                WsServer::API_VERSION.toUtf8().constData(),
                buildDate().toString(QStringLiteral("yyyy-MM-dd")).toUtf8().constData());
}

// The toolkit option an argument names, or null.
const ToolkitOption* toolkitOption(const char* arg, bool& valueAttached) {
    if (arg[0] != '-') return nullptr;
    const char* name = arg[1] == '-' ? arg + 2 : arg + 1;
    const char* equals = std::strchr(name, '=');
    // The name stops at the first "=": "--style=fusion" gives a length of 5. A lone "-" or "--"
    // gives 0, which matches no entry.
    const size_t length = equals ? size_t(equals - name) : std::strlen(name);
    for (const ToolkitOption& option : kToolkitOptions) {
        // Equal lengths are required first, so "-plat" does not pass for "platform".
        if (std::strlen(option.name) == length && std::strncmp(option.name, name, length) == 0) {
            valueAttached = equals != nullptr;
            // A switch given a value, as in "-sync=1", counts as unknown.
            if (valueAttached && !option.takesValue) return nullptr;
            return &option;
        }
    }
    return nullptr;
}

int unknown(const char* arg) {
    std::fprintf(stderr, "Unknown option: %s\n", arg);
    return 1;
}

}  // namespace

int readStartOptions(int argc, char** argv, StartOptions& options) {
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (!std::strcmp(arg, "--help") || !std::strcmp(arg, "-h")) {
            printUsage(argv[0]);
            return 0;
        }
        if (!std::strcmp(arg, "--version")) {
            printVersion();
            return 0;
        }
        if (!std::strcmp(arg, "--debug")) {
            options.debug = true;
            continue;
        }
        if (!std::strcmp(arg, "--settings")) {
            // An empty path is refused like a missing one, because an empty settingsPath stands
            // for the usual file.
            if (i + 1 >= argc || argv[i + 1][0] == '\0') return unknown(arg);
            // Absolute now, so that the file stays the same one whatever
            // the current folder later is.
            options.settingsPath = QFileInfo(QFile::decodeName(argv[++i])).absoluteFilePath();
            continue;
        }
        bool valueAttached = false;
        const ToolkitOption* option = toolkitOption(arg, valueAttached);
        if (!option) return unknown(arg);
        // A separate value is stepped over here, so that it is not read as an option itself. With
        // "-style" as the last of two arguments, i becomes 2, equal to argc, and the option is
        // refused.
        if (option->takesValue && !valueAttached && ++i >= argc) return unknown(arg);
    }
    return -1;
}
