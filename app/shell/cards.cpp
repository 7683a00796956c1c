/*
 * Builds the cards, rows and headings that screens are put together from. A constructor creates
 * the children, fixes sizes and fonts through ScreenScale, and gives KitHooks a callback that sets
 * the colours or, for SurfaceCard, repaints. Card backgrounds and borders ask kitTheme(this) again
 * at paint time. SurfaceCard also handles taps: its mouse and key handlers lead to tap(), which
 * runs the stored callback. IconTextRow puts its whole row inside a SurfaceCard and leaves
 * pressing, hover and shadow to it.
 */
#include "app/shell/cards.h"

#include "app/shell/elided_label.h"
#include "app/shell/haptics.h"
#include "app/shell/kit_support.h"
#include "app/shell/screen_scale.h"
#include "app/shell/text_label.h"
#include "app/shell/theme.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>

#include <cmath>

namespace orvo {

namespace {

// A scaled size below 0.5 rounds to 0, which is why AccentBar raises its sides to at least 1.
int px(qreal design) { return int(std::lround(ScreenScale::scale(design))); }

void setTextColour(QWidget *label, const QColor &colour) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
}

TextLabel *plainLabel(const QString &text, const QFont &font) {
    TextLabel *label = wrappedLabel();
    label->setText(text);
    label->setFont(font);
    return label;
}

// A 1 px line across the width.
class Rule : public QWidget {
public:
    Rule() {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    // Assigning a plain field does not repaint, so the owner must call update() afterwards.
    QColor colour;

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), colour); }
};

// A filled circle with a glyph centred in it.
class Disc : public QWidget {
public:
    Disc(const Glyph &glyph, qreal side, qreal glyphSize) : glyph_(glyph), glyphSize_(glyphSize) {
        const int s = int(std::lround(side));
        setFixedSize(s, s);
    }
    QColor fill, foreground;

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawEllipse(QRectF(rect()));
        QFont font(glyph_.family);
        // QFont needs a pixel size above 0, so a glyph size that rounds to 0 is drawn at 1.
        font.setPixelSize(std::max(1, int(std::lround(glyphSize_))));
        p.setFont(font);
        p.setPen(foreground);
        p.drawText(rect(), Qt::AlignCenter, glyph_.text());
    }

private:
    Glyph glyph_;
    qreal glyphSize_;
};

// The heading's bar: rounded, a vertical gradient from secondary to primary.
class AccentBar : public QWidget {
public:
    AccentBar() { setFixedSize(std::max(1, px(4)), std::max(1, px(18))); }
    QColor top, bottom;

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient g(0, 0, 0, height());
        g.setColorAt(0, top);
        g.setColorAt(1, bottom);
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        // Half the width as radius turns both ends into half circles: a bar 4 wide gets a radius
        // of 2.
        const qreal r = width() / 2.0;
        p.drawRoundedRect(QRectF(rect()), r, r);
    }
};

}  // namespace

// ---------------------------------------------------------------------------------------

SurfaceCard::SurfaceCard(QWidget *child, QMarginsF margin, QWidget *parent)
    : QWidget(parent), child_(child), margin_(margin) {
    auto *layout = new QVBoxLayout(this);
    // The layout has to clear both the outer margin and the box's padding: with a bottom margin of
    // 12 and a padding of 16, the child ends 28 above the widget's lower edge.
    layout->setContentsMargins((margin_ + ScreenScale::all(16)).toMargins());
    layout->setSpacing(0);
    if (child_) layout->addWidget(child_);
    const qreal blur = ScreenScale::scale(14);
    const QPointF offset(0, ScreenScale::scale(4));
    // The shadow starts at the box, not at the widget's edge. The margin already gives it room
    // inside the widget, so that much is taken off its reach, and painting removes the margin
    // again to find the box.
    shadow_ = new OuterShadow(
        this, softShadowReach(blur, offset) - margin_, [this, blur, offset](QPainter &p, const QRectF &view) {
            paintSoftShadow(p, view.marginsRemoved(margin_), ScreenScale::radius(12),
                            withOpacity(kitTheme(this).scheme.primary, 0.055), blur, offset);
        });
    // Registered after shadow_ is set, because the callback uses it.
    new KitHooks(this, [this] {
        update();
        shadow_->update();
    });
}

