/*
 * Appends decoded characters to a file and stamps each line when its first character arrives, not
 * when the previous line ends. Write errors are remembered while the run goes on and come out only
 * from close.
 */
#include "log_file.h"

#include "timestamp.h"

#include <cerrno>

LogFile::~LogFile()
{
    close();
}

bool LogFile::open(const std::string& path)
{
    file_ = std::fopen(path.c_str(), "a");
    timestamp_pending_ = true;
    write_errno_ = 0;
    return file_ != nullptr;
}

void LogFile::write_char(char ch, std::time_t now)
{
    if (!file_)
        return;
    if (timestamp_pending_) {
        std::fprintf(file_, "[%s] ", local_time_text(now).c_str());
        timestamp_pending_ = false;
    }
    std::fputc(ch, file_);
    if (ch == '\n')
        timestamp_pending_ = true;
    // Flushing at each space or line feed puts whole words on disk during a run.
    if (ch == '\n' || ch == ' ')
        note_failure(std::fflush(file_) != 0);
}

void LogFile::note_failure(bool failed)
{
    // Keeps the first cause; later failures don't overwrite it.
    if (failed && write_errno_ == 0)
        write_errno_ = errno != 0 ? errno : EIO;
}

int LogFile::close()
{
    if (!file_)
        return write_errno_;
    // The next run (a restart by a service manager, say) appends its own line.
    if (!timestamp_pending_) {
        note_failure(std::fputc('\n', file_) == EOF);
        timestamp_pending_ = true;
    }
    note_failure(std::fflush(file_) != 0);
    note_failure(std::fclose(file_) != 0);
    file_ = nullptr;
    return write_errno_;
}
