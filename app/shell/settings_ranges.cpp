/*
 * Holds the limits of the numeric settings and checks API requests against them. A request goes
 * through two passes: first its API-settable keys are checked one by one for type, wholeness and
 * range, then the ordered pairs are compared, with stored values standing in for what the request
 * lacks. The second pass relies on the first, since it reads the numbers without testing their
 * type again. Errors travel as text, and an empty string means no objection.
 */
#include "settings_ranges.h"

#include "settings.h"

#include <QJsonValue>

#include <cmath>

namespace {

// The send panel's spin boxes hold the transmit ranges (tone, speed,
// Farnsworth) too; the two must agree.
const SettingRange RANGES[] = {
    {"toneFreqHz", 0.0, 3500.0, false, true},  // 0: the library's default tone
    {"toneFreqMinHz", 100.0, 3500.0, false, true},
    {"toneFreqMaxHz", 100.0, 3500.0, false, true},
    {"wpmMin", 0.0, 50.0, false, true},  // 0: no speed hint
    {"wpmMax", 5.0, 50.0, false, true},
    {"squelch", 0.0, 1.0, false, true},
    {"txToneFreqHz", 100.0, 3000.0, false, true},
    {"txAmplitude", 0.0, 1.0, false, false},
    {"waterfallGain", -30.0, 30.0, false, true},
    {"waterfallFreqMin", 50.0, 8000.0, false, true},
    {"waterfallFreqMax", 100.0, 8000.0, false, true},
    {"iqCancelMs", 1.0, 10000.0, true, false},
    {"txWpm", 5.0, 100.0, true, true},
    {"farnsworthWpm", 3.0, 60.0, true, true},
    {"rigBaud", 0.0, 4000000.0, true, false},
    {"rigDataBits", 5.0, 8.0, true, false},
    {"rigStopBits", 1.0, 2.0, true, false},
    {"rigParity", 0.0, 4.0, true, false},
    {"rigHandshake", 0.0, 2.0, true, false},
    {"rigDtrState", 0.0, 2.0, true, false},
    {"rigRtsState", 0.0, 2.0, true, false},
    {"rigPttType", 0.0, 3.0, true, false},
    {"keyingMode", 0.0, 3.0, true, false},
    {"wsPort", 0.0, 65535.0, true, false},
    {"dialFreqKhz", 0.0, 300000000.0, false, false},  // up to 300 GHz
    {"qsoSerial", 1.0, 99999.0, true, false},
    {"keyingServerPort", 0.0, 65535.0, true, false},  // 0: off
};

// Ten significant digits keep large limits readable: the default of six would print 4000000 as
// 4e+06.
QString number(double value) { return QString::number(value, 'g', 10); }

QString valueError(const QString& key, const QJsonValue& value, const SettingRange& range) {
    if (!value.isDouble())
        return QStringLiteral("%1: expected a number").arg(key);
    const double v = value.toDouble();
    if (range.whole && v != std::trunc(v))
        return QStringLiteral("%1: expected a whole number").arg(key);
    // Written as a negated test so that NaN, for which both comparisons are false, is refused too.
    // Both ends of the range are allowed.
    if (!(v >= range.low && v <= range.high))
        return QStringLiteral("%1: %2 is outside %3 to %4")
            .arg(key, number(v), number(range.low), number(range.high));
    return QString();
}

}  // namespace

// The match is exact and case-sensitive. The pointer leads into the static table, so it stays
// valid for the whole run.
const SettingRange* settingRange(const QString& key) {
    for (const SettingRange& range : RANGES)
        if (key == QLatin1String(range.key))
            return &range;
    return nullptr;
}

const SettingPair SETTING_PAIRS[3] = {
    {&Settings::toneFreqMinHz, &Settings::toneFreqMaxHz, "toneFreqMinHz", "toneFreqMaxHz",
     "Tone search min", "Tone search max", false, false},
    {&Settings::wpmMin, &Settings::wpmMax, "wpmMin", "wpmMax", "WPM min", "WPM max", true, true},
    {&Settings::waterfallFreqMin, &Settings::waterfallFreqMax, "waterfallFreqMin", "waterfallFreqMax",
     "Waterfall min Hz", "Waterfall max Hz", false, false},
};

// 700 to 700 fails for the tone pair, while 20 to 20 passes for WPM, where a low of 0 passes
// whatever the high is.
bool pairInOrder(const SettingPair& pair, float low, float high) {
    if (pair.zeroLowIsNone && low == 0.0f)
        return true;
    return pair.mayEqual ? low <= high : low < high;
}

QString configRequestError(const QJsonObject& request, const Settings& current) {
    for (auto it = request.begin(); it != request.end(); ++it) {
        const SettingRange* range = settingRange(it.key());
        // Such a key is passed over without an error, so an empty result does not mean that every
        // key was recognised.
        if (!range || !range->apiSettable)
            continue;
        const QString error = valueError(it.key(), it.value(), *range);
        if (!error.isEmpty())
            return error;
    }
    for (const SettingPair& pair : SETTING_PAIRS) {
        const QString lowKey = QLatin1String(pair.lowKey);
        const QString highKey = QLatin1String(pair.highKey);
        // With wpmMax stored as 25, a request holding only wpmMin 30 gives "wpmMin 30 must be at
        // most wpmMax 25".
        const float low = request.contains(lowKey) ? float(request.value(lowKey).toDouble()) : current.*pair.low;
        const float high =
            request.contains(highKey) ? float(request.value(highKey).toDouble()) : current.*pair.high;
        if (!pairInOrder(pair, low, high))
            return QStringLiteral("%1 %2 must be %3 %4 %5")
                .arg(lowKey, number(double(low)),
                     pair.mayEqual ? QStringLiteral("at most") : QStringLiteral("below"), highKey,
                     number(double(high)));
    }
    return QString();
}
