#pragma once

#include <QDate>
#include <QString>
#include <QUrl>

// Identity of this build, fixed when it is configured.

// The application version shown in the About dialog.
QString applicationVersionText();
// Seconds since 1970-01-01 UTC when the build was configured.
long long buildTimestamp();
// The build date as "MMM d yyyy" with single-digit days padded by a blank,
// and parsed into a date once.
QString buildDateText();
QDate buildDate();
// "Apr  5 2026" or "Apr 20 2026" → the date; an invalid date otherwise.
QDate parseBuildDate(const QString& text);
// Where the newest build time is published; empty when the build names no
// update host, and then no check is made.
QUrl updateEndpoint();
// Host shown in the update banner.
QString downloadHost();
