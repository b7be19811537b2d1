/*
 * Builds the entry row for one contact and keeps the contact's start time in step with its call
 * field. A changed call, typed or set by code, runs through onCallText, which puts it in upper
 * case, starts or drops the time and then emits callChanged. The duplicate mark is display only: a
 * caller sets it, and clear() does not reset it itself.
 */
#include "qso_bar.h"

#include "panel_style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStyle>

namespace {
// A width of 0 sets no maximum, which lets the comment field take up the rest of the row.
QLineEdit* field(const char* name, const QString& placeholder, int width, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setPlaceholderText(placeholder);
    edit->setToolTip(placeholder);  // the placeholder is gone once the field is filled
    if (width > 0)
        edit->setMaximumWidth(width);
    return edit;
}

// A report of blanks alone counts as empty: "  " gives 599, while " 579 " gives 579.
QString orDefault(const QString& text) {
    const QString t = text.trimmed();
    return t.isEmpty() ? QString::fromLatin1(QsoBar::DEFAULT_RST) : t;
}
}  // namespace

QsoBar::QsoBar(QWidget* parent) : QWidget(parent) {
    callEdit = field("qsoCall", QStringLiteral("Call"), 140, this);
    // Letters, digits and the slash of portable calls: what a call is made of.
    callEdit->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[A-Za-z0-9/]{0,20}")), callEdit));
    rstSentEdit = field("qsoRstSent", QStringLiteral("RST sent"), 60, this);
    rstReceivedEdit = field("qsoRstReceived", QStringLiteral("RST rcvd"), 60, this);
    nameEdit = field("qsoName", QStringLiteral("Name"), 120, this);
    commentEdit = field("qsoComment", QStringLiteral("Comment"), 0, this);
    dupeLabel = new QLabel(QStringLiteral("DUPE"), this);
    dupeLabel->setObjectName(QStringLiteral("qsoDupe"));
    dupeLabel->setStyleSheet(QStringLiteral("color: #cc4444; font-weight: bold;"));
    dupeLabel->hide();
    logButton = new QPushButton(QStringLiteral("Log"), this);
    logButton->setObjectName(QStringLiteral("qsoLog"));
    logButton->setToolTip(QStringLiteral("Log this QSO (Ctrl+L)"));
    // Without focus of its own, a click on the button leaves the cursor in the field being typed
    // in.
    logButton->setFocusPolicy(Qt::NoFocus);
    rstSentEdit->setText(QString::fromLatin1(DEFAULT_RST));
    rstReceivedEdit->setText(QString::fromLatin1(DEFAULT_RST));

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new QLabel(QStringLiteral("QSO:"), this));
    row->addWidget(callEdit);
    row->addWidget(dupeLabel);
    row->addWidget(rstSentEdit);
    row->addWidget(rstReceivedEdit);
    row->addWidget(nameEdit);
    row->addWidget(commentEdit, 1);
    row->addWidget(logButton);
    setStyleSheet(panelStyleSheet());

    connect(callEdit, &QLineEdit::textChanged, this, &QsoBar::onCallText);
    connect(logButton, &QPushButton::clicked, this, &QsoBar::logClicked);
}

void QsoBar::onCallText(const QString& text) {
    const QString upper = text.toUpper();
    if (upper != text) {
        // setText moves the cursor to the end, so its place is put back; otherwise, after a letter
        // typed into the middle of a call, the next one would land at the end.
        const int at = callEdit->cursorPosition();
        callEdit->setText(upper);  // comes back here once with the upper-case text
        callEdit->setCursorPosition(at);
        // The nested run has already set the time and emitted callChanged; going on would emit
        // again with the lower-case text.
        return;
    }
    // Only the first character sets the time, so correcting K1AB to K1ABC keeps it.
    if (text.isEmpty())
        started = QDateTime();
    else if (!started.isValid())
        started = QDateTime::currentDateTimeUtc();
    emit callChanged(text);
}

QString QsoBar::call() const { return callEdit->text(); }
QString QsoBar::rstSent() const { return orDefault(rstSentEdit->text()); }
QString QsoBar::rstReceived() const { return orDefault(rstReceivedEdit->text()); }
QString QsoBar::name() const { return nameEdit->text().trimmed(); }
QString QsoBar::comment() const { return commentEdit->text().trimmed(); }

// In upper case from the start, the text passes onCallText in one run; a call equal to the present
// one emits nothing.
void QsoBar::setCall(const QString& call) { callEdit->setText(call.trimmed().toUpper()); }

void QsoBar::clear() {
    // callChanged goes out from here with an empty call, while the name and comment fields still
    // hold the old contact.
    callEdit->clear();
    nameEdit->clear();
    commentEdit->clear();
    rstSentEdit->setText(QString::fromLatin1(DEFAULT_RST));
    rstReceivedEdit->setText(QString::fromLatin1(DEFAULT_RST));
}

void QsoBar::setDuplicate(bool dupe, const QString& note) {
    duplicate = dupe;
    dupeLabel->setVisible(dupe);
    callEdit->setToolTip(dupe ? note : callEdit->placeholderText());
    callEdit->setProperty("duplicate", dupe);
    // The rule for `duplicate` is matched again only when the widget is polished anew.
    callEdit->style()->unpolish(callEdit);
    callEdit->style()->polish(callEdit);
}
