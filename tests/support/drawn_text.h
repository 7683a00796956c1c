#pragma once

// What a widget draws as text, read from its paint calls rather than from pixels: each
// piece of text the painter lays out (a run of one direction, script and font) with the
// span it covers on the widget. Tells the order words are drawn in, which pixels cannot.

#include <QtCore/QList>
#include <QtCore/QString>

#include <utility>

class QWidget;

namespace orvo::test {

struct DrawnText {
    QString text;  // the piece's characters in their stored order, without direction marks
    qreal left = 0;
    qreal right = 0;
    qreal baseline = 0;
    bool rightToLeft = false;
};

// Everything the widget (not its children) draws as text, in widget coordinates; icons drawn
// from glyph fonts are left out.
QList<DrawnText> drawnTexts(QWidget *widget);

// The characters of the pieces, blanks left out, in the order a reader meets the pieces:
// from the right edge leftwards (fromTheRight) or from the left edge rightwards. A piece's
// characters keep their stored order, as a reader takes a piece in its own direction.
QString readingOrder(const QList<DrawnText> &pieces, bool fromTheRight);

// The leftmost and rightmost edge of what was drawn.
std::pair<qreal, qreal> inkSpan(const QList<DrawnText> &pieces);

}  // namespace orvo::test
