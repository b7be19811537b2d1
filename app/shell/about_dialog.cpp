/*
 * Builds the whole dialog in its constructor, from top to bottom: the Morse picture, the name, a
 * short description, the version line and a Close button. The texts are fixed except for the
 * versions and the build date, which are read when the dialog is made.
 */
#include "about_dialog.h"

#include "about_artwork.h"
#include "build_info.h"
#include "dialog_style.h"
#include "ws_server.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

namespace {
// Half the 400 pixels morseArtwork draws, so its 240 of height become 120.
constexpr int PICTURE_WIDTH = 200;

// The label's own style wins over the style sheet the constructor sets on the dialog, so colours
// and sizes given here hold.
QLabel* centred(const QString& text, const QString& style, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(style);
    return label;
}
}

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("About Tarvik"));
    setMinimumWidth(420);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(10);

    auto* picture = new QLabel(this);
    picture->setAlignment(Qt::AlignCenter);
    // scaledToWidth keeps the proportions, and the smooth transformation blends pixels instead of
    // dropping some of them.
    picture->setPixmap(QPixmap::fromImage(morseArtwork(QStringLiteral("CQ")))
                           .scaledToWidth(PICTURE_WIDTH, Qt::SmoothTransformation));
    layout->addWidget(picture);
    layout->addWidget(centred(QStringLiteral("Tarvik"),
                              QStringLiteral("font-size: 20pt; font-weight: bold; color: #c9a84c;"), this));
    layout->addWidget(centred(QStringLiteral("Morse code decoder / encoder"),
                              QStringLiteral("color: #e8e0d0;"), this));
    // The control API has a version of its own, which clients see; both are
    // named so that neither is taken for the other.
    layout->addWidget(centred(QStringLiteral("Version %1 · WebSocket API %2    Built %3")
                                  .arg(QApplication::applicationVersion(), WsServer::API_VERSION,
                                       buildDate().toString(QStringLiteral("yyyy-MM-dd"))),
                              QStringLiteral("color: #aaa8a0; font-size: 9pt;"), this));
    layout->addSpacing(6);
    layout->addSpacing(4);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // Close has the reject role in a button box, so a click arrives as rejected() and not as
    // accepted().
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    setStyleSheet(dialogStyleSheet());
}
