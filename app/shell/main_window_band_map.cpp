// The band map: the multi-signal decoder on the capture audio, its spots
// listed and sent to API clients, a click on one tuned like a waterfall click.
#include "main_window.h"

#include "audio_controller.h"
#include "band_map_window.h"
#include "hamlib_controller.h"
#include "multi_decoder_controller.h"
#include "settings.h"
#include "waterfall_widget.h"
#include "ws_server.h"

#include <QDateTime>

#include <algorithm>

namespace {
// As long as the spot finder waits before spotting a call there again.
constexpr qint64 CALL_LABEL_S = 600;
}

void MainWindow::connectBandMap() {
    bandMap = new BandMapWindow(this);
    connect(bandMap, &BandMapWindow::shownChanged, this, [this](bool) { updateMultiDecoder(); });
    connect(bandMap, &BandMapWindow::spotClicked, this, &MainWindow::onSpotClicked);
    connect(multiDecoder, &MultiDecoderController::spotFound, bandMap, &BandMapWindow::addSpot);
    connect(multiDecoder, &MultiDecoderController::spotFound, this, &MainWindow::updateCallLabels);
    connect(multiDecoder, &MultiDecoderController::spotFound, this,
            [this](const QString& call, double freqKhz, float snrDb, float wpm, qint64 timeS, bool cq) {
                if (wsServer)
                    wsServer->notifySpot(call, freqKhz, snrDb, wpm, timeS, cq);
            });
}

void MainWindow::updateMultiDecoder() {
    const bool wanted = bandMap->isVisible() || Settings::instance().bandMapAlways;
    if (!wanted || !captureRunning) {
        multiDecoder->stop();
        updateCallLabels();
        return;
    }
    if (multiDecoder->isRunning())
        return;
    multiDecoder->start(audio->rate());
    updateBandMapDial();
}

void MainWindow::updateBandMapDial() {
    if (!multiDecoder->isRunning())
        return;
    const qint64 dialHz = rig->knownFrequencyHz();
    const RigSideband sideband = dialHz > 0 ? rig->sideband() : RigSideband::None;
    if (sideband == RigSideband::None)
        multiDecoder->setDial(double(Settings::instance().dialFreqKhz), true);
    else
        multiDecoder->setDial(double(dialHz) / 1000.0, sideband == RigSideband::Upper);
    const double low = multiDecoder->frequencyKhz(multiDecoder->toneMinHz());
    const double high = multiDecoder->frequencyKhz(multiDecoder->toneMaxHz());
    bandMap->setPassband(std::min(low, high), std::max(low, high));
    updateCallLabels();
}

void MainWindow::updateCallLabels() {
    std::vector<WaterfallWidget::CallLabel> labels;
    if (multiDecoder->isRunning()) {
        const qint64 since = QDateTime::currentSecsSinceEpoch() - CALL_LABEL_S;
        for (const BandMapWindow::Heard& h : bandMap->heardSince(since))
            labels.push_back({multiDecoder->toneHz(h.freqKhz), h.call});
    }
    waterfall->setCallLabels(labels);
}

// The station's tone under the dial of now, so a spot found before the rig
// moved is still tuned where the station is.
void MainWindow::onSpotClicked(double freqKhz) {
    const float toneHz = multiDecoder->isRunning() ? multiDecoder->toneHz(freqKhz) : 0.0f;
    if (toneHz > 0.0f)
        onFrequencyClicked(toneHz);
}
