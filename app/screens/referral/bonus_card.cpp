/*
 * Shows one bonus as a tappable card, in one layout for signed-in users and another that invites
 * signed-out users to register. The constructor reads the JSON into a record, derives the state
 * and colour from it, and lets one of two build methods create the children and choose the paint
 * colours. The children's object names and properties matter later: paintEvent uses them to find
 * which ones get a shadow. Mouse and keyboard both end in tap(), which opens registration, opens
 * the share dialog or starts a claim. The claim runs as a coroutine that may outlive the card, so
 * it reports its result through a guarded pointer.
 */
#include "app/screens/referral/bonus_card.h"

#include "app/l10n/app_localizations.h"
#include "app/screens/referral/referral_cards.h"
#include "app/screens/referral/share_bonus_dialog.h"
#include "app/service/core/detached.h"
#include "app/service/core/messenger.h"
#include "app/service/holder/api_provider.h"
#include "app/shell/app_router.h"
#include "app/shell/haptics.h"
#include "app/shell/kit_support.h"
#include "app/shell/paragraph_text.h"
#include "app/shell/screen_scale.h"
#include "app/shell/tap_debounce.h"
#include "app/shell/theme.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace orvo {

namespace {

const QString kWhat = QStringLiteral("Bonus");

// Material icons.
const Glyph kForwardGlyph{Glyph::materialIcons, 0xE5C8};       // arrow_forward

// Design sizes.
constexpr qreal kCardRadius = kBonusCardRadius;
constexpr qreal kCardPadding = 16;
constexpr qreal kBorderWidth = 1.25;
constexpr qreal kCircle = 48;
constexpr qreal kButtonHeight = 48;

// The forward arrow points along the reading direction.
Glyph forwardGlyph(const QWidget *view) {
    // The arrow is chosen when it is called, from the view's direction at that moment.
    return view->layoutDirection() == Qt::RightToLeft ? Glyph::arrowBack : kForwardGlyph;
}

// The bonus colour greyed a little, for the outline.
QColor mutedTone(const QColor &colour) {
    // Works in HSL so that the hue stays the same: a saturation of 0.80 becomes 0.44 and a
    // lightness of 0.50 becomes 0.55. The cap keeps very light colours within range, and alpha is
    // carried over. A pure grey reports a hue of -1, which fromHslF accepts.
    QColor c = colour.toHsl();
    return QColor::fromHslF(c.hslHueF(), c.hslSaturationF() * 0.55, std::min(1.0, c.lightnessF() * 1.1), c.alphaF());
}

// A text of the catalogue, or empty without one.
std::shared_ptr<const AppLocalizations> stringsAt(const QObject *context) { return AppLocalizations::of(context); }

// The round tile of the bonus colour at 20 % holding the bonus icon.
class IconCircle : public QWidget {
public:
    // The tile's colour and the icon's colour are separate because a signed-in card fades the icon
    // with its state while the tile keeps the same tint. The glyph property exposes the code point
    // on the widget; painting uses glyph_.
    IconCircle(const Glyph &glyph, const QColor &colour, const QColor &iconColour, QWidget *parent)
        : QWidget(parent), glyph_(glyph), colour_(colour), iconColour_(iconColour) {
        const int d = int(std::lround(ScreenScale::scale(kCircle)));
        setFixedSize(d, d);
        setProperty("glyph", QVariant::fromValue(uint(glyph.codePoint)));
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(colour_, 0.2));
        p.drawEllipse(QRectF(rect()));
        QFont icon{QString(glyph_.family)};
        icon.setPixelSize(std::max(1, int(ScreenScale::icon(24))));
        p.setFont(icon);
        p.setPen(iconColour_);
        p.drawText(rect(), Qt::AlignCenter, glyph_.text());
    }

private:
    Glyph glyph_;
    QColor colour_;
    QColor iconColour_;
};

