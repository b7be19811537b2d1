/*
 * Brings the origin and each listed entry to one form before comparing them, and accepts an empty
 * origin or a local page without consulting the list.
 */
#include "origin_policy.h"

#include <QUrl>

namespace {
QString normalised(QString origin) {
    origin = origin.trimmed().toLower();
    while (origin.endsWith(QLatin1Char('/')))
        origin.chop(1);
    return origin;
}

// Compares the parsed host as a whole, because a foreign host name may begin with "localhost". The
// port is not looked at.
bool isLocalPage(const QString& origin) {
    const QUrl url(origin, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("http") || !url.userInfo().isEmpty())
        return false;
    if (!url.path().isEmpty() || url.hasQuery() || url.hasFragment())
        return false;
    const QString host = url.host();
    return host == QLatin1String("localhost") || host == QLatin1String("127.0.0.1");
}
}

bool originAllowed(const QString& origin, const QStringList& allowedOrigins) {
    const QString wanted = normalised(origin);
    if (wanted.isEmpty() || isLocalPage(wanted))
        return true;
    // Blank entries in the list are skipped.
    for (const QString& allowed : allowedOrigins)
        if (!normalised(allowed).isEmpty() && normalised(allowed) == wanted)
            return true;
    return false;
}
