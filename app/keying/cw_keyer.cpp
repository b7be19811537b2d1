#include "cw_keyer.h"

#include <QMetaObject>

#include <chrono>

#include <pthread.h>
#include <sched.h>

namespace {
// Low among real-time priorities: above every ordinary thread, below the
// audio server's and the kernel's own. The thread sleeps almost all the time.
constexpr int KEYING_PRIORITY = 10;

// Where the system allows it (root, CAP_SYS_NICE, an rtprio limit), the
// keying thread is woken ahead of whatever else keeps the cores busy;
// elsewhere it runs as an ordinary thread, which is still free of the event
// loop's delays.
void askForRealTimeSchedule() {
    sched_param param{};
    param.sched_priority = KEYING_PRIORITY;
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
}
}

CwKeyer::CwKeyer(QObject* parent) : QObject(parent) {
    thread = std::thread([this] { keyingLoop(); });
}

CwKeyer::~CwKeyer() {
    closeOutput();
    {
        std::lock_guard<std::mutex> lock(mutex);
        quitting = true;
    }
    wake.notify_all();
    thread.join();
}

void CwKeyer::send(const QString& text, float wpm, float fw) {
    abort();
    KeyerTimeline timeline = buildTimeline(text, wpm, fw);
    if (timeline.empty())
        return;
    running = true;
    {
        std::lock_guard<std::mutex> lock(mutex);
        pending = std::move(timeline);
    }
    wake.notify_all();
}

void CwKeyer::append(const QString& text, bool wordBreak, float wpm, float fw) {
    // A leading E puts the right gap in front of the text; the E is dropped.
    const KeyerTimeline more =
        buildTimeline(QStringLiteral("E") + (wordBreak ? QStringLiteral(" ") : QString()) + text, wpm, fw);
    if (more.size() <= 1)
        return;
    if (running) {
        std::lock_guard<std::mutex> lock(mutex);
        // Before the keying thread took the text, or while it still plays it,
        // the new elements join without a break; once it has played the last
        // one, the text starts afresh.
        KeyerTimeline* target = !pending.empty() ? &pending : playingText ? &playing : nullptr;
        if (target) {
            target->insert(target->end(), more.begin() + 1, more.end());
            return;
        }
    }
    send(text, wpm, fw);
}

void CwKeyer::abort() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++generation;
        pending.clear();
        // Under the lock the keying thread cannot key down after this.
        keyOutput(false);
    }
    wake.notify_all();
    running = false;
    emit keyStateChanged(false);
}

void CwKeyer::setOutput(std::unique_ptr<KeyingOutput> newOutput) {
    abort();
    std::unique_ptr<KeyingOutput> old;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (output)
            output->close();
        old = std::move(output);
        output = std::move(newOutput);
    }
}

bool CwKeyer::openOutput(QString* error) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!output) {
        if (error)
            *error = QStringLiteral("No keying output configured");
        return false;
    }
    return output->open(error);
}

void CwKeyer::closeOutput() {
    abort();
    std::lock_guard<std::mutex> lock(mutex);
    if (output)
        output->close();
}

bool CwKeyer::hasOpenOutput() const {
    std::lock_guard<std::mutex> lock(mutex);
    return output && output->isOpen();
}

void CwKeyer::keyOutput(bool down) {
    if (output && output->isOpen())
        output->setKey(down);
}

void CwKeyer::keyingLoop() {
    askForRealTimeSchedule();
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        wake.wait(lock, [this] { return quitting || !pending.empty(); });
        if (quitting)
            return;
        playing = std::move(pending);
        pending.clear();
        playingText = true;
        play(lock, generation);
        playingText = false;
        playing.clear();
    }
}

// Each element ends at an absolute deadline counted from the first one's
// start, so a late wake-up shortens the element after it instead of shifting
// everything that follows. The wait gives way at once to an abort.
// The lock is held except while waiting, so append can only extend playing
// between two elements; it is read by index, as it may grow meanwhile.
void CwKeyer::play(std::unique_lock<std::mutex>& lock, uint64_t sendNumber) {
    const auto stopped = [&] { return quitting || generation != sendNumber; };
    auto deadline = std::chrono::steady_clock::now();
    for (size_t i = 0; i < playing.size(); ++i) {
        if (i > 0 && playing[i - 1].endsChar)
            report(sendNumber, Report::CharSent);
        const KeyerElement element = playing[i];
        keyOutput(element.keyDown);
        report(sendNumber, element.keyDown ? Report::KeyDown : Report::KeyUp);
        deadline += std::chrono::milliseconds(element.durationMs);
        // The abort has already keyed up.
        if (wake.wait_until(lock, deadline, stopped))
            return;
    }
    report(sendNumber, Report::CharSent);  // the last element is a character's last mark
    keyOutput(false);
    report(sendNumber, Report::Finished);
}

void CwKeyer::report(uint64_t sendNumber, Report what) {
    QMetaObject::invokeMethod(
        this, [this, sendNumber, what] { deliver(sendNumber, what); }, Qt::QueuedConnection);
}

void CwKeyer::deliver(uint64_t sendNumber, Report what) {
    // The owner's thread alone changes the number, so reading it needs no lock.
    if (sendNumber != generation)
        return;
    switch (what) {
    case Report::KeyDown:
    case Report::KeyUp:
        emit keyStateChanged(what == Report::KeyDown);
        break;
    case Report::CharSent:
        emit charSent();
        break;
    case Report::Finished:
        running = false;
        emit keyStateChanged(false);
        emit keyingFinished();
        break;
    }
}
