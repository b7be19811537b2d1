#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWebSocketProtocol>

class QTimer;
class QWebSocket;
class QWebSocketCorsAuthenticator;
class QWebSocketServer;
class StationReadout;
class TcpListener;

// The station's WebSocket JSON API: JSON requests from clients become the
// signals below (connected by the main window to its operations), and the
// main window reports what happens through the notify calls, which go out
// as events to every client.
class WsServer : public QObject {
    Q_OBJECT
public:
    // The API's own version, reported to clients; not the application's.
    static const QString API_VERSION;
    // Largest message a client may send; a longer one closes its connection.
    static constexpr qint64 MAX_MESSAGE_BYTES = 64 * 1024;
    // Most data a client may leave unread; a client that reads no more is
    // closed rather than buffered for without end.
    static constexpr qint64 MAX_UNSENT_BYTES = 1024 * 1024;
    // How often a client that has said nothing is pinged; one that has not
    // answered by the next round is dropped.
    static constexpr int KEEPALIVE_MS = 20000;

    WsServer(const StationReadout* station, QObject* parent);
    // The longest text tx.send accepts, the transmitter's own bound.
    void setMaxSendChars(int chars) { maxSendChars = chars; }
    ~WsServer() override;

    // "0.0.0.0" listens on every IPv4 address; any other host text is read
    // as an address. Returns whether listening started.
    bool listen(quint16 port, const QString& host);
    // Drops every client and the link and closes the listening socket.
    void stop();
    bool isListening() const;
    quint16 port() const;
    int clientCount() const { return int(clients.size()); }
    // "address:port" of each client, in order of arrival.
    QStringList clientAddresses() const;
    void setKeepAliveInterval(int ms);

    void notifyCharDecoded(char c, float confidence);
    // The decoder's provisional text changed (DecoderController::provisionalText):
    // "char.withdrawn" for a withdrawal, "char.provisional" per appended character.
    void notifyProvisional(int withdrawn, const QString& text);
    void notifyStatusUpdate(float freq, float wpm, float snr);
    // timeS: seconds since 1970, UTC.
    void notifySpot(const QString& call, double freqKhz, float snrDb, float wpm, qint64 timeS, bool cq);
    void notifyRadioConnected(double kHz);
    void notifyRadioDisconnected();
    void notifyRadioFrequency(double kHz);
    void notifyTxStarted();
    void notifyTxFinished();
    void notifyPttChanged(bool on);
    void notifyConfigChanged();
    void notifyLinkState(bool linked, const QString& controller);

signals:
    void configSetRequested(QJsonObject data);
    void decoderFrequencyRequested(float hz);
    void sendTextRequested(QString text);
    void abortRequested();
    void radioConnectRequested();
    void radioDisconnectRequested();
    void radioFrequencyRequested(double freqKhz);
    void centerRequested();
    void pttRequested(bool on);
    void linkTuneRequested(QString mode, double freqKhz);
    void linkAnnounced(QString controller);
    void linkReleased();
    // A handshake was refused because of the page it came from.
    void originRefused(QString origin);
    // A client came or went; see clientAddresses().
    void clientsChanged();
    // A line for the window's message line: connections, and clients let go.
    void logLine(QString line);

private slots:
    void onNewConnection();
    void onDisconnected();
    void onTextMessage(QString msg);
    void onStatusTimer();
    void onKeepAliveTimer();
    void onAccepted(qintptr descriptor);

private:
    // A handler's outcome: the reply data, or the error text when failed.
    struct Result {
        QJsonObject data;
        QString error;
        bool ok = true;
        static Result success(const QJsonObject& data = {}) { return {data, QString(), true}; }
        static Result failure(const QString& message) { return {QJsonObject(), message, false}; }
    };
    using Handler = Result (WsServer::*)(const QJsonObject& data);

    void registerCommands();
    Result statusGet(const QJsonObject& data);
    Result configGet(const QJsonObject& data);
    Result configSet(const QJsonObject& data);
    Result decoderFrequencyGet(const QJsonObject& data);
    Result decoderFrequencySet(const QJsonObject& data);
    Result txSend(const QJsonObject& data);
    Result txAbort(const QJsonObject& data);
    Result radioConnect(const QJsonObject& data);
    Result radioDisconnect(const QJsonObject& data);
    Result radioFrequencySet(const QJsonObject& data);
    Result radioCenter(const QJsonObject& data);
    Result radioPttSet(const QJsonObject& data);
    Result audioDevices(const QJsonObject& data);
    Result versionGet(const QJsonObject& data);
    Result linkTune(const QJsonObject& data);
    Result linkAnnounce(const QJsonObject& data);
    Result linkRelease(const QJsonObject& data);

    QJsonObject statusObject() const;
    QJsonObject configObject() const;
    void onOriginCheck(QWebSocketCorsAuthenticator* authenticator);
    void greet(QPointer<QWebSocket> socket);
    // Queues a text for one client, or lets the client go when it has left
    // too much unread.
    void deliver(QWebSocket* socket, const QString& text);
    // Closes with `code`, stops serving it at once, and cuts the connection
    // should the client not complete the close.
    void dropClient(QWebSocket* socket, QWebSocketProtocol::CloseCode code, const QString& why);
    void heardFrom(QWebSocket* socket);
    void sendEvent(QWebSocket* socket, const QString& event, const QJsonObject& data);
    // Builds the event only when someone listens, and serialises it once.
    void broadcast(const QString& event, const QJsonObject& data);
    void reply(QWebSocket* socket, const QString& id, const Result& result);
    // Forgets the holder and the name and hides the window's indicator.
    void clearLink();
    void releaseLink();
    void dropAllClients();

    const StationReadout* station;
    int maxSendChars = 0;  // 0: no bound
    QWebSocketServer* server;
    TcpListener* listener;
    QList<QWebSocket*> clients;
    // What the server knows of each client beyond the socket.
    struct Peer {
        QString address;
        bool heard = false;          // a message or a pong since the last keep-alive round
        bool awaitingPong = false;   // pinged in the last round
    };
    QHash<QWebSocket*, Peer> peers;
    QTimer* statusTimer;
    QTimer* keepAliveTimer;
    QString linkController;
    QWebSocket* linkClient = nullptr;
    QWebSocket* currentClient = nullptr;
    QHash<QString, Handler> handlers;
    // Provisional characters are numbered from 0 for the server's life, so
    // a client that connects later still reads ranges right.
    qint64 provisionalGiven = 0;
    qint64 provisionalWithdrawn = 0;
    // The range withdrawn last, while it may still be the one the next
    // final character replaces; -1 when none.
    qint64 replacesFrom = -1;
    qint64 replacesTo = -1;
};
