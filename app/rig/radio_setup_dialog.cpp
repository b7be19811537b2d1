/*
 * Lets the operator choose a Hamlib rig, its serial line settings and its PTT method, and connect
 * to it or test it. Construction builds the widgets, lists the ports and then loads the stored
 * settings, each step needing the one before. From then on m_selected_model holds the chosen model
 * while the other widgets hold their own values, and formConfig gathers both into the RigConfig
 * that is stored or handed to the controller. The controller answers through its connectionChanged
 * and error signals, which drive the status line. Connect, Close and rejecting the dialog store
 * the form; Test does not.
 */
#include "radio_setup_dialog.h"

#include "dialog_style.h"
#include "hamlib_controller.h"
#include "rig_list.h"
#include "rig_log.h"
#include "rig_settings.h"
#include "serial_port_list.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include <utility>

namespace {
constexpr const char* AMBER = "#c9a84c";
constexpr const char* GREEN = "#7fbf7f";
constexpr const char* RED = "#cc4444";
// Must be one of the rates in baudCombo, since loadSettings looks it up there when the stored rate
// is not listed.
constexpr int FALLBACK_BAUD = 9600;
constexpr int NO_RIG_MODEL = RigConfig::NO_RIG;

using Items = std::initializer_list<std::pair<const char*, int>>;

// Each item carries its number as item data, so the texts can change without touching stored
// settings. The parent owns the combo.
QComboBox* makeCombo(QWidget* parent, const char* name, Items items) {
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QLatin1String(name));
    for (const auto& [text, value] : items)
        combo->addItem(QString::fromUtf8(text), value);
    return combo;
}

// The item holding `value`, or none.
void selectValue(QComboBox* combo, int value) { combo->setCurrentIndex(combo->findData(value)); }

// A stored value that matches no item leaves the combo without a selection, which reads back as 0.
int selectedValue(const QComboBox* combo) {
    return combo->currentIndex() < 0 ? 0 : combo->currentData().toInt();
}

}

RadioSetupDialog::RadioSetupDialog(HamlibController* rigController, QWidget* parent)
    : QDialog(parent), controller(rigController) {
    setWindowTitle(QStringLiteral("Radio Setup"));
    setMinimumWidth(520);
    rigs = HamlibController::availableRigs();
    buildWidgets();
    // Runs before loadSettings, which looks for the stored port among the listed ones.
    refreshPorts();
    loadSettings();
    setStyleSheet(dialogStyleSheet());
    connect(controller, &HamlibController::connectionChanged, this,
            &RadioSetupDialog::onConnectionChanged);
    connect(controller, &HamlibController::error, this, &RadioSetupDialog::onHamlibError);
    // The signals report changes only, so a rig connected before the dialog opened has to be read
    // once here.
    onConnectionChanged(controller->isConnected());
}

