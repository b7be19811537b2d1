#include "decode_view.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTime>

namespace {
QTextCharFormat textFormat(const char* colour, bool italic) {
    QTextCharFormat format;
    format.setForeground(QBrush(QColor(QLatin1String(colour)), Qt::SolidPattern));
    format.setFontItalic(italic);
    return format;
}

const QTextCharFormat& decodedFormat() {
    static const QTextCharFormat format = textFormat("#00ff80", false);
    return format;
}

const QTextCharFormat& sentFormat() {
    static const QTextCharFormat format = textFormat("#7fbf7f", false);
    return format;
}

const QTextCharFormat& previewFormat() {
    static const QTextCharFormat format = textFormat("#006630", true);
    return format;
}
}

DecodeView::DecodeView(QWidget* parent) : QTextEdit(parent) {
    setReadOnly(true);
    setFont(QFont(QStringLiteral("monospace"), 12));
    setMinimumHeight(80);
    setStyleSheet(QStringLiteral("background: #060c06; color: #00ff80; border: 1px solid #2a2a4a; "
                                 "font-family: monospace; font-size: 12pt;"));
}

void DecodeView::insertStamp(QTextCursor& cursor) {
    cursor.insertText(QTime::currentTime().toString(QStringLiteral("[hh:mm:ss] ")), decodedFormat());
    lineStart = false;
}

void DecodeView::appendDecoded(char c) {
    if (c == '\0')
        return;
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    if (lineStart && c != ' ')
        insertStamp(cursor);
    cursor.insertText(QString(QLatin1Char(c)), decodedFormat());
    if (c == '\n')
        lineStart = true;
    setTextCursor(cursor);
    ensureCursorVisible();
}

void DecodeView::appendSent(const QString& text) {
    if (text.isEmpty())
        return;
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.movePosition(QTextCursor::Left, QTextCursor::MoveAnchor, int(previewChars));
    if (lineStart)
        insertStamp(cursor);
    cursor.insertText(text, sentFormat());
    ensureCursorVisible();
}

void DecodeView::showPreview(const QString& text) {
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    if (previewChars > 0) {
        cursor.movePosition(QTextCursor::Left, QTextCursor::KeepAnchor, int(previewChars));
        cursor.removeSelectedText();
        previewChars = 0;
    }
    if (text.isEmpty()) {
        setTextCursor(cursor);
        return;
    }
    if (lineStart)
        insertStamp(cursor);
    cursor.insertText(text, previewFormat());
    previewChars = text.size();
    setTextCursor(cursor);
    ensureCursorVisible();
}

// The preview count goes too: the text it counted is gone, and keeping it
// would make the next preview delete decoded characters.
void DecodeView::clearTranscript() {
    clear();
    lineStart = true;
    previewChars = 0;
}
