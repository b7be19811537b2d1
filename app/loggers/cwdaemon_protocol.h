#ifndef TARVIK_CWDAEMON_PROTOCOL_H
#define TARVIK_CWDAEMON_PROTOCOL_H

#include <QByteArray>
#include <QString>

// One datagram of the cwdaemon UDP protocol: plain text to key, or an
// escape (ESC, 0x1B) followed by a request letter and its value.
struct CwDaemonRequest {
    enum Kind {
        Text,       // text: what to key; reply: set when the text ended in "^"
        Speed,      // value: WPM, 4..60
        Tone,       // value: Hz, 0..4000 (0: silent)
        Abort,
        Reset,
        Ptt,        // value: 0 or 1
        WordMode,
        Weight,     // value: -50..50
        PttDelay,   // value: ms, 0..50 (larger values clipped)
        ReplyText,  // text: the reply sent once the next text is keyed
        Refused,    // note: why nothing is done (out of range, malformed, not offered)
    };
    Kind kind = Refused;
    int value = 0;
    QByteArray text;
    bool reply = false;
    QString note;
};

CwDaemonRequest parseCwDaemonRequest(const QByteArray& datagram);

#endif
