/*
 * Paints a round avatar and stacks it above a name label. Data comes in through showAccount(),
 * which works out the initial, hands the avatar its state and sets the label's text. The avatar
 * looks up its colours whenever it paints and repaints itself through its own hooks. The label
 * keeps the colour it was given, so the owner has to call applyTheme() when the theme changes.
 */
#include "app/screens/account/account_profile_header.h"

#include "app/screens/account/account_values.h"
#include "app/screens/account/list_page.h"
#include "app/shell/glyph.h"
#include "app/shell/kit_support.h"
#include "app/shell/screen_scale.h"
#include "app/shell/text_label.h"
#include "app/shell/theme.h"

#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>

namespace orvo {

namespace {

// Design sizes.
constexpr qreal kAvatar = 100;
constexpr qreal kRing = 3;
constexpr qreal kStarBadge = 28;
// Room for the shadow around the circle.
constexpr qreal kShadowRoom = 20;

}  // namespace

// --- the avatar -----------------------------------------------------------------------------

AccountAvatar::AccountAvatar(QWidget *parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    new KitHooks(this, [this] { update(); });
}

void AccountAvatar::setState(bool guest, const QString &initial, bool active) {
    guest_ = guest;
    initial_ = initial;
    active_ = active;
    // A guest's initial is stored, but it is neither drawn nor offered as the accessible name.
    setAccessibleName(guest ? QString() : initial);
    update();
}

QColor AccountAvatar::ringColour() const { return account_page::membershipColours(active_).border; }

QSize AccountAvatar::sizeHint() const {
    // Room for the shadow around the circle.
    const int side = qRound(ScreenScale::scale(kAvatar + 2 * kShadowRoom));
    return {side, side};
}

void AccountAvatar::paintEvent(QPaintEvent *) {
    const ColorScheme &s = kitTheme(this).scheme;
    const account_page::MembershipColours colours = account_page::membershipColours(active_);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal side = ScreenScale::scale(kAvatar);
    const QRectF circle(QPointF((width() - side) / 2, (height() - side) / 2), QSizeF(side, side));
    // The shadow goes first so that the disc covers its middle. Its 16 and its drop of 4 add up to
    // the 20 of kShadowRoom, so look at all three when changing one.
    paintSoftShadow(p, circle, side / 2, colours.shadow, ScreenScale::scale(16), QPointF(0, ScreenScale::scale(4)));
    const qreal ring = ScreenScale::scale(kRing);
    p.setPen(QPen(colours.border, ring));
    p.setBrush(orColour(s.surfaceContainer, s.surface));
    // Half the ring's width inwards, so that the stroke's outer edge meets the circle instead of
    // passing it.
    p.drawEllipse(circle.adjusted(ring / 2, ring / 2, -ring / 2, -ring / 2));

    const QColor ink = orColour(s.onSurfaceVariant, s.onSurface);
    p.setPen(ink);
    if (guest_) {
        // The person is a character of an icon font, so the glyph's own family has to be set
        // before its text is drawn.
        QFont icon{QString(Glyph::person.family)};
        icon.setPixelSize(qRound(ScreenScale::icon(48)));
        p.setFont(icon);
        p.drawText(circle, Qt::AlignCenter, Glyph::person.text());
    } else {
        p.setFont(ScreenScale::pixelFont(ScreenScale::font(40), 700));
        drawReadingText(p, circle, Qt::AlignCenter, initial_);
    }

    // An active guest gets the active ring but no star. The badge comes last because it has to lie
    // over the ring.
    if (!showsStar()) return;
    const qreal badge = ScreenScale::scale(kStarBadge);
    // At the circle's bottom-right, on the ring.
    const QPointF corner = circle.center() + QPointF(side / 2 * 0.7071, side / 2 * 0.7071);
    const QRectF star(corner - QPointF(badge / 2, badge / 2), QSizeF(badge, badge));
    // A ring in the surface colour sets the badge apart from the avatar behind it.
    p.setPen(QPen(s.surface, ring));
    p.setBrush(colours.primary);
    p.drawEllipse(star.adjusted(ring / 2, ring / 2, -ring / 2, -ring / 2));
    QFont icon{QString(Glyph::star.family)};
    icon.setPixelSize(qRound(ScreenScale::icon(14)));
    p.setFont(icon);
    p.setPen(Qt::white);
    p.drawText(star, Qt::AlignCenter, Glyph::star.text());
}

// --- the header -----------------------------------------------------------------------------

AccountProfileHeader::AccountProfileHeader(QWidget *parent) : QWidget(parent) {
    const ScreenMetrics &m = ScreenScale::current();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    avatar_ = new AccountAvatar;
    avatar_->setObjectName(QStringLiteral("account-avatar"));
    column->addWidget(avatar_, 0, Qt::AlignHCenter);
    column->addSpacing(qRound(m.scale(16) - m.scale(kShadowRoom)));  // the avatar's shadow room is part of the gap
    name_ = textLabel(QStringLiteral("account-name"));
    name_->setAlignment(Qt::AlignCenter);
    name_->setWordWrap(true);
    name_->setFont(ScreenScale::pixelFont(m.font(22), 700));
    column->addWidget(name_);
}

void AccountProfileHeader::showAccount(bool guest, const QString &name, bool active) {
    // An empty name gives the initial "U". For a guest the initial comes from the word for a guest
    // and stays unseen.
    avatar_->setState(guest, account_page::avatarInitial(name), active);
    name_->setText(name);
}

void AccountProfileHeader::applyTheme() {
    setTextColour(name_, kitTheme(this).scheme.onSurface);
}

}  // namespace orvo
