// The account page's values, its parts, and the information view with the page's
// life: which view shows, the signed-out redirect, texts and colours. The deletion view
// is built in account_deletion_view.cpp and does its work in account_deletion.cpp.

#include "app/screens/account/account_screen.h"

#include "app/l10n/app_localizations.h"
#include "app/screens/account/profile_values.h"
#include "app/screens/connect/register_parts.h"
#include "app/service/core/timings.h"
#include "app/service/holder/api_provider.h"
#include "app/shell/action_button.h"
#include "app/shell/app_router.h"
#include "app/shell/cards.h"
#include "app/shell/code_input_field.h"
#include "app/shell/copy_with_toast.h"
#include "app/shell/elided_label.h"
#include "app/shell/entrance_animations.h"
#include "app/shell/haptics.h"
#include "app/shell/kit_support.h"
#include "app/shell/loading_spinner.h"
#include "app/shell/page_scaffold.h"
#include "app/shell/screen_helpers.h"
#include "app/shell/screen_scale.h"
#include "app/shell/theme.h"
#include "app/shell/text_label.h"

#include <QtCore/QTimer>
#include <QtCore/QVariantAnimation>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>

#include <nlohmann/json.hpp>

#include <cmath>

namespace orvo {

namespace {

const Glyph kPerson{Glyph::materialIcons, 0xE7FD};      // person
const Glyph kEmail{Glyph::materialIcons, 0xE0BE};       // email
const Glyph kBadge{Glyph::materialIcons, 0xEA67};       // badge
const Glyph kFingerprint{Glyph::materialIcons, 0xE90D}; // fingerprint
const Glyph kCalendar{Glyph::materialIcons, 0xE935};    // calendar_today
const Glyph kGift{Glyph::materialIcons, 0xE8F6};        // card_giftcard
const Glyph kPremium{Glyph::materialIcons, 0xE7AF};     // workspace_premium
const Glyph kStar{Glyph::materialIcons, 0xE838};        // star
const Glyph kTrash{Glyph::materialIcons, 0xE92E};       // delete_outline
const Glyph kWarning{Glyph::materialIcons, 0xF083};     // warning_amber

// Design sizes.
constexpr qreal kAvatar = 100;
constexpr qreal kRing = 3;
constexpr qreal kStarBadge = 28;
constexpr qreal kColumnMaxWidth = 720;

const QString kSignedOutLocation = QStringLiteral("/profile?showLoginGuide=true");

QLabel *plainLabel(const QString &key = {}) { return textLabel(key); }

void setTextColour(QWidget *widget, const QColor &colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::ButtonText, colour);
    widget->setPalette(palette);
}

// The ARGB table of the membership looks (alpha in the top byte).
constexpr quint32 kActivePrimary = 0xFFFFD700;
constexpr quint32 kActiveBorder = 0x4DFFD700;
constexpr quint32 kActiveShadow = 0x4DFFD700;
constexpr quint32 kExpiredBorder = 0x339E9E9E;
constexpr quint32 kExpiredShadow = 0x1A000000;

QColor argb(quint32 value) { return QColor::fromRgba(value); }

// A value on one line, cut with an ellipsis, at the reading direction's start whatever
// the value's own script.
class OneLineValue : public QLabel {
public:
    OneLineValue() {
        setTextFormat(Qt::PlainText);
        setWordWrap(false);
        setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    void setFullText(const QString &text) {
        full_ = text;
        setAccessibleName(text);
        elide();
    }
    const QString &fullText() const { return full_; }

protected:
    void resizeEvent(QResizeEvent *event) override {
        QLabel::resizeEvent(event);
        elide();
    }
    void changeEvent(QEvent *event) override {
        QLabel::changeEvent(event);
        if (event->type() == QEvent::FontChange || event->type() == QEvent::LayoutDirectionChange) elide();
    }

private:
    void elide() {
        // A label aligns by its text's own direction: a Latin value would stand at the
        // left of a right-to-left page.
        const Qt::Alignment side = layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft;
        setAlignment(side | Qt::AlignAbsolute | Qt::AlignVCenter);
        setText(fontMetrics().elidedText(full_, Qt::ElideRight, std::max(0, width())));
    }

    QString full_;
};

// The deletion entry: a card tinted with the error colour, the trash icon and the words
// centred in it.
class DeleteEntry : public QAbstractButton {
public:
    explicit DeleteEntry(QWidget *parent = nullptr) : QAbstractButton(parent) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_Hover);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        new KitHooks(this, [this] { update(); });
    }

protected:
    void paintEvent(QPaintEvent *) override {
        const QColor error = kitTheme(this).scheme.error;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal radius = ScreenScale::scale(12);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(withOpacity(error, 0.3), 1));
        p.setBrush(withOpacity(error, isDown() ? 0.18 : (underMouse() || hasFocus()) ? 0.14 : 0.1));
        p.drawRoundedRect(box, radius, radius);
    }
};

}  // namespace

