#pragma once

#include <QtCore/QList>
#include <QtCore/QString>

class QImage;
class QWidget;

namespace orvo::gallery {

// A colour the client's design fixes for some views whatever the theme (a brand
// gradient, a status colour, the poster's print colours): a view showing it is not
// judged by its contrast. `views` is a pattern over the failing view's name (viewName);
// `reason` says where the colour comes from.
struct FixedColour {
    const char *colour;
    const char *views;
    const char *reason;
};
const QList<FixedColour> &fixedColours();

// How a failure names a view: its key, or, for a view without one, its class under the
// nearest keyed view above it, with the start of its text.
QString viewName(const QWidget *view);

// Every text and icon shown in the picture of `root` that reads below what it needs
// against what is behind it (4.5:1 for text, 3:1 for text of 18 px or bold text of
// 14 px and more, and for icons), read from the picture's pixels in the view's box,
// with its ratio. Views covered by a layer above them (a dialog, a message), disabled
// ones and those a fixed colour exempts are left out. Empty when every one reads.
QString lowContrastViews(const QImage &picture, const QWidget *root);

}  // namespace orvo::gallery
