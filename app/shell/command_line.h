#pragma once

#include <QString>

// What tarvik's own options ask for, read before the toolkit starts so that
// --help, --version and a wrong option are answered without a display.
struct StartOptions {
    bool debug = false;    // --debug: rig control steps on standard error
    QString settingsPath;  // --settings; empty: the usual file
};

// Reads the options left to right. --help, -h and --version print to
// standard output and give 0 the moment they are met; an unknown argument,
// or a value option without its value, prints "Unknown option: …" to
// standard error and gives 1. Otherwise gives -1: start the program. The
// toolkit's own options (-platform NAME, -style NAME, …) are let through.
int readStartOptions(int argc, char** argv, StartOptions& options);
