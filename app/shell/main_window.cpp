#include "main_window.h"

#include "multi_decoder_controller.h"

#include "audio_controller.h"
#include "cw_keyer.h"
#include "build_info.h"
#include "decode_view.h"
#include "decoder_controller.h"
#include "hamlib_controller.h"
#include "multi_decoder_controller.h"
#include "send_panel.h"
#include "settings.h"
#include "tx_controller.h"
#include "update_notifier.h"
#include "waterfall_widget.h"
#include "wav_recorder.h"
#include "window_style.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMenuBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

namespace {
constexpr int SETTINGS_NOTICE_MS = 20000;
}

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("Tarvik"));
    setMinimumSize(800, 600);
    decoder = new DecoderController(this);
    multiDecoder = new MultiDecoderController(this);
    audio = new AudioController(this);
    rig = new HamlibController(this);
    recorder = new WavRecorder(this);
    tx = new TxController(this);
    keyer = new CwKeyer(this);
    updateNotifier = new UpdateNotifier(updateEndpoint(), buildTimestamp(), this);
    buildWidgets();
    buildStatusBar();
    buildReceiveStatusFields();
    connectReceiveSide();
    connectBandMap();
    connectRigSide();
    connectTransmitSide();
    buildStation();
    buildMenus();
    setStyleSheet(mainWindowStyleSheet());
    applyStoredSettings();
    rebuildKeyingOutput();
    openTranscriptLog();
    restartAudio();
    // From the event loop, so the window shows before a slow rig answers.
    QTimer::singleShot(0, this, &MainWindow::connectRadio);
    startApi();
    startLoggers();
    connect(updateNotifier, &UpdateNotifier::updateAvailable, this, &MainWindow::onUpdateAvailable);
    updateNotifier->checkForUpdate();

    const Settings& s = Settings::instance();
    if (!s.loadNotice.isEmpty())
        statusBar()->showMessage(s.loadNotice, SETTINGS_NOTICE_MS);
    if (!s.windowGeometry.isEmpty())
        restoreGeometry(s.windowGeometry);
    if (!s.windowState.isEmpty())
        restoreState(s.windowState, 0);
}

MainWindow::~MainWindow() {
    // However the window ends, the transmitter is left unkeyed; the transmit
    // controller's own last report must not reach the parts dying with it.
    abortTransmit();
    disconnect(tx, nullptr, nullptr, nullptr);
    // Children die in creation order, the decoder before capture, so capture
    // must stop feeding them first.
    audio->clearConsumers();
    audio->stop();
    decoder->shutdown();
    // The rig closes as a child, after this window's own parts are gone: its
    // last connectionChanged must not reach them, nor the API's report of it.
    disconnect(rig, nullptr, nullptr, nullptr);
    // Children may spin the event loop while they die (an audio sink's
    // destructor does): nothing they or their timers emit then may reach
    // this window, which is no longer whole.
    for (QObject* child : findChildren<QObject*>())
        disconnect(child, nullptr, this, nullptr);
}

void MainWindow::buildWidgets() {
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);

    bannerLabel = new QLabel(central);
    bannerLabel->setAlignment(Qt::AlignCenter);
    bannerLabel->setStyleSheet(
        QStringLiteral("background: #3a2a00; color: #f0c040; padding: 4px; font-weight: bold;"));
    bannerLabel->hide();

    splitter = new QSplitter(Qt::Vertical, central);
    waterfall = new WaterfallWidget(splitter);
    decodeView = new DecodeView(splitter);
    splitter->addWidget(waterfall);
    splitter->addWidget(decodeView);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 2);
    splitter->setSizes({200, 350});

    sendPanel = new SendPanel(central);

    layout->addWidget(bannerLabel);
    layout->addWidget(splitter, 1);
    layout->addWidget(sendPanel, 0);
    setCentralWidget(central);
}

void MainWindow::buildStatusBar() {
    QStatusBar* bar = statusBar();
    freqLabel = new QLabel(QStringLiteral("Freq: —"), bar);
    wpmLabel = new QLabel(QStringLiteral("WPM: —"), bar);
    snrLabel = new QLabel(QStringLiteral("SNR: —"), bar);
    rigLabel = new QLabel(QStringLiteral("Rig: —"), bar);
    audioLabel = new QLabel(QStringLiteral("Audio: stopped"), bar);
    linkLabel = new QLabel(QStringLiteral("● OTA linked"), bar);
    linkLabel->setStyleSheet(QStringLiteral("color: #7fbf7f; padding: 0 8px; font-weight: bold;"));
    linkLabel->hide();
    bar->addWidget(freqLabel);
    bar->addWidget(wpmLabel);
    bar->addWidget(snrLabel);
    bar->addPermanentWidget(rigLabel);
    bar->addPermanentWidget(audioLabel);
    bar->addPermanentWidget(linkLabel);
    // The bar hides its readouts under a message only until the window is
    // shown, which shows them again beneath a start-up message; hidden and
    // shown here, they stay out of any message's way.
    connect(bar, &QStatusBar::messageChanged, this, [this](const QString& message) {
        for (QLabel* readout : {freqLabel, wpmLabel, snrLabel})
            readout->setVisible(message.isEmpty());
    });
}

