#ifndef TARVIK_WINKEYER_PROTOCOL_H
#define TARVIK_WINKEYER_PROTOCOL_H

#include <QByteArray>
#include <QString>

#include <vector>

// The keyer side of the WinKeyer version 2 host mode, without any I/O: host
// bytes go in through receive, the station's progress through the three
// report calls, and what the keyer answers and asks of the station comes out
// through takeOutput and takeActions.
class WinKeyerProtocol {
public:
    struct Action {
        enum Kind {
            SendText,       // text: the next run of buffered text
            Pause,          // value: ms to wait before resume()
            Abort,          // stop keying at once
            SetWpm,         // value: WPM
            SetToneHz,      // value: Hz
            SetPtt,         // value: 0 or 1
            SetFarnsworth,  // value: WPM, 0 = off
            Note,           // text: a refused or unsupported command
        };
        Kind kind;
        int value = 0;
        QString text;
    };

    // The version byte host open answers with: version 2.3.
    static constexpr unsigned char VERSION = 23;
    static constexpr int BUFFER_SIZE = 128;
    // Flow control: XOFF from this many bytes waiting, XON again at XON_BYTES.
    static constexpr int XOFF_BYTES = 86;
    static constexpr int XON_BYTES = 43;

    static constexpr unsigned char STATUS = 0xc0;
    static constexpr unsigned char STATUS_XOFF = 0x01;
    static constexpr unsigned char STATUS_BREAKIN = 0x02;
    static constexpr unsigned char STATUS_BUSY = 0x04;

    void receive(const QByteArray& bytes);
    // The station keyed the front of the text handed out; with its last
    // character the text is done, and what is buffered follows.
    void characterKeyed(const QString& consumed, bool last = false);
    void transmissionEnded(bool completed);
    // After a Pause action: hand out what follows.
    void resume();
    // The operator is sending: the buffer is dropped, as a paddle would.
    void setBreakIn(bool active);
    // The operator's speed control, reported as the speed pot.
    void setPotWpm(int wpm);
    // The host went away without closing.
    void hostLost();

    bool hostOpen() const { return open; }
    unsigned char status() const;

    QByteArray takeOutput();
    std::vector<Action> takeActions();

private:
    void command(const QByteArray& cmd);
    void admin(const QByteArray& cmd);
    void loadDefaults(const QByteArray& values);
    void setSpeed(int wpm);
    void setSidetone(int value);
    void setFarnsworth(int wpm);
    void setMode(int mode);
    void buffered(const QByteArray& bytes);
    void startNext();
    void finishText();
    void clearBuffer();
    void close();
    void act(Action::Kind kind, int value = 0, const QString& text = QString());
    void note(const QString& text) { act(Action::Note, 0, text); }
    void reportStatus();
    unsigned char potByte() const;
    int waiting() const { return int(buffer.size() + inFlight.size()); }

    bool open = false;
    QByteArray partial;   // a command still missing bytes
    int skipping = 0;     // bytes of an EEPROM image still to pass over
    QByteArray buffer;    // host bytes not handed out yet
    QString inFlight;     // handed out, not keyed yet
    bool onAir = false;
    bool pausing = false;
    bool paused = false;
    bool breakIn = false;
    bool xoff = false;
    bool echo = true;
    int wpm = 20;
    int speedBeforeBuffered = 0;  // 0: no buffered speed change in force
    int potWpm = 20;
    int potMin = 5;
    int potRange = 30;
    unsigned char lastStatus = 0;
    QByteArray output;
    std::vector<Action> actions;
};

#endif
