/*
 * Builds and paints the rounded cards, labels, glyphs and tinted circles of the referral pages,
 * and handles the emptying and refilling of a page. The builders return widgets without a parent,
 * which belong to the caller until a layout takes them. A page makes its column once; each rebuild
 * then empties that column, fills it with new views and may show them at once.
 */
#include "app/screens/referral/referral_cards.h"

#include "app/l10n/app_localizations.h"
#include "app/shell/filled_circle.h"
#include "app/shell/kit_support.h"
#include "app/shell/screen_scale.h"
#include "app/shell/text_label.h"
#include "app/shell/theme.h"

#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLayout>

#include <algorithm>
#include <cmath>

namespace orvo {

namespace {

// The form "#aarrggbb" keeps the alpha, so the tints at 10 % stay translucent in a style sheet.
QString css(const QColor &c) { return c.name(QColor::HexArgb); }

QString labelStyle(const QColor &colour) {
    return QStringLiteral("color: %1; background: transparent; border: none;").arg(css(colour));
}

// Room the faint shadow takes under and beside the box.
constexpr qreal kShadowBlur = 8;
constexpr qreal kShadowDrop = 2;

}  // namespace

CardBox::CardBox(const CardLook &look, QWidget *parent) : QFrame(parent), look_(look) {
    // The shadow takes room below the box only, so a card with one lines up with those
    // without: it is drawn as wide as the box less its blur, as if lifted a little.
    if (look_.shadow) setContentsMargins(0, 0, 0, int(std::ceil(ScreenScale::scale(kShadowDrop + kShadowBlur / 2))));
}

void CardBox::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A stroke is centred on its path, so the box shrinks by half the border: a border of 1 moves
    // each edge in by 0.5 and the line stays inside the widget.
    const qreal inset = look_.borderWidth / 2;
    const QRectF box = QRectF(contentsRect()).adjusted(inset, inset, -inset, -inset);
    // The radius stops at half the shorter side: a box 20 high gets at most 10, which makes its
    // ends half circles.
    const qreal r = std::min(ScreenScale::scale(look_.radius), std::min(box.width(), box.height()) / 2);
    if (look_.shadow) {
        const QColor shade = kitTheme(this).isDark() ? QColor(0, 0, 0, 70) : QColor(0, 0, 0, 22);
        const qreal spread = ScreenScale::scale(kShadowBlur / 2);
        paintSoftShadow(p, box.adjusted(spread, 0, -spread, 0), r, shade, ScreenScale::scale(kShadowBlur),
                        QPointF(0, ScreenScale::scale(kShadowDrop)));
    }
    QPainterPath path;
    if (look_.topOnly) path = roundedCornersPath(box, r, r, 0, 0);
    else path.addRoundedRect(box, r, r);
    p.fillPath(path, look_.fill);
    // The width test matters because Qt draws a pen of width 0 as a line one pixel wide, not as
    // nothing.
    if (look_.borderWidth > 0 && look_.border.alpha() > 0) {
        p.setPen(QPen(look_.border, look_.borderWidth));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
    }
}

QBrush diagonalGradient(const QColor &from, const QColor &to) {
    QLinearGradient gradient(0, 0, 1, 1);
    // In object mode the corners (0, 0) and (1, 1) stand for those of the shape being filled, so
    // one brush fits a card of any size and follows it when it is resized.
    gradient.setCoordinateMode(QGradient::ObjectMode);
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    return gradient;
}

CardBox *card(const QString &key, const CardLook &look) {
    auto *box = new CardBox(look);
    box->setObjectName(key);
    return box;
}

TextLabel *cardText(const QString &content, const QColor &colour, qreal size, int weight, bool wrap) {
    TextLabel *label = wrap ? wrappedLabel() : textLabel();
    label->setText(content);
    QFont font = label->font();
    font.setPixelSize(int(ScreenScale::font(size)));
    font.setWeight(QFont::Weight(weight));
    label->setFont(font);
    label->setStyleSheet(labelStyle(colour));
    return label;
}

