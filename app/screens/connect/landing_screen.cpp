#include "app/screens/connect/landing_screen.h"

#include "app/l10n/app_localizations.h"
#include "app/l10n/localization_scope.h"
#include "app/screens/connect/landing_panel.h"
#include "app/service/core/detached.h"
#include "app/service/core/shared_result.h"
#include "app/service/core/startup_trace.h"
#include "app/service/core/timings.h"
#include "app/service/holder/api_provider.h"
#include "app/service/holder/app_cache.h"
#include "app/shell/app_root.h"
#include "app/shell/app_router.h"
#include "app/shell/loading_scene.h"
#include "app/shell/screen_scale.h"
#include "app/shell/theme.h"
#include "app/vpn/dorn_provider.h"

#include <QtCore/QEvent>
#include <QtCore/QTimer>
#include <QtCore/QVariantAnimation>
#include <QtWidgets/QGraphicsOpacityEffect>

#include <exception>

namespace orvo {

namespace {

const QString kWhat = QStringLiteral("Landing");
const QString kApp = QStringLiteral("app");
const QString kAccount = QStringLiteral("account");
const QString kPrivacy = QStringLiteral("privacy");
const QString kSimulation = QStringLiteral("simulation");

// The catalogue's English, for a screen that is not (yet) below a localization scope.
const AppLocalizations &englishStrings() {
    static const std::unique_ptr<AppLocalizations> english = AppLocalizations::forLocale(Locale(QStringLiteral("en")));
    return *english;
}

void mark(const QPointer<LandingScreen> &screen, const QString &id) {
    if (screen) screen->markCheckReady(id);
}

// The start-up as a result that a wait and a later continuation can both await.
QCoro::Task<bool> startUp(QPointer<ApiProvider> account) {
    if (!account) co_return false;
    co_await account->ensureServiceStarted();
    co_return true;
}

// True once the start-up has ended; its error rethrown; false when it ended without
// an outcome.
QCoro::Task<bool> outcomeOf(SharedResult<bool> run) {
    const std::optional<bool> value = co_await run.wait();
    if (run.error()) std::rethrow_exception(run.error());
    co_return value.value_or(false);
}

// A restored session whose cached membership is at hand within the limit.
QCoro::Task<bool> passesFastPathTest(QPointer<LandingScreen> screen, QPointer<ApiProvider> account) {
    if (!account || !account->hasRestoredSession()) co_return false;
    const QPointer<AppCache> cache = findAppCache(screen);
    if (!cache) co_return false;
    try {
        QCoro::Task<void> loaded = cache->whenLoaded();
        const bool inTime = co_await withTimeout(std::move(loaded), Timings::current().landingCacheWait, kWhat);
        if (!inTime) co_return false;
    } catch (...) {
        co_return false;
    }
    co_return cache && cache->hasCachedMembership();
}

// The account-and-data stage: the session check, a silent guest account when nobody is
// signed in, and the bonus list. Bound to the screen, it ends when the screen goes;
// behind a finished screen it runs on for the holders alone.
QCoro::Task<void> runAccountAndDataStage(QPointer<LandingScreen> screen, QPointer<ApiProvider> account,
                                         bool boundToScreen) {
    const auto gone = [&] { return !account || (boundToScreen && !screen); };
    if (gone() || account->endpointUnavailable()) co_return;
    mark(screen, kAccount);

    bool checked = false;
    try {
        QCoro::Task<bool> check = account->checkAuth(true);
        checked = (co_await withTimeout(std::move(check), Timings::current().landingSessionWait, kWhat)).has_value();
    } catch (...) {
        qInfo().noquote() << "[Landing] session check failed:" << exceptionText(std::current_exception());
    }
    if (gone()) co_return;

    if (checked && !account->isLoggedIn()) {
        try {
            QCoro::Task<bool> guest = account->bootstrapGuestSession(true);
            co_await withTimeout(std::move(guest), Timings::current().landingGuestWait, kWhat);
        } catch (...) {
            qInfo().noquote() << "[Landing] guest account failed:" << exceptionText(std::current_exception());
        }
        if (gone()) co_return;
    }

    bool primed = false;
    try {
        QCoro::Task<void> bonuses = account->primeBonuses();
        primed = co_await withTimeout(std::move(bonuses), Timings::current().landingBonusWait, kWhat);
    } catch (...) {
        qInfo().noquote() << "[Landing] bonus load failed:" << exceptionText(std::current_exception());
    }
    if (gone()) co_return;
    if (primed && !account->bonuses().empty()) mark(screen, kPrivacy);
}

// Behind a screen that stopped waiting: once the same start-up has ended well, the stage.
// Its marks still show while the screen fades.
QCoro::Task<void> continueAfterStartup(SharedResult<bool> run, QPointer<LandingScreen> screen,
                                       QPointer<ApiProvider> account) {
    const std::optional<bool> value = co_await run.wait();
    if (run.error() || !value.value_or(false)) co_return;
    co_await runAccountAndDataStage(screen, account, false);
}

// The fast path's background work: the start-up, then the stage (not after a failure).
QCoro::Task<void> startUpThenStage(QPointer<LandingScreen> screen, QPointer<ApiProvider> account) {
    const bool started = co_await startUp(account);
    if (started) co_await runAccountAndDataStage(screen, account, false);
}

}  // namespace

LandingScreen::LandingScreen(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("landing-screen"));
    ScreenScale::init(this);
    panel_ = new LandingStatusPanel;
    scene_ = new LoadingScene(QString(), QString(), QString(), panel_, this);
    scene_->installEventFilter(this);
    exit_ = new QVariantAnimation(this);
    exit_->setStartValue(0.0);
    exit_->setEndValue(1.0);
    connect(exit_, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        if (auto *effect = qobject_cast<QGraphicsOpacityEffect *>(scene_->graphicsEffect()))
            effect->setOpacity(1.0 - value.toReal());
    });
    connect(exit_, &QVariantAnimation::finished, this, [this] {
        AppRouter *router = AppRouter::of(this);
        if (!router) router = AppRouter::rootNavigator();
        if (router) router->go(QStringLiteral("/dashboard"));
    });
    retranslate();
}