void RadioSetupDialog::buildWidgets() {
    auto* layout = new QVBoxLayout(this);
    statusLabel = new QLabel(this);
    statusLabel->setObjectName(QStringLiteral("statusLabel"));
    statusLabel->setAlignment(Qt::AlignCenter);
    statusLabel->setWordWrap(true);
    statusLabel->setStyleSheet(QStringLiteral("font-weight: bold; padding: 4px;"));
    layout->addWidget(statusLabel);

    auto* form = new QFormLayout;
    auto* modelBox = new QVBoxLayout;
    modelBox->setSpacing(2);
    rigFilter = new QLineEdit(this);
    rigFilter->setObjectName(QStringLiteral("rigFilter"));
    rigFilter->setPlaceholderText(QStringLiteral("Filter rigs…"));
    rigFilter->setClearButtonEnabled(true);
    rigCombo = new QComboBox(this);
    rigCombo->setObjectName(QStringLiteral("rigCombo"));
    modelBox->addWidget(rigFilter);
    modelBox->addWidget(rigCombo);
    form->addRow(QStringLiteral("Rig model:"), modelBox);

    auto* portBox = new QHBoxLayout;
    portCombo = new QComboBox(this);
    portCombo->setObjectName(QStringLiteral("portCombo"));
    // Editable because a port need not be a listed serial device: a network rig takes an address
    // here.
    portCombo->setEditable(true);
    refreshButton = new QPushButton(QStringLiteral("Refresh"), this);
    refreshButton->setObjectName(QStringLiteral("refreshButton"));
    refreshButton->setFixedWidth(70);
    portBox->addWidget(portCombo, 1);
    portBox->addWidget(refreshButton);
    form->addRow(QStringLiteral("Serial port:"), portBox);

    baudCombo = makeCombo(this, "baudCombo",
                          {{"1200", 1200}, {"2400", 2400}, {"4800", 4800}, {"9600", 9600},
                           {"19200", 19200}, {"38400", 38400}, {"57600", 57600},
                           {"115200", 115200}});
    dataBitsCombo = makeCombo(this, "dataBitsCombo", {{"7", 7}, {"8", 8}});
    stopBitsCombo = makeCombo(this, "stopBitsCombo", {{"1", 1}, {"2", 2}});
    // These numbers are the codes the controller's parityOf, handshakeOf and signalOf translate,
    // so a change here needs the same change there.
    parityCombo = makeCombo(this, "parityCombo", {{"None", 0}, {"Odd", 1}, {"Even", 2}});
    handshakeCombo = makeCombo(this, "handshakeCombo",
                               {{"None", 0}, {"XON/XOFF", 1}, {"Hardware (RTS/CTS)", 2}});
    dtrCombo = makeCombo(this, "dtrCombo", {{"Unset", 0}, {"On", 1}, {"Off", 2}});
    rtsCombo = makeCombo(this, "rtsCombo", {{"Unset", 0}, {"On", 1}, {"Off", 2}});
    pttCombo = makeCombo(this, "pttCombo",
                         {{"VOX / None", RigPttVox}, {"CAT (rig command)", RigPttCat},
                          {"DTR line", RigPttDtr}, {"RTS line", RigPttRts}});
    form->addRow(QStringLiteral("Baud rate:"), baudCombo);
    form->addRow(QStringLiteral("Data bits:"), dataBitsCombo);
    form->addRow(QStringLiteral("Stop bits:"), stopBitsCombo);
    form->addRow(QStringLiteral("Parity:"), parityCombo);
    form->addRow(QStringLiteral("Handshake:"), handshakeCombo);
    form->addRow(QStringLiteral("DTR state:"), dtrCombo);
    form->addRow(QStringLiteral("RTS state:"), rtsCombo);
    form->addRow(QStringLiteral("PTT type:"), pttCombo);
    layout->addLayout(form);

    auto* buttons = new QHBoxLayout;
    connectButton = new QPushButton(QStringLiteral("Connect"), this);
    connectButton->setObjectName(QStringLiteral("connectButton"));
    testButton = new QPushButton(QStringLiteral("Test"), this);
    testButton->setObjectName(QStringLiteral("testButton"));
    closeButton = new QPushButton(QStringLiteral("Close"), this);
    closeButton->setObjectName(QStringLiteral("closeButton"));
    buttons->addWidget(connectButton);
    buttons->addWidget(testButton);
    buttons->addStretch();
    buttons->addWidget(closeButton);
    layout->addLayout(buttons);

    connect(rigFilter, &QLineEdit::textChanged, this, &RadioSetupDialog::onRigFilterChanged);
    // Filling the combo fires this signal as well; the populating flag makes the slot ignore it.
    connect(rigCombo, &QComboBox::currentIndexChanged, this, &RadioSetupDialog::onModelIndexChanged);
    // Picking the entry already shown changes no index, yet the user chose it.
    connect(rigCombo, &QComboBox::activated, this, &RadioSetupDialog::onModelIndexChanged);
    connect(refreshButton, &QPushButton::clicked, this, &RadioSetupDialog::refreshPorts);
    connect(connectButton, &QPushButton::clicked, this, &RadioSetupDialog::onConnectClicked);
    connect(testButton, &QPushButton::clicked, this, &RadioSetupDialog::onTestClicked);
    connect(closeButton, &QPushButton::clicked, this, [this] {
        storeSettings();
        accept();
    });
}

