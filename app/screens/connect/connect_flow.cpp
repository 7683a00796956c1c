/*
 * A connect press runs here as a coroutine. It collects facts, lets pressGate choose between stop,
 * refusal and proceed, fetches and prepares a configuration, toggles the tunnel and arms a delayed
 * check. That check saves the configuration once the tunnel reports STARTED, or retries with a
 * fresh one when it reports STOPPED, and a second check settles the retry. The counter attempt_
 * ties these stages together: a stop or a newer press raises it, and a resumed stage compares its
 * own number to learn whether it has been overtaken. The screen and its collaborators can be
 * destroyed while a coroutine is suspended, so they are held by QPointer and tested after awaits.
 */
#include "app/screens/connect/connect_flow.h"

#include "app/l10n/app_localizations.h"
#include "app/l10n/locale.h"
#include "app/screens/connect/dashboard_screen.h"
#include "app/service/api/user_profile.h"
#include "app/service/core/clock.h"
#include "app/service/core/detached.h"
#include "app/service/core/messenger.h"
#include "app/service/core/timings.h"
#include "app/service/holder/api_provider.h"
#include "app/service/holder/app_cache.h"
#include "app/shell/app_root.h"
#include "app/shell/app_router.h"
#include "app/shell/haptics.h"
#include "app/vpn/config_helper.h"
#include "app/vpn/dorn_provider.h"

#include <QtCore/QDebug>
#include <QtCore/QTimer>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotimer.h>

#include <exception>