// One line of text cut with an ellipsis, standing at the reading direction's start
// whatever the script of the text (a Latin campaign name in an Arabic layout too).
class ElidedLine : public QLabel {
public:
    // full_ keeps the complete display text, from which each cut is made anew, so a line that was
    // shortened can grow back. The fullText property holds the text as it was passed in. The
    // Ignored width policy stops a long name from widening the card, and the plain text format
    // keeps markup in a name from being interpreted.
    ElidedLine(const QString &text, const QColor &colour, qreal size, int weight, QWidget *parent)
        : QLabel(parent), full_(textForDisplay(text)) {
        setTextFormat(Qt::PlainText);
        setFont(ScreenScale::pixelFont(ScreenScale::font(size), weight));
        QPalette palette = this->palette();
        palette.setColor(QPalette::WindowText, colour);
        setPalette(palette);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setProperty("fullText", text);
        place();
    }

protected:
    void resizeEvent(QResizeEvent *event) override {
        QLabel::resizeEvent(event);
        place();
    }
    void changeEvent(QEvent *event) override {
        QLabel::changeEvent(event);
        // A new font changes where the text has to be cut and a new direction changes its side, so
        // both need a fresh placement.
        if (event->type() == QEvent::FontChange || event->type() == QEvent::LayoutDirectionChange) place();
    }

private:
    void place() {
        const Qt::Alignment side = layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft;
        // AlignAbsolute stops Qt from mirroring the side according to the direction of the text.
        // Without it the label could turn this left or right round again, and a Latin name in an
        // Arabic layout could land on the wrong edge.
        setAlignment(side | Qt::AlignAbsolute | Qt::AlignVCenter);
        const QString shown = fontMetrics().elidedText(full_, Qt::ElideRight, std::max(0, width()));
        // The text is set just when the cut changes, which spares needless layout work on resizes.
        // At zero width the full text is kept instead of a bare ellipsis.
        if (shown != text()) setText(width() > 0 ? shown : full_);
    }

    QString full_;
};

// The status badge in the card's top trailing corner: the outer corner follows the
// card's, the inner one is smaller.
class CornerBadge : public QWidget {
public:
    CornerBadge(const Glyph &glyph, const QString &text, const QColor &fill, QWidget *parent)
        : QWidget(parent), glyph_(glyph), fill_(fill) {
        // The badge lies over the card, so presses must pass through it for that corner to stay
        // tappable.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(int(ScreenScale::scale(10)), int(ScreenScale::scale(5)), int(ScreenScale::scale(12)),
                                int(ScreenScale::scale(5)));
        row->setSpacing(int(ScreenScale::scale(4)));
        QLabel *icon = cardGlyph(glyph, Qt::white, 13);
        row->addWidget(icon, 0, Qt::AlignVCenter);
        text_ = cardText(text, Qt::white, 11, 700);
        text_->setObjectName(QStringLiteral("bonus-card-status"));
        row->addWidget(text_, 0, Qt::AlignVCenter);
    }

    QString text() const { return text_->text(); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box(rect());
        // Both radii are capped at half the height: a badge 24 px high turns an outer radius of 15
        // into 12.
        const qreal outer = std::min(ScreenScale::radius(15), box.height() / 2);
        const qreal inner = std::min(ScreenScale::radius(8), box.height() / 2);
        // Path corners are physical, not mirrored. Left to right, the outer radius goes to the top
        // right and the inner one to the bottom left; right to left, they go to the top left and
        // the bottom right. The other two corners stay square against the card's edges.
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        // Rounded: the corner on the card's edge (top trailing) and the one facing the
        // card's middle (bottom leading).
        const qreal tl = rtl ? outer : 0, tr = rtl ? 0 : outer, br = rtl ? inner : 0, bl = rtl ? 0 : inner;
        p.fillPath(roundedCornersPath(box, tl, tr, br, bl), fill_);
    }

private:
    Glyph glyph_;
    QColor fill_;
    QLabel *text_;
};

// The signed-out card's button: the whole card is the target, so it takes no press of
// its own and the press reaches the card.
class InviteButton : public QWidget {
public:
    InviteButton(const Glyph &glyph, const QString &label, const QColor &fill, QWidget *parent)
        : QWidget(parent), fill_(fill) {
        setFixedHeight(int(std::lround(ScreenScale::scale(kButtonHeight))));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(int(ScreenScale::scale(8)));
        // Equal stretches before the icon and after the label keep the pair centred, and the
        // layout itself reverses their order for right-to-left languages.
        row->addStretch(1);
        row->addWidget(cardGlyph(glyph, Qt::white, 18), 0, Qt::AlignVCenter);
        label_ = cardText(label, Qt::white, 15, 700);
        label_->setObjectName(QStringLiteral("bonus-card-get-started"));
        row->addWidget(label_, 0, Qt::AlignVCenter);
        row->addStretch(1);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(fill_);
        const qreal r = ScreenScale::radius(12);
        p.drawRoundedRect(QRectF(rect()), r, r);
    }

private:
    QColor fill_;
    QLabel *label_;
};

// A reward that does not read shows no chip, but the chip keeps its room: every card of
// a kind has the same height, which the lazy list places them by.
void keepRoomWhenUnknown(QWidget *chip, bool known) {
    // The size is retained for known rewards as well, so the policy is the same on each card and
    // hiding is the one difference.
    QSizePolicy policy = chip->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    chip->setSizePolicy(policy);
    if (!known) chip->hide();
}

}  // namespace

