/*
 * Turns compile-time constants into the version, build time, build date and update address that
 * other code asks for.
 */
#include "build_info.h"

#include "build_stamp.h"

#include <QRegularExpression>

QString applicationVersionText() { return QStringLiteral("0.1.0"); }

long long buildTimestamp() { return TARVIK_BUILD_TIMESTAMP; }

QString buildDateText() { return QStringLiteral(TARVIK_BUILD_DATE); }

QDate parseBuildDate(const QString& text) {
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    QString collapsed = text.trimmed();
    // "Apr  5 2026" becomes "Apr 5 2026", matching the single blanks in the format below.
    collapsed.replace(blanks, QStringLiteral(" "));
    return QDate::fromString(collapsed, QStringLiteral("MMM d yyyy"));
}

QDate buildDate() {
    // Parsed on the first call and reused afterwards.
    static const QDate date = parseBuildDate(buildDateText());
    return date;
}

QUrl updateEndpoint() {
    const QString host = QStringLiteral(TARVIK_UPDATE_HOST);
    if (host.isEmpty())
        return QUrl();
    return QUrl(QStringLiteral("https://%1/tarvik-build-time").arg(host));
}

QString downloadHost() { return QStringLiteral(TARVIK_UPDATE_HOST); }
