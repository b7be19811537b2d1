/*
 * Keeps a transcript whose end is still changing. The document holds final text first, then the
 * preview, then the provisional text; the last two are known only by their lengths, counted back
 * from the end, so every edit has to keep both counts exact. Final text goes through insertFinal,
 * which also reports it by signal, while preview and provisional text go in unreported. Line feeds
 * and stamps follow from three flags: whether a line is about to start, whether a pause was noted,
 * and which kind of text the line holds.
 */
#include "decode_view.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QScrollBar>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTime>

#include <algorithm>

namespace {
QTextCharFormat textFormat(const char* colour, bool italic) {
    QTextCharFormat format;
    format.setForeground(QBrush(QColor(QLatin1String(colour)), Qt::SolidPattern));
    format.setFontItalic(italic);
    return format;
}

// Built on the first call and shared from then on, as are the three formats below.
const QTextCharFormat& decodedFormat() {
    static const QTextCharFormat format = textFormat("#00ff80", false);
    return format;
}

const QTextCharFormat& doubtfulFormat() {
    static const QTextCharFormat format = textFormat("#00a050", false);
    return format;
}

const QTextCharFormat& sentFormat() {
    // The gold accent: plainly apart from the greens of received text.
    static const QTextCharFormat format = textFormat("#c9a84c", false);
    return format;
}

const QTextCharFormat& previewFormat() {
    static const QTextCharFormat format = textFormat("#006630", true);
    return format;
}
}

DecodeView::DecodeView(QWidget* parent) : QTextEdit(parent) {
    // This stops typing only; edits made through a QTextCursor still work.
    setReadOnly(true);
    setFont(QFont(QStringLiteral("monospace"), 12));
    setMinimumHeight(80);
    setStyleSheet(QStringLiteral("background: #060c06; color: #00ff80; border: 1px solid #2a2a4a; "
                                 "font-family: monospace; font-size: 12pt;"));
}

// The edit goes through a cursor of its own, so the view's cursor (and with
// it the operator's selection) stays where it was.
template <typename Edit>
void DecodeView::editAtEnd(Edit edit) {
    QScrollBar* bar = verticalScrollBar();
    // Read before the edit, since added lines raise the maximum and a view at the end would then
    // seem scrolled back.
    const bool followEnd = bar->value() >= bar->maximum();
    const int kept = bar->value();
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    edit(cursor);
    bar->setValue(followEnd ? bar->maximum() : kept);
}

void DecodeView::insertFinal(QTextCursor& cursor, const QString& text, const QTextCharFormat& format) {
    cursor.insertText(text, format);
    emit finalTextAppended(text);
}

void DecodeView::insertStamp(QTextCursor& cursor) {
    insertFinal(cursor, QTime::currentTime().toString(QStringLiteral("[hh:mm:ss] ")), decodedFormat());
    lineStart = false;
}

void DecodeView::startLineIfNeeded(QTextCursor& cursor) {
    // At a line start the pause is dropped without a line feed, so pauses in a row leave no blank
    // lines.
    if (pauseSeen && !lineStart) {
        insertFinal(cursor, QStringLiteral("\n"), decodedFormat());
        lineStart = true;
    }
    pauseSeen = false;
}

void DecodeView::separateFrom(QTextCursor& cursor, bool sent) {
    if (!lineStart && lineIsSent != sent) {
        insertFinal(cursor, QStringLiteral("\n"), decodedFormat());
        lineStart = true;
    }
    // Set at a line start too, where the new line simply takes on the kind of its first text.
    lineIsSent = sent;
}

