#ifndef TARVIK_RIGCTLD_RUNNER_H
#define TARVIK_RIGCTLD_RUNNER_H

#include <QProcess>
#include <QString>

// A port on 127.0.0.1 nothing listens on, outside the range the kernel
// hands to outgoing connections; 0 when none is found.
quint16 freeLocalPort();

// Hamlib's own rigctld serving its dummy rig, with PTT by rig command, on
// 127.0.0.1 at a port picked free. Only the process started here is ever
// signalled.
class RigctldRunner {
public:
    RigctldRunner() = default;
    ~RigctldRunner();
    RigctldRunner(const RigctldRunner&) = delete;
    RigctldRunner& operator=(const RigctldRunner&) = delete;

    // Starts it and waits until it accepts connections; restarts on the port
    // of the previous start. False, with the reason, when it does not come up.
    bool start(QString* why);
    void stop();
    // SIGSTOP and SIGCONT: the rig stops answering but its socket stays open.
    void pause();
    void resume();

    // The rig path Hamlib's network model takes: "127.0.0.1:<port>".
    QString address() const;
    // One line of rigctl's protocol on a connection of its own; the first
    // reply line, or an empty string on failure.
    QString command(const QString& line) const;

    qint64 pid() const { return process.processId(); }

private:
    bool signalOwn(int signal);
    // Null when no line came back.
    QString commandOnce(const QString& line) const;

    QProcess process;
    quint16 port = 0;
    bool paused = false;
};

// Starts `runner` or ends the test: a failure under CI, where the set-up
// provides rigctld, a skip elsewhere.
#define START_RIGCTLD_OR_SKIP(runner)                          \
    do {                                                       \
        QString why_;                                          \
        if (!(runner).start(&why_)) {                          \
            if (qEnvironmentVariable("CI") == QLatin1String("true")) \
                QFAIL(qPrintable(why_));                       \
            QSKIP(qPrintable(why_));                           \
        }                                                      \
    } while (false)

#endif