QLabel *cardGlyph(const Glyph &glyph, const QColor &colour, qreal size) {
    QLabel *label = pictureLabel();
    label->setText(glyph.text());
    QFont font(glyph.family);
    font.setPixelSize(int(ScreenScale::icon(size)));
    label->setFont(font);
    label->setStyleSheet(labelStyle(colour));
    return label;
}

// Replaces the whole style sheet, so it suits labels styled by labelStyle alone; a background or
// padding set in another way would be lost.
void setCardGlyphColour(QLabel *label, const QColor &colour) { label->setStyleSheet(labelStyle(colour)); }

QWidget *tintedGlyphCircle(const Glyph &glyph, const QColor &colour, qreal iconSize, qreal diameter) {
    auto *circle = new FilledCircle(int(std::lround(ScreenScale::scale(diameter))));
    circle->setColour(withOpacity(colour, 0.1));
    auto *layout = new QVBoxLayout(circle);
    layout->setContentsMargins(0, 0, 0, 0);
    QLabel *icon = cardGlyph(glyph, colour, iconSize);
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);
    return circle;
}

TextLabel *tintedTextCircle(const QString &content, const QColor &colour, qreal diameter, qreal fontSize) {
    TextLabel *label = cardText(content, colour, fontSize, 700);
    const int d = int(ScreenScale::scale(diameter));
    label->setFixedSize(d, d);
    label->setAlignment(Qt::AlignCenter);
    // This replaces the sheet cardText set, so the text colour is given again. Half the side as
    // radius makes the square a circle: 24 pixels give 12.
    label->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: %3px;")
                             .arg(css(colour), css(withOpacity(colour, 0.1)))
                             .arg(d / 2));
    return label;
}

TextLabel *chip(const QString &content, const QColor &colour, const QColor &background, qreal fontSize, qreal radius,
                qreal sidePadding) {
    TextLabel *label = cardText(content, colour, fontSize, 700);
    label->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: %3px; padding: 2px %4px;")
                             .arg(css(colour), css(background))
                             .arg(int(ScreenScale::scale(radius)))
                             .arg(int(sidePadding)));
    return label;
}

void setMargins(QLayout *layout, qreal all) {
    const QMarginsF m = ScreenScale::all(all);
    layout->setContentsMargins(int(m.left()), int(m.top()), int(m.right()), int(m.bottom()));
}

void clearPage(QLayout *layout) {
    // takeAt hands over the item, which must be deleted here. Only a widget held directly by the
    // layout is released: a nested layout would be deleted while its widgets stayed on the page,
    // so pages add their cards straight to the column.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *old = item->widget()) {
            old->hide();
            old->setParent(nullptr);
            old->deleteLater();
        }
        delete item;
    }
}

QVBoxLayout *pageColumn(QWidget *page, qreal margin, std::optional<qreal> spacing) {
    // Giving the layout the page as parent installs it as the page's layout, which is where
    // beginRebuild looks for it; a page that skips this call is never rebuilt.
    auto *column = new QVBoxLayout(page);
    setMargins(column, margin);
    if (spacing) column->setSpacing(int(ScreenScale::scale(*spacing)));
    return column;
}

std::optional<PageRebuild> beginRebuild(QWidget *page, ApiProvider *account) {
    auto strings = AppLocalizations::of(page);
    ThemeController *theme = ThemeController::find(page);
    auto *column = qobject_cast<QVBoxLayout *>(page->layout());
    // All the checks come before clearPage, so a rebuild that cannot go on leaves the old views
    // standing. The scheme handed out is a pointer into the current theme, to be used during the
    // rebuild and not kept.
    if (!account || !strings || !theme || !column) return std::nullopt;
    clearPage(column);
    return PageRebuild{account, std::move(strings), &theme->theme().scheme, column};
}

void showBuilt(QLayout *layout) {
    if (!layout || !layout->parentWidget() || !layout->parentWidget()->isVisible()) return;
    for (int i = 0; i < layout->count(); ++i) {
        QWidget *view = layout->itemAt(i)->widget();
        // A widget that was never shown also counts as hidden; the attribute tells it from one
        // hidden on purpose, which stays hidden.
        if (view && !(view->isHidden() && view->testAttribute(Qt::WA_WState_ExplicitShowHide))) view->show();
    }
}

}  // namespace orvo
