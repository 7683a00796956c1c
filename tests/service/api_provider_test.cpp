/*
 * Checks the account state holder without any server: what its getters derive from a user map, and
 * how it reacts to publications, resets, overlapping operations and cache changes. Most state
 * enters in one of two ways, through the facade's session or straight into the holder's fields by
 * way of the fixture's helpers. A holder reads the session when it is constructed and later
 * follows publishUser(), so tests either sign in before making it or publish and wait.
 */
#include "app/service/holder/api_provider.h"
#include "app/service/holder/app_cache.h"
#include "app/service/discovery/endpoint_discovery.h"
#include "app/service/requests/network_manager.h"
#include "app/service/storage/preferences.h"
#include "tests/support/run_task.h"

#include <QtWidgets/QWidget>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace orvo {

// Reaches the fields the feature operations fill, so the getters can be checked alone.
class ApiProviderTest : public ::testing::Test {
protected:
    EndpointDiscovery discovery{{QStringLiteral("api"), QStringLiteral("orvo.test"), {}, {}}};
    NetworkManager manager{discovery, QStringLiteral("linux")};
    ApiService service{manager};

    // Access given to this fixture wouldn't pass to the classes TEST_F derives from it, so the
    // tests reach the fields through these static helpers.
    static void setRates(ApiProvider &p, std::vector<double> rates) { p.firstCommissionRates_ = std::move(rates); }
    static void setDownline(ApiProvider &p, Json downline) { p.downline_ = std::make_shared<const Json>(std::move(downline)); }
    static void setUsage(ApiProvider &p, qint64 bytes) { p.usageBytes_ = bytes; }
    // Several values are chosen to differ from the ones expected after a reset, such as a device
    // limit of 4 against 10, a referral tier of 3 against 0 and the zone JP against Auto. A field
    // left behind then shows.
    static void fillAccount(ApiProvider &p) {
        p.notices_.push_back(Notice{});
        p.unreadNoticeCount_ = 3;
        p.walletId_ = QStringLiteral("w1");
        p.referralTier_ = 3;
        p.referralDomains_ = {QStringLiteral("r.test")};
        p.deviceLimit_ = 4;
        p.selectedZone_ = QStringLiteral("JP");
        p.isAutoZone_ = false;
        p.legalDocuments_.push_back(std::make_shared<const Json>(Json::object()));
        p.membership_ = std::make_shared<const Json>(Json{{"level", 1}});
        p.usageBytes_ = 5;
        p.isOverQuota_ = true;
        p.balance_ = 9;
        p.commissionStats_ = std::make_shared<const Json>(Json::object());
    }
    static QString walletId(const ApiProvider &p) { return p.walletId_; }
    static int unread(const ApiProvider &p) { return p.unreadNoticeCount_; }
    static size_t notices(const ApiProvider &p) { return p.notices_.size(); }
    static size_t legal(const ApiProvider &p) { return p.legalDocuments_.size(); }

    // Doesn't publish, so only a holder constructed afterwards sees this user.
    void signIn(const Json &user) {
        service.setToken(QStringLiteral("tok"));
        service.setUserMap(std::make_shared<const Json>(user));
    }
};

