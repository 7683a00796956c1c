#include "tests/screens/screen_host.h"

#include "app/l10n/app_localizations.h"
#include "app/screens/connect/landing_panel.h"
#include "app/screens/connect/landing_screen.h"
#include "app/service/api/device_descriptor.h"
#include "app/service/core/startup_trace.h"
#include "app/service/core/timings.h"
#include "app/service/facade/api_service.h"
#include "app/service/holder/api_provider.h"
#include "app/service/holder/app_cache.h"
#include "app/service/storage/session_store.h"
#include "app/shell/app_root.h"
#include "app/shell/app_router.h"
#include "app/vpn/core_channel.h"
#include "app/vpn/dorn_provider.h"
#include "platform/engine/messenger.h"
#include "tests/support/fake_connectivity_monitor.h"
#include "tests/support/log_capture.h"
#include "tests/support/run_task.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtWidgets/QLabel>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <ostream>

using namespace std::chrono_literals;

namespace orvo {
namespace {

using Json = nlohmann::ordered_json;

const QString kDashboard = QStringLiteral("/dashboard");
const QString kLanding = QStringLiteral("landing");
const QByteArray kProfile = "/v1/user";
const QByteArray kGuest = "/v1/auth/register";
const QByteArray kBonus = "/v1/bonus";
const QByteArray kPublicBonus = "/v1/public/bonus";
const QByteArray kBootstrap = "/v1/bootstrap";
const QByteArray kSignedInUser = R"({"id": "u1", "email": "a@b.test", "status": "active"})";
// Far past every shortened limit below, and short enough for the background work that
// outlives a case to end soon after.
constexpr auto kSlow = 1500ms;
const QByteArray kOneBonus = R"([{"name": "refer_bonus", "days": 3}])";

QWidget *landingPage(const RouteState &) { return new LandingScreen; }

QStringList sorted(QSet<QString> ids) {
    QStringList list(ids.begin(), ids.end());
    list.sort();
    return list;
}

// What the screen had done when the router went to the dashboard.
struct AtDashboard {
    bool reached = false;
    QStringList ready;
    bool startupRunning = false;
    int bonusRequests = 0;
};

struct Landing : test::ScreenHost {
    AtDashboard atDashboard;

    void SetUp() override {
        ScreenHost::SetUp();
        StartupTrace::reset();
        Timings &t = timings();
        // Far beyond what the double's prompt answers take, even on a loaded machine; a
        // case that runs past a limit shortens it and delays the answer well beyond.
        t.landingCacheWait = 500ms;
        t.landingStartupWait = 5s;
        t.landingSessionWait = 5s;
        t.landingGuestWait = 5s;
        t.landingBonusWait = 5s;
        t.landingFade = 20ms;
        t.landingCheckChange = 5ms;
        registerPage(kLanding, landingPage);
        // The service's answers unless a case says otherwise: the session holds, the guest
        // registration is refused, and there is one bonus.
        answer("POST", QString::fromLatin1(kProfile), 0, kSignedInUser);
        answer("POST", QString::fromLatin1(kGuest), 500);
        answer("GET", QString::fromLatin1(kBonus), 0, kOneBonus);
        answer("POST", QString::fromLatin1(kPublicBonus), 0, kOneBonus);
    }
    void TearDown() override {
        setMachineInfoSourceForTesting({});
        ScreenHost::TearDown();
    }

    void cachedMembership() {
        seedCache([](AppCache &cache) {
            cache.setMembership(Json{{"id", "m1"}, {"expired_at", "2099-01-01T00:00:00Z"}});
        });
    }
    // The machine's information is slow to come the first time it is asked for: the
    // cache's load takes that long.
    void slowCacheLoad(std::chrono::milliseconds delay) {
        auto first = std::make_shared<bool>(true);
        setMachineInfoSourceForTesting([first, delay] {
            if (*first) {
                *first = false;
                QEventLoop loop;
                QTimer::singleShot(delay, &loop, &QEventLoop::quit);
                loop.exec();
            }
            return MachineInfo{QStringLiteral("Test Machine"), QStringLiteral("serial"), QStringLiteral("linux 6.1")};
        });
    }

