// The WebSocket API's side of the main window: starting the server, the
// operations its commands drive and the events the window reports.
#include "main_window.h"

#include "audio_controller.h"
#include "decoder_controller.h"
#include "hamlib_controller.h"
#include "linked_tuning.h"
#include "send_panel.h"
#include "settings.h"
#include "tx_controller.h"
#include "waterfall_scale.h"
#include "waterfall_widget.h"
#include "ws_server.h"

#include <QDebug>
#include <QLabel>
#include <QStatusBar>

namespace {
// Times in milliseconds for status bar messages. A failure to listen stays twice as long as a
// success, since nothing else in the window reports it here.
constexpr int LISTEN_OK_MS = 4000;
constexpr int LISTEN_FAILED_MS = 8000;
constexpr int ORIGIN_REFUSED_MS = 5000;
constexpr int CLIENT_LOG_MS = 5000;
}

// Builds the server even when the API is switched off in the settings; only listening depends on
// wsEnabled. The decoder, rig, transmitter and status bar must already exist, because their
// signals are connected here and the client label is filled at once.
void MainWindow::startApi() {
    wsServer = new WsServer(this, this);
    // The server gets the transmitter's own length limit, so the two agree on how long a text may
    // be.
    wsServer->setMaxSendChars(TxController::MAX_TEXT_CHARS);
    connect(wsServer, &WsServer::configSetRequested, this, &MainWindow::applyConfig);
    connect(wsServer, &WsServer::decoderFrequencyRequested, this, &MainWindow::setDecoderFrequency);
    connect(wsServer, &WsServer::sendTextRequested, this, &MainWindow::sendText);
    connect(wsServer, &WsServer::abortRequested, this, &MainWindow::abortTransmit);
    connect(wsServer, &WsServer::radioConnectRequested, this, &MainWindow::connectRadio);
    connect(wsServer, &WsServer::radioDisconnectRequested, this, &MainWindow::disconnectRadio);
    connect(wsServer, &WsServer::radioFrequencyRequested, this, &MainWindow::setRadioFrequencyKhz);
    connect(wsServer, &WsServer::centerRequested, this, &MainWindow::centerOnSignal);
    connect(wsServer, &WsServer::pttRequested, this, &MainWindow::setRadioPtt);
    connect(wsServer, &WsServer::linkTuneRequested, this, &MainWindow::tuneLinked);
    connect(wsServer, &WsServer::linkAnnounced, this, &MainWindow::showLinkIndicator);
    connect(wsServer, &WsServer::linkReleased, this, &MainWindow::hideLinkIndicator);
    // Anyone on the machine may connect and transmit: the window shows who is.
    apiLabel = new QLabel(statusBar());
    apiLabel->setObjectName(QStringLiteral("apiLabel"));
    statusBar()->addPermanentWidget(apiLabel);
    // Filled once by hand, because clientsChanged is connected only on the next line.
    showApiClients();
    connect(wsServer, &WsServer::clientsChanged, this, &MainWindow::showApiClients);
    // Each line goes both to the log and to the status bar. Without noquote(), QDebug would print
    // the string in quotation marks with its special characters escaped.
    connect(wsServer, &WsServer::logLine, this, [this](const QString& line) {
        qInfo().noquote() << line;
        statusBar()->showMessage(line, CLIENT_LOG_MS);
    });
    connect(wsServer, &WsServer::originRefused, this, [this](const QString& origin) {
        statusBar()->showMessage(QStringLiteral("WebSocket API: refused connection from %1").arg(origin),
                                 ORIGIN_REFUSED_MS);
    });

    connect(decoder, &DecoderController::characterDecoded, wsServer, &WsServer::notifyCharDecoded);
    connect(decoder, &DecoderController::provisionalText, wsServer, &WsServer::notifyProvisional);
    connect(decoder, &DecoderController::statusUpdate, wsServer, &WsServer::notifyStatusUpdate);
    // Inside connectRig, so a radio.connect command's event precedes its reply.
    connect(rig, &HamlibController::connectionChanged, wsServer, [this](bool connected) {
        // The rig counts in Hz and the API in kHz: 14025000 becomes 14025.0. Dividing as double
        // keeps the part below one kHz.
        if (connected)
            wsServer->notifyRadioConnected(double(rig->knownFrequencyHz()) / 1000.0);
        else
            wsServer->notifyRadioDisconnected();
    });
    // With wsServer as the context object, Qt drops this connection when the server is destroyed,
    // so the lambda cannot outlive the object it calls.
    connect(rig, &HamlibController::frequencyChanged, wsServer,
            [this](qint64 hz) { wsServer->notifyRadioFrequency(double(hz) / 1000.0); });
    connect(rig, &HamlibController::pttChanged, wsServer, &WsServer::notifyPttChanged);
    // Reported from the transmitter's own signal, not from the sendText handler, so clients hear
    // of the actual start and end rather than of the request.
    connect(tx, &TxController::transmittingChanged, wsServer, [this](bool on) {
        if (on)
            wsServer->notifyTxStarted();
        else
            wsServer->notifyTxFinished();
    });

    // Listening comes last, when every command and event is already connected, so the first client
    // finds a complete server.
    if (Settings::instance().wsEnabled)
        listenApi();
}

