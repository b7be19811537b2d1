#include "cwdaemon_protocol.h"

#include <algorithm>

namespace {

constexpr char ESCAPE = 0x1b;

CwDaemonRequest refused(const QString& note) {
    CwDaemonRequest r;
    r.note = note;
    return r;
}

CwDaemonRequest withValue(CwDaemonRequest::Kind kind, int value) {
    CwDaemonRequest r;
    r.kind = kind;
    r.value = value;
    return r;
}

// A request value is a plain decimal integer; anything else is malformed.
bool parseInteger(const QByteArray& text, int& value) {
    bool ok = false;
    value = text.trimmed().toInt(&ok, 10);
    return ok && !text.trimmed().isEmpty();
}

CwDaemonRequest ranged(CwDaemonRequest::Kind kind, const char* name, const QByteArray& text, int low,
                       int high) {
    int value = 0;
    if (!parseInteger(text, value) || value < low || value > high)
        return refused(QStringLiteral("invalid %1 \"%2\" (should be an integer from %3 to %4)")
                           .arg(QLatin1String(name), QString::fromLatin1(text))
                           .arg(low)
                           .arg(high));
    return withValue(kind, value);
}

CwDaemonRequest escaped(char letter, const QByteArray& value) {
    switch (letter) {
    case '0':
        return withValue(CwDaemonRequest::Reset, 0);
    case '2':
        return ranged(CwDaemonRequest::Speed, "speed", value, 4, 60);
    case '3':
        return ranged(CwDaemonRequest::Tone, "tone", value, 0, 4000);
    case '4':
        return withValue(CwDaemonRequest::Abort, 0);
    case '6':
        return withValue(CwDaemonRequest::WordMode, 0);
    case '7':
        return ranged(CwDaemonRequest::Weight, "weighting", value, -50, 50);
    case 'a':
        return ranged(CwDaemonRequest::Ptt, "PTT state", value, 0, 1);
    case 'd': {
        // As the protocol's daemon does: too long a delay is clipped, a
        // negative or malformed one ignored.
        int ms = 0;
        if (!parseInteger(value, ms) || ms < 0)
            return refused(QStringLiteral("invalid PTT delay \"%1\"").arg(QString::fromLatin1(value)));
        return withValue(CwDaemonRequest::PttDelay, std::min(ms, 50));
    }
    case 'h': {
        CwDaemonRequest r;
        r.kind = CwDaemonRequest::ReplyText;
        r.text = QByteArray("h") + value;
        return r;
    }
    case '5':
        // A client must not be able to close the station.
        return refused(QStringLiteral("exit request ignored"));
    case '8':
    case 'f':
        // The keying device and the audio output are the operator's choice.
        return refused(QStringLiteral("request %1 ignored: set it in tarvik").arg(QLatin1Char(letter)));
    default:
        return refused(QStringLiteral("request %1 not supported").arg(QLatin1Char(letter)));
    }
}

}  // namespace

CwDaemonRequest parseCwDaemonRequest(const QByteArray& datagram) {
    if (datagram.isEmpty())
        return refused(QStringLiteral("empty datagram"));
    if (datagram.at(0) == ESCAPE) {
        if (datagram.size() < 2)
            return refused(QStringLiteral("escape without a request"));
        return escaped(datagram.at(1), datagram.mid(2));
    }
    CwDaemonRequest r;
    r.kind = CwDaemonRequest::Text;
    // Text ending in a caret asks for that text back once it is keyed.
    const qsizetype caret = datagram.indexOf('^');
    r.reply = caret >= 0;
    r.text = r.reply ? datagram.left(caret) : datagram;
    return r;
}
