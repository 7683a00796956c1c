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

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtCore/QVariant>

namespace orvo {

AppRoot::AppRoot(ApiService &service, CoreChannel &core, Preferences &preferences, NodeSelection &selection,
                 QWidget *parent)
    : QWidget(parent), service_(service) {
    setObjectName(QStringLiteral("app-root"));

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
    configHelper_->setReorderForConnect([&selection](QString config, std::optional<QString> zone) {
        return selection.reorderForConnect(std::move(config), std::move(zone));
    });

    watcher_ = new NetworkChangeWatcher(this);
    watcher_->attach(dorn_);

    ApiService::setSessionExpiredHandler([root = QPointer<AppRoot>(this)] {
        if (root) root->scheduleSessionCheck();
    });
}

AppRoot::~AppRoot() {
    ApiService::setSessionExpiredHandler({});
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

}  // namespace orvo
