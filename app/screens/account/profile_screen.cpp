/*
 * Shows the profile page: a header, an account block that depends on the sign-in state, and the
 * settings columns with their rows, or a single notice when there is no account holder. attach()
 * looks up the account and cache holders and follows them, and their notifications arrive in
 * rebuild(), which updates what is already there. The account cards are replaced only through
 * rebuildAccountBlock(), when the sign-in state, language, theme or guide flag changes. A refresh
 * by button or by the page body runs one coroutine that loads through the account holder, stores
 * the tickets in the cache and ends in rebuild(). An animation value drives the glow of the
 * sign-in card while the guide shows.
 */
#include "app/screens/account/profile_screen.h"

#include "app/l10n/app_localizations.h"
#include "app/l10n/localization_scope.h"
#include "app/screens/account/account_card.h"
#include "app/screens/account/list_page.h"
#include "app/screens/account/profile_page_body.h"
#include "app/screens/account/profile_rows.h"
#include "app/screens/account/profile_settings.h"
#include "app/screens/account/profile_values.h"
#include "app/screens/account/quick_tile.h"
#include "app/screens/account/sign_in_card.h"
#include "app/screens/account/unavailable_page.h"
#include "app/screens/connect/notice_bell.h"
#include "app/service/core/detached.h"
#include "app/service/core/timings.h"
#include "app/service/holder/api_provider.h"
#include "app/service/holder/app_cache.h"
#include "app/shell/app_root.h"
#include "app/shell/app_router.h"
#include "app/shell/cards.h"
#include "app/shell/glyph.h"
#include "app/shell/haptics.h"
#include "app/shell/kit_support.h"
#include "app/shell/logo_header.h"
#include "app/shell/page_scaffold.h"
#include "app/shell/screen_scale.h"
#include "app/shell/section_stack.h"
#include "app/shell/tab_page_body.h"
#include "app/shell/theme.h"
#include "app/shell/text_label.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtCore/QVariantAnimation>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>

#include <nlohmann/json.hpp>

#include <memory>

