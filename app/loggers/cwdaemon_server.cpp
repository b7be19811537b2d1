#include "cwdaemon_server.h"

#include "cwdaemon_protocol.h"
#include "inter_text_gap.h"

#include <QNetworkDatagram>
#include <QTimer>
#include <QUdpSocket>

namespace {
// Far longer than any message a logger sends.
constexpr qint64 MAX_DATAGRAM = 4096;

bool isSeparator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
}

CwDaemonServer::CwDaemonServer(int wpm, float toneHz, QObject* parent)
    : LoggerLink(parent), socket(new QUdpSocket(this)), gapTimer(new QTimer(this)), wpm(wpm),
      resetWpm(wpm), resetToneHz(toneHz) {
    gapTimer->setSingleShot(true);
    connect(gapTimer, &QTimer::timeout, this, &CwDaemonServer::startNext);
    connect(socket, &QUdpSocket::readyRead, this, &CwDaemonServer::onReadyRead);
}

bool CwDaemonServer::listen(const QString& host, quint16 port, QString* error) {
    const QHostAddress address(host == QLatin1String("localhost") ? QStringLiteral("127.0.0.1") : host);
    if (address.isNull()) {
        if (error)
            *error = QStringLiteral("not an address: %1").arg(host);
        return false;
    }
    if (!socket->bind(address, port)) {
        if (error)
            *error = socket->errorString();
        return false;
    }
    return true;
}

quint16 CwDaemonServer::port() const { return socket->localPort(); }

void CwDaemonServer::onReadyRead() {
    while (socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = socket->receiveDatagram(MAX_DATAGRAM);
        handle(datagram.data(), datagram.senderAddress(), quint16(datagram.senderPort()));
    }
}

void CwDaemonServer::handle(const QByteArray& datagram, const QHostAddress& peer, quint16 peerPort) {
    const CwDaemonRequest request = parseCwDaemonRequest(datagram);
    switch (request.kind) {
    case CwDaemonRequest::Text: {
        Message message{request.text, request.reply ? request.text : pendingReply, peer, peerPort};
        pendingReply.clear();
        queue.append(message);
        if (!onAir && !gapTimer->isActive())
            startNext();
        break;
    }
    case CwDaemonRequest::Speed:
        wpm = request.value;
        emit setWpm(request.value);
        break;
    case CwDaemonRequest::Tone:
        // No silent tone on this station: audio and keying follow the
        // operator's outputs.
        if (request.value == 0)
            emit requestIgnored(QStringLiteral("tone 0 (silence) not supported"));
        else
            emit setToneHz(float(request.value));
        break;
    case CwDaemonRequest::Abort:
        clearQueue();
        emit abort();
        break;
    case CwDaemonRequest::Reset:
        clearQueue();
        pendingReply.clear();
        wpm = resetWpm;
        emit abort();
        emit setWpm(resetWpm);
        emit setToneHz(resetToneHz);
        break;
    case CwDaemonRequest::Ptt:
        emit setPtt(request.value == 1);
        break;
    case CwDaemonRequest::WordMode:
    case CwDaemonRequest::PttDelay:
        // Texts already go out whole, one after the other, and PTT is keyed
        // by the rig before the first element.
        break;
    case CwDaemonRequest::Weight:
        if (request.value != 0)
            emit requestIgnored(QStringLiteral("weighting %1 not supported").arg(request.value));
        break;
    case CwDaemonRequest::ReplyText:
        pendingReply = request.text;
        break;
    case CwDaemonRequest::Refused:
        emit requestIgnored(request.note);
        break;
    }
}

void CwDaemonServer::startNext() {
    if (onAir || queue.isEmpty())
        return;
    onAir = true;
    emit sendText(QString::fromLatin1(queue.first().text));
}

// The text is done with its last mark: the reply goes out then, as the
// protocol's daemon sends it, and the next text follows a letter gap later,
// while the audio may still be playing out the end of this one.
void CwDaemonServer::characterKeyed(const QString&, bool last) {
    if (last)
        finishText();
}

void CwDaemonServer::sendReply(Message& message) {
    if (!message.reply.isEmpty())
        socket->writeDatagram(message.reply + "\r\n", message.peer, message.peerPort);
    message.reply.clear();
}

void CwDaemonServer::transmissionEnded(bool completed) {
    // Cut short also after the last mark: what waits is dropped too.
    if (!completed) {
        onAir = false;
        clearQueue();
        return;
    }
    finishText();
}

void CwDaemonServer::finishText() {
    if (!onAir || queue.isEmpty())
        return;
    onAir = false;
    Message done = queue.takeFirst();
    sendReply(done);
    if (queue.isEmpty())
        return;
    const bool wordBreak = (!done.text.isEmpty() && isSeparator(done.text.back())) ||
                           (!queue.first().text.isEmpty() && isSeparator(queue.first().text.front()));
    gapTimer->start(interTextGapMs(wpm, wordBreak));
}

void CwDaemonServer::clearQueue() {
    gapTimer->stop();
    queue.clear();
}
