#ifndef TARVIK_DECODE_VIEW_H
#define TARVIK_DECODE_VIEW_H

#include <QTextEdit>

// The running transcript: decoded characters in bright green (doubtful ones
// dimmer), the word the decoder is still assembling as a dim italic preview,
// then provisional text (key-down characters shown at once while the final
// text lags them) in the same dim style at the very end, and a wall-clock
// stamp at the start of every line. Text
// arrives without disturbing what the operator is doing: a selection and a
// scrolled-back position are kept, and the end is followed only while the
// view is scrolled to it.
class DecodeView : public QTextEdit {
    Q_OBJECT
public:
    // Characters below this confidence are shown dimmer.
    static constexpr float DOUBTFUL_BELOW = 0.5f;

    explicit DecodeView(QWidget* parent);

    // Appends one final character; NUL is ignored.
    void appendDecoded(char c, float confidence = 1.0f);
    // Appends text that went out, in the transmit colour, on a stamped line
    // of its own (received text on the line ends it), ahead of the preview
    // so the next preview still replaces only itself.
    void appendSent(const QString& text);
    // Replaces the preview (ahead of any provisional text); an empty text removes it.
    void showPreview(const QString& text);
    // Withdraws `withdrawn` characters from the start of the provisional
    // text at the end, then appends `text` to it. Final characters go in
    // ahead of it, so withdrawn text is replaced where it stood.
    void showProvisional(int withdrawn, const QString& text);
    // A pause on the air: the next text starts a new stamped line.
    void notePause();
    // Empties the view; the next character starts a stamped line.
    void clearTranscript();
    // The final text, without a preview still being shown.
    QString transcript() const;

    bool atLineStart() const { return lineStart; }
    qint64 previewLength() const { return previewChars; }
    qint64 provisionalLength() const { return provisionalChars; }

signals:
    // Every piece of final text as it is added: stamps, characters and the
    // line feeds of pauses.
    void finalTextAppended(const QString& text);

private:
    // Runs an edit at the end of the document, then restores the view: the
    // scroll position is kept unless the view was at the end.
    template <typename Edit>
    void editAtEnd(Edit edit);
    void insertFinal(QTextCursor& cursor, const QString& text, const QTextCharFormat& format);
    void startLineIfNeeded(QTextCursor& cursor);
    // Ends a line that holds the other kind of text.
    void separateFrom(QTextCursor& cursor, bool sent);
    void insertStamp(QTextCursor& cursor);

    bool lineStart = true;
    bool pauseSeen = false;
    bool lineIsSent = false;  // the current line holds sent text
    qint64 previewChars = 0;  // characters before the provisional text that belong to the preview
    qint64 provisionalChars = 0;  // characters at the very end that are provisional
    // Provisional characters still pending with the decoder that a clear
    // took off the view: their withdrawal removes nothing shown.
    qint64 provisionalCleared = 0;
};

#endif
