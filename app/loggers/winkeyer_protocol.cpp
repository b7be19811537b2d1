/*
 * Splits the host's bytes into commands and keeps the keyer's state, without doing any input,
 * output or timing itself. Settings act at once, while text and buffered commands queue in buffer
 * until startNext() works through them. Replies collect in output and requests to the station in
 * actions, and the owner has to take both after every call. A text on air is held in inFlight with
 * onAir set. When it ends with more waiting, the keyer asks for a Pause and sets pausing, and goes
 * on when the owner calls resume().
 */
#include "winkeyer_protocol.h"

#include "inter_text_gap.h"

#include <algorithm>

namespace {

// The codes from BUFFERED_PTT to BUFFERED_NOP must stay one unbroken run, since isBuffered() tests
// them as a range. Bytes from 0x20 up are text.
enum : unsigned char {
    ADMIN = 0x00,
    SIDETONE = 0x01,
    SPEED = 0x02,
    WEIGHT = 0x03,
    PTT_TIMES = 0x04,
    POT_SETUP = 0x05,
    PAUSE = 0x06,
    GET_POT = 0x07,
    BACKSPACE = 0x08,
    CLEAR_BUFFER = 0x0a,
    KEY_IMMEDIATE = 0x0b,
    FARNSWORTH = 0x0d,
    MODE = 0x0e,
    LOAD_DEFAULTS = 0x0f,
    GET_STATUS = 0x15,
    POINTER = 0x16,
    BUFFERED_PTT = 0x18,
    BUFFERED_KEY = 0x19,
    BUFFERED_WAIT = 0x1a,
    MERGE = 0x1b,
    BUFFERED_SPEED = 0x1c,
    BUFFERED_HSCW = 0x1d,
    CANCEL_BUFFERED_SPEED = 0x1e,
    BUFFERED_NOP = 0x1f,
};

// Calibrate, send message and X1MODE have no effect in admin(); they are named because
// commandLength() must count their extra byte.
enum : unsigned char {
    ADMIN_CALIBRATE = 0x00,
    ADMIN_RESET = 0x01,
    ADMIN_OPEN = 0x02,
    ADMIN_CLOSE = 0x03,
    ADMIN_ECHO = 0x04,
    ADMIN_LOAD_EEPROM = 0x0d,
    ADMIN_SEND_MESSAGE = 0x0e,
    ADMIN_LOAD_X1MODE = 0x0f,
};

constexpr int MODE_SERIAL_ECHO = 0x04;
// Counts the values only; the command byte comes on top, making 16 bytes in all.
constexpr int DEFAULTS_LENGTH = 15;
constexpr int EEPROM_BYTES = 256;

// Bytes a command takes, itself included; 0 while the bytes so far cannot
// tell (an admin command without its sub-command).
int commandLength(const QByteArray& cmd) {
    // cmd must not be empty. It may hold more than one command, as startNext() passes the whole
    // buffer; just the front is examined. The cast keeps bytes from 0x80 up from turning negative
    // and falling below 0x20.
    const auto c = static_cast<unsigned char>(cmd.at(0));
    if (c >= 0x20)
        return 1;
    switch (c) {
    case ADMIN: {
        if (cmd.size() < 2)
            return 0;
        const auto sub = static_cast<unsigned char>(cmd.at(1));
        const bool withValue = sub == ADMIN_CALIBRATE || sub == ADMIN_ECHO || sub == ADMIN_SEND_MESSAGE ||
                               sub == ADMIN_LOAD_X1MODE;
        return withValue ? 3 : 2;
    }
    case PTT_TIMES:
    case MERGE:
        return 3;
    case POT_SETUP:
        return 4;
    case LOAD_DEFAULTS:
        return 1 + DEFAULTS_LENGTH;
    case GET_POT:
    case BACKSPACE:
    case CLEAR_BUFFER:
    case 0x13:  // null command
    case GET_STATUS:
    case CANCEL_BUFFERED_SPEED:
    case BUFFERED_NOP:
        return 1;
    // Codes not listed are taken to carry one value. A wrong length here would make every later
    // byte of the stream be read out of step.
    default:
        return 2;
    }
}

// Commands that take their place in the text instead of acting at once.
bool isBuffered(unsigned char c) { return c >= BUFFERED_PTT && c <= BUFFERED_NOP; }

bool isSeparator(QChar c) { return c == QLatin1Char(' '); }

unsigned char byteAt(const QByteArray& bytes, int i) { return static_cast<unsigned char>(bytes.at(i)); }

}  // namespace

