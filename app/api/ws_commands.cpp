// The API's commands: one small handler each, and the status and config
// objects they report.
#include "build_info.h"
#include "linked_tuning.h"
#include "settings.h"
#include "settings_ranges.h"
#include "station_readout.h"
#include "ws_server.h"

#include <QAudioDevice>
#include <QJsonArray>
#include <QMediaDevices>

namespace {
// Shared by radioFrequencySet and linkTune, so both refuse with the same words. The 'f' format
// with no decimals writes the limit out in full; the default format would turn a limit of a
// million or more into exponent notation.
QString dialFrequencyError() {
    return QStringLiteral("freq_khz: expected a number above 0 and at most %1").arg(MAX_DIAL_KHZ, 0, 'f', 0);
}
}  // namespace

// Runs once, from the constructor. onTextMessage looks a request's "cmd" up in this table and
// calls the member function through the pointer, so a handler that has no entry here is answered
// with "unknown command". The names are what clients send; changing one breaks them.
void WsServer::registerCommands() {
    handlers = {
        {QStringLiteral("status.get"), &WsServer::statusGet},
        {QStringLiteral("config.get"), &WsServer::configGet},
        {QStringLiteral("config.set"), &WsServer::configSet},
        {QStringLiteral("decoder.frequency.get"), &WsServer::decoderFrequencyGet},
        {QStringLiteral("decoder.frequency.set"), &WsServer::decoderFrequencySet},
        {QStringLiteral("tx.send"), &WsServer::txSend},
        {QStringLiteral("tx.abort"), &WsServer::txAbort},
        {QStringLiteral("radio.connect"), &WsServer::radioConnect},
        {QStringLiteral("radio.disconnect"), &WsServer::radioDisconnect},
        {QStringLiteral("radio.frequency.set"), &WsServer::radioFrequencySet},
        {QStringLiteral("radio.center"), &WsServer::radioCenter},
        {QStringLiteral("radio.ptt.set"), &WsServer::radioPttSet},
        {QStringLiteral("audio.devices"), &WsServer::audioDevices},
        {QStringLiteral("version.get"), &WsServer::versionGet},
        {QStringLiteral("link.tune"), &WsServer::linkTune},
        {QStringLiteral("link.announce"), &WsServer::linkAnnounce},
        {QStringLiteral("link.release"), &WsServer::linkRelease},
    };
}

// One snapshot for three uses: the status.get reply, the greeting of a new client and the periodic
// "status" event. The decoder and radio values are read from the station at the moment of the
// call, the transmit tone and speed from the settings. Without a radio the frequency is reported
// as 0 rather than as whatever the station last knew. link_active follows from the controller's
// name, which clearLink empties.
QJsonObject WsServer::statusObject() const {
    const Settings& s = Settings::instance();
    const bool connected = station->radioConnected();
    return {
        {"radio_connected", connected},
        {"radio_freq_khz", connected ? station->radioFrequencyKhz() : 0.0},
        {"ptt", station->pttActive()},
        {"transmitting", station->transmitting()},
        {"audio_running", station->audioRunning()},
        {"decoder_freq_hz", double(station->decoderFrequency())},
        {"decoder_wpm", double(station->decoderWpm())},
        {"decoder_snr", double(station->decoderSnr())},
        {"tx_freq_hz", double(s.txToneFreqHz)},
        {"tx_wpm", s.txWpm},
        {"ws_port", int(port())},
        {"ws_clients", clientCount()},
        {"link_active", !linkController.isEmpty()},
        {"link_controller", linkController},
    };
}

