#pragma once

#include "adif_record.h"

#include <QByteArray>
#include <QDateTime>

// The ADIF 3 text this program writes: a header, then one line per record.
QByteArray adifHeader(const QDateTime& createdUtc, const QString& programVersion);
QByteArray adifRecordText(const AdifRecord& record);

// ADIF files hold ASCII only: the first field whose value has another
// character (or a control character), as a message; empty when all are fine.
QString adifTextError(const AdifRecord& record);

// What a file holds: its records, and whether it ends after a whole record.
struct AdifContent {
    QList<AdifRecord> records;
    // False when something after the last record's end opens a field: a
    // record cut short, onto which an appended one would be glued.
    bool endsWhole = true;
    QString error;  // why the text could not be read to its end
};
AdifContent readAdif(const QByteArray& text);
