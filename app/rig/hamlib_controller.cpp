#include "hamlib_controller.h"

#include "hamlib_ports.h"
#include "rig_list.h"
#include "rig_log.h"

#include <QTimer>

#include <clocale>
#include <cmath>
#include <cstring>

namespace {
constexpr int POLL_INTERVAL_MS = 500;
// How long any one Hamlib call may wait for the rig; the GUI stalls that long
// at most per call when the rig stops answering.
constexpr int PORT_TIMEOUT_MS = 2000;
// Closing a rig that no longer answers needs no reply, so it waits barely.
constexpr int LOST_CLOSE_TIMEOUT_MS = 100;
constexpr int MAX_FAILED_POLLS = 5;
// The window's free time between the last failed poll and the teardown.
constexpr int TEARDOWN_DELAY_MS = POLL_INTERVAL_MS;

// Hamlib 4.5 keeps the pointer setlocale() gives for LC_NUMERIC, switches to
// "C" and restores through that pointer, which the switch has freed unless
// the name already was "C" (its network backend does so on every call).
// Calling it under "C" keeps the pointer valid; the name is copied before,
// and put back after.
class NumericLocaleC {
public:
    NumericLocaleC() {
        const char* name = std::setlocale(LC_NUMERIC, nullptr);
        saved = name ? name : "C";
        std::setlocale(LC_NUMERIC, "C");
    }
    ~NumericLocaleC() { std::setlocale(LC_NUMERIC, saved.constData()); }
    NumericLocaleC(const NumericLocaleC&) = delete;
    NumericLocaleC& operator=(const NumericLocaleC&) = delete;

private:
    QByteArray saved;
};

// Every call that reaches a rig backend goes through here.
template <typename Call> int hamlibCall(Call call) {
    NumericLocaleC locale;
    return call();
}

// The bare message: rigerror() appends Hamlib's debug ring buffer.
QString hamlibErrorText(int code) {
    const char* text = rigerror2(code);
    return text ? QString::fromLatin1(text).trimmed() : QString();
}

void logFailure(const char* call, int code) {
    if (code != RIG_OK)
        qCDebug(rigLog) << call << "failed:" << hamlibErrorText(code);
}

// The field holds HAMLIB_FILPATHLEN bytes including the terminator.
void copyPortPath(char* field, const QString& path) {
    const QByteArray bytes = path.toLocal8Bit().left(HAMLIB_FILPATHLEN - 1);
    std::memcpy(field, bytes.constData(), size_t(bytes.size()));
    field[bytes.size()] = '\0';
}

enum serial_parity_e parityOf(int parity) {
    switch (parity) {
    case 1: return RIG_PARITY_ODD;
    case 2: return RIG_PARITY_EVEN;
    default: return RIG_PARITY_NONE;
    }
}

enum serial_handshake_e handshakeOf(int handshake) {
    switch (handshake) {
    case 1: return RIG_HANDSHAKE_XONXOFF;
    case 2: return RIG_HANDSHAKE_HARDWARE;
    default: return RIG_HANDSHAKE_NONE;
    }
}

enum serial_control_state_e signalOf(int state) {
    switch (state) {
    case 1: return RIG_SIGNAL_ON;
    case 2: return RIG_SIGNAL_OFF;
    default: return RIG_SIGNAL_UNSET;
    }
}

// Hamlib's frequency is a double; a value no int64 holds is no reading.
bool toHz(freq_t value, qint64* hz) {
    if (!std::isfinite(value) || std::fabs(value) >= 9.0e18)
        return false;
    *hz = static_cast<qint64>(value);
    return true;
}

RigSideband sidebandOf(rmode_t mode) {
    switch (mode) {
    case RIG_MODE_CW:
    case RIG_MODE_USB:
    case RIG_MODE_PKTUSB:
        return RigSideband::Upper;
    case RIG_MODE_CWR:
    case RIG_MODE_LSB:
    case RIG_MODE_PKTLSB:
        return RigSideband::Lower;
    default:
        return RigSideband::None;
    }
}

int appendRig(const struct rig_caps* caps, rig_ptr_t data) {
    auto* list = static_cast<QStringList*>(data);
    list->append(QStringLiteral("%1 — %2 %3")
                     .arg(caps->rig_model)
                     .arg(QString::fromLatin1(caps->mfg_name ? caps->mfg_name : ""),
                          QString::fromLatin1(caps->model_name ? caps->model_name : "")));
    return 1;  // go on
}
}