// --- values -------------------------------------------------------------------------------

namespace account_page {

bool isMembershipActive(const std::shared_ptr<const nlohmann::ordered_json> &membership) {
    if (!membership || !membership->is_object()) return false;
    const auto status = membership->find("status");
    return status != membership->end() && status->is_string() && status->get<std::string>() == "active";
}

MembershipColours membershipColours(bool active) {
    if (active) return {argb(kActivePrimary), argb(kActiveBorder), argb(kActiveShadow)};
    // The expired row has no star colour of its own: no star is drawn then.
    return {argb(kActivePrimary), argb(kExpiredBorder), argb(kExpiredShadow)};
}

InfoRows infoRowsFor(const AccountFacts &facts, const AppLocalizations &strings) {
    InfoRows rows;
    rows.name = facts.guest ? strings.guest() : facts.displayName;
    rows.accountIsUsername = facts.usernameAccount;
    if (facts.guest) rows.account = strings.notAvailable();
    else if (facts.usernameAccount) rows.account = facts.username.value_or(QString());
    else rows.account = facts.email.value_or(QString());
    rows.userIdShown = maskUserId(facts.userId);
    rows.userIdCopied = facts.userId;
    rows.registered = profile::registrationText(facts.registrationDate);
    if (!facts.referralCode.isEmpty()) rows.referral = facts.referralCode;
    rows.active = facts.membershipActive;
    return rows;
}

QString avatarInitial(const QString &name) {
    if (name.isEmpty()) return QStringLiteral("U");
    // A character outside the basic plane is two code units: keep it whole.
    const int length = name.at(0).isHighSurrogate() && name.size() > 1 ? 2 : 1;
    return name.left(length).toUpper();
}

bool blamesTheCode(const QString &failure) {
    const QString lower = failure.toLower();
    return lower.contains(QLatin1String("verification")) || lower.contains(QLatin1String("invalid")) ||
           lower.contains(QLatin1String("code"));
}

}  // namespace account_page

// --- the tinted disc ---------------------------------------------------------------------------

AccountIconDisc::AccountIconDisc(const Glyph &glyph, qreal side, qreal glyphSize, QWidget *parent) : QWidget(parent) {
    setFixedSize(qRound(ScreenScale::scale(side)), qRound(ScreenScale::scale(side)));
    icon_ = new GlyphIcon(glyph, ScreenScale::icon(glyphSize), Qt::black, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(icon_, 0, Qt::AlignCenter);
}

void AccountIconDisc::setColours(const QColor &fill, const QColor &border, qreal borderWidth) {
    fill_ = fill;
    border_ = border;
    borderWidth_ = borderWidth;
    update();
}

void AccountIconDisc::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal inset = borderWidth_ / 2;
    p.setPen(borderWidth_ > 0 && border_.isValid() ? QPen(border_, borderWidth_) : QPen(Qt::NoPen));
    p.setBrush(fill_);
    p.drawEllipse(QRectF(rect()).adjusted(inset, inset, -inset, -inset));
}

