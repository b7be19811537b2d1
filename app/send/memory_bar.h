#pragma once

#include "memory_text.h"

#include <QWidget>

class QPushButton;

// The row of memory buttons under the send line, one per function key.
class MemoryBar : public QWidget {
    Q_OBJECT
public:
    explicit MemoryBar(QWidget* parent);

    // Button texts "F1 CQ" ..., each with its memory text as tooltip.
    void setMemories(const QList<Memory>& memories);

signals:
    void memoryClicked(int index);

private:
    QList<QPushButton*> buttons;
};
