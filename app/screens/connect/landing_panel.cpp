/*
 * Draws the readiness panel: a rounded box with one circle per entry of landingChecks(), each
 * circle fading between a waiting and a ready look. The panel builds the icons from that list,
 * hands labels and themes down to them, and finds one by id so that a caller can set it ready. An
 * icon keeps both target looks plus the one being drawn, and its animation blends from the look
 * held at the last change towards the current target. Wrapping is worked out from the width alone
 * in perRow(), which height, size hints and placement share, so the reserved height matches the
 * rows laid out.
 */
#include "app/screens/connect/landing_panel.h"

#include "app/l10n/app_localizations.h"
#include "app/service/core/timings.h"
#include "app/shell/screen_scale.h"
#include "app/shell/theme.h"

#include <QtCore/QEasingCurve>
#include <QtCore/QEvent>
#include <QtCore/QVariantAnimation>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <algorithm>
#include <cmath>

namespace orvo {

namespace {

// Design sizes, scaled through ScreenScale.
constexpr qreal kCircle = 42;
// Scaled through ScreenScale::icon() when painting, not through px().
constexpr qreal kIcon = 21;
constexpr qreal kSpacing = 12;
constexpr qreal kRunSpacing = 10;
constexpr qreal kBoxRadius = 28;
constexpr qreal kBoxPaddingH = 18;
constexpr qreal kBoxPaddingV = 12;
constexpr qreal kBorderWidth = 1;

// The looks' opacities over the theme's colours.
constexpr qreal kReadyBorder = 0.48;
constexpr qreal kReadyFill = 0.13;
constexpr qreal kPanelBorder = 0.18;

// Rounds each measure by itself. Layout code must add up rounded parts, not round a sum, or the
// hints and the placement could differ by a pixel.
int px(qreal designSize) { return int(std::lround(ScreenScale::scale(designSize))); }

// Material icons of the toolkit: water_drop (rounded), person_outline, shield (outlined),
// bolt (outlined); the font has one plain style.
const Glyph kWaterDrop{Glyph::materialIcons, 0xE798};
const Glyph kBolt{Glyph::materialIcons, 0xEA0B};

}  // namespace

// The ids are keys: landingCheckLabel() and LandingStatusPanel::icon() compare against them, and
// the list order becomes the order of the icons on screen.
const QList<LandingCheck> &landingChecks() {
    static const QList<LandingCheck> checks = {
        {QStringLiteral("app"), kWaterDrop, QStringLiteral("App ready")},
        {QStringLiteral("account"), Glyph::personOutline, QStringLiteral("Account service")},
        {QStringLiteral("privacy"), Glyph::shieldOutlined, QStringLiteral("Public configuration")},
        {QStringLiteral("simulation"), kBolt, QStringLiteral("Connection engine")},
    };
    return checks;
}

// An id without a branch here falls back to its English label, so a new check needs its own line
// to be translated.
QString landingCheckLabel(const LandingCheck &check, const AppLocalizations *strings) {
    if (!strings) return check.fallbackLabel;
    if (check.id == QLatin1String("app")) return strings->landingCheckApp();
    if (check.id == QLatin1String("account")) return strings->landingCheckAccount();
    if (check.id == QLatin1String("privacy")) return strings->landingCheckPrivacy();
    if (check.id == QLatin1String("simulation")) return strings->landingCheckSimulation();
    return check.fallbackLabel;
}

LandingCheckLook landingCheckLook(const ThemeData &theme, bool ready) {
    if (ready) {
        const QColor accent = theme.landingCheckAccent;
        return {accent, withOpacity(accent, kReadyBorder), withOpacity(accent, kReadyFill)};
    }
    return {theme.landingCheckIdle, theme.landingCheckIdleBorder, Qt::transparent};
}

LandingCheckLook lerpLook(const LandingCheckLook &a, const LandingCheckLook &b, qreal t) {
    return {lerpColour(a.icon, b.icon, t), lerpColour(a.border, b.border, t), lerpColour(a.fill, b.fill, t)};
}

// ---- One check

LandingCheckIcon::LandingCheckIcon(const LandingCheck &check, QWidget *parent)
    : QWidget(parent), check_(check), animation_(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("landing-check-") + check.id);
    setAccessibleDescription(QStringLiteral("waiting"));
    setAccessibleName(check.fallbackLabel);
    // Gives the icon usable colours before a real theme is handed to it. The animation must
    // already exist, since applyTheme() asks for its state.
    const ThemeData light = buildLightTheme();
    applyTheme(light);
    shown_ = waitingLook_;
    from_ = shown_;
    animation_->setStartValue(0.0);
    animation_->setEndValue(1.0);
    QEasingCurve easeOut(QEasingCurve::BezierSpline);
    easeOut.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    animation_->setEasingCurve(easeOut);
    // The target is read afresh on each tick, so a theme that arrives mid-change bends the blend
    // towards the new colours without restarting it.
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        shown_ = lerpLook(from_, ready_ ? readyLook_ : waitingLook_, value.toReal());
        update();
    });
}

void LandingCheckIcon::setReady(bool ready) {
    // A repeated call with the same state must not restart the fade.
    if (ready == ready_) return;
    ready_ = ready;
    setAccessibleDescription(ready ? QStringLiteral("ready") : QStringLiteral("waiting"));
    // Starting from the look on screen avoids a jump when the state flips back halfway through a
    // fade.
    from_ = shown_;
    // start() does nothing on a running animation, so it has to be stopped first to begin again
    // from zero.
    animation_->stop();
    animation_->setDuration(int(Timings::current().landingCheckChange.count()));
    animation_->start();
}

void LandingCheckIcon::setLabel(const QString &label) { setAccessibleName(label); }