// --- the avatar -----------------------------------------------------------------------------

AccountAvatar::AccountAvatar(QWidget *parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    new KitHooks(this, [this] { update(); });
}

void AccountAvatar::setState(bool guest, const QString &initial, bool active) {
    guest_ = guest;
    initial_ = initial;
    active_ = active;
    setAccessibleName(guest ? QString() : initial);
    update();
}

QColor AccountAvatar::ringColour() const { return account_page::membershipColours(active_).border; }

QSize AccountAvatar::sizeHint() const {
    // Room for the shadow around the circle.
    const int side = qRound(ScreenScale::scale(kAvatar + 2 * 20));
    return {side, side};
}

void AccountAvatar::paintEvent(QPaintEvent *) {
    const ColorScheme &s = kitTheme(this).scheme;
    const account_page::MembershipColours colours = account_page::membershipColours(active_);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal side = ScreenScale::scale(kAvatar);
    const QRectF circle(QPointF((width() - side) / 2, (height() - side) / 2), QSizeF(side, side));
    paintSoftShadow(p, circle, side / 2, colours.shadow, ScreenScale::scale(16), QPointF(0, ScreenScale::scale(4)));
    const qreal ring = ScreenScale::scale(kRing);
    p.setPen(QPen(colours.border, ring));
    p.setBrush(orColour(s.surfaceContainer, s.surface));
    p.drawEllipse(circle.adjusted(ring / 2, ring / 2, -ring / 2, -ring / 2));

    const QColor ink = orColour(s.onSurfaceVariant, s.onSurface);
    p.setPen(ink);
    if (guest_) {
        QFont icon{QString(kPerson.family)};
        icon.setPixelSize(qRound(ScreenScale::icon(48)));
        p.setFont(icon);
        p.drawText(circle, Qt::AlignCenter, kPerson.text());
    } else {
        p.setFont(ScreenScale::pixelFont(ScreenScale::font(40), 700));
        p.drawText(circle, Qt::AlignCenter, initial_);
    }

    if (!showsStar()) return;
    const qreal badge = ScreenScale::scale(kStarBadge);
    // At the circle's bottom-right, on the ring.
    const QPointF corner = circle.center() + QPointF(side / 2 * 0.7071, side / 2 * 0.7071);
    const QRectF star(corner - QPointF(badge / 2, badge / 2), QSizeF(badge, badge));
    p.setPen(QPen(s.surface, ring));
    p.setBrush(colours.primary);
    p.drawEllipse(star.adjusted(ring / 2, ring / 2, -ring / 2, -ring / 2));
    QFont icon{QString(kStar.family)};
    icon.setPixelSize(qRound(ScreenScale::icon(14)));
    p.setFont(icon);
    p.setPen(Qt::white);
    p.drawText(star, Qt::AlignCenter, kStar.text());
}

// --- a row of the card ----------------------------------------------------------------------

AccountInfoRow::AccountInfoRow(const QString &key, const Glyph &glyph, std::function<void()> onCopy, QWidget *parent)
    : QWidget(parent) {
    setObjectName(key);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, qRound(ScreenScale::scale(6)), 0, qRound(ScreenScale::scale(6)));
    row->setSpacing(qRound(ScreenScale::scale(12)));
    auto *disc = new AccountIconDisc(glyph, 36, 16, this);
    disc_ = disc;
    icon_ = disc->icon();
    row->addWidget(disc_, 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(qRound(ScreenScale::scale(2)));
    label_ = plainLabel(key + QStringLiteral("-label"));
    label_->setFont(ScreenScale::pixelFont(ScreenScale::font(12)));
    value_ = new OneLineValue;
    value_->setObjectName(key + QStringLiteral("-value"));
    value_->setFont(ScreenScale::pixelFont(ScreenScale::font(15), 500));
    texts->addWidget(label_);
    texts->addWidget(value_);
    row->addLayout(texts, 1);
    if (onCopy) {
        copy_ = new CopyIconButton(qRound(ScreenScale::icon(16) + 2 * ScreenScale::scale(8)), this);
        copy_->setObjectName(key + QStringLiteral("-copy"));
        connect(copy_, &QAbstractButton::clicked, this, [onCopy] {
            selectionHaptic();
            onCopy();
        });
        row->addWidget(copy_, 0, Qt::AlignVCenter);
    }
    new KitHooks(this, [this] { applyTheme(); });
}

