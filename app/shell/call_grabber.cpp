#include "call_grabber.h"

#include "dahdit.h"

#include <QMouseEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>

QString wordAt(const QString& text, int position) {
    if (position < 0 || position >= text.size() || text[position].isSpace())
        return QString();
    int start = position;
    while (start > 0 && !text[start - 1].isSpace())
        --start;
    int end = position;
    while (end < text.size() && !text[end].isSpace())
        ++end;
    return text.mid(start, end - start);
}

QString callsignIn(const QString& word) {
    // A call ends a sentence or a list now and then ("DE K1ABC,"). Not "?":
    // the decoder writes it for a character it could not read.
    static const QString PUNCTUATION = QStringLiteral(".,;:!\"'()");
    QString w = word.toUpper();
    while (!w.isEmpty() && PUNCTUATION.contains(w.back()))
        w.chop(1);
    while (!w.isEmpty() && PUNCTUATION.contains(w.front()))
        w.remove(0, 1);
    const QByteArray latin = w.toLatin1();
    return dahdit_is_callsign(latin.constData()) == 1 && QString::fromLatin1(latin) == w ? w : QString();
}

CallGrabber::CallGrabber(QTextEdit* textView) : QObject(textView), view(textView) {
    view->viewport()->installEventFilter(this);
}

bool CallGrabber::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonDblClick) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const QTextCursor cursor = view->cursorForPosition(mouse->position().toPoint());
        const QTextBlock block = cursor.block();
        // The cursor stands between two characters: the click was on the one
        // after it, or on the one before when it is at the end of a word.
        const int at = cursor.positionInBlock();
        QString word = wordAt(block.text(), at);
        if (word.isEmpty())
            word = wordAt(block.text(), at - 1);
        const QString call = callsignIn(word);
        if (!call.isEmpty())
            emit callGrabbed(call);
    }
    return QObject::eventFilter(watched, event);
}
