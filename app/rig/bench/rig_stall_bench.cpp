// How long the GUI thread is blocked when the rig stops answering: a real
// rigctld is stopped with SIGSTOP in mid-session (its socket stays open, so
// every call waits for the port timeout) while a 5 ms heartbeat timer
// measures the gaps in the event loop. Run: build/app/rig/rig_stall_bench
#include "hamlib_controller.h"
#include "rigctld_runner.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {
constexpr int HEARTBEAT_MS = 5;
constexpr int HEALTHY_MS = 2000;
constexpr int GIVE_UP_MS = 30000;
// A gap this long counts as a stall the user would notice.
constexpr qint64 STALL_MS = 100;

struct Stalls {
    qint64 longestMs = 0;
    int count = 0;
    qint64 totalMs = 0;
    qint64 shortestFreeMs = -1;  // responsive time between two stalls
};

// Runs the event loop until `done` or the time is up, measuring its gaps.
Stalls runLoop(int maxMs, const std::function<bool()>& done) {
    Stalls stalls;
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 lastStallEnd = -1;
    QEventLoop loop;
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    QObject::connect(&heartbeat, &QTimer::timeout, &loop, [&] {
        const qint64 now = clock.elapsed();
        const qint64 gap = now - last - HEARTBEAT_MS;
        last = now;
        stalls.longestMs = std::max(stalls.longestMs, gap);
        if (gap >= STALL_MS) {
            ++stalls.count;
            stalls.totalMs += gap;
            if (lastStallEnd >= 0) {
                const qint64 free = now - gap - lastStallEnd;
                stalls.shortestFreeMs =
                    stalls.shortestFreeMs < 0 ? free : std::min(stalls.shortestFreeMs, free);
            }
            lastStallEnd = now;
        }
        if (done() || now > maxMs)
            loop.quit();
    });
    heartbeat.start(HEARTBEAT_MS);
    loop.exec();
    return stalls;
}

RigConfig networkRig(const RigctldRunner& rigctld) {
    RigConfig c;
    c.model = 2;
    c.port = rigctld.address();
    c.pttType = RigPttCat;
    return c;
}

void report(const char* phase, const Stalls& s, qint64 elapsedMs) {
    std::printf("%-34s %8lld %8d %10lld %10lld %10lld\n", phase, static_cast<long long>(s.longestMs),
                s.count, static_cast<long long>(s.totalMs), static_cast<long long>(s.shortestFreeMs),
                static_cast<long long>(elapsedMs));
}

// One session: healthy polling, then SIGSTOP until the controller gives up.
bool session(RigctldRunner& rigctld, bool transmitting) {
    HamlibController rig(nullptr);
    if (!rig.connectRig(networkRig(rigctld)))
        return false;
    if (transmitting)
        rig.setPtt(true);
    QElapsedTimer phase;
    phase.start();
    const Stalls healthy = runLoop(HEALTHY_MS, [] { return false; });
    report(transmitting ? "healthy, transmitting" : "healthy, receiving", healthy, phase.elapsed());
    rigctld.pause();
    phase.restart();
    const Stalls stopped = runLoop(GIVE_UP_MS, [&] { return !rig.isConnected(); });
    report(transmitting ? "SIGSTOP until lost, transmitting" : "SIGSTOP until lost, receiving",
           stopped, phase.elapsed());
    if (!transmitting) {
        // What each 15 s retry of the main window costs while it stays stopped.
        QElapsedTimer attempt;
        attempt.start();
        const bool reconnected = rig.connectRig(networkRig(rigctld));
        std::printf("%-34s %8lld %8s %10s %10s %10s%s\n", "one reconnect attempt, stopped",
                    static_cast<long long>(attempt.elapsed()), "-", "-", "-", "-",
                    reconnected ? " (connected?)" : "");
    }
    rigctld.resume();
    return true;
}
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    RigctldRunner rigctld;
    QString why;
    if (!rigctld.start(&why)) {
        std::fprintf(stderr, "rig_stall_bench: %s\n", qPrintable(why));
        return 1;
    }
    std::printf("port timeout 2000 ms, poll every 500 ms; stalls are event-loop gaps >= %lld ms\n",
                static_cast<long long>(STALL_MS));
    std::printf("%-34s %8s %8s %10s %10s %10s\n", "phase", "max ms", "stalls", "stalled ms",
                "min free", "phase ms");
    for (const bool transmitting : {false, true}) {
        if (!session(rigctld, transmitting) || !rigctld.start(&why)) {
            std::fprintf(stderr, "rig_stall_bench: rigctld session failed %s\n", qPrintable(why));
            return 1;
        }
    }
    return 0;
}