void AccountInfoRow::setGlyph(const Glyph &glyph) { icon_->setGlyph(glyph); }
void AccountInfoRow::setLabel(const QString &label) {
    label_->setText(label);
    if (copy_) copy_->setAccessibleName(label);
}
QString AccountInfoRow::label() const { return label_->text(); }
QString AccountInfoRow::value() const { return static_cast<OneLineValue *>(value_)->fullText(); }

void AccountInfoRow::setValue(const QString &value, std::optional<QColor> colour) {
    static_cast<OneLineValue *>(value_)->setFullText(value);
    valueColour_ = colour;
    applyTheme();
}

void AccountInfoRow::applyTheme() {
    const ColorScheme &s = kitTheme(this).scheme;
    static_cast<AccountIconDisc *>(disc_)->setColours(withOpacity(s.primary, 0.1));
    icon_->setColour(s.primary);
    setTextColour(label_, withOpacity(s.onSurface, 0.6));
    setTextColour(value_, valueColour_.value_or(s.onSurface));
}

// --- the danger button ----------------------------------------------------------------------

DangerButton::DangerButton(QWidget *parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    spinner_ = new LoadingSpinner(ScreenScale::scale(24), ScreenScale::scale(2), Qt::white, this);
    spinner_->hide();
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (loading_ || !ready_) return;
        emit triggered();
    });
    new KitHooks(this, [this] {
        static_cast<LoadingSpinner *>(spinner_)->setColour(labelColour());
        update();
    });
}

QColor DangerButton::labelColour() const {
    // The dark theme's error colour is a pale red: white would hardly read on it.
    const ColorScheme &s = kitTheme(this).scheme;
    return s.darkMode ? s.onError : QColor(Qt::white);
}

void DangerButton::setLoading(bool loading) {
    if (loading == loading_) return;
    loading_ = loading;
    spinner_->setVisible(loading);
    setCursor(loading || !ready_ ? Qt::ArrowCursor : Qt::PointingHandCursor);
    update();
}

void DangerButton::setReady(bool ready) {
    if (ready == ready_) return;
    ready_ = ready;
    setCursor(loading_ || !ready ? Qt::ArrowCursor : Qt::PointingHandCursor);
    update();
}

QSize DangerButton::sizeHint() const { return {qRound(ScreenScale::scale(320)), qRound(ScreenScale::scale(56))}; }

void DangerButton::resizeEvent(QResizeEvent *event) {
    QAbstractButton::resizeEvent(event);
    spinner_->move((width() - spinner_->width()) / 2, (height() - spinner_->height()) / 2);
}

void DangerButton::paintEvent(QPaintEvent *) {
    const QColor error = kitTheme(this).scheme.error;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal radius = ScreenScale::scale(12);
    p.setPen(Qt::NoPen);
    QColor fill = ready_ ? error : withOpacity(error, 0.3);
    if (ready_ && !loading_ && isDown()) fill = fill.darker(110);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()), radius, radius);
    if (hasFocus() && ready_ && !loading_) {
        p.setPen(QPen(withOpacity(Qt::white, 0.6), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(3, 3, -3, -3), radius - 3, radius - 3);
    }
    if (loading_) return;
    p.setFont(ScreenScale::pixelFont(ScreenScale::font(16), 700));
    p.setPen(labelColour());
    const QFontMetricsF metrics(p.font());
    const qreal room = std::max<qreal>(0, width() - 2 * ScreenScale::scale(16));
    p.drawText(QRectF(rect()), Qt::AlignCenter, metrics.elidedText(text(), Qt::ElideRight, room));
}

