#include "app/shell/app_root.h"

#include "app/l10n/app_localizations.h"
#include "app/l10n/localization_scope.h"
#include "app/service/holder/api_provider.h"
#include "app/service/facade/api_service.h"
#include "app/service/holder/app_cache.h"
#include "app/vpn/config_helper.h"
#include "app/vpn/core_channel.h"
#include "app/vpn/dorn_provider.h"
#include "app/vpn/network_change_watcher.h"
#include "app/vpn/node_selection.h"
#include "app/vpn/rule_set_files.h"
#include "app/vpn/tunnel_texts.h"
#include "app/shell/app_router.h"
#include "app/shell/app_style.h"
#include "app/shell/currency.h"
#include "app/shell/floating_messenger.h"
#include "app/shell/glyph.h"
#include "app/shell/screen_scale.h"
#include "app/shell/session_expired_dialog.h"
#include "app/service/core/detached.h"
#include "app/shell/window_title_sync.h"
#include "app/shell/theme.h"

#include <QtCore/QPointer>

#include <nlohmann/json.hpp>
#include <QtCore/QTimer>
#include <QtCore/QVariant>
#include <QtGui/QGuiApplication>
#include <QtGui/QPalette>

namespace orvo {

AppRoot::AppRoot(ApiService &service, CoreChannel &core, Preferences &preferences, NodeSelection &selection,
                 platform::Messenger *messenger, QWidget *parent)
    : QWidget(parent), service_(service) {
    setObjectName(QStringLiteral("app-root"));
    GlyphIcon::preferPlainFontFiles();

    // The order is the one every holder relies on: the cache starts loading first, the
    // tunnel holder subscribes to the status events next, and the account holder is
    // built over both.
    cache_ = new AppCache(preferences, AppCache::processRouteModeSink(), this);
    dorn_ = new DornProvider(&core, this);
    account_ = new ApiProvider(service_, this);
    setProperty("appCache", QVariant::fromValue<QObject *>(cache_));
    setProperty("dornProvider", QVariant::fromValue<QObject *>(dorn_));
    setProperty("accountProvider", QVariant::fromValue<QObject *>(account_));
    localization_ = new LocalizationScope(this);
    setProperty("localizationScope", QVariant::fromValue<QObject *>(localization_));
    dorn_->setTextsLookup([this](const QObject *context) -> const TunnelTexts & {
        std::shared_ptr<const AppLocalizations> strings = AppLocalizations::of(context);
        if (!strings) return CatalogueTunnelTexts::english();
        std::unique_ptr<CatalogueTunnelTexts> &texts = tunnelTexts_[strings->localeName()];
        if (!texts) texts = std::make_unique<CatalogueTunnelTexts>(std::move(strings));
        return *texts;
    });

    account_->attachCache(cache_);
    account_->setTunnelHolder(dorn_);

    NodeSelectionDeps deps = NodeSelectionDeps::forTunnel(dorn_, &core);
    QPointer<AppCache> cache(cache_);
    deps.listenCache = [cache](std::function<void()> callback) -> NodeSelectionDeps::Unsubscribe {
        if (!cache) return [] {};
        const QMetaObject::Connection c = QObject::connect(cache, &AppCache::changed, cache, std::move(callback));
        return [c] { QObject::disconnect(c); };
    };
    deps.cachedConfig = [cache]() -> std::optional<QString> {
        return cache ? cache->encodedConfig() : std::nullopt;
    };
    deps.selectedZone = [cache]() -> std::optional<QString> { return cache ? cache->savedZone() : std::nullopt; };
    deps.cacheReady = [cache]() -> QCoro::Task<void> {
        if (cache) return cache->whenLoaded();
        return []() -> QCoro::Task<void> { co_return; }();
    };
    QPointer<ApiProvider> account(account_);
    deps.isZoneBlocked = [account](const QString &countryCode) {
        return account && account->isZoneBlocked(countryCode);
    };
    deps.preferences = &preferences;
    attachNodeSelection(selection, std::move(deps));

    ruleSets_ = new RuleSetHelper(&core, &preferences, this);
    ruleSets_->start(dorn_);
    configHelper_ = std::make_unique<ConfigHelper>(ruleSets_);
    configHelper_->setReorderDocumentForConnect(
        [&selection](ConfigHelper::Document config, std::optional<QString> zone, qsizetype textBytes) {
            return selection.reorderDocumentForConnect(std::move(config), std::move(zone), textBytes);
        });

    watcher_ = new NetworkChangeWatcher(this);
    watcher_->attach(dorn_);

    ApiService::setSessionExpiredHandler(
        [root = QPointer<AppRoot>(this)] {
            if (root) root->scheduleSessionCheck();
        },
        this);

    AppStyle::installForApplication();
    theme_ = new ThemeController(this);
    setProperty("themeController", QVariant::fromValue<QObject *>(theme_));
    connect(theme_, &ThemeController::changed, this, [this] { setPalette(theme_->theme().palette()); });
    setAutoFillBackground(true);

    router_ = new AppRouter(this);
    overlay_ = new QWidget(this);
    overlay_->setObjectName(QStringLiteral("app-overlay"));
    overlay_->hide();
    overlay_->installEventFilter(this);

    messenger_ = std::make_unique<FloatingMessenger>();
    messenger_->setRootView(this);
    messenger_->setSchemeLookup([theme = QPointer<ThemeController>(theme_)](const QWidget *) {
        if (!theme) return MessengerScheme::light();
        const ColorScheme &s = theme->theme().scheme;
        return MessengerScheme{s.primary, s.onPrimary, s.error, s.onError};
    });
    DornMessenger::install(messenger_.get());
    dorn_->setMessageSink([](QObject *context, const QString &text) { DornMessenger::current().error(context, text); });

    // The cache tells of every record it changes; only a change of theme or language is
    // the root's business.
    connect(cache_, &AppCache::changed, this, [this] { applyPreferences(true); });
    setPalette(theme_->theme().palette());
    locale_ = {};  // nothing in force yet: the first pass applies the language
    applyPreferences(false);
    // One title sync for the whole root: the product name follows the language.
    titleSync_ = new WindowTitleSync(messenger, localization_, this);
    connect(this, &AppRoot::sessionExpiredDialogRequested, this, &AppRoot::showSessionExpired);
    // No location is asked for at start: the landing page.
    router_->go(QStringLiteral("/"));
}

namespace {

// The dialog's sign-out: local only, since the service no longer takes the session.
QCoro::Task<void> signOutLocally(QPointer<ApiProvider> account, QPointer<AppRouter> router, bool thenLogin) {
    if (account) co_await account->logout(true);
    if (thenLogin && router) router->go(QStringLiteral("/login"));
}

}  // namespace

void AppRoot::showSessionExpired() {
    AppRouter *navigator = AppRouter::rootNavigator();
    if (!navigator || !navigator->currentPage() || !account_) {
        sessionCheckDone();
        return;
    }
    const std::optional<QString> &config = cache_->encodedConfig();
    const bool hasStoredConfig = config && !config->isEmpty();
    SessionExpiredActions actions;
    const QPointer<AppRoot> root(this);
    const QPointer<ApiProvider> account(account_);
    const QPointer<AppRouter> router(navigator);
    actions.onDismiss = [root] {
        if (root) root->sessionCheckDone();
    };
    actions.onLoginAgain = [account, router] {
        detached(QStringLiteral("AppRoot"), signOutLocally(account, router, true));
    };
    if (hasStoredConfig) {
        actions.onCancel = [account, router] {
            detached(QStringLiteral("AppRoot"), signOutLocally(account, router, false));
        };
    }
    showSessionExpiredDialog(overlay_, hasStoredConfig, std::move(actions));
}

AppRoot::~AppRoot() {
    // Dialogs on the overlay report their end to this object as they go, so they go
    // while it is still whole rather than with the base class's children.
    delete overlay_;
    overlay_ = nullptr;
    resetToolkitLanguage(previousDefaultLocale_);
    if (&DornMessenger::current() == messenger_.get()) DornMessenger::install(nullptr);
    if (dorn_) dorn_->setMessageSink({});
    // Another root may have put its own in since.
    ApiService::clearSessionExpiredHandler(this);
    if (dorn_) {
        // The texts it looks up die with this object, before the holder does.
        dorn_->setTextsLookup({});
        dorn_->dispose();
    }
}

void AppRoot::scheduleSessionCheck() {
    if (sessionCheckPending_) return;
    sessionCheckPending_ = true;
    // After the frame that is being drawn: a burst of 401s from one screen's requests
    // is one episode.
    QTimer::singleShot(0, this, [this] {
        if (!account_) {
            sessionCheckPending_ = false;
            return;
        }
        emit sessionExpiredDialogRequested();
    });
}

void AppRoot::sessionCheckDone() { sessionCheckPending_ = false; }

void AppRoot::applyPreferences(bool animate) {
    const bool dark = cache_->isDark(QGuiApplication::palette());
    if (dark != theme_->isDark()) {
        ScreenScale::init(this);
        theme_->setDark(dark, animate && isVisible());
    }
    std::optional<DeviceLocale> chosen;
    if (const auto &code = cache_->chosenLocale()) chosen = DeviceLocale{code->language, {}, code->region};
    const LocaleCode locale = resolveLocale(chosen, systemDeviceLocale());
    if (locale != locale_) applyLanguage(locale);
}

void AppRoot::applyLanguage(const LocaleCode &locale) {
    locale_ = locale;
    ScreenScale::init(this);
    setLayoutDirection(orvo::isRightToLeft(locale) ? Qt::RightToLeft : Qt::LeftToRight);
    applyToolkitLanguage(locale);
    // The strings first: the pages re-apply their texts on the scope's change, and the
    // money they format then must already carry the language's labels.
    const Locale catalogueLocale(locale.language, {}, locale.region);
    Currency::setLabels(AppLocalizations::delegate.supports(catalogueLocale)
                            ? AppLocalizations::delegate.load(catalogueLocale).get()
                            : nullptr);
    localization_->setLocale(catalogueLocale);
    emit languageChanged();
}

void AppRoot::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    ScreenScale::init(this);
    router_->setGeometry(rect());
    overlay_->setGeometry(rect());
}

void AppRoot::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    // The platform switched between light and dark: "system" follows it.
    if (event->type() == QEvent::ThemeChange || event->type() == QEvent::ApplicationPaletteChange)
        applyPreferences(true);
}

bool AppRoot::eventFilter(QObject *watched, QEvent *event) {
    if (watched == overlay_ && (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildRemoved)) {
        // Shown over the pages while it holds something, out of the way otherwise.
        QTimer::singleShot(0, overlay_, [overlay = overlay_] {
            bool any = false;
            for (QObject *child : overlay->children()) {
                if (auto *widget = qobject_cast<QWidget *>(child); widget && !widget->isHidden()) any = true;
            }
            overlay->setVisible(any);
            if (any) overlay->raise();
        });
    }
    return QWidget::eventFilter(watched, event);
}

AppCache *findAppCache(const QObject *context) {
    for (const QObject *node = context; node; node = node->parent()) {
        const QVariant offered = node->property("appCache");
        if (!offered.isValid()) continue;
        if (auto *cache = qobject_cast<AppCache *>(offered.value<QObject *>())) return cache;
    }
    return nullptr;
}

}  // namespace orvo