void MainWindow::showApiClients() {
    const QStringList addresses = wsServer->clientAddresses();
    // Only a count of exactly one takes the singular; an empty list reads "API: 0 clients".
    apiLabel->setText(addresses.size() == 1 ? QStringLiteral("API: 1 client")
                                            : QStringLiteral("API: %1 clients").arg(addresses.size()));
    apiLabel->setToolTip(addresses.isEmpty() ? QStringLiteral("No API clients connected")
                                             : addresses.join(QLatin1Char('\n')));
}

// A failure is only shown: the server object stays, and the rest of the window carries on without
// API clients.
void MainWindow::listenApi() {
    const Settings& s = Settings::instance();
    if (wsServer->listen(quint16(s.wsPort), s.wsHost))
        statusBar()->showMessage(
            QStringLiteral("WebSocket API listening on %1:%2").arg(s.wsHost).arg(s.wsPort), LISTEN_OK_MS);
    else
        statusBar()->showMessage(QStringLiteral("WebSocket API: failed to listen on port %1").arg(s.wsPort),
                                 LISTEN_FAILED_MS);
}

// Takes a partial config: a key that is absent leaves its setting alone. Most values are stored
// and handed on one by one, while changes to the decoder are collected into a single rebuild.
// Saving and the notification to clients come last, so both cover the whole set.
void MainWindow::applyConfig(const QJsonObject& config) {
    Settings& s = Settings::instance();
    auto has = [&config](const char* key) { return config.contains(QLatin1String(key)); };
    auto number = [&config](const char* key) {
        return static_cast<float>(config.value(QLatin1String(key)).toDouble());
    };
    // QJsonValue::toInt gives 0 for anything that is not a whole number, so 22.5 arrives as 0, not
    // 22.
    auto whole = [&config](const char* key) { return config.value(QLatin1String(key)).toInt(); };
    auto flag = [&config](const char* key) { return config.value(QLatin1String(key)).toBool(); };
    bool rebuild = false;

    // Each key is paired with a pointer to the Settings member it fills, so one loop body serves
    // all three.
    for (auto [key, field] : {std::pair{"toneFreqHz", &Settings::toneFreqHz},
                              std::pair{"toneFreqMinHz", &Settings::toneFreqMinHz},
                              std::pair{"toneFreqMaxHz", &Settings::toneFreqMaxHz}}) {
        if (has(key)) {
            s.*field = number(key);
            rebuild = true;
        }
    }
    for (auto [key, field] : {std::pair{"wpmMin", &Settings::wpmMin}, std::pair{"wpmMax", &Settings::wpmMax}}) {
        if (has(key)) {
            s.*field = number(key);
            // A held lock keeps the decoder within its own speed range, so it is let go before new
            // limits are applied.
            if (wpmLocked)
                dropWpmLock();
            rebuild = true;
        }
    }
    // The slot flips the lock, so it is called only when the requested state differs; a repeated
    // "wpmLock": true would otherwise release it. Placed after the speed limits, the comparison
    // sees the lock as they left it.
    if (has("wpmLock") && flag("wpmLock") != wpmLocked)
        onWpmLockToggled();
    if (has("useAFC")) {
        s.useAFC = flag("useAFC");
        rebuild = true;
    }
    if (has("squelch")) {
        s.squelch = number("squelch");
        rebuild = true;
    }
    // The send panel's own change signals pass the amplitude 0.8; the
    // explicit call after them keeps the stored one.
    if (has("txToneFreqHz")) {
        s.txToneFreqHz = number("txToneFreqHz");
        sendPanel->setToneHz(s.txToneFreqHz);
        tx->setSendParams(s.txWpm, s.txToneFreqHz, s.txAmplitude);
        waterfall->setTxFreq(s.txToneFreqHz);
    }
    if (has("txWpm")) {
        s.txWpm = whole("txWpm");
        sendPanel->setWpm(s.txWpm);
        tx->setSendParams(s.txWpm, s.txToneFreqHz, s.txAmplitude);
    }
    if (has("useFarnsworth")) {
        s.useFarnsworth = flag("useFarnsworth");
        // Switch and speed travel together, so changing one passes the stored value of the other.
        tx->setFarnsworth(s.useFarnsworth, s.farnsworthWpm);
    }
    if (has("farnsworthWpm")) {
        s.farnsworthWpm = whole("farnsworthWpm");
        tx->setFarnsworth(s.useFarnsworth, s.farnsworthWpm);
    }
    if (has("audioInputDevice"))
        s.audioInputDevice = config.value(QLatin1String("audioInputDevice")).toString();
    if (has("waterfallFreqMin")) {
        s.waterfallFreqMin = number("waterfallFreqMin");
        // The waterfall takes both ends at once; the one not being changed comes from the
        // settings.
        waterfall->setFreqRange(s.waterfallFreqMin, s.waterfallFreqMax);
    }
    if (has("waterfallFreqMax")) {
        s.waterfallFreqMax = number("waterfallFreqMax");
        waterfall->setFreqRange(s.waterfallFreqMin, s.waterfallFreqMax);
    }
    if (has("waterfallGain")) {
        s.waterfallGain = number("waterfallGain");
        waterfall->setGain(s.waterfallGain);
    }

    // One rebuild however many decoder keys came, with the new values already stored for
    // configureDecoder to read.
    if (rebuild)
        configureDecoder(s.wpmMin, s.wpmMax);
    // Tests for the key, not for a different name, so sending the current device again also
    // reopens capture. A name that matches no device falls back to the default input in
    // restartAudio.
    if (has("audioInputDevice"))
        restartAudio();
    s.save();
    // wsServer is null until startApi has run.
    if (wsServer)
        wsServer->notifyConfigChanged();
}

