#include "settings.h"

#include "settings_ranges.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QSaveFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>

namespace {

constexpr float kWpmMaxCap = 50.0f;

// Every key with its field, by type. Loading and saving both walk these
// tables, so a key cannot be read but forgotten on save.
template <typename T>
struct Key {
    const char* name;
    T Settings::*field;
};

const Key<float> kFloatKeys[] = {
    {"toneFreqHz", &Settings::toneFreqHz},     {"toneFreqMinHz", &Settings::toneFreqMinHz},
    {"toneFreqMaxHz", &Settings::toneFreqMaxHz}, {"wpmMin", &Settings::wpmMin},
    {"wpmMax", &Settings::wpmMax},             {"squelch", &Settings::squelch},
    {"upperThresh", &Settings::upperThresh},   {"lowerThresh", &Settings::lowerThresh},
    {"txToneFreqHz", &Settings::txToneFreqHz}, {"txAmplitude", &Settings::txAmplitude},
    {"waterfallGain", &Settings::waterfallGain}, {"waterfallZoom", &Settings::waterfallZoom},
    {"waterfallFreqMin", &Settings::waterfallFreqMin}, {"waterfallFreqMax", &Settings::waterfallFreqMax},
    {"dialFreqKhz", &Settings::dialFreqKhz},
};

const Key<int> kIntKeys[] = {
    {"iqCancelMs", &Settings::iqCancelMs},     {"txWpm", &Settings::txWpm},
    {"rigModel", &Settings::rigModel},         {"rigBaud", &Settings::rigBaud},
    {"rigDataBits", &Settings::rigDataBits},   {"rigStopBits", &Settings::rigStopBits},
    {"rigParity", &Settings::rigParity},       {"rigHandshake", &Settings::rigHandshake},
    {"rigDtrState", &Settings::rigDtrState},   {"rigRtsState", &Settings::rigRtsState},
    {"rigPttType", &Settings::rigPttType},     {"keyingMode", &Settings::keyingMode},
    {"keyingGpioPin", &Settings::keyingGpioPin}, {"farnsworthWpm", &Settings::farnsworthWpm},
    {"wsPort", &Settings::wsPort},
    {"qsoSerial", &Settings::qsoSerial},
    {"keyingServerPort", &Settings::keyingServerPort},
};

const Key<bool> kBoolKeys[] = {
    {"useAFC", &Settings::useAFC},
    {"toneFreqFixed", &Settings::toneFreqFixed},
    {"iqCancelEnabled", &Settings::iqCancelEnabled},
    {"softDecoding", &Settings::softDecoding},
    {"bandMapAlways", &Settings::bandMapAlways},
    {"keyingSharedPort", &Settings::keyingSharedPort},
    {"keyingRtsInvert", &Settings::keyingRtsInvert},
    {"keyingDtrInvert", &Settings::keyingDtrInvert},
    {"keyingGpioInvert", &Settings::keyingGpioInvert},
    {"useFarnsworth", &Settings::useFarnsworth},
    {"showElements", &Settings::showElements},
    {"wsEnabled", &Settings::wsEnabled},
    {"wsAllowTransmit", &Settings::wsAllowTransmit},
    {"fadingEnvelope", &Settings::fadingEnvelope},
    {"matchedBandwidth", &Settings::matchedBandwidth},
};

const Key<QString> kStringKeys[] = {
    {"rigPort", &Settings::rigPort},
    {"keyingPort", &Settings::keyingPort},
    {"recordingFolder", &Settings::recordingFolder},
    {"transcriptLogPath", &Settings::transcriptLogPath},
    {"audioInputDevice", &Settings::audioInputDevice},
    {"audioOutputDevice", &Settings::audioOutputDevice},
    {"wsHost", &Settings::wsHost},
    {"myCall", &Settings::myCall},
    {"myName", &Settings::myName},
    {"myQth", &Settings::myQth},
    {"qsoLogPath", &Settings::qsoLogPath},
    {"keyingServerBind", &Settings::keyingServerBind},
    {"keyerEmulationPath", &Settings::keyerEmulationPath},
};

const Key<QStringList> kListKeys[] = {
    {"wsAllowedOrigins", &Settings::wsAllowedOrigins},
    {"memoryLabels", &Settings::memoryLabels},
    {"memoryTexts", &Settings::memoryTexts},
};

const Key<QByteArray> kBlobKeys[] = {
    {"windowGeometry", &Settings::windowGeometry},
    {"windowState", &Settings::windowState},
};

// Each reader leaves the field (holding its fallback) alone when the value
// has the wrong type.

// A number too large for a float keeps the fallback instead of becoming
// infinity.
void read(const QJsonValue& value, float& field) {
    if (!value.isDouble()) return;
    const auto narrowed = static_cast<float>(value.toDouble());
    if (std::isfinite(narrowed)) field = narrowed;
}

// Only whole numbers within int range are taken.
void read(const QJsonValue& value, int& field) {
    if (!value.isDouble()) return;
    const double number = value.toDouble();
    if (number != std::trunc(number) || number < std::numeric_limits<int>::min() ||
        number > std::numeric_limits<int>::max())
        return;
    field = static_cast<int>(number);
}

void read(const QJsonValue& value, bool& field) {
    if (value.isBool()) field = value.toBool();
}

void read(const QJsonValue& value, QString& field) {
    if (value.isString()) field = value.toString();
}

// A list keeps only its strings.
void read(const QJsonValue& value, QStringList& field) {
    if (!value.isArray()) return;
    field.clear();
    for (const QJsonValue& item : value.toArray())
        if (item.isString()) field.append(item.toString());
}

// The window blobs change only when their key is present.
void read(const QJsonValue& value, QByteArray& field) {
    if (!value.isUndefined()) field = QByteArray::fromBase64(value.toString().toLatin1());
}

// Floats are widened so that they read back as the same 32-bit value.
QJsonValue toJson(float value) { return static_cast<double>(value); }
QJsonValue toJson(int value) { return value; }
QJsonValue toJson(bool value) { return value; }
QJsonValue toJson(const QString& value) { return value; }
QJsonValue toJson(const QStringList& value) { return QJsonArray::fromStringList(value); }
QJsonValue toJson(const QByteArray& value) { return QString::fromLatin1(value.toBase64()); }

template <typename T, size_t N>
void readKeys(const QJsonObject& json, const Key<T> (&keys)[N], Settings& settings) {
    for (const Key<T>& key : keys) read(json.value(QLatin1String(key.name)), settings.*key.field);
}

template <typename T, size_t N>
void writeKeys(QJsonObject& json, const Key<T> (&keys)[N], const Settings& settings) {
    for (const Key<T>& key : keys) json.insert(QLatin1String(key.name), toJson(settings.*key.field));
}

// A loaded number outside its range is brought to the nearer end, so a
// hand-edited or damaged file cannot reach the decoder, the widgets or an
// int conversion with an absurd value.
template <typename T, size_t N>
void clampKeys(const Key<T> (&keys)[N], Settings& settings) {
    for (const Key<T>& key : keys)
        if (const SettingRange* range = settingRange(QLatin1String(key.name)))
            settings.*key.field = std::clamp(settings.*key.field, T(range->low), T(range->high));
}

// A pair whose ends cross means nothing usable: both ends go back to their
// defaults.
void repairPair(float& low, float& high, float defaultLow, float defaultHigh) {
    if (low < high) return;
    low = defaultLow;
    high = defaultHigh;
}

void clampLoadedValues(Settings& s) {
    clampKeys(kFloatKeys, s);
    clampKeys(kIntKeys, s);
    const Settings defaults = Settings::defaults();
    repairPair(s.toneFreqMinHz, s.toneFreqMaxHz, defaults.toneFreqMinHz, defaults.toneFreqMaxHz);
    repairPair(s.waterfallFreqMin, s.waterfallFreqMax, defaults.waterfallFreqMin,
               defaults.waterfallFreqMax);
    s.wpmMin = std::min(s.wpmMin, s.wpmMax);
}

// Moves a file that could not be read aside as the one kept copy, so the next
// save does not destroy what the operator may want to mend by hand. Moved,
// not copied: a FIFO or a link to a device would never finish copying, and
// the next save then writes a plain file rather than through a link.
QString keepUnreadableFile(const QString& path) {
    const QString backup = path + QStringLiteral(".bad");
    if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(backup).constData()) != 0)
        return QStringLiteral("Settings file unreadable; defaults in use (backup failed)");
    return QStringLiteral("Settings file unreadable; kept as %1, defaults in use").arg(backup);
}