// --- the screen -----------------------------------------------------------------------------

AccountScreen::AccountScreen(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("account-screen"));
    ScreenScale::init(this);
    resendWait_ = new ResendCountdown(this);

    unavailableText_ = plainLabel(QStringLiteral("account-unavailable"));
    unavailableText_->setAlignment(Qt::AlignCenter);
    unavailableText_->setWordWrap(true);
    unavailable_ = new PageScaffold(unavailableText_);
    information_ = new PageScaffold(buildInformationView());
    deletion_ = buildDeletionView();

    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(unavailable_);
    stack->addWidget(information_);
    stack->addWidget(deletion_);

    connect(resendWait_, &ResendCountdown::changed, this, &AccountScreen::refreshResend);
    viewAnimation_ = new QVariantAnimation(this);
    viewAnimation_->setObjectName(QStringLiteral("delete-view-animation"));
    connect(viewAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        viewValue_ = value.toReal();
        applyView();
    });
    connect(viewAnimation_, &QVariantAnimation::finished, this, [this] {
        if (auto done = std::exchange(viewDone_, {})) done();
    });

    new KitHooks(this, [this] { applyTheme(); }, [this] { retranslate(); });
    attach();
}

AccountScreen::~AccountScreen() {
    disconnect(holderConnection_);
    viewAnimation_->stop();
    resendWait_->stop();
    // The typed password goes with the page.
    password_->blockSignals(true);
    clearPassword();
}