LandingScreen::~LandingScreen() {
    if (finishTimer_) finishTimer_->stop();
    exit_->stop();
}

void LandingScreen::markCheckReady(const QString &id) {
    if (ready_.contains(id)) return;
    ready_.insert(id);
    if (LandingCheckIcon *icon = panel_->icon(id)) icon->setReady(true);
}

void LandingScreen::finishLanding() {
    if (finishTimer_) {
        finishTimer_->stop();
        finishTimer_->deleteLater();
    }
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this, timer] {
        timer->deleteLater();
        startExit();
    });
    finishTimer_ = timer;
    timer->start(0);
}

void LandingScreen::startExit() {
    if (exit_->state() == QAbstractAnimation::Running) return;
    // The scene alone carries the fade: nothing inside it draws an effect of its own.
    auto *effect = new QGraphicsOpacityEffect(scene_);
    effect->setOpacity(1.0);
    scene_->setGraphicsEffect(effect);
    exit_->setDuration(int(Timings::current().landingFade.count()));
    exit_->start();
}

void LandingScreen::retranslate() {
    const std::shared_ptr<const AppLocalizations> found = AppLocalizations::of(this);
    const AppLocalizations &strings = found ? *found : englishStrings();
    AppCache *cache = findAppCache(this);
    scene_->setTexts(strings.appNameLocalized(), strings.slowSteadyShielded(),
                     cache ? cache->versionLabel() : QString());
    panel_->retranslate(found.get());
}

void LandingScreen::refreshFooter() { retranslate(); }

void LandingScreen::applyTheme() {
    if (ThemeController *controller = ThemeController::find(this)) panel_->applyTheme(controller->theme());
}

void LandingScreen::attach() {
    if (LocalizationScope *scope = LocalizationScope::find(this))
        connect(scope, &LocalizationScope::changed, this, &LandingScreen::retranslate, Qt::UniqueConnection);
    if (AppCache *cache = findAppCache(this))
        connect(cache, &AppCache::changed, this, &LandingScreen::refreshFooter, Qt::UniqueConnection);
    if (ThemeController *controller = ThemeController::find(this))
        connect(controller, &ThemeController::changed, this, &LandingScreen::applyTheme, Qt::UniqueConnection);
    retranslate();
    applyTheme();
}

bool LandingScreen::event(QEvent *event) {
    // The router builds the page before it gives it a place: the scope, cache and theme
    // above are found once it has one.
    if (event->type() == QEvent::ParentChange || (event->type() == QEvent::Show && !attached_)) {
        attached_ = true;
        attach();
    }
    return QWidget::event(event);
}

bool LandingScreen::eventFilter(QObject *watched, QEvent *event) {
    if (watched == scene_ && event->type() == QEvent::Paint && !firstFrameSeen_) {
        firstFrameSeen_ = true;
        // After the frame being drawn.
        QTimer::singleShot(0, this, &LandingScreen::onFirstFrame);
    }
    return QWidget::eventFilter(watched, event);
}

void LandingScreen::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    ScreenScale::init(this);
    scene_->setGeometry(rect());
}

void LandingScreen::onFirstFrame() {
    StartupTrace::mark(QStringLiteral("landing first frame"));
    detached(kWhat, runReadinessChecks(QPointer<LandingScreen>(this)));
}

QCoro::Task<void> LandingScreen::runReadinessChecks(QPointer<LandingScreen> self) {
    if (!self) co_return;
    self->markCheckReady(kApp);
    if (DornProvider *dorn = findDornProvider(self)) {
        try {
            (void)dorn->status();
            self->markCheckReady(kSimulation);
        } catch (...) {
            // A holder that cannot tell its state leaves the check waiting.
        }
    }

    const QPointer<ApiProvider> account = ApiProvider::findAccountProvider(self);
    if (account) {
        const bool fast = co_await passesFastPathTest(self, account);
        if (!self) co_return;
        if (fast) {
            self->markCheckReady(kAccount);
            self->markCheckReady(kPrivacy);
            self->finishLanding();
            detached(kWhat, startUpThenStage(self, account));
            co_return;
        }
    }

    // The slow path.
    if (!account) {
        self->finishLanding();
        co_return;
    }
    SharedResult<bool> startup;
    detached(kWhat, startUp(account), startup);
    std::optional<bool> ended;
    try {
        QCoro::Task<bool> outcome = outcomeOf(startup);
        ended = co_await withTimeout(std::move(outcome), Timings::current().landingStartupWait, kWhat);
    } catch (...) {
        qInfo().noquote() << "[Landing] start-up failed:" << exceptionText(std::current_exception());
        ended = false;
    }
    if (!self) co_return;
    if (!ended) {
        // Past its limit: the start-up and the stage go on behind the dashboard.
        detached(kWhat, continueAfterStartup(startup, self, account));
        self->finishLanding();
        co_return;
    }
    if (*ended) {
        try {
            co_await runAccountAndDataStage(self, account, true);
        } catch (...) {
            qInfo().noquote() << "[Landing] account stage failed:" << exceptionText(std::current_exception());
        }
        if (!self) co_return;
    }
    self->finishLanding();
}

}  // namespace orvo
