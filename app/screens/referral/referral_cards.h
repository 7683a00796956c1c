#pragma once

#include "app/shell/glyph.h"
#include "app/shell/text_label.h"

#include <QtGui/QBrush>
#include <QtGui/QColor>
#include <QtWidgets/QFrame>

#include <memory>
#include <optional>

class QLabel;
class QLayout;
class QVBoxLayout;

namespace orvo {

class ApiProvider;
class AppLocalizations;
struct ColorScheme;

// The pieces the referral tab pages build their cards from. Sizes are design units,
// scaled by ScreenScale here.

// How a card is drawn: its fill (a colour or a gradient over the box), an outline and
// the corners' radius; topOnly rounds the upper corners alone (a header inside a card);
// a shadow is a faint one under the box, in room the card keeps below it.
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
TextLabel *cardText(const QString &content, const QColor &colour, qreal size, int weight, bool wrap = false);
// The glyph alone, in the colour at the icon size.
QLabel *cardGlyph(const Glyph &glyph, const QColor &colour, qreal size);
// Gives a cardGlyph label another colour (on a theme change).
void setCardGlyphColour(QLabel *label, const QColor &colour);
// The glyph in the colour centred in a circle of the colour at 10 %.
QWidget *tintedGlyphCircle(const Glyph &glyph, const QColor &colour, qreal iconSize, qreal diameter);
// A short text (a rank, a distance) in the colour, bold, centred in a circle of the colour at 10 %.
TextLabel *tintedTextCircle(const QString &content, const QColor &colour, qreal diameter, qreal fontSize);
// A pill: the text in the colour on the background, bold, with that radius and side padding.
TextLabel *chip(const QString &content, const QColor &colour, const QColor &background, qreal fontSize, qreal radius,
             qreal sidePadding);

// The same margin on every side.
void setMargins(QLayout *layout, qreal all);
// Takes every view out of the page's layout before it is built again; the views leave
// the tree at once and are deleted later (a picker may be mid-signal).
void clearPage(QLayout *layout);
// A tab page's column: the same margin on every side and, when given, the spacing
// between its cards.
QVBoxLayout *pageColumn(QWidget *page, qreal margin, std::optional<qreal> spacing = std::nullopt);

// What a tab page's rebuild reads, with its column emptied for the new views; none while
// the account holder, the catalogue or the theme is missing (the page stays as it is).
struct PageRebuild {
    ApiProvider *account;
    std::shared_ptr<const AppLocalizations> strings;
    const ColorScheme *scheme;
    QVBoxLayout *column;
};
std::optional<PageRebuild> beginRebuild(QWidget *page, ApiProvider *account);

// Shows the views a rebuild put into a shown page now. Qt shows them through a queued
// call, which can wait for the next posted event when the rebuild itself ran from one,
// leaving the page blank until something else happens.
void showBuilt(QLayout *layout);

}  // namespace orvo
