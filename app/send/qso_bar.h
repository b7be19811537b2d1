#pragma once

#include <QDateTime>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

// The contact being worked, above the send line: call, reports, name,
// comment and the Log button. The QSO starts when its call is first
// filled in and ends when it is logged or cleared.
class QsoBar : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* DEFAULT_RST = "599";

    explicit QsoBar(QWidget* parent);

    QString call() const;
    // The reports as entered, 599 when left empty.
    QString rstSent() const;
    QString rstReceived() const;
    QString name() const;
    QString comment() const;
    // When the call was filled in (UTC); invalid while the call is empty.
    QDateTime startedUtc() const { return started; }

    // Puts `call` in the call field (upper case), as typing would.
    void setCall(const QString& call);
    // Empties every field and puts the reports back to 599.
    void clear();
    // Marks the call field as a duplicate, `note` saying of what.
    void setDuplicate(bool duplicate, const QString& note);
    bool isMarkedDuplicate() const { return duplicate; }

signals:
    // Any change of the call, typed or put there.
    void callChanged(QString call);
    void logClicked();

private:
    void onCallText(const QString& text);

    QLineEdit* callEdit = nullptr;
    QLineEdit* rstSentEdit = nullptr;
    QLineEdit* rstReceivedEdit = nullptr;
    QLineEdit* nameEdit = nullptr;
    QLineEdit* commentEdit = nullptr;
    QLabel* dupeLabel = nullptr;
    QPushButton* logButton = nullptr;
    QDateTime started;
    bool duplicate = false;
};