namespace orvo {

namespace connect_flow {

// The English fallback is built by the first call that needs it and shared by later ones. Callers
// receive a shared pointer, so they can hold the texts across an await.
std::shared_ptr<const AppLocalizations> stringsFor(const QObject *context) {
    if (auto found = AppLocalizations::of(context)) return found;
    // Outside a localization scope (never under the root) the flow still speaks.
    static const std::shared_ptr<const AppLocalizations> english =
        AppLocalizations::forLocale(Locale(QStringLiteral("en")));
    return english;
}

// The order of the tests decides what the user meets. wasStarted comes before the account tests,
// so somebody who is signed out or has no membership can still stop a running tunnel. With online
// false and wasStarted true the result is offline, not stop.
PressGate pressGate(const PressFacts &facts) {
    if (!facts.online) return PressGate::offline;
    if (facts.wasStarted) return PressGate::stop;
    if (!facts.hasAccount) return PressGate::noAccount;
    if (!facts.loggedIn) return PressGate::signedOut;
    // Both facts have to agree before the press is refused here. A non-member who is not marked
    // expired goes on, and the expiry text is tested later by isExpiredAfterRefresh.
    if (!facts.member && facts.membershipExpired) return PressGate::noMembership;
    return PressGate::proceed;
}

bool isNetworkAvailable(const ConnectivityQuery &query) {
    if (!query.ok()) return true;
    // One real kind is enough: an answer holding none and one other kind is online, while an empty
    // list skips the loop and falls through to false.
    for (ConnectionKind kind : query.kinds)
        if (kind != ConnectionKind::none) return true;
    return false;
}

bool isNetworkAvailable() {
    try {
        return isNetworkAvailable(ConnectivityMonitor::instance().currentKinds());
    } catch (...) {
        // An exception from the monitor gets the same answer as a failed query, so the press goes
        // on to its later steps.
        return true;
    }
}

std::optional<QString> firstNonEmpty(const std::optional<QString> &first, const std::optional<QString> &second) {
    if (first && !first->isEmpty()) return first;
    if (second && !second->isEmpty()) return second;
    return std::nullopt;
}

bool isPastExpiry(const std::optional<QString> &expiry) {
    if (!expiry || expiry->isEmpty()) return false;
    const std::optional<QDateTime> parsed = parseServerTime(*expiry);
    if (!parsed) return false;
    // For an expiry of 1000 ms, a clock reading of 1000 gives false and 1001 gives true.
    return Clock::nowMs() > parsed->toMSecsSinceEpoch();
}

// Both callbacks are taken by value so that the coroutine frame owns them while it is suspended. A
// text that is not past expiry ends the call at once, without a refresh. An empty refresh callback
// is allowed and is skipped.
QCoro::Task<bool> isExpiredAfterRefresh(std::function<std::optional<QString>()> expiryText,
                                        std::function<QCoro::Task<void>()> refresh) {
    if (!isPastExpiry(expiryText())) co_return false;
    std::exception_ptr failure;
    try {
        if (refresh) co_await refresh();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        qWarning().noquote() << QStringLiteral("[Dashboard] membership refresh before connect failed: ") +
                                    exceptionText(failure);
        co_return false;
    }
    // The text is read a second time because the refresh may have brought in a renewal: a later
    // expiry turns the answer to false and lets the press continue.
    co_return isPastExpiry(expiryText());
}

bool isStartedAndExpired(const std::optional<QString> &expiry, const QString &state) {
    return state == kStarted && isPastExpiry(expiry);
}

// STARTED and STOPPING are tested first, so they win over a connectPending flag that is still set.
// STOPPED with connectPending gives true, STOPPED with only busy gives true, and an unknown state
// text with only busy gives false.
bool isConnectionPending(const QString &state, bool busy, bool connectPending) {
    if (state == kStarted || state == QLatin1String("STOPPING")) return false;
    if (connectPending || state == QLatin1String("STARTING")) return true;
    if (!busy) return false;
    return state == kStopped || state == QLatin1String("INVALID");
}

// The state is read once before the first wait and once after each of the 20 waits, so a tunnel
// that is already down costs no delay. The reader is taken by value to live as long as the
// coroutine.
QCoro::Task<bool> waitUntilNotStarted(std::function<std::optional<QString>()> state) {
    if (state() != kStarted) co_return true;
    for (int look = 0; look < 20; ++look) {
        QTimer timer;
        timer.setSingleShot(true);
        // The timer has to be running before it is awaited: QCoro treats an inactive timer as
        // ready and would continue without a pause.
        timer.start(Timings::current().expiryStopPoll);
        co_await timer;
        if (state() != kStarted) co_return true;
    }
    co_return false;
}

PendingDialogState &pendingDialogState() {
    static PendingDialogState state;
    return state;
}

void resetPendingDialogState() {
    PendingDialogState &state = pendingDialogState();
    // Deletion is left to the event loop, so this can run while one of the dialog's own handlers
    // is still on the stack. The state itself is cleared right away below.
    if (state.dialog) state.dialog->deleteLater();
    state = PendingDialogState();
}

QString withCacheFileDisabled(const QString &config) {
    try {
        // The ordered JSON type keeps the keys in the order they arrived, so the re-encoded text
        // differs from the input as little as possible.
        nlohmann::ordered_json document = ConfigHelper::decodeConfig(config);
        const auto experimental = document.find("experimental");
        if (experimental != document.end() && experimental->is_object()) {
            const auto cacheFile = experimental->find("cache_file");
            if (cacheFile != experimental->end() && cacheFile->is_object()) (*cacheFile)["enabled"] = false;
        }
        // The second argument is the decoded size estimated from the base64 length, where four
        // characters carry three bytes: 400 characters give 300.
        return ConfigHelper::encodeConfig(document, config.size() / 4 * 3);
    } catch (...) {
        return config;
    }
}

}  // namespace connect_flow

namespace {

const QString kWhat = QStringLiteral("Dashboard");

using connect_flow::stringsFor;

// A context with no router of its own falls back to the root navigator. When neither exists the
// navigation is dropped silently.
void goTo(QWidget *context, const QString &location) {
    AppRouter *router = AppRouter::of(context);
    if (!router) router = AppRouter::rootNavigator();
    if (router) router->go(location);
}

// Walks up the parents, starting with the context itself, to the nearest AppRoot. The result is
// null when there is none above, and prepareWith then hands the configuration back unchanged.
ConfigHelper *configHelperFor(const QObject *context) {
    for (const QObject *o = context; o; o = o->parent())
        if (const auto *root = qobject_cast<const AppRoot *>(o)) return root->configHelper();
    return nullptr;
}

bool isEmpty(const std::optional<QString> &text) { return !text || text->isEmpty(); }

}  // namespace

// The flag is stored before updateConnection runs, so that call sees the new value. Setting the
// value it already has causes no update.
void DashboardScreen::setAttemptActive(bool active) {
    if (attemptActive_ == active) return;
    attemptActive_ = active;
    updateConnection();
}

// The cache is looked up now and bound with the other objects, so the later stages of this press,
// retry included, work with the same set. A QCoro task starts eagerly, so the press runs up to its
// first suspension before this method returns.
void DashboardScreen::onConnectPressed(QPointer<QWidget> context, QPointer<DornProvider> dorn,
                                       QPointer<ApiProvider> account, bool wasStarted) {
    PressBinding press{context, dorn, account, QPointer<AppCache>(findAppCache(context.data()))};
    detached(kWhat, runConnectPress(std::move(press), wasStarted));
}

// Each source is read in its own try block, so a failure in one still leaves the other usable. The
// account's text takes precedence, and the cached one fills in when it is missing or empty.
std::optional<QString> DashboardScreen::membershipExpiryText() const {
    std::optional<QString> fromAccount;
    std::optional<QString> fromCache;
    try {
        if (ApiProvider *account = accountProvider()) fromAccount = account->membershipExpiry();
    } catch (...) {
    }
    try {
        if (AppCache *cache = appCache()) fromCache = cache->membershipExpiredAt();
    } catch (...) {
    }
    return connect_flow::firstNonEmpty(fromAccount, fromCache);
}

// The timers are stopped but kept, so armStartCheck can start them again. A check that has already
// begun is not affected; raising attempt_ is what ends that one.
void DashboardScreen::cancelStartChecks() {
    if (firstCheckTimer_) firstCheckTimer_->stop();
    if (retryCheckTimer_) retryCheckTimer_->stop();
}

// Stopping the timers covers a check that has not begun, and raising attempt_ covers one suspended
// in an await, which finds its number out of date when it resumes. Clearing both texts leaves
// nothing behind for a later check to save.
void DashboardScreen::dropAttempt() {
    cancelStartChecks();
    ++attempt_;
    configToSave_.reset();
    retryConfigToSave_.reset();
    setAttemptActive(false);
}

// The timer member is passed by reference and created on the first call, so key and retry take
// effect only then. Later calls restart the full delay. The handler reads checkBinding_ at
// timeout, so callers must set it before arming.
void DashboardScreen::armStartCheck(QTimer *&timer, const char *key, bool retry) {
    if (!timer) {
        timer = new QTimer(this);
        timer->setObjectName(QString::fromLatin1(key));
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, [this, retry] {
            // Copies are handed to the check, so a later press that overwrites checkBinding_
            // cannot change the objects this check works with.
            const PressBinding press = checkBinding_;
            const int attempt = attempt_;
            detached(kWhat, retry ? onRetryStartCheck(press, attempt) : onFirstStartCheck(press, attempt));
        });
    }
    timer->start(Timings::current().connectCheckDelay);
}