void WinKeyerProtocol::receive(const QByteArray& bytes) {
    for (char b : bytes) {
        if (skipping > 0) {
            --skipping;
            continue;
        }
        // partial survives between calls, so a command may arrive spread over several reads.
        partial.append(b);
        const int length = commandLength(partial);
        if (length == 0 || partial.size() < length)
            continue;
        const QByteArray cmd = partial;
        partial.clear();
        command(cmd);
    }
    // What arrived together goes out together.
    if (open && !onAir && !pausing && !paused)
        startNext();
    // Comes after startNext(), so a read that starts a text reports busy with it.
    reportStatus();
}

void WinKeyerProtocol::command(const QByteArray& cmd) {
    const unsigned char c = byteAt(cmd, 0);
    // Handled ahead of the open check, because opening and the echo test have to work on a closed
    // keyer.
    if (c == ADMIN) {
        admin(cmd);
        return;
    }
    // A closed keyer listens only for admin commands.
    if (!open)
        return;
    if (c >= 0x20 || isBuffered(c)) {
        buffered(cmd);
        return;
    }
    const int value = cmd.size() > 1 ? byteAt(cmd, 1) : 0;
    switch (c) {
    case SIDETONE:
        setSidetone(value);
        break;
    case SPEED:
        setSpeed(value);
        break;
    case WEIGHT:
        // 50 alone passes without a note; other values leave the keying as it is.
        if (value < 10 || value > 90)
            note(QStringLiteral("weighting %1 out of range 10 to 90").arg(value));
        else if (value != 50)
            note(QStringLiteral("weighting %1 not supported").arg(value));
        break;
    case PTT_TIMES:
        // The rig is keyed before the first element and released after the
        // last; lead and tail times are taken but not applied.
        break;
    // The command's fourth byte is consumed but not used.
    case POT_SETUP:
        potMin = value;
        potRange = byteAt(cmd, 2);
        break;
    case PAUSE:
        // Pausing does not cut the text on air; it keeps the next one from starting. If AB ends
        // while paused, a waiting CD goes out when value 0 arrives, without a letter gap.
        paused = value != 0;
        if (!paused && !onAir && !pausing)
            startNext();
        break;
    case GET_POT:
        output.append(char(potByte()));
        break;
    case BACKSPACE:
        if (!buffer.isEmpty())
            buffer.chop(1);
        break;
    case CLEAR_BUFFER:
        clearBuffer();
        break;
    case KEY_IMMEDIATE:
        if (value != 0)
            note(QStringLiteral("key down (tune) not supported"));
        break;
    case FARNSWORTH:
        setFarnsworth(value);
        break;
    case MODE:
        setMode(value);
        break;
    case LOAD_DEFAULTS:
        loadDefaults(cmd.mid(1));
        break;
    case GET_STATUS:
        output.append(char(status()));
        // Remembered as sent, so that reportStatus() at the end of the read does not repeat it.
        lastStatus = status();
        break;
    case POINTER:
        note(QStringLiteral("buffer pointer commands not supported"));
        break;
    default:
        // Pin configuration, high-speed CW, key compensation, paddle and
        // ratio settings: nothing here for them to act on.
        break;
    }
}

void WinKeyerProtocol::admin(const QByteArray& cmd) {
    switch (byteAt(cmd, 1)) {
    case ADMIN_OPEN:
        // The version byte alone answers; status follows only on a change.
        open = true;
        output.append(char(VERSION));
        lastStatus = status();
        break;
    case ADMIN_CLOSE:
    case ADMIN_RESET:
        close();
        break;
    case ADMIN_ECHO:
        output.append(cmd.at(2));
        break;
    case ADMIN_LOAD_EEPROM:
        // Its image must not be read as commands or text to key.
        skipping = EEPROM_BYTES;
        note(QStringLiteral("EEPROM load not supported"));
        break;
    default:
        break;
    }
}

// v must hold all fifteen values. The setters run in this order, so the station is asked for the
// speed first, then the tone, then Farnsworth.
void WinKeyerProtocol::loadDefaults(const QByteArray& v) {
    setMode(byteAt(v, 0));
    setSpeed(byteAt(v, 1));
    setSidetone(byteAt(v, 2));
    potMin = byteAt(v, 6);
    potRange = byteAt(v, 7);
    setFarnsworth(byteAt(v, 10));
}

void WinKeyerProtocol::setSpeed(int value) {
    // 0 hands the speed to the pot.
    const int speed = value == 0 ? potWpm : value;
    if (speed < 5 || speed > 99) {
        note(QStringLiteral("speed %1 out of range 5 to 99").arg(value));
        return;
    }
    wpm = speed;
    // A direct speed replaces the one a cancel would restore. With 30 buffered over 20 and then 25
    // set directly, the cancel does nothing and 25 stays.
    speedBeforeBuffered = 0;
    act(Action::SetWpm, speed);
}

