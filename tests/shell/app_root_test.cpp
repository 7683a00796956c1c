#include "app/l10n/app_localizations.h"
#include "app/l10n/localization_scope.h"
#include "app/service/holder/api_provider.h"
#include "app/service/facade/api_service.h"
#include "app/service/holder/app_cache.h"
#include "app/service/discovery/endpoint_discovery.h"
#include "app/service/requests/network_manager.h"
#include "app/service/storage/preferences.h"
#include "app/service/core/timings.h"
#include "app/shell/app_root.h"
#include "app/vpn/config_helper.h"
#include "app/vpn/core_channel.h"
#include "app/vpn/dorn_provider.h"
#include "app/vpn/network_change_watcher.h"
#include "app/vpn/node_selection.h"
#include "platform/engine/messenger.h"
#include "tests/support/run_task.h"
#include "tests/support/scoped_timings.h"

#include "tests/shell/root_world.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace orvo {
namespace {

// A root over a messenger with no runner behind it: every channel call answers its
// default, which is all the wiring needs.
struct Root : ::testing::Test, test::RootWorld {
    void SetUp() override {
        makeRoot();
    }
    void TearDown() override {
        root.reset();
        selection.detach();
        test::waitUntil([] { return false; }, 50ms);
    }
};

TEST_F(Root, CreatesTheHoldersInOrderAndWiresThem) {
    // Children keep their creation order.
    QList<QObject *> holders;
    for (QObject *child : root->children()) {
        if (qobject_cast<AppCache *>(child) || qobject_cast<DornProvider *>(child) ||
            qobject_cast<ApiProvider *>(child))
            holders << child;
    }
    ASSERT_EQ(holders.size(), 3);
    EXPECT_EQ(holders[0], root->cache());
    EXPECT_EQ(holders[1], root->dornProvider());
    EXPECT_EQ(holders[2], root->accountProvider());

    ApiProvider *account = root->accountProvider();
    EXPECT_EQ(account->cache(), root->cache());
    EXPECT_EQ(account->tunnelHolder(), static_cast<TunnelControl *>(root->dornProvider()));
    EXPECT_TRUE(selection.isAttached());
    EXPECT_TRUE(root->networkWatcher()->isAttached());
    ASSERT_NE(root->configHelper(), nullptr);

    // Every view below finds the account holder.
    QWidget page(root.get());
    QWidget control(&page);
    EXPECT_EQ(ApiProvider::findAccountProvider(&control), account);
    // ...and the strings of the root's language, English at first.
    ASSERT_NE(AppLocalizations::of(&control), nullptr);
    EXPECT_EQ(AppLocalizations::of(&control)->localeName(), "en");
    root->localizationScope()->setLocale(Locale::fromTag("ja"));
    EXPECT_EQ(AppLocalizations::of(&control)->cancelAction(), QStringLiteral("キャンセル"));

    // A change of the cache reaches the account holder's listeners.
    test::runTask(root->cache()->whenLoaded());
    int changes = 0;
    QObject::connect(account, &ApiProvider::changed, [&] { ++changes; });
    root->cache()->toggleTheme();
    EXPECT_EQ(changes, 1);
}

// The tunnel holder speaks the language of the view that asks; a view outside every
// scope, or none, hears English.
TEST_F(Root, TunnelTextsFollowTheLanguageOfTheView) {
    DornProvider *dorn = root->dornProvider();
    QWidget view(root.get());
    QObject outside;
    EXPECT_EQ(dorn->buttonLabel(&view), "Connect");
    EXPECT_EQ(dorn->statusText(&view), "Disconnected");

    root->localizationScope()->setLocale(Locale::fromTag("de"));
    EXPECT_EQ(dorn->buttonLabel(&view), "Verbinden");
    EXPECT_EQ(dorn->statusText(&view), "Getrennt");
    EXPECT_EQ(dorn->buttonLabel(&outside), "Connect");
    EXPECT_EQ(dorn->statusText(nullptr), "Disconnected");

    // A later switch is heard at the next ask, and a language asked for before still holds.
    root->localizationScope()->setLocale(Locale::fromTag("ru"));
    EXPECT_EQ(dorn->buttonLabel(&view), QStringLiteral("Подключить"));
    root->localizationScope()->setLocale(Locale::fromTag("de"));
    EXPECT_EQ(dorn->statusText(&view), "Getrennt");
}

TEST_F(Root, OneSessionCheckPerEpisode) {
    int dialogs = 0;
    QObject::connect(root.get(), &AppRoot::sessionExpiredDialogRequested, [&] { ++dialogs; });
    // Three 401s of one screen's requests.
    for (int i = 0; i < 3; ++i) service.onSessionExpired();
    EXPECT_TRUE(root->isSessionCheckPending());
    ASSERT_TRUE(test::waitUntil([&] { return dialogs == 1; }, 2s));
    service.onSessionExpired();
    test::waitUntil([] { return false; }, 50ms);
    EXPECT_EQ(dialogs, 1);

    // The dialog ended: the next expiry is a new episode.
    root->sessionCheckDone();
    service.onSessionExpired();
    ASSERT_TRUE(test::waitUntil([&] { return dialogs == 2; }, 2s));

    // Once the root is gone the callback does nothing.
    root.reset();
    service.onSessionExpired();
}

TEST_F(Root, ItsEndLeavesTheSessionHookThatAnotherInstalledSince) {
    // Another root (here a stand-in) took the hook over while this one still stands.
    int calls = 0;
    ApiService::setSessionExpiredHandler([&] { ++calls; }, &calls);
    root.reset();
    service.onSessionExpired();
    EXPECT_EQ(calls, 1);
    ApiService::clearSessionExpiredHandler(&calls);
}

}  // namespace
}  // namespace orvo