QWidget *AccountScreen::buildInformationView() {
    const ScreenMetrics &m = ScreenScale::current();
    const int gutter = qRound(m.pageGutter());
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("account-information"));
    auto *outer = new QVBoxLayout(view);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto *headerBar = new QWidget;
    auto *header = new QHBoxLayout(headerBar);
    header->setContentsMargins(gutter, gutter, gutter, 0);
    header->setSpacing(qRound(m.scale(16)));
    back_ = new RoundBackButton([this] { closeScreen(); });
    back_->setObjectName(QStringLiteral("account-back"));
    header->addWidget(back_, 0, Qt::AlignVCenter);
    title_ = plainLabel(QStringLiteral("account-title"));
    title_->setFont(ScreenScale::pixelFont(m.titleFont(), 600));
    header->addWidget(title_, 1, Qt::AlignVCenter);
    outer->addWidget(headerBar);

    const ScrollColumn scroll = transparentScrollColumn(view);
    scroll.scroll->setObjectName(QStringLiteral("account-scroll"));
    QVBoxLayout *column = scroll.layout;
    column->setContentsMargins(gutter, gutter, gutter, 0);
    column->setSpacing(0);
    outer->addWidget(scroll.scroll, 1);

    // A readable column on a wide window.
    auto *content = new QWidget;
    content->setMaximumWidth(qRound(m.scale(kColumnMaxWidth)));
    auto *list = new QVBoxLayout(content);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(0);
    auto *centred = new QHBoxLayout;
    centred->setContentsMargins(0, 0, 0, 0);
    centred->addStretch(0);
    centred->addWidget(content, 1);
    centred->addStretch(0);
    column->addLayout(centred);
    column->addStretch(1);

    // The profile header.
    avatar_ = new AccountAvatar;
    avatar_->setObjectName(QStringLiteral("account-avatar"));
    list->addWidget(avatar_, 0, Qt::AlignHCenter);
    list->addSpacing(qRound(m.scale(16) - m.scale(20)));  // the avatar's shadow room is part of the gap
    name_ = plainLabel(QStringLiteral("account-name"));
    name_->setAlignment(Qt::AlignCenter);
    name_->setWordWrap(true);
    name_->setFont(ScreenScale::pixelFont(m.font(22), 700));
    list->addWidget(name_);
    list->addSpacing(qRound(m.scale(24)));

    // The information section.
    sectionTitle_ = new SectionTitle;
    sectionTitle_->setObjectName(QStringLiteral("account-information-title"));
    list->addWidget(sectionTitle_);
    list->addSpacing(qRound(m.scale(12)));
    auto *rows = new QWidget;
    auto *rowsLayout = new QVBoxLayout(rows);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    rowsLayout->setSpacing(qRound(m.scale(4)));
    auto divider = [&] {
        auto *line = new QWidget;
        line->setObjectName(QStringLiteral("account-row-divider"));
        line->setFixedHeight(1);
        line->setAutoFillBackground(true);
        rowsLayout->addWidget(line);
        return line;
    };
    const QPointer<AccountScreen> self(this);
    nameRow_ = new AccountInfoRow(QStringLiteral("account-row-name"), kBadge);
    accountRow_ = new AccountInfoRow(QStringLiteral("account-row-account"), kEmail);
    uidRow_ = new AccountInfoRow(QStringLiteral("account-row-uid"), kFingerprint, [self] {
        if (!self || !self->holder_) return;
        if (const auto l10n = self->strings()) copyWithToast(self, self->holder_->userId(), l10n->uidCopiedToClipboard());
    });
    registeredRow_ = new AccountInfoRow(QStringLiteral("account-row-registered"), kCalendar);
    referralRow_ = new AccountInfoRow(QStringLiteral("account-row-referral"), kGift, [self] {
        if (!self || !self->holder_) return;
        if (const auto l10n = self->strings()) copyWithToast(self, self->holder_->referralCode(), l10n->codeCopied());
    });
    membershipRow_ = new AccountInfoRow(QStringLiteral("account-row-membership"), kPremium);
    rowsLayout->addWidget(nameRow_);
    divider();
    rowsLayout->addWidget(accountRow_);
    divider();
    rowsLayout->addWidget(uidRow_);
    divider();
    rowsLayout->addWidget(registeredRow_);
    referralDivider_ = divider();
    rowsLayout->addWidget(referralRow_);
    divider();
    rowsLayout->addWidget(membershipRow_);
    card_ = new SurfaceCard(rows);
    card_->setObjectName(QStringLiteral("account-information-card"));
    list->addWidget(card_);
    list->addSpacing(qRound(m.scale(32)));

    // The way out of the account.
    auto *entry = new DeleteEntry;
    deleteEntry_ = entry;
    entry->setObjectName(QStringLiteral("account-delete"));
    auto *entryRow = new QHBoxLayout(entry);
    const int inset = qRound(m.scale(16));
    entryRow->setContentsMargins(inset, inset, inset, inset);
    entryRow->setSpacing(qRound(m.scale(8)));
    entryRow->addStretch(1);
    deleteEntryIcon_ = new GlyphIcon(kTrash, m.icon(20), Qt::black, entry);
    deleteEntryIcon_->setAttribute(Qt::WA_TransparentForMouseEvents);
    entryRow->addWidget(deleteEntryIcon_, 0, Qt::AlignVCenter);
    deleteEntryText_ = plainLabel(QStringLiteral("account-delete-text"));
    deleteEntryText_->setAttribute(Qt::WA_TransparentForMouseEvents);
    deleteEntryText_->setFont(ScreenScale::pixelFont(m.font(15), 600));
    entryRow->addWidget(deleteEntryText_, 0, Qt::AlignVCenter);
    entryRow->addStretch(1);
    connect(entry, &QAbstractButton::clicked, this, [this] {
        warningHaptic();
        enterAccountDeletion(entryGuest_);
    });
    list->addWidget(entry);
    list->addSpacing(qRound(m.scale(24)));
    return view;
}

void AccountScreen::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    attach();
}

void AccountScreen::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    // The router places the page below the root after building it.
    if (event->type() == QEvent::ParentChange) attach();
}

