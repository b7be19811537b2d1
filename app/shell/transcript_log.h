#ifndef TARVIK_TRANSCRIPT_LOG_H
#define TARVIK_TRANSCRIPT_LOG_H

#include <QFile>
#include <QString>

// Appends the decoded transcript, with its line stamps, to a text file the
// operator chose. Text goes to the file as it arrives, so an ended or
// crashed program loses nothing.
class TranscriptLog {
public:
    // An empty path turns the log off. Returns false when the file cannot be
    // opened for appending; errorText() then says why.
    bool open(const QString& path);
    void close();
    bool isOpen() const { return file.isOpen(); }
    QString errorText() const { return file.errorString(); }

    void append(const QString& text);

private:
    QFile file;
};

#endif
