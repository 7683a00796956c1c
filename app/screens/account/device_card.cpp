// One device of the devices page: what the page reads of a device's map, how its serial
// and system show, and the card that draws it.

#include "app/screens/account/device_card.h"

#include "app/l10n/app_localizations.h"
#include "app/shell/haptics.h"
#include "app/shell/kit_support.h"
#include "app/shell/screen_scale.h"
#include "app/shell/text_label.h"
#include "app/shell/theme.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace orvo {

namespace {

using Json = nlohmann::ordered_json;

const Glyph kPhone{Glyph::materialIcons, 0xE32C};       // smartphone
const Glyph kAndroid{Glyph::materialIcons, 0xE859};     // android
const Glyph kLaptop{Glyph::materialIcons, 0xE31E};      // laptop
const Glyph kDesktop{Glyph::materialIcons, 0xE30C};     // desktop_windows
const Glyph kDevices{Glyph::materialIcons, 0xE326};     // devices_other
const Glyph kChevron{Glyph::materialIcons, 0xE5CC};     // chevron_right
// The card is painted by hand and Qt does not mirror it, so a right-to-left layout needs an arrow
// of its own.
const Glyph kChevronRtl{Glyph::materialIcons, 0xE5CB};  // chevron_left
const QString kBullets = QStringLiteral("\u2022\u2022\u2022\u2022");

constexpr qreal kCardRadius = 16;

// A missing key and a value of another type both give an empty string, so a name sent as a number
// reads as no name instead of throwing.
QString textOf(const Json &device, const char *key) {
    const auto it = device.find(key);
    if (it == device.end() || !it->is_string()) return {};
    return QString::fromStdString(it->get<std::string>());
}

}  // namespace

namespace devices {

// Each field is read on its own, so one missing or mistyped value leaves the others intact.
// Anything but an object gives the default fields.
DeviceFields deviceFieldsOf(const Json &device) {
    DeviceFields fields;
    if (!device.is_object()) return fields;
    fields.name = textOf(device, "name");
    fields.system = textOf(device, "system");
    // A serial may also come as a number: 12345 is dumped to "12345". A string is read directly
    // because dump would put quotes around it. Null and a missing key leave the field at its
    // default.
    if (const auto it = device.find("serial"); it != device.end() && !it->is_null())
        fields.serial = it->is_string() ? QString::fromStdString(it->get<std::string>())
                                        : QString::fromStdString(it->dump());
    // Only a real boolean counts; 1 or "true" leaves the default.
    if (const auto it = device.find("is_current"); it != device.end() && it->is_boolean())
        fields.isCurrent = it->get<bool>();
    fields.createdAt = textOf(device, "created_at");
    fields.updatedAt = textOf(device, "updated_at");
    return fields;
}

// Up to eight characters come back whole, since the first and last four would already cover them.
// "ABCD1234WXYZ" becomes "ABCD••••WXYZ". The bullets are four however many characters they
// replace, so the result does not tell the serial's length.
QString maskSerial(const QString &serial) {
    if (serial.size() <= 8) return serial;
    return serial.left(4) + kBullets + serial.right(4);
}

// Compares the whole name without regard to case. Just the two general kinds are translated, as
// platform names read the same in each language; an unknown name is returned in its original
// spelling.
QString deviceSystemLabel(const QString &system, const AppLocalizations &strings) {
    const QString lower = system.toLower();
    if (lower == QLatin1String("mobile")) return strings.mobile();
    if (lower == QLatin1String("desktop")) return strings.desktop();
    if (lower == QLatin1String("ios")) return QStringLiteral("iOS");
    if (lower == QLatin1String("android")) return QStringLiteral("Android");
    if (lower == QLatin1String("windows")) return QStringLiteral("Windows");
    if (lower == QLatin1String("macos") || lower == QLatin1String("mac")) return QStringLiteral("macOS");
    if (lower == QLatin1String("linux")) return QStringLiteral("Linux");
    return system;
}

// Looks for the platform's name anywhere in the text, unlike the label, so "Android tablet" still
// gets the Android icon. The general kinds "mobile" and "desktop" contain none of these names and
// get the generic one.
DeviceIcon deviceSystemIcon(const QString &system) {
    const QString lower = system.toLower();
    if (lower.contains(QLatin1String("ios"))) return DeviceIcon::phone;
    if (lower.contains(QLatin1String("android"))) return DeviceIcon::android;
    if (lower.contains(QLatin1String("macos"))) return DeviceIcon::laptop;
    if (lower.contains(QLatin1String("windows")) || lower.contains(QLatin1String("linux"))) return DeviceIcon::desktop;
    return DeviceIcon::generic;
}

// Without a default case, a compiler can warn when a new icon is added but not handled. The
// generic icon leaves the switch and takes the final return.
Glyph glyphOf(DeviceIcon icon) {
    switch (icon) {
    case DeviceIcon::phone: return kPhone;
    case DeviceIcon::android: return kAndroid;
    case DeviceIcon::laptop: return kLaptop;
    case DeviceIcon::desktop: return kDesktop;
    case DeviceIcon::generic: break;
    }
    return kDevices;
}

}  // namespace devices