void AccountScreen::attach() {
    ApiProvider *holder = ApiProvider::findAccountProvider(this);
    if (holder != holder_) {
        disconnect(holderConnection_);
        holder_ = holder;
        if (holder_) holderConnection_ = connect(holder_, &ApiProvider::changed, this, &AccountScreen::rebuild);
    }
    rebuild();
}

void AccountScreen::rebuild() {
    ScreenScale::init(this);
    const bool hasHolder = holder_ != nullptr;
    const bool signedIn = hasHolder && holder_->isLoggedIn();
    unavailable_->setVisible(!hasHolder);
    information_->setVisible(signedIn && !isDeleting_);
    deletion_->setVisible(signedIn && isDeleting_);
    if (hasHolder && !signedIn) {
        // Signed out while shown (elsewhere, by a guest's sign-out or a deletion): the
        // profile tab invites the user to sign in. Once the page is in a router; a page
        // built before it goes there when it is placed.
        if (!redirectPending_ && AppRouter::of(this)) {
            redirectPending_ = true;
            const QPointer<AccountScreen> self(this);
            QTimer::singleShot(0, this, [self] {
                if (!self) return;
                self->redirectPending_ = false;
                if (self->holder_ && !self->holder_->isLoggedIn() && self->isShown()) self->goTo(kSignedOutLocation);
            });
        }
        return;
    }
    if (!signedIn) return;
    refreshInformation();
    refreshDeletion();
}

void AccountScreen::refreshInformation() {
    const auto l10n = strings();
    if (!l10n || !holder_) return;
    const ApiProvider &a = *holder_;
    const ThemeData &theme = kitTheme(this);
    const ColorScheme &s = theme.scheme;

    account_page::AccountFacts facts;
    facts.guest = a.isGuest();
    facts.usernameAccount = readOptionalFlag(&a);
    facts.displayName = a.displayName();
    facts.username = readOptionalText(&a);
    facts.email = a.email();
    facts.userId = a.userId();
    facts.registrationDate = a.registrationDate();
    facts.referralCode = a.referralCode();
    facts.membershipActive = account_page::isMembershipActive(a.membership());
    const account_page::InfoRows rows = account_page::infoRowsFor(facts, *l10n);
    entryGuest_ = facts.guest;

    avatar_->setState(facts.guest, account_page::avatarInitial(rows.name), facts.membershipActive);
    name_->setText(rows.name);
    nameRow_->setLabel(l10n->nameFieldLabel());
    nameRow_->setValue(rows.name);
    accountRow_->setGlyph(rows.accountIsUsername ? kPerson : kEmail);
    accountRow_->setLabel(rows.accountIsUsername ? l10n->usernameLabel() : l10n->emailLabel());
    accountRow_->setValue(rows.account);
    uidRow_->setLabel(l10n->userIdLabel());
    uidRow_->setValue(rows.userIdShown);
    registeredRow_->setLabel(l10n->registered());
    registeredRow_->setValue(rows.registered);
    referralRow_->setLabel(l10n->referralTitle());
    referralRow_->setValue(rows.referral.value_or(QString()), s.primary);
    referralRow_->setVisible(rows.referral.has_value());
    referralDivider_->setVisible(rows.referral.has_value());
    membershipRow_->setLabel(l10n->membershipStatus());
    if (rows.active) membershipRow_->setValue(l10n->active(), s.primary);
    else membershipRow_->setValue(l10n->expired(), withOpacity(s.onSurface, 0.48));
}