// Claims the named bonus and tells the user how it went. The name is taken by value because the
// coroutine outlives the caller's argument. The raw context pointer is used before the co_await,
// while the caller still holds it; after that, just the guarded copy is used. Without a context or
// an account provider it ends silently.
QCoro::Task<void> claimBonusFromCard(QWidget *context, QString name) {
    QPointer<QWidget> shown(context);
    ApiProvider *account = context ? ApiProvider::findAccountProvider(context) : nullptr;
    if (!account) co_return;
    bool claimed = false;
    try {
        claimed = co_await account->claimBonus(name);
    } catch (...) {
        // An exception counts as a refused claim, so the user gets the same error message and
        // nothing is thrown on to the caller.
        claimed = false;
    }
    // The widget can be destroyed or hidden during the wait. The message is then dropped, but the
    // outcome of the claim stands.
    if (!shown || !shown->isVisible()) co_return;
    const auto strings = stringsAt(shown);
    if (!strings) co_return;
    if (claimed) {
        mediumHaptic();
        DornMessenger::current().success(shown, strings->bonusClaimedSuccessfully());
    } else {
        DornMessenger::current().error(shown, strings->claimBonusFailed());
    }
}

// record_ must be declared before state_ and colour_ in the class, because members are initialised
// in declaration order and both are computed from it. A null bonus gives a default record rather
// than an error. The index serves for the object name, and the build methods ignore it.
BonusCard::BonusCard(const JsonValue &bonus, bool signedIn, int index, QWidget *parent)
    : QWidget(parent), bonus_(bonus), record_(bonus ? bonusRecordOf(*bonus) : BonusRecord{}), signedIn_(signedIn),
      state_(bonusCardState(record_)), colour_(bonusColor(record_.name)) {
    setObjectName(QStringLiteral("bonus-card-%1").arg(index));
    setAttribute(Qt::WA_Hover);
    if (signedIn_) buildSignedIn(index);
    else buildSignedOut(index);
    if (isTappable()) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }
}

// Makes the middle column that both kinds of card share. The returned layout has no parent yet, so
// the caller has to add it to a layout of the card, which then owns it.
QVBoxLayout *BonusCard::labelAndReward(const QString &labelText, const QString &rewardText, const QColor &labelInk,
                                       const QColor &rewardInk) {
    auto *texts = new QVBoxLayout;
    texts->setSpacing(int(ScreenScale::scale(6)));
    auto *label = new ElidedLine(labelText, labelInk, 16, 700, this);
    label->setObjectName(QStringLiteral("bonus-card-label"));
    texts->addWidget(label);
    QLabel *reward = chip(rewardText, rewardInk, withOpacity(colour_, 0.15), 12, 8, ScreenScale::scale(8));
    reward->setObjectName(QStringLiteral("bonus-card-reward"));
    // An unknown reward still gets its chip, built with the normal font and padding and then
    // hidden, so the height it reserves matches the other cards.
    keepRoomWhenUnknown(reward, record_.rewardKnown);
    texts->addWidget(reward, 0, Qt::AlignLeading);
    return texts;
}

