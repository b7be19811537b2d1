/*
 * Lays out the send controls and translates between widgets and signals. User input leaves through
 * the connections made at the end of the constructor, and state comes back through the setters.
 * These differ in what they set off: the speed, tone and Farnsworth setters run through the
 * widgets' change signals, while setText, cancelRecording and setWpmLockState emit nothing. The
 * toggle and rescan methods click the buttons, so they take the same path as the mouse.
 */
#include "send_panel.h"

#include "panel_style.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QVBoxLayout>

namespace {
// Shared by the constructor and setWpmLockState, so an unlocked button reads the same as at the
// start.
const char* const kLockText = "Lock WPM";

// Drawn rather than a text glyph: the round record sign is missing from
// common desktop fonts and shows as an empty box there.
QIcon recordIcon() {
    QPixmap dot(16, 16);
    // A new pixmap has undefined content; without the fill, the corners around the dot could show
    // anything.
    dot.fill(Qt::transparent);
    QPainter painter(&dot);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xcc, 0x44, 0x44));
    // A circle 12 wide in a 16 by 16 pixmap, leaving 2 free on each side.
    painter.drawEllipse(QRectF(2.0, 2.0, 12.0, 12.0));
    return QIcon(dot);
}
}  // namespace

SendPanel::SendPanel(QWidget* parent)
    : QWidget(parent),
      sendLine(new QLineEdit(this)),
      abortButton(new QPushButton(QStringLiteral("Abort"), this)),
      recordButton(new QPushButton(recordIcon(), QStringLiteral("Record"), this)),
      lockButton(new QPushButton(QString::fromLatin1(kLockText), this)),
      scanButton(new QPushButton(QStringLiteral("⟳ Scan WPM"), this)),
      wpmSpin(new QSpinBox(this)),
      toneSpin(new QDoubleSpinBox(this)),
      statusLabel(new QLabel(QStringLiteral("Ready"), this)),
      farnsworthCheck(new QCheckBox(QStringLiteral("Farnsworth:"), this)),
      farnsworthSpin(new QSpinBox(this)) {
    // Names for the widgets the style sheet does not select, so tests and
    // accessibility tools can find them.
    sendLine->setObjectName(QStringLiteral("sendLine"));
    abortButton->setObjectName(QStringLiteral("abortBtn"));
    wpmSpin->setObjectName(QStringLiteral("wpmSpin"));
    toneSpin->setObjectName(QStringLiteral("toneSpin"));
    statusLabel->setObjectName(QStringLiteral("statusLabel"));
    farnsworthCheck->setObjectName(QStringLiteral("farnsworthCheck"));
    farnsworthSpin->setObjectName(QStringLiteral("farnsworthSpin"));

    sendLine->setPlaceholderText(QStringLiteral("Type to send… (starts immediately)"));
    QFont lineFont(QStringLiteral("monospace"));
    lineFont.setPointSize(11);
    sendLine->setFont(lineFont);
    // Stays disabled until setTransmitting(true), as there is nothing to abort before.
    abortButton->setEnabled(false);

    // Ranges and first values are set before any signal is connected, so building the panel emits
    // nothing; whoever needs the first values reads them through the getters.
    wpmSpin->setRange(5, 100);
    wpmSpin->setValue(20);
    wpmSpin->setSuffix(QStringLiteral(" WPM"));
    toneSpin->setRange(100.0, 3000.0);
    toneSpin->setDecimals(0);
    toneSpin->setSingleStep(50.0);
    toneSpin->setValue(800.0);
    toneSpin->setSuffix(QStringLiteral(" Hz"));

    // The style sheet selects this button and the lock button by object name; renaming either one
    // loses its recording or locked colours.
    recordButton->setObjectName(QStringLiteral("recordBtn"));
    recordButton->setCheckable(true);
    lockButton->setObjectName(QStringLiteral("wpmLockBtn"));
    lockButton->setCheckable(true);
    lockButton->setToolTip(QStringLiteral(
        "Lock the WPM estimate to the current value.\n"
        "Use when QRM or fading causes the decoder to drift to the wrong speed."));
    scanButton->setObjectName(QStringLiteral("wpmRescanBtn"));
    scanButton->setToolTip(QStringLiteral(
        "Restart auto-WPM detection.\n"
        "Clears the current speed estimate and re-detects from the next signal."));

    farnsworthSpin->setRange(3, 60);
    farnsworthSpin->setValue(10);
    farnsworthSpin->setSuffix(QStringLiteral(" WPM"));
    // Matches the unchecked box; from here on onFarnsworthToggled keeps the two in step.
    farnsworthSpin->setEnabled(false);
    farnsworthSpin->setToolTip(
        QStringLiteral("Overall word rate (character elements remain at Speed above)"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* sendRow = new QHBoxLayout();
    sendRow->addWidget(sendLine, 1);
    sendRow->addWidget(abortButton);
    auto* controlRow = new QHBoxLayout();
    controlRow->addWidget(new QLabel(QStringLiteral("Speed:"), this));
    controlRow->addWidget(wpmSpin);
    controlRow->addWidget(new QLabel(QStringLiteral("Tone:"), this));
    controlRow->addWidget(toneSpin);
    controlRow->addWidget(recordButton);
    controlRow->addWidget(lockButton);
    controlRow->addWidget(scanButton);
    // The stretch takes the spare width and pushes the status label to the right edge.
    controlRow->addStretch();
    controlRow->addWidget(statusLabel);
    auto* farnsworthRow = new QHBoxLayout();
    farnsworthRow->addWidget(farnsworthCheck);
    farnsworthRow->addWidget(farnsworthSpin);
    farnsworthRow->addStretch();
    layout->addLayout(sendRow);
    layout->addLayout(controlRow);
    layout->addLayout(farnsworthRow);

    setStyleSheet(panelStyleSheet());

    // textEdited comes only from the user's edits, unlike textChanged; this is what keeps setText
    // silent.
    connect(sendLine, &QLineEdit::textEdited, this, &SendPanel::textEdited);
    connect(abortButton, &QPushButton::clicked, this, &SendPanel::abortClicked);
    connect(wpmSpin, &QSpinBox::valueChanged, this, &SendPanel::wpmChanged);
    connect(toneSpin, &QDoubleSpinBox::valueChanged, this,
            [this](double hz) { emit freqChanged(static_cast<float>(hz)); });
    connect(farnsworthCheck, &QCheckBox::toggled, this, &SendPanel::onFarnsworthToggled);
    connect(farnsworthSpin, &QSpinBox::valueChanged, this, &SendPanel::onFarnsworthSpinChanged);
    connect(recordButton, &QPushButton::toggled, this, &SendPanel::onRecordButtonToggled);
    connect(lockButton, &QPushButton::toggled, this, &SendPanel::wpmLockToggled);
    connect(scanButton, &QPushButton::clicked, this, &SendPanel::wpmRescanClicked);
}

QString SendPanel::text() const { return sendLine->text(); }
int SendPanel::wpm() const { return wpmSpin->value(); }
float SendPanel::toneHz() const { return static_cast<float>(toneSpin->value()); }
bool SendPanel::farnsworthEnabled() const { return farnsworthCheck->isChecked(); }
int SendPanel::farnsworthWpm() const { return farnsworthSpin->value(); }

void SendPanel::setText(const QString& text) { sendLine->setText(text); }
// The spin box clamps to its range: setWpm(120) shows 100, and wpmChanged carries 100.
void SendPanel::setWpm(int wpm) { wpmSpin->setValue(wpm); }
// With no decimals the box rounds, so 812.4 becomes 812 both on screen and in freqChanged.
void SendPanel::setToneHz(float hz) { toneSpin->setValue(static_cast<double>(hz)); }

// Can emit farnsworthChanged twice: from off at 10, setFarnsworth(true, 15) emits (true, 10) and
// then (true, 15). Switching off emits once, with the old speed, because the new one is set while
// the box is unchecked.
void SendPanel::setFarnsworth(bool enabled, int fwWpm) {
    farnsworthCheck->setChecked(enabled);
    farnsworthSpin->setValue(fwWpm);
}

// Display only: it enables Abort and changes the status text, but starts or stops no transmission.
void SendPanel::setTransmitting(bool tx) {
    abortButton->setEnabled(tx);
    statusLabel->setText(tx ? QStringLiteral("Transmitting…") : QStringLiteral("Ready"));
    statusLabel->setStyleSheet(tx ? QStringLiteral("color: #a0ffa0;") : QStringLiteral("color: #e8e0d0;"));
}

void SendPanel::setRecording(bool on) {
    recordButton->setProperty("recording", on);
    // Style sheets match dynamic properties only when the widget is polished
    // again.
    recordButton->style()->unpolish(recordButton);
    recordButton->style()->polish(recordButton);
    recordButton->update();
}

void SendPanel::cancelRecording() {
    {
        // The blocker also keeps onRecordButtonToggled from running, so the recording colours must
        // be taken off by the setRecording call below.
        const QSignalBlocker blocker(recordButton);
        recordButton->setChecked(false);
    }
    setRecording(false);
}

void SendPanel::toggleRecording() { recordButton->click(); }
void SendPanel::toggleWpmLock() { lockButton->click(); }
void SendPanel::rescanWpm() { scanButton->click(); }

void SendPanel::setWpmLockState(bool locked, float wpm) {
    {
        // Without the blocker, setChecked would emit wpmLockToggled and send the state straight
        // back to whoever set it.
        const QSignalBlocker blocker(lockButton);
        lockButton->setChecked(locked);
    }
    // Adding 0.5 before the cut rounds to the nearest whole number: 22.6 becomes 23.1 and shows as
    // 23. A lock without a positive speed keeps the plain label.
    if (locked && wpm > 0.0f)
        lockButton->setText(QStringLiteral("Lock WPM @ %1").arg(static_cast<int>(wpm + 0.5f)));
    else
        lockButton->setText(QString::fromLatin1(kLockText));
}

void SendPanel::onRecordButtonToggled(bool checked) {
    // Must come before the signal: a slot that refuses the recording may call cancelRecording at
    // once, and styling the button afterwards would mark it as recording again.
    setRecording(checked);
    emit recordToggled(checked);
}

void SendPanel::onFarnsworthToggled(bool checked) {
    farnsworthSpin->setEnabled(checked);
    // Sent for switching off as well, still with the speed in the box.
    emit farnsworthChanged(checked, farnsworthSpin->value());
}

void SendPanel::onFarnsworthSpinChanged(int value) {
    // While the box is unchecked a new speed is only held in the spin box; onFarnsworthToggled
    // passes it on once the box is checked.
    if (farnsworthCheck->isChecked()) emit farnsworthChanged(true, value);
}