namespace orvo {

namespace {

const QString kWhat = QStringLiteral("Profile");

// Design sizes.
constexpr qreal kSectionGap = 16;
constexpr qreal kRowsGap = 12;

const QColor kWalletTint(0x13, 0x79, 0x5B);
const QColor kDevicesTint(0x3B, 0xBF, 0xB2);
const QColor kReferralTint(0x07, 0x5A, 0x4C);

std::shared_ptr<const AppLocalizations> stringsOf(const QObject *context) { return AppLocalizations::of(context); }

// Takes the getter as a member pointer, so callers need no null test of their own: without strings
// the result is empty.
QString text(const QObject *context, QString (AppLocalizations::*member)() const) {
    const auto strings = stringsOf(context);
    return strings ? ((*strings).*member)() : QString();
}

}  // namespace

// --- building -----------------------------------------------------------------------------

QWidget *ProfileScreen::build(const RouteState &state) {
    // Only the exact text "true" turns the guide on; a missing parameter, "True" or "1" leaves it
    // off.
    return new ProfileScreen(state.queryParameter(QStringLiteral("showLoginGuide")) == QLatin1String("true"));
}

ProfileScreen::ProfileScreen(bool showLoginGuide, QWidget *parent) : QWidget(parent), showLoginGuide_(showLoginGuide) {
    setObjectName(QStringLiteral("profile-screen"));
    // Comes first because the sizes and fonts below are computed from the scale.
    ScreenScale::init(this);

    pulse_ = new QVariantAnimation(this);
    pulse_->setObjectName(QStringLiteral("profile-login-pulse"));
    pulse_->setStartValue(0.0);
    pulse_->setEndValue(1.0);
    // The usual ease-in-out curve, slow at both ends, which softens the turn when the pulse
    // changes direction. Qt requires the curve to end at (1, 1).
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
    pulse_->setEasingCurve(curve);
    connect(pulse_, &QVariantAnimation::valueChanged, this, [this] {
        // The card is looked up by name at each step because rebuildAccountBlock() replaces it,
        // and a stored pointer would outlive it. Signed in there is no such card and nothing
        // happens.
        if (QWidget *card = findChild<QWidget *>(QStringLiteral("profile-sign-in-card"))) {
            // The card's holder carries the glow beside the card.
            for (QWidget *w : card->parentWidget()->findChildren<QWidget *>()) w->update();
        }
    });
    // Back and forth while the guide shows.
    connect(pulse_, &QVariantAnimation::finished, this, [this] {
        // Once the guide is off, the running leg is not followed by another.
        if (!showLoginGuide_) return;
        pulse_->setDirection(pulse_->direction() == QAbstractAnimation::Forward ? QAbstractAnimation::Backward
                                                                                : QAbstractAnimation::Forward);
        // A backward run starts from the end value, so the glow goes from 0 to 1 and back to 0
        // without a jump. Each leg takes the full duration, a round trip twice that.
        pulse_->start();
    });

    // Without an account holder only this page shows.
    unavailable_ = new ServiceUnavailablePage(QStringLiteral("profile-service-unavailable"), this);
    unavailable_->hide();

    content_ = new SectionStack(ScreenScale::scale(kSectionGap));

    auto *bell = new NoticePopupHost(content_);
    refresh_ = new QToolButton(content_);
    refresh_->setObjectName(QStringLiteral("profile-refresh"));
    refresh_->setAutoRaise(true);
    refresh_->setCursor(Qt::PointingHandCursor);
    refresh_->setText(Glyph::refresh.text());
    QFont icon(Glyph::refresh.family);
    icon.setPixelSize(int(ScreenScale::icon(20)));
    refresh_->setFont(icon);
    // Nothing waits for the button's refresh, so it runs detached. The page body below gets the
    // same coroutine as a task that it can wait for.
    connect(refresh_, &QToolButton::clicked, this, [this] { detached(kWhat, refreshProfileData()); });
    header_ = new LogoHeader({}, {}, {bell, refresh_}, content_);
    header_->setObjectName(QStringLiteral("profile-header"));
    content_->addSection(header_);


    columns_ = new ProfilePageBody(content_);
    content_->addSection(columns_);


    body_ = new TabPageBody(content_, [this] { return refreshProfileData(); }, this);
    // Needs columns_, whose slots it fills on construction.
    rows_ = new ProfileRows(this, columns_);
    connect(rows_, &ProfileRows::accountChanged, this, &ProfileScreen::rebuild);

    // A child of the page that is in no layout, so it floats over the content and
    // placeCopiedNote() has to position it by hand.
    copiedNote_ = textLabel(QStringLiteral("profile-uid-copied"), this);
    copiedNote_->setAlignment(Qt::AlignCenter);
    copiedNote_->hide();
    copiedTimer_ = new QTimer(this);
    copiedTimer_->setSingleShot(true);
    connect(copiedTimer_, &QTimer::timeout, copiedNote_, &QWidget::hide);

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    // Both share the layout, but attach() shows just one of them, which then takes the whole page.
    root->addWidget(unavailable_);
    root->addWidget(body_);

    // Builds the account block as well, so columns_ must exist by now.
    setShowLoginGuide(showLoginGuide_);
    new KitHooks(this, [this] { applyTheme(); }, [this] { retranslate(); });
    // Last, because it ends in rebuild(), which uses the rows and columns made above. If no holder
    // can be found from here yet, changeEvent() tries again when the page gets a parent.
    attach();
}

ProfileScreen::~ProfileScreen() {
    // The holders can outlive the page and their callbacks capture this. The child widgets and the
    // animation are deleted only later, by the base class, when this class's members are already
    // gone, so whatever could still call back is cut off first.
    disconnect(accountConnection_);
    disconnect(cacheConnection_);
    pulse_->stop();
}

void ProfileScreen::setShowLoginGuide(bool show) {
    showLoginGuide_ = show;
    if (show) {
        // A pulse that is already running is left alone, so showing the guide twice does not make
        // the glow jump back to 0.
        if (pulse_->state() != QAbstractAnimation::Running) {
            pulse_->setDuration(int(Timings::current().loginGuidePulse.count()));
            pulse_->setDirection(QAbstractAnimation::Forward);
            pulse_->start();
        }
    } else {
        pulse_->stop();
    }
    // Needed in both cases, since the sign-in card is given the flag when it is constructed.
    rebuildAccountBlock();
}

bool ProfileScreen::isPulsing() const { return pulse_->state() == QAbstractAnimation::Running; }

qreal ProfileScreen::pulse() const {
    const QVariant value = pulse_->currentValue();
    // The result lies between 0 and 1, and is 0 while the animation has no value.
    return value.isValid() ? value.toReal() : 0.0;
}

void ProfileScreen::attach() {
    // May run several times in the page's life. followHolder() is given the stored pointer and
    // connection so that a newly found holder can take the place of the former one.
    followHolder(account_, accountConnection_, ApiProvider::findAccountProvider(this), this, [this] { rebuild(); });
    followHolder(cache_, cacheConnection_, findAppCache(this), this, [this] { rebuild(); });
    // Only the account holder decides which page shows; a missing cache holder is tolerated.
    unavailable_->setVisible(!account_);
    body_->setVisible(account_ != nullptr);
    rebuild();
}

void ProfileScreen::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    // The router places the page below the root after building it.
    if (event->type() == QEvent::ParentChange) attach();
}