void BonusCard::buildSignedIn(int index) {
    Q_UNUSED(index);
    const ColorScheme &s = kitTheme(parentWidget() ? static_cast<QObject *>(parentWidget()) : this).scheme;
    const auto strings = stringsAt(parentWidget() ? static_cast<QObject *>(parentWidget()) : this);
    // The tint holds the opacities for the state, so claimed and locked cards differ from
    // available ones through these numbers, the badge and the icons, not through another layout.
    const BonusTint tint = bonusTint(state_);
    const bool available = state_ == BonusCardState::available;
    gradientFrom_ = withOpacity(colour_, tint.gradient);
    // The far end of the gradient is 30 % of the near end: a tint of 0.2 would fade to 0.06.
    gradientTo_ = withOpacity(colour_, tint.gradient * 0.3);
    border_ = withOpacity(mutedTone(colour_), tint.border);
    setProperty("state", available ? QStringLiteral("available")
                                   : state_ == BonusCardState::claimed ? QStringLiteral("claimed")
                                                                       : QStringLiteral("locked"));

    // The badge is solid while the bonus can be claimed, 70 % once claimed and 50 % while locked.
    const qreal badgeOpacity = available ? 1.0 : state_ == BonusCardState::claimed ? 0.7 : 0.5;
    // The badge is a direct child and joins no layout, since it has to reach the very corner.
    // resizeEvent places it. Without a catalogue its text is empty.
    badge_ = new CornerBadge(bonusStatusIcon(record_.name, state_),
                             strings ? bonusStatusText(*strings, record_.name, state_) : QString(),
                             withOpacity(colour_, badgeOpacity), this);

    const QColor content = withOpacity(colour_, tint.content);
    auto *column = new QVBoxLayout(this);
    const int pad = int(ScreenScale::scale(kCardPadding));
    // The extra 8 at the top makes room for the badge hanging in the corner: at a scale of 1 the
    // content starts 24 px down, against 16 px on the other sides.
    column->setContentsMargins(pad, pad + int(ScreenScale::scale(8)), pad, pad);
    auto *row = new QHBoxLayout;
    row->setSpacing(int(ScreenScale::scale(14)));
    auto *circle = new IconCircle(state_ == BonusCardState::claimed ? Glyph::checkCircle : bonusIcon(record_.name),
                                  colour_, content, this);
    circle->setObjectName(QStringLiteral("bonus-card-icon"));
    // paintEvent reads this property, so the tile is raised on available cards and flat on claimed
    // and locked ones.
    circle->setProperty("shadow", available);
    row->addWidget(circle, 0, Qt::AlignVCenter);

    row->addLayout(labelAndReward(strings ? bonusLabel(*strings, record_.name) : QString(),
                                  strings ? bonusRewardText(*strings, record_.days) : QString(),
                                  withOpacity(s.onSurface, tint.content), content),
                   1);

    // The trailing icon marks a card that can be acted on. On other cards the texts take its room.
    if (available) {
        QLabel *trailing = cardGlyph(record_.name == kShareBonus ? Glyph::share : forwardGlyph(this), colour_, 22);
        trailing->setObjectName(QStringLiteral("bonus-card-trailing"));
        row->addWidget(trailing, 0, Qt::AlignVCenter);
    }
    column->addLayout(row);
}

void BonusCard::buildSignedOut(int index) {
    Q_UNUSED(index);
    const ColorScheme &s = kitTheme(parentWidget() ? static_cast<QObject *>(parentWidget()) : this).scheme;
    const auto strings = stringsAt(parentWidget() ? static_cast<QObject *>(parentWidget()) : this);
    // The opacities are constants because a signed-out card looks the same whatever state_ says.
    gradientFrom_ = withOpacity(colour_, 0.15);
    gradientTo_ = withOpacity(colour_, 0.05);
    border_ = withOpacity(mutedTone(colour_), 0.54);
    setProperty("state", QStringLiteral("invitation"));

    // The badge asks whether the bonus is a welcome or refer bonus, while the prompt and the
    // button below ask whether it is the share bonus. A new bonus name has to be considered in
    // both tests.
    const bool instant = record_.name == kWelcomeBonus || record_.name == kReferBonus;
    badge_ = new CornerBadge(instant ? Glyph::autoAwesome : Glyph::share,
                             strings ? (instant ? strings->instantOnSignup() : strings->shareAction()) : QString(),
                             colour_, this);

    auto *column = new QVBoxLayout(this);
    const int pad = int(ScreenScale::scale(kCardPadding));
    column->setContentsMargins(pad, pad + int(ScreenScale::scale(8)), pad, pad);
    column->setSpacing(0);
    auto *row = new QHBoxLayout;
    row->setSpacing(int(ScreenScale::scale(14)));
    auto *circle = new IconCircle(bonusIcon(record_.name), colour_, colour_, this);
    circle->setObjectName(QStringLiteral("bonus-card-icon"));
    circle->setProperty("shadow", true);
    row->addWidget(circle, 0, Qt::AlignVCenter);
    row->addLayout(labelAndReward(strings ? bonusLabel(*strings, record_.name) : QString(),
                                  strings ? bonusRewardText(*strings, record_.days) : QString(), s.onSurface, colour_),
                   1);
    column->addLayout(row);

    column->addSpacing(int(ScreenScale::scale(12)));
    QLabel *prompt = cardText(strings ? (record_.name == kShareBonus ? strings->signUpAndShareToClaim()
                                                                : strings->signUpNowForBonus())
                                      : QString(),
                              withOpacity(s.onSurface, 0.7), 13, 400, true);
    prompt->setObjectName(QStringLiteral("bonus-card-prompt"));
    column->addWidget(prompt);
    column->addSpacing(int(ScreenScale::scale(12)));
    auto *button = new InviteButton(record_.name == kShareBonus ? Glyph::share : forwardGlyph(this),
                                    strings ? strings->getStartedFree() : QString(), colour_, this);
    // paintEvent finds the button by this name to draw its shadow, so the two strings must stay
    // equal.
    button->setObjectName(QStringLiteral("bonus-card-button"));
    column->addWidget(button);
}

