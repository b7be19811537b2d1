#ifndef TARVIK_DECODE_VIEW_H
#define TARVIK_DECODE_VIEW_H

#include <QTextEdit>

// The running transcript: decoded characters in bright green, the word the
// decoder is still assembling as a dim italic preview at the very end, and a
// wall-clock stamp at the start of every line.
class DecodeView : public QTextEdit {
    Q_OBJECT
public:
    explicit DecodeView(QWidget* parent);

    // Appends one final character; NUL is ignored.
    void appendDecoded(char c);
    // Appends text that went out, in the transmit colour, ahead of the
    // preview so the next preview still replaces only itself.
    void appendSent(const QString& text);
    // Replaces the preview at the end; an empty text removes it.
    void showPreview(const QString& text);
    // Empties the view; the next character starts a stamped line.
    void clearTranscript();

    bool atLineStart() const { return lineStart; }
    qint64 previewLength() const { return previewChars; }

private:
    void insertStamp(QTextCursor& cursor);

    bool lineStart = true;
    qint64 previewChars = 0;  // characters at the end that belong to the preview
};

#endif
