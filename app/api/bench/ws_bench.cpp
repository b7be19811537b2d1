// How the running window's WebSocket API keeps up: the delay from a decoded
// character (the library's callback) to its event at each of 100 clients,
// and the window's resident memory across 10 000 connect/disconnect cycles.
// The clients are real (python3-websockets) in a separate process.
#include "main_window.h"
#include "resident_memory.h"
#include "settings.h"
#include "window_probe.h"
#include "ws_server.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace {
// The client script is told these two counts, and the latency run succeeds only if CLIENTS times
// CHARS events come back.
constexpr int CLIENTS = 100;
constexpr int CHARS = 200;
constexpr int CHAR_GAP_MS = 20;  // faster than any operator sends
constexpr int WARM_UP_CYCLES = 1000;
constexpr int CYCLES = 10000;
constexpr int PARALLEL = 10;

// Reads the monotonic clock, which is shared by the processes of one machine, so a time taken here
// can be subtracted from one the client process reports.
long long monotonicNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

// Polls done() between rounds of event processing, so the window, which shares this thread, keeps
// working while the bench waits. done() is tested before the clock, so a condition that already
// holds succeeds whatever the timeout.
bool runUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Sleeping here would stop the window too, hence the running event loop. The extra second is only
// a bound; the clock condition ends the wait first.
void pause(int ms) {
    QElapsedTimer clock;
    clock.start();
    runUntil([&] { return clock.elapsed() >= ms; }, ms + 1000);
}

// Gives an empty string when no line comes in time. The end of the process also ends the wait, so
// a client script that dies early is noticed at once; callers see a line other than the one they
// expect.
QString lineFrom(QProcess& process, int timeoutMs) {
    if (!runUntil([&] { return process.canReadLine() || process.state() == QProcess::NotRunning; }, timeoutMs))
        return QString();
    return QString::fromUtf8(process.readLine()).trimmed();
}

// The script's error output goes straight to the bench's own, which leaves its standard output to
// the READY, DONE and result lines.
bool startClients(QProcess& process, const QStringList& args) {
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral(WS_BENCH_CLIENTS)} + args);
    return process.waitForStarted();
}

// Sorts its own copy. The index is p times the count, cut to a whole number and held to the last
// element: with 200 values, 0.5 picks index 100. The list must not be empty.
double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<size_t>(p * double(values.size())))];
}

bool measureLatency(MainWindowProbe& probe, int port) {
    QProcess clients;
    if (!startClients(clients, {"latency", QString::number(port), QString::number(CLIENTS),
                                QString::number(CHARS)}) ||
        lineFrom(clients, 60000) != QLatin1String("READY"))
        return false;
    std::vector<long long> sentNs;
    for (int k = 0; k < CHARS; ++k) {
        // Taken before the publish, so the delay includes the window's own handling of the
        // character.
        sentNs.push_back(monotonicNs());
        probe.publishChar('E', 0.9f);
        pause(CHAR_GAP_MS);
    }
    // One array of arrival times per client. A missing or malformed line parses to an empty array
    // and fails the size check.
    const QJsonArray received = QJsonDocument::fromJson(lineFrom(clients, 60000).toUtf8()).array();
    if (received.size() != CLIENTS)
        return false;
    std::vector<double> delaysMs;
    // The first client to hear of a character shows the server's share; the
    // spread after it is the one client process reading 100 sockets.
    std::vector<double> firstMs(CHARS, 1e9);
    for (const QJsonValue& client : received) {
        const QJsonArray times = client.toArray();
        // A client that missed characters has a shorter list, which the total at the end brings to
        // light.
        for (int k = 0; k < CHARS && k < times.size(); ++k) {
            // Nanoseconds to milliseconds: sent at 5000000 and received at 7500000 gives 2.5.
            const double ms = (times[k].toDouble() - double(sentNs[size_t(k)])) / 1e6;
            delaysMs.push_back(ms);
            firstMs[size_t(k)] = std::min(firstMs[size_t(k)], ms);
        }
    }
    std::printf("char.decoded delay, %d clients x %d characters (%zu events): median %.2f ms, "
                "p99 %.2f ms, max %.2f ms; first client per character: median %.2f ms, max %.2f ms\n",
                CLIENTS, CHARS, delaysMs.size(), percentile(delaysMs, 0.5), percentile(delaysMs, 0.99),
                *std::max_element(delaysMs.begin(), delaysMs.end()), percentile(firstMs, 0.5),
                *std::max_element(firstMs.begin(), firstMs.end()));
    // Lets the script end by itself, since destroying a running QProcess kills it.
    runUntil([&] { return clients.state() == QProcess::NotRunning; }, 10000);
    return delaysMs.size() == size_t(CLIENTS) * CHARS;
}

// The && chain keeps the order of start, DONE and exit, and skips the waits once a step has
// failed.
bool cycle(int port, int count) {
    QProcess clients;
    return startClients(clients, {"cycles", QString::number(port), QString::number(count),
                                  QString::number(PARALLEL)}) &&
           lineFrom(clients, 600000) == QLatin1String("DONE") &&
           runUntil([&] { return clients.state() == QProcess::NotRunning; }, 10000);
}

// Growth is counted from the end of the warm-up, so memory taken once and kept stays out of it.
// The figures are printed, not judged: the result is false only when a run fails or a client is
// left.
bool measureMemory(MainWindowProbe& probe, int port) {
    const long startKb = residentKb();
    if (!cycle(port, WARM_UP_CYCLES))
        return false;
    pause(500);  // deferred socket deletions run
    const long warmKb = residentKb();
    QElapsedTimer clock;
    clock.start();
    if (!cycle(port, CYCLES))
        return false;
    // Read before the pause, so those 500 ms do not lower the rate.
    const double seconds = double(clock.elapsed()) / 1000.0;
    pause(500);
    const long endKb = residentKb();
    std::printf("resident memory: %ld kB at start, %ld kB after %d warm-up cycles, %ld kB after %d more "
                "connect/disconnect cycles (%+ld kB, %.1f cycles/s); %d clients left\n",
                startKb, warmKb, WARM_UP_CYCLES, endKb, CYCLES, endKb - warmKb, double(CYCLES) / seconds,
                probe.wsServer()->clientCount());
    return probe.wsServer()->clientCount() == 0;
}
}

// The order matters: the platform name must be set before QApplication reads it, and HOME and the
// settings must be in place before the window is built.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("PULSE_SERVER", "unix:/nonexistent/tarvik-no-audio");  // the window runs without capture
    QApplication app(argc, argv);
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    QTcpServer portProbe;
    // Port 0 lets the system pick a free port, which the probe then gives up for the window's
    // server.
    portProbe.listen(QHostAddress::LocalHost, 0);
    const int port = portProbe.serverPort();
    portProbe.close();
    QDir().mkpath(home.path() + QStringLiteral("/.tarvik"));
    QFile settings(home.path() + QStringLiteral("/.tarvik/settings.json"));
    if (!settings.open(QIODevice::WriteOnly))
        return 1;
    settings.write(QJsonDocument(QJsonObject{{"wsPort", port}}).toJson());
    settings.close();
    Settings::instance().load();

    MainWindow window;
    MainWindowProbe probe(&window);
    if (!probe.wsServer()->isListening()) {
        std::fprintf(stderr, "ws_bench: the API did not start\n");
        return 1;
    }
    if (!measureLatency(probe, port) || !measureMemory(probe, port)) {
        std::fprintf(stderr, "ws_bench: a client run failed\n");
        return 1;
    }
    return 0;
}