void AccountScreen::retranslate() {
    const auto l10n = strings();
    if (!l10n) return;
    unavailableText_->setText(l10n->serviceUnavailable());
    title_->setText(l10n->userInfo());
    sectionTitle_->setTitle(l10n->accountInformation());
    deleteEntryText_->setText(l10n->deleteAccountLabel());
    deleteEntry_->setAccessibleName(l10n->deleteAccountLabel());
    deleteTitle_->setText(l10n->deleteAccountLabel());
    deleteLead_->setText(l10n->thisActionWillPermanentlyDelete());
    warningTitle_->setText(l10n->warning());
    warningText_->setText(l10n->thisActionCannotBeUndone());
    usernameNoticeText_->setText(l10n->thisAccountWasRegisteredWith());
    passwordLabel_->setText(l10n->passwordLabel());
    password_->setPlaceholderText(l10n->enterYourPasswordToConfirm());
    cancel_->setText(l10n->cancelAction());
    codeTitle_->setText(l10n->verifyEmail());
    codeSentLine_->setText(l10n->codeSentTo());
    deliveryHint_->setText(l10n->emailDeliveryHint());
    verify_->setText(l10n->deleteMyAccount());
    rebuild();
    refreshResend();
}

void AccountScreen::applyTheme() {
    const ThemeData &theme = kitTheme(this);
    const ColorScheme &s = theme.scheme;
    setTextColour(unavailableText_, s.onSurface);
    setTextColour(title_, s.onSurface);
    setTextColour(name_, s.onSurface);
    for (QWidget *line : information_->findChildren<QWidget *>(QStringLiteral("account-row-divider"))) {
        QPalette palette = line->palette();
        palette.setColor(QPalette::Window, withOpacity(s.outline, 0.1));
        line->setPalette(palette);
    }
    deleteEntryIcon_->setColour(s.error);
    setTextColour(deleteEntryText_, s.error);
    deleteEntry_->update();

    warningDisc_->setColours(withOpacity(s.error, 0.1), withOpacity(s.error, 0.3), ScreenScale::scale(2));
    warningDisc_->icon()->setColour(s.error);
    setTextColour(deleteTitle_, s.error);
    setTextColour(deleteLead_, withOpacity(s.onSurface, 0.7));
    warningIcon_->setColour(s.error);
    setTextColour(warningTitle_, s.error);
    setTextColour(warningText_, withOpacity(s.onSurface, 0.8));
    usernameNoticeIcon_->setColour(s.primary);
    setTextColour(usernameNoticeText_, withOpacity(s.onSurface, 0.85));
    passwordIcon_->setColour(withOpacity(s.onSurface, 0.6));
    setTextColour(passwordLabel_, withOpacity(s.onSurface, 0.6));
    {
        // Obscured with "•", on a transparent ground; a style sheet takes the text colour
        // from itself.
        password_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; color: %1; "
                                                "lineedit-password-character: 8226; }")
                                     .arg(s.onSurface.name(QColor::HexArgb)));
        QPalette palette = password_->palette();
        palette.setColor(QPalette::Text, s.onSurface);
        palette.setColor(QPalette::PlaceholderText, withOpacity(s.onSurface, 0.4));
        password_->setPalette(palette);
    }
    mailDisc_->setColours(withOpacity(s.error, 0.1), withOpacity(s.error, 0.3), ScreenScale::scale(2));
    mailDisc_->icon()->setColour(s.error);
    setTextColour(codeTitle_, s.onSurface);
    setTextColour(codeSentLine_, withOpacity(s.onSurface, 0.7));
    setTextColour(codeAddress_, s.error);
    setTextColour(deliveryHint_, withOpacity(s.onSurface, 0.5));
    setTextColour(codeErrorLabel_, s.error);
    code_->setAccentColor(s.error);
    refreshResend();
    rebuild();
    update();
}

void AccountScreen::closeScreen() {
    AppRouter *router = AppRouter::of(this);
    if (!router) return;
    if (router->canPop()) router->pop();
    else router->go(QStringLiteral("/profile"));
}

void AccountScreen::goTo(const QString &location) {
    AppRouter *router = AppRouter::of(this);
    if (!router) router = AppRouter::rootNavigator();
    if (router) router->go(location);
}

std::shared_ptr<const AppLocalizations> AccountScreen::strings() const { return AppLocalizations::of(this); }

}  // namespace orvo
