/*
 * Lets the user pick a keying output, try it on the air line and save it. Saved settings are
 * loaded into the widgets once, at construction; from then on the widgets are the only copy of the
 * choice, and both the test and OK read it back through currentChoice. Changes of mode or port
 * source go through updateForm, which derives visibility, enabled states and the network warning
 * from the widgets. A test runs on a temporary keyer while the event loop goes on, and testKeyer
 * being non-null marks it as in progress.
 */
#include "keying_setup_dialog.h"

#include "cw_keyer.h"
#include "dialog_style.h"
#include "serial_line_keying.h"
#include "serial_port_list.h"
#include "settings.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace {
constexpr int MIN_WIDTH_PX = 460;
constexpr int REFRESH_WIDTH_PX = 70;
constexpr float TEST_WPM = 15.0f;

constexpr const char* RED = "#cc4444";
constexpr const char* GOLD = "#c9a84c";
constexpr const char* GREEN = "#7fbf7f";

}

// The port list is filled before loadSettings, which looks the saved port up in it. In this body
// rig would name the moved-from parameter, so code needing the rig belongs in a method, where the
// name means the member.
KeyingSetupDialog::KeyingSetupDialog(RigPortAccess rig, QWidget* parent)
    : QDialog(parent), rig(std::move(rig)) {
    setWindowTitle(QStringLiteral("CW Keying Setup"));
    setMinimumWidth(MIN_WIDTH_PX);
    buildWidgets();
    refreshPorts();
    loadSettings();
    setStyleSheet(dialogStyleSheet());
}

void KeyingSetupDialog::buildWidgets() {
    auto* layout = new QVBoxLayout(this);

    auto* modeRow = new QHBoxLayout;
    modeCombo = new QComboBox(this);
    // Each item carries its mode value as data, so the order of the entries doesn't affect what is
    // saved. None has to stay first, though: loadSettings falls back to index 0.
    modeCombo->addItem(QStringLiteral("None (disabled)"), KeyingChoice::None);
    modeCombo->addItem(QStringLiteral("RTS line"), KeyingChoice::Rts);
    modeCombo->addItem(QStringLiteral("DTR line"), KeyingChoice::Dtr);
    modeCombo->addItem(QStringLiteral("GPIO (sysfs)"), KeyingChoice::Gpio);
    modeRow->addWidget(new QLabel(QStringLiteral("Keying output:"), this));
    modeRow->addWidget(modeCombo);
    modeRow->addStretch();
    layout->addLayout(modeRow);

    serialGroup = new QGroupBox(QStringLiteral("Serial port"), this);
    auto* serialLayout = new QVBoxLayout(serialGroup);
    sharedRadio =
        new QRadioButton(QStringLiteral("Shared with rig port (use open hamlib connection)"), serialGroup);
    separateRadio = new QRadioButton(QStringLiteral("Separate port:"), serialGroup);
    auto* sourceGroup = new QButtonGroup(serialGroup);
    sourceGroup->addButton(sharedRadio);
    sourceGroup->addButton(separateRadio);
    sharedRadio->setChecked(true);
    portCombo = new QComboBox(serialGroup);
    portCombo->setEditable(true);
    refreshButton = new QPushButton(QStringLiteral("Refresh"), serialGroup);
    refreshButton->setFixedWidth(REFRESH_WIDTH_PX);
    auto* portRow = new QHBoxLayout;
    portRow->addWidget(separateRadio);
    portRow->addWidget(portCombo, 1);
    portRow->addWidget(refreshButton);
    // In SerialLineKeying the line is asserted when down != invert: with invert set, key-down
    // clears it and key-up, which close also writes, sets it.
    rtsInvertBox = new QCheckBox(QStringLiteral("Invert RTS (key-down = line LOW)"), serialGroup);
    dtrInvertBox = new QCheckBox(QStringLiteral("Invert DTR (key-down = line LOW)"), serialGroup);
    serialLayout->addWidget(sharedRadio);
    serialLayout->addLayout(portRow);
    serialLayout->addWidget(rtsInvertBox);
    serialLayout->addWidget(dtrInvertBox);
    layout->addWidget(serialGroup);

    gpioGroup = new QGroupBox(QStringLiteral("GPIO (Raspberry Pi / sysfs)"), this);
    auto* gpioLayout = new QFormLayout(gpioGroup);
    pinSpin = new QSpinBox(gpioGroup);
    pinSpin->setRange(0, 53);
    pinSpin->setValue(17);
    gpioInvertBox = new QCheckBox(QStringLiteral("Invert (key-down = pin LOW)"), gpioGroup);
    gpioLayout->addRow(QStringLiteral("BCM pin number:"), pinSpin);
    gpioLayout->addRow(QString(), gpioInvertBox);
    layout->addWidget(gpioGroup);

    statusLabel = new QLabel(this);
    statusLabel->setWordWrap(true);
    statusLabel->setAlignment(Qt::AlignCenter);
    layout->addWidget(statusLabel);

    auto* buttonRow = new QHBoxLayout;
    testButton = new QPushButton(QStringLiteral("Test (send \"K\")"), this);
    buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttonRow->addWidget(testButton);
    buttonRow->addStretch();
    buttonRow->addWidget(buttonBox);
    layout->addLayout(buttonRow);

    // Connected last because updateForm touches nearly every widget: the first addItem already
    // changes the combo's index, and a slot run then would meet null pointers.
    connect(modeCombo, &QComboBox::currentIndexChanged, this, &KeyingSetupDialog::onModeChanged);
    connect(sharedRadio, &QRadioButton::toggled, this, &KeyingSetupDialog::onPortSourceChanged);
    connect(separateRadio, &QRadioButton::toggled, this, &KeyingSetupDialog::onPortSourceChanged);
    connect(refreshButton, &QPushButton::clicked, this, &KeyingSetupDialog::refreshPorts);
    connect(testButton, &QPushButton::clicked, this, &KeyingSetupDialog::onTest);
    connect(buttonBox, &QDialogButtonBox::accepted, this, &KeyingSetupDialog::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &KeyingSetupDialog::reject);
}

