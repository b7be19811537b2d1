/*
 * Builds a form for the station settings and copies its fields back on request. The constructor
 * fills the widgets once from the shared settings, and edits then live only in the widgets until
 * store() is called. store() assigns to the record it is given and does not save it.
 */
#include "station_page.h"

#include "settings.h"
#include "settings_ranges.h"

#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QRegularExpressionValidator>

StationPage::StationPage(QWidget* parent) : QWidget(parent) {
    const Settings& s = Settings::instance();
    auto* form = new QFormLayout(this);

    myCall = new QLineEdit(s.myCall, this);
    myCall->setObjectName(QStringLiteral("myCall"));
    myCall->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[A-Za-z0-9/]{0,20}")), myCall));
    // textEdited fires for typing but not for setText(), so the handler cannot trigger itself.
    // setText() moves the cursor to the end, hence the saved position; without it, typing in the
    // middle of a call would jump.
    connect(myCall, &QLineEdit::textEdited, myCall, [this](const QString& text) {
        const int at = myCall->cursorPosition();
        myCall->setText(text.toUpper());
        myCall->setCursorPosition(at);
    });
    myName = new QLineEdit(s.myName, this);
    myName->setObjectName(QStringLiteral("myName"));
    myQth = new QLineEdit(s.myQth, this);
    myQth->setObjectName(QStringLiteral("myQth"));

    // Dereferenced unchecked, so this key must stay in the range table.
    const SettingRange& dial = *settingRange(QStringLiteral("dialFreqKhz"));
    dialKhz = new QDoubleSpinBox(this);
    dialKhz->setObjectName(QStringLiteral("dialFreqKhz"));
    // The range has to be set before the value: a new spin box stops at 99.99 and would clamp
    // 7025.5.
    dialKhz->setRange(dial.low, dial.high);
    dialKhz->setDecimals(3);
    dialKhz->setSuffix(QStringLiteral(" kHz"));
    // Shown in place of the number at the minimum, which the table sets to 0.
    dialKhz->setSpecialValueText(QStringLiteral("Unknown"));
    dialKhz->setValue(double(s.dialFreqKhz));
    dialKhz->setToolTip(QStringLiteral("Logged with each QSO while no rig is connected"));

    logPath = new QLineEdit(s.qsoLogPath, this);
    logPath->setObjectName(QStringLiteral("qsoLogPath"));
    logPath->setPlaceholderText(qsoLogFilePath());
    logPath->setToolTip(QStringLiteral("ADIF file each logged QSO is appended to"));

    form->addRow(QStringLiteral("My call:"), myCall);
    form->addRow(QStringLiteral("My name:"), myName);
    form->addRow(QStringLiteral("My QTH:"), myQth);
    form->addRow(QStringLiteral("Dial without rig:"), dialKhz);
    form->addRow(QStringLiteral("QSO log file:"), logPath);
}

void StationPage::store(Settings& s) const {
    // Uppercased again because a call loaded from the settings has not passed through the edit
    // handler.
    s.myCall = myCall->text().trimmed().toUpper();
    s.myName = myName->text().trimmed();
    s.myQth = myQth->text().trimmed();
    s.dialFreqKhz = float(dialKhz->value());
    s.qsoLogPath = logPath->text().trimmed();
}