QString settingsFolderPath() { return QDir::homePath() + QStringLiteral("/.tarvik"); }

QString& chosenSettingsFile() {
    static QString path;
    return path;
}

// Far more than any settings file; a bigger one is not ours.
constexpr qint64 kMaxSettingsBytes = qint64(16) << 20;

// The whole file, or nothing when it cannot be read: also when it is not a
// regular file (a FIFO would block start-up for ever, a link to /dev/zero
// never end) or is larger than kMaxSettingsBytes. Opened without blocking
// and checked on the open descriptor, so nothing can be swapped in between.
std::optional<QByteArray> readSettingsText(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    QFile file;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxSettingsBytes ||
        !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    // Read with the same limit: the file may grow after the check.
    QByteArray text = file.read(kMaxSettingsBytes + 1);
    if (text.size() > kMaxSettingsBytes || file.error() != QFileDevice::NoError) return std::nullopt;
    return text;
}

}  // namespace

QString settingsFilePath() {
    const QString& chosen = chosenSettingsFile();
    return chosen.isEmpty() ? settingsFolderPath() + QStringLiteral("/settings.json") : chosen;
}

void useSettingsFile(const QString& path) { chosenSettingsFile() = path; }

QString qsoLogFilePath() {
    const QString& path = Settings::instance().qsoLogPath;
    return path.isEmpty() ? settingsFolderPath() + QStringLiteral("/qso_log.adi") : path;
}

