/*
 * Builds a fixed row of buttons once and reports a click as an index counted from 0, leaving it to
 * the receiver of memoryClicked() to act on it.
 */
#include "memory_bar.h"

#include "panel_style.h"

#include <QHBoxLayout>
#include <QPushButton>

MemoryBar::MemoryBar(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    for (int i = 0; i < MEMORY_COUNT; ++i) {
        auto* button = new QPushButton(this);
        button->setObjectName(QStringLiteral("memory%1").arg(i + 1));
        // The keys do the sending; a click must not pull the focus off the send line.
        button->setFocusPolicy(Qt::NoFocus);
        // The index is captured by value, so the button named memory1 keeps emitting 0 after the
        // loop has moved on.
        connect(button, &QPushButton::clicked, this, [this, i] { emit memoryClicked(i); });
        row->addWidget(button);
        buttons.append(button);
    }
    setStyleSheet(panelStyleSheet() + QStringLiteral("QPushButton { padding: 2px 4px; }"));
}

// Buttons past the end of a shorter list keep their former text and state. A memory whose text is
// only blanks gets a disabled button, even if it has a label.
void MemoryBar::setMemories(const QList<Memory>& memories) {
    for (int i = 0; i < buttons.size() && i < memories.size(); ++i) {
        const Memory& m = memories[i];
        buttons[i]->setText(m.label.isEmpty() ? QStringLiteral("F%1").arg(i + 1)
                                              : QStringLiteral("F%1 %2").arg(i + 1).arg(m.label));
        buttons[i]->setToolTip(m.text);
        buttons[i]->setEnabled(!m.text.trimmed().isEmpty());
    }
}
