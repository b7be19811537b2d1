#pragma once

#include <QDialog>

// Product name, version and build date, with the about picture.
class AboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit AboutDialog(QWidget* parent);
};
