/*
 * Accepts WebSocket clients, runs their JSON commands and sends them events. A handshake first
 * passes the origin check; the new socket then joins the client list and is greeted with hello and
 * status. Each text message is looked up in the handler table, and the handler's result goes back
 * as a reply to that socket alone, while the notify calls and the status timer broadcast to the
 * whole list. Handlers emit signals whose slots may stop the server before they return, so sockets
 * are held through guarded pointers across such calls. One client at a time can hold the link,
 * which ends when that client disconnects.
 */
#include "ws_server.h"

#include "origin_policy.h"
#include "settings.h"
#include "station_readout.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketCorsAuthenticator>
#include <QWebSocketServer>

namespace {
constexpr int STATUS_INTERVAL_MS = 1000;

const QString INVALID_MESSAGE = QStringLiteral(R"(invalid message: expected {type:"cmd",cmd:"..."})");

// Compact JSON; QJsonObject keeps its keys sorted, so they come out in order.
QString toText(const QJsonObject& object) {
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString eventText(const QString& event, const QJsonObject& data) {
    return toText({{"type", "event"}, {"event", event}, {"data", data}});
}
}

const QString WsServer::API_VERSION = QStringLiteral("0.1.9");

WsServer::WsServer(const StationReadout* stationReadout, QObject* parent)
    : QObject(parent),
      station(stationReadout),
      server(new QWebSocketServer(QStringLiteral("Tarvik"), QWebSocketServer::NonSecureMode, this)),
      statusTimer(new QTimer(this)) {
    connect(server, &QWebSocketServer::newConnection, this, &WsServer::onNewConnection);
    // Without a slot on this signal QWebSocketServer accepts every origin.
    connect(server, &QWebSocketServer::originAuthenticationRequired, this, &WsServer::onOriginCheck);
    statusTimer->setInterval(STATUS_INTERVAL_MS);
    connect(statusTimer, &QTimer::timeout, this, &WsServer::onStatusTimer);
    statusTimer->start();
    registerCommands();
}

// The main window is being destroyed too: no link callback, no events.
WsServer::~WsServer() {
    dropAllClients();
    server->close();
}

// Host names are not resolved: QHostAddress parses numeric addresses only, so "localhost" yields a
// null address. Port 0 lets the system choose, and port() then tells which one was taken.
bool WsServer::listen(quint16 port, const QString& host) {
    const QHostAddress address =
        host == QLatin1String("0.0.0.0") ? QHostAddress(QHostAddress::AnyIPv4) : QHostAddress(host);
    return server->listen(address, port);
}

// Uses clearLink instead of releaseLink because no client is left to receive link.state. The link
// must still be cleared, since linkClient may point to a socket that was just deleted.
void WsServer::stop() {
    dropAllClients();
    server->close();
    clearLink();
}

bool WsServer::isListening() const { return server->isListening(); }

quint16 WsServer::port() const { return server->serverPort(); }

// Empties the list before deleting, so code that runs meanwhile finds no clients. The signals are
// cut first because destroying an open socket closes it, and its disconnected signal would
// otherwise lead into onDisconnected. Deleting at once instead of later turns the guarded pointers
// in onTextMessage and greet null immediately.
void WsServer::dropAllClients() {
    const QList<QWebSocket*> dropped = clients;
    clients.clear();
    for (QWebSocket* socket : dropped) {
        socket->disconnect(this);
        delete socket;
    }
}

// Reads the allowed origins at every handshake, so a changed list applies to the next client
// without a restart. The verdict must be set before this slot returns, which rules out a queued
// connection.
void WsServer::onOriginCheck(QWebSocketCorsAuthenticator* authenticator) {
    const QString origin = authenticator->origin();
    const bool allowed = originAllowed(origin, Settings::instance().wsAllowedOrigins);
    authenticator->setAllowed(allowed);
    if (!allowed)
        emit originRefused(origin);
}

void WsServer::onNewConnection() {
    // Takes everything that is waiting, as more than one connection may be pending by the time the
    // slot runs.
    while (server->hasPendingConnections()) {
        QWebSocket* socket = server->nextPendingConnection();
        socket->setParent(this);
        // The frame limit alone wouldn't do: a message split into several small frames is still
        // held to 65536 bytes in total.
        socket->setMaxAllowedIncomingMessageSize(MAX_MESSAGE_BYTES);
        socket->setMaxAllowedIncomingFrameSize(MAX_MESSAGE_BYTES);
        clients.append(socket);
        connect(socket, &QWebSocket::textMessageReceived, this, &WsServer::onTextMessage);
        connect(socket, &QWebSocket::disconnected, this, &WsServer::onDisconnected);
        // The greeting runs from the event loop, after this slot has returned. The socket may be
        // deleted by then, hence the guarded pointer.
        const QPointer<QWebSocket> guarded(socket);
        QTimer::singleShot(0, this, [this, guarded] { greet(guarded); });
    }
}

// The list check catches a socket that has disconnected but still awaits its deferred deletion,
// when the pointer is not yet null. Both checks are repeated after hello because sending may
// change the socket's state.
void WsServer::greet(QPointer<QWebSocket> socket) {
    if (!socket || !clients.contains(socket.data()))
        return;
    sendEvent(socket, QStringLiteral("hello"),
              {{"version", API_VERSION}, {"port", int(port())}, {"app", "Tarvik"}});
    if (socket && clients.contains(socket.data()))
        sendEvent(socket, QStringLiteral("status"), statusObject());
}

void WsServer::onDisconnected() {
    auto* socket = qobject_cast<QWebSocket*>(sender());
    if (!socket)
        return;
    if (socket == linkClient)
        releaseLink();
    clients.removeAll(socket);
    // Deferred because the socket is still emitting the signal that led here.
    socket->deleteLater();
}

// Text that isn't a JSON object parses to an empty one and so gets the invalid message reply. The
// id is echoed for the client to match replies: "id":"7" returns as "7", while a number or no id
// returns as an empty string.
void WsServer::onTextMessage(QString msg) {
    auto* socket = qobject_cast<QWebSocket*>(sender());
    if (!socket)
        return;
    const QJsonObject request = QJsonDocument::fromJson(msg.toUtf8()).object();
    const QString type = request.value(QLatin1String("type")).toString();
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
    currentClient = socket;
    const QPointer<QWebSocket> guarded(socket);
    // Missing data becomes an empty object, so a handler reports its own missing key, such as
    // "missing freq_hz".
    const Result result = (this->*handler.value())(request.value(QLatin1String("data")).toObject());
    currentClient = nullptr;
    // The window's slots run inside the handler; should one of them stop
    // the server, the requesting socket is gone.
    if (guarded)
        reply(socket, id, result);
}

void WsServer::onStatusTimer() {
    // broadcast makes the same check, but its argument would already have been built by then.
    if (!clients.isEmpty())
        broadcast(QStringLiteral("status"), statusObject());
}

void WsServer::reply(QWebSocket* socket, const QString& id, const Result& result) {
    QJsonObject object{{"type", "reply"}, {"id", id}, {"ok", result.ok}};
    if (result.ok)
        object.insert(QLatin1String("data"), result.data);
    else
        object.insert(QLatin1String("error"), result.error);
    socket->sendTextMessage(toText(object));
}

void WsServer::sendEvent(QWebSocket* socket, const QString& event, const QJsonObject& data) {
    socket->sendTextMessage(eventText(event, data));
}

// Loops over a copy, because a send that ends in a disconnect would change the client list during
// the loop.
void WsServer::broadcast(const QString& event, const QJsonObject& data) {
    if (clients.isEmpty())
        return;
    const QString text = eventText(event, data);
    const QList<QWebSocket*> receivers = clients;
    for (QWebSocket* socket : receivers)
        socket->sendTextMessage(text);
}

// The byte is read as Latin-1, so 0xE9 goes out as "é".
void WsServer::notifyCharDecoded(char c, float confidence) {
    if (clients.isEmpty())
        return;
    broadcast(QStringLiteral("char.decoded"),
              {{"char", QString(QLatin1Char(c))}, {"confidence", double(confidence)}});
}

void WsServer::notifyStatusUpdate(float freq, float wpm, float snr) {
    if (clients.isEmpty())
        return;
    broadcast(QStringLiteral("status.update"),
              {{"freq_hz", double(freq)}, {"wpm", double(wpm)}, {"snr", double(snr)}});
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

// Call this after the settings have changed, since the event carries the values as they are now.
void WsServer::notifyConfigChanged() {
    if (clients.isEmpty())
        return;
    broadcast(QStringLiteral("config.changed"), configObject());
}

void WsServer::notifyLinkState(bool linked, const QString& controller) {
    broadcast(QStringLiteral("link.state"), {{"linked", linked}, {"controller", controller}});
}

// Both fields are reset before the signal, so a slot that reads the status sees no link.
void WsServer::clearLink() {
    linkClient = nullptr;
    linkController.clear();
    emit linkReleased();
}

// For use while clients remain: they're told of the release by link.state with an empty
// controller.
void WsServer::releaseLink() {
    clearLink();
    notifyLinkState(false, QString());
}
