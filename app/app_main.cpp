#include "app/app_main.h"

#include "app/screens/account/account_screen.h"
#include "app/screens/account/devices_screen.h"
#include "app/screens/account/membership_page.h"
#include "app/screens/account/notices_screen.h"
#include "app/screens/account/profile_screen.h"
#include "app/screens/account/support_screen.h"
#include "app/screens/connect/dashboard_screen.h"
#include "app/screens/connect/landing_screen.h"
#include "app/screens/connect/login_screen.h"
#include "app/screens/connect/register_screen.h"

#include "app/service/facade/api_service.h"
#include "app/service/storage/app_config.h"
#include "app/service/storage/credential_store.h"
#include "app/service/core/detached.h"
#include "app/service/storage/preferences.h"
#include "app/service/facade/startup_storage.h"
#include "app/service/core/startup_trace.h"
#include "app/screens/referral/referral_screen.h"
#include "app/screens/referral/wallet_screen.h"
#include "app/shell/app_root.h"
#include "app/shell/app_router.h"
#include "app/vpn/core_channel.h"
#include "app/vpn/node_selection.h"
#include "platform/engine/engine.h"

#include <QtCore/QDebug>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QPixmapCache>
#include <QtWidgets/QWidget>

#include <functional>

namespace {

using namespace orvo;

// Images are decoded once and kept; 40 MiB holds every pose and flag of the screens.
constexpr int kImageCacheKiB = 40 * 1024;

// Every screen's page, by route name; the router builds them as it navigates.
void registerPages() {
    AppRouter::registerBuilder(QStringLiteral("login"), [](const RouteState &) { return new LoginScreen; });
    AppRouter::registerBuilder(QStringLiteral("dashboard"), [](const RouteState &) { return new DashboardScreen; });
    AppRouter::registerBuilder(QStringLiteral("landing"), [](const RouteState &) { return new LandingScreen; });
    AppRouter::registerBuilder(QStringLiteral("support"), [](const RouteState &) { return new SupportTicketsScreen; });
    AppRouter::registerBuilder(QStringLiteral("device"), [](const RouteState &) { return new DevicesScreen; });
    AppRouter::registerBuilder(QStringLiteral("notices"), [](const RouteState &) { return new NoticesScreen; });
    AppRouter::registerBuilder(QStringLiteral("register"), [](const RouteState &) { return new RegisterScreen; });
    AppRouter::registerBuilder(QStringLiteral("wallet"), [](const RouteState &) { return new WalletScreen; });
    AppRouter::registerBuilder(QStringLiteral("profile"), &ProfileScreen::build);
    AppRouter::registerBuilder(QStringLiteral("shop"), [](const RouteState &) { return new MembershipPage; });
    AppRouter::registerBuilder(QStringLiteral("user"), [](const RouteState &) { return new AccountScreen; });
}

// Runs its work once, on the event loop's next turn after the first paint of a view.
class AfterFirstFrame : public QObject {
public:
    AfterFirstFrame(QWidget *view, std::function<void()> work) : QObject(view), work_(std::move(work)) {
        view->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            QTimer::singleShot(0, this, [this] {
                const auto work = std::move(work_);
                deleteLater();
                if (work) work();
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> work_;
};

QCoro::Task<void> startApplication(QPointer<platform::Engine> engine, CoreChannel *core) {
    ApiService &api = ApiService::instance();
    // The stores live as long as the process.
    static std::unique_ptr<Preferences> preferences = openPreferences(IniPreferences::defaultPath());
    // A deployment may keep its secrets apart from the product's (the demo does).
    static KeychainCredentialStore secure(AppConfig::current().keychainService.isEmpty()
                                              ? QStringLiteral("OrvoVPN")
                                              : AppConfig::current().keychainService);
    setProcessPreferences(preferences.get());
    co_await setUpStorage(api, *preferences, secure);
    StartupTrace::mark(QStringLiteral("storage ready"));

    const auto startNetworkWork = [] { detached(QStringLiteral("ApiService"), ApiService::instance().ensureStarted()); };
    if (!engine) {
        startNetworkWork();
        co_return;
    }
    registerPages();
    auto *root = new AppRoot(api, *core, *preferences, NodeSelection::instance(), engine->messenger());
    engine->setRootView(root);
    // The network work runs while the first screen is shown; loading TLS and the
    // certificate store need not hold up that screen's first frame.
    new AfterFirstFrame(root, startNetworkWork);
}

}  // namespace

extern "C" void orvo_app_main(orvo::platform::Engine *engine) {
    StartupTrace::reset();
    StartupTrace::mark(QStringLiteral("main()"));
    qInfo("[App] application entry");
    // The UI binding is the engine that called us; nothing more to set up for it.
    QPixmapCache::setCacheLimit(kImageCacheKiB);
    // Lives as long as the process: the holders keep calling it until the end.
    static CoreChannel *core = new CoreChannel(engine->messenger());
    ApiService::instance();
    AppRouter::registerBuilder(QStringLiteral("referral"), [](const RouteState &) { return new ReferralScreen; });
    detached(QStringLiteral("App"), startApplication(QPointer<platform::Engine>(engine), core));
}