// Moves the rig, not the decoder: the dial is chosen so that the linked frequency is heard at the
// tone the decoder is on now. Without a connected rig the request is dropped silently.
void MainWindow::tuneLinked(const QString& mode, double freqKhz) {
    if (!radioConnected())
        return;
    const float d = decoder->frequencyHz();
    const std::optional<long long> rigHz = linkedRigFrequencyHz(mode, freqKhz, d);
    // No dial could be worked out for this mode and frequency, so rig, label and lock all stay as
    // they were.
    if (!rigHz)
        return;
    retuneRig(*rigHz);
    freqLabel->setText(QStringLiteral("Freq: %1 Hz (linked)").arg(waterfall::wholeHertz(d)));
    // From here decoderFrequency() answers with the waterfall's tone, which the next line sets to
    // the same d.
    freqLocked = true;
    waterfall->setRxFreq(d);
}

void MainWindow::showLinkIndicator(const QString& controller) {
    // Changed together with the label, so isLinked() agrees with what the window shows. A second
    // call with another name just replaces the text.
    linked = true;
    linkLabel->setText(QStringLiteral("● %1 linked").arg(controller));
    linkLabel->show();
}

void MainWindow::hideLinkIndicator() {
    linked = false;
    linkLabel->hide();
}

bool MainWindow::audioRunning() const { return audio->isActive(); }
// A fixed tone is what the decoder listens on and what the status bar shows;
// the decoder's own report lags it by up to a second of audio.
float MainWindow::decoderFrequency() const {
    return freqLocked ? waterfall->rxHz() : decoder->frequencyHz();
}
// The decoder's measured speed even while the speed is locked; the centre of the lock is reported
// separately by speedLockCenter().
float MainWindow::decoderWpm() const { return decoder->wordsPerMinute(); }
float MainWindow::decoderSnr() const { return decoder->snr(); }