void MainWindow::buildMenus() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    addTranscriptActions(file);
    addLogActions(file);
    QAction* settings = file->addAction(QStringLiteral("&Settings…"));
    settings->setShortcut(QKeySequence(QStringLiteral("Ctrl+,")));
    connect(settings, &QAction::triggered, this, &MainWindow::openSettings);
    file->addSeparator();
    QAction* quit = file->addAction(QStringLiteral("&Quit"));
    quit->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
    // Closing goes through closeEvent, so the settings are saved on quit too.
    connect(quit, &QAction::triggered, qApp, &QApplication::closeAllWindows);

    QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
    QAction* clear = view->addAction(QStringLiteral("&Clear Decode"));
    // Ctrl+L logs the QSO: a logger's habit must not clear the transcript.
    clear->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+L")));
    connect(clear, &QAction::triggered, this, &MainWindow::clearDecodeText);

    buildReceiveMenu();

    QMenu* rig = menuBar()->addMenu(QStringLiteral("&Rig"));
    connect(rig->addAction(QStringLiteral("&Radio Setup…")), &QAction::triggered, this,
            &MainWindow::openRadioSetup);
    connect(rig->addAction(QStringLiteral("CW &Keying…")), &QAction::triggered, this,
            &MainWindow::openKeyingSetup);

    buildStationMenu();

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    connect(help->addAction(QStringLiteral("&About…")), &QAction::triggered, this,
            &MainWindow::openAbout);
}

void MainWindow::connectReceiveSide() {
    connect(decoder, &DecoderController::characterDecoded, this, &MainWindow::onCharDecoded);
    connect(decoder, &DecoderController::wordPreview, this, &MainWindow::onWordPreview);
    connect(decoder, &DecoderController::provisionalText, decodeView, &DecodeView::showProvisional);
    connect(decoder, &DecoderController::statusUpdate, this, &MainWindow::onStatusUpdate);
    connect(waterfall, &WaterfallWidget::frequencyClicked, this, &MainWindow::onFrequencyClicked);
    connect(waterfall, &WaterfallWidget::freqRangeChanged, this, [](float minHz, float maxHz) {
        Settings& s = Settings::instance();
        s.waterfallFreqMin = minHz;
        s.waterfallFreqMax = maxHz;
        s.save();
    });
    connect(sendPanel, &SendPanel::wpmLockToggled, this, &MainWindow::onWpmLockToggled);
    connect(sendPanel, &SendPanel::wpmRescanClicked, this, &MainWindow::onRescanClicked);
    connect(audio, &AudioController::started, this, &MainWindow::onAudioStarted);
    connect(audio, &AudioController::error, this, &MainWindow::onAudioError);
    connect(decoder, &DecoderController::elementDecoded, this,
            [this](bool isMark, float durationMs, float) { onElementDecoded(isMark, durationMs); });
    connect(decodeView, &DecodeView::finalTextAppended, this,
            [this](const QString& text) { transcriptLog.append(text); });
    connect(sendPanel, &SendPanel::recordToggled, this, &MainWindow::onRecordToggled);
    // Queued: the recorder reports from inside its own write.
    connect(recorder, &WavRecorder::cutShort, this, &MainWindow::onRecordingCutShort,
            Qt::QueuedConnection);
    connect(recorder, &WavRecorder::continuedIn, this, &MainWindow::showRecordingFile);
}

void MainWindow::applyStoredSettings() {
    const Settings& s = Settings::instance();
    sendPanel->setWpm(s.txWpm);
    sendPanel->setToneHz(s.txToneFreqHz);
    sendPanel->setFarnsworth(s.useFarnsworth, s.farnsworthWpm);
    waterfall->setRxFreq(s.toneFreqHz);
    waterfall->setTxFreq(s.txToneFreqHz);
    waterfall->setFreqRange(s.waterfallFreqMin, s.waterfallFreqMax);
    // After the send panel's setters, whose change signals set the amplitude
    // to 0.8: the stored amplitude stays in force.
    tx->setSendParams(s.txWpm, s.txToneFreqHz, s.txAmplitude);
    tx->setFarnsworth(s.useFarnsworth, s.farnsworthWpm);
    waterfall->setGain(s.waterfallGain);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // A recording left open would keep zero sizes in its header; finishing
    // it here keeps the file a valid WAV.
    stopRecording();
    // The transmitter must not stay keyed while the program shuts down.
    abortTransmit();
    keyer->closeOutput();
    Settings& s = Settings::instance();
    s.windowGeometry = saveGeometry();
    s.windowState = saveState(0);
    s.waterfallGain = waterfall->gainDb();
    s.save();
    event->accept();
}

void MainWindow::onCharDecoded(char c, float confidence) {
    sinceLastChar.start();
    decodeView->appendDecoded(c, confidence);
}

void MainWindow::onWordPreview(QString text) { decodeView->showPreview(text); }

void MainWindow::clearDecodeText() { decodeView->clearTranscript(); }