HamlibController::HamlibController(QObject* parent) : QObject(parent) {
    // Silenced before loading too, or the backends announce themselves.
    rig_set_debug(RIG_DEBUG_NONE);
    logFailure("rig_load_all_backends", rig_load_all_backends());
    rig_set_debug(RIG_DEBUG_NONE);
    pollTimer = new QTimer(this);
    pollTimer->setInterval(POLL_INTERVAL_MS);
    connect(pollTimer, &QTimer::timeout, this, &HamlibController::onPollTimer);
}

HamlibController::~HamlibController() { closeRig(); }

bool HamlibController::connectRig(const RigConfig& config) {
    closeRig();
    qCDebug(rigLog) << "connectRig: model=" << config.model << "port=" << config.port
             << "baud=" << config.baud << "handshake=" << config.handshake
             << "pttType=" << config.pttType;
    rig = rig_init(config.model);
    if (!rig) {
        emit error(QStringLiteral("Failed to initialise rig model %1").arg(config.model));
        return false;
    }

    hamlib_port_t* port = rigPortOf(rig);
    copyPortPath(port->pathname, config.port);
    port->timeout = PORT_TIMEOUT_MS;
    port->parm.serial.rate = config.baud;
    port->parm.serial.data_bits = config.dataBits;
    port->parm.serial.stop_bits = config.stopBits;
    port->parm.serial.parity = parityOf(config.parity);
    port->parm.serial.handshake = handshakeOf(config.handshake);
    port->parm.serial.dtr_state = signalOf(config.dtrState);
    port->parm.serial.rts_state = signalOf(config.rtsState);

    pttType = config.pttType;
    hamlib_port_t* ptt = pttPortOf(rig);
    switch (pttType) {
    case RigPttDtr:
        ptt->type.ptt = RIG_PTT_SERIAL_DTR;
        copyPortPath(ptt->pathname, config.port);
        break;
    case RigPttRts:
        ptt->type.ptt = RIG_PTT_SERIAL_RTS;
        copyPortPath(ptt->pathname, config.port);
        break;
    case RigPttCat:
        ptt->type.ptt = RIG_PTT_RIG;
        break;
    default:
        ptt->type.ptt = RIG_PTT_NONE;
        break;
    }

    const int rc = hamlibCall([this] { return rig_open(rig); });
    if (rc != RIG_OK) {
        const QString text = hamlibErrorText(rc);
        qCDebug(rigLog) << "connectRig: rig_open FAILED:" << text;
        emit error(QStringLiteral("Failed to open rig: %1").arg(text));
        logFailure("rig_cleanup", rig_cleanup(rig));
        rig = nullptr;
        return false;
    }
    qCDebug(rigLog) << "connectRig: rig_open OK";
    // Hamlib's cache answers a read from the last value for a while, even
    // after failed reads; a poll that runs slightly early would then count
    // as good, and a dead rig might never be declared lost.
    logFailure("rig_set_cache_timeout_ms", rig_set_cache_timeout_ms(rig, HAMLIB_CACHE_ALL, 0));
    errorCount = 0;
    connected = true;
    knownFreqHz = 0;
    frequencyHz();  // the status has a dial from the start, not from the first poll
    pollTimer->start();
    emit connectionChanged(true);
    return true;
}

void HamlibController::disconnectRig() { closeRig(); }

void HamlibController::closeRig() {
    pollTimer->stop();
    lostPending = false;
    if (rig) {
        // A rig that did not answer the release will not answer the close.
        if (!releasePtt())
            rigPortOf(rig)->timeout = LOST_CLOSE_TIMEOUT_MS;
        logFailure("rig_close", hamlibCall([this] { return rig_close(rig); }));
        logFailure("rig_cleanup", rig_cleanup(rig));
        rig = nullptr;
    }
    knownFreqHz = 0;
    if (connected.exchange(false))
        emit connectionChanged(false);
}