// The cache is read before the await, so its destruction during the preparation does no harm.
// Without a cache the configuration is prepared with no zone and with global routing off.
QCoro::Task<QString> DashboardScreen::prepareForStart(QString config, QPointer<AppCache> cache) {
    const std::optional<QString> zone = cache ? cache->savedZone() : std::nullopt;
    const bool global = cache ? cache->routeModeGlobal() : false;
    co_return co_await prepareWith(std::move(config), global, zone);
}

QCoro::Task<QString> DashboardScreen::prepareWith(QString config, bool global, std::optional<QString> zone) {
    ConfigHelper *helper = configHelperFor(this);
    if (!helper) co_return config;
    co_return co_await helper->prepare(std::move(config), global, zone);
}

QCoro::Task<void> DashboardScreen::runConnectPress(PressBinding press, bool wasStarted) {
    // Watches the screen itself: after an await, this guard is tested before a member is used.
    QPointer<DashboardScreen> self(this);
    const QPointer<QWidget> context = press.context;
    if (press.dorn) press.dorn->clearLogs();

    const bool online = connect_flow::isNetworkAvailable();
    if (!context || !self) co_return;

    ApiProvider *account = press.account;
    connect_flow::PressFacts facts;
    facts.online = online;
    facts.wasStarted = wasStarted;
    facts.hasAccount = account != nullptr;
    // Without an account the remaining facts keep their defaults, which pressGate does not reach
    // because it has returned by then.
    if (account) {
        facts.loggedIn = account->isLoggedIn();
        facts.member = account->isMember();
        facts.membershipExpired = account->isMembershipExpired();
    }
    const auto strings = stringsFor(this);
    switch (connect_flow::pressGate(facts)) {
    case connect_flow::PressGate::offline:
        errorHaptic();
        DornMessenger::current().error(context, strings->noNetworkConnection());
        co_return;
    case connect_flow::PressGate::stop:
        // A stop ends the attempt still waiting for its check: that check would find the
        // tunnel stopped and start it again against the user's wish.
        dropAttempt();
        mediumHaptic();
        if (press.dorn) {
            // toggle takes a configuration for a stop as well as for a start, so a screen that
            // holds none yet passes an empty text.
            const QString config = lastConfig_.value_or(QString());
            co_await press.dorn->toggle(context, config);
        }
        co_return;
    case connect_flow::PressGate::noAccount:
        DornMessenger::current().error(context, strings->serviceUnavailable());
        co_return;
    case connect_flow::PressGate::signedOut:
        DornMessenger::current().warning(context, strings->pleaseLoginToContinue());
        goTo(context, QStringLiteral("/profile?showLoginGuide=true"));
        co_return;
    case connect_flow::PressGate::noMembership:
        DornMessenger::current().warning(context, strings->activateMembershipToContinue());
        goTo(context, QStringLiteral("/shop"));
        co_return;
    case connect_flow::PressGate::proceed:
        break;
    }

    // Awaits follow from here on, so the account is reached through this guard and no longer
    // through the raw pointer above.
    const QPointer<ApiProvider> accountGuard = press.account;
    // Named before the await: g++ 12 destroys lambda temporaries of an awaited call twice.
    std::function<std::optional<QString>()> expiryText = [self]() -> std::optional<QString> {
        return self ? self->membershipExpiryText() : std::nullopt;
    };
    // This lambda is a coroutine that reads its capture from the closure, so the closure must
    // outlive the await. isExpiredAfterRefresh ensures that by keeping the function in its own
    // by-value parameter.
    std::function<QCoro::Task<void>()> refresh = [accountGuard]() -> QCoro::Task<void> {
        if (accountGuard) co_await accountGuard->refreshMembership();
    };
    const bool expired = co_await connect_flow::isExpiredAfterRefresh(std::move(expiryText), std::move(refresh));
    if (expired) {
        if (self && context) {
            errorHaptic();
            DornMessenger::current().warning(context, stringsFor(self)->yourMembershipHasExpired());
            goTo(context, QStringLiteral("/shop"));
        }
        co_return;
    }
    if (!self || !context) co_return;

    mediumHaptic();
    // The number is taken after the gates, so a refused press does not disturb an attempt already
    // under way. The two flags cover different spans: connectPending ends when the toggle returns,
    // while the attempt stays active until a check settles it.
    const int attempt = ++attempt_;
    setAttemptActive(true);
    setConnectPending(true);
    watchPendingConnection();

    // Ends the press before its start: both flags go, the pending watcher hears it.
    const auto abandon = [self] {
        if (!self) return;
        self->setConnectPending(false);
        self->setAttemptActive(false);
        self->watchPendingConnection();
    };

    std::optional<QString> config;
    if (accountGuard) config = co_await accountGuard->getConfig();
    if (!self) co_return;
    // When the service gives no text, the last configuration used on this screen stands in, so a
    // failed fetch need not prevent a connect.
    if (isEmpty(config)) config = lastConfig_;
    if (!context) {
        abandon();
        co_return;
    }
    if (isEmpty(config)) {
        DornMessenger::current().error(context, stringsFor(this)->serviceConfigUnavailable());
        abandon();
        co_return;
    }

    const QString prepared = co_await prepareForStart(*config, press.cache);
    if (!self) co_return;
    // The unprepared text is remembered and later saved. The next start then prepares it again
    // with the route mode and zone chosen at that moment.
    lastConfig_ = config;
    configToSave_ = config;
    updateConnection();
    if (!context) {
        abandon();
        co_return;
    }

    // Checks left from an earlier attempt are stopped before the toggle, so their timers cannot
    // fire while this press is suspended in it.
    cancelStartChecks();
    if (press.dorn) co_await press.dorn->toggle(context, prepared);
    if (!self) co_return;
    setConnectPending(false);
    watchPendingConnection();
    // A stop or a newer press meanwhile owns what follows.
    if (attempt != attempt_) co_return;

    cancelStartChecks();
    checkBinding_ = press;
    armStartCheck(firstCheckTimer_, "dashboard-first-check-timer", false);
}

