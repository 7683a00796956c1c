// The dashboard's zone button and the latency badge it shares with the zone picker.

#include "app/screens/connect/zone_button.h"

#include "app/l10n/app_localizations.h"
#include "app/screens/connect/connect_flow.h"
#include "app/shell/elided_label.h"
#include "app/shell/glyph.h"
#include "app/shell/kit_support.h"
#include "app/shell/loading_spinner.h"
#include "app/shell/screen_scale.h"
#include "app/shell/text_label.h"
#include "app/shell/theme.h"
#include "app/vpn/dorn_provider.h"
#include "app/vpn/zones.h"

#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>

#include <cmath>

namespace orvo {

namespace {

// Material icons.
const Glyph kSignalGlyph{Glyph::materialIcons, 0xE202};     // signal_cellular_alt
const Glyph kWeakGlyph{Glyph::materialIcons, 0xE1B9};       // network_cell
const Glyph kNoSignalGlyph{Glyph::materialIcons, 0xE1D0};   // signal_cellular_off

// Design sizes.
constexpr qreal kBadgeRadius = 6;
constexpr qreal kBadgeFont = 11;
constexpr qreal kBadgeIcon = 12;

int px(qreal design) { return int(std::lround(ScreenScale::scale(design))); }

QColor mutedText(const ColorScheme &s) { return orColour(s.onSurfaceVariant, s.onSurface); }

QColor badgeColour(zone_picker::BadgeKind kind) {
    return kind == zone_picker::BadgeKind::good ? ColorSwatch::green().primary() : ColorSwatch::red().primary();
}

const Glyph &badgeGlyph(zone_picker::BadgeKind kind) {
    switch (kind) {
    case zone_picker::BadgeKind::noSignal: return kNoSignalGlyph;
    case zone_picker::BadgeKind::slow: return kWeakGlyph;
    default: return kSignalGlyph;
    }
}

}  // namespace

namespace zone_picker {

BadgeLook badgeLook(const std::optional<ZoneProbeStats> &stats) {
    if (!stats || (!stats->best && stats->answered < stats->total)) return {BadgeKind::pending, {}};
    if (!stats->best) return {BadgeKind::noSignal, {}};
    const QString text = QString::number(*stats->best) + QStringLiteral(" ms");
    return {*stats->best > kSlowAboveMs ? BadgeKind::slow : BadgeKind::good, text};
}

QLabel *flagLabel(const QString &code, qreal size) {
    QLabel *label = pictureLabel();
    label->setText(flagEmoji(code));
    label->setFont(ScreenScale::pixelFont(ScreenScale::font(size)));
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

}  // namespace zone_picker

// ---- LatencyBadge -----------------------------------------------------------------------

LatencyBadge::LatencyBadge(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("latency-badge"));
    spinner_ = new LoadingSpinner(ScreenScale::scale(12), 2, {}, this);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    new KitHooks(this, [this] {
        spinner_->setColour(mutedText(kitTheme(this).scheme));
        update();
    });
    setStats(std::nullopt);
}

void LatencyBadge::setStats(const std::optional<ZoneProbeStats> &stats) {
    const zone_picker::BadgeLook look = zone_picker::badgeLook(stats);
    const bool resized = look.text != look_.text || (look.kind == zone_picker::BadgeKind::pending) !=
                                                        (look_.kind == zone_picker::BadgeKind::pending);
    look_ = look;
    spinner_->setVisible(look_.kind == zone_picker::BadgeKind::pending);
    setToolTip(look_.text);
    if (resized) updateGeometry();
    update();
}

QSize LatencyBadge::sizeHint() const {
    const int padH = px(6);
    const int padV = px(3);
    if (look_.kind == zone_picker::BadgeKind::pending) {
        const int side = int(std::ceil(spinner_->diameter()));
        return {side + padH * 2, side + padV * 2};
    }
    const int icon = int(std::ceil(ScreenScale::icon(kBadgeIcon)));
    int width = icon;
    if (!look_.text.isEmpty())
        width += px(4) + QFontMetrics(ScreenScale::pixelFont(ScreenScale::font(kBadgeFont), 600)).horizontalAdvance(look_.text);
    const int height = std::max(icon, QFontMetrics(ScreenScale::pixelFont(ScreenScale::font(kBadgeFont), 600)).height());
    return {width + padH * 2, height + padV * 2};
}

void LatencyBadge::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool pending = look_.kind == zone_picker::BadgeKind::pending;
    const QColor colour = pending ? mutedText(kitTheme(this).scheme) : badgeColour(look_.kind);
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(colour, 0.1));
    const qreal radius = ScreenScale::radius(kBadgeRadius);
    p.drawRoundedRect(QRectF(rect()), radius, radius);
    if (pending) {
        const QSize s = spinner_->sizeHint();
        spinner_->setGeometry(QRect(QPoint((width() - s.width()) / 2, (height() - s.height()) / 2), s));
        return;
    }
    const int padH = px(6);
    const int icon = int(std::ceil(ScreenScale::icon(kBadgeIcon)));
    QFont glyph{QString(Glyph::materialIcons)};
    glyph.setPixelSize(std::max(1, icon));
    p.setFont(glyph);
    p.setPen(colour);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    QRect iconBox(padH, (height() - icon) / 2, icon, icon);
    if (rtl) iconBox.moveRight(width() - padH - 1);
    p.drawText(iconBox, Qt::AlignCenter, badgeGlyph(look_.kind).text());
    if (look_.text.isEmpty()) return;
    p.setFont(ScreenScale::pixelFont(ScreenScale::font(kBadgeFont), 600));
    QRect textBox = rect().adjusted(padH + icon + px(4), 0, -padH, 0);
    if (rtl) textBox = rect().adjusted(padH, 0, -(padH + icon + px(4)), 0);
    // The figure reads left to right in every language.
    drawReadingText(p, textBox, Qt::AlignVCenter | Qt::AlignLeading, look_.text);
}

