/*
 * Drives a player that lives on a thread of its own. Start and stop run over there while the
 * caller waits; append goes straight to the player, which takes its own lock. The player's end
 * comes back as a queued call carrying the number of its send, and the transmitting flag decides
 * whether that end still counts.
 */
#include "tx_controller.h"

#include "tx_player.h"

#include <QMediaDevices>
#include <QMetaObject>
#include <QThread>

TxController::TxController(QObject* parent)
    : QObject(parent), thread(new QThread(this)), player(new TxPlayer) {
    thread->setObjectName(QStringLiteral("transmit audio"));
    // The player is made without a parent because Qt does not move an object that has one; hence
    // the explicit delete in the destructor.
    player->moveToThread(thread);
    connect(player, &TxPlayer::finished, this, &TxController::onPlayerFinished, Qt::QueuedConnection);
    thread->start(QThread::TimeCriticalPriority);
}

TxController::~TxController() {
    disconnect(player, nullptr, this, nullptr);
    onPlayer([this] { player->stop(); });
    // The thread deletes the sink as it ends; the player, idle now, goes after.
    thread->quit();
    thread->wait();
    delete player;
    transmitting = false;
    emit transmittingChanged(false);
}

template <typename F>
void TxController::onPlayer(F f) {
    // Waiting lets f capture the caller's locals by reference. Called from the player's own
    // thread, this would deadlock.
    QMetaObject::invokeMethod(player, f, Qt::BlockingQueuedConnection);
}

void TxController::setSendParams(int wpm, float toneHz, float amplitude) {
    params.wpm = wpm;
    params.toneHz = toneHz;
    params.amplitude = amplitude;
}

void TxController::setFarnsworth(bool enabled, int fwWpm) {
    farnsworth = enabled;
    farnsworthWpm = fwWpm;
}

void TxController::setOutputDevice(const QString& description) { outputDescription = description; }

QAudioDevice TxController::chosenOutput() const {
    if (!outputDescription.isEmpty()) {
        for (const QAudioDevice& d : QMediaDevices::audioOutputs())
            if (d.description() == outputDescription)
                return d;
    }
    return QMediaDevices::defaultAudioOutput();
}

void TxController::send(const QString& text) {
    if (text.isEmpty() || !fits(text))
        return;
    TxParams p = params;
    p.farnsworthWpm = farnsworth ? farnsworthWpm : 0;
    // An end still queued from send 1 arrives with number 1 while generation is 2, and
    // onPlayerFinished drops it.
    const uint64_t number = ++generation;
    const QAudioDevice output = chosenOutput();
    bool started = false;
    onPlayer([&] { started = player->start(output, p, text, number); });
    transmitting = true;
    emit transmittingChanged(true);
    // A sink that could not open has already stopped, before there was a
    // transmission to end: end it now, or it would keep the transmitter keyed.
    if (!started)
        endTransmission(false);
}

bool TxController::append(const QString& text, bool wordBreak) {
    return transmitting && fits(text) && player->append(text, wordBreak);
}

void TxController::abort() {
    // Cleared before the stop, so an end already queued with the current number finds nothing to
    // end and no sendComplete follows an abort.
    transmitting = false;
    onPlayer([this] { player->stop(); });
    emit transmittingChanged(false);
}

void TxController::onPlayerFinished(bool complete, quint64 number) {
    if (number == generation)
        endTransmission(complete);
}

void TxController::endTransmission(bool complete) {
    if (!transmitting)
        return;
    transmitting = false;
    onPlayer([this] { player->stop(); });
    emit transmittingChanged(false);
    if (complete)
        emit sendComplete();
}
