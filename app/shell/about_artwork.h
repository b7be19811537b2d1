#pragma once

#include <QImage>
#include <QString>

// The About dialog's picture: the text keyed in Morse as gold marks on the
// dark background. Drawn from the keyer's own timeline, so the picture reads
// exactly what it is meant to say (a hand-made one once read YQ for CQ).
QImage morseArtwork(const QString& text);
