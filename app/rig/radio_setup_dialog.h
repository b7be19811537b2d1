/*
 * Puts a form over one RigConfig: the fields start from the stored settings, and a
 * HamlibController is driven with what they show. The rig combo lists the entries that match the
 * filter and can be empty, so the chosen model is tracked apart from it. Connect stores the form
 * before it opens the rig, while Disconnect and Test leave the settings alone.
 */
#ifndef TARVIK_RADIO_SETUP_DIALOG_H
#define TARVIK_RADIO_SETUP_DIALOG_H

#include "rig_config.h"

#include <QDialog>
#include <QString>
#include <QStringList>

class HamlibController;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// Picks the rig model, CAT port, line parameters and PTT method, and
// connects, disconnects or tests the rig. Every way out stores what the
// fields hold in the rig settings.
class RadioSetupDialog : public QDialog {
    Q_OBJECT
public:
    RadioSetupDialog(HamlibController* controller, QWidget* parent);

public slots:
    // QDialog sends both Escape and the window's close button through this virtual, so overriding
    // it covers those ways out as well.
    void reject() override;

private slots:
    void onConnectClicked();
    void onTestClicked();
    void onConnectionChanged(bool connected);
    void onHamlibError(QString msg);
    void onRigFilterChanged(QString text);
    void refreshPorts();

private:
    void buildWidgets();
    void loadSettings();
    void populateRigCombo(const QString& filter);
    void onModelIndexChanged(int index);
    void updateButtons();
    RigConfig formConfig() const;
    void storeSettings();
    void showStatus(const QString& text, const char* colour);

    HamlibController* controller = nullptr;
    QStringList rigs;
    int m_selected_model = RigConfig::NO_RIG;
    bool populating = false;

    QLabel* statusLabel = nullptr;
    QLineEdit* rigFilter = nullptr;
    QComboBox* rigCombo = nullptr;
    QComboBox* portCombo = nullptr;
    QPushButton* refreshButton = nullptr;
    QComboBox* baudCombo = nullptr;
    QComboBox* dataBitsCombo = nullptr;
    QComboBox* stopBitsCombo = nullptr;
    QComboBox* parityCombo = nullptr;
    QComboBox* handshakeCombo = nullptr;
    QComboBox* dtrCombo = nullptr;
    QComboBox* rtsCombo = nullptr;
    QComboBox* pttCombo = nullptr;
    QPushButton* connectButton = nullptr;
    QPushButton* testButton = nullptr;
    QPushButton* closeButton = nullptr;
};

#endif
