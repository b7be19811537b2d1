// The transmit flow of the main window: the send line goes out as it is
// typed, shrinks as the keyer reports characters, and what is typed at its
// end meanwhile joins the running transmission.
#include "main_window.h"

#include "cw_keyer.h"
#include "decode_view.h"
#include "hamlib_controller.h"
#include "send_panel.h"
#include "settings.h"
#include "tx_controller.h"
#include "waterfall_widget.h"

#include <QLabel>
#include <QStatusBar>

namespace {
// Where the character the keyer just reported ends in `text`: past leading
// white space and one character, or one whole "<...>" prosign group.
qsizetype sentCharacterEnd(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    if (i == text.size())
        return i;
    if (text[i] == QLatin1Char('<')) {
        const qsizetype close = text.indexOf(QLatin1Char('>'), i + 1);
        if (close >= 0)
            return close + 1;
    }
    return i + 1;
}

// The panel's speed lends its amplitude 0.8 to every change, whatever is stored.
constexpr float PANEL_AMPLITUDE = 0.8f;
}

void MainWindow::connectTransmitSide() {
    connect(sendPanel, &SendPanel::textEdited, this, &MainWindow::onTextEdited);
    connect(sendPanel, &SendPanel::abortClicked, this, &MainWindow::onAbortClicked);
    connect(keyer, &CwKeyer::charSent, this, &MainWindow::onCharSent);
    connect(keyer, &CwKeyer::keyingFinished, this, &MainWindow::onKeyingFinished);
    connect(tx, &TxController::transmittingChanged, this, &MainWindow::onTransmittingChanged);
    connect(sendPanel, &SendPanel::wpmChanged, this, [this](int wpm) {
        Settings::instance().txWpm = wpm;
        tx->setSendParams(wpm, sendPanel->toneHz(), PANEL_AMPLITUDE);
    });
    connect(sendPanel, &SendPanel::freqChanged, this, [this](float hz) {
        Settings::instance().txToneFreqHz = hz;
        tx->setSendParams(sendPanel->wpm(), hz, PANEL_AMPLITUDE);
        waterfall->setTxFreq(hz);
    });
    connect(sendPanel, &SendPanel::farnsworthChanged, this, [this](bool enabled, int fwWpm) {
        Settings& s = Settings::instance();
        s.useFarnsworth = enabled;
        s.farnsworthWpm = fwWpm;
        tx->setFarnsworth(enabled, fwWpm);
    });

    txLabel = new QLabel(QStringLiteral("TX"), statusBar());
    txLabel->setStyleSheet(QStringLiteral("color: #7fbf7f; padding: 0 8px; font-weight: bold;"));
    txLabel->hide();
    statusBar()->addPermanentWidget(txLabel);
}

void MainWindow::onTextEdited(QString text) {
    if (text.isEmpty())
        return;
    if (!transmitActive())
        sendTyped(text);
    else if (typedMode)
        extendTyped(text);
}

// Text added at the end of the line follows what is going out with the
// keyer's own gap, PTT untouched. An edit inside the handed-over text cannot
// be unsent; the line then goes out again when the transmission ends.
void MainWindow::extendTyped(const QString& line) {
    if (!line.startsWith(onAir))
        return;
    const QString added = line.mid(onAir.size());
    if (added.isEmpty() || !tx->append(added, false))
        return;
    keyer->append(added, onAirEndsBlank, float(sendPanel->wpm()),
                  sendPanel->farnsworthEnabled() ? float(sendPanel->farnsworthWpm()) : 0.0f);
    onAir += added;
    onAirEndsBlank = added.back().isSpace();
}

bool MainWindow::refuseTooLong(const QString& text) {
    if (TxController::fits(text))
        return false;
    statusBar()->showMessage(
        QStringLiteral("Text too long to send: at most %1 characters").arg(TxController::MAX_TEXT_CHARS), 5000);
    return true;
}

void MainWindow::sendTyped(const QString& text) {
    // A line with nothing the keyer can send (blanks, say) is never reported
    // as sent, so it would go out again at the end of every transmission.
    if (CwKeyer::buildTimeline(text, 1.0f, 0.0f).empty() || refuseTooLong(text))
        return;
    startTransmission(text, true);
}

void MainWindow::sendText(const QString& text) {
    if (!refuseTooLong(text))
        startTransmission(text, false);
}

void MainWindow::startTransmission(const QString& text, bool typed) {
    typedMode = typed;
    onAir = text;
    onAirEndsBlank = !text.isEmpty() && text.back().isSpace();
    // The audio may end inside its own start (no output device): the end is
    // decided here, once the keyer has started too.
    startingTransmission = true;
    if (rig->isConnected())
        rig->setPtt(true);
    const Settings& s = Settings::instance();
    // A keying output on the rig's own port can only open once the rig is up.
    if (s.keyingMode != 0 && s.keyingSharedPort && !keyer->hasOpenOutput())
        rebuildKeyingOutput();
    tx->setOutputDevice(s.audioOutputDevice);
    tx->send(text);
    keyer->send(text, float(sendPanel->wpm()),
                sendPanel->farnsworthEnabled() ? float(sendPanel->farnsworthWpm()) : 0.0f);
    startingTransmission = false;
    showTransmitState();
    if (!transmitActive())
        finishTransmission();
}

bool MainWindow::transmitActive() const { return tx->isTransmitting() || keyer->isRunning(); }

void MainWindow::onCharSent() {
    const qsizetype sent = sentCharacterEnd(onAir);
    decodeView->appendSent(onAir.left(sent).toUpper());
    onAir.remove(0, sent);
    if (!typedMode)
        return;
    const QString line = sendPanel->text();
    sendPanel->setText(line.mid(sentCharacterEnd(line)));
}

// The transmission ends when the audio and the keyer have both finished:
// released earlier, PTT would cut the keyer's last element, and text not yet
// reported would be sent twice.
void MainWindow::onTransmittingChanged(bool on) {
    showTransmitState();
    if (on || startingTransmission || aborting || keyer->isRunning())
        return;
    finishTransmission();
}

void MainWindow::onKeyingFinished() {
    if (!startingTransmission && !tx->isTransmitting())
        finishTransmission();
}

void MainWindow::finishTransmission() {
    keyer->abort();
    if (rig->isConnected())
        rig->setPtt(false);
    onAir.clear();
    showTransmitState();
    if (typedMode && !sendPanel->text().isEmpty())
        sendTyped(sendPanel->text());
}

void MainWindow::onAbortClicked() {
    // Stopping the audio reports the end at once; an abort never sends the
    // rest of the line.
    aborting = true;
    tx->abort();
    keyer->abort();
    if (rig->isConnected())
        rig->setPtt(false);
    aborting = false;
    onAir.clear();
    showTransmitState();
}

void MainWindow::abortTransmit() { onAbortClicked(); }

void MainWindow::showTransmitState() {
    const bool active = transmitActive();
    sendPanel->setTransmitting(active);
    txLabel->setVisible(active);
}

bool MainWindow::transmitting() const { return tx->isTransmitting(); }