// --- the card ---------------------------------------------------------------------------

DeviceCard::DeviceCard(devices::DeviceFields fields, QString label, QString currentText, std::function<void()> onTap,
                       QWidget *parent)
    : QWidget(parent), fields_(std::move(fields)), label_(std::move(label)), currentText_(std::move(currentText)),
      onTap_(std::move(onTap)) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Read from the members, because the parameters have already been moved from.
    setAccessibleName(fields_.name);
    setAccessibleDescription(label_);
    new KitHooks(this, [this] { update(); });
}

void DeviceCard::setEntrance(qreal value) {
    // An unchanged value costs no repaint. Against 0 this comparison holds only for an exact 0, so
    // the first small step of an entrance still gets through.
    if (qFuzzyCompare(entrance_, value)) return;
    entrance_ = value;
    update();
}

// Adds up the same vertical steps that paintEvent takes: padding, name, gap, small line, gap,
// one-pixel rule, gap, small line, padding. The vertical policy is fixed, so this is the card's
// height, and a change to one method needs the same change in the other.
QSize DeviceCard::sizeHint() const {
    const QFontMetricsF name(ScreenScale::pixelFont(ScreenScale::font(16), 700));
    const QFontMetricsF small(ScreenScale::pixelFont(ScreenScale::font(13)));
    const qreal height = ScreenScale::scale(16) * 2 + name.height() + ScreenScale::scale(4) + small.height() +
                         ScreenScale::scale(10) * 2 + 1 + small.height();
    return QSize(int(ScreenScale::scale(320)), int(std::ceil(height)));
}

