#ifndef TARVIK_WINKEYER_EMULATOR_H
#define TARVIK_WINKEYER_EMULATOR_H

#include "logger_link.h"
#include "winkeyer_protocol.h"

#include <QString>

class QSocketNotifier;
class QTimer;

// A WinKeyer on a pseudo-terminal: a logger opens the link at the given path
// as its keyer's serial port and keys the station through it.
class WinKeyerEmulator : public LoggerLink {
    Q_OBJECT
public:
    explicit WinKeyerEmulator(QObject* parent);
    ~WinKeyerEmulator() override;

    // Creates the terminal and links its device at path, replacing an old
    // link into /dev/pts but never another file; false with the reason.
    bool open(const QString& path, QString* error = nullptr);
    QString devicePath() const { return slaveName; }

    void characterKeyed(const QString& consumed, bool last) override;
    void transmissionEnded(bool completed) override;
    void otherSender(bool active) override;
    void setPotWpm(int wpm);
    // Unlinks the device and closes the terminal.
    void close();

signals:
    void requestIgnored(QString reason);

private:
    void onReadable();
    void flush();

    WinKeyerProtocol protocol;
    int master = -1;
    QString slaveName;
    QString linkPath;
    QSocketNotifier* notifier = nullptr;
    // Without a client the terminal reads as hung up; it is looked at again
    // a few times a second instead of spinning.
    QTimer* idlePoll;
    QTimer* pauseTimer;
};

#endif