// A rig about to be let go must not stay keyed: try to unkey it, and forget
// the keyed state either way, since nothing can unkey it later. False when
// the rig was asked and did not confirm.
bool HamlibController::releasePtt() {
    if (!pttOn || pttType == RigPttVox)
        return true;
    const bool released = rig && connected && applyPtt(false);
    pttOn = false;
    emit pttChanged(false);
    return released;
}

bool HamlibController::applyPtt(bool on) {
    const int rc =
        hamlibCall([&] { return rig_set_ptt(rig, RIG_VFO_CURR, on ? RIG_PTT_ON : RIG_PTT_OFF); });
    if (rc == RIG_OK)
        return true;
    emit error(QStringLiteral("PTT %1 failed: %2")
                   .arg(on ? QStringLiteral("ON") : QStringLiteral("OFF"), hamlibErrorText(rc)));
    return false;
}

void HamlibController::setPtt(bool on) {
    if (pttType == RigPttVox) {
        pttOn = on;
        emit pttChanged(on);
        return;
    }
    if (!rig || !connected)
        return;
    if (!applyPtt(on))
        return;
    pttOn = on;
    emit pttChanged(on);
}

qint64 HamlibController::frequencyHz() {
    if (!rig || !connected)
        return 0;
    freq_t value = 0;
    qint64 hz = 0;
    if (hamlibCall([&] { return rig_get_freq(rig, RIG_VFO_CURR, &value); }) != RIG_OK ||
        !toHz(value, &hz))
        return 0;
    knownFreqHz = hz;
    return hz;
}

bool HamlibController::setFrequencyHz(qint64 hz) {
    if (!rig || !connected)
        return false;
    const int rc =
        hamlibCall([&] { return rig_set_freq(rig, RIG_VFO_CURR, static_cast<freq_t>(hz)); });
    logFailure("rig_set_freq", rc);
    if (rc != RIG_OK)
        return false;
    knownFreqHz = hz;
    return true;
}

RigSideband HamlibController::sideband() {
    if (!rig || !connected)
        return RigSideband::None;
    rmode_t mode = RIG_MODE_NONE;
    pbwidth_t width = 0;
    const int rc = hamlibCall([&] { return rig_get_mode(rig, RIG_VFO_CURR, &mode, &width); });
    logFailure("rig_get_mode", rc);
    return rc == RIG_OK ? sidebandOf(mode) : RigSideband::None;
}

int HamlibController::rigPortFd() const {
    if (!rig || !connected)
        return -1;
    return rigPortOf(rig)->fd;
}

void HamlibController::onPollTimer() {
    if (!rig || !connected)
        return;
    freq_t value = 0;
    qint64 hz = 0;
    if (hamlibCall([&] { return rig_get_freq(rig, RIG_VFO_CURR, &value); }) == RIG_OK &&
        toHz(value, &hz)) {
        errorCount = 0;
        knownFreqHz = hz;
        if (hz != lastFreqHz) {
            lastFreqHz = hz;
            emit frequencyChanged(hz);
        }
        return;
    }
    if (++errorCount < MAX_FAILED_POLLS) {
        // Counted from the failed call's return, so a rig that makes every
        // call wait its timeout still leaves the window a full interval.
        pollTimer->start();
        return;
    }
    // The teardown waits for the rig once more when PTT must be released;
    // a timer rather than a posted call lets the window repaint in between.
    pollTimer->stop();
    lostPending = true;
    QTimer::singleShot(TEARDOWN_DELAY_MS, this, &HamlibController::dropLostRig);
}

void HamlibController::dropLostRig() {
    if (!lostPending)
        return;  // closed or reconnected meanwhile
    lostPending = false;
    releasePtt();
    emit error(QStringLiteral("Radio connection lost — disconnecting after repeated errors"));
    if (rig)  // a receiver of the signals may have closed it already
        rigPortOf(rig)->timeout = LOST_CLOSE_TIMEOUT_MS;
    closeRig();
}

QStringList HamlibController::availableRigs() {
    QStringList rigs;
    logFailure("rig_list_foreach", rig_list_foreach(appendRig, &rigs));
    sortRigList(rigs);
    return rigs;
}
