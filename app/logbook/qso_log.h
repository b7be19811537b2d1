#pragma once

#include "adif_record.h"

#include <QDate>
#include <QString>

// The QSO log: an ADIF file that each logged contact is appended to as one
// record, written and synced before append() returns, so neither a crash
// nor a kill loses a logged QSO. The records already in the file are read
// at open, for the duplicate check and the export.
class QsoLog {
public:
    // Reads the file at `path` (a missing file is an empty log). Fails, with
    // the reason in `error`, when it cannot be read or ends in a record cut
    // short: appending would glue the next record onto it. A failed log
    // takes no records.
    bool open(const QString& path, QString* error);
    bool isOpen() const { return opened; }
    QString path() const { return filePath; }

    // Appends one record; the header first when the file is new or empty.
    bool append(const AdifRecord& record, QString* error);
    // Writes the whole log (a new header, every record) to `path`, replacing
    // it only once all of it is written.
    bool exportTo(const QString& path, QString* error) const;

    const QList<AdifRecord>& records() const { return loaded; }
    // A contact with `call` on `band` on the UTC day `day` is in the log.
    // An empty band matches records without a band.
    bool contains(const QString& call, const QString& band, const QDate& day) const;

private:
    QString filePath;
    QList<AdifRecord> loaded;
    bool opened = false;
};