void LandingCheckIcon::applyTheme(const ThemeData &theme) {
    waitingLook_ = landingCheckLook(theme, false);
    readyLook_ = landingCheckLook(theme, true);
    // At rest no tick will refresh the drawn look, so it is set here; during a fade the next tick
    // does it.
    if (animation_->state() != QAbstractAnimation::Running) shown_ = ready_ ? readyLook_ : waitingLook_;
    update();
}

QSize LandingCheckIcon::sizeHint() const { return QSize(px(kCircle), px(kCircle)); }

void LandingCheckIcon::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal border = ScreenScale::scale(kBorderWidth);
    // The pen is centred on the outline, so half its width is taken off each side to keep the ring
    // inside the widget.
    const QRectF circle = QRectF(rect()).adjusted(border / 2, border / 2, -border / 2, -border / 2);
    painter.setPen(QPen(shown_.border, border));
    painter.setBrush(shown_.fill);
    painter.drawEllipse(circle);
    QFont font(check_.icon.family);
    // A font's pixel size must be above zero, hence the floor of 1 at very small scales.
    font.setPixelSize(std::max(1, int(std::lround(ScreenScale::icon(kIcon)))));
    painter.setFont(font);
    painter.setPen(shown_.icon);
    painter.drawText(rect(), Qt::AlignCenter, check_.icon.text());
}

// ---- The panel

LandingStatusPanel::LandingStatusPanel(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("landing-icon-status"));
    // The panel is the parent and so deletes the icons; the list only points to them.
    for (const LandingCheck &check : landingChecks()) icons_ << new LandingCheckIcon(check, this);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    applyTheme(buildLightTheme());
}

// Gives null for an unknown id, so callers must check the result.
LandingCheckIcon *LandingStatusPanel::icon(const QString &id) const {
    for (LandingCheckIcon *icon : icons_)
        if (icon->check().id == id) return icon;
    return nullptr;
}

void LandingStatusPanel::retranslate(const AppLocalizations *strings) {
    for (LandingCheckIcon *icon : icons_) icon->setLabel(landingCheckLabel(icon->check(), strings));
}

void LandingStatusPanel::applyTheme(const ThemeData &theme) {
    fill_ = theme.landingPanelFill;
    border_ = withOpacity(theme.scheme.primary, kPanelBorder);
    for (LandingCheckIcon *icon : icons_) icon->applyTheme(theme);
    update();
}

int LandingStatusPanel::perRow(int width) const {
    const int inner = width - 2 * px(kBoxPaddingH);
    const int circle = px(kCircle);
    const int spacing = px(kSpacing);
    // n circles need only n - 1 gaps, so one gap is added before dividing. Unscaled, a width of
    // 240 leaves 204 inside and (204 + 12) / 54 gives 4; a width of 239 gives 3.
    const int fit = (inner + spacing) / std::max(1, circle + spacing);
    // At least 1 even when the width is below the padding, because callers divide by the result.
    return std::clamp(fit, 1, int(icons_.size()));
}

int LandingStatusPanel::heightForWidth(int width) const {
    // Division rounded up: 4 icons at 3 per row give (4 + 2) / 3 = 2 rows, unscaled 24 + 84 + 10 =
    // 118 high.
    const int rows = (int(icons_.size()) + perRow(width) - 1) / perRow(width);
    return 2 * px(kBoxPaddingV) + rows * px(kCircle) + (rows - 1) * px(kRunSpacing);
}

// Wide enough for all the icons in a single row: unscaled 240 by 66.
QSize LandingStatusPanel::sizeHint() const {
    const int n = int(icons_.size());
    const int width = 2 * px(kBoxPaddingH) + n * px(kCircle) + (n - 1) * px(kSpacing);
    return QSize(width, heightForWidth(width));
}

// The narrowest form is a single column, unscaled 78 wide and, with four rows, 222 high.
QSize LandingStatusPanel::minimumSizeHint() const {
    const int width = 2 * px(kBoxPaddingH) + px(kCircle);
    return QSize(width, heightForWidth(width));
}

void LandingStatusPanel::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    place();
}

void LandingStatusPanel::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    // Right to left, the row reads from the right.
    if (event->type() == QEvent::LayoutDirectionChange) place();
}

void LandingStatusPanel::place() {
    const int circle = px(kCircle);
    const int spacing = px(kSpacing);
    const int perRowCount = perRow(width());
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    for (int i = 0; i < icons_.size(); ++i) {
        const int row = i / perRowCount;
        // The last row may be shorter and is centred by its own width: with 4 icons at 3 per row,
        // the second row holds 1.
        const int inRow = std::min(perRowCount, int(icons_.size()) - row * perRowCount);
        const int rowWidth = inRow * circle + (inRow - 1) * spacing;
        const int left = (width() - rowWidth) / 2;
        int column = i % perRowCount;
        // Mirrors within the icons actually in this row, so a short last row stays centred.
        if (rtl) column = inRow - 1 - column;
        icons_[i]->setGeometry(left + column * (circle + spacing), px(kBoxPaddingV) + row * (circle + px(kRunSpacing)),
                               circle, circle);
    }
}

void LandingStatusPanel::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal border = ScreenScale::scale(kBorderWidth);
    const QRectF box = QRectF(rect()).adjusted(border / 2, border / 2, -border / 2, -border / 2);
    // Capped at half the height, so a low box gets round ends at most.
    const qreal radius = std::min(ScreenScale::radius(kBoxRadius), box.height() / 2);
    painter.setPen(QPen(border_, border));
    painter.setBrush(fill_);
    painter.drawRoundedRect(box, radius, radius);
}

}  // namespace orvo
