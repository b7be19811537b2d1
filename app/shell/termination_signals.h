#ifndef TARVIK_TERMINATION_SIGNALS_H
#define TARVIK_TERMINATION_SIGNALS_H

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM and SIGHUP (kill, logout, shutdown) into an ordinary close
// of every window, as File > Quit does, so a recording in progress is
// finished and the settings are saved. The handler only writes a byte to a
// socket pair; the windows are closed by the event loop. One per process.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent);
    // Gives both signals their default action back.
    ~TerminationSignals() override;

private:
    void onSignal();

    QSocketNotifier* notifier = nullptr;
};

#endif
