/*
 * Shows the account's membership above the bonus cards, and swaps the whole page for a spinner
 * while no account holder is found. The page looks the holder up when it is built and again when
 * its parent changes, and rebuild() hands it down together with the login state. From there the
 * membership section listens to the holder itself: on a change it works out which card is due,
 * then updates the shown one in place or draws another. Separately, when the application comes
 * back to the front after a share for a bonus, the page reloads the bonuses and rebuilds.
 */
#include "app/screens/account/membership_page.h"

#include "app/l10n/app_localizations.h"
#include "app/screens/account/membership_card.h"
#include "app/screens/app_lifecycle.h"
#include "app/screens/referral/bonus_section.h"
#include "app/screens/referral/share_for_bonus.h"
#include "app/screens/connect/notice_bell.h"
#include "app/service/api/user_profile.h"
#include "app/service/core/detached.h"
#include "app/service/holder/api_provider.h"
#include "app/shell/cards.h"
#include "app/shell/kit_support.h"
#include "app/shell/loading_spinner.h"
#include "app/shell/logo_header.h"
#include "app/shell/page_scaffold.h"
#include "app/shell/screen_scale.h"
#include "app/shell/section_stack.h"
#include "app/shell/tab_page_body.h"

#include <QtCore/QTimer>
#include <QtWidgets/QBoxLayout>

#include <nlohmann/json.hpp>

