/*
 * Keeps the contact log as an ADIF file with a copy of its records in memory. open() has to
 * succeed first: it fills the copy and sets the flag without which append() refuses. append()
 * writes to the file and adds to the copy only after the data is synced, while exportTo() and
 * contains() work from the copy alone. Changes made to the file by another program after open()
 * are therefore not seen by them.
 */
#include "qso_log.h"

#include "adif_text.h"
#include "band_plan.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Has to be called right after the failing call, before another one can change errno.
QString systemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

// Opened without blocking and checked on the descriptor: a FIFO or a device
// named as the log must not hang the program or be written to.
int openRegular(const QString& path, int flags, QString* error) {
    // The mode 0644 matters only when the flags include O_CREAT, as in append(); open() never
    // creates the file.
    const int fd = ::open(QFile::encodeName(path).constData(), flags | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0) {
        *error = QStringLiteral("%1: %2").arg(path, systemError());
        return -1;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        *error = QStringLiteral("%1: not a regular file").arg(path);
        return -1;
    }
    return fd;
}

// write() may take only part of the data, so the loop goes on from where it stopped. A signal that
// interrupts it before any byte is written just means another try.
bool writeAll(int fd, const QByteArray& data) {
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

QString bandOfRecord(const AdifRecord& r) {
    const QString band = adifValue(r, QStringLiteral("BAND")).toLower();
    if (!band.isEmpty())
        return band;
    return bandOf(adifValue(r, QStringLiteral("FREQ")).toDouble());
}

}  // namespace

bool QsoLog::open(const QString& path, QString* error) {
    filePath = path;
    loaded.clear();
    // Cleared first, so a failed open leaves a log that takes no records even if an earlier one
    // was open.
    opened = false;
    if (!QFileInfo::exists(path)) {
        opened = true;
        return true;
    }
    const int fd = openRegular(path, O_RDONLY, error);
    if (fd < 0)
        return false;
    QFile file;
    // From here on the QFile owns the descriptor and closes it; only when this open fails is it
    // closed by hand.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        *error = QStringLiteral("%1: cannot be read").arg(path);
        return false;
    }
    const AdifContent content = readAdif(file.readAll());
    if (!content.error.isEmpty() || !content.endsWhole) {
        *error = QStringLiteral("%1 ends in a record cut short (%2); mend it before logging more")
                     .arg(path, content.error.isEmpty() ? QStringLiteral("no end of record") : content.error);
        return false;
    }
    loaded = content.records;
    opened = true;
    return true;
}

bool QsoLog::append(const AdifRecord& record, QString* error) {
    if (!opened) {
        *error = QStringLiteral("QSO log not open");
        return false;
    }
    // Checked before the file is touched, so a refused record leaves neither a new file nor a part
    // of a line.
    const QString textError = adifTextError(record);
    if (!textError.isEmpty()) {
        *error = textError;
        return false;
    }
    // O_CREAT makes the file but not the directories above it.
    QDir().mkpath(QFileInfo(filePath).absolutePath());
    const int fd = openRegular(filePath, O_WRONLY | O_APPEND | O_CREAT, error);
    if (fd < 0)
        return false;
    struct stat st {};
    fstat(fd, &st);
    QByteArray text;
    // The size is taken from the open descriptor, so the header goes into the same write as the
    // first record, whether the file is new or was there but empty.
    if (st.st_size == 0)
        text = adifHeader(QDateTime::currentDateTimeUtc(), QCoreApplication::applicationVersion());
    text += adifRecordText(record);
    // One write for the whole record, synced: it is on the disk, or the
    // operator is told it is not.
    const bool written = writeAll(fd, text) && ::fdatasync(fd) == 0;
    // The message is built before close(), which could change errno.
    if (!written)
        *error = QStringLiteral("%1: %2").arg(filePath, systemError());
    ::close(fd);
    if (written)
        loaded.append(record);
    return written;
}

bool QsoLog::exportTo(const QString& path, QString* error) const {
    // QSaveFile writes to a temporary file and renames it over path in commit(), so a failure on
    // the way leaves an existing export as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    QByteArray text = adifHeader(QDateTime::currentDateTimeUtc(), QCoreApplication::applicationVersion());
    for (const AdifRecord& r : loaded)
        text += adifRecordText(r);
    if (file.write(text) != text.size() || !file.commit()) {
        *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        file.cancelWriting();
        return false;
    }
    return true;
}

// QSO_DATE is compared as text, so 5 March 2024 has to read 20240305. Call and band ignore case:
// bandOfRecord() lowers a stored band, and band is lowered here to match.
bool QsoLog::contains(const QString& call, const QString& band, const QDate& day) const {
    const QString date = day.toString(QStringLiteral("yyyyMMdd"));
    const QString wantedBand = band.toLower();
    for (const AdifRecord& r : loaded)
        if (adifValue(r, QStringLiteral("CALL")).compare(call, Qt::CaseInsensitive) == 0 &&
            adifValue(r, QStringLiteral("QSO_DATE")) == date && bandOfRecord(r) == wantedBand)
            return true;
    return false;
}
