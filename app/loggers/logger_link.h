#ifndef TARVIK_LOGGER_LINK_H
#define TARVIK_LOGGER_LINK_H

#include <QObject>
#include <QString>

// What a logger's keying protocol asks of the station, and what the station
// tells it back. Each server speaks its own protocol; the main window wires
// every one of them the same way to its send and abort operations.
class LoggerLink : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The station keyed the next character of the text last handed out;
    // `consumed` is that text's front up to and including the character
    // (separators before it too); `last` when no character of it is left.
    virtual void characterKeyed(const QString& consumed, bool last) = 0;
    // The text last handed out has ended: completed, or cut short (an abort
    // from either side, another sender taking over, an error).
    virtual void transmissionEnded(bool completed) = 0;
    // Someone else (the operator, the API, another logger) is sending.
    virtual void otherSender(bool active) { Q_UNUSED(active); }

signals:
    void sendText(QString text);
    void abort();
    void setWpm(int wpm);
    void setToneHz(float hz);
    void setPtt(bool on);
    // 0: no Farnsworth spacing.
    void setFarnsworth(int wpm);
};

#endif