void BonusCard::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The path runs half a border width inside the widget, so the 1.25 stroke lies fully within it
    // and is not clipped.
    const qreal half = kBorderWidth / 2;
    const QRectF box = QRectF(rect()).adjusted(half, half, -half, -half);
    // The radius may not exceed half the shorter side, or the corners of a very small card would
    // overlap.
    const qreal r = std::min(ScreenScale::radius(kCardRadius), std::min(box.width(), box.height()) / 2);
    QPainterPath path;
    path.addRoundedRect(box, r, r);
    // The order of painting matters: the fill first, then the shadows on it, and the outline last
    // so that no shadow dulls it.
    p.fillPath(path, diagonalGradient(gradientFrom_, gradientTo_));

    // Soft shadows under the raised parts, drawn here since a child paints over its parent.
    const QColor shade = withOpacity(colour_, 0.3);
    // Geometry is relative to a widget's parent, so it fits this painter for direct children
    // alone; deeper ones would need mapping.
    for (QWidget *raised : findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        const bool circle = raised->objectName() == QLatin1String("bonus-card-icon") &&
                            raised->property("shadow").toBool();
        const bool button = raised->objectName() == QLatin1String("bonus-card-button");
        if (!circle && !button) continue;
        const QRectF g(raised->geometry());
        // Half the height as radius makes the tile's shadow round, and 12 matches the corners
        // InviteButton paints.
        paintSoftShadow(p, g, circle ? g.height() / 2 : ScreenScale::radius(12), shade, ScreenScale::scale(10),
                        QPointF(0, ScreenScale::scale(4)));
    }

    p.setPen(QPen(border_, kBorderWidth));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

void BonusCard::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // A resize can arrive while there is no badge yet.
    if (!badge_) return;
    // The badge hangs in the top trailing corner, over the card's padding.
    const QSize size = badge_->sizeHint();
    // For a 360 px card and a 90 px badge, x is 270 left to right and 0 right to left.
    const int x = layoutDirection() == Qt::RightToLeft ? 0 : width() - size.width();
    badge_->setGeometry(x, 0, size.width(), size.height());
    // Raising keeps the badge above its siblings, whatever order they were created in.
    badge_->raise();
}

void BonusCard::mousePressEvent(QMouseEvent *event) {
    // Accepting the press keeps it from travelling on to the parent. Other buttons and cards that
    // cannot be tapped leave it to the default handling.
    if (event->button() == Qt::LeftButton && isTappable()) {
        pressed_ = true;
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void BonusCard::mouseReleaseEvent(QMouseEvent *event) {
    const bool wasPressed = pressed_;
    // The flag is cleared before tap() runs, since tap() can open a dialog or another route, and a
    // stale flag would make a later release count as a tap.
    pressed_ = false;
    // A tap needs both press and release on the card. Dragging off before letting go cancels it.
    if (wasPressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        event->accept();
        tap();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

// Gives keyboard users the same action as a click. A held key repeats, and each repeat passes
// through the debounce in tap().
void BonusCard::keyPressEvent(QKeyEvent *event) {
    if (isTappable() && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
                         event->key() == Qt::Key_Space)) {
        tap();
        return;
    }
    QWidget::keyPressEvent(event);
}

void BonusCard::tap() {
    if (!isTappable()) return;
    // The debounce key includes the bonus name, so a quick second tap on one card is held back
    // without blocking a different card. It comes before the haptic, so a suppressed tap gives no
    // feedback either.
    if (!allowTap(QStringLiteral("bonus_card_") + record_.name)) return;
    lightHaptic();
    // The context serves for the route, the dialog and the claim's message. A separate tapContext_
    // lets the message still appear if the card itself goes away during the claim; otherwise the
    // card is used.
    QWidget *context = tapContext_ ? tapContext_.data() : this;
    // Being signed out is tested first, so the share bonus also leads to registration there
    // instead of opening its dialog.
    if (!signedIn_) {
        pushRoute(context, QStringLiteral("/register"), kWhat);
        return;
    }
    if (record_.name == kShareBonus) {
        ShareBonusDialog::open(context, bonus_);
        return;
    }
    // An event handler cannot wait for the claim, so the task is handed to detached and tap()
    // returns. The card's look is not changed here.
    detached(kWhat, claimBonusFromCard(context, record_.name));
}

}  // namespace orvo