namespace {

TEST_F(ApiProviderTest, GettersSignedOut) {
    ApiProvider p{service};
    EXPECT_EQ(p.displayName(), QStringLiteral("User"));
    EXPECT_EQ(p.userId(), QString());
    EXPECT_FALSE(p.email() || p.username() || p.registrationDate() || p.authToken());
    EXPECT_FALSE(p.isMember() || p.isAdmin() || p.isGuest() || p.isUsernameAccount() || p.isLoggedIn());
    EXPECT_EQ(p.deviceLimit(), 10);
    EXPECT_TRUE(p.isCachedMembershipExpired());
    // The fixture never sets a current endpoint, which is why it counts as unavailable.
    EXPECT_TRUE(p.endpointUnavailable());
    EXPECT_FALSE(p.firstCommissionPercent());
}

TEST_F(ApiProviderTest, GettersOfAUserMap) {
    struct Case {
        const char *name;
        Json user;
        QString displayName;
        std::optional<QString> email;
        QString userId;
        bool usernameAccount;
    };
    const Case cases[] = {
        {"name first", {{"name", "Ann"}, {"username", "ann1"}, {"id", 5}}, "Ann", std::nullopt, "5", true},
        {"empty name stays", {{"name", ""}, {"email", "x@y.test"}}, "", QStringLiteral("x@y.test"), "", false},
        {"e-mail local part", {{"name", nullptr}, {"email", "bob.b@mail.test"}, {"uuid", "u-1"}, {"id", "2"}},
         "bob.b", QStringLiteral("bob.b@mail.test"), "u-1", false},
        {"username account hides e-mail", {{"username", "zed"}, {"email", "z@z.test"}}, "zed", std::nullopt, "", true},
        {"empty username is no username account", {{"username", ""}, {"email", "q@q.test"}}, "", QStringLiteral("q@q.test"), "", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        signIn(c.user);
        // A fresh holder each round, since signIn() alone wouldn't update an existing one.
        ApiProvider p{service};
        EXPECT_EQ(p.displayName(), c.displayName);
        EXPECT_EQ(p.email(), c.email);
        EXPECT_EQ(p.userId(), c.userId);
        EXPECT_EQ(p.isUsernameAccount(), c.usernameAccount);
        EXPECT_TRUE(p.isLoggedIn());
    }
    signIn({{"role", "admin"}, {"is_membership", true}, {"status", "guest"}, {"created_at", "2024-01-01T00:00:00Z"}});
    ApiProvider p{service};
    EXPECT_TRUE(p.isAdmin() && p.isMember() && p.isGuest());
    EXPECT_EQ(p.registrationDate(), QStringLiteral("2024-01-01T00:00:00Z"));
}

TEST_F(ApiProviderTest, DerivedFeatureGetters) {
    ApiProvider p{service};
    // Only the first rate counts, and a half rounds up: 0.125 is 12.5 percent and becomes 13. The
    // value is exact in binary, so the half is a true one.
    setRates(p, {0.125, 0.5});
    EXPECT_EQ(p.firstCommissionPercent(), 13);
    // Levels are keyed from 0 by position, and an empty level keeps its entry with a count of 0.
    setDownline(p, Json{{"downline", Json::array({Json::array({1, 2, 3, 4}), Json::array(), Json::array({1, 2})})}});
    const QMap<int, int> counts = p.downlineCountsByLevel();
    EXPECT_EQ(counts, (QMap<int, int>{{0, 4}, {1, 0}, {2, 2}}));
    setDownline(p, Json{{"downline", Json::array({nullptr})}});
    EXPECT_EQ(p.downlineCountsByLevel(), (QMap<int, int>{{0, 0}}));
    // Gigabytes are cut, not rounded: just under 3 billion bytes still reports 2.
    setUsage(p, 2'999'999'999);
    EXPECT_EQ(p.monthUsageGb(), 2);
}

TEST_F(ApiProviderTest, UserEventsKeepOrSetTheBalance) {
    signIn({{"balance", 120}});
    ApiProvider p{service};
    EXPECT_EQ(p.balance(), 120);
    int changes = 0;
    QObject::connect(&p, &ApiProvider::changed, [&] { ++changes; });
    // Losing the user map drops the current user but keeps the balance at 120. A map that merely
    // lacks a balance, as published further down, sets it to 0.
    service.setUserMap(nullptr);
    service.publishUser();
    // The publication may arrive after publishUser() returns, so the test waits for the count.
    // Comparing for equality also catches a publication that notifies more than once before the
    // check.
    ASSERT_TRUE(test::waitUntil([&] { return changes == 1; }, 2s));
    EXPECT_FALSE(p.currentUser());
    EXPECT_EQ(p.balance(), 120);
    service.setUserMap(std::make_shared<const Json>(Json{{"id", "1"}}));
    service.publishUser();
    ASSERT_TRUE(test::waitUntil([&] { return changes == 2; }, 2s));
    EXPECT_EQ(p.balance(), 0);
}

TEST_F(ApiProviderTest, ResetForgetsEverythingBoundToTheAccount) {
    MemoryPreferences prefs;
    // Declared before the holder so that it outlives the holder it is attached to.
    AppCache cache{prefs, [](bool) {}};
    test::runTask(cache.whenLoaded());
    ApiProvider p{service};
    p.attachCache(&cache);
    // Asserted because the later check for missing bonuses would prove nothing if none had been
    // stored.
    ASSERT_TRUE(cache.setBonuses(Json::array({{{"name", "welcome_bonus"}}})));
    fillAccount(p);
    p.setErrorMessage(QStringLiteral("old"));
    // Leaves one operation open, to show that a reset returns to idle without waiting for the
    // matching setLoading(false).
    p.setLoading(true);
    p.resetAccountState();
    EXPECT_EQ(notices(p), 0u);
    EXPECT_EQ(unread(p), 0);
    EXPECT_EQ(walletId(p), QString());
    EXPECT_EQ(p.deviceLimit(), 10);
    EXPECT_TRUE(p.referralDomains().isEmpty());
    EXPECT_EQ(p.referralTierCount(), 0);
    EXPECT_FALSE(p.membership());
    EXPECT_EQ(p.monthUsageGb(), 0);
    EXPECT_EQ(p.balance(), 0);
    EXPECT_FALSE(p.errorMessage());
    EXPECT_FALSE(p.isLoading());
    EXPECT_FALSE(cache.cachedBonuses());
    // The legal documents belong to the device. So does the zone, but the cache's clearing
    // removed the stored one and the holder follows it to the automatic choice.
    EXPECT_EQ(p.selectedZone(), QStringLiteral("Auto"));
    EXPECT_EQ(legal(p), 1u);
}

TEST_F(ApiProviderTest, BusyWhileAnyOperationRunsAndErrorsClearOnStart) {
    ApiProvider p{service};
    p.setErrorMessage(QStringLiteral("earlier failure"));
    p.setLoading(true);
    EXPECT_FALSE(p.errorMessage());
    p.setLoading(true);
    // Two operations have started and one has ended, so one is still running and the holder stays
    // busy.
    p.setLoading(false);
    EXPECT_TRUE(p.isLoading());
    p.setLoading(false);
    EXPECT_FALSE(p.isLoading());
    p.setLoading(false);  // an extra end does not go below idle
    // Had the extra end taken the count to -1, this start would only bring it back to 0 and the
    // holder would look idle.
    p.setLoading(true);
    EXPECT_TRUE(p.isLoading());
    p.setErrorMessage(QStringLiteral("kept"));
    // Unlike setLoading(true), this start leaves the earlier message in place.
    p.setLoadingKeepError(true);
    EXPECT_EQ(p.errorMessage(), QStringLiteral("kept"));
}

TEST_F(ApiProviderTest, AttachingALoadedCacheHandsOverItsDeviceDescriptorAndFollowsItsChanges) {
    MemoryPreferences prefs;
    AppCache cache{prefs, [](bool) {}};
    test::runTask(cache.whenLoaded());
    ApiProvider p{service};
    int changes = 0;
    // Connected before attachCache(), so a notification sent while attaching would be counted.
    QObject::connect(&p, &ApiProvider::changed, [&] { ++changes; });
    p.attachCache(&cache);
    ASSERT_TRUE(service.deviceDescriptor());
    EXPECT_EQ(service.deviceDescriptor(), cache.deviceDescriptor());
    EXPECT_EQ(changes, 0);  // attaching tells nobody
    // The count is checked right after the call with no wait, so the holder has to pass the change
    // on before toggleTheme() returns.
    cache.toggleTheme();
    EXPECT_EQ(changes, 1);  // every change of the cache is followed by one of the holder
    EXPECT_TRUE(p.isCachedMembershipExpired());
}

TEST_F(ApiProviderTest, FindAccountProviderWalksUpToTheFirstHolder) {
    ApiProvider p{service};
    // Parents are declared before their children, so each child is destroyed first and detaches
    // itself. In the other order a parent would delete a widget that lives on the stack.
    QWidget root;
    QWidget middle(&root);
    QWidget leaf(&middle);
    EXPECT_EQ(ApiProvider::findAccountProvider(&leaf), nullptr);
    QObject notAHolder;
    // The nearer widget carries the property with an object of another type. The walk must pass
    // over it and go on to the root instead of stopping or casting it blindly.
    middle.setProperty("accountProvider", QVariant::fromValue<QObject *>(&notAHolder));
    root.setProperty("accountProvider", QVariant::fromValue<QObject *>(&p));
    EXPECT_EQ(ApiProvider::findAccountProvider(&leaf), &p);
}

}  // namespace
}  // namespace orvo
