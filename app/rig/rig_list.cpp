/*
 * Takes rig list entries apart at their first blank and sorts them by the name part.
 */
#include "rig_list.h"

#include <algorithm>

namespace {
// Past the blank: the em dash and the blank after it.
constexpr int NAME_OFFSET_FROM_BLANK = 3;
}

int rigModelOf(const QString& entry) {
    const qsizetype blank = entry.indexOf(QLatin1Char(' '));
    if (blank < 1)
        return 1;
    bool ok = false;
    const int model = entry.left(blank).toInt(&ok, 10);
    return ok ? model : 0;
}

QString rigNameOf(const QString& entry) {
    const qsizetype blank = entry.indexOf(QLatin1Char(' '));
    if (blank < 0)
        return entry;
    // In "1 — Hamlib Dummy" the blank is at 1, so the name starts at 4.
    return entry.mid(blank + NAME_OFFSET_FROM_BLANK);
}

void sortRigList(QStringList& entries) {
    // Stable, so entries with equal names keep their incoming order.
    std::stable_sort(entries.begin(), entries.end(), [](const QString& a, const QString& b) {
        return rigNameOf(a).compare(rigNameOf(b), Qt::CaseInsensitive) < 0;
    });
}