void WinKeyerProtocol::setSidetone(int value) {
    // The low bits choose the tone as a divider of 4000 Hz.
    const int divider = value & 0x0f;
    if (divider < 1 || divider > 10) {
        note(QStringLiteral("sidetone %1 out of range 1 to 10").arg(divider));
        return;
    }
    // Integer division drops the fraction: divider 6 gives 666 Hz.
    act(Action::SetToneHz, 4000 / divider);
}

void WinKeyerProtocol::setFarnsworth(int value) {
    // 0 is let through because it turns Farnsworth spacing off.
    if (value != 0 && (value < 10 || value > 99)) {
        note(QStringLiteral("Farnsworth %1 out of range 10 to 99").arg(value));
        return;
    }
    act(Action::SetFarnsworth, value);
}

void WinKeyerProtocol::setMode(int mode) { echo = (mode & MODE_SERIAL_ECHO) != 0; }

void WinKeyerProtocol::buffered(const QByteArray& cmd) {
    // Tested for the whole command, so a three-byte merge that finds room for two is dropped
    // entirely, not stored in part.
    if (waiting() + cmd.size() > BUFFER_SIZE) {
        note(QStringLiteral("buffer full: %1 bytes dropped").arg(cmd.size()));
        return;
    }
    buffer.append(cmd);
}

// Buffered commands at the front act in turn; then the text up to the next
// one goes out as one transmission.
void WinKeyerProtocol::startNext() {
    while (!buffer.isEmpty()) {
        const unsigned char c = byteAt(buffer, 0);
        // A merge lies in the buffered range but produces letters, so it is left for the text loop
        // below.
        if (c >= 0x20 || c == MERGE)
            break;
        const int length = commandLength(buffer);
        const int value = length > 1 ? byteAt(buffer, 1) : 0;
        buffer.remove(0, length);
        switch (c) {
        case BUFFERED_PTT:
            act(Action::SetPtt, value != 0 ? 1 : 0);
            break;
        case BUFFERED_SPEED:
            if (value < 5 || value > 99) {
                note(QStringLiteral("speed %1 out of range 5 to 99").arg(value));
                break;
            }
            // Only the first of several buffered speeds saves the old one, and wpm itself is
            // untouched. From 20, buffered 30 and then 35 still cancel back to 20.
            if (speedBeforeBuffered == 0)
                speedBeforeBuffered = wpm;
            act(Action::SetWpm, value);
            break;
        case CANCEL_BUFFERED_SPEED:
            if (speedBeforeBuffered != 0)
                act(Action::SetWpm, speedBeforeBuffered);
            speedBeforeBuffered = 0;
            break;
        case BUFFERED_WAIT:
            // The rest of the buffer stays put until resume(). A value of 3 asks for 3000 ms.
            pausing = true;
            act(Action::Pause, value * 1000);
            return;
        case BUFFERED_KEY:
        case BUFFERED_HSCW:
            note(QStringLiteral("buffered command %1 not supported").arg(c, 2, 16, QLatin1Char('0')));
            break;
        default:
            break;
        }
    }
    // Commands alone leave nothing to key, so the keyer does not go on air.
    if (buffer.isEmpty())
        return;
    QString text;
    while (!buffer.isEmpty()) {
        const unsigned char c = byteAt(buffer, 0);
        if (c >= 0x20) {
            text.append(QLatin1Char(char(c)));
            buffer.remove(0, 1);
        } else if (c == MERGE) {
            // Two letters keyed as one character: the keyer's prosign form.
            text.append(QLatin1Char('<'));
            text.append(QLatin1Char(buffer.at(1)));
            text.append(QLatin1Char(buffer.at(2)));
            text.append(QLatin1Char('>'));
            buffer.remove(0, 3);
        } else {
            break;
        }
    }
    // Kept with its angle brackets, since the station reports a merged pair in the same form and
    // characterKeyed() removes it by length.
    inFlight = text;
    onAir = true;
    act(Action::SendText, 0, text);
}

void WinKeyerProtocol::characterKeyed(const QString& consumed, bool last) {
    if (!onAir)
        return;
    // Removes by length without comparing, so reports must come in order and cover the text
    // exactly as it was sent.
    inFlight.remove(0, consumed.size());
    if (echo && open) {
        for (QChar ch : consumed)
            if (ch != QLatin1Char('<') && ch != QLatin1Char('>'))
                output.append(ch.toLatin1());
    }
    // The last character ends the text at once. A later transmissionEnded(true) then finds onAir
    // false and changes nothing, unless another text has started.
    if (last)
        finishText();
    reportStatus();
}

