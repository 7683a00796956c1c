#pragma once

#include <QtGui/QColor>

class QImage;
class QRect;

namespace orvo::gallery {

// A text's (or an icon's) colour and the colour behind it, read from rendered pixels.
struct PixelContrast {
    QColor text;
    QColor background;
    double ratio = 1;  // WCAG 2 contrast of the two
};

// Reads the area of an opaque 32-bit picture (RGB32 or ARGB32): the background is the
// most common colour of the area (coarsely: on a gradient, one of its shades), the text
// the pixel of the area farthest from it in contrast. The area is cut to the picture; an
// empty one reads as ratio 1.
PixelContrast measurePixelContrast(const QImage &image, const QRect &area);

}  // namespace orvo::gallery