void KeyingSetupDialog::loadSettings() {
    const KeyingChoice c = KeyingChoice::fromSettings(Settings::instance());
    // An unknown stored mode, say 7, gives findData -1, which max turns into 0, the None entry.
    modeCombo->setCurrentIndex(std::max(0, modeCombo->findData(c.mode)));
    (c.sharedPort ? sharedRadio : separateRadio)->setChecked(true);
    // A saved port that isn't listed, such as an unplugged adapter, is kept as typed text instead
    // of being lost on the next OK.
    const int portIndex = portCombo->findText(c.port, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (portIndex >= 0)
        portCombo->setCurrentIndex(portIndex);
    else if (!c.port.isEmpty())
        portCombo->setEditText(c.port);
    rtsInvertBox->setChecked(c.rtsInvert);
    dtrInvertBox->setChecked(c.dtrInvert);
    // The spin box clamps to its range, so a stored 60 shows as 53, and OK then saves 53.
    pinSpin->setValue(c.gpioPin);
    gpioInvertBox->setChecked(c.gpioInvert);
    // Needed even after the setters above: they signal only on a change, so a stored None with the
    // shared port would leave the form as built.
    updateForm();
}

int KeyingSetupDialog::currentMode() const { return modeCombo->currentData().toInt(); }

// Hidden and disabled widgets are read too, so switching to GPIO and pressing OK keeps the serial
// port and inversion settings.
KeyingChoice KeyingSetupDialog::currentChoice() const {
    KeyingChoice c;
    c.mode = currentMode();
    c.sharedPort = sharedRadio->isChecked();
    // The edit text counts, not the selected item, since the user may type a port that isn't in
    // the list.
    c.port = portCombo->currentText().trimmed();
    c.rtsInvert = rtsInvertBox->isChecked();
    c.dtrInvert = dtrInvertBox->isChecked();
    c.gpioPin = pinSpin->value();
    c.gpioInvert = gpioInvertBox->isChecked();
    return c;
}

void KeyingSetupDialog::onModeChanged(int) { updateForm(); }

void KeyingSetupDialog::onPortSourceChanged() { updateForm(); }

// Safe to repeat, as it works only from current state; switching the port source runs it twice,
// once for each radio button's toggle.
void KeyingSetupDialog::updateForm() {
    const int mode = currentMode();
    serialGroup->setVisible(mode == KeyingChoice::Rts || mode == KeyingChoice::Dtr);
    gpioGroup->setVisible(mode == KeyingChoice::Gpio);
    rtsInvertBox->setVisible(mode == KeyingChoice::Rts);
    dtrInvertBox->setVisible(mode == KeyingChoice::Dtr);
    const bool separate = separateRadio->isChecked();
    portCombo->setEnabled(separate);
    refreshButton->setEnabled(separate);
    // Disabling leaves the button checked, so a saved shared choice survives OK while the rig is
    // disconnected.
    sharedRadio->setEnabled(rig.isConnected());
    // A second test while one runs would key the same line from two keyers.
    testButton->setEnabled(mode != KeyingChoice::None && !testKeyer);
    // Said as soon as the choice is made, not only when a test fails.
    const bool serial = mode == KeyingChoice::Rts || mode == KeyingChoice::Dtr;
    // Without a connected rig sharedFd is -1, which doesn't count as a network connection. The
    // else branch clears only this warning, so a test result stays on display.
    if (serial && !separate && isNetworkConnection(rig.sharedFd()))
        showStatus(networkRigMessage(), RED);
    else if (statusLabel->text() == networkRigMessage())
        statusLabel->clear();
    adjustSize();
}

void KeyingSetupDialog::refreshPorts() {
    // Clearing the combo wipes its text and refilling it selects the first port, so the user's
    // entry is saved here and put back below.
    const QString remembered = portCombo->currentText();
    portCombo->clear();
    portCombo->addItems(listSerialPorts());
    const int index = portCombo->findText(remembered, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0)
        portCombo->setCurrentIndex(index);
    else if (!remembered.isEmpty())
        portCombo->setEditText(remembered);
}

void KeyingSetupDialog::showStatus(const QString& text, const char* colour) {
    statusLabel->setText(text);
    statusLabel->setStyleSheet(
        QStringLiteral("color: %1; font-weight: bold; padding: 4px;").arg(QLatin1String(colour)));
}

// Tests what the form shows, saved or not. The output is opened before a keyer exists, so a
// failure leaves nothing to undo; the keyer then takes over the open output. send returns at once,
// and onTestFinished runs later from the event loop.
void KeyingSetupDialog::onTest() {
    std::unique_ptr<KeyingOutput> output = makeKeyingOutput(currentChoice(), rig);
    if (!output)
        return;
    QString error;
    if (!output->open(&error)) {
        showStatus(QStringLiteral("Test failed: ") + error, RED);
        return;
    }
    showStatus(QStringLiteral("Sending K (-.-) …"), GOLD);
    testKeyer = new CwKeyer(this);
    testKeyer->setOutput(std::move(output));
    connect(testKeyer, &CwKeyer::keyingFinished, this, &KeyingSetupDialog::onTestFinished);
    testButton->setEnabled(false);
    testKeyer->send(QStringLiteral("K"), TEST_WPM, 0.0f);
}

void KeyingSetupDialog::onTestFinished() {
    // Releases the line now, not at the deferred deletion, so another test can open it straight
    // away.
    testKeyer->closeOutput();
    // This slot runs inside the keyer's own keyingFinished signal, so deleting it directly would
    // destroy an object whose method is still executing.
    testKeyer->deleteLater();
    testKeyer = nullptr;
    testButton->setEnabled(currentMode() != KeyingChoice::None);
    showStatus(QStringLiteral("Test OK — keying line responded"), GREEN);
}

// The only place the dialog writes settings; Cancel leaves them as they were.
void KeyingSetupDialog::accept() {
    Settings& s = Settings::instance();
    currentChoice().store(s);
    s.save();
    QDialog::accept();
}