void RadioSetupDialog::loadSettings() {
    const RigConfig stored = storedRigConfig();
    // Set before the combo is filled, because populateRigCombo selects the entry by this member.
    m_selected_model = stored.model;
    populateRigCombo(rigFilter->text());
    // A stored port that is absent now, such as an unplugged adapter, is kept as typed text and so
    // survives the next save.
    const int port = portCombo->findText(stored.port);
    if (port >= 0)
        portCombo->setCurrentIndex(port);
    else
        portCombo->setEditText(stored.port);
    const int baud = baudCombo->findData(stored.baud);
    baudCombo->setCurrentIndex(baud >= 0 ? baud : baudCombo->findData(FALLBACK_BAUD));
    selectValue(dataBitsCombo, stored.dataBits);
    selectValue(stopBitsCombo, stored.stopBits);
    selectValue(parityCombo, stored.parity);
    selectValue(handshakeCombo, stored.handshake);
    selectValue(dtrCombo, stored.dtrState);
    selectValue(rtsCombo, stored.rtsState);
    selectValue(pttCombo, stored.pttType);
}

// Rebuilds the list for a filter and reselects the current model. If the filter hides that model,
// the first entry left takes its place and becomes the selection. With model 2 chosen and a filter
// that only model 7 matches, restoreIndex stays -1, index 0 is shown and m_selected_model becomes
// 7.
void RadioSetupDialog::populateRigCombo(const QString& filter) {
    qCDebug(rigLog) << "populateRigCombo: m_selected_model=" << m_selected_model << "rigs=" << rigs.size();
    // Clearing the combo and adding its first item both change the current index. Without the
    // flag, onModelIndexChanged would overwrite m_selected_model before the loop has compared it.
    populating = true;
    rigCombo->clear();
    // "No rig" is a choice of its own, so that nothing connects until the
    // user picks a rig; a stored model Hamlib no longer lists stays visible,
    // so that the entry shown is always the model that would be used.
    QStringList entries{QStringLiteral("%1 — No rig").arg(NO_RIG_MODEL)};
    if (m_selected_model != NO_RIG_MODEL &&
        std::none_of(rigs.cbegin(), rigs.cend(),
                     [this](const QString& entry) { return rigModelOf(entry) == m_selected_model; }))
        entries.append(QStringLiteral("%1 — (not in Hamlib's list)").arg(m_selected_model));
    entries.append(rigs);
    int restoreIndex = -1;
    for (const QString& entry : std::as_const(entries)) {
        if (!filter.isEmpty() && !entry.contains(filter, Qt::CaseInsensitive))
            continue;
        // The entries made above begin with the model number just as Hamlib's do, so one parser
        // serves them all.
        const int model = rigModelOf(entry);
        // The count before adding is the index this entry is about to get in the filtered list.
        // The first match wins if a model number occurs twice.
        if (restoreIndex < 0 && model == m_selected_model)
            restoreIndex = rigCombo->count();
        rigCombo->addItem(entry, model);
    }
    if (rigs.isEmpty())
        rigCombo->addItem(QStringLiteral("(Hamlib not available)"), 1);
    populating = false;
    qCDebug(rigLog) << "populateRigCombo: restore_idx=" << restoreIndex << "combo_count=" << rigCombo->count();
    // On an empty combo index 0 is out of range and the current index stays -1. If the index does
    // not change no signal comes, which is why the model is read directly afterwards.
    rigCombo->setCurrentIndex(restoreIndex >= 0 ? restoreIndex : 0);
    // The entry on show is the one Connect, Test and Close use; an empty
    // list shows none and keeps the model chosen before.
    if (rigCombo->currentIndex() >= 0)
        m_selected_model = rigCombo->currentData().toInt();
    // Needed for an empty list too, since onModelIndexChanged ignores index -1.
    updateButtons();
}

void RadioSetupDialog::onModelIndexChanged(int index) {
    if (index >= 0 && !populating) {
        m_selected_model = rigCombo->itemData(index).toInt();
        updateButtons();
    }
}

// Connecting or testing needs a rig on show; disconnecting never does.
void RadioSetupDialog::updateButtons() {
    // The index is checked as well because a filter without matches empties the combo while
    // m_selected_model keeps its old value.
    const bool rigShown = rigCombo->currentIndex() >= 0 && m_selected_model != NO_RIG_MODEL;
    connectButton->setEnabled(rigShown || controller->isConnected());
    testButton->setEnabled(rigShown);
}

