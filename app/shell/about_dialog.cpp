/*
 * Builds the About dialog from top to bottom in its constructor: picture, name, description,
 * version with build date, and a Close button. The version comes from the QApplication, so it must
 * be set there before the dialog is made.
 */
#include "about_dialog.h"

#include "build_info.h"
#include "dialog_style.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

namespace {
// In pixels; the height follows from the picture's proportions.
constexpr int PICTURE_WIDTH = 200;

// The parent owns the returned label. Its own style wins over the dialog-wide sheet, so the
// colours given here survive.
QLabel* centred(const QString& text, const QString& style, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(style);
    return label;
}
}

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
    // The picture lives in a static library, which the linker would drop
    // without this reference.
    Q_INIT_RESOURCE(about);
    setWindowTitle(QStringLiteral("About Tarvik"));
    setMinimumWidth(420);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(10);

    const QPixmap picture(QStringLiteral(":/about/about.jpg"));
    // A picture that fails to load leaves a null pixmap, and its row is simply left out.
    if (!picture.isNull()) {
        auto* label = new QLabel(this);
        label->setAlignment(Qt::AlignCenter);
        label->setPixmap(picture.scaledToWidth(PICTURE_WIDTH, Qt::SmoothTransformation));
        layout->addWidget(label);
    }
    layout->addWidget(centred(QStringLiteral("Tarvik"),
                              QStringLiteral("font-size: 20pt; font-weight: bold; color: #c9a84c;"), this));
    layout->addWidget(centred(QStringLiteral("Morse code decoder / encoder"),
                              QStringLiteral("color: #e8e0d0;"), this));
    layout->addWidget(centred(QStringLiteral("Version %1    Built %2")
                                  .arg(QApplication::applicationVersion(),
                                       buildDate().toString(QStringLiteral("yyyy-MM-dd"))),
                              QStringLiteral("color: #aaa8a0; font-size: 9pt;"), this));
    layout->addSpacing(6);
    layout->addSpacing(4);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // Close has the reject role, so its click arrives as rejected.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    setStyleSheet(dialogStyleSheet());
}
