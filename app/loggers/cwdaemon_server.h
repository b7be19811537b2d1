#ifndef TARVIK_CWDAEMON_SERVER_H
#define TARVIK_CWDAEMON_SERVER_H

#include "logger_link.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>

class QTimer;
class QUdpSocket;

// Keys text that loggers send as cwdaemon datagrams. Texts queue up and go
// out one after the other; a text carrying a reply request is answered to
// its sender once it has been keyed.
class CwDaemonServer : public LoggerLink {
    Q_OBJECT
public:
    // wpm and toneHz are what a reset request returns to, as the protocol's
    // daemon returns to the values given on its command line.
    CwDaemonServer(int wpm, float toneHz, QObject* parent);

    // Listens on host:port; false (with the reason in error) when it cannot.
    bool listen(const QString& host, quint16 port, QString* error = nullptr);
    quint16 port() const;

    void characterKeyed(const QString& consumed, bool last) override;
    void transmissionEnded(bool completed) override;

signals:
    // A request was refused or not carried out, in the daemon's own words.
    void requestIgnored(QString reason);

private:
    struct Message {
        QByteArray text;
        QByteArray reply;  // empty: no reply
        QHostAddress peer;
        quint16 peerPort;
    };

    void onReadyRead();
    void handle(const QByteArray& datagram, const QHostAddress& peer, quint16 peerPort);
    void startNext();
    void finishText();
    // Once only: the reply is cleared when sent.
    void sendReply(Message& message);
    void clearQueue();

    QUdpSocket* socket;
    QTimer* gapTimer;
    QList<Message> queue;
    bool onAir = false;
    QByteArray pendingReply;  // from an "h" request, for the next text
    int wpm;
    int resetWpm;
    float resetToneHz;
};

#endif
