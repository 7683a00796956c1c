/*
 * Builds the dashboard page and keeps it in step with the tunnel, account and cache holders found
 * above it in the widget tree. attach() looks the holders up and connects their change signals to
 * update methods, which read the holder afresh and push complete values into the widgets. The
 * first paint schedules the deferred work: the latency sweep, the watchers and the expiry timer.
 * Longer work runs as coroutines, mostly started detached; since the screen can be deleted while
 * they wait, they hold it in a QPointer and test that before touching it again. The flags for a
 * pending connect and a running routing change are members, and their setters redraw what depends
 * on them.
 */
#include "app/screens/connect/dashboard_screen.h"

#include "app/l10n/app_localizations.h"
#include "app/l10n/localization_scope.h"
#include "app/screens/app_lifecycle.h"
#include "app/screens/connect/brand_scene_panel.h"
#include "app/screens/connect/dashboard_panels.h"
#include "app/screens/connect/notice_bell.h"
#include "app/screens/connect/route_mode.h"
#include "app/screens/connect/zone_button.h"
#include "app/screens/connect/zone_picker.h"
#include "app/service/core/detached.h"
#include "app/service/core/startup_trace.h"
#include "app/service/core/timings.h"
#include "app/service/holder/api_provider.h"
#include "app/service/holder/app_cache.h"
#include "app/shell/app_dialog.h"
#include "app/shell/app_root.h"
#include "app/shell/glyph.h"
#include "app/shell/haptics.h"
#include "app/shell/kit_support.h"
#include "app/shell/logo_header.h"
#include "app/shell/screen_scale.h"
#include "app/shell/cards.h"
#include "app/shell/section_stack.h"
#include "app/shell/tab_page_body.h"
#include "app/shell/theme.h"
#include "app/vpn/cancel_token.h"
#include "app/vpn/dorn_provider.h"
#include "app/vpn/server_ping.h"
#include "app/vpn/tunnel_texts.h"
#include "app/shell/text_label.h"

#include <QtCore/QDebug>
#include <QtCore/QTimer>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>

#include <exception>
#include <optional>

namespace orvo {

namespace {

const QString kWhat = QStringLiteral("Dashboard");
// These are compared exactly with the tunnel holder's status(), so a spelling that differs from
// the holder's would make a running tunnel count as not started.
const QString kStarted = QStringLiteral("STARTED");
const QString kStopping = QStringLiteral("STOPPING");

// Material icons' "refresh".
const Glyph kDnsGlyph{Glyph::materialIcons, 0xE875};  // dns

// Design sizes.
constexpr qreal kSectionGap = 16;
constexpr qreal kCardGap = 12;
constexpr qreal kRefreshIcon = 20;

QLabel *plainLabel(const QString &key, QWidget *parent) { return wrappedLabel(key, parent); }

// Starts from a copy of the widget's own palette so that its other roles stay as they are; only
// the text role changes.
void setColour(QWidget *widget, const QColor &colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

}  // namespace

namespace dashboard {

// Pure mapping from a tunnel snapshot to button inputs. Idle example: status text "Off" and label
// "Tap to connect" give the title "Off", the subtitle "Tap to connect" and a button enabled as
// canToggle says.
ConnectButtonInputs connectButtonInputs(const TunnelView &tunnel, bool connectPending, const QString &connecting) {
    ConnectButtonInputs inputs;
    inputs.status = tunnel.status;
    inputs.busy = tunnel.busy || connectPending;
    // A pending connect of the screen disables the button even while the holder still says it can
    // toggle, so a second tap cannot start another attempt.
    inputs.enabled = tunnel.canToggle && !inputs.busy;
    // The holder's own label wins as soon as the holder is busy. The "connecting" text only fills
    // the gap before that: pending true with tunnel.busy false.
    inputs.subtitle = (!connectPending || tunnel.busy) ? tunnel.buttonLabel : connecting;
    // While busy, the title repeats the subtitle, because the status text would still name the
    // state before the change.
    inputs.title = inputs.busy ? inputs.subtitle : tunnel.statusText;
    return inputs;
}

StatusCardTexts statusCardTexts(const TunnelView &tunnel, bool connectPending, const QString &connecting,
                                const QString &disconnecting) {
    StatusCardTexts texts;
    // Only an idle tunnel shows its own status text. Otherwise the status tells the direction:
    // busy in STARTED or STOPPING reads as disconnecting, and busy in another status reads as
    // connecting.
    if (!tunnel.busy && !connectPending) texts.headline = tunnel.statusText;
    else if (tunnel.status == kStarted || tunnel.status == kStopping) texts.headline = disconnecting;
    else texts.headline = connecting;
    // The hint follows the holder's label even while the screen's connect is pending, unlike the
    // button's subtitle.
    texts.hint = tunnel.buttonLabel;
    return texts;
}

// The limit itself counts as wide: 820 gives true, 819 gives false.
bool showsDashboardTitle(qreal windowWidth) { return windowWidth >= kWideTitleWidth; }

// Runs the steps strictly one after another and skips those left empty. The steps are taken by
// value on purpose: a lambda coroutine reads its captures from the closure object, so the closures
// must live in this coroutine's frame until their tasks have finished.
QCoro::Task<void> refreshAccountData(RefreshSteps steps) {
    if (steps.loadServers) co_await steps.loadServers();
    if (steps.refreshConfig) co_await steps.refreshConfig();
    if (!steps.refreshMembership) co_return;
    // Null stands for "no failure", which is why both handlers assign a text and the test below
    // asks for isNull().
    QString failure;
    try {
        co_await steps.refreshMembership();
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    } catch (...) {
        failure = QStringLiteral("unknown error");
    }
    if (!failure.isNull()) qWarning().noquote() << "[Dashboard] Error refreshing membership status: " + failure;
}

}  // namespace dashboard

// Creates the widgets once, top to bottom; later updates only change their content and visibility.
// The order matters at the end: applyMetrics() and attach() use the widgets without null checks,
// so they come after the last one is created.
DashboardScreen::DashboardScreen(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("dashboard-screen"));
    ScreenScale::init(this);
    content_ = new SectionStack(ScreenScale::scale(kSectionGap));