// ---- ZoneButton -------------------------------------------------------------------------

ZoneButton::ZoneButton(QWidget *parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("zone-button"));
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    autoIcon_ = new GlyphIcon(Glyph::autoAwesome, ScreenScale::icon(24));
    autoIcon_->setObjectName(QStringLiteral("zone-button-auto-icon"));
    flag_ = zone_picker::flagLabel(QString(), 24);
    flag_->setObjectName(QStringLiteral("zone-button-flag"));
    caption_ = new ElidedLabel;
    caption_->setFont(ScreenScale::pixelFont(ScreenScale::font(12)));
    label_ = new ElidedLabel;
    label_->setObjectName(QStringLiteral("zone-button-label"));
    label_->setFont(ScreenScale::pixelFont(ScreenScale::font(15), 600));
    badge_ = new LatencyBadge;
    expand_ = new GlyphIcon(Glyph::expandMore, ScreenScale::icon(18));
    for (QWidget *w : std::initializer_list<QWidget *>{autoIcon_, flag_, caption_, label_, expand_})
        w->setAttribute(Qt::WA_TransparentForMouseEvents);

    auto *row = new QHBoxLayout(this);
    const int pad = px(16);
    row->setContentsMargins(pad, px(12), pad, px(12));
    row->setSpacing(px(12));
    row->addWidget(autoIcon_, 0, Qt::AlignVCenter);
    row->addWidget(flag_, 0, Qt::AlignVCenter);
    auto *column = new QVBoxLayout;
    column->setSpacing(px(4));
    column->addWidget(caption_);
    column->addWidget(label_);
    column->addWidget(badge_, 0, Qt::AlignLeading);
    row->addLayout(column, 1);
    row->addWidget(expand_, 0, Qt::AlignVCenter);
    new KitHooks(this, [this] { applyTheme(); }, [this] { retranslate(); });
    setZone(true, QString(), std::nullopt);
}

void ZoneButton::setZone(bool isAuto, const QString &selectedZone, const std::optional<ZoneProbeStats> &overall) {
    isAuto_ = isAuto;
    selectedZone_ = selectedZone;
    autoIcon_->setVisible(isAuto_);
    flag_->setVisible(!isAuto_);
    if (!isAuto_) flag_->setText(flagEmoji(selectedZone_));
    badge_->setVisible(isAuto_);
    if (isAuto_) badge_->setStats(overall);
    retranslate();
}

QString ZoneButton::zoneLabel() const { return label_->text(); }

void ZoneButton::retranslate() {
    const auto strings = connect_flow::stringsFor(this);
    caption_->setText(strings->serverLabel());
    label_->setText(isAuto_ ? strings->smartSelection() : localizedCountryName(selectedZone_, strings->localeName()));
    setAccessibleName(strings->serverLabel() + QStringLiteral(": ") + label_->text());
}

void ZoneButton::applyTheme() {
    const ColorScheme &s = kitTheme(this).scheme;
    autoIcon_->setColour(s.primary);
    caption_->setColour(mutedText(s));
    label_->setColour(s.onSurface);
    expand_->setColour(mutedText(s));
    QPalette palette = flag_->palette();
    palette.setColor(QPalette::WindowText, s.onSurface);
    flag_->setPalette(palette);
    update();
}

void ZoneButton::paintEvent(QPaintEvent *) {
    if (!underMouse() && !isDown()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(kitTheme(this).scheme.primary, isDown() ? 0.10 : 0.05));
    const qreal radius = ScreenScale::radius(24);
    p.drawRoundedRect(QRectF(rect()), radius, radius);
}

}  // namespace orvo
