#include "app/screens/referral/bonus_section.h"

#include "app/l10n/app_localizations.h"
#include "app/screens/referral/referral_cards.h"
#include "app/screens/referral/share_bonus.h"
#include "app/service/core/detached.h"
#include "app/service/core/messenger.h"
#include "app/service/holder/api_provider.h"
#include "app/shell/app_router.h"
#include "app/shell/haptics.h"
#include "app/shell/kit_support.h"
#include "app/shell/loading_spinner.h"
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
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <map>

namespace orvo {

namespace {

using Json = nlohmann::ordered_json;

const QString kWhat = QStringLiteral("Bonus");

const QString kWelcome = QStringLiteral("welcome_bonus");
const QString kRefer = QStringLiteral("refer_bonus");
const QString kShare = QStringLiteral("share_bonus");

// Material icons.
const Glyph kGroupAddGlyph{Glyph::materialIcons, 0xE7F0};      // group_add
const Glyph kShareGlyph{Glyph::materialIcons, 0xE80D};         // share
const Glyph kVerifiedUserGlyph{Glyph::materialIcons, 0xE8E8};  // verified_user
const Glyph kRedeemGlyph{Glyph::materialIcons, 0xE8B1};        // redeem
const Glyph kCheckCircleGlyph{Glyph::materialIcons, 0xE86C};   // check_circle
const Glyph kLockGlyph{Glyph::materialIcons, 0xE899};          // lock_outline
const Glyph kSparkleGlyph{Glyph::materialIcons, 0xE65F};       // auto_awesome
const Glyph kForwardGlyph{Glyph::materialIcons, 0xE5C8};       // arrow_forward
const Glyph kBackGlyph{Glyph::materialIcons, 0xE5C4};          // arrow_back

// Design sizes.
constexpr qreal kCardRadius = 16;
constexpr qreal kCardPadding = 16;
constexpr qreal kBorderWidth = 1.25;
constexpr qreal kCircle = 48;
constexpr qreal kCardGap = 12;
constexpr qreal kButtonHeight = 48;

// About 2,700 years: beyond it a reward is no campaign's.
constexpr double kMaxRewardDays = 1e6;

// The forward arrow points along the reading direction.
Glyph forwardGlyph(const QWidget *view) {
    return view->layoutDirection() == Qt::RightToLeft ? kBackGlyph : kForwardGlyph;
}

// The bonus colour greyed a little, for the outline.
QColor mutedTone(const QColor &colour) {
    QColor c = colour.toHsl();
    return QColor::fromHslF(c.hslHueF(), c.hslSaturationF() * 0.55, std::min(1.0, c.lightnessF() * 1.1), c.alphaF());
}

// A number with one decimal, or without any when it is whole.
QString wholeOrOneDecimal(double value) {
    if (value == std::floor(value)) return QString::number(value, 'f', 0);
    return QString::number(value, 'f', 1);
}

// A text of the catalogue, or empty without one.
std::shared_ptr<const AppLocalizations> stringsAt(const QObject *context) { return AppLocalizations::of(context); }

// The round tile of the bonus colour at 20 % holding the bonus icon.
class IconCircle : public QWidget {
public:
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
        if (event->type() == QEvent::FontChange || event->type() == QEvent::LayoutDirectionChange) place();
    }

private:
    void place() {
        const Qt::Alignment side = layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft;
        setAlignment(side | Qt::AlignAbsolute | Qt::AlignVCenter);
        const QString shown = fontMetrics().elidedText(full_, Qt::ElideRight, std::max(0, width()));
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
        const qreal outer = std::min(ScreenScale::radius(15), box.height() / 2);
        const qreal inner = std::min(ScreenScale::radius(8), box.height() / 2);
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        // Rounded: the corner on the card's edge (top trailing) and the one facing the
        // card's middle (bottom leading).
        QPainterPath path;
        const qreal tl = rtl ? outer : 0, tr = rtl ? 0 : outer, br = rtl ? inner : 0, bl = rtl ? 0 : inner;
        path.moveTo(box.left() + tl, box.top());
        path.lineTo(box.right() - tr, box.top());
        if (tr > 0) path.arcTo(QRectF(box.right() - 2 * tr, box.top(), 2 * tr, 2 * tr), 90, -90);
        path.lineTo(box.right(), box.bottom() - br);
        if (br > 0) path.arcTo(QRectF(box.right() - 2 * br, box.bottom() - 2 * br, 2 * br, 2 * br), 0, -90);
        path.lineTo(box.left() + bl, box.bottom());
        if (bl > 0) path.arcTo(QRectF(box.left(), box.bottom() - 2 * bl, 2 * bl, 2 * bl), 270, -90);
        path.lineTo(box.left(), box.top() + tl);
        if (tl > 0) path.arcTo(QRectF(box.left(), box.top(), 2 * tl, 2 * tl), 180, -90);
        path.closeSubpath();
        p.fillPath(path, fill_);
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
    QSizePolicy policy = chip->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    chip->setSizePolicy(policy);
    if (!known) chip->hide();
}

// Whether the record's "name" is this text.
bool isNamed(const JsonValue &bonus, const char *name) {
    if (!bonus || !bonus->is_object()) return false;
    const auto it = bonus->find("name");
    return it != bonus->end() && it->is_string() && it->get_ref<const std::string &>() == name;
}

QWidget *textBox(QWidget *parent, const QString &key, const QMarginsF &inset) {
    const ColorScheme &s = kitTheme(parent).scheme;
    CardBox *box = card(key, CardLook{s.surface, withOpacity(s.outline, 0.2), 1, kCardRadius});
    box->setParent(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(inset.toMargins());
    return box;
}

}  // namespace

// --- the decisions ------------------------------------------------------------------------

BonusRecord bonusRecordOf(const Json &map) {
    BonusRecord r;
    if (!map.is_object()) return r;
    if (const auto it = map.find("name"); it != map.end() && it->is_string())
        r.name = QString::fromStdString(it->get<std::string>());
    if (const auto it = map.find("days"); it != map.end() && !it->is_null()) {
        // A reward can only be time given, and not beyond any sensible campaign: another
        // value does not tell the reward, so none is shown rather than a made-up one.
        const double days = it->is_number() ? it->get<double>() : -1;
        if (std::isfinite(days) && days >= 0 && days <= kMaxRewardDays) r.days = days;
        else r.rewardKnown = false;
    }
    if (const auto it = map.find("claimed"); it != map.end() && it->is_boolean()) r.claimed = it->get<bool>();
    if (const auto it = map.find("available"); it != map.end() && it->is_boolean()) r.available = it->get<bool>();
    return r;
}

std::vector<JsonValue> orderedBonuses(const std::vector<JsonValue> &bonuses) {
    // Run at every redraw over lists of any length: the names are compared as they stand
    // in the record, without reading the whole record.
    std::vector<JsonValue> shares;
    std::vector<JsonValue> rest;
    rest.reserve(bonuses.size());
    for (const JsonValue &bonus : bonuses) {
        if (isNamed(bonus, "refer_bonus")) continue;
        (isNamed(bonus, "share_bonus") ? shares : rest).push_back(bonus);
    }
    shares.insert(shares.end(), std::make_move_iterator(rest.begin()), std::make_move_iterator(rest.end()));
    return shares;
}

BonusCardState bonusCardState(const BonusRecord &record) {
    if (record.available) return BonusCardState::available;
    if (record.claimed) return BonusCardState::claimed;
    return BonusCardState::locked;
}

BonusTint bonusTint(BonusCardState state) {
    switch (state) {
    case BonusCardState::available: return {0.15, 0.5, 1.0};
    case BonusCardState::claimed: return {0.08, 0.3, 0.7};
    case BonusCardState::locked: break;
    }
    return {0.06, 0.2, 0.5};
}

QColor bonusColor(const QString &name) {
    if (name == kWelcome) return QColor(0x13, 0x79, 0x5B);
    if (name == kRefer) return QColor(0x15, 0x9E, 0x9A);
    if (name == kShare) return QColor(0x3B, 0xBF, 0xB2);
    return QColor(0x07, 0x5A, 0x4C);
}

Glyph bonusIcon(const QString &name) {
    if (name == kWelcome) return Glyph::shieldOutlined;
    if (name == kRefer) return kGroupAddGlyph;
    if (name == kShare) return kShareGlyph;
    return kVerifiedUserGlyph;
}

QString bonusLabel(const AppLocalizations &strings, const QString &name) {
    if (name == kWelcome) return strings.dailyBonusTitle();
    if (name == kRefer) return strings.referBonusTitle();
    if (name == kShare) return strings.shareBonusTitle();
    return titleCaseName(name);
}

QString titleCaseName(const QString &name) {
    if (name.isEmpty()) return {};
    QStringList words = QString(name).replace(QLatin1Char('_'), QLatin1Char(' ')).split(QLatin1Char(' '));
    for (QString &word : words)
        if (!word.isEmpty()) word = word.left(1).toUpper() + word.mid(1).toLower();
    return words.join(QLatin1Char(' '));
}

QString formatBonusDuration(const AppLocalizations &strings, double days) {
    if (!std::isfinite(days) || days < 0) days = 0;
    if (days >= 1) return strings.daysShort(wholeOrOneDecimal(days));
    const double hours = days * 24;
    // std::round takes halves away from zero.
    if (hours < 1) return strings.minutesCount(qint64(std::round(hours * 60)));
    return strings.hoursShort(wholeOrOneDecimal(hours));
}

QString bonusStatusText(const AppLocalizations &strings, const QString &name, BonusCardState state) {
    switch (state) {
    case BonusCardState::available: return name == kShare ? strings.shareAction() : strings.claimNow();
    case BonusCardState::claimed: return strings.claimed();
    case BonusCardState::locked: break;
    }
    return strings.notAvailable();
}

Glyph bonusStatusIcon(const QString &name, BonusCardState state) {
    switch (state) {
    case BonusCardState::available: return name == kShare ? kShareGlyph : kRedeemGlyph;
    case BonusCardState::claimed: return kCheckCircleGlyph;
    case BonusCardState::locked: break;
    }
    return kLockGlyph;
}

QString bonusRewardText(const AppLocalizations &strings, double days) {
    return QLatin1Char('+') + formatBonusDuration(strings, days) + QLatin1Char(' ') + strings.freeBadge();
}

QCoro::Task<void> claimBonusFromCard(QWidget *context, QString name) {
    QPointer<QWidget> shown(context);
    ApiProvider *account = context ? ApiProvider::findAccountProvider(context) : nullptr;
    if (!account) co_return;
    bool claimed = false;
    try {
        claimed = co_await account->claimBonus(name);
    } catch (...) {
        claimed = false;
    }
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

// --- the card -----------------------------------------------------------------------------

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

void BonusCard::buildSignedIn(int index) {
    Q_UNUSED(index);
    const ColorScheme &s = kitTheme(parentWidget() ? static_cast<QObject *>(parentWidget()) : this).scheme;
    const auto strings = stringsAt(parentWidget() ? static_cast<QObject *>(parentWidget()) : this);
    const BonusTint tint = bonusTint(state_);
    const bool available = state_ == BonusCardState::available;
    gradientFrom_ = withOpacity(colour_, tint.gradient);
    gradientTo_ = withOpacity(colour_, tint.gradient * 0.3);
    border_ = withOpacity(mutedTone(colour_), tint.border);
    setProperty("state", available ? QStringLiteral("available")
                                   : state_ == BonusCardState::claimed ? QStringLiteral("claimed")
                                                                       : QStringLiteral("locked"));

    const qreal badgeOpacity = available ? 1.0 : state_ == BonusCardState::claimed ? 0.7 : 0.5;
    badge_ = new CornerBadge(bonusStatusIcon(record_.name, state_),
                             strings ? bonusStatusText(*strings, record_.name, state_) : QString(),
                             withOpacity(colour_, badgeOpacity), this);

    const QColor content = withOpacity(colour_, tint.content);
    auto *column = new QVBoxLayout(this);
    const int pad = int(ScreenScale::scale(kCardPadding));
    column->setContentsMargins(pad, pad + int(ScreenScale::scale(8)), pad, pad);
    auto *row = new QHBoxLayout;
    row->setSpacing(int(ScreenScale::scale(14)));
    auto *circle = new IconCircle(state_ == BonusCardState::claimed ? kCheckCircleGlyph : bonusIcon(record_.name),
                                  colour_, content, this);
    circle->setObjectName(QStringLiteral("bonus-card-icon"));
    circle->setProperty("shadow", available);
    row->addWidget(circle, 0, Qt::AlignVCenter);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(int(ScreenScale::scale(6)));
    auto *label = new ElidedLine(strings ? bonusLabel(*strings, record_.name) : QString(),
                                 withOpacity(s.onSurface, tint.content), 16, 700, this);
    label->setObjectName(QStringLiteral("bonus-card-label"));
    texts->addWidget(label);
    QLabel *reward = chip(strings ? bonusRewardText(*strings, record_.days) : QString(), content,
                          withOpacity(colour_, 0.15), 12, 8, ScreenScale::scale(8));
    reward->setObjectName(QStringLiteral("bonus-card-reward"));
    keepRoomWhenUnknown(reward, record_.rewardKnown);
    texts->addWidget(reward, 0, Qt::AlignLeading);
    row->addLayout(texts, 1);

    if (available) {
        QLabel *trailing = cardGlyph(record_.name == kShare ? kShareGlyph : forwardGlyph(this), colour_, 22);
        trailing->setObjectName(QStringLiteral("bonus-card-trailing"));
        row->addWidget(trailing, 0, Qt::AlignVCenter);
    }
    column->addLayout(row);
}

void BonusCard::buildSignedOut(int index) {
    Q_UNUSED(index);
    const ColorScheme &s = kitTheme(parentWidget() ? static_cast<QObject *>(parentWidget()) : this).scheme;
    const auto strings = stringsAt(parentWidget() ? static_cast<QObject *>(parentWidget()) : this);
    gradientFrom_ = withOpacity(colour_, 0.15);
    gradientTo_ = withOpacity(colour_, 0.05);
    border_ = withOpacity(mutedTone(colour_), 0.54);
    setProperty("state", QStringLiteral("invitation"));

    const bool instant = record_.name == kWelcome || record_.name == kRefer;
    badge_ = new CornerBadge(instant ? kSparkleGlyph : kShareGlyph,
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
    auto *texts = new QVBoxLayout;
    texts->setSpacing(int(ScreenScale::scale(6)));
    auto *label = new ElidedLine(strings ? bonusLabel(*strings, record_.name) : QString(), s.onSurface, 16, 700, this);
    label->setObjectName(QStringLiteral("bonus-card-label"));
    texts->addWidget(label);
    QLabel *reward = chip(strings ? bonusRewardText(*strings, record_.days) : QString(), colour_,
                          withOpacity(colour_, 0.15), 12, 8, ScreenScale::scale(8));
    reward->setObjectName(QStringLiteral("bonus-card-reward"));
    keepRoomWhenUnknown(reward, record_.rewardKnown);
    texts->addWidget(reward, 0, Qt::AlignLeading);
    row->addLayout(texts, 1);
    column->addLayout(row);

    column->addSpacing(int(ScreenScale::scale(12)));
    QLabel *prompt = cardText(strings ? (record_.name == kShare ? strings->signUpAndShareToClaim()
                                                                : strings->signUpNowForBonus())
                                      : QString(),
                              withOpacity(s.onSurface, 0.7), 13, 400, true);
    prompt->setObjectName(QStringLiteral("bonus-card-prompt"));
    column->addWidget(prompt);
    column->addSpacing(int(ScreenScale::scale(12)));
    auto *button = new InviteButton(record_.name == kShare ? kShareGlyph : forwardGlyph(this),
                                    strings ? strings->getStartedFree() : QString(), colour_, this);
    button->setObjectName(QStringLiteral("bonus-card-button"));
    column->addWidget(button);
}

void BonusCard::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal half = kBorderWidth / 2;
    const QRectF box = QRectF(rect()).adjusted(half, half, -half, -half);
    const qreal r = std::min(ScreenScale::radius(kCardRadius), std::min(box.width(), box.height()) / 2);
    QPainterPath path;
    path.addRoundedRect(box, r, r);
    p.fillPath(path, diagonalGradient(gradientFrom_, gradientTo_));

    // Soft shadows under the raised parts, drawn here since a child paints over its parent.
    const QColor shade = withOpacity(colour_, 0.3);
    for (QWidget *raised : findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        const bool circle = raised->objectName() == QLatin1String("bonus-card-icon") &&
                            raised->property("shadow").toBool();
        const bool button = raised->objectName() == QLatin1String("bonus-card-button");
        if (!circle && !button) continue;
        const QRectF g(raised->geometry());
        paintSoftShadow(p, g, circle ? g.height() / 2 : ScreenScale::radius(12), shade, ScreenScale::scale(10),
                        QPointF(0, ScreenScale::scale(4)));
    }

    p.setPen(QPen(border_, kBorderWidth));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

void BonusCard::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    if (!badge_) return;
    // The badge hangs in the top trailing corner, over the card's padding.
    const QSize size = badge_->sizeHint();
    const int x = layoutDirection() == Qt::RightToLeft ? 0 : width() - size.width();
    badge_->setGeometry(x, 0, size.width(), size.height());
    badge_->raise();
}

void BonusCard::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton && isTappable()) {
        pressed_ = true;
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void BonusCard::mouseReleaseEvent(QMouseEvent *event) {
    const bool wasPressed = pressed_;
    pressed_ = false;
    if (wasPressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        event->accept();
        tap();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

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
    if (!allowTap(QStringLiteral("bonus_card_") + record_.name)) return;
    lightHaptic();
    // The cards are built anew whenever the holder changes (a claim reloads the list), so
    // what outlives the tap is the section around them.
    QWidget *context = BonusSection::around(this);
    if (!context) context = this;
    if (!signedIn_) {
        if (AppRouter *router = AppRouter::of(context))
            detached(kWhat, [](QPointer<AppRouter> r) -> QCoro::Task<void> {
                if (r) co_await r->push(QStringLiteral("/register"));
            }(router));
        return;
    }
    if (record_.name == kShare) {
        openShareBonusDialog(context, bonus_);
        return;
    }
    detached(kWhat, claimBonusFromCard(context, record_.name));
}

// --- the lazy list of cards ---------------------------------------------------------------

namespace {

// The cards of a list of any length, made only while they are within a screen of the
// part of the page in view and dropped once they leave it: the records cost their
// memory, the cards only that of a few screens. Cards of a kind (signed in; signed out,
// share bonus or other) are all as high, so a card's place is computed, not laid out:
// the share bonuses come first, so the list is two runs of even steps.
class BonusCardList : public QWidget {
public:
    BonusCardList(std::vector<JsonValue> bonuses, bool signedIn, QWidget *parent)
        : QWidget(parent), bonuses_(std::move(bonuses)), signedIn_(signedIn) {
        setObjectName(QStringLiteral("bonus-section-cards"));
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        shares_ = std::size_t(std::find_if(bonuses_.begin(), bonuses_.end(), [](const JsonValue &b) {
                                  return !isNamed(b, "share_bonus");
                              }) - bonuses_.begin());
        gap_ = int(ScreenScale::scale(kCardGap));
    }

    std::size_t count() const { return bonuses_.size(); }
    std::size_t made() const { return made_; }
    QList<BonusCard *> cards() const {
        QList<BonusCard *> list;
        for (const auto &[index, card] : cards_) list.append(card);
        return list;
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        const Steps s = steps(width);
        return int(std::min<qint64>(QWIDGETSIZE_MAX, topOf(bonuses_.size(), s)));
    }
    QSize sizeHint() const override { return {width() > 0 ? width() : 360, heightForWidth(width() > 0 ? width() : 360)}; }
    QSize minimumSizeHint() const override { return {0, 0}; }

protected:
    void resizeEvent(QResizeEvent *event) override {
        QWidget::resizeEvent(event);
        fill();
    }
    void showEvent(QShowEvent *event) override {
        QWidget::showEvent(event);
        follow();
        fill();
    }
    bool event(QEvent *event) override {
        if (event->type() == QEvent::ParentChange) follow();
        return QWidget::event(event);
    }
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Resize) fill();
        return QWidget::eventFilter(watched, event);
    }

private:
    // The height of a card of each kind at a width, and the step to the next card.
    struct Steps {
        int share = 0;
        int other = 0;
    };

    Steps steps(int width) const {
        if (width != stepsWidth_) {
            stepsWidth_ = width;
            stepsAt_ = {};
            if (shares_ > 0) stepsAt_.share = measured(0, width);
            if (shares_ < bonuses_.size()) stepsAt_.other = measured(shares_, width);
        }
        return stepsAt_;
    }
    // The height of a card like the given one, from a card made for it and dropped again.
    int measured(std::size_t index, int width) const {
        auto *self = const_cast<BonusCardList *>(this);
        auto it = cards_.find(index);
        BonusCard *sample = it != cards_.end() ? it->second : new BonusCard(bonuses_[index], signedIn_, int(index), self);
        const int height = std::max(1, preferredHeight(sample, width));
        if (it == cards_.end()) {
            sample->setParent(nullptr);
            delete sample;
        }
        return height + gap_;
    }
    qint64 topOf(std::size_t index, const Steps &s) const {
        const std::size_t first = std::min(index, shares_);
        return qint64(first) * s.share + qint64(index - first) * s.other;
    }
    // The first card whose bottom lies below y.
    std::size_t indexAt(qint64 y, const Steps &s) const {
        if (y <= 0) return 0;
        const qint64 sharesEnd = qint64(shares_) * s.share;
        if (y < sharesEnd) return std::size_t(y / s.share);
        if (s.other <= 0) return bonuses_.size();
        return std::min(bonuses_.size(), shares_ + std::size_t((y - sharesEnd) / s.other));
    }

    // The scroll area the page scrolls in, watched for scrolling and resizing.
    void follow() {
        QScrollArea *area = nullptr;
        for (QWidget *w = parentWidget(); w && !area; w = w->parentWidget()) area = qobject_cast<QScrollArea *>(w);
        if (area == area_) return;
        if (area_) {
            area_->viewport()->removeEventFilter(this);
            disconnect(scrolled_);
        }
        area_ = area;
        if (!area_) return;
        area_->viewport()->installEventFilter(this);
        scrolled_ = connect(area_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { fill(); });
    }

    // The part of the list in view, in the list's coordinates: the scroll area's view, or
    // the window's when there is none; before the list is placed, its first screen.
    std::pair<qint64, qint64> inView() const {
        QWidget *frame = area_ ? area_->viewport() : window();
        if (frame && frame != this && isVisible() && frame->height() > 0) {
            const int y = mapFrom(frame, QPoint(0, 0)).y();
            return {y, qint64(y) + frame->height()};
        }
        return {0, 1000};
    }

    void fill() {
        if (bonuses_.empty() || width() <= 0) return;
        const Steps s = steps(width());
        auto [from, to] = inView();
        // A screen more on each side, so a scroll of a screen finds its cards made.
        const qint64 screen = to - from;
        from -= screen;
        to += screen;
        const std::size_t first = indexAt(from, s);
        std::size_t last = indexAt(to, s);
        if (last < bonuses_.size()) ++last;
        for (auto it = cards_.begin(); it != cards_.end();) {
            if (it->first >= first && it->first < last) {
                ++it;
                continue;
            }
            retireWidget(it->second);
            it = cards_.erase(it);
        }
        for (std::size_t i = first; i < last; ++i) {
            BonusCard *&card = cards_[i];
            if (!card) {
                card = new BonusCard(bonuses_[i], signedIn_, int(i), this);
                ++made_;
            }
            const int step = i < shares_ ? s.share : s.other;
            card->setGeometry(0, int(topOf(i, s)), width(), step - gap_);
            card->show();
        }
    }

    std::vector<JsonValue> bonuses_;
    bool signedIn_;
    std::size_t shares_ = 0;
    int gap_ = 0;
    std::map<std::size_t, BonusCard *> cards_;
    std::size_t made_ = 0;
    QPointer<QScrollArea> area_;
    QMetaObject::Connection scrolled_;
    mutable int stepsWidth_ = -1;
    mutable Steps stepsAt_;
};

}  // namespace

// --- the section --------------------------------------------------------------------------

BonusSection::BonusSection(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("bonus-section"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    new KitHooks(this, [this] { redraw(); }, [this] { redraw(); });
}

BonusSection::~BonusSection() { disconnect(accountConnection_); }

ApiProvider *BonusSection::account() const { return account_; }

BonusSection *BonusSection::around(const QObject *view) {
    for (const QObject *o = view; o; o = o->parent())
        if (auto *section = qobject_cast<BonusSection *>(const_cast<QObject *>(o))) return section;
    return nullptr;
}

void BonusSection::setAccount(ApiProvider *account, std::optional<bool> signedIn) {
    signedIn_ = signedIn;
    if (account != account_) {
        disconnect(accountConnection_);
        account_ = account;
        if (account_) accountConnection_ = connect(account_, &ApiProvider::changed, this, &BonusSection::follow);
    }
    redraw();
}

QList<BonusCard *> BonusSection::cards() const {
    if (auto *list = dynamic_cast<BonusCardList *>(content_)) return list->cards();
    return {};
}

std::size_t BonusSection::cardsMade() const {
    if (auto *list = dynamic_cast<BonusCardList *>(content_)) return list->made();
    return 0;
}

bool BonusSection::Shown::operator==(const Shown &other) const {
    if (kind != other.kind || signedIn != other.signedIn || bonuses.size() != other.bonuses.size()) return false;
    for (std::size_t i = 0; i < bonuses.size(); ++i) {
        const JsonValue &a = bonuses[i], &b = other.bonuses[i];
        if (a != b && (!a || !b || *a != *b)) return false;
    }
    return true;
}

BonusSection::Shown BonusSection::wanted() const {
    Shown w;
    if (!account_) return w;
    if (account_->isLoadingBonuses()) {
        w.kind = QStringLiteral("loading");
        return w;
    }
    w.bonuses = orderedBonuses(account_->bonuses());
    w.kind = w.bonuses.empty() ? QStringLiteral("empty") : QStringLiteral("cards");
    if (!w.bonuses.empty()) w.signedIn = signedIn_.value_or(account_->isLoggedIn());
    return w;
}

void BonusSection::follow() {
    if (shown_ && *shown_ == wanted()) return;
    redraw();
}

void BonusSection::redraw() {
    ScreenScale::init(this);
    retireWidget(content_);
    content_ = nullptr;
    shown_ = wanted();
    if (!account_) return;
    const auto strings = stringsAt(this);
    const ColorScheme &s = kitTheme(this).scheme;

    if (account_->isLoadingBonuses()) {
        content_ = textBox(this, QStringLiteral("bonus-section-loading"), ScreenScale::symmetric(0, 40));
        content_->layout()->addWidget(new LoadingSpinner(24, 3, s.primary, content_));
        content_->layout()->setAlignment(Qt::AlignCenter);
    } else if (std::vector<JsonValue> bonuses = orderedBonuses(account_->bonuses()); bonuses.empty()) {
        content_ = textBox(this, QStringLiteral("bonus-section-empty"), ScreenScale::all(20));
        QLabel *note = cardText(strings ? strings->noBonusesAvailable() : QString(), withOpacity(s.onSurface, 0.5), 14,
                                400, true);
        note->setObjectName(QStringLiteral("bonus-section-empty-text"));
        note->setAlignment(Qt::AlignCenter);
        content_->layout()->addWidget(note);
    } else {
        content_ = new BonusCardList(std::move(bonuses), signedIn_.value_or(account_->isLoggedIn()), this);
    }
    layout()->addWidget(content_);
    content_->show();
}

}  // namespace orvo