    // Header: the notice bell, then the refresh button.
    bell_ = new NoticePopupHost(content_);
    refresh_ = new QToolButton(content_);
    refresh_->setObjectName(QStringLiteral("dashboard-refresh"));
    refresh_->setAutoRaise(true);
    refresh_->setCursor(Qt::PointingHandCursor);
    // The text is the glyph's code point, which becomes the icon only with the glyph font that
    // applyMetrics() sets.
    refresh_->setText(Glyph::refresh.text());
    connect(refresh_, &QToolButton::clicked, this, [this] { detached(QStringLiteral("Dashboard"), refreshDashboard()); });
    header_ = new LogoHeader({}, {}, {bell_, refresh_}, content_);
    header_->setObjectName(QStringLiteral("dashboard-header"));
    content_->addSection(header_);

    // The connection stage.
    button_ = new ConnectButton;
    caption_ = plainLabel(QStringLiteral("dashboard-status-caption"), nullptr);
    headline_ = plainLabel(QStringLiteral("dashboard-status-headline"), nullptr);
    hint_ = plainLabel(QStringLiteral("dashboard-status-hint"), nullptr);
    statusCard_ = new SectionStack({caption_, headline_, hint_}, ScreenScale::scale(kCardGap));
    statusCard_->setObjectName(QStringLiteral("dashboard-status-card"));
    routeMode_ = new RouteModeControl;
    usageNote_ = new UsageNote;
    zoneButton_ = new ZoneButton;
    connect(zoneButton_, &QAbstractButton::clicked, this, [this] {
        detached(QStringLiteral("Dashboard"), showZonePicker(QPointer<QWidget>(zoneButton_)));
    });
    stage_ = new BrandScenePanel(button_, statusCard_, zoneButton_, routeMode_, usageNote_, content_);
    content_->addSection(stage_);

    guestCard_ = new GuestCard(content_);
    // Starts hidden, since whether the account is a guest is known only once updateAccountPieces()
    // has read the account holder.
    guestCard_->hide();
    content_->addSection(guestCard_);