void DeviceCard::paintEvent(QPaintEvent *) {
    const ThemeData &theme = kitTheme(this);
    const ColorScheme &s = theme.scheme;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(entrance_);
    // At 0 the card is invisible and 20 units low, at 0.5 half visible and 10 low, at 1 in place.
    // Only the drawing moves; the area that takes the mouse stays put.
    p.translate(0, ScreenScale::scale(20) * (1 - entrance_));
    const bool rtl = layoutDirection() == Qt::RightToLeft;

    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = ScreenScale::radius(kCardRadius);
    p.setPen(QPen(fields_.isCurrent ? withOpacity(s.primary, 0.3) : withOpacity(s.outline, 0.1), fields_.isCurrent ? 1.5 : 1));
    p.setBrush(theme.cardColour);
    p.drawRoundedRect(box, radius, radius);
    // A second, thin coat lets the card's colour show through. The pen is switched off so that the
    // border is not drawn twice.
    if (hovered_ || hasFocus() || pressed_) {
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(s.primary, pressed_ ? 0.08 : 0.04));
        p.drawRoundedRect(box, radius, radius);
    }

    const qreal pad = ScreenScale::scale(16);
    const qreal iconBox = ScreenScale::scale(48);
    // Mirrored by hand: with a width of 320 at scale 1 the icon box starts at 16, or at 320 - 16 -
    // 48 = 256 from right to left.
    const QRectF iconRect(rtl ? width() - pad - iconBox : pad, pad, iconBox, iconBox);
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(s.primary, 0.12));
    p.drawRoundedRect(iconRect, ScreenScale::scale(12), ScreenScale::scale(12));
    const Glyph glyph = devices::glyphOf(icon());
    QFont glyphFont{QString(glyph.family)};
    glyphFont.setPixelSize(int(std::round(ScreenScale::icon(26))));
    p.setFont(glyphFont);
    p.setPen(s.primary);
    p.drawText(iconRect, Qt::AlignCenter, glyph.text());

    // The text column lies beside the icon box. In the same 320-wide card it runs from 78 to 304,
    // or from 16 to 242 when mirrored, 226 wide either way.
    const qreal left = rtl ? pad : pad + iconBox + ScreenScale::scale(14);
    const qreal right = rtl ? width() - pad - iconBox - ScreenScale::scale(14) : width() - pad;
    const qreal textWidth = std::max<qreal>(0, right - left);
    const Qt::Alignment lead = Qt::AlignLeading;
    const QFont nameFont = ScreenScale::pixelFont(ScreenScale::font(16), 700);
    const QFont smallFont = ScreenScale::pixelFont(ScreenScale::font(13));
    const QFont badgeFont = ScreenScale::pixelFont(ScreenScale::font(11), 700);
    const QFontMetricsF nameMetrics(nameFont), smallMetrics(smallFont), badgeMetrics(badgeFont);

    // The name, then the badge.
    qreal y = pad;
    qreal badgeWidth = 0;
    if (fields_.isCurrent) badgeWidth = badgeMetrics.horizontalAdvance(currentText_) + ScreenScale::scale(16);
    // The badge takes its room first, so a long name is shortened and the badge stays whole. A
    // badge 56 wide plus its gap of 8 leaves the name 226 - 64 = 162.
    const qreal nameRoom = std::max<qreal>(0, textWidth - (badgeWidth > 0 ? badgeWidth + ScreenScale::scale(8) : 0));
    const QString name = nameMetrics.elidedText(fields_.name, Qt::ElideRight, nameRoom);
    const qreal nameWidth = nameMetrics.horizontalAdvance(name);
    p.setFont(nameFont);
    p.setPen(s.onSurface);
    drawReadingText(p, QRectF(left, y, textWidth, nameMetrics.height()), lead | Qt::AlignVCenter, name);
    if (badgeWidth > 0) {
        const qreal badgeHeight = badgeMetrics.height() + ScreenScale::scale(4);
        // The badge follows the name as shortened, not the edge of the column. For a name 100 wide
        // it starts at 78 + 100 + 8 = 186, or mirrored at 242 - 100 - 8 - 56 = 78.
        const qreal bx = rtl ? right - nameWidth - ScreenScale::scale(8) - badgeWidth
                             : left + nameWidth + ScreenScale::scale(8);
        const QRectF badge(bx, y + (nameMetrics.height() - badgeHeight) / 2, badgeWidth, badgeHeight);
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(s.primary, 0.12));
        p.drawRoundedRect(badge, badgeHeight / 2, badgeHeight / 2);
        p.setFont(badgeFont);
        p.setPen(s.primary);
        drawReadingText(p, badge, Qt::AlignCenter, currentText_);
    }
    // From here y walks down the card, and each block adds its own height and the gap after it.
    y += nameMetrics.height() + ScreenScale::scale(4);
    p.setFont(smallFont);
    p.setPen(s.onSurfaceVariant);
    drawReadingText(p, QRectF(left, y, textWidth, smallMetrics.height()), lead | Qt::AlignVCenter,
                    smallMetrics.elidedText(label_, Qt::ElideRight, textWidth));
    y += smallMetrics.height() + ScreenScale::scale(10);
    p.fillRect(QRectF(left, y, textWidth, 1), withOpacity(s.outlineVariant, 0.5));
    y += 1 + ScreenScale::scale(10);
    const qreal chevron = ScreenScale::icon(18);
    // The arrow's square is kept free at the trailing end, and the words are cut 4 pixels earlier
    // so that they do not touch it.
    drawReadingText(p, QRectF(rtl ? left + chevron : left, y, std::max<qreal>(0, textWidth - chevron), smallMetrics.height()),
                    lead | Qt::AlignVCenter,
                    smallMetrics.elidedText(label_, Qt::ElideRight, std::max<qreal>(0, textWidth - chevron - 4)));
    const Glyph &arrow = rtl ? kChevronRtl : kChevron;
    QFont arrowFont{QString(arrow.family)};
    arrowFont.setPixelSize(int(std::round(chevron)));
    p.setFont(arrowFont);
    p.drawText(QRectF(rtl ? left : right - chevron, y + (smallMetrics.height() - chevron) / 2, chevron, chevron),
               Qt::AlignCenter, arrow.text());
}

void DeviceCard::mousePressEvent(QMouseEvent *event) {
    // Other buttons go to the base class, which ignores the press and lets it travel on to the
    // parent.
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    pressed_ = true;
    update();
}

void DeviceCard::mouseReleaseEvent(QMouseEvent *event) {
    const bool wasPressed = pressed_;
    pressed_ = false;
    update();
    // A tap needs press and release of the left button on the card; letting go outside cancels it,
    // though the pressed look is cleared in either case.
    if (wasPressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        lightHaptic();
        // The tap may close the page and destroy this card, so a local copy is run and no member
        // is touched afterwards.
        const auto tap = onTap_;
        if (tap) tap();
    }
}

void DeviceCard::keyPressEvent(QKeyEvent *event) {
    // Acts as soon as the key goes down, with the same haptic and the same copied callback as a
    // tap.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        lightHaptic();
        const auto tap = onTap_;
        if (tap) tap();
        return;
    }
    // Other keys go on to the base class, so that the parent can still handle them.
    QWidget::keyPressEvent(event);
}

void DeviceCard::enterEvent(QEnterEvent *event) {
    hovered_ = true;
    update();
    QWidget::enterEvent(event);
}

void DeviceCard::leaveEvent(QEvent *event) {
    hovered_ = false;
    update();
    QWidget::leaveEvent(event);
}

}  // namespace orvo
