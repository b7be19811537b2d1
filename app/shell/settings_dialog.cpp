/*
 * Lets the user edit the shared settings record in a two-page dialog and writes the choices back
 * on request. The row helpers build a spin box with its limits and also register it in
 * numberFields, which remembers the value first shown, so that validation and storing can tell
 * changed rows from untouched ones. Pressing OK runs the pair checks and closes the dialog only
 * when they pass. Nothing reaches the record until store() is called; it repeats no check, so it
 * relies on an accepted dialog.
 */
#include "settings_dialog.h"

#include "dialog_style.h"
#include "settings.h"
#include "settings_ranges.h"
#include "station_page.h"

#include <QAudioDevice>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QMediaDevices>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Serves both as the data of the second interface entry and as the value the warning compares
// with, so the two cannot drift apart.
const QString ANY_HOST = QStringLiteral("0.0.0.0");

// Every row takes its range from the settings' table, so whatever the
// record holds can be shown as it is.
const SettingRange& rangeOf(const char* key) { return *settingRange(QLatin1String(key)); }

// Devices by description, the system default first. A stored device that is
// not present now stays listed and chosen, so OK keeps it.
QComboBox* deviceBox(const QList<QAudioDevice>& devices, const QString& stored, QWidget* parent) {
    auto* box = new QComboBox(parent);
    // The default entry carries an empty string, the same value the record uses for the system
    // default, so store() needs no special case.
    box->addItem(QStringLiteral("(System default)"), QString());
    for (const QAudioDevice& device : devices)
        box->addItem(device.description(), device.description());
    if (!stored.isEmpty() && box->findData(stored) < 0)
        box->addItem(QStringLiteral("%1 (not present)").arg(stored), stored);
    // findData gives -1 when nothing matches, and the lower bound of 0 turns that into the default
    // entry.
    box->setCurrentIndex(std::max(box->findData(stored), 0));
    return box;
}
}

// The key must exist in the range table, because rangeOf dereferences the lookup result without a
// test. The dialog owns the box, which keeps the pointer captured in numberFields valid as long as
// the dialog lives.
QDoubleSpinBox* SettingsDialog::decimalRow(const char* key, float Settings::*field, const QString& suffix) {
    const SettingRange& range = rangeOf(key);
    auto* box = new QDoubleSpinBox(this);
    box->setObjectName(QLatin1String(key));
    // The range has to come before the value: a new box stops at 99.99, so a tone of 800 set first
    // would be cut to 99.99.
    box->setRange(range.low, range.high);
    box->setSuffix(suffix);
    box->setValue(double(Settings::instance().*field));
    // The value is read back from the box, after its rounding to two decimals. A stored 700.126
    // shows as 700.13 and 700.13 is remembered, so an untouched row compares equal and the record
    // keeps 700.126.
    numberFields.push_back({key, [box] { return box->value(); }, box->value(),
                            [field](Settings& s, double v) { s.*field = float(v); }});
    return box;
}

// Works like decimalRow, but passes the number through double so that all rows share one list; a
// double holds each 32-bit int exactly.
QSpinBox* SettingsDialog::wholeRow(const char* key, int Settings::*field, const QString& suffix) {
    const SettingRange& range = rangeOf(key);
    auto* box = new QSpinBox(this);
    box->setObjectName(QLatin1String(key));
    box->setRange(int(range.low), int(range.high));
    box->setSuffix(suffix);
    box->setValue(Settings::instance().*field);
    numberFields.push_back({key, [box] { return double(box->value()); }, double(box->value()),
                            [field](Settings& s, double v) { s.*field = int(v); }});
    return box;
}

// Speeds are whole numbers in the dialog; a stored fraction stays unless
// the row is changed.
QSpinBox* SettingsDialog::speedRow(const char* key, float Settings::*field) {
    const SettingRange& range = rangeOf(key);
    auto* box = new QSpinBox(this);
    box->setObjectName(QLatin1String(key));
    box->setRange(int(range.low), int(range.high));
    box->setSuffix(QStringLiteral(" WPM"));
    // The conversion drops the fraction: a stored 18.7 shows as 18, and 18 is remembered as shown.
    // Changing the row to 19 stores 19; leaving it, or returning to 18, keeps 18.7.
    box->setValue(int(Settings::instance().*field));
    numberFields.push_back({key, [box] { return double(box->value()); }, double(box->value()),
                            [field](Settings& s, double v) { s.*field = float(v); }});
    return box;
}

// Gives the value the record would hold for this key after store(), so the pair check judges the
// outcome and not merely the displayed digits.
double SettingsDialog::candidate(const char* key) const {
    for (const NumberField& f : numberFields) {
        if (qstrcmp(f.key, key) != 0)
            continue;
        if (f.read() != f.shown)
            return f.read();
    }
    // An unchanged row falls through to here and is judged by the record's own value, including
    // any fraction the box does not show.
    for (const SettingPair& pair : SETTING_PAIRS) {
        if (qstrcmp(pair.lowKey, key) == 0)
            return double(Settings::instance().*pair.low);
        if (qstrcmp(pair.highKey, key) == 0)
            return double(Settings::instance().*pair.high);
    }
    // Reached only for an unchanged key that belongs to no pair; rangeError() asks for pair keys
    // alone.
    return 0.0;
}

// Checks only how two values relate, as each box already enforces its own limits. The first
// failing pair supplies the message; an empty string means all pairs are in order.
QString SettingsDialog::rangeError() const {
    for (const SettingPair& pair : SETTING_PAIRS) {
        // Narrowed to float because the record stores these fields as floats, so the comparison
        // sees what would be stored.
        if (!pairInOrder(pair, float(candidate(pair.lowKey)), float(candidate(pair.highKey))))
            return QStringLiteral("%1 must be %2 %3.")
                .arg(QLatin1String(pair.lowLabel),
                     pair.mayEqual ? QStringLiteral("at most") : QStringLiteral("below"),
                     QLatin1String(pair.highLabel));
    }
    return QString();
}

