/*
 * Draws a collapsible box whose moving parts all follow one number, openness_, from 0 closed to 1
 * open. A press or key on the header reaches tap(), which only reports it; the state changes when
 * the owner calls setExpanded(). That call swaps the chevron and the trailing view, recolours, and
 * then either jumps to the new openness or animates towards it. Both ways end in applyOpenness(),
 * which hands the value to the chevron, the reveal and the border, so they cannot drift apart.
 */
#include "app/shell/settings_section.h"

#include "app/service/core/timings.h"
#include "app/shell/elided_label.h"
#include "app/shell/kit_support.h"
#include "app/shell/screen_scale.h"
#include "app/shell/theme.h"

#include <QtCore/QVariantAnimation>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>

#include <cmath>
#include <utility>

namespace orvo {

namespace {

const Glyph kChevronDown{Glyph::fontAwesome, 0xF078};

// Layouts take whole pixels, so the scaled length is rounded to the nearest.
int px(qreal design) { return int(std::lround(ScreenScale::scale(design))); }

// The chevron, turned by a fraction of a full turn.
class Chevron : public QWidget {
public:
    Chevron() {
        // Rounded up, so that the square is never smaller than the icon size.
        const int side = int(std::ceil(ScreenScale::icon(15)));
        setFixedSize(side, side);
        setObjectName(QStringLiteral("settings-section-chevron"));
    }
    QColor colour;
    qreal turn = 0;

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Moves the origin to the centre and back, so the glyph turns in place instead of around
        // the top left corner. A turn of 0.5 rotates by 180 degrees, and the chevron points up.
        p.translate(width() / 2.0, height() / 2.0);
        p.rotate(turn * 360);
        p.translate(-width() / 2.0, -height() / 2.0);
        QFont font(kChevronDown.family);
        // Qt accepts only pixel sizes above 0, which a very small scale could round down to.
        font.setPixelSize(std::max(1, int(std::lround(ScreenScale::icon(15)))));
        p.setFont(font);
        p.setPen(colour);
        p.drawText(rect(), Qt::AlignCenter, kChevronDown.text());
    }
};

// Holds the child at its whole height and shows the fraction of it the section's
// openness gives; the rest is clipped.
class Reveal : public QWidget {
public:
    explicit Reveal(QWidget *child) : child_(child) {
        if (child_) child_->setParent(this);
        // The fixed vertical policy makes the column use exactly the hinted height; otherwise it
        // could stretch a closed section open.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    void setFraction(qreal fraction) {
        fraction_ = fraction;
        // Tells the surrounding layout to ask for the height again; without it the fraction would
        // change but the row would not grow.
        updateGeometry();
        place();
    }
    int naturalHeight(int width) const {
        return preferredHeight(child_, width);
    }
    QSize sizeHint() const override {
        const int w = child_ ? child_->sizeHint().width() : 0;
        // A child that needs 120 pixels at this width gives 30 at a fraction of 0.25 and 0 when
        // closed.
        return {w, int(std::lround(naturalHeight(width() > 0 ? width() : w) * fraction_))};
    }
    // The minimum height equals the hint, so a tight layout cannot squeeze the content, while a
    // minimum width of 0 lets the section become narrow.
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return int(std::lround(naturalHeight(width) * fraction_)); }

protected:
    void resizeEvent(QResizeEvent *) override { place(); }
    // This widget has no layout, so Qt reports a change of the child's size hint here as a
    // LayoutRequest.
    bool event(QEvent *event) override {
        // The child's own size changed: the section follows it.
        if (event->type() == QEvent::LayoutRequest) {
            updateGeometry();
            place();
        }
        return QWidget::event(event);
    }

private:
    void place() {
        // The child gets its full height even while less is shown, so its contents do not reflow
        // during the animation.
        if (child_) child_->setGeometry(0, 0, width(), naturalHeight(width()));
    }
    QWidget *child_;
    qreal fraction_ = 0;
};

}  // namespace

// The header row: presses on it open or close the section.
class SectionHeader : public QWidget {
public:
    explicit SectionHeader(SettingsSection *section) : section_(section) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        // Needed for the HoverEnter and HoverLeave events that event() handles.
        setAttribute(Qt::WA_Hover);
    }

protected:
    void mousePressEvent(QMouseEvent *event) override {
        if (event->button() == Qt::LeftButton) pressed_ = true;
        event->accept();
    }
    // A tap needs a left press and a release inside the row; dragging out before letting go
    // cancels it. The exchange clears the flag either way, so a later release cannot reuse it.
    void mouseReleaseEvent(QMouseEvent *event) override {
        const bool wasPressed = std::exchange(pressed_, false);
        event->accept();
        if (wasPressed && rect().contains(event->position().toPoint())) section_->tap();
    }
    void keyPressEvent(QKeyEvent *event) override {
        if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            section_->tap();
            return;
        }
        QWidget::keyPressEvent(event);
    }
    bool event(QEvent *event) override {
        // The section paints the header's highlight, so the section is what must be repainted when
        // hover or focus changes.
        if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave ||
            event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)
            section_->update();
        return QWidget::event(event);
    }

private:
    SettingsSection *section_;
    bool pressed_ = false;
};

