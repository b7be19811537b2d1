#include "settings_dialog.h"

#include "dialog_style.h"
#include "settings.h"

#include <QAudioDevice>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QMediaDevices>
#include <QSpinBox>

#include <algorithm>

namespace {

const QString ANY_HOST = QStringLiteral("0.0.0.0");

QDoubleSpinBox* hertzBox(double min, double max, float value, QWidget* parent) {
    auto* box = new QDoubleSpinBox(parent);
    box->setRange(min, max);
    box->setSuffix(QStringLiteral(" Hz"));
    box->setValue(double(value));
    return box;
}

QSpinBox* wholeBox(int min, int max, const QString& suffix, int value, QWidget* parent) {
    auto* box = new QSpinBox(parent);
    box->setRange(min, max);
    box->setSuffix(suffix);
    box->setValue(value);
    return box;
}
}

SettingsDialog::SettingsDialog(QWidget* parent) : QDialog(parent) {
    const Settings& s = Settings::instance();
    setWindowTitle(QStringLiteral("Settings"));
    setMinimumWidth(420);
    auto* form = new QFormLayout(this);

    audioInput = new QComboBox(this);
    audioInput->addItem(QStringLiteral("(System default)"), QString());
    for (const QAudioDevice& device : QMediaDevices::audioInputs())
        audioInput->addItem(device.description(), device.description());
    const int stored = s.audioInputDevice.isEmpty() ? -1 : audioInput->findData(s.audioInputDevice);
    audioInput->setCurrentIndex(std::max(stored, 0));

    toneFreq = hertzBox(100, 3000, s.toneFreqHz, this);
    toneMin = hertzBox(50, 2000, s.toneFreqMinHz, this);
    toneMax = hertzBox(100, 4000, s.toneFreqMaxHz, this);
    wpmMin = wholeBox(2, 30, QStringLiteral(" WPM"), int(s.wpmMin), this);
    wpmMax = wholeBox(10, 50, QStringLiteral(" WPM"), int(s.wpmMax), this);
    afc = new QCheckBox(QStringLiteral("Enable AFC (auto freq control)"), this);
    afc->setChecked(s.useAFC);
    iqCancel = new QCheckBox(QStringLiteral("Enable IQ interference canceller"), this);
    iqCancel->setChecked(s.iqCancelEnabled);
    iqCancelMs = wholeBox(50, 5000, QStringLiteral(" ms"), s.iqCancelMs, this);
    iqCancelMs->setEnabled(s.iqCancelEnabled);
    connect(iqCancel, &QCheckBox::toggled, iqCancelMs, &QWidget::setEnabled);
    waterfallMin = hertzBox(50, 3000, s.waterfallFreqMin, this);
    waterfallMax = hertzBox(100, 8000, s.waterfallFreqMax, this);

    wsEnabled = new QCheckBox(QStringLiteral("Enable WebSocket API (port below)"), this);
    wsEnabled->setChecked(s.wsEnabled);
    wsHost = new QComboBox(this);
    wsHost->addItem(QStringLiteral("localhost only (127.0.0.1)"), QStringLiteral("127.0.0.1"));
    wsHost->addItem(QStringLiteral("All interfaces (0.0.0.0)"), ANY_HOST);
    wsHost->setCurrentIndex(s.wsHost == ANY_HOST ? 1 : 0);
    wsPort = wholeBox(1024, 65535, QString(), s.wsPort, this);
    wsAllowTransmit = new QCheckBox(QStringLiteral("Let API clients transmit (tx.send)"), this);
    wsAllowTransmit->setChecked(s.wsAllowTransmit);
    // The API has no authentication, so opening it to the network is worth
    // a word where the choice is made.
    wsWarning = new QLabel(
        QStringLiteral("Warning: any host on the network can then key the transmitter."), this);
    wsWarning->setStyleSheet(QStringLiteral("color: #cc4444;"));
    auto updateWebSocketRows = [this] {
        wsHost->setEnabled(wsEnabled->isChecked());
        wsPort->setEnabled(wsEnabled->isChecked());
        wsWarning->setVisible(wsHost->currentData().toString() == ANY_HOST);
    };
    connect(wsEnabled, &QCheckBox::toggled, this, updateWebSocketRows);
    connect(wsHost, &QComboBox::currentIndexChanged, this, updateWebSocketRows);
    updateWebSocketRows();

    form->addRow(QStringLiteral("Audio input:"), audioInput);
    form->addRow(QStringLiteral("Default RX tone:"), toneFreq);
    form->addRow(QStringLiteral("Tone search min:"), toneMin);
    form->addRow(QStringLiteral("Tone search max:"), toneMax);
    form->addRow(QStringLiteral("WPM min:"), wpmMin);
    form->addRow(QStringLiteral("WPM max:"), wpmMax);
    form->addRow(QString(), afc);
    form->addRow(QString(), iqCancel);
    form->addRow(QStringLiteral("Cancel time constant:"), iqCancelMs);
    form->addRow(QStringLiteral("Waterfall min Hz:"), waterfallMin);
    form->addRow(QStringLiteral("Waterfall max Hz:"), waterfallMax);
    form->addRow(QStringLiteral("WebSocket API:"), wsEnabled);
    form->addRow(QStringLiteral("WS Interface:"), wsHost);
    form->addRow(QString(), wsWarning);
    form->addRow(QStringLiteral("WS Port:"), wsPort);
    form->addRow(QString(), wsAllowTransmit);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
    setStyleSheet(dialogStyleSheet());
}

SettingsDialog::Changes SettingsDialog::store() const {
    Settings& s = Settings::instance();
    const QString chosenInput = audioInput->currentData().toString();
    const QString chosenHost = wsHost->currentData().toString();
    Changes changes;
    changes.audioInput = chosenInput != s.audioInputDevice;
    changes.webSocket =
        wsEnabled->isChecked() != s.wsEnabled || wsPort->value() != s.wsPort || chosenHost != s.wsHost;

    s.audioInputDevice = chosenInput;
    s.toneFreqHz = float(toneFreq->value());
    s.toneFreqMinHz = float(toneMin->value());
    s.toneFreqMaxHz = float(toneMax->value());
    s.wpmMin = float(wpmMin->value());
    s.wpmMax = float(wpmMax->value());
    s.useAFC = afc->isChecked();
    s.iqCancelEnabled = iqCancel->isChecked();
    s.iqCancelMs = iqCancelMs->value();
    s.waterfallFreqMin = float(waterfallMin->value());
    s.waterfallFreqMax = float(waterfallMax->value());
    s.wsEnabled = wsEnabled->isChecked();
    s.wsHost = chosenHost;
    s.wsPort = wsPort->value();
    s.wsAllowTransmit = wsAllowTransmit->isChecked();
    return changes;
}