void RadioSetupDialog::onRigFilterChanged(QString text) { populateRigCombo(text); }

void RadioSetupDialog::refreshPorts() {
    // Clearing the combo also clears its edit field, so the text is saved first and put back even
    // if the port is no longer listed.
    const QString typed = portCombo->currentText();
    portCombo->clear();
    portCombo->addItems(listSerialPorts());
    const int index = portCombo->findText(typed);
    if (index >= 0)
        portCombo->setCurrentIndex(index);
    else if (!typed.isEmpty())
        portCombo->setEditText(typed);
}

RigConfig RadioSetupDialog::formConfig() const {
    RigConfig c;
    // Taken from the member, not the combo, which may be empty under a filter.
    c.model = m_selected_model;
    c.port = portCombo->currentText().trimmed();
    c.baud = selectedValue(baudCombo);
    c.dataBits = selectedValue(dataBitsCombo);
    c.stopBits = selectedValue(stopBitsCombo);
    c.parity = selectedValue(parityCombo);
    c.handshake = selectedValue(handshakeCombo);
    c.dtrState = selectedValue(dtrCombo);
    c.rtsState = selectedValue(rtsCombo);
    c.pttType = selectedValue(pttCombo);
    return c;
}

void RadioSetupDialog::storeSettings() { storeRigConfig(formConfig()); }

// Each call replaces the previous message, so the last of several signals stays on show.
void RadioSetupDialog::showStatus(const QString& text, const char* colour) {
    statusLabel->setText(text);
    // Setting a style sheet replaces the old one whole, so weight and padding are repeated with
    // the colour.
    statusLabel->setStyleSheet(
        QStringLiteral("font-weight: bold; padding: 4px; color: %1;").arg(QLatin1String(colour)));
}

void RadioSetupDialog::onConnectClicked() {
    if (controller->isConnected()) {
        // The button is relabelled by onConnectionChanged, which the controller's signal calls.
        controller->disconnectRig();
        return;
    }
    // Stored before the attempt, so the entries are kept even if the rig does not open.
    storeSettings();
    controller->connectRig(formConfig());
}

// Opens the rig with the form as it stands and reads the dial once. After a successful test the
// rig stays connected.
void RadioSetupDialog::onTestClicked() {
    if (controller->isConnected())
        controller->disconnectRig();
    // Comes after the disconnect, whose signal would otherwise replace this text with "Not
    // connected".
    showStatus(QStringLiteral("Testing connection…"), AMBER);
    const RigConfig config = formConfig();
    if (!controller->connectRig(config))
        return;  // the controller's error is in the status already
    const qint64 hz = controller->frequencyHz();
    QString name = QStringLiteral("unknown");
    for (const QString& entry : std::as_const(rigs))
        if (rigModelOf(entry) == config.model) {
            name = rigNameOf(entry);
            break;
        }
    QString text = QStringLiteral("Test OK — model %1 (%2)").arg(QString::number(config.model), name);
    // A failed read returns 0 although the rig opened, so the test still passes without a
    // frequency. A reading of 14074000 Hz shows as 14074.000 kHz.
    if (hz < 1)
        text += QStringLiteral(" — no frequency reported");
    else
        text += QStringLiteral(" — %1 kHz").arg(double(hz) / 1000.0, 0, 'f', 3);
    // Replaces the "Connected" status that connectRig's signal has already set.
    showStatus(text, GREEN);
}

void RadioSetupDialog::onConnectionChanged(bool connected) {
    if (connected) {
        showStatus(QStringLiteral("Status: Connected"), GREEN);
        connectButton->setText(QStringLiteral("Disconnect"));
    } else {
        showStatus(QStringLiteral("Status: Not connected"), AMBER);
        connectButton->setText(QStringLiteral("Connect"));
    }
    updateButtons();
}

// Leaves the buttons alone: a failed PTT command, for one, does not end the connection, and a real
// loss also sends connectionChanged.
void RadioSetupDialog::onHamlibError(QString msg) {
    showStatus(QStringLiteral("Error: ") + msg, RED);
}

// Escape and the window's close button arrive here, so leaving that way keeps the entries just as
// Close does.
void RadioSetupDialog::reject() {
    storeSettings();
    QDialog::reject();
}