SettingsSection::SettingsSection(const Glyph &icon, const QString &title, QWidget *child, QWidget *trailing,
                                 bool iconBadge, const QString &badgeKey, QWidget *parent)
    : QWidget(parent), trailing_(trailing), child_(child) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(ScreenScale::all(16).toMargins());
    column->setSpacing(0);

    header_ = new SectionHeader(this);
    header_->setObjectName(QStringLiteral("settings-section-header"));
    auto *row = new QHBoxLayout(header_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(px(12));
    // icon_ points either to the badge's own icon or to a bare one. Whether badge_ is null tells
    // applyTheme() which colours apply.
    if (iconBadge) {
        badge_ = new IconBadge(icon);
        if (!badgeKey.isEmpty()) badge_->setObjectName(badgeKey);
        icon_ = badge_->icon();
        row->addWidget(badge_, 0, Qt::AlignVCenter);
    } else {
        icon_ = new GlyphIcon(icon, ScreenScale::icon(15));
        row->addWidget(icon_, 0, Qt::AlignVCenter);
    }
    title_ = new ElidedLabel(title, 1);
    title_->setObjectName(QStringLiteral("settings-section-title"));
    title_->setFont(ScreenScale::pixelFont(ScreenScale::bodyFont(), 500));
    // The stretch gives the title all spare width and so pushes the trailing view and chevron to
    // the end.
    row->addWidget(title_, 1, Qt::AlignVCenter);
    if (trailing_) row->addWidget(trailing_, 0, Qt::AlignVCenter);
    chevron_ = new Chevron;
    row->addWidget(chevron_, 0, Qt::AlignVCenter);
    column->addWidget(header_);

    reveal_ = new Reveal(child_);
    reveal_->setObjectName(QStringLiteral("settings-section-content"));
    column->addWidget(reveal_);

    // Sets up the closed state directly, since setExpanded(false) would return early here. Both
    // calls need the chevron, and the second also needs the reveal.
    showParts();
    applyOpenness(0);
    new KitHooks(this, [this] { applyTheme(); });
}

void SettingsSection::setTitle(const QString &title) { title_->setText(title); }
QString SettingsSection::title() const { return title_->text(); }

// The signal goes out before the callback. The callback is copied because it may call setOnTap(),
// which would otherwise destroy the function while it runs.
void SettingsSection::tap() {
    emit tapped();
    const auto run = onTap_;
    if (run) run();
}

// expanded_ changes at once while openness_ catches up, so isExpanded() already gives the target
// during the animation.
void SettingsSection::setExpanded(bool expanded, bool animate) {
    if (expanded == expanded_) return;
    expanded_ = expanded;
    showParts();
    applyTheme();
    // Stopping before the end emits no finished(), so the old target is not applied. The next
    // animation starts from the current openness: a section closed at 0.4 runs from 0.4 to 0, over
    // the full duration.
    if (animation_) {
        animation_->stop();
        animation_->deleteLater();
    }
    const qreal target = expanded ? 1 : 0;
    // A hidden section jumps to its target, as there is nothing to see moving.
    if (!animate || !isVisible()) {
        applyOpenness(target);
        return;
    }
    auto *animation = new QVariantAnimation(this);
    animation->setStartValue(openness_);
    animation->setEndValue(target);
    // Keeps the duration at 1 ms or more even when the timing is 0.
    animation->setDuration(int(std::max<qint64>(1, Timings::current().sectionExpand.count())));
    connect(animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { applyOpenness(value.toReal()); });
    connect(animation, &QVariantAnimation::finished, this, [this, animation, target] {
        applyOpenness(target);
        animation->deleteLater();
    });
    animation_ = animation;
    animation->start();
}

void SettingsSection::finishAnimation() {
    // Jumping to the end makes the animation finish, so the exact target is applied before this
    // returns. Without a running animation nothing happens.
    if (animation_) animation_->setCurrentTime(animation_->duration());
}

// Closed, the chevron shows even when a trailing view is given; open, the trailing view
// takes its place.
void SettingsSection::showParts() {
    const bool showTrailing = expanded_ && trailing_;
    if (trailing_) trailing_->setVisible(showTrailing);
    chevron_->setVisible(!showTrailing);
}

void SettingsSection::applyOpenness(qreal openness) {
    openness_ = openness;
    auto *chevron = static_cast<Chevron *>(chevron_);
    // Fully open is half a turn; an openness of 0.5 gives a quarter turn.
    chevron->turn = openness / 2;
    chevron->update();
    static_cast<Reveal *>(reveal_)->setFraction(openness);
    update();
}

QColor SettingsSection::borderColour() const {
    const ColorScheme &s = kitTheme(this).scheme;
    return lerpColour(withOpacity(s.outline, 0.10), withOpacity(s.primary, 0.30), openness_);
}

void SettingsSection::applyTheme() {
    const ColorScheme &s = kitTheme(this).scheme;
    if (badge_) {
        badge_->setColours(withOpacity(s.primary, 0.10), withOpacity(s.secondary, 0.28), s.primary);
    } else {
        // A bare icon follows expanded_ and not openness_, so it changes colour at once; this is
        // why setExpanded() calls applyTheme().
        icon_->setColour(expanded_ ? s.primary : withOpacity(s.onSurface, 0.60));
    }
    title_->setColour(s.onSurface);
    static_cast<Chevron *>(chevron_)->colour = withOpacity(s.onSurface, 0.50);
    chevron_->update();
    update();
}

void SettingsSection::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ColorScheme &s = kitTheme(this).scheme;
    const qreal radius = ScreenScale::radius(14);
    // A pen 1 pixel wide is centred on the outline. The inset of half a pixel keeps the whole
    // stroke inside the widget: at a width of 300 the line runs from 0.5 to 299.5 and covers 0 to
    // 300.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setBrush(s.surface);
    p.setPen(QPen(borderColour(), 1));
    p.drawRoundedRect(box, radius, radius);
    if (header_->underMouse() || header_->hasFocus()) {
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(s.onSurface, 0.04));
        p.drawRoundedRect(box, radius, radius);
    }
}

}  // namespace orvo