// The speed lock and its centre come from the station, everything else from the settings.
// wsAllowTransmit is not among the keys, so a client learns that transmitting is off only when
// tx.send or radio.ptt.set is refused.
QJsonObject WsServer::configObject() const {
    const Settings& s = Settings::instance();
    return {
        {"toneFreqHz", double(s.toneFreqHz)},
        {"toneFreqMinHz", double(s.toneFreqMinHz)},
        {"toneFreqMaxHz", double(s.toneFreqMaxHz)},
        {"wpmMin", double(s.wpmMin)},
        {"wpmMax", double(s.wpmMax)},
        {"wpmLocked", station->speedLocked()},
        {"wpmLockCenter", double(station->speedLockCenter())},
        {"useAFC", s.useAFC},
        {"squelch", double(s.squelch)},
        {"txToneFreqHz", double(s.txToneFreqHz)},
        {"txWpm", s.txWpm},
        {"txAmplitude", double(s.txAmplitude)},
        {"useFarnsworth", s.useFarnsworth},
        {"farnsworthWpm", s.farnsworthWpm},
        {"audioInputDevice", s.audioInputDevice},
        {"audioOutputDevice", s.audioOutputDevice},
        {"waterfallGain", double(s.waterfallGain)},
        {"waterfallFreqMin", double(s.waterfallFreqMin)},
        {"waterfallFreqMax", double(s.waterfallFreqMax)},
        {"rigModel", s.rigModel},
        {"rigPort", s.rigPort},
        {"rigBaud", s.rigBaud},
        {"wsEnabled", s.wsEnabled},
        {"wsPort", s.wsPort},
        {"wsHost", s.wsHost},
    };
}

WsServer::Result WsServer::statusGet(const QJsonObject&) { return Result::success(statusObject()); }

WsServer::Result WsServer::configGet(const QJsonObject&) { return Result::success(configObject()); }

// A request with any value the settings' table refuses changes nothing, so
// a client never has to guess which of its values were taken.
WsServer::Result WsServer::configSet(const QJsonObject& data) {
    // The whole request is checked before anything is emitted; an empty text means that no value
    // was refused.
    const QString error = configRequestError(data, Settings::instance());
    if (!error.isEmpty())
        return Result::failure(error);
    // Nothing is stored here. The signal carries the complete object on, and the reply says only
    // that the request passed the check.
    emit configSetRequested(data);
    return Result::success();
}

WsServer::Result WsServer::decoderFrequencyGet(const QJsonObject&) {
    return Result::success({{"freq_hz", double(station->decoderFrequency())}});
}

WsServer::Result WsServer::decoderFrequencySet(const QJsonObject& data) {
    if (!data.contains(QLatin1String("freq_hz")))
        return Result::failure(QStringLiteral("missing freq_hz"));
    const QJsonValue value = data.value(QLatin1String("freq_hz"));
    // The decoder's tone is a receive tone setting: the same range, except
    // that 0 (which the decoder would turn into its default) is no tone.
    const SettingRange& range = *settingRange(QStringLiteral("toneFreqHz"));
    const double requested = value.toDouble();
    if (!value.isDouble() || !(requested > 0.0 && requested <= range.high))
        return Result::failure(QStringLiteral("freq_hz: expected a number above 0 and at most %1").arg(range.high));
    // The reply carries the narrowed value that was emitted, not the one requested: 700.1 comes
    // back as 700.0999755859375.
    const auto hz = static_cast<float>(requested);
    emit decoderFrequencyRequested(hz);
    return Result::success({{"freq_hz", double(hz)}});
}

// The checks run from the request's form to the permission to its length, and the first that fails
// decides the error. With a bound of 200, a text of 200 is sent and one of 201 is refused; a bound
// of 0 switches the length check off. The length counts UTF-16 units, so a character outside the
// basic plane counts as two.
WsServer::Result WsServer::txSend(const QJsonObject& data) {
    if (!data.contains(QLatin1String("text")))
        return Result::failure(QStringLiteral("missing text"));
    if (!Settings::instance().wsAllowTransmit)
        return Result::failure(QStringLiteral("transmitting from the API is turned off"));
    const QString text = data.value(QLatin1String("text")).toString();
    // Refused whole, before anything is keyed.
    if (maxSendChars > 0 && text.size() > maxSendChars)
        return Result::failure(QStringLiteral("text too long: at most %1 characters").arg(maxSendChars));
    // Success means that the text was handed over, not that it has been sent; the tx.started and
    // tx.finished events tell of the transmission itself.
    emit sendTextRequested(text);
    return Result::success();
}

// Not subject to wsAllowTransmit, so a client can ask for a stop even while starting is refused.
WsServer::Result WsServer::txAbort(const QJsonObject&) {
    emit abortRequested();
    return Result::success();
}

