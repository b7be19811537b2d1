#pragma once

#include <QJsonObject>
#include <QString>

class Settings;

// The one table of what each numeric setting may hold. The loader brings
// stored values into it, the settings dialog takes its widget ranges from
// it and the API refuses what lies outside it, so no writer can put a value
// there that another part cannot show or use.
struct SettingRange {
    const char* key;
    double low;
    double high;
    bool whole;      // an int field: only whole numbers
    bool apiSettable;  // config.set changes it
};

// The range of a numeric key; null for keys without one.
const SettingRange* settingRange(const QString& key);

// Two settings that must stay ordered: low below high (a low of 0 may mean
// "none" and then needs no order).
struct SettingPair {
    float Settings::*low;
    float Settings::*high;
    const char* lowKey;
    const char* highKey;
    const char* lowLabel;   // as the settings dialog names the rows
    const char* highLabel;
    bool zeroLowIsNone;
    bool mayEqual;
};
extern const SettingPair SETTING_PAIRS[3];

// Whether low and high are in the order the pair needs.
bool pairInOrder(const SettingPair& pair, float low, float high);

// Checks a config.set request against the table and the pairs, taking the
// stored value for a key the request leaves out. Empty when every value can
// be taken; otherwise the message naming the first refused one.
QString configRequestError(const QJsonObject& request, const Settings& current);