    // The service log, while the developer switch is on.
    serviceLogTitle_ = new SectionTitle({}, nullptr);
    serviceLogTitle_->setObjectName(QStringLiteral("dashboard-service-log-title"));
    serviceLog_ = new ServiceLogPanel;
    // The panel does not open itself: its header tap comes here, and toggleSection() decides and
    // tells it the new state.
    serviceLog_->setOnToggle([this] { toggleSection(QStringLiteral("logs")); });
    serviceLogSection_ = new SectionStack({serviceLogTitle_, serviceLog_}, ScreenScale::scale(kCardGap), content_);
    serviceLogSection_->setObjectName(QStringLiteral("dashboard-service-logs"));
    // Stays hidden until rebuildFromCache() finds the developer switch on.
    serviceLogSection_->hide();
    content_->addSection(serviceLogSection_);

    // The pull gesture shares refreshDashboard() with the header button. Here the task is returned
    // to the page body, while the button starts it detached.
    body_ = new TabPageBody(content_, [this] { return refreshDashboard(); }, this);
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->addWidget(body_);

    // The lifecycle is followed from the start; the rest waits for the first frame.
    lifecycleConnection_ = connect(&AppLifecycle::instance(), &AppLifecycle::resumed, this, &DashboardScreen::onResumed);

