#ifndef TARVIK_WINDOW_PROBE_H
#define TARVIK_WINDOW_PROBE_H

// Test-only access to the main window's parts and to the decoder bridge's
// callback entry, so a test can publish a status as the library would.
#include "cw_keyer.h"
#include "audio_controller.h"
#include "band_map_window.h"
#include "decode_view.h"
#include "decoder_controller.h"
#include "hamlib_controller.h"
#include "main_window.h"
#include "multi_decoder_controller.h"
#include "send_panel.h"
#include "settings.h"
#include "tx_controller.h"
#include "waterfall_widget.h"

#include <QLabel>
#include <QPushButton>

class DecoderControllerProbe {
public:
    static void publishStatus(DecoderController* c, float hz, float wpm, float snr) {
        DecoderController::onStatus(hz, wpm, snr, c);
    }
    static void publishChar(DecoderController* c, char ch, float confidence) {
        DecoderController::onChar(ch, confidence, c);
    }
};

class MainWindowProbe {
public:
    explicit MainWindowProbe(MainWindow* window) : w(window) {}
    QLabel* freqLabel() const { return w->freqLabel; }
    QLabel* wpmLabel() const { return w->wpmLabel; }
    QLabel* snrLabel() const { return w->snrLabel; }
    QLabel* audioLabel() const { return w->audioLabel; }
    QLabel* linkLabel() const { return w->linkLabel; }
    QLabel* apiLabel() const { return w->apiLabel; }
    QLabel* bannerLabel() const { return w->bannerLabel; }
    WsServer* wsServer() const { return w->wsServer; }
    bool freqLocked() const { return w->freqLocked; }
    DecoderController* decoder() const { return w->decoder; }
    MultiDecoderController* multiDecoder() const { return w->multiDecoder; }
    BandMapWindow* bandMap() const { return w->bandMap; }
    WaterfallWidget* waterfall() const { return w->waterfall; }
    DecodeView* decodeView() const { return w->decodeView; }
    SendPanel* sendPanel() const { return w->sendPanel; }
    CwKeyer* keyer() const { return w->keyer; }
    TxController* tx() const { return w->tx; }
    HamlibController* rig() const { return w->rig; }
    QLabel* txLabel() const { return w->txLabel; }
    bool wpmLocked() const { return w->wpmLocked; }
    float wpmLockCenter() const { return w->wpmLockCenter; }
    QPushButton* button(const char* name) const {
        return w->sendPanel->findChild<QPushButton*>(QLatin1String(name));
    }
    // The decoder rebuilt from the settings, as a settings change does.
    void rebuildDecoder() {
        w->configureDecoder(Settings::instance().wpmMin, Settings::instance().wpmMax);
    }
    float captureRate() const { return w->audio->rate(); }
    // A block as the capture device would deliver it.
    void feed(const float* samples, int count, float rate) { w->onCapturedBlock(samples, count, rate); }
    // A character as the decoder would deliver it.
    void decoded(char c, float confidence = 1.0f) { emit w->decoder->characterDecoded(c, confidence); }
    // Capture keeps running, but its blocks no longer reach the window.
    void detachCapture() { w->audio->clearConsumers(); }
    QLabel* recordLabel() const { return w->recordLabel; }
    void publishStatus(float hz, float wpm, float snr) {
        DecoderControllerProbe::publishStatus(w->decoder, hz, wpm, snr);
    }
    void publishChar(char c, float confidence) {
        DecoderControllerProbe::publishChar(w->decoder, c, confidence);
    }

private:
    MainWindow* w;
};

#endif
