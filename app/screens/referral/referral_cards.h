#pragma once

#include "app/shell/glyph.h"

#include <QtGui/QBrush>
#include <QtGui/QColor>
#include <QtWidgets/QFrame>

class QLabel;
class QLayout;

namespace orvo {

// The pieces the referral tab pages build their cards from. Sizes are design units,
// scaled by ScreenScale here.

// How a card is drawn: its fill (a colour or a gradient over the box), an outline and
// the corners' radius; topOnly rounds the upper corners alone (a header inside a card);
// a shadow is a faint one under the box, inside the card's own bounds.
struct CardLook {
    QBrush fill;
    QColor border;
    qreal borderWidth = 0;
    qreal radius = 16;
    bool topOnly = false;
    bool shadow = false;
};

// A box painted with smooth corners (style-sheet corners are not antialiased).
class CardBox : public QFrame {
    Q_OBJECT

public:
    explicit CardBox(const CardLook &look, QWidget *parent = nullptr);
    const CardLook &look() const { return look_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    CardLook look_;
};

// From the top-left corner of whatever it fills to the bottom-right one.
QBrush diagonalGradient(const QColor &from, const QColor &to);

// A card under its stable key.
CardBox *card(const QString &key, const CardLook &look);

// A plain-text label in the colour at the font size and weight.
QLabel *cardText(const QString &content, const QColor &colour, qreal size, int weight, bool wrap = false);
// The glyph alone, in the colour at the icon size.
QLabel *cardGlyph(const Glyph &glyph, const QColor &colour, qreal size);
// The glyph in the colour centred in a circle of the colour at 10 %.
QWidget *tintedGlyphCircle(const Glyph &glyph, const QColor &colour, qreal iconSize, qreal diameter);
// A short text (a rank, a distance) in the colour, bold, centred in a circle of the colour at 10 %.
QLabel *tintedTextCircle(const QString &content, const QColor &colour, qreal diameter, qreal fontSize);
// A pill: the text in the colour on the background, bold, with that radius and side padding.
QLabel *chip(const QString &content, const QColor &colour, const QColor &background, qreal fontSize, qreal radius,
             qreal sidePadding);

// The same margin on every side.
void setMargins(QLayout *layout, qreal all);
// Takes every view out of the page's layout before it is built again; the views leave
// the tree at once and are deleted later (a picker may be mid-signal).
void clearPage(QLayout *layout);

}  // namespace orvo
