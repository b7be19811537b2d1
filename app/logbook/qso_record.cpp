/*
 * Converts a contact into the list of ADIF fields that the log stores, with times in UTC and the
 * band worked out from the frequency.
 */
#include "qso_record.h"

#include "band_plan.h"

AdifRecord toAdif(const QsoRecord& qso) {
    AdifRecord r;
    // Empty values add no field, so optional details and a frequency outside the bands simply
    // leave theirs out.
    auto add = [&r](const char* name, const QString& value) {
        if (!value.isEmpty())
            r.append({QString::fromLatin1(name), value});
    };
    const QDateTime start = qso.startUtc.toUTC();
    const QDateTime end = qso.endUtc.toUTC();
    add("CALL", qso.call);
    add("QSO_DATE", start.toString(QStringLiteral("yyyyMMdd")));
    add("TIME_ON", start.toString(QStringLiteral("HHmmss")));
    add("QSO_DATE_OFF", end.toString(QStringLiteral("yyyyMMdd")));
    add("TIME_OFF", end.toString(QStringLiteral("HHmmss")));
    if (qso.freqHz > 0.0) {
        const double mhz = qso.freqHz / 1e6;
        // Six decimals of a MHz keep single hertz: 14025000 Hz becomes 14.025000, and bandOf()
        // gives 20m for it.
        add("FREQ", QString::number(mhz, 'f', 6));
        add("BAND", bandOf(mhz));
    }
    add("MODE", QStringLiteral("CW"));
    add("RST_SENT", qso.rstSent);
    add("RST_RCVD", qso.rstReceived);
    add("NAME", qso.name);
    add("COMMENT", qso.comment);
    add("STATION_CALLSIGN", qso.ownCall);
    return r;
}
