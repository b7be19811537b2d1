#pragma once

#include <QObject>
#include <QString>

class QTextEdit;

// The word around `position` in `text`: the run of non-blank characters.
QString wordAt(const QString& text, int position);
// The callsign a clicked word holds (upper case, without the punctuation a
// transcript puts around it), or empty when it has no callsign shape.
QString callsignIn(const QString& word);

// Double-clicking a callsign in a text view reports it; other words keep
// the view's own double-click (selecting the word) and report nothing.
class CallGrabber : public QObject {
    Q_OBJECT
public:
    explicit CallGrabber(QTextEdit* view);

signals:
    void callGrabbed(QString call);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QTextEdit* view;
};
