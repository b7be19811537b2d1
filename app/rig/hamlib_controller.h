#ifndef TARVIK_HAMLIB_CONTROLLER_H
#define TARVIK_HAMLIB_CONTROLLER_H

#include "rig_config.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>

class QTimer;
struct s_rig;

// The application's one link to a transceiver's CAT interface, through one
// Hamlib rig handle. Every call is synchronous on the GUI thread and blocks
// for at most the port's timeout; failures leave as error(msg).
class HamlibController : public QObject {
    Q_OBJECT
public:
    explicit HamlibController(QObject* parent);
    ~HamlibController() override;

    // Closes any open rig, then configures and opens a new one.
    bool connectRig(const RigConfig& config);
    void disconnectRig();
    bool isConnected() const { return connected.load(); }

    // One read of the dial; 0 when disconnected or when the read fails.
    qint64 frequencyHz();
    // The dial as last read or set (the poll keeps it current), without
    // asking the rig; 0 when disconnected or nothing was read yet.
    qint64 knownFrequencyHz() const { return connected ? knownFreqHz : 0; }
    // False when disconnected or when the rig refuses.
    bool setFrequencyHz(qint64 hz);
    // One read of the mode: which way an audio tone moves when the dial goes
    // up. None when disconnected, on a failed read and for modes without a
    // sideband (AM, FM, ...).
    RigSideband sideband();
    void setPtt(bool on);
    bool isPttOn() const { return pttOn; }
    // Descriptor of the open CAT port, so its RTS/DTR line can key through
    // the same descriptor; -1 when disconnected or the rig has no such port.
    int rigPortFd() const;

    // Every model Hamlib knows as "<model> — <manufacturer> <model name>",
    // sorted by name. Backends must be loaded (construction does it).
    static QStringList availableRigs();

signals:
    void connectionChanged(bool connected);
    void frequencyChanged(qint64 hz);
    void pttChanged(bool tx);
    void error(QString msg);

private slots:
    void onPollTimer();

private:
    // Releases PTT if this program keyed it, closes and drops the handle.
    void closeRig();
    bool releasePtt();
    // The end of the five-failure rule, one event-loop turn after the fifth.
    void dropLostRig();
    bool applyPtt(bool on);

    s_rig* rig = nullptr;
    std::atomic<bool> connected{false};
    bool pttOn = false;
    int pttType = RigPttVox;
    int errorCount = 0;
    bool lostPending = false;
    qint64 lastFreqHz = 0;
    qint64 knownFreqHz = 0;
    QTimer* pollTimer = nullptr;

    friend class HamlibControllerProbe;
};

#endif
