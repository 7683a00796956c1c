// The account page's life: which view shows, the information view's frame, the
// signed-out redirect, texts and colours. The deletion view is built in
// account_deletion_view.cpp and does its work in account_deletion.cpp.

#include "app/screens/account/account_screen.h"

#include "app/l10n/app_localizations.h"
#include "app/screens/account/delete_account_entry.h"
#include "app/screens/account/deletion_code_step.h"
#include "app/screens/account/deletion_password_step.h"
#include "app/screens/account/list_page.h"
#include "app/screens/account/unavailable_page.h"
#include "app/service/holder/api_provider.h"
#include "app/shell/action_button.h"
#include "app/shell/app_router.h"
#include "app/shell/copy_with_toast.h"
#include "app/shell/haptics.h"
#include "app/shell/kit_support.h"
#include "app/shell/page_scaffold.h"
#include "app/shell/screen_helpers.h"
#include "app/shell/screen_scale.h"
#include "app/shell/theme.h"
#include "app/shell/text_label.h"

#include <QtCore/QTimer>
#include <QtCore/QVariantAnimation>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>

namespace orvo {

namespace {

// Design sizes.
constexpr qreal kColumnMaxWidth = 720;

const QString kSignedOutLocation = QStringLiteral("/profile?showLoginGuide=true");

}  // namespace

// --- the screen -----------------------------------------------------------------------------

AccountScreen::AccountScreen(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("account-screen"));
    // Has to come before the views are built, since they read the current metrics for their sizes
    // and fonts.
    ScreenScale::init(this);
    // The header's resendSecondsLeft() and resendTimer() use this without a null check, so it
    // exists from the start.
    resendWait_ = new ResendCountdown(this);

    unavailable_ = new ServiceUnavailablePage(QStringLiteral("account-unavailable"));
    information_ = new PageScaffold(buildInformationView());
    deletion_ = buildDeletionView();

    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    // All three views share the one column, and rebuild() shows at most one of them at a time.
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
        // The callback is taken out before it runs, so it can start another animation with a
        // callback of its own without that one being wiped. It also runs once at most. Stopping
        // the animation early does not emit finished(), so the callback is not run then.
        if (auto done = std::exchange(viewDone_, {})) done();
    });

    new KitHooks(this, [this] { applyTheme(); }, [this] { retranslate(); });
    // The page may not have its place in the widget tree yet. showEvent() and a change of parent
    // therefore call this again, and it has to stand being repeated.
    attach();
}

AccountScreen::~AccountScreen() {
    // The holder can outlive the page. Cutting the connection first keeps a late change from
    // calling rebuild() on a page that is being torn down.
    disconnect(holderConnection_);
    viewAnimation_->stop();
    resendWait_->stop();
    // The typed password goes with the page.
    passwordStep_->passwordField()->blockSignals(true);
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
    title_ = textLabel(QStringLiteral("account-title"));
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
    // The content alone has a stretch factor, so it takes the full width until it reaches its
    // maximum, and only then do the side stretches grow. At scale 1, a row of 1000 gives the
    // content 720 and leaves 140 on either side.
    centred->addStretch(0);
    centred->addWidget(content, 1);
    centred->addStretch(0);
    column->addLayout(centred);
    // Takes up the spare height, so that short content stays at the top.
    column->addStretch(1);

    profileHeader_ = new AccountProfileHeader;
    list->addWidget(profileHeader_);
    list->addSpacing(qRound(m.scale(24)));

    // The section keeps these callbacks, so they hold a guarded pointer and look up the holder and
    // the strings at the moment of the tap.
    const QPointer<AccountScreen> self(this);
    infoSection_ = new AccountInfoSection(
        [self] {
            if (!self || !self->holder_) return;
            // The id is read from the holder, not from the row, because the row shows it masked.
            if (const auto l10n = self->strings()) copyWithToast(self, self->holder_->userId(), l10n->uidCopiedToClipboard());
        },
        [self] {
            if (!self || !self->holder_) return;
            if (const auto l10n = self->strings()) copyWithToast(self, self->holder_->referralCode(), l10n->codeCopied());
        });
    list->addWidget(infoSection_);
    list->addSpacing(qRound(m.scale(32)));

    // The way out of the account.
    deleteEntry_ = new DeleteAccountEntry;
    connect(deleteEntry_, &QAbstractButton::clicked, this, [this] {
        warningHaptic();
        enterAccountDeletion(entryGuest_);
    });
    list->addWidget(deleteEntry_);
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
    // The provider is looked up from the page's current place in the tree, so a move can lead to a
    // different one. From then on its changes run rebuild().
    followHolder(holder_, holderConnection_, ApiProvider::findAccountProvider(this), this, [this] { rebuild(); });
    // Runs even if the holder is still the same, since being placed in a router may be what a
    // waiting redirect needed.
    rebuild();
}