namespace orvo {

namespace {

// Design sizes.
constexpr qreal kSectionGap = 16;
constexpr qreal kBonusGap = 12;

}  // namespace

// --- the membership section -----------------------------------------------------------------

MembershipSection::MembershipSection(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("shop-membership-section"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
}

// QObject would drop the connection only in its own destructor, after this class's members are
// gone. Cutting it here keeps a late change of the holder from running follow() on them.
MembershipSection::~MembershipSection() { disconnect(accountConnection_); }

void MembershipSection::setAccount(ApiProvider *account, bool signedIn) {
    signedIn_ = signedIn;
    if (account != account_) {
        disconnect(accountConnection_);
        account_ = account;
        // Only the signed-in view follows the holder; the signed-out card waits for the
        // next build of the page.
        if (account_) accountConnection_ = connect(account_, &ApiProvider::changed, this, &MembershipSection::follow);
    }
    // Runs for an unchanged holder too, because the login state, the theme or the language may
    // differ from when the card was built.
    redraw();
}

MembershipSection::Kind MembershipSection::currentKind() const {
    // The order ranks the cases: a refresh does not show to a signed-out user, and a membership
    // already known gives way to the loading card while a refresh runs.
    if (!account_) return Kind::none;
    if (!signedIn_) return Kind::signedOut;
    if (account_->isRefreshingMembership()) return Kind::loading;
    return account_->membership() ? Kind::card : Kind::empty;
}

void MembershipSection::follow() {
    // The holder notifies many times during one refresh: the card shown stays and takes
    // the new values, so that nothing flickers and no press loses its release. Only
    // another card is built anew.
    const Kind kind = currentKind();
    if (content_ && kind == shownKind_) {
        // The other cards are built without any value of the holder, so there is nothing in them
        // to update.
        if (kind != Kind::card) return;
        auto *card = qobject_cast<MembershipCard *>(content_);
        if (card && card->update(*account_->membership(), nowUtc())) return;
    }
    // Reached with an equal kind in two cases: the card refused the update and must be replaced,
    // or there is no holder and nothing to draw.
    if (kind != shownKind_ || kind == Kind::card) redraw();
}

void MembershipSection::redraw() {
    ScreenScale::init(this);
    retireWidget(content_);
    // Cleared before the switch, since Kind::none returns without a new card and must not leave a
    // pointer to the retired one.
    content_ = nullptr;
    shownKind_ = currentKind();
    switch (shownKind_) {
    case Kind::none:
        return;
    case Kind::signedOut:
        content_ = new MembershipSignedOutCard(this);
        break;
    case Kind::loading:
        content_ = membershipLoadingCard(this);
        break;
    case Kind::empty:
        content_ = new MembershipEmptyState(this);
        break;
    case Kind::card:
        content_ = new MembershipCard(*account_->membership(), nowUtc(), this);
        break;
    }
    layout()->addWidget(content_);
    // A widget created under a parent that is already visible starts hidden.
    content_->show();
}

// --- the page -------------------------------------------------------------------------------

MembershipPage::MembershipPage(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("shop-screen"));
    ScreenScale::init(this);

    // Without an account holder: a spinner and nothing else.
    auto *spinnerHolder = new QWidget;
    auto *spinnerColumn = new QVBoxLayout(spinnerHolder);
    spinnerColumn->addWidget(new LoadingSpinner(24, 2.5, {}, spinnerHolder), 0, Qt::AlignCenter);
    unavailable_ = new PageScaffold(spinnerHolder, this);
    unavailable_->setObjectName(QStringLiteral("shop-unavailable"));
    unavailable_->hide();

    auto *content = new SectionStack(ScreenScale::scale(kSectionGap));
    header_ = new LogoHeader({}, {}, {new NoticePopupHost(content)}, content);
    header_->setObjectName(QStringLiteral("shop-header"));
    content->addSection(header_);
    section_ = new MembershipSection(content);
    content->addSection(section_);
    bonusTitle_ = new SectionTitle;
    bonusTitle_->setObjectName(QStringLiteral("shop-bonus-title"));
    bonusSlot_ = new SectionStack(0);
    bonusSlot_->setObjectName(QStringLiteral("shop-bonus-slot"));
    bonusSection_ = new BonusSection;
    bonusSlot_->addSection(bonusSection_);
    auto *bonuses = new SectionStack({bonusTitle_, bonusSlot_}, ScreenScale::scale(kBonusGap), content);
    bonuses->setObjectName(QStringLiteral("shop-bonus-section"));
    content->addSection(bonuses);

    // The page loads nothing of its own; a pull only shows the pull.
    body_ = new TabPageBody(content, {}, this);

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    // Both share the layout, and attach() keeps exactly one of them visible.
    root->addWidget(unavailable_);
    root->addWidget(body_);

    lifecycleConnection_ = connect(&AppLifecycle::instance(), &AppLifecycle::resumed, this, [this] {
        detached(QStringLiteral("Membership"), resume());
    });
    new KitHooks(this, [this] { rebuild(); }, [this] { retranslate(); });
    attach();
}

MembershipPage::~MembershipPage() { disconnect(lifecycleConnection_); }

ApiProvider *MembershipPage::accountProvider() const { return account_; }

void MembershipPage::attach() {
    ApiProvider *account = ApiProvider::findAccountProvider(this);
    // Compared before the member is overwritten. A move that finds the same holder only sets the
    // visibility again and keeps the cards.
    const bool changed = account != account_;
    account_ = account;
    unavailable_->setVisible(!account_);
    body_->setVisible(account_ != nullptr);
    if (changed) rebuild();
}

void MembershipPage::rebuild() {
    ScreenScale::init(this);
    if (!section_) return;
    // Without a holder this passes false, but the section then shows nothing at all, not the
    // signed-out card, because it tests the holder first.
    section_->setAccount(account_, account_ && account_->isLoggedIn());
    bonusSection_->setAccount(account_);
}

void MembershipPage::retranslate() {
    const auto strings = AppLocalizations::of(this);
    if (!strings) return;
    header_->setTitle(strings->membershipLabel());
    bonusTitle_->setTitle(strings->availableBonuses());
    // The membership cards take their texts when they are built, so a new language needs new
    // cards.
    rebuild();
}

void MembershipPage::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    // The router places the page below the root after building it.
    if (event->type() == QEvent::ParentChange) attach();
}

void MembershipPage::paintEvent(QPaintEvent *event) {
    QWidget::paintEvent(event);
    if (framed_) return;
    // Set at the first paint so that later paints start no further timer; ready_ follows only when
    // control is back in the event loop.
    framed_ = true;
    // Once the first frame is on screen.
    QTimer::singleShot(0, this, [this] { ready_ = true; });
}

QCoro::Task<void> MembershipPage::resume() {
    // While the page is hidden or not yet painted the flag stays set, so a later return to the
    // front can still use it.
    if (!ready_ || !isVisible() || !returnedFromShareForBonus) co_return;
    // Cleared before the wait: a second resume during the load finds it false and starts no second
    // reload.
    returnedFromShareForBonus = false;
    // The coroutine can outlive the page while it waits, so after the co_await the page is reached
    // only through this guarded pointer.
    QPointer<MembershipPage> self(this);
    QPointer<ApiProvider> account = account_.data();
    if (!account) co_return;
    co_await account->loadBonuses(true);
    if (!self || !self->isVisible()) co_return;
    self->rebuild();
    emit self->bonusesReloaded();
}

}  // namespace orvo
