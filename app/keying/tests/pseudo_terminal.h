#ifndef TARVIK_PSEUDO_TERMINAL_H
#define TARVIK_PSEUDO_TERMINAL_H

// A pseudo-terminal whose slave path stands in for a serial port: a real
// device node that opens and closes like one, though it has no modem lines.
#include <QDir>
#include <QFileInfo>
#include <QString>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

struct PseudoTerminal {
    int master = posix_openpt(O_RDWR | O_NOCTTY);

    PseudoTerminal() {
        if (master >= 0 && (grantpt(master) != 0 || unlockpt(master) != 0)) {
            ::close(master);
            master = -1;
        }
    }
    ~PseudoTerminal() {
        if (master >= 0)
            ::close(master);
    }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    QString slavePath() const { return QString::fromLocal8Bit(ptsname(master)); }
};

// Whether this process has a descriptor open on path.
inline bool holdsOpen(const QString& path) {
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QFileInfo& fd : fds.entryInfoList(QDir::Files | QDir::System))
        if (fd.symLinkTarget() == path)
            return true;
    return false;
}

#endif
