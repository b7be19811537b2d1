// The keying protocols loggers speak, wired to the window's own send and
// abort: a logger's text goes out exactly as the send panel's does, audio
// and keying output with PTT, and every end of it leaves the key up.
#include "main_window.h"

#include "cw_keyer.h"
#include "cwdaemon_server.h"
#include "send_panel.h"
#include "settings.h"
#include "tx_controller.h"
#include "winkeyer_emulator.h"

#include <QDebug>
#include <QHostAddress>
#include <QStatusBar>
#include <QTimer>

namespace {
constexpr int LOGGER_NOTICE_MS = 8000;

// The text split where the keyer reports a character: each piece ends with
// one character the keyer sends and carries whatever it skips before it
// (separators, characters it cannot send). What follows the last one is
// left out.
QStringList keyedItems(const QString& text) {
    QStringList items;
    qsizetype start = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        qsizetype end = i + 1;
        if (text[i] == QLatin1Char('<')) {
            const qsizetype close = text.indexOf(QLatin1Char('>'), i + 1);
            if (close >= 0)
                end = close + 1;
        }
        if (!CwKeyer::buildTimeline(text.mid(i, end - i), 1.0f, 0.0f).empty()) {
            items.append(text.mid(start, end - start));
            start = end;
        }
        i = end;
    }
    return items;
}
}  // namespace

void MainWindow::startLoggers() {
    startKeyingServer();
    startKeyerEmulation();
    if (loggers.isEmpty())
        return;
    connect(keyer, &CwKeyer::charSent, this, &MainWindow::onLoggerCharKeyed);
    connect(keyer, &CwKeyer::keyingFinished, this, &MainWindow::followLoggerTransmission);
    connect(keyer, &CwKeyer::keyStateChanged, this, [this](bool down) {
        if (!down)
            followLoggerTransmission();
    });
    connect(tx, &TxController::transmittingChanged, this, [this](bool on) {
        // Another sender (the API, say) took over: the logger's text is cut short.
        if (on && !startingLoggerText && loggerOnAir) {
            LoggerLink* link = loggerOnAir;
            loggerOnAir = nullptr;
            loggerItems.clear();
            link->transmissionEnded(false);
        }
        followLoggerTransmission();
    });
}

void MainWindow::startKeyingServer() {
    const Settings& s = Settings::instance();
    if (s.keyingServerPort <= 0)
        return;
    keyingServer = new CwDaemonServer(sendPanel->wpm(), sendPanel->toneHz(), this);
    QString error;
    if (!keyingServer->listen(s.keyingServerBind, quint16(s.keyingServerPort), &error)) {
        statusBar()->showMessage(QStringLiteral("Keying server: cannot listen on %1:%2: %3")
                                     .arg(s.keyingServerBind)
                                     .arg(s.keyingServerPort)
                                     .arg(error),
                                 LOGGER_NOTICE_MS);
        return;  // the idle server stays a child of the window, unwired
    }
    // It has no authentication, like the API: reachable from the network,
    // anyone there can key the transmitter.
    if (!QHostAddress(s.keyingServerBind).isLoopback())
        statusBar()->showMessage(
            QStringLiteral("Keying server on %1:%2. Warning: any host on the network can then key the transmitter.")
                .arg(s.keyingServerBind)
                .arg(s.keyingServerPort),
            LOGGER_NOTICE_MS);
    connect(keyingServer, &CwDaemonServer::requestIgnored, this,
            [](const QString& reason) { qInfo("keying server: %s", qPrintable(reason)); });
    attachLogger(keyingServer);
}

void MainWindow::startKeyerEmulation() {
    const Settings& s = Settings::instance();
    if (s.keyerEmulationPath.isEmpty())
        return;
    keyerEmulator = new WinKeyerEmulator(this);
    QString error;
    if (!keyerEmulator->open(s.keyerEmulationPath, &error)) {
        statusBar()->showMessage(QStringLiteral("Keyer emulation: %1").arg(error), LOGGER_NOTICE_MS);
        return;  // the closed keyer stays a child of the window, unwired
    }
    connect(keyerEmulator, &WinKeyerEmulator::requestIgnored, this,
            [](const QString& reason) { qInfo("keyer emulation: %s", qPrintable(reason)); });
    // The send panel's speed is the emulated keyer's speed pot.
    keyerEmulator->setPotWpm(sendPanel->wpm());
    connect(sendPanel, &SendPanel::wpmChanged, keyerEmulator, [this](int wpm) {
        if (!applyingLoggerSpeed)
            keyerEmulator->setPotWpm(wpm);
    });
    attachLogger(keyerEmulator);
}

void MainWindow::attachLogger(LoggerLink* link) {
    loggers.append(link);
    connect(link, &LoggerLink::sendText, this, [this, link](const QString& text) { sendLoggerText(link, text); });
    connect(link, &LoggerLink::abort, this, [this, link] {
        // A logger stops its own text (or a PTT it keyed), never the operator's.
        if (loggerOnAir == link || !transmitActive())
            abortTransmit();
    });
    connect(link, &LoggerLink::setWpm, this, [this](int wpm) {
        applyingLoggerSpeed = true;
        sendPanel->setWpm(wpm);
        applyingLoggerSpeed = false;
    });
    connect(link, &LoggerLink::setToneHz, this, [this](float hz) { sendPanel->setToneHz(hz); });
    connect(link, &LoggerLink::setFarnsworth, this, [this](int wpm) {
        sendPanel->setFarnsworth(wpm > 0, wpm > 0 ? wpm : sendPanel->farnsworthWpm());
    });
    connect(link, &LoggerLink::setPtt, this, &MainWindow::setRadioPtt);
}

void MainWindow::sendLoggerText(LoggerLink* link, const QString& text) {
    // Nothing to key: the text is done at once, and PTT is left alone.
    if (CwKeyer::buildTimeline(text, 1.0f, 0.0f).empty()) {
        QTimer::singleShot(0, link, [link] { link->transmissionEnded(true); });
        return;
    }
    if (loggerOnAir && loggerOnAir != link)
        loggerOnAir->transmissionEnded(false);
    loggerOnAir = link;
    loggerItems = keyedItems(text);
    startingLoggerText = true;
    sendText(text);
    startingLoggerText = false;
    followLoggerTransmission();
}

void MainWindow::onLoggerCharKeyed() {
    if (!loggerOnAir || loggerItems.isEmpty())
        return;
    const QString consumed = loggerItems.takeFirst();
    loggerOnAir->characterKeyed(consumed, loggerItems.isEmpty());
}

void MainWindow::followLoggerTransmission() {
    if (startingLoggerText)
        return;
    // An abort from anyone stops every logger's text, what waits included.
    if (aborting) {
        loggerOnAir = nullptr;
        loggerItems.clear();
        for (LoggerLink* link : loggers)
            link->transmissionEnded(false);
    }
    const bool active = transmitActive();
    if (loggerOnAir && !active) {
        LoggerLink* link = loggerOnAir;
        loggerOnAir = nullptr;
        // Every character reported: the text went out whole.
        link->transmissionEnded(loggerItems.isEmpty());
        loggerItems.clear();
    }
    const bool other = active && !loggerOnAir;
    if (other == otherSenderActive)
        return;
    otherSenderActive = other;
    for (LoggerLink* link : loggers)
        link->otherSender(other);
}