// On an error the dialog stays open with the message shown. A later successful attempt clears the
// label before closing.
void SettingsDialog::accept() {
    const QString error = rangeError();
    errorLabel->setText(error);
    errorLabel->setVisible(!error.isEmpty());
    if (error.isEmpty())
        QDialog::accept();
}

SettingsDialog::SettingsDialog(QWidget* parent) : QDialog(parent) {
    const Settings& s = Settings::instance();
    setWindowTitle(QStringLiteral("Settings"));
    setMinimumWidth(420);
    // The receive and API settings on the first page, the own station on the second.
    auto* outer = new QVBoxLayout(this);
    auto* pages = new QTabWidget(this);
    auto* general = new QWidget(pages);
    auto* form = new QFormLayout(general);
    station = new StationPage(pages);
    pages->addTab(general, QStringLiteral("General"));
    pages->addTab(station, QStringLiteral("Station"));
    outer->addWidget(pages);

    audioInput = deviceBox(QMediaDevices::audioInputs(), s.audioInputDevice, this);
    audioOutput = deviceBox(QMediaDevices::audioOutputs(), s.audioOutputDevice, this);

    const QString hz = QStringLiteral(" Hz");
    toneFreq = decimalRow("toneFreqHz", &Settings::toneFreqHz, hz);
    toneFreq->setSpecialValueText(QStringLiteral("800 Hz (default)"));
    toneMin = decimalRow("toneFreqMinHz", &Settings::toneFreqMinHz, hz);
    toneMax = decimalRow("toneFreqMaxHz", &Settings::toneFreqMaxHz, hz);
    wpmMin = speedRow("wpmMin", &Settings::wpmMin);
    wpmMin->setSpecialValueText(QStringLiteral("Auto"));
    wpmMax = speedRow("wpmMax", &Settings::wpmMax);
    afc = new QCheckBox(QStringLiteral("Enable AFC (auto freq control)"), this);
    afc->setChecked(s.useAFC);
    iqCancel = new QCheckBox(QStringLiteral("Enable IQ interference canceller"), this);
    iqCancel->setChecked(s.iqCancelEnabled);
    iqCancelMs = wholeRow("iqCancelMs", &Settings::iqCancelMs, QStringLiteral(" ms"));
    // Set by hand once, since toggled fires only on a change and the box was checked before the
    // connection existed.
    iqCancelMs->setEnabled(s.iqCancelEnabled);
    connect(iqCancel, &QCheckBox::toggled, iqCancelMs, &QWidget::setEnabled);
    waterfallMin = decimalRow("waterfallFreqMin", &Settings::waterfallFreqMin, hz);
    waterfallMax = decimalRow("waterfallFreqMax", &Settings::waterfallFreqMax, hz);

    wsEnabled = new QCheckBox(QStringLiteral("Enable WebSocket API (port below)"), this);
    wsEnabled->setChecked(s.wsEnabled);
    wsHost = new QComboBox(this);
    wsHost->addItem(QStringLiteral("localhost only (127.0.0.1)"), QStringLiteral("127.0.0.1"));
    wsHost->addItem(QStringLiteral("All interfaces (0.0.0.0)"), ANY_HOST);
    wsHost->setCurrentIndex(s.wsHost == ANY_HOST ? 1 : 0);
    wsPort = wholeRow("wsPort", &Settings::wsPort, QString());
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
    // The initial states were set before the connections, so this call brings the rows and the
    // warning into line with them.
    updateWebSocketRows();

    // Adding a row moves its widgets to the General page; the order here, not the order of
    // creation, decides the layout.
    form->addRow(QStringLiteral("Audio input:"), audioInput);
    form->addRow(QStringLiteral("Audio output (transmit):"), audioOutput);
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

    errorLabel = new QLabel(this);
    errorLabel->setObjectName(QStringLiteral("settingsError"));
    errorLabel->setStyleSheet(QStringLiteral("color: #cc4444;"));
    errorLabel->hide();
    form->addRow(errorLabel);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // accept is virtual, so this connection through the base class still runs the override with
    // its range check.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    outer->addWidget(buttons);
    setStyleSheet(dialogStyleSheet());
}

// Changes the record in memory only and does not call save(). The result tells the caller which of
// the audio input and the API server settings differ.
SettingsDialog::Changes SettingsDialog::store() const {
    Settings& s = Settings::instance();
    const QString chosenInput = audioInput->currentData().toString();
    const QString chosenHost = wsHost->currentData().toString();
    Changes changes;
    // Both comparisons must precede the assignments below; afterwards the record would equal the
    // widgets and no change would be seen.
    changes.audioInput = chosenInput != s.audioInputDevice;
    changes.webSocket =
        wsEnabled->isChecked() != s.wsEnabled || wsPort->value() != s.wsPort || chosenHost != s.wsHost;

    s.audioInputDevice = chosenInput;
    s.audioOutputDevice = audioOutput->currentData().toString();
    // Writing only changed rows protects stored values that the boxes rounded or truncated for
    // display.
    for (const NumberField& f : numberFields)
        if (f.read() != f.shown)
            f.write(s, f.read());
    s.useAFC = afc->isChecked();
    s.iqCancelEnabled = iqCancel->isChecked();
    s.wsEnabled = wsEnabled->isChecked();
    s.wsHost = chosenHost;
    s.wsAllowTransmit = wsAllowTransmit->isChecked();
    station->store(s);
    return changes;
}
