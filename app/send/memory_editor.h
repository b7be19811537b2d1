#pragma once

#include "memory_text.h"

#include <QDialog>

class QLabel;
class QLineEdit;

// Edits the twelve memories: a label and a text each, with the text's
// unknown fields shown beside it as they are typed.
class MemoryEditor : public QDialog {
    Q_OBJECT
public:
    MemoryEditor(const QList<Memory>& memories, QWidget* parent);

    QList<Memory> memories() const;
    // The error shown for memory `index`; empty when its fields are all known.
    QString errorText(int index) const;

private:
    void showErrors(int index);

    QList<QLineEdit*> labels;
    QList<QLineEdit*> texts;
    QList<QLabel*> errors;
};