void ProfileScreen::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // The note is in no layout, so a new page size would leave it at its old place.
    placeCopiedNote();
}

ResponsivePair *ProfileScreen::columns() const { return columns_; }

QString ProfileScreen::expandedSection() const {
    // The About block is the one section that can be named here; closed, or before the rows exist,
    // the answer is empty.
    return rows_ && rows_->isAboutOpen() ? QStringLiteral("about") : QString();
}

void ProfileScreen::toggleAboutSection() {
    if (rows_) rows_->toggleAbout();
}

// Runs at each notification of either holder, so it passes new values to the existing widgets and
// leaves replacing the cards to updateAccountBlock().
void ProfileScreen::rebuild() {
    updateAccountBlock();
    if (rows_) rows_->refresh();
    // Signed out there is nothing to log out of.
    columns_->setLogoutShown(account_ && account_->isLoggedIn());
    columns_->themeSwitch()->refresh();
    columns_->languageTile()->refresh();
}

void ProfileScreen::retranslate() {
    const auto strings = stringsOf(this);
    // Without strings the texts and the cards stay as they are.
    if (!strings) return;
    header_->setTitle(strings->profile());
    refresh_->setToolTip(strings->refreshAction());
    refresh_->setAccessibleName(strings->refreshAction());
    columns_->retranslate(*strings);
    copiedNote_->setText(strings->uidCopiedToClipboard());
    // The cards' own texts are set when they are built.
    rebuildAccountBlock();
    // The block just built already has the current shape, so this does not build it twice; it
    // brings the rows and the other controls up to date.
    rebuild();
}

void ProfileScreen::applyTheme() {
    const ThemeData &theme = kitTheme(this);
    const ColorScheme &s = theme.scheme;
    setTextColour(refresh_, s.onSurface);
    // The two colours are put in by one call and the sizes follow one by one, each taking the
    // lowest number still free: %3 is the radius, %4 and %5 the padding. The colours are written
    // with their alpha, so a translucent message background stays translucent.
    copiedNote_->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: %3px; padding: %4px %5px; }")
                                   .arg(orColour(theme.messageBackground, s.onSurface).name(QColor::HexArgb),
                                        orColour(theme.messageForeground, s.surface).name(QColor::HexArgb))
                                   .arg(int(ScreenScale::scale(8)))
                                   .arg(int(ScreenScale::scale(10)))
                                   .arg(int(ScreenScale::scale(16))));
    copiedNote_->setFont(ScreenScale::pixelFont(ScreenScale::font(14), 500));
    // Builds the cards again under the new theme.
    rebuildAccountBlock();
}

