// The real tarvik binary's own options, run with no display at all: what
// they answer must not need a window.
#include "process_runner.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <regex>
#include <string>
#include <vector>

using testenv::ProcessOptions;
using testenv::ProcessResult;
using testenv::TempDir;
using testenv::run_process;
using testenv::write_file;

namespace {

std::string g_tarvik;

ProcessResult run_tarvik(std::vector<std::string> args, ProcessOptions options = {}) {
    args.insert(args.begin(), g_tarvik);
    return run_process(args, options);
}

TEST(TarvikCommandLine, VersionNamesTheProgramAndTheApiVersions) {
    const ProcessResult r = run_tarvik({"--version"});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_TRUE(std::regex_match(r.out, std::regex("tarvik 0\\.1\\.0 \\(WebSocket API \\d+\\.\\d+\\.\\d+, built "
                                                   "\\d{4}-\\d\\d-\\d\\d\\)\n")))
        << r.out;
    EXPECT_EQ(r.err, "");
}

TEST(TarvikCommandLine, HelpListsTheOptionsAndActsWhenMet) {
    // Toolkit options before it are let through; anything after it is never read.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--help"}, {"-h"}, {"-platform", "xcb", "--debug", "--help", "--no-such-option"}}) {
        const ProcessResult r = run_tarvik(args);
        EXPECT_EQ(r.exit_status, 0) << args.front() << ": " << r.err;
        EXPECT_EQ(r.err, "") << args.front();
        for (const char* item : {"Usage: ", "--settings <file>", "--debug", "--version", "--help", "port 2104",
                                 "-platform"})
            EXPECT_NE(r.out.find(item), std::string::npos) << item << " missing from:\n" << r.out;
    }
}

TEST(TarvikCommandLine, UnknownArgumentsAreRefusedBeforeAnyWindow) {
    struct Case {
        std::vector<std::string> args;
        const char* named;
    };
    const Case cases[] = {
        {{"--bogus"}, "--bogus"},
        {{"stray"}, "stray"},
        {{"--bogus", "--help"}, "--bogus"},
        {{"--settings"}, "--settings"},       // its value is missing
        {{"-platform"}, "-platform"},         // a toolkit option without its value
        {{"-reverse=1"}, "-reverse=1"},       // a toolkit switch takes no value
        {{"--debug", "-nosuch"}, "-nosuch"},
    };
    for (const Case& c : cases) {
        const ProcessResult r = run_tarvik(c.args);
        EXPECT_EQ(r.exit_status, 1) << c.named << ": " << r.err;
        EXPECT_EQ(r.err, std::string("Unknown option: ") + c.named + "\n");
        EXPECT_EQ(r.out, "");
    }
}

// A start with the dummy rig, in an offscreen window with no audio server,
// ended by SIGINT once `done` says so or after the timeout.
ProcessResult startWithDummyRig(const TempDir& dir, std::vector<std::string> args,
                                std::vector<std::pair<std::string, std::string>> env, int timeout_ms,
                                std::function<bool(const std::string&)> done = {}) {
    const std::string settings = write_file(dir.file("station.json"),
                                            R"({"rigModel": 1, "rigPort": "/dev/null", "wsEnabled": false})");
    args.insert(args.begin(), {"-platform", "offscreen", "--settings", settings});
    ProcessOptions options;
    options.env = {{"HOME", dir.path()}, {"XDG_RUNTIME_DIR", dir.path()},
                   {"PULSE_SERVER", "unix:/nonexistent/tarvik-no-audio"}, {"PULSE_CLIENTCONFIG", "/dev/null"}};
    options.env.insert(options.env.end(), env.begin(), env.end());
    options.timeout_ms = timeout_ms;
    options.interrupt_when = std::move(done);
    return run_tarvik(args, options);
}

TEST(TarvikCommandLine, RigStepsAreDebugOutputOnlyWhenAskedFor) {
    const auto connected = [](const std::string& err) { return err.find("rig_open OK") != std::string::npos; };
    struct Case {
        const char* how;
        std::vector<std::string> args;
        std::vector<std::pair<std::string, std::string>> env;
    };
    const Case asked[] = {
        {"--debug", {"--debug"}, {}},
        {"logging rules", {}, {{"QT_LOGGING_RULES", "tarvik.rig.debug=true"}}},
    };
    for (const Case& c : asked) {
        TempDir dir;
        const ProcessResult r = startWithDummyRig(dir, c.args, c.env, 20000, connected);
        // Model 1 comes from the file given with --settings; the home
        // folder holds none, and without one no rig is chosen.
        EXPECT_NE(r.err.find("tarvik.rig: connectRig: model= 1 port= \"/dev/null\""), std::string::npos)
            << c.how << ":\n" << r.err;
        EXPECT_TRUE(connected(r.err)) << c.how << ":\n" << r.err;
    }

    // Unasked, nothing marks the moment of connection: the dummy rig answers
    // within milliseconds of the start, which the runs above show, so three
    // seconds are far more than it needs.
    TempDir dir;
    const ProcessResult quiet = startWithDummyRig(dir, {}, {}, 3000);
    EXPECT_EQ(quiet.err.find("connectRig"), std::string::npos) << quiet.err;
    EXPECT_EQ(quiet.err.find("rig_open"), std::string::npos) << quiet.err;
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s TARVIK\n", argv[0]);
        return 1;
    }
    g_tarvik = argv[1];
    return RUN_ALL_TESTS();
}