    void startAndRecord() {
        start();
        QObject::connect(&router(), &AppRouter::locationChanged, &router(), [this](const QString &location) {
            if (location != kDashboard || atDashboard.reached) return;
            atDashboard.reached = true;
            if (auto *screen = qobject_cast<LandingScreen *>(find(QStringLiteral("landing-screen"))))
                atDashboard.ready = sorted(screen->readyChecks());
            atDashboard.startupRunning = api().isStartupRunning();
            atDashboard.bonusRequests = bonusRequests();
        });
    }
    // The start-up and what the landing left running behind it have ended.
    bool backgroundEnded() {
        return waitUntil([this] { return !api().isStartupRunning(); }, 10s) && (settle(kSlow + 500ms), true);
    }
    int bonusRequests() const { return requestsTo(kBonus) + requestsTo(kPublicBonus); }
    int firstIndexOf(const QByteArray &path) const {
        const QList<test::RecordedRequest> all = const_cast<Landing *>(this)->service().requests();
        for (int i = 0; i < all.size(); ++i)
            if (all[i].path == path) return i;
        return -1;
    }
};

// ---- The checks, path by path

struct Case {
    const char *name;
    std::function<void(Landing &)> world;
    QStringList readyAtDashboard;
    // The dashboard opened while the start-up still ran (it did not wait for the network).
    bool startupRunningAtDashboard;
    // Requests that reached the double by the end, the background's included.
    bool sessionCheck;
    bool guest;
    bool bonus;
};
void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

const QStringList kAll = {"account", "app", "privacy", "simulation"};
const QStringList kLocal = {"app", "simulation"};

const Case kCases[] = {
    {"FastPath",
     [](Landing &l) {
         l.restoreSession(kSignedInUser);
         l.cachedMembership();
         // The session check is slow: the dashboard does not wait for it.
         l.answer("POST", QString::fromLatin1(kProfile), 0, kSignedInUser, kSlow);
     },
     kAll, true, true, false, true},
    {"CacheSlowerThanItsLimitTakesTheSlowPath",
     [](Landing &l) {
         l.restoreSession(kSignedInUser);
         l.cachedMembership();
         l.slowCacheLoad(kSlow);
     },
     kAll, false, true, false, true},
    {"StartupFailingAtOnce",
     [](Landing &l) {
         // The endpoint refuses, and discovery finds no network to look further.
         l.service().refuseHost(QStringLiteral("api.good.orvo.test"));
         l.connectivity().set({});
     },
     kLocal, false, false, false, false},
    {"StartupSlowerThanItsLimit",
     [](Landing &l) {
         l.timings().landingStartupWait = 300ms;
         l.service().route("POST", QString::fromLatin1(kBootstrap),
                           test::DoubleReply::json(R"({"code": 0, "message": "ok", "data": {}})").afterHead(kSlow),
                           QStringLiteral("api.good.orvo.test"));
     },
     kLocal, true, false, true, true},
    {"EndpointUnavailable",
     [](Landing &l) { l.service().refuseHost(QStringLiteral("api.good.orvo.test")); },
     kLocal, false, false, false, false},
    {"SignedOutGetsAGuestBeforeTheBonuses", [](Landing &) {}, {"account", "app", "privacy", "simulation"}, false,
     false, true, true},
    {"SessionCheckPastItsLimitMakesNoGuest",
     [](Landing &l) {
         // A token from an earlier run without its user. The start-up's check is refused
         // at once, so nobody is signed in; the landing's own check is answered only after
         // it stopped waiting.
         ASSERT_TRUE(test::runTask(l.api().sessionStore()->setString(SessionStore::kAuthToken, QStringLiteral("tok"))));
         l.timings().landingSessionWait = 300ms;
         auto checks = std::make_shared<int>(0);
         l.service().routeHandler("POST", QString::fromLatin1(kProfile), [checks](const test::RecordedRequest &) {
             const bool first = ++*checks == 1;
             const Json body{{"code", first ? 500 : 0},
                             {"message", first ? "busy" : "ok"},
                             {"data", first ? Json() : Json::parse(kSignedInUser.toStdString())}};
             return test::DoubleReply::json(QByteArray::fromStdString(body.dump())).afterHead(first ? 0ms : kSlow);
         });
     },
     kAll, false, true, false, true},
    {"SignedInNeedsNoGuest", [](Landing &l) { l.restoreSession(kSignedInUser); }, kAll, false, true, false, true},
    {"EmptyBonusListLeavesPrivacyWaiting",
     [](Landing &l) {
         l.restoreSession(kSignedInUser);
         l.answer("GET", QString::fromLatin1(kBonus), 0, "[]");
     },
     {"account", "app", "simulation"}, false, true, false, true},
};

struct LandingPaths : Landing, ::testing::WithParamInterface<Case> {};

TEST_P(LandingPaths, MarkTheChecksAndOpenTheDashboard) {
    const Case &c = GetParam();
    test::LogCapture log;
    c.world(*this);
    if (HasFatalFailure()) return;
    startAndRecord();
    ASSERT_TRUE(waitForLocation(kDashboard, 10s)) << "at " << location().toStdString();
    EXPECT_TRUE(StartupTrace::has(QStringLiteral("landing first frame")));
    EXPECT_EQ(atDashboard.ready, c.readyAtDashboard);
    EXPECT_EQ(atDashboard.startupRunning, c.startupRunningAtDashboard);

    ASSERT_TRUE(backgroundEnded());
    EXPECT_EQ(requestsTo(kProfile) > 0, c.sessionCheck) << "session check";
    EXPECT_EQ(requests("POST", kGuest) > 0, c.guest) << "guest";
    if (!c.guest) {
        // Not even tried: a try the service's session stands down still says so.
        EXPECT_FALSE(log.contains(QStringLiteral("guest bootstrap"))) << log.all().toStdString();
        EXPECT_FALSE(log.contains(QStringLiteral("guest account"))) << log.all().toStdString();
    }
    EXPECT_EQ(bonusRequests() > 0, c.bonus) << "bonus";
    if (c.guest && c.bonus) {
        EXPECT_LT(firstIndexOf(kGuest), firstIndexOf(kPublicBonus));
    }
    // The dashboard stays: nothing navigates again.
    EXPECT_EQ(location(), kDashboard);
}

INSTANTIATE_TEST_SUITE_P(Landing, LandingPaths, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- Without an account holder

struct Bare {
    const char *name;
    bool tunnelHolder;
    QStringList ready;
};
void PrintTo(const Bare &c, std::ostream *os) { *os << c.name; }

struct LandingAlone : Landing, ::testing::WithParamInterface<Bare> {};

TEST_P(LandingAlone, MarksOnlyWhatItFindsAndMovesOnAfterTheFirstFrame) {
    platform::Messenger messenger;
    CoreChannel core(&messenger);
    QWidget window;
    if (GetParam().tunnelHolder) new DornProvider(&core, &window);
    auto *router = new AppRouter(&window);
    window.resize(900, 700);
    router->resize(window.size());
    QStringList readyAtDashboard;
    QObject::connect(router, &AppRouter::locationChanged, router, [&](const QString &location) {
        if (location != kDashboard) return;
        if (auto *screen = window.findChild<LandingScreen *>()) readyAtDashboard = sorted(screen->readyChecks());
    });
    router->go(QStringLiteral("/"));
    window.show();
    ASSERT_TRUE(waitUntil([&] { return router->location() == kDashboard; }));
    EXPECT_EQ(readyAtDashboard, GetParam().ready);
    EXPECT_TRUE(service().requests().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Landing, LandingAlone,
                         ::testing::Values(Bare{"NoHolders", false, {"app"}},
                                           Bare{"TunnelHolderOnly", true, {"app", "simulation"}}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- The view

struct LandingView : Landing {
    // Keeps the screen on "/" for a while: the start-up answers late and the screen waits.
    void holdOnLanding() {
        timings().landingStartupWait = 10s;
        service().route("POST", QString::fromLatin1(kBootstrap),
                        test::DoubleReply::json(R"({"code": 0, "message": "ok", "data": {}})").afterHead(kSlow),
                        QStringLiteral("api.good.orvo.test"));
    }
    LandingScreen *screen() { return qobject_cast<LandingScreen *>(find(QStringLiteral("landing-screen"))); }
};

struct Footer : LandingView, ::testing::WithParamInterface<QString> {
    QString saved = QCoreApplication::applicationVersion();
    ~Footer() override { QCoreApplication::setApplicationVersion(saved); }
};

TEST_P(Footer, ShowsTheVersionOnlyWhenOneIsKnown) {
    const QString version = GetParam();
    QCoreApplication::setApplicationVersion(version);
    holdOnLanding();
    start();
    // The version comes with the cache's load, after the screen was built.
    ASSERT_TRUE(waitUntil([&] { return cache().isLoaded(); }));
    settle();
    auto *footer = qobject_cast<QLabel *>(find(QStringLiteral("landing-version")));
    ASSERT_NE(footer, nullptr);
    ASSERT_EQ(location(), QStringLiteral("/"));
    EXPECT_EQ(footer->isVisible(), !version.isEmpty());
    if (!version.isEmpty()) {
        EXPECT_EQ(footer->text(), QStringLiteral("v") + version);
    }
}

INSTANTIATE_TEST_SUITE_P(Landing, Footer, ::testing::Values(QStringLiteral("2.4.1"), QString()),
                         [](const auto &info) { return info.param.isEmpty() ? std::string("None") : std::string("Known"); });

TEST_F(LandingView, ChecksCarryTheirLabelsAndStatesForAssistiveTechnology) {
    holdOnLanding();
    start();
    ASSERT_NE(waitFor(QStringLiteral("landing-icon-status")), nullptr);
    ASSERT_TRUE(waitUntil([&] { return screen() && screen()->isReady(QStringLiteral("app")); }));
    QWidget *app = find(QStringLiteral("landing-check-app"));
    QWidget *account = find(QStringLiteral("landing-check-account"));
    ASSERT_TRUE(app && account);
    EXPECT_EQ(app->accessibleName(), QStringLiteral("App ready"));
    EXPECT_EQ(app->accessibleDescription(), QStringLiteral("ready"));
    EXPECT_EQ(account->accessibleName(), QStringLiteral("Account service"));
    EXPECT_EQ(account->accessibleDescription(), QStringLiteral("waiting"));

    // Another language: the labels follow it.
    cache().setLanguage(QStringLiteral("zh"));
    const auto zh = AppLocalizations::forLocale(Locale(QStringLiteral("zh")));
    ASSERT_TRUE(waitUntil([&] { return app->accessibleName() == zh->landingCheckApp(); }));
    EXPECT_EQ(find(QStringLiteral("landing-check-simulation"))->accessibleName(), zh->landingCheckSimulation());
}

TEST_F(LandingView, AScreenGoneMidWaitNavigatesNothing) {
    holdOnLanding();
    start();
    ASSERT_TRUE(waitUntil([&] { return api().isStartupRunning() && screen() && screen()->isReady(QStringLiteral("app")); }));
    QPointer<LandingScreen> gone = screen();
    router().go(QStringLiteral("/login"));
    ASSERT_TRUE(waitUntil([&] { return gone.isNull(); }));
    ASSERT_TRUE(backgroundEnded());
    EXPECT_EQ(location(), QStringLiteral("/login"));
    // Nothing the screen would have started after its wait ran: no session check of its own,
    // no guest account, no bonus list.
    EXPECT_EQ(requests("POST", kGuest), 0);
    EXPECT_EQ(bonusRequests(), 0);
}

}  // namespace
}  // namespace orvo