Settings& Settings::instance() {
    static Settings settings;
    static const bool loaded = (settings.load(), true);
    Q_UNUSED(loaded);
    return settings;
}

void Settings::load() {
    *this = Settings();

    const QString path = settingsFilePath();
    const std::optional<QByteArray> text = readSettingsText(path);
    if (!text) {
        const QFileInfo entry(path);
        if (entry.exists() || entry.isSymLink()) loadNotice = keepUnreadableFile(path);
        return;
    }
    const QJsonDocument document = QJsonDocument::fromJson(*text);
    if (!document.isObject()) {
        if (!text->trimmed().isEmpty()) loadNotice = keepUnreadableFile(path);
        return;
    }
    const QJsonObject json = document.object();

    // The built-in defaults double as the fallbacks, except that a file
    // without a usable speed limit gets the cap.
    wpmMax = kWpmMaxCap;
    readKeys(json, kFloatKeys, *this);
    readKeys(json, kIntKeys, *this);
    readKeys(json, kBoolKeys, *this);
    readKeys(json, kStringKeys, *this);
    readKeys(json, kListKeys, *this);
    readKeys(json, kBlobKeys, *this);
    wpmMax = std::fmin(wpmMax, kWpmMaxCap);
    clampLoadedValues(*this);
}

Settings Settings::defaults() { return Settings(); }

void Settings::save() const {
    QDir().mkpath(QFileInfo(settingsFilePath()).absolutePath());

    QJsonObject json;
    writeKeys(json, kFloatKeys, *this);
    writeKeys(json, kIntKeys, *this);
    writeKeys(json, kBoolKeys, *this);
    writeKeys(json, kStringKeys, *this);
    writeKeys(json, kListKeys, *this);
    writeKeys(json, kBlobKeys, *this);

    // Written to a temporary file that replaces the old one only when all of
    // it got out, so a full disk never leaves a truncated settings file. The
    // write is unbuffered because a buffered short write is not reported.
    QSaveFile file(settingsFilePath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return;
    const QByteArray text = QJsonDocument(json).toJson(QJsonDocument::Indented);
    if (file.write(text) != text.size()) file.cancelWriting();
    file.commit();
}
