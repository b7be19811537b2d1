/*
 * Serves JSON over plain WebSocket connections: it runs commands for clients and sends them
 * replies and events. A descriptor from the listener passes through the handshake and the origin
 * check, then joins the list of clients and is greeted from the event loop. Each request goes
 * through the handler table to one member function, whose result becomes the reply. Replies and
 * events all leave through deliver, which may drop a client that reads too slowly, and dropping
 * the link's holder sends a further event. Code that sends must therefore expect the clients to
 * change under it. The client list and the peer table are always changed together.
 */
#include "ws_server.h"

#include "origin_policy.h"
#include "settings.h"
#include "station_readout.h"
#include "tcp_listener.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QSslConfiguration>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketCorsAuthenticator>
#include <QWebSocketServer>

#include <unistd.h>

namespace {
constexpr int STATUS_INTERVAL_MS = 1000;
// A dropped client gets this long to read its close frame before the
// connection is cut.
constexpr int CLOSE_GRACE_MS = 10000;

const QString INVALID_MESSAGE = QStringLiteral(R"(invalid message: expected {type:"cmd",cmd:"..."})");

// Compact JSON; QJsonObject keeps its keys sorted, so they come out in order.
QString toText(const QJsonObject& object) {
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// The envelope of every event. "data" is present even when there is nothing to tell:
// {"data":{},"event":"tx.started","type":"event"}.
QString eventText(const QString& event, const QJsonObject& data) {
    return toText({{"type", "event"}, {"event", event}, {"data", data}});
}
}

const QString WsServer::API_VERSION = QStringLiteral("0.1.9");

// The toolkit server never listens itself; it only receives sockets from onAccepted. Both timers
// run from here on, whether or not the API is listening, and their ticks do nothing while there
// are no clients.
WsServer::WsServer(const StationReadout* stationReadout, QObject* parent)
    : QObject(parent),
      station(stationReadout),
      server(new QWebSocketServer(QStringLiteral("Tarvik"), QWebSocketServer::NonSecureMode, this)),
      listener(new TcpListener(this)),
      statusTimer(new QTimer(this)),
      keepAliveTimer(new QTimer(this)) {
    connect(server, &QWebSocketServer::newConnection, this, &WsServer::onNewConnection);
    connect(server, &QWebSocketServer::originAuthenticationRequired, this, &WsServer::onOriginCheck);
    connect(listener, &TcpListener::accepted, this, &WsServer::onAccepted);
    connect(listener, &TcpListener::outOfDescriptors, this, [this] {
        emit logLine(QStringLiteral(
            "WebSocket API: no file descriptor left; new connections wait until one is free"));
    });
    statusTimer->setInterval(STATUS_INTERVAL_MS);
    connect(statusTimer, &QTimer::timeout, this, &WsServer::onStatusTimer);
    statusTimer->start();
    keepAliveTimer->setInterval(KEEPALIVE_MS);
    connect(keepAliveTimer, &QTimer::timeout, this, &WsServer::onKeepAliveTimer);
    keepAliveTimer->start();
    registerCommands();
    // Every client socket asks for the toolkit's TLS backend, even in plain
    // mode. Loaded now, while descriptors are plenty, it is loaded once; left
    // to the first client, it fails at the descriptor limit and complains
    // again for every connection.
    (void)QSslConfiguration::defaultConfiguration();
}

// The main window is being destroyed too: no link callback, no events.
WsServer::~WsServer() {
    blockSignals(true);
    dropAllClients();
    listener->close();
}

bool WsServer::listen(quint16 port, const QString& host) {
    const QHostAddress address =
        host == QLatin1String("0.0.0.0") ? QHostAddress(QHostAddress::AnyIPv4) : QHostAddress(host);
    return listener->listen(address, port);
}

// dropAllClients disconnects the sockets first, so no onDisconnected runs to release the link; it
// has to be cleared here. clearLink is enough, as nobody is left to receive a link.state event.
void WsServer::stop() {
    dropAllClients();
    listener->close();
    clearLink();
}

bool WsServer::isListening() const { return listener->isListening(); }

quint16 WsServer::port() const { return listener->port(); }

// The handshake and everything after it are the toolkit server's; only the
// accepting is done here.
void WsServer::onAccepted(qintptr descriptor) {
    auto* socket = new QTcpSocket(server);
    // On success the socket owns the descriptor and closes it. On failure it has not taken it
    // over, so it must be closed by hand or it would leak.
    if (!socket->setSocketDescriptor(descriptor)) {
        ::close(int(descriptor));
        delete socket;
        return;
    }
    server->handleConnection(socket);
}

// Walks the list and not the peer table, because a hash keeps no order of arrival.
QStringList WsServer::clientAddresses() const {
    QStringList addresses;
    for (QWebSocket* socket : clients)
        addresses.append(peers.value(socket).address);
    return addresses;
}

// The timer is already running, so a new interval also starts the current round afresh.
void WsServer::setKeepAliveInterval(int ms) { keepAliveTimer->setInterval(ms); }

// Cuts everyone off without waiting for a closing handshake and reports the change once for all of
// them. The link is left to the caller.
void WsServer::dropAllClients() {
    const QList<QWebSocket*> dropped = clients;
    // Emptied before the first delete, so whatever runs meanwhile finds no client to send to.
    clients.clear();
    peers.clear();
    for (QWebSocket* socket : dropped) {
        // Deleting an open socket closes it, which may emit disconnected; without this,
        // onDisconnected could run for an object already being destroyed.
        socket->disconnect(this);
        delete socket;
    }
    if (!dropped.isEmpty())
        emit clientsChanged();
}

// The toolkit reads the decision as soon as this slot returns, so it must be made here and over a
// direct connection.
void WsServer::onOriginCheck(QWebSocketCorsAuthenticator* authenticator) {
    const QString origin = authenticator->origin();
    const bool allowed = originAllowed(origin, Settings::instance().wsAllowedOrigins);
    authenticator->setAllowed(allowed);
    if (!allowed)
        emit originRefused(origin);
}

void WsServer::onNewConnection() {
    while (server->hasPendingConnections()) {
        QWebSocket* socket = server->nextPendingConnection();
        // The toolkit's server owns the socket it hands out. Taking it over ties its life to this
        // object, which deletes it in dropAllClients or onDisconnected.
        socket->setParent(this);
        // Both limits are needed: one bounds a single frame, the other a message put together from
        // several frames.
        socket->setMaxAllowedIncomingMessageSize(MAX_MESSAGE_BYTES);
        socket->setMaxAllowedIncomingFrameSize(MAX_MESSAGE_BYTES);
        clients.append(socket);
        Peer peer;
        peer.address = QStringLiteral("%1:%2").arg(socket->peerAddress().toString()).arg(socket->peerPort());
        peers.insert(socket, peer);
        connect(socket, &QWebSocket::textMessageReceived, this, &WsServer::onTextMessage);
        connect(socket, &QWebSocket::disconnected, this, &WsServer::onDisconnected);
        connect(socket, &QWebSocket::pong, this, [this, socket] { heardFrom(socket); });
        const QPointer<QWebSocket> guarded(socket);
        // Runs after this slot has returned, when the client may already be gone. The guarded
        // pointer becomes null if the socket was deleted; greet also checks the list, for one that
        // was dropped but not yet deleted.
        QTimer::singleShot(0, this, [this, guarded] { greet(guarded); });
        emit logLine(QStringLiteral("WebSocket API: client %1 connected").arg(peer.address));
        emit clientsChanged();
    }
}

void WsServer::greet(QPointer<QWebSocket> socket) {
    if (!socket || !clients.contains(socket.data()))
        return;
    sendEvent(socket, QStringLiteral("hello"),
              {{"version", API_VERSION}, {"port", int(port())}, {"app", "Tarvik"}});
    // Checked again because sending the hello may itself have dropped the client.
    if (socket && clients.contains(socket.data()))
        sendEvent(socket, QStringLiteral("status"), statusObject());
}

void WsServer::onDisconnected() {
    auto* socket = qobject_cast<QWebSocket*>(sender());
    if (!socket)
        return;
    if (socket == linkClient)
        releaseLink();
    // A client closed by dropClient has already been removed, logged and reported, so nothing is
    // found for it and only the deletion remains.
    if (clients.removeAll(socket) > 0) {
        emit logLine(QStringLiteral("WebSocket API: client %1 disconnected")
                         .arg(peers.take(socket).address));
        emit clientsChanged();
    }
    // Deferred, because the socket is still in the middle of emitting the signal that led here.
    socket->deleteLater();
}

void WsServer::dropClient(QWebSocket* socket, QWebSocketProtocol::CloseCode code, const QString& why) {
    // Removal comes first and doubles as a guard. Releasing the link below broadcasts, which can
    // lead back here through deliver; each nested call finds one client fewer, and a second call
    // for the same socket ends at once.
    if (!clients.removeAll(socket))
        return;  // already let go
    emit logLine(QStringLiteral("WebSocket API: client %1 closed: %2").arg(peers.take(socket).address, why));
    if (socket == linkClient)
        releaseLink();
    // Only the messages are cut off. The disconnected signal stays connected, since onDisconnected
    // is what deletes the socket.
    disconnect(socket, &QWebSocket::textMessageReceived, this, &WsServer::onTextMessage);
    socket->close(code, why);
    // Closing waits for the client's answer, which a client that reads
    // nothing never gives; its disconnect then deletes it as any other.
    QTimer::singleShot(CLOSE_GRACE_MS, socket, [socket] { socket->abort(); });
    emit clientsChanged();
}

// A message counts as an answer to a ping just as a pong does. A socket without a peer entry has
// been dropped and is ignored.
void WsServer::heardFrom(QWebSocket* socket) {
    const auto peer = peers.find(socket);
    if (peer == peers.end())
        return;
    peer->heard = true;
    peer->awaitingPong = false;
}

// A client that said nothing for a round is pinged; one that has not
// answered the ping by the next round is gone or stuck.
void WsServer::onKeepAliveTimer() {
    // Works on a copy, as dropping one client changes the list and may take others with it; those
    // are then missing from the peer table and skipped.
    const QList<QWebSocket*> round = clients;
    for (QWebSocket* socket : round) {
        const auto peer = peers.find(socket);
        if (peer == peers.end())
            continue;
        // Tested before `heard`, so a ping gets one full round to be answered. At 20 s a round, a
        // client that falls silent is pinged in the second round after it was last heard and
        // dropped in the third, 40 to 60 s later. One that only answers pings is pinged every
        // other round.
        if (peer->awaitingPong) {
            dropClient(socket, QWebSocketProtocol::CloseCodePolicyViolated,
                       QStringLiteral("no answer to ping"));
            continue;
        }
        if (!peer->heard) {
            socket->ping();
            peer->awaitingPong = true;
        }
        peer->heard = false;
    }
}

void WsServer::onTextMessage(QString msg) {
    auto* socket = qobject_cast<QWebSocket*>(sender());
    if (!socket)
        return;
    // Done before parsing, so even a malformed message proves that the client is alive.
    heardFrom(socket);
    // Text that is not a JSON object parses to an empty object and so ends in the invalid-message
    // reply below, with no path of its own.
    const QJsonObject request = QJsonDocument::fromJson(msg.toUtf8()).object();
    const QString type = request.value(QLatin1String("type")).toString();
    // Only a string id is echoed; a request with the number 7 as its id gets an empty one back.
    const QString id = request.value(QLatin1String("id")).toString();
    const QString cmd = request.value(QLatin1String("cmd")).toString();
    if (type != QLatin1String("cmd") || cmd.isEmpty()) {
        reply(socket, id, Result::failure(INVALID_MESSAGE));
        return;
    }
    const auto handler = handlers.constFind(cmd);
    if (handler == handlers.constEnd()) {
        reply(socket, id, Result::failure(QStringLiteral("unknown command: ") + cmd));
        return;
    }
    // Tells linkAnnounce who is asking. It is reset right after the call, so no socket pointer
    // outlives the request.
    currentClient = socket;
    const QPointer<QWebSocket> guarded(socket);
    const Result result = (this->*handler.value())(request.value(QLatin1String("data")).toObject());
    currentClient = nullptr;
    // The window's slots run inside the handler; should one of them stop
    // the server or let this client go, the reply has nowhere to go.
    if (guarded && clients.contains(socket))
        reply(socket, id, result);
}

// The test in broadcast would come too late to spare the work: its arguments, here the whole
// status, are built before the call.
void WsServer::onStatusTimer() {
    if (!clients.isEmpty())
        broadcast(QStringLiteral("status"), statusObject());
}

// A reply has either "data" or "error", never both; "ok" tells which one to read.
void WsServer::reply(QWebSocket* socket, const QString& id, const Result& result) {
    QJsonObject object{{"type", "reply"}, {"id", id}, {"ok", result.ok}};
    if (result.ok)
        object.insert(QLatin1String("data"), result.data);
    else
        object.insert(QLatin1String("error"), result.error);
    deliver(socket, toText(object));
}

void WsServer::sendEvent(QWebSocket* socket, const QString& event, const QJsonObject& data) {
    deliver(socket, eventText(event, data));
}

void WsServer::deliver(QWebSocket* socket, const QString& text) {
    // Counts what is still waiting plus the new text. With 1048000 bytes waiting, a text of 576 is
    // still sent, while one of 577 drops the client and is lost.
    if (socket->bytesToWrite() + text.size() > MAX_UNSENT_BYTES) {
        dropClient(socket, QWebSocketProtocol::CloseCodePolicyViolated,
                   QStringLiteral("it left over %1 KiB unread").arg(MAX_UNSENT_BYTES / 1024));
        return;
    }
    socket->sendTextMessage(text);
}

void WsServer::broadcast(const QString& event, const QJsonObject& data) {
    if (clients.isEmpty())
        return;
    const QString text = eventText(event, data);
    // A copy, because deliver can remove clients from the list while the loop runs.
    const QList<QWebSocket*> receivers = clients;
    for (QWebSocket* socket : receivers)
        if (peers.contains(socket))  // a link released on the way may have let it go
            deliver(socket, text);
}

void WsServer::notifyCharDecoded(char c, float confidence) {
    QJsonObject data{{"char", QString(QLatin1Char(c))}, {"confidence", double(confidence)}};
    // The decoder withdraws a stretch's provisional text right before the
    // first final character of that stretch.
    if (replacesFrom >= 0)
        data.insert(QStringLiteral("replaces"),
                    QJsonObject{{"from", double(replacesFrom)}, {"to", double(replacesTo)}});
    // The range is used up by one character, so only the first after a withdrawal carries
    // "replaces". It is reset even with no client connected, or one that joins later would get a
    // stale range.
    replacesFrom = replacesTo = -1;
    if (clients.isEmpty())
        return;
    broadcast(QStringLiteral("char.decoded"), data);
}

// Ranges include "from" but not "to", and start at the oldest character not yet withdrawn. Three
// characters get the indexes 0, 1 and 2; withdrawing them gives 0 to 3, and the next character is
// number 3. Must be called before notifyCharDecoded for the final character to carry the range.
void WsServer::notifyProvisional(int withdrawn, const QString& text) {
    if (withdrawn > 0) {
        replacesFrom = provisionalWithdrawn;
        replacesTo = provisionalWithdrawn + withdrawn;
        provisionalWithdrawn = replacesTo;
        broadcast(QStringLiteral("char.withdrawn"),
                  {{"from", double(replacesFrom)}, {"to", double(replacesTo)}});
    }
    if (!text.isEmpty())
        replacesFrom = replacesTo = -1;  // that withdrawal had no final text after it
    // The index advances while the argument is built, so the numbering goes on even when broadcast
    // finds nobody to send to.
    for (const QChar c : text)
        broadcast(QStringLiteral("char.provisional"),
                  {{"char", QString(c)}, {"index", double(provisionalGiven++)}});
}

// Carries just these three values under its own name, apart from the full "status" event of the
// timer.
void WsServer::notifyStatusUpdate(float freq, float wpm, float snr) {
    if (clients.isEmpty())
        return;
    broadcast(QStringLiteral("status.update"),
              {{"freq_hz", double(freq)}, {"wpm", double(wpm)}, {"snr", double(snr)}});
}

void WsServer::notifySpot(const QString& call, double freqKhz, float snrDb, float wpm, qint64 timeS, bool cq) {
    if (clients.isEmpty())
        return;
    broadcast(QStringLiteral("spot"), {{"call", call},
                                       {"freq_khz", freqKhz},
                                       {"snr_db", double(snrDb)},
                                       {"wpm", double(wpm)},
                                       {"time", timeS},
                                       {"cq", cq}});
}

void WsServer::notifyRadioConnected(double kHz) {
    broadcast(QStringLiteral("radio.connected"), {{"freq_khz", kHz}});
}

void WsServer::notifyRadioDisconnected() { broadcast(QStringLiteral("radio.disconnected"), {}); }

void WsServer::notifyRadioFrequency(double kHz) {
    broadcast(QStringLiteral("radio.frequency"), {{"freq_khz", kHz}});
}

void WsServer::notifyTxStarted() { broadcast(QStringLiteral("tx.started"), {}); }

void WsServer::notifyTxFinished() { broadcast(QStringLiteral("tx.finished"), {}); }

void WsServer::notifyPttChanged(bool on) {
    broadcast(QStringLiteral("ptt.changed"), {{"ptt", on}});
}

void WsServer::notifyConfigChanged() {
    if (clients.isEmpty())
        return;
    broadcast(QStringLiteral("config.changed"), configObject());
}

void WsServer::notifyLinkState(bool linked, const QString& controller) {
    broadcast(QStringLiteral("link.state"), {{"linked", linked}, {"controller", controller}});
}

// Tells the window but not the clients. The fields are emptied before the signal, so a slot that
// asks for the status already sees no link.
void WsServer::clearLink() {
    linkClient = nullptr;
    linkController.clear();
    emit linkReleased();
}

// The holder is cleared before the event goes out; should sending it drop a client, that drop
// finds no holder and does not release a second time.
void WsServer::releaseLink() {
    clearLink();
    notifyLinkState(false, QString());
}