    applyMetrics();
    attach();
}

// Stops timers, watchers and the sweep while the members they use still exist; the child widgets
// are deleted later, by the QWidget destructor. The timers may be null, because they are created
// only when needed, and disconnecting a connection that was never made does nothing.
DashboardScreen::~DashboardScreen() {
    cancelStartChecks();
    if (pendingTimer_) pendingTimer_->stop();
    if (expiryTimer_) expiryTimer_->stop();
    disconnect(pendingConnection_);
    watchedDornProvider_.clear();
    disconnect(accountConnection_);
    watchedAccountProvider_.clear();
    cancelLatencySweep();
    disconnect(lifecycleConnection_);
    disconnect(accountViewConnection_);
}

DornProvider *DashboardScreen::dornProvider() const { return dorn_; }
ApiProvider *DashboardScreen::accountProvider() const { return account_; }
AppCache *DashboardScreen::appCache() const { return cache_; }

// Redraws the button and the status card together, as both show the flag. An unchanged value
// returns early and costs no update.
void DashboardScreen::setConnectPending(bool pending) {
    if (connectPending_ == pending) return;
    connectPending_ = pending;
    updateConnection();
}

// --- holders and the start -------------------------------------------------------------

void DashboardScreen::attach() {
    // Can run many times, first from the constructor and again after each change of parent. A
    // holder is reconnected only when a different one is found, so one change signal never
    // triggers the same update twice. When none is found, the old connection is cut and the
    // pointer becomes null, which the update methods accept.
    AppCache *cache = findAppCache(this);
    if (cache != cache_) {
        disconnect(cacheConnection_);
        cache_ = cache;
        if (cache_) cacheConnection_ = connect(cache_, &AppCache::changed, this, &DashboardScreen::rebuildFromCache);
    }
    DornProvider *dorn = findDornProvider(this);
    if (dorn != dorn_) {
        disconnect(dornConnection_);
        dorn_ = dorn;
        if (dorn_) dornConnection_ = connect(dorn_, &DornProvider::changed, this, &DashboardScreen::updateConnection);
    }
    ApiProvider *account = ApiProvider::findAccountProvider(this);
    if (account != account_) {
        disconnect(accountViewConnection_);
        account_ = account;
        if (account_)
            accountViewConnection_ = connect(account_, &ApiProvider::changed, this, &DashboardScreen::updateAccountPieces);
    }
    serviceLog_->setProvider(dorn_);
    if (LocalizationScope *scope = LocalizationScope::find(this)) {
        // Connected again on each run, so the previous connection has to go first; otherwise a
        // language change would run retranslate() once per attach. The theme connection below
        // follows the same rule.
        disconnect(languageConnection_);
        languageConnection_ = connect(scope, &LocalizationScope::changed, this, &DashboardScreen::retranslate);
    }
    if (ThemeController *controller = ThemeController::find(this)) {
        disconnect(themeConnection_);
        themeConnection_ = connect(controller, &ThemeController::changed, this, &DashboardScreen::applyTheme);
    }
    // Runs even if no holder changed, because the new place in the tree may bring another language
    // or theme.
    retranslate();
    applyTheme();
    rebuildFromCache();
    updateAccountPieces();
}

void DashboardScreen::paintEvent(QPaintEvent *event) {
    QWidget::paintEvent(event);
    // framed_ lets only the first paint through; later repaints must not start the sweep and the
    // watchers again.
    if (framed_) return;
    framed_ = true;
    // Once the first frame is on screen.
    QTimer::singleShot(0, this, &DashboardScreen::afterFirstFrame);
}

// Runs once per screen, from the event loop after the first paint, so that network work and checks
// do not delay the first picture. started() comes last, when the watchers and the timer are in
// place.
void DashboardScreen::afterFirstFrame() {
    StartupTrace::mark(QStringLiteral("dashboard first frame"));
    startLatencySweep();

    if (DornProvider *dorn = findDornProvider(this)) {
        watchedDornProvider_ = dorn;
        pendingConnection_ = connect(dorn, &DornProvider::changed, this, [this] {
            watchPendingConnection();
            watchLateStart();
        });
        // Called once by hand: a connection that was already pending before the signal was
        // connected would otherwise stay unnoticed until the holder's next change.
        watchPendingConnection();
    }

    if (ApiProvider *account = ApiProvider::findAccountProvider(this)) {
        watchedAccountProvider_ = account;
        accountConnection_ = connect(account, &ApiProvider::changed, this, [this] { checkMembershipExpiry(); });
    }
    if (expiryTimer_) expiryTimer_->stop();
    else {
        expiryTimer_ = new QTimer(this);
        expiryTimer_->setObjectName(QStringLiteral("dashboard-expiry-timer"));
        connect(expiryTimer_, &QTimer::timeout, this, [this] { checkMembershipExpiry(); });
    }
    expiryTimer_->start(Timings::current().membershipExpiryCheck);
    // The timer first fires after a full interval, so the first check is made at once.
    checkMembershipExpiry();

    started_ = true;
    emit started();
}

// Connected in the constructor, so this can run before the first frame and before the expiry timer
// exists.
void DashboardScreen::onResumed() { checkMembershipExpiry(); }

// The account steps run only with an account holder, but the latency sweep is started again in
// either case. Failures of the membership step are logged in refreshAccountData() and do not stop
// the sweep.
QCoro::Task<void> DashboardScreen::refreshDashboard() {
    QPointer<DashboardScreen> self(this);
    // The steps hold the account weakly and test it again when their turn comes, as the holder may
    // be deleted while an earlier step waits.
    if (QPointer<ApiProvider> account = account_.data()) {
        dashboard::RefreshSteps steps{
            [account]() -> QCoro::Task<void> {
                if (account) co_await account->loadServers();
            },
            [account]() -> QCoro::Task<void> {
                if (account) co_await account->refreshConfig();
            },
            [account]() -> QCoro::Task<void> {
                if (account) co_await account->refreshMembership();
            },
        };
        co_await dashboard::refreshAccountData(std::move(steps));
        if (!self) co_return;
        // Redrawn explicitly, without relying on the holders to have signalled a change during the
        // refresh.
        updateConnection();
        rebuildFromCache();
    }
    if (!self) co_return;
    refreshLatencySweep();
}

// --- building ---------------------------------------------------------------------------

void DashboardScreen::rebuildFromCache() {
    // Without a cache the switch counts as off and the log section is hidden.
    const bool logs = cache_ && cache_->showServiceLogs();
    serviceLogSection_->setVisible(logs);
    updateConnection();
    updateRouteMode();
}

void DashboardScreen::updateRouteMode() {
    const auto strings = AppLocalizations::of(this);
    if (!strings) return;
    RouteModeControl::Inputs inputs;
    // Without a cache the control shows smart routing as the current mode.
    inputs.isGlobal = cache_ ? cache_->routeModeGlobal() : false;
    inputs.busy = routeModeChanging_;
    inputs.smartLabel = strings->smartRouting();
    inputs.globalLabel = strings->globalRouting();
    inputs.caption = strings->routingMode();
    // The callbacks stay with the control and may be called much later, so they hold the screen
    // weakly instead of capturing this.
    QPointer<DashboardScreen> self(this);
    routeMode_->setInputs(
        std::move(inputs),
        [self](bool global) {
            if (self) detached(QStringLiteral("Dashboard"), self->changeRouteMode(global));
        },
        [self] {
            if (self) self->showRouteModeDialog();
        });
}

void DashboardScreen::updateAccountPieces() {
    ApiProvider *account = account_;
    // The default value has show set to false, so without an account the note is hidden and no
    // figures of an earlier account remain.
    UsageNote::Usage usage;
    if (account) {
        usage.show = account->showQuotaWarning();
        usage.overQuota = account->isOverQuota();
        usage.usedGb = account->monthUsageGb();
        usage.capGb = account->monthCapGb();
    }
    usageNote_->setUsage(usage);
    guestCard_->setVisible(account && account->isGuest());
    updateZoneButton();
}

void DashboardScreen::toggleSection(const QString &key) {
    selectionHaptic();
    // One key is held at a time, so opening a section closes the one that was open. Two taps on
    // "logs" take the value from none to "logs" and back to none.
    if (expandedSection_ == key) expandedSection_.reset();
    else expandedSection_ = key;
    serviceLog_->setExpanded(expandedSection_ == QStringLiteral("logs"));
}

dashboard::TunnelView DashboardScreen::tunnelView() const {
    dashboard::TunnelView view;
    // The default view is not busy and cannot be toggled, so a missing holder never yields an
    // enabled button.
    if (!dorn_) return view;
    view.status = dorn_->status();
    view.busy = dorn_->isBusy();
    view.canToggle = dorn_->canToggle();
    view.statusText = dorn_->statusText(this);
    view.buttonLabel = dorn_->buttonLabel(this);
    return view;
}

// The one place that fills the connect button and the status card. Both are derived from the same
// snapshot, so they cannot disagree about the tunnel's state.
void DashboardScreen::updateConnection() {
    // Without a tunnel holder neither the button nor the card has anything to show.
    button_->setVisible(dorn_ != nullptr);
    statusCard_->setVisible(dorn_ != nullptr);
    if (!dorn_) return;
    const auto strings = AppLocalizations::of(this);
    // The optional keeps the localized texts alive for the whole method, because texts below is
    // only a reference to them. Without localizations it refers to the English catalogue instead.
    std::optional<CatalogueTunnelTexts> own;
    if (strings) own.emplace(strings);
    const TunnelTexts &texts = own ? static_cast<const TunnelTexts &>(*own) : CatalogueTunnelTexts::english();
    const dashboard::TunnelView view = tunnelView();
    const ConnectButtonInputs inputs = dashboard::connectButtonInputs(view, connectPending_, texts.connecting());
    QPointer<QWidget> context(button_);
    QPointer<DornProvider> dorn(dorn_.data());
    QPointer<ApiProvider> account(account_.data());
    const bool wasStarted = view.status == kStarted;
    // The press gets the holders and the started state as they were at this update, so that it
    // acts on what the button showed when tapped. Each update replaces the callback; skipping one
    // would leave an outdated wasStarted behind.
    button_->setInputs(inputs, [this, context, dorn, account, wasStarted] {
        onConnectPressed(context, dorn, account, wasStarted);
    });
    const dashboard::StatusCardTexts card =
        dashboard::statusCardTexts(view, connectPending_, texts.connecting(), texts.disconnecting());
    headline_->setText(card.headline);
    hint_->setText(card.hint);
}

void DashboardScreen::retranslate() {
    const auto strings = AppLocalizations::of(this);
    if (!strings) return;
    updateTitle();
    header_->setSubtitle(strings->slowSteadyShielded());
    refresh_->setToolTip(strings->refreshAction());
    refresh_->setAccessibleName(strings->refreshAction());
    caption_->setText(strings->statusLabel());
    serviceLogTitle_->setTitle(strings->serviceLogs());
    // The tunnel and routing texts are handed over as finished strings, so they have to be built
    // again in the new language.
    updateConnection();
    updateRouteMode();
}

void DashboardScreen::updateTitle() {
    const auto strings = AppLocalizations::of(this);
    if (!strings) return;
    // The width of the whole window decides, not that of the page, which can be narrower beside
    // other parts of the window.
    const QWidget *top = window();
    const bool wide = dashboard::showsDashboardTitle(top ? top->width() : width());
    header_->setTitle(wide ? strings->dashboard() : strings->appName());
}

void DashboardScreen::applyTheme() {
    const ColorScheme &s = kitTheme(this).scheme;
    // A theme need not define the variant colour; the normal text colour then stands in for it.
    const QColor muted = s.onSurfaceVariant.isValid() ? s.onSurfaceVariant : s.onSurface;
    setColour(caption_, muted);
    setColour(headline_, s.onSurface);
    setColour(hint_, muted);
    QPalette palette = refresh_->palette();
    // A tool button draws its text, here the icon glyph, with the ButtonText role, so setColour()
    // would not reach it.
    palette.setColor(QPalette::ButtonText, s.onSurface);
    refresh_->setPalette(palette);
}

void DashboardScreen::applyMetrics() {
    // The scale is initialised first because the sizes below are computed from it. This runs again
    // on each resize, so a size set only in the constructor would keep its old scale.
    ScreenScale::init(this);
    QFont caption = ScreenScale::pixelFont(ScreenScale::font(11), 500);
    caption.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
    caption_->setFont(caption);
    headline_->setFont(ScreenScale::pixelFont(ScreenScale::font(25), 600));
    hint_->setFont(ScreenScale::pixelFont(ScreenScale::font(12)));
    content_->setSpacing(ScreenScale::scale(kSectionGap));
    statusCard_->setSpacing(ScreenScale::scale(kCardGap));
    serviceLogSection_->setSpacing(ScreenScale::scale(kCardGap));
    QFont icon(Glyph::refresh.family);
    icon.setPixelSize(int(ScreenScale::icon(kRefreshIcon)));
    refresh_->setFont(icon);
}

void DashboardScreen::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    applyMetrics();
    updateTitle();
}