void WinKeyerProtocol::transmissionEnded(bool completed) {
    // Cut short also after the last character: what waits is dropped too.
    if (!completed) {
        // No Abort is queued on this path, because the station has already stopped.
        const bool stoppedHere = onAir;
        onAir = false;
        if (stoppedHere || pausing || !buffer.isEmpty()) {
            buffer.clear();
            inFlight.clear();
            pausing = false;
        }
        reportStatus();
        return;
    }
    finishText();
    reportStatus();
}

void WinKeyerProtocol::finishText() {
    if (!onAir)
        return;
    onAir = false;
    // Has to be worked out before inFlight is cleared. A space left at the end of this text, or
    // one at the start of the next, asks for a word gap instead of a letter gap.
    const bool wordBreak =
        (!inFlight.isEmpty() && isSeparator(inFlight.back())) || (!buffer.isEmpty() && buffer.at(0) == ' ');
    // Characters the station never reported one by one are echoed here.
    if (echo && open)
        output.append(inFlight.toLatin1());
    inFlight.clear();
    // While the host has paused the keyer no gap is requested; the waiting text starts when the
    // pause is lifted.
    if (!buffer.isEmpty() && !paused) {
        pausing = true;
        act(Action::Pause, interTextGapMs(wpm, wordBreak));
    }
}

void WinKeyerProtocol::resume() {
    // Cleared first, as the gap is over even if a host pause still holds the next text back.
    pausing = false;
    if (!onAir && !paused)
        startNext();
    reportStatus();
}

void WinKeyerProtocol::setBreakIn(bool active) {
    // Repeating the same state does nothing, so an ongoing break-in does not clear the buffer
    // again.
    if (active == breakIn)
        return;
    breakIn = active;
    if (active)
        clearBuffer();
    reportStatus();
}

void WinKeyerProtocol::setPotWpm(int value) {
    if (value == potWpm)
        return;
    // Compares the encoded byte, not the speed, so moves beyond either end of the pot's range send
    // nothing. The keying speed does not change here; the pot's value is used when the host sets
    // speed 0.
    const unsigned char before = potByte();
    potWpm = value;
    if (open && potByte() != before)
        output.append(char(potByte()));
}

void WinKeyerProtocol::hostLost() {
    if (open)
        close();
}

void WinKeyerProtocol::clearBuffer() {
    buffer.clear();
    partial.clear();
    // Read before the flags are reset. A gap counts as sending too, since the owner has a timer
    // running that the Abort must stop.
    const bool wasSending = onAir || pausing;
    inFlight.clear();
    onAir = false;
    pausing = false;
    if (wasSending)
        act(Action::Abort);
}

void WinKeyerProtocol::close() {
    // Runs first so that the station is told to stop. Speed, echo and pot settings are kept for
    // the next open.
    clearBuffer();
    open = false;
    paused = false;
    breakIn = false;
    xoff = false;
    skipping = 0;
}

unsigned char WinKeyerProtocol::status() const {
    unsigned char s = STATUS;
    if (xoff)
        s |= STATUS_XOFF;
    if (breakIn)
        s |= STATUS_BREAKIN;
    if (onAir || pausing || !buffer.isEmpty())
        s |= STATUS_BUSY;
    return s;
}

// Unsolicited, whenever the status changes while the host is open.
void WinKeyerProtocol::reportStatus() {
    // Two thresholds keep the flag from flickering: it is set at XOFF_BYTES and cleared only at
    // XON_BYTES. This must precede status(), which includes the flag.
    if (xoff ? waiting() <= XON_BYTES : waiting() >= XOFF_BYTES)
        xoff = !xoff;
    if (!open || status() == lastStatus)
        return;
    lastStatus = status();
    output.append(char(lastStatus));
}

unsigned char WinKeyerProtocol::potByte() const {
    // The range is capped at 0x3f so that the reading cannot spill into the top two bits. With
    // minimum 10, a pot at 8 WPM reads 0, not -2.
    const int above = std::clamp(potWpm - potMin, 0, std::clamp(potRange, 0, 0x3f));
    return static_cast<unsigned char>(0x80 | above);
}

void WinKeyerProtocol::act(Action::Kind kind, int value, const QString& text) {
    actions.push_back(Action{kind, value, text});
}

QByteArray WinKeyerProtocol::takeOutput() {
    QByteArray out;
    // Swapping with an empty array hands over the bytes and clears the queue in one step, so no
    // reply is sent twice.
    out.swap(output);
    return out;
}

std::vector<WinKeyerProtocol::Action> WinKeyerProtocol::takeActions() {
    std::vector<Action> out;
    out.swap(actions);
    return out;
}