// STOPPED during an active attempt leads to the retry, STARTED saves the configuration, and
// STARTING hands the attempt over to watchLateStart. A provider that is gone yields an empty
// state, which matches none of these.
QCoro::Task<void> DashboardScreen::onFirstStartCheck(PressBinding press, int attempt) {
    QPointer<DashboardScreen> self(this);
    const QString state = press.dorn ? press.dorn->status() : QString();

    if (state == connect_flow::kStopped && attemptActive_) {
        // One retry on a configuration fetched afresh, with the core's cache file off.
        const QPointer<ApiProvider> account = press.account;
        if (account) co_await account->refreshMembership();
        if (!self || attempt != attempt_) co_return;
        const std::optional<bool> expired =
            account ? std::optional<bool>(account->isCachedMembershipExpired()) : std::nullopt;
        // An account destroyed during the refresh gives none and is handled like an expired one.
        // Past this test the account is known to exist, which the fetch below relies on.
        if (!expired || *expired) {
            setAttemptActive(false);
            if (press.context) {
                DornMessenger::current().warning(press.context, stringsFor(this)->yourMembershipHasExpired());
                goTo(press.context, QStringLiteral("/shop"));
            }
            co_return;
        }

        const std::optional<QString> fresh = co_await account->fetchConfig(false);
        if (!self || attempt != attempt_) co_return;
        if (!isEmpty(fresh) && press.context) {
            const QString candidate = connect_flow::withCacheFileDisabled(*fresh);
            const QString prepared = co_await prepareForStart(candidate, press.cache);
            if (!self || attempt != attempt_) co_return;
            // What is saved once the retry runs is the service's text, cache file on.
            lastConfig_ = fresh;
            retryConfigToSave_ = fresh;
            updateConnection();
            if (press.context) {
                // The toggle is detached rather than awaited, so the delay of the retry check
                // counts from its start and not from its end.
                if (press.dorn) detached(kWhat, press.dorn->toggle(press.context, prepared));
                if (retryCheckTimer_) retryCheckTimer_->stop();
                checkBinding_ = press;
                armStartCheck(retryCheckTimer_, "dashboard-retry-check-timer", true);
            }
            co_return;
        }
        setAttemptActive(false);
        if (press.context) DornMessenger::current().error(press.context, stringsFor(this)->failedToStartService());
        co_return;
    }

    // Saving waits until the tunnel has come up, so a configuration that failed to start does not
    // replace the saved one.
    if (state == connect_flow::kStarted && configToSave_) {
        const QString text = *configToSave_;
        if (press.account) press.account->saveConfig(text);
        configToSave_.reset();
        setAttemptActive(false);
        co_return;
    }

    // The extension may go on trying for half a minute; when it gives up, the user must
    // hear of it rather than see the button fall back to "Connect" without a word.
    if (state == QLatin1String("STARTING") && attemptActive_ && attempt == attempt_) lateStartAttempt_ = attempt;
}

