/*
 * Shows one line of fields per memory and gives the edited list back through memories(). Position
 * i in labels, texts and errors belongs to the same memory, and showErrors() and memories() depend
 * on that. Nothing is stored here: OK and Cancel only set the dialog's result, so the caller has
 * to read the list itself. Unknown fields are pointed out but do not block OK.
 */
#include "memory_editor.h"

#include "dialog_style.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

MemoryEditor::MemoryEditor(const QList<Memory>& memories, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Memories"));
    setMinimumWidth(720);
    auto* layout = new QVBoxLayout(this);
    auto* help = new QLabel(
        QStringLiteral("Fields: {MYCALL} {MYNAME} {MYQTH} {CALL} {RST} {NR} {NAME}; prosigns as <SK>."), this);
    help->setWordWrap(true);
    layout->addWidget(help);

    auto* grid = new QGridLayout;
    for (int i = 0; i < MEMORY_COUNT; ++i) {
        auto* key = new QLabel(QStringLiteral("F%1").arg(i + 1), this);
        auto* label = new QLineEdit(this);
        label->setObjectName(QStringLiteral("memoryLabel%1").arg(i + 1));
        label->setMaximumWidth(110);
        auto* text = new QLineEdit(this);
        text->setObjectName(QStringLiteral("memoryText%1").arg(i + 1));
        auto* error = new QLabel(this);
        error->setStyleSheet(QStringLiteral("color: #cc4444;"));
        // The list may be shorter than MEMORY_COUNT; the remaining rows then start empty.
        if (i < memories.size()) {
            label->setText(memories[i].label);
            text->setText(memories[i].text);
        }
        // Each memory takes two grid rows, the second for its error: F3 has i = 2 and so uses rows
        // 4 and 5.
        grid->addWidget(key, 2 * i, 0);
        grid->addWidget(label, 2 * i, 1);
        grid->addWidget(text, 2 * i, 2);
        grid->addWidget(error, 2 * i + 1, 2);
        labels.append(label);
        texts.append(text);
        errors.append(error);
        connect(text, &QLineEdit::textChanged, this, [this, i] { showErrors(i); });
        // The text was filled in before textChanged was connected, so the first check has to be
        // made by hand. It indexes texts and errors, which is why the appends come first.
        showErrors(i);
    }
    grid->setColumnStretch(2, 1);
    layout->addLayout(grid);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    setStyleSheet(dialogStyleSheet());
}

void MemoryEditor::showErrors(int index) {
    const QStringList unknown = unknownMemoryFields(texts[index]->text());
    errors[index]->setText(unknown.isEmpty() ? QString()
                                             : QStringLiteral("Unknown field: %1 (sent as written)")
                                                   .arg(unknown.join(QLatin1Char(' '))));
    errors[index]->setVisible(!unknown.isEmpty());
}

QString MemoryEditor::errorText(int index) const { return errors[index]->text(); }

// Gives MEMORY_COUNT entries, including the blank ones, so positions still match the function
// keys. Labels are trimmed, but the text is returned as typed.
QList<Memory> MemoryEditor::memories() const {
    QList<Memory> result;
    for (int i = 0; i < MEMORY_COUNT; ++i)
        result.append({labels[i]->text().trimmed(), texts[i]->text()});
    return result;
}