// The reply confirms the request alone. Whether a radio is connected shows in radio_connected of
// the status.
WsServer::Result WsServer::radioConnect(const QJsonObject&) {
    emit radioConnectRequested();
    return Result::success();
}

WsServer::Result WsServer::radioDisconnect(const QJsonObject&) {
    emit radioDisconnectRequested();
    return Result::success();
}

// A missing key and a bad value get different errors. The reply repeats the requested frequency;
// it is not read back from the radio.
WsServer::Result WsServer::radioFrequencySet(const QJsonObject& data) {
    if (!data.contains(QLatin1String("freq_khz")))
        return Result::failure(QStringLiteral("missing freq_khz"));
    const QJsonValue value = data.value(QLatin1String("freq_khz"));
    const double kHz = value.toDouble();
    if (!value.isDouble() || !dialFrequencyValid(kHz))
        return Result::failure(dialFrequencyError());
    emit radioFrequencyRequested(kHz);
    return Result::success({{"freq_khz", kHz}});
}

WsServer::Result WsServer::radioCenter(const QJsonObject&) {
    emit centerRequested();
    return Result::success();
}

WsServer::Result WsServer::radioPttSet(const QJsonObject& data) {
    if (!data.contains(QLatin1String("ptt")))
        return Result::failure(QStringLiteral("missing ptt"));
    // toBool gives false for anything but a JSON true, so 1 or "true" reads as letting go and can
    // never key the transmitter.
    const bool on = data.value(QLatin1String("ptt")).toBool();
    // Keying push-to-talk is transmitting too; letting go of it never is.
    if (on && !Settings::instance().wsAllowTransmit)
        return Result::failure(QStringLiteral("transmitting from the API is turned off"));
    emit pttRequested(on);
    return Result::success({{"ptt", on}});
}

// Lists inputs only, asked for anew on each call, so a device plugged in since the last one shows
// up. Two devices with the same description give two equal entries.
WsServer::Result WsServer::audioDevices(const QJsonObject&) {
    QJsonArray devices;
    for (const QAudioDevice& device : QMediaDevices::audioInputs())
        devices.append(device.description());
    return Result::success({{"devices", devices}});
}

WsServer::Result WsServer::versionGet(const QJsonObject&) {
    return Result::success({{"version", API_VERSION},
             {"app", "Tarvik"},
             {"build_time", static_cast<qint64>(buildTimestamp())}});
}

WsServer::Result WsServer::linkTune(const QJsonObject& data) {
    if (!data.contains(QLatin1String("freq_khz")))
        return Result::failure(QStringLiteral("missing freq_khz"));
    const QJsonValue value = data.value(QLatin1String("freq_khz"));
    // Checked is the frequency the rig would have to take for this mode and the decoder's present
    // tone, not just the requested one. The computed value serves only as the test: the signal
    // carries the mode and kHz as the client gave them. A missing mode is passed on as an empty
    // string.
    const double kHz = value.toDouble();
    const QString mode = data.value(QLatin1String("mode")).toString();
    if (!value.isDouble() || !linkedRigFrequencyHz(mode, kHz, station->decoderFrequency()))
        return Result::failure(dialFrequencyError());
    emit linkTuneRequested(mode, kHz);
    return Result::success({{"freq_khz", kHz}});
}

// The latest announcement wins: it replaces the holder and the name without a release in between.
// A controller that is missing or not a string is called "unknown".
WsServer::Result WsServer::linkAnnounce(const QJsonObject& data) {
    const QJsonValue name = data.value(QLatin1String("controller"));
    const QString controller = name.isString() ? name.toString() : QStringLiteral("unknown");
    // currentClient is set only while onTextMessage runs a handler, so this must not be called
    // from elsewhere. Holder and name are stored before the signal and the event, so a status
    // built by a slot already shows the new link.
    linkClient = currentClient;
    linkController = controller;
    emit linkAnnounced(controller);
    // The event goes to the announcing client too and reaches it ahead of the reply.
    notifyLinkState(true, controller);
    return Result::success({{"linked", true}, {"controller", controller}});
}

WsServer::Result WsServer::linkRelease(const QJsonObject&) {
    releaseLink();
    return Result::success();
}