// An empty function turns the card back into a plain surface, with an arrow cursor, no keyboard
// focus and no hover attribute.
void SurfaceCard::setOnTap(std::function<void()> onTap) {
    onTap_ = std::move(onTap);
    setCursor(onTap_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setFocusPolicy(onTap_ ? Qt::StrongFocus : Qt::NoFocus);
    setAttribute(Qt::WA_Hover, bool(onTap_));
    update();
}

QRectF SurfaceCard::box() const { return QRectF(rect()).marginsRemoved(margin_); }

void SurfaceCard::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ColorScheme &s = kitTheme(this).scheme;
    const QRectF b = box();
    const qreal radius = ScreenScale::radius(12);
    p.setBrush(s.surface);
    p.setPen(QPen(withOpacity(s.primary, 0.14), 1));
    // A 1 px pen is centred on its path, so the path moves in by half a pixel: for a box from 0 to
    // 100 the stroke runs along 0.5 and 99.5 and fills the outermost pixels.
    p.drawRoundedRect(b.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    // hovered_ is also tracked on cards without a callback, so onTap_ is tested first. A press
    // takes the stronger tint; hover and focus share the weaker one and do not add up.
    if (onTap_ && (pressed_ || hovered_ || hasFocus())) {
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(s.onSurface, pressed_ ? 0.10 : 0.04));
        p.drawRoundedRect(b, radius, radius);
    }
}

void SurfaceCard::tap() {
    lightHaptic();
    // A copy is called, because the callback may replace onTap_ through setOnTap() or delete the
    // card, and either would destroy the function while it runs.
    const auto run = onTap_;
    if (run) run();
}

void SurfaceCard::mousePressEvent(QMouseEvent *event) {
    // Presses in the margin go to QWidget's handler, which ignores them so that they pass to the
    // parent. The 12 px gap below an IconTextRow therefore does not react.
    if (!onTap_ || event->button() != Qt::LeftButton || !box().contains(event->position()))
        return QWidget::mousePressEvent(event);
    pressed_ = true;
    update();
    event->accept();
}

void SurfaceCard::mouseReleaseEvent(QMouseEvent *event) {
    if (!pressed_) return QWidget::mouseReleaseEvent(event);
    pressed_ = false;
    update();
    event->accept();
    // Letting go outside the box cancels the tap. This comes last, so pressed_ is cleared and the
    // event accepted before the callback runs.
    if (box().contains(event->position())) tap();
}