void DashboardScreen::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    // The router places the page below the root after building it.
    if (event->type() == QEvent::ParentChange) attach();
}

// ---- The routing mode -------------------------------------------------------------------

void DashboardScreen::setRouteModeChanging(bool changing) {
    if (routeModeChanging_ == changing) return;
    routeModeChanging_ = changing;
    updateRouteMode();
}

ModalPanel *DashboardScreen::showRouteModeDialog() {
    const bool global = cache_ ? cache_->routeModeGlobal() : false;
    QPointer<DashboardScreen> self(this);
    // The pick arrives after this method has returned, so the callback checks that the screen
    // still exists.
    return openRouteModeDialog(this, global, [self](bool pick) {
        if (self) detached(kWhat, self->changeRouteMode(pick));
    });
}

QCoro::Task<void> DashboardScreen::changeRouteMode(bool global) {
    QPointer<DashboardScreen> self(this);
    const QPointer<AppCache> cache = appCache();
    // Picking the mode already in force ends here, before the busy flag is set, so the control
    // does not flicker and nothing is fetched.
    if (!cache || cache->routeModeGlobal() == global) co_return;
    const QPointer<DornProvider> dorn = dornProvider();
    // Read before the first wait, since the switch itself may change the status. It later decides,
    // together with the switch's result, whether a restart is needed.
    const bool wasStarted = dorn && dorn->status() == kStarted;
    setRouteModeChanging(true);

    // Nobody waits for this change: what goes wrong ends here, logged, with the flag
    // cleared, instead of vanishing in a caller that is not there.
    std::exception_ptr failure;
    try {
        cache->setRouteModeGlobal(global);
        bool switched = false;
        if (wasStarted && dorn) {
            // A started tunnel is first asked to switch while it runs; the result goes into the
            // restart decision below. With a stopped tunnel this step is skipped and switched
            // stays false.
            switched = co_await dorn->selectRouteMode(global);
            if (!self) co_return;
        }
        // No zone is passed because useStoredZone is true: the zone stays as saved, and the
        // configuration is fetched again for the new mode.
        co_await applyConfig(std::nullopt, true, true, route_mode::restartAfterRouteChange(wasStarted, switched));
    } catch (...) {
        failure = std::current_exception();
    }
    // Reached after success and after an exception alike, so the control cannot stay disabled.
    if (self) setRouteModeChanging(false);
    if (failure)
        qWarning().noquote() << QStringLiteral("[Dashboard] routing mode change failed: ") + exceptionText(failure);
}

