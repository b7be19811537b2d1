#pragma once

#include <QHostAddress>
#include <QObject>

class QSocketNotifier;
class QTimer;

// A listening TCP socket that stops accepting while the process has no
// file descriptor left, and tries again once a second. The toolkit's own
// server keeps retrying at once in that case (the waiting connection keeps
// the socket readable), which spins a core until a descriptor is free.
class TcpListener : public QObject {
    Q_OBJECT
public:
    explicit TcpListener(QObject* parent);
    ~TcpListener() override;

    bool listen(const QHostAddress& address, quint16 port);
    void close();
    bool isListening() const { return fd >= 0; }
    // The port bound, also when 0 was asked for; 0 when not listening.
    quint16 port() const { return boundPort; }

signals:
    // A new connection's descriptor; the receiver owns it.
    void accepted(qintptr descriptor);
    // Accepting has stopped for want of a descriptor; once per shortage.
    void outOfDescriptors();

private:
    void onReadable();

    int fd = -1;
    quint16 boundPort = 0;
    bool starved = false;
    QSocketNotifier* notifier = nullptr;
    QTimer* retryTimer;
};