void SurfaceCard::keyPressEvent(QKeyEvent *event) {
    if (onTap_ && (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        tap();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SurfaceCard::enterEvent(QEnterEvent *event) {
    hovered_ = true;
    update();
    QWidget::enterEvent(event);
}

void SurfaceCard::leaveEvent(QEvent *event) {
    hovered_ = false;
    update();
    QWidget::leaveEvent(event);
}

// ---------------------------------------------------------------------------------------

TitledCard::TitledCard(const QString &title, std::optional<Glyph> icon, QWidget *parent) : QWidget(parent) {
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    header_ = new QWidget(this);
    auto *header = new QHBoxLayout(header_);
    header->setContentsMargins(px(16), px(16), px(16), px(12));
    header->setSpacing(px(8));
    if (icon) {
        icon_ = new GlyphIcon(*icon, ScreenScale::icon(18));
        header->addWidget(icon_, 0, Qt::AlignVCenter);
    }
    title_ = new ElidedLabel(title, 2);
    title_->setObjectName(QStringLiteral("titled-card-title"));
    title_->setFont(ScreenScale::pixelFont(ScreenScale::font(16), 600));
    header->addWidget(title_, 1, Qt::AlignVCenter);
    outer->addWidget(header_);
    divider_ = new Rule;
    outer->addWidget(divider_);
    // Has to wait until title_ and divider_ exist and sit in the layout: showing a widget that has
    // no parent yet would open it as a window of its own.
    refreshHeader();
    column_ = new QVBoxLayout;
    column_->setContentsMargins(ScreenScale::all(16).toMargins());
    column_->setSpacing(0);
    outer->addLayout(column_);
    new KitHooks(this, [this] { applyTheme(); });
}

// On a card without an icon this can make the header appear or vanish, as the title goes from
// empty to filled or back.
void TitledCard::setTitle(const QString &title) {
    title_->setText(title);
    refreshHeader();
}

// A card with neither title nor icon is only its column: an empty header band over a
// divider would look like something failed to load.
void TitledCard::refreshHeader() {
    const bool shown = icon_ || !title_->text().isEmpty();
    header_->setVisible(shown);
    divider_->setVisible(shown);
}
QString TitledCard::title() const { return title_->text(); }
void TitledCard::addChild(QWidget *child) { column_->addWidget(child); }

void TitledCard::applyTheme() {
    const ColorScheme &s = kitTheme(this).scheme;
    if (icon_) icon_->setColour(s.primary);
    title_->setColour(s.primary);
    // Rule is local to this source file, so the class can only declare divider_ as a QWidget. The
    // cast holds because the constructor stores a Rule there and nothing replaces it.
    static_cast<Rule *>(divider_)->colour = withOpacity(s.outline, 0.10);
    divider_->update();
    update();
}

void TitledCard::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ColorScheme &s = kitTheme(this).scheme;
    const qreal radius = ScreenScale::scale(16);
    p.setBrush(s.surface);
    p.setPen(QPen(withOpacity(s.outline, 0.10), 1));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

// ---------------------------------------------------------------------------------------

InfoRow::InfoRow(const QString &label, const QString &value, QWidget *valueView, QWidget *parent)
    : QWidget(parent), valueView_(valueView) {
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, px(8));
    row->setSpacing(px(16));
    label_ = plainLabel(label, ScreenScale::pixelFont(ScreenScale::bodyFont()));
    label_->setObjectName(QStringLiteral("info-row-label"));
    // A fresh policy replaces the one the label came with, so height-for-width has to be set on
    // it; without it the row would not grow when the label wraps.
    QSizePolicy labelPolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    labelPolicy.setHorizontalStretch(2);
    labelPolicy.setHeightForWidth(true);
    label_->setSizePolicy(labelPolicy);
    // A minimum of 1 overrides the text's own minimum width, where 0 would count as not set. The
    // stretch factors then decide: 500 px left after the spacing become 200 for the label and 300
    // for the value.
    label_->setMinimumWidth(1);
    row->addWidget(label_, 2);
    QWidget *value_ = valueView_;
    if (!value_) {
        TextLabel *text = plainLabel(value, ScreenScale::pixelFont(ScreenScale::bodyFont(), 500));
        text->setObjectName(QStringLiteral("info-row-value"));
        // At the right edge in either direction: the value column's end in a left-to-right
        // row, the reading start in a mirrored one.
        text->setAlignment(Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter);
        valueLabel_ = text;
        value_ = valueLabel_;
    }
    // A given view keeps its vertical policy and height-for-width, but takes the horizontal policy
    // of the value column. valueLabel_ must be set by now, as it marks the case of wrapping text.
    QSizePolicy valuePolicy(QSizePolicy::Preferred, value_->sizePolicy().verticalPolicy());
    valuePolicy.setHorizontalStretch(3);
    valuePolicy.setHeightForWidth(value_->sizePolicy().hasHeightForWidth() || valueLabel_);
    value_->setSizePolicy(valuePolicy);
    value_->setMinimumWidth(1);
    row->addWidget(value_, 3);
    new KitHooks(this, [this] { applyTheme(); });
}

void InfoRow::setLabel(const QString &label) { label_->setText(label); }

// Does nothing when a value view was given, since there is no value label then.
void InfoRow::setValue(const QString &value) {
    if (valueLabel_) valueLabel_->setText(value);
}

void InfoRow::applyTheme() {
    const ColorScheme &s = kitTheme(this).scheme;
    setTextColour(label_, orColour(s.onSurfaceVariant, s.onSurface));
    if (valueLabel_) setTextColour(valueLabel_, s.onSurface);
}

// ---------------------------------------------------------------------------------------

IconTextRow::IconTextRow(const Glyph &icon, const QColor &colour, const QString &title, const QString &subtitle,
                         QWidget *trailing, std::function<void()> onTap, QWidget *parent)
    : QWidget(parent), colour_(colour) {
    auto *content = new QWidget;
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto *disc = new Disc(icon, ScreenScale::scale(40), ScreenScale::icon(24));
    disc_ = disc;
    row->addWidget(disc_, 0, Qt::AlignVCenter);
    row->addSpacing(px(12));
    auto *texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(px(2));
    title_ = new ElidedLabel(title, 2);
    title_->setObjectName(QStringLiteral("icon-text-row-title"));
    title_->setFont(ScreenScale::pixelFont(ScreenScale::bodyFont(), 500));
    subtitle_ = new ElidedLabel(subtitle, 3);
    subtitle_->setObjectName(QStringLiteral("icon-text-row-subtitle"));
    subtitle_->setFont(ScreenScale::pixelFont(ScreenScale::bodyFont()));
    for (ElidedLabel *label : {title_, subtitle_}) texts->addWidget(label);
    row->addLayout(texts, 1);
    if (trailing) {
        // Room between a long text and the amount, whichever way the row runs.
        row->addSpacing(px(12));
        row->addWidget(trailing, 0, Qt::AlignVCenter);
    }

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The gap below is the card's own margin, so rows can be stacked without layout spacing.
    card_ = new SurfaceCard(content, QMarginsF(0, 0, 0, ScreenScale::scale(12)));
    if (onTap) card_->setOnTap(std::move(onTap));
    outer->addWidget(card_);
    new KitHooks(this, [this] { applyTheme(); });
}

void IconTextRow::setTitle(const QString &title) { title_->setText(title); }
void IconTextRow::setSubtitle(const QString &subtitle) { subtitle_->setText(subtitle); }

void IconTextRow::applyTheme() {
    const ColorScheme &s = kitTheme(this).scheme;
    auto *disc = static_cast<Disc *>(disc_);
    // The circle and its glyph use the caller's colour_, not a theme colour, so they look alike in
    // every theme apart from what shows through the fill.
    disc->fill = withOpacity(colour_, 0.10);
    disc->foreground = colour_;
    disc->update();
    title_->setColour(s.onSurface);
    subtitle_->setColour(withOpacity(s.onSurface, 0.60));
}

// ---------------------------------------------------------------------------------------

SectionTitle::SectionTitle(const QString &title, QWidget *parent) : QWidget(parent) {
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(px(8));
    bar_ = new AccentBar;
    row->addWidget(bar_, 0, Qt::AlignVCenter);
    title_ = new ElidedLabel(title, 2);
    title_->setObjectName(QStringLiteral("section-title"));
    QFont font = ScreenScale::pixelFont(ScreenScale::bodyFont(), 800);
    // Absolute spacing is in pixels and is not scaled here: letters sit 0.1 px closer whatever the
    // font size.
    font.setLetterSpacing(QFont::AbsoluteSpacing, -0.1);
    title_->setFont(font);
    row->addWidget(title_, 1, Qt::AlignVCenter);
    new KitHooks(this, [this] { applyTheme(); });
}

void SectionTitle::setTitle(const QString &title) { title_->setText(title); }
QString SectionTitle::title() const { return title_->text(); }

void SectionTitle::applyTheme() {
    const ColorScheme &s = kitTheme(this).scheme;
    // The constructor stores an AccentBar in bar_, which the cast relies on.
    auto *bar = static_cast<AccentBar *>(bar_);
    bar->top = s.secondary;
    bar->bottom = s.primary;
    bar->update();
    title_->setColour(s.onSurface);
}

}  // namespace orvo