// ---- The zone button, its latency sweep and the zone picker -----------------------------

void DashboardScreen::startLatencySweep() { detached(kWhat, probeServers(false)); }

// Clearing the result first makes the zone button drop the old figures at once. Results of the
// earlier sweep that still arrive find no statistics and are ignored until the new sweep has its
// server list.
void DashboardScreen::refreshLatencySweep() {
    overallProbeStats_.reset();
    probeStarted_ = false;
    updateZoneButton();
    detached(kWhat, probeServers(true));
}

void DashboardScreen::cancelLatencySweep() {
    // The token exists only once a sweep has reached its pings. A sweep still waiting for the
    // server list is not stopped here; when the screen goes, it ends at its own check of self.
    if (probeCancelToken_) probeCancelToken_->cancel();
}

QCoro::Task<void> DashboardScreen::refreshServerList() {
    const QPointer<ApiProvider> account = accountProvider();
    if (account) co_await account->loadServers();
}

QCoro::Task<void> DashboardScreen::probeServers(bool force) {
    if (probeStarted_ && !force) co_return;
    // Set before the first wait, so a second unforced call returns even while the list is still
    // loading. It stays set when no servers are found; only a forced sweep runs after that.
    probeStarted_ = true;
    QPointer<DashboardScreen> self(this);
    co_await refreshServerList();
    if (!self) co_return;
    // Read again after the wait, since the holder may have been replaced or deleted meanwhile.
    ApiProvider *account = accountProvider();
    if (!account) co_return;
    const std::vector<ServerRef> servers = account->servers();
    if (servers.empty()) co_return;
    // Counting starts anew for this list: with 12 servers the value is {12, 0, none}, and each
    // ping result is then added through record().
    overallProbeStats_ = ZoneProbeStats{int(servers.size()), 0, std::nullopt};
    updateZoneButton();
    // The earlier sweep is cancelled before its token is replaced, as afterwards nothing here
    // could reach it. The new token is shared with the pings.
    if (probeCancelToken_) probeCancelToken_->cancel();
    auto token = std::make_shared<CancelToken>();
    probeCancelToken_ = token;
    detached(kWhat, NodeProbe::pingServers(
                        servers, token,
                        [self](const ServerRef &, std::optional<int> latency) {
                            // A result can arrive after the screen is gone or after a refresh has
                            // cleared the statistics; it is dropped in both cases.
                            if (!self || !self->overallProbeStats_) return;
                            self->overallProbeStats_->record(latency);
                            self->updateZoneButton();
                        },
                        zone_picker::pingPort()));
}

