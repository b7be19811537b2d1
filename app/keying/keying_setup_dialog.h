#ifndef TARVIK_KEYING_SETUP_DIALOG_H
#define TARVIK_KEYING_SETUP_DIALOG_H

#include "keying_choice.h"

#include <QDialog>

class CwKeyer;
class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;

// Chooses how the transmitter is keyed directly, tries the choice by sending
// K, and stores it in the settings on OK.
class KeyingSetupDialog : public QDialog {
    Q_OBJECT
public:
    explicit KeyingSetupDialog(RigPortAccess rig, QWidget* parent = nullptr);

private slots:
    void onModeChanged(int idx);
    void onPortSourceChanged();
    void refreshPorts();
    void onTest();
    void accept() override;

private:
    void buildWidgets();
    void loadSettings();
    void updateForm();
    int currentMode() const;
    KeyingChoice currentChoice() const;
    void showStatus(const QString& text, const char* colour);
    void onTestFinished();

    RigPortAccess rig;
    QComboBox* modeCombo = nullptr;
    QGroupBox* serialGroup = nullptr;
    QRadioButton* sharedRadio = nullptr;
    QRadioButton* separateRadio = nullptr;
    QComboBox* portCombo = nullptr;
    QPushButton* refreshButton = nullptr;
    QCheckBox* rtsInvertBox = nullptr;
    QCheckBox* dtrInvertBox = nullptr;
    QGroupBox* gpioGroup = nullptr;
    QSpinBox* pinSpin = nullptr;
    QCheckBox* gpioInvertBox = nullptr;
    QLabel* statusLabel = nullptr;
    QPushButton* testButton = nullptr;
    QDialogButtonBox* buttonBox = nullptr;
    // The keyer of a test in progress; a child, so closing the dialog keys up.
    CwKeyer* testKeyer = nullptr;
};

#endif