void DecodeView::appendDecoded(char c, float confidence) {
    if (c == '\0')
        return;
    // A word space between received text and a sent line belongs to neither.
    if (c == ' ' && lineIsSent && !lineStart)
        return;
    editAtEnd([&](QTextCursor& cursor) {
        cursor.movePosition(QTextCursor::Left, QTextCursor::MoveAnchor, int(provisionalChars));
        // A space neither starts a line nor brings a stamp, so a noted pause waits for the next
        // other character. When both calls want a new line, the first sets lineStart and the
        // second adds no further line feed.
        if (c != ' ') {
            startLineIfNeeded(cursor);
            separateFrom(cursor, false);
        }
        if (lineStart && c != ' ')
            insertStamp(cursor);
        // The limit itself is not doubtful: 0.5 is shown bright, 0.49 dim.
        const bool doubtful = confidence < DOUBTFUL_BELOW && c != ' ' && c != '\n';
        insertFinal(cursor, QString(QLatin1Char(c)), doubtful ? doubtfulFormat() : decodedFormat());
        if (c == '\n')
            lineStart = true;
    });
}

void DecodeView::appendSent(const QString& text) {
    if (text.isEmpty())
        return;
    editAtEnd([&](QTextCursor& cursor) {
        // With a preview of 4 characters and 3 provisional ones, the text goes in 7 characters
        // before the end.
        cursor.movePosition(QTextCursor::Left, QTextCursor::MoveAnchor,
                            int(previewChars + provisionalChars));
        separateFrom(cursor, true);
        if (lineStart)
            insertStamp(cursor);
        insertFinal(cursor, text, sentFormat());
    });
}

void DecodeView::showPreview(const QString& text) {
    editAtEnd([&](QTextCursor& cursor) {
        cursor.movePosition(QTextCursor::Left, QTextCursor::MoveAnchor, int(provisionalChars));
        if (previewChars > 0) {
            // The first move passed the provisional text; this one selects the preview in front of
            // it, so only the preview is removed.
            cursor.movePosition(QTextCursor::Left, QTextCursor::KeepAnchor, int(previewChars));
            cursor.removeSelectedText();
            previewChars = 0;
        }
        if (text.isEmpty())
            return;
        // The line feed and stamp made for a preview are final text. They are not counted in
        // previewChars and stay when the preview is replaced, so the decoded word that follows
        // gets no second stamp.
        startLineIfNeeded(cursor);
        separateFrom(cursor, false);
        if (lineStart)
            insertStamp(cursor);
        cursor.insertText(text, previewFormat());
        previewChars = text.size();
    });
}

void DecodeView::showProvisional(int withdrawn, const QString& text) {
    // Characters that a clear took away are the oldest, so they are used up first. With 4 cleared,
    // 2 shown and 5 withdrawn, 4 are already gone and only 1 is removed from the view.
    const qint64 alreadyGone = std::min<qint64>(withdrawn, provisionalCleared);
    provisionalCleared -= alreadyGone;
    const qint64 removed = std::min<qint64>(withdrawn - alreadyGone, provisionalChars);
    editAtEnd([&](QTextCursor& cursor) {
        if (removed > 0) {
            cursor.movePosition(QTextCursor::Left, QTextCursor::MoveAnchor, int(provisionalChars));
            cursor.movePosition(QTextCursor::Right, QTextCursor::KeepAnchor, int(removed));
            cursor.removeSelectedText();
            provisionalChars -= removed;
            // Back to the end, because new provisional text goes after what is left of the old.
            cursor.movePosition(QTextCursor::End);
        }
        if (!text.isEmpty()) {
            cursor.insertText(text, previewFormat());
            provisionalChars += text.size();
        }
    });
}

void DecodeView::notePause() { pauseSeen = true; }

QString DecodeView::transcript() const {
    const QString all = toPlainText();
    return all.left(all.size() - previewChars - provisionalChars);
}

// The preview count goes too: the text it counted is gone, and keeping it
// would make the next preview delete decoded characters.
void DecodeView::clearTranscript() {
    clear();
    lineStart = true;
    pauseSeen = false;
    lineIsSent = false;
    previewChars = 0;
    // Added rather than assigned: characters from an earlier clear may still be waiting for their
    // withdrawal. It must come before the count is set to 0.
    provisionalCleared += provisionalChars;
    provisionalChars = 0;
}