void DashboardScreen::updateZoneButton() {
    ApiProvider *account = account_;
    zoneButton_->setVisible(account != nullptr);
    if (!account) return;
    zoneButton_->setZone(account->isAutoZone(), account->selectedZone(), overallProbeStats_);
}

// With servers at hand the dialog opens without waiting. Otherwise the load comes first, and the
// dialog opens afterwards even if the list is still empty.
QCoro::Task<void> DashboardScreen::showZonePicker(QPointer<QWidget> context) {
    QPointer<DashboardScreen> self(this);
    const QPointer<ApiProvider> account = accountProvider();
    if (account && !account->servers().empty()) {
        // What is held shows at once; a newer list follows into the open picker.
        detached(kWhat, refreshServerList());
    } else {
        co_await refreshServerList();
    }
    // Both can vanish during the load: the screen, or the widget the dialog was to open over.
    if (!self || !context) co_return;
    auto *picker = new ZonePicker([self](std::optional<QString> zone, bool forceFresh, bool useStoredZone,
                                         bool restartIfRunning) -> QCoro::Task<void> {
        // A choice goes through the screen's applyConfig(); if the screen is gone by then, the
        // task finishes without doing anything.
        if (self) co_await self->applyConfig(std::move(zone), forceFresh, useStoredZone, restartIfRunning);
    });
    // Named before the await: g++ 12 destroys lambda temporaries of an awaited call twice.
    LocalizedText title = LocalizedText::Lookup([](const AppLocalizations &l) { return l.selectServerLocationTitle(); });
    DialogAction close = DialogAction::closing(LocalizedText::Lookup([](const AppLocalizations &l) { return l.close(); }));
    QWidget *where = context.data();
    co_await showAppDialog(where, std::move(title), kDnsGlyph, new DialogBody(picker), std::move(close));
}

}  // namespace orvo