void ProfileScreen::placeCopiedNote() {
    if (!copiedNote_) return;
    copiedNote_->adjustSize();
    // Leaves 16 pixels at each side but never goes below 120: a page 400 wide allows 368, one 140
    // wide still allows 120 and not 108.
    const int maxWidth = std::max(120, width() - 32);
    if (copiedNote_->width() > maxWidth) copiedNote_->resize(maxWidth, copiedNote_->height());
    // Centred across and a scaled 24 above the lower edge: a note 200 wide on a page 400 wide
    // starts at 100.
    copiedNote_->move((width() - copiedNote_->width()) / 2, height() - copiedNote_->height() - int(ScreenScale::scale(24)));
    copiedNote_->raise();
}

// --- the account block ----------------------------------------------------------------------

ProfileScreen::AccountShape ProfileScreen::accountShape() const {
    // Missing strings count as no shape, because the cards cannot be built without them. When the
    // strings turn up the shape changes, and the next update builds the cards.
    if (!account_ || !stringsOf(this)) return AccountShape::none;
    return account_->isLoggedIn() ? AccountShape::signedIn : AccountShape::signedOut;
}

void ProfileScreen::updateAccountBlock() {
    // The holders notify many times during one refresh: the cards stay and take the new
    // values, so that a press and its release never straddle a rebuild. Only a change of
    // the cards themselves (a sign-in or sign-out) builds them anew.
    if (accountShape() != shownShape_) {
        rebuildAccountBlock();
        return;
    }
    // Only the signed-in block has a card with values to renew; signed out, accountCard_ is null
    // and the cards stay untouched.
    if (accountCard_ && account_)
        if (const auto strings = stringsOf(this)) accountCard_->showAccount(*account_, *strings);
}

void ProfileScreen::rebuildAccountBlock() {
    if (!columns_) return;
    SectionStack *block = columns_->accountBlock();
    ScreenScale::init(this);
    // The old cards go before the early returns below, so without an account or strings the block
    // is left empty and not showing a former state.
    for (QWidget *old : block->sections()) retireWidget(old);
    // The card it pointed to has just been retired; updateAccountBlock() would otherwise write to
    // it.
    accountCard_ = nullptr;
    // Recorded before the early returns too, so that updateAccountBlock() compares with what is
    // really shown, including an empty block.
    shownShape_ = accountShape();
    if (!account_) return;
    const auto strings = stringsOf(this);
    if (!strings) return;
    QPointer<ProfileScreen> self(this);

    if (account_->isLoggedIn()) {
        accountCard_ = new AccountCard([self] { if (self) detached(kWhat, self->copyUserId()); }, this, *strings, block);
        block->addSection(accountCard_);
        // The card is filled at once, as no notification need follow its construction.
        accountCard_->showAccount(*account_, *strings);
        return;
    }

    // Signed out: the sign-in card and the tiles.
    block->addSection(new SignInCard([self] { return self ? self->pulse() : 0.0; },
                                     [self] { return self && self->showLoginGuide_; }, showLoginGuide_,
                                     [self] {
                                         if (!self) return;
                                         // The glow has done its work once the user goes to sign
                                         // in. showLoginGuide_ itself stays set.
                                         self->pulse_->stop();
                                         pushRoute(self, QStringLiteral("/login"), kWhat);
                                     },
                                     this, *strings, block));

    const QString details = strings->viewDetails();
    auto *title = new SectionTitle(strings->accountInformation());
    title->setObjectName(QStringLiteral("profile-account-information-title"));
    // In one row all three tiles share it; in two rows the wallet, twice as wide, is
    // asked at its own width and the other two agree between them.
    const auto tileRow = QuickTile::makeRow();
    auto *grid = new QuickTileGrid(
        new QuickTile(QStringLiteral("profile-wallet-entry"), Glyph::accountBalanceWallet, kWalletTint, strings->walletTitle(), details,
                      [this] { pushRoute(this, QStringLiteral("/wallet"), kWhat); }, this, tileRow),
        new QuickTile(QStringLiteral("profile-devices-entry"), Glyph::devices, kDevicesTint, strings->devicesTitle(),
                      details, [this] { pushRoute(this, QStringLiteral("/device"), kWhat); }, this, tileRow),
        new QuickTile(QStringLiteral("profile-referral-entry"), Glyph::groupAdd, kReferralTint, strings->referralTitle(),
                      details, [this] { pushRoute(this, QStringLiteral("/referral"), kWhat); }, this, tileRow));
    // Title and tiles form a stack of their own, which keeps them the smaller gap of 12 apart,
    // independent of the spacing between the sections of the block.
    auto *section = new SectionStack({title, grid}, ScreenScale::scale(kRowsGap), block);
    section->setObjectName(QStringLiteral("profile-quick-tile-section"));
    block->addSection(section);
}

