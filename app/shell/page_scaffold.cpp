/*
 * Paints a page's backdrop and lets a single child view fill the frame above it. Geometry and
 * colour take separate paths: the decorations' places are worked out in relayout() when the size,
 * direction or visibility changes and are kept for painting, while the theme's colours are read
 * afresh on each paint. A theme change therefore needs only a repaint, but whatever alters the
 * geometry has to go through relayout().
 */
#include "app/shell/page_scaffold.h"

#include "app/shell/glyph.h"
#include "app/shell/kit_support.h"
#include "app/shell/screen_scale.h"
#include "app/shell/theme.h"

#include <QtCore/QEvent>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>

namespace orvo {

namespace {

// The colour at this opacity laid over the background.
QColor over(const QColor &colour, qreal opacity, const QColor &background) {
    // Source-over mixing with the result's alpha divided back out. For two opaque colours at
    // opacity 0.11, a is 0.11, b is 0.89 and alpha is 1, so each channel is 11 % colour and 89 %
    // background.
    const qreal a = colour.alphaF() * opacity;
    const qreal b = background.alphaF() * (1 - a);
    const qreal alpha = a + b;
    // Both layers are fully transparent here, and mix() would divide by zero.
    if (alpha <= 0) return QColor(0, 0, 0, 0);
    const auto mix = [&](qreal top, qreal below) { return (top * a + below * b) / alpha; };
    return QColor::fromRgbF(float(mix(colour.redF(), background.redF())), float(mix(colour.greenF(), background.greenF())),
                            float(mix(colour.blueF(), background.blueF())), float(alpha));
}

}  // namespace

PageScaffold::Decorations PageScaffold::decorationsFor(const ScreenMetrics &m, QSizeF page,
                                                      Qt::LayoutDirection direction) {
    Decorations d;
    // With a scale of 1 on a page 400 wide, the emblem runs from x = 208 to 468 and the circle
    // from -105 to 75. Mirrored, they run from -68 to 192 and from 325 to 505; the vertical places
    // stay the same.
    const qreal side = m.scale(260);
    // Hung from the top-right corner: its top 78 above the page, its right 68 beyond it.
    d.emblem = QRectF(page.width() + m.scale(68) - side, m.scale(-78), side, side);
    d.ringDiameters = {m.scale(248), m.scale(176), m.scale(104)};
    d.ringStroke = m.scale(1.2);
    d.shieldSize = m.icon(42);
    const qreal circle = m.scale(180);
    d.circle = QRectF(m.scale(-105), m.scale(112), circle, circle);
    d.circleStroke = m.scale(2);
    if (direction == Qt::RightToLeft) {
        const auto mirrored = [&](const QRectF &r) { return QRectF(page.width() - r.right(), r.top(), r.width(), r.height()); };
        d.emblem = mirrored(d.emblem);
        d.circle = mirrored(d.circle);
    }
    return d;
}

std::array<QColor, 3> PageScaffold::washColours(const QColor &primary, const QColor &secondary,
                                                const QColor &background, bool dark) {
    return {over(primary, dark ? 0.11 : 0.065, background), background,
            over(secondary, dark ? 0.06 : 0.045, background)};
}

PageScaffold::PageScaffold(QWidget *child, QWidget *parent) : QWidget(parent) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The layout must be in place by now, since setChild() adds the view to it.
    setChild(child);
    hooks_ = new KitHooks(this, [this] { update(); });
    relayout();
}

// Takes ownership: the layout makes the view a child of this frame, and the previous view is
// deleted at once, so pointers to it end here. Null leaves the frame empty. Passing the current
// view again returns early, as it would otherwise be deleted and then added back.
void PageScaffold::setChild(QWidget *child) {
    if (child == child_) return;
    if (child_) {
        layout()->removeWidget(child_);
        delete child_;
    }
    child_ = child;
    if (child_) layout()->addWidget(child_);
}

void PageScaffold::setBackgroundColor(const QColor &colour) {
    background_ = colour;
    update();
}

void PageScaffold::relayout() {
    // Comes before current() is read below, so the decorations use the metrics set up for this
    // widget.
    ScreenScale::init(this);
    decorations_ = decorationsFor(ScreenScale::current(), QSizeF(size()), layoutDirection());
    update();
}

void PageScaffold::paintEvent(QPaintEvent *) {
    hooks_->refresh();  // an ancestor may have moved it under another theme
    const ThemeData &theme = kitTheme(this);
    const ColorScheme &s = theme.scheme;
    const bool dark = theme.isDark();
    const QColor background = background_.isValid() ? background_ : theme.pageBackground;
    const Decorations &d = decorations_;

    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto wash = washColours(s.primary, s.secondary, background, dark);
    QLinearGradient gradient(QPointF(0, 0), QPointF(width(), height()));
    gradient.setColorAt(0, wash[0]);
    gradient.setColorAt(0.52, wash[1]);
    gradient.setColorAt(1, wash[2]);
    p.fillRect(rect(), gradient);

    // The low opacity is meant for the rings and the shield together. The restore() after them
    // brings back full opacity, so the thin circle below is dimmed by its own colour's alpha
    // alone.
    p.save();
    p.setOpacity(emblemOpacity(dark));
    p.setPen(QPen(s.primary, d.ringStroke));
    p.setBrush(Qt::NoBrush);
    const QPointF centre = d.emblem.center();
    for (qreal diameter : d.ringDiameters) {
        // The outline lies inside the circle's diameter.
        const qreal r = (diameter - d.ringStroke) / 2;
        p.drawEllipse(centre, r, r);
    }
    const Glyph &shield = Glyph::shieldOutlined;
    GlyphIcon::familyAvailable(shield.family);
    QFont font = ScreenScale::pixelFont(d.shieldSize);
    font.setFamily(shield.family);
    p.setFont(font);
    p.setPen(s.primary);
    const QRectF glyphBox(centre.x() - d.shieldSize / 2, centre.y() - d.shieldSize / 2, d.shieldSize, d.shieldSize);
    p.drawText(glyphBox, Qt::AlignCenter, shield.text());
    p.restore();

    p.setPen(QPen(withOpacity(s.secondary, dark ? 0.07 : 0.09), d.circleStroke));
    // Half the stroke falls on either side of the outline, so the radius is reduced to keep it
    // within the circle's bounds.
    const qreal r = (d.circle.width() - d.circleStroke) / 2;
    p.drawEllipse(d.circle.center(), r, r);
}

void PageScaffold::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    // A change of direction mirrors the decorations without any resize, so it has to trigger the
    // layout itself.
    if (event->type() == QEvent::LayoutDirectionChange) relayout();
}

void PageScaffold::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    relayout();
}

void PageScaffold::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // The frame may have been built before it had a parent, so the metrics are taken again once it
    // is shown in its window.
    relayout();
}

}  // namespace orvo