void AccountScreen::rebuild() {
    ScreenScale::init(this);
    // The holder is a guarded pointer and turns null when the provider is destroyed. The page then
    // falls back to the unavailable view.
    const bool hasHolder = holder_ != nullptr;
    const bool signedIn = hasHolder && holder_->isLoggedIn();
    unavailable_->setVisible(!hasHolder);
    // With a holder but nobody signed in, all three views are hidden until the redirect takes the
    // user away.
    information_->setVisible(signedIn && !isDeleting_);
    deletion_->setVisible(signedIn && isDeleting_);
    if (hasHolder && !signedIn) {
        // Signed out while shown (elsewhere, by a guest's sign-out or a deletion): the
        // profile tab invites the user to sign in. Once the page is in a router; a page
        // built before it goes there when it is placed.
        if (!redirectPending_ && AppRouter::of(this)) {
            redirectPending_ = true;
            const QPointer<AccountScreen> self(this);
            // Navigation may remove the page, and rebuild() can be running inside the constructor,
            // an event handler or the holder's own notification. Waiting for the event loop lets
            // those calls finish first.
            QTimer::singleShot(0, this, [self] {
                if (!self) return;
                // Cleared before the check, so that a redirect that proves needless does not block
                // one for a later sign-out.
                self->redirectPending_ = false;
                // Everything is checked again, as the user may have signed in or the page may have
                // been covered or removed in the meantime.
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
    // Without strings the rows keep what they show. retranslate() comes back here through
    // rebuild() once there are strings.
    if (!l10n || !holder_) return;
    const ApiProvider &a = *holder_;

    // The holder's values are collected in a plain struct, so infoRowsFor() can choose the rows
    // without knowing the holder. For a guest it ignores the display name and the email and uses
    // translated words instead.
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
    // Kept for the delete entry, so that a tap acts on the same state the page was drawn from.
    entryGuest_ = facts.guest;

    // Takes the name from the rows and not from the facts, because only the rows hold the
    // translated word for a guest.
    profileHeader_->showAccount(facts.guest, rows.name, facts.membershipActive);
    infoSection_->showRows(rows, *l10n);
}

void AccountScreen::retranslate() {
    const auto l10n = strings();
    if (!l10n) return;
    title_->setText(l10n->userInfo());
    infoSection_->retranslate(*l10n);
    deleteEntry_->retranslate(*l10n);
    passwordStep_->retranslate(*l10n);
    codeStep_->retranslate(*l10n);
    // The rows contain translated words too, such as the one for a guest, so they are filled again
    // after the fixed labels.
    rebuild();
    refreshResend();
}

void AccountScreen::applyTheme() {
    const ColorScheme &s = kitTheme(this).scheme;
    setTextColour(title_, s.onSurface);
    // The header, the section and the steps do not pick up their text colours from here by
    // themselves, so the new theme is passed on to each part.
    profileHeader_->applyTheme();
    infoSection_->applyTheme();
    deleteEntry_->applyTheme();
    passwordStep_->applyTheme();
    codeStep_->applyTheme();
    refreshResend();
    rebuild();
    update();
}

void AccountScreen::closeScreen() {
    AppRouter *router = AppRouter::of(this);
    if (!router) return;
    // If the page was opened directly there is nothing below it to return to, so the profile tab
    // takes its place.
    if (router->canPop()) router->pop();
    else router->go(QStringLiteral("/profile"));
}

void AccountScreen::goTo(const QString &location) {
    AppRouter *router = AppRouter::of(this);
    // A page outside any router can still navigate through the root one. If that is missing too,
    // the call does nothing.
    if (!router) router = AppRouter::rootNavigator();
    if (router) router->go(location);
}

AccountAvatar *AccountScreen::avatar() const { return profileHeader_->avatar(); }

std::shared_ptr<const AppLocalizations> AccountScreen::strings() const { return AppLocalizations::of(this); }

}  // namespace orvo
