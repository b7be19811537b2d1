#pragma once

#include <QList>
#include <QString>

// One ADIF record: its fields in file order, names in upper case. Fields
// this program does not know are kept, so a log shared with another logger
// is exported whole.
struct AdifField {
    QString name;
    QString value;
};
inline bool operator==(const AdifField& a, const AdifField& b) { return a.name == b.name && a.value == b.value; }
using AdifRecord = QList<AdifField>;

// The value of field `name` (upper case); empty when the record lacks it.
QString adifValue(const AdifRecord& record, const QString& name);
