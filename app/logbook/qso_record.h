#pragma once

#include "adif_record.h"

#include <QDateTime>

// One contact as the operator logs it.
struct QsoRecord {
    QString call;
    QDateTime startUtc;
    QDateTime endUtc;
    double freqHz = 0.0;  // 0: unknown, then neither frequency nor band is logged
    QString rstSent;
    QString rstReceived;
    QString name;
    QString comment;
    QString ownCall;
};

// The record's ADIF fields, mode CW; empty values are left out.
AdifRecord toAdif(const QsoRecord& qso);
