// Append-only log of the decoded text, each line led by its local time.
#pragma once

#include <cstdio>
#include <ctime>
#include <string>

class LogFile {
public:
    LogFile() = default;
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;
    ~LogFile();

    // Opens path for appending, never truncating; false with errno set.
    bool open(const std::string& path);
    bool is_open() const { return file_ != nullptr; }

    // now: the character's local time, written before the first character of a line.
    void write_char(char ch, std::time_t now);

    // Ends the line in progress and closes the file. Returns 0, or the errno of the first failed write, so
    // a lost log is not reported as success.
    int close();

private:
    void note_failure(bool failed);

    std::FILE* file_ = nullptr;
    bool timestamp_pending_ = true;
    int write_errno_ = 0;
};
