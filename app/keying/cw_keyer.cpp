#include "cw_keyer.h"

#include <QTimer>

#include <algorithm>

CwKeyer::CwKeyer(QObject* parent) : QObject(parent), timer(new QTimer(this)) {
    timer->setSingleShot(true);
    // A coarse timer may fire 5 % late, 3 ms on a 60 ms dit.
    timer->setTimerType(Qt::PreciseTimer);
    connect(timer, &QTimer::timeout, this, &CwKeyer::step);
}

CwKeyer::~CwKeyer() { closeOutput(); }

void CwKeyer::send(const QString& text, float wpm, float fw) {
    abort();
    timeline = buildTimeline(text, wpm, fw);
    if (timeline.empty())
        return;
    index = 0;
    running = true;
    clock.start();
    deadlineNs = 0;
    step();
}

void CwKeyer::append(const QString& text, bool wordBreak, float wpm, float fw) {
    if (!running) {
        send(text, wpm, fw);
        return;
    }
    // A leading E puts the right gap in front of the text; the E is dropped.
    const KeyerTimeline more =
        buildTimeline(QStringLiteral("E") + (wordBreak ? QStringLiteral(" ") : QString()) + text, wpm, fw);
    if (more.size() > 1)
        timeline.insert(timeline.end(), more.begin() + 1, more.end());
}

void CwKeyer::abort() {
    ++generation;
    timer->stop();
    running = false;
    index = 0;
    timeline.clear();
    keyOutput(false);
    emit keyStateChanged(false);
}

void CwKeyer::setOutput(std::unique_ptr<KeyingOutput> newOutput) {
    abort();
    if (output)
        output->close();
    output = std::move(newOutput);
}

bool CwKeyer::openOutput(QString* error) {
    if (!output) {
        if (error)
            *error = QStringLiteral("No keying output configured");
        return false;
    }
    return output->open(error);
}

void CwKeyer::closeOutput() {
    abort();
    if (output)
        output->close();
}

void CwKeyer::keyOutput(bool down) {
    if (hasOpenOutput())
        output->setKey(down);
}

void CwKeyer::step() {
    const int i = index;
    const int length = static_cast<int>(timeline.size());
    if (i > 0 && i <= length && timeline[i - 1].endsChar) {
        const uint64_t current = generation;
        emit charSent();
        if (generation != current)
            return;
    }
    if (i >= length) {
        finish();
        return;
    }
    const KeyerElement& element = timeline[i];
    index = i + 1;
    keyOutput(element.keyDown);
    deadlineNs += static_cast<int64_t>(element.durationMs) * 1000000;
    const int64_t remainingNs = std::max<int64_t>(0, deadlineNs - clock.nsecsElapsed());
    // Started before the signal so that a slot which aborts also stops it.
    timer->start(static_cast<int>((remainingNs + 500000) / 1000000));
    emit keyStateChanged(element.keyDown);
}

void CwKeyer::finish() {
    running = false;
    keyOutput(false);
    emit keyStateChanged(false);
    emit keyingFinished();
}
