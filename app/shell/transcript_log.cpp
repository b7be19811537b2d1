#include "transcript_log.h"

#include <QDateTime>

bool TranscriptLog::open(const QString& path) {
    close();
    if (path.isEmpty())
        return true;
    file.setFileName(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return false;
    // The view's stamps carry no date; one line per session gives it.
    const QString opened = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    file.write(QStringLiteral("--- tarvik %1 ---\n").arg(opened).toUtf8());
    file.flush();
    return true;
}

void TranscriptLog::close() {
    if (!file.isOpen())
        return;
    file.write("\n");
    file.close();
}

void TranscriptLog::append(const QString& text) {
    if (!file.isOpen())
        return;
    file.write(text.toUtf8());
    file.flush();  // a character at a time is cheap, and nothing waits in memory
}