// --- actions ------------------------------------------------------------------------------

QCoro::Task<void> ProfileScreen::refreshProfileData() {
    // The page and the account may both go while a request is under way. After the first wait this
    // coroutine reaches the page only through this pointer.
    QPointer<ProfileScreen> self(this);
    QPointer<ApiProvider> account = ApiProvider::findAccountProvider(this);
    if (!account) co_return;
    // The steps are handed over as functions and runRefresh() calls them. Several of these lambdas
    // are coroutines that read their capture, so the steps must stay alive until the tasks they
    // return have finished.
    profile::RefreshSteps steps;
    steps.checkAuth = [account]() -> QCoro::Task<void> {
        if (account) co_await account->checkAuth();
    };
    // An account holder that has gone meanwhile counts as signed out.
    steps.isLoggedIn = [account] { return account && account->isLoggedIn(); };
    steps.refreshMembership = [account]() -> QCoro::Task<void> {
        if (account) co_await account->refreshMembership();
    };
    steps.loadDevices = [account]() -> QCoro::Task<void> {
        if (account) co_await account->loadDevices();
    };
    steps.loadReferralCode = [account]() -> QCoro::Task<void> {
        if (account) co_await account->loadReferralCode();
    };
    steps.loadReferralStats = [account]() -> QCoro::Task<void> {
        if (account) co_await account->loadReferralStats();
    };
    steps.refreshConfig = [account]() -> QCoro::Task<void> {
        if (account) co_await account->refreshConfig();
    };
    steps.loadSupportTickets = [account]() -> QCoro::Task<profile::RefreshSteps::Tickets> {
        // No value means that nothing was loaded, which is different from a loaded list that is
        // empty.
        if (!account) co_return std::nullopt;
        co_return co_await account->loadSupportTickets();
    };
    // Lets the run find out between its steps whether the page still exists.
    steps.stillShown = [self] { return !self.isNull(); };
    steps.storeTickets = [self](const nlohmann::ordered_json &tickets) {
        if (!self) return;
        // The support dot reads the tickets from this cache, so storing them is what can make it
        // appear or vanish.
        if (AppCache *cache = findAppCache(self)) cache->setSupportTickets(tickets);
    };
    co_await profile::runRefresh(std::move(steps));
    // Shows the final state even if the last step caused no notification.
    if (self) self->rebuild();
}

QCoro::Task<void> ProfileScreen::copyUserId() {
    const QString id = account_ ? account_->userId() : QString();
    if (QClipboard *clipboard = QGuiApplication::clipboard()) clipboard->setText(id);
    lightHaptic();
    // Set before placing, since placeCopiedNote() measures the note by its text.
    copiedNote_->setText(text(this, &AppLocalizations::uidCopiedToClipboard));
    placeCopiedNote();
    copiedNote_->show();
    copiedNote_->raise();
    // Starting a running timer begins its time anew, so a second copy keeps the note up for the
    // full period again.
    copiedTimer_->start(Timings::current().uidCopiedShow);
    // Nothing is awaited here; this statement makes the function a coroutine, so that it yields
    // the task that detached() takes.
    co_return;
}

}  // namespace orvo