// Zero means that no late start is being watched. Each call looks once and keeps the mark while
// the tunnel is starting or the provider is busy, so the outcome is noticed only on a later call.
void DashboardScreen::watchLateStart() {
    if (lateStartAttempt_ == 0) return;
    // A stop or a newer press has raised attempt_ since the mark was set, so this outcome is no
    // longer its to report.
    if (lateStartAttempt_ != attempt_) {
        lateStartAttempt_ = 0;
        return;
    }
    DornProvider *dorn = checkBinding_.dorn;
    if (!dorn) {
        lateStartAttempt_ = 0;
        return;
    }
    const QString state = dorn->status();
    if (state == QLatin1String("STARTING") || dorn->isBusy()) return;
    // The mark is cleared before the outcome is handled, so one failure produces one message.
    lateStartAttempt_ = 0;
    if (state == connect_flow::kStarted) return;
    configToSave_.reset();
    setAttemptActive(false);
    if (checkBinding_.context)
        DornMessenger::current().error(checkBinding_.context, stringsFor(this)->failedToStartService());
}

// This is the last stage and starts no further retry. Unless a newer attempt has taken over, both
// ways out clear retryConfigToSave_ and end the attempt.
QCoro::Task<void> DashboardScreen::onRetryStartCheck(PressBinding press, int attempt) {
    if (attempt != attempt_) co_return;
    const QString state = press.dorn ? press.dorn->status() : QString();
    if (state == connect_flow::kStarted && retryConfigToSave_) {
        const QString text = *retryConfigToSave_;
        if (press.account) press.account->saveConfig(text);
        retryConfigToSave_.reset();
        setAttemptActive(false);
        co_return;
    }
    retryConfigToSave_.reset();
    setAttemptActive(false);
    if (press.context) DornMessenger::current().error(press.context, stringsFor(this)->failedToStartService());
}

}  // namespace orvo
