/*
 * Draws a text as a centred row of Morse marks on a dark gradient. The keyer turns the text into
 * timed key-down and key-up elements, whose lengths are added up, scaled to pixels and painted
 * from left to right.
 */
#include "about_artwork.h"

#include "cw_keyer.h"

#include <QColor>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>

namespace {
constexpr int WIDTH_PX = 400;
constexpr int HEIGHT_PX = 240;
constexpr int MARK_HEIGHT_PX = 6;
constexpr int MARGIN_PX = 40;
constexpr float WPM = 20.0f;
// A dit of ten pixels, unless the text needs them narrower to fit.
constexpr float PX_PER_DIT = 10.0f;
}

QImage morseArtwork(const QString& text) {
    QImage image(WIDTH_PX, HEIGHT_PX, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient background(0, 0, 0, HEIGHT_PX);
    background.setColorAt(0.0, QColor(0x1a, 0x22, 0x40));
    background.setColorAt(1.0, QColor(0x16, 0x17, 0x2a));
    painter.fillRect(image.rect(), background);

    KeyerTimeline timeline = CwKeyer::buildTimeline(text, WPM, 0.0f);
    while (!timeline.empty() && !timeline.back().keyDown)
        timeline.pop_back();  // a trailing space would push the marks off centre
    uint32_t totalMs = 0;
    for (const KeyerElement& e : timeline)
        totalMs += e.durationMs;
    // Nothing to key leaves the bare background, and the division by totalMs below never meets a
    // zero.
    if (totalMs == 0)
        return image;
    // At 20 WPM a dit lasts 1200 / 20 = 60 ms.
    const float ditMs = 1200.0f / WPM;
    // Ten pixels per 60 ms fill the 320 between the margins at 1920 ms; a longer text is squeezed
    // to fit.
    const float pxPerMs = std::min(PX_PER_DIT / ditMs, float(WIDTH_PX - 2 * MARGIN_PX) / float(totalMs));
    float x = (float(WIDTH_PX) - float(totalMs) * pxPerMs) / 2.0f;
    const int y = (HEIGHT_PX - MARK_HEIGHT_PX) / 2;
    const QColor gold(0xc9, 0xa8, 0x4c);
    for (const KeyerElement& e : timeline) {
        const float width = float(e.durationMs) * pxPerMs;
        if (e.keyDown)
            painter.fillRect(QRectF(x, y, width, MARK_HEIGHT_PX), gold);
        // Key-up elements move x as well, which leaves the gaps.
        x += width;
    }
    return image;
}
