#pragma once

#include <QWidget>

class QDoubleSpinBox;
class QLineEdit;
class Settings;

// The Settings dialog's page of the own station: call, name and QTH for the
// memories, the dial frequency logged without a rig, and the QSO log file.
class StationPage : public QWidget {
    Q_OBJECT
public:
    explicit StationPage(QWidget* parent);

    void store(Settings& s) const;

private:
    QLineEdit* myCall;
    QLineEdit* myName;
    QLineEdit* myQth;
    QDoubleSpinBox* dialKhz;
    QLineEdit* logPath;
};
