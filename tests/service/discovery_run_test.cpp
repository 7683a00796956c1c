/*
 * Runs whole discovery passes against an HTTP double and checks where they end up. Each test
 * builds a Rig, writes preferences, restores or initialises the discovery object, routes the hosts
 * that should answer, and then calls runOnce. The outcome is read back from four places: the
 * current endpoint, the stored keys, the emitted statuses, and the requests the double recorded.
 * Order matters: stored values go in before initialize, and routes before the run. Many checks
 * compare whole log lines, so rewording a log message in the discovery code breaks tests here.
 */
#include "app/service/discovery/discovery_run.h"

#include "app/service/core/clock.h"
#include "app/service/discovery/endpoint_discovery.h"
#include "app/service/requests/network_manager.h"
#include "app/service/storage/preferences.h"
#include "app/service/transport/shared_http_client.h"
#include "app/service/discovery/signposts.h"
#include "tests/service/discovery_settings.h"
#include "tests/support/fake_connectivity_monitor.h"
#include "tests/support/run_task.h"
#include "tests/support/scoped_timings.h"
#include "tests/support/service_double.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace orvo {
namespace {

using test::kGoodKey;
using test::seedOf;
using test::seededEndpointSettings;
using test::signpostSettings;

QString hostOf(const QByteArray &label) { return QStringLiteral("api.%1.orvo.test").arg(QString::fromLatin1(label)); }
QString urlOf(const QByteArray &label) { return QStringLiteral("https://%1/v1").arg(hostOf(label)); }

const QString kKeyPath = QStringLiteral("/v1/ed25519.pub");
const QString kInitialHost = QStringLiteral("initial.orvo.test");
const QString kInitialUrl = QStringLiteral("https://initial.orvo.test/v1");

const QList<ProxyMirror> kMirrors = {{QStringLiteral("Mirror A"), QStringLiteral("https://mirror-a.test")}};

// Everything one process of discovery needs, against the service double. Nothing is
// routed at first: every signpost and every endpoint answers 404.
struct Rig {
    // Members are built in this order and destroyed in reverse. The default store is a file inside
    // dir, so dir comes before prefs. The signposts take the discovery object, and the run takes
    // both, so they follow it. Moving one of these lines can leave a member using something not
    // yet built or already gone.
    test::ScopedTimings timings{Timings()};
    test::ScopedClockOffset clock;
    test::ServiceDouble service;
    test::FakeConnectivityMonitor monitor;
    test::TempDir dir;
    std::unique_ptr<Preferences> prefs;
    EndpointDiscovery discovery;
    Signposts signposts{discovery, signpostSettings(kMirrors)};
    DiscoveryRun run{discovery, signposts, kInitialUrl};
    // Filled by the signal handler in order of emission. Tests that compare the exact sequence
    // clear it after the restore, so that only the run's own statuses are left.
    QList<NetworkStatus> statuses;
    int stepEvents = 0;

    // A non-empty override text configures a fixed endpoint. A store passed in replaces the INI
    // file, which is how a test injects a store whose writes fail.
    explicit Rig(QString overrideText = {}, std::unique_ptr<Preferences> store = nullptr)
        : prefs(store ? std::move(store) : std::make_unique<IniPreferences>(dir.filePath(QStringLiteral("p.ini")))),
          discovery(seededEndpointSettings(std::move(overrideText))) {
        // Waits are cut to fractions of a second, but their relation to the probes counts: a 700
        // ms probe must pass the 300 ms slowProbe limit, and an immediate one must not.
        timings.timings().discoveryRequest = 3s;
        timings.timings().slowProbe = 300ms;
        timings.timings().seedPoolGrace = 300ms;
        timings.timings().seedPoolRefreshDelay = 100ms;
        service.install();
        QObject::connect(&discovery, &EndpointDiscovery::statusChanged, [this](NetworkStatus s) { statuses << s; });
        QObject::connect(&discovery, &EndpointDiscovery::stepStarted, [this](DiscoveryStepType) { ++stepEvents; });
        // Past the first-run bypass, and the seed pool just refreshed, unless a test says otherwise.
        prefs->setInt(DiscoveryRun::kAppOpenCountKey, 100);
        // Stamped with the present time so that the daily seed pool refresh is not due. Without
        // it, background signpost requests could turn up in tests that expect none.
        prefs->setInt(Signposts::kSeedPoolRefreshedAtKey, Clock::nowMs());
    }
    // The signal handlers write to statuses and stepEvents, which are destroyed before discovery
    // is. Settling first lets an active run finish while those members still exist.
    ~Rig() { settle(); }

    // The endpoint of the last launch, restored as at start-up.
    void restore(const QByteArray &label) {
        // The key has to be in the store before initialize reads it. A failed ASSERT in this
        // helper returns from the helper only, so the calling test carries on after the failure is
        // recorded.
        prefs->setString(EndpointDiscovery::kStoredEndpointKey, seedOf(label));
        ASSERT_TRUE(test::runTask(discovery.initialize(*prefs)));
    }
    void initialize() { ASSERT_TRUE(test::runTask(discovery.initialize(*prefs))); }
    // Verification means fetching the key file from a host and getting the good key. The route is
    // bound to one host, so others keep answering 404 and fail. Routing the same path again later
    // changes the answer, as the tests with a 500 reply do.
    void verifies(const QString &host) { service.route("GET", kKeyPath, test::DoubleReply::json(kGoodKey), host); }
    // Sets up the chain a full run follows: the trace reply gives location and data centre, the
    // short link redirects, and the redirect target serves the pool text. The endpoints named in
    // the pool still fail until verifies is called for their hosts.
    void signpostsAnswer(const QByteArray &pool) {
        service.route("GET", QStringLiteral("/cdn-cgi/trace"),
                      test::DoubleReply::text("ip=203.0.113.7\nloc=NL\ncolo=AMS\n", "text/plain"));
        test::DoubleReply redirect = test::DoubleReply::text("", "text/html", 302);
        // The path of this address has to match the route below. Its segments are also what the
        // run logs as parsed values: org, repo, main and seeds.txt become Org, Repo, Branch and
        // File.
        redirect.headers.append(std::pair<QByteArray, QByteArray>("Location", "https://raw.test/org/repo/main/seeds.txt"));
        service.route("GET", QStringLiteral("/pool"), redirect, QStringLiteral("short.test"));
        service.route("GET", QStringLiteral("/org/repo/main/seeds.txt"), test::DoubleReply::text(pool, "text/plain"),
                      QStringLiteral("raw.test"));
    }
    // With the default empty probe the stored endpoint is judged by a key request instead of by a
    // callback.
    void runOnce(DiscoveryProbe probe = {}) { ASSERT_TRUE(test::runTask(run.run(std::move(probe)), 30s)); }
    void settle() {
        EXPECT_TRUE(test::waitUntil([this] { return !discovery.isRunning() && SharedHttpClient::current()->inFlight() == 0; }, 15s));
        // The predicate is never true, so this waits out the full 50 ms after the run and its
        // requests have ended. Its result is ignored because it can only be a timeout.
        test::waitUntil([] { return false; }, 50ms);
    }
    QStringList texts() const {
        QStringList out;
        // Cuts each line after its first "] ", which removes the leading bracketed prefix but
        // keeps a later tag such as "[Step 1/7]". The +2 skips the bracket and the space, so a
        // line without that prefix would lose its first character.
        for (const QString &line : discovery.runLog()) out << line.mid(line.indexOf(QLatin1String("] ")) + 2);
        return out;
    }
    // Matches a whole line, not a part of one, so the expected text must include any step tag in
    // front.
    bool logged(const QString &text) const { return texts().contains(text); }
    // Gives the first occurrence, or -1 when the line is absent. Tests use it both to compare
    // order and, with >= 0, to check presence.
    int indexOf(const QString &text) const { return int(texts().indexOf(text)); }
    // Lists one host per recorded request, repeats included, leaving out the api hosts and the
    // initial host. A configured endpoint such as fixed.orvo.test is therefore listed too, which
    // the override test relies on.
    QStringList signpostHosts() const {
        QStringList out;
        for (const auto &r : service.requests())
            if (!r.host.startsWith(QLatin1String("api.")) && r.host != kInitialHost) out << r.host;
        return out;
    }
    // Tells a key check from a probe: a probe made by answering sends no request, so a count of 0
    // shows that the callback decided, and 1 shows a single real verification.
    int keyRequestsTo(const QString &host) const {
        int n = 0;
        for (const auto &r : service.requestsTo(kKeyPath.toLatin1())) n += r.host == host;
        return n;
    }
};

// Builds a probe with a fixed answer, an optional delay and an optional record of the URLs it was
// given. The captures live in the closure and not in the coroutine frame, so the probe must stay
// alive until its task ends, and the list behind asked must outlive it.
DiscoveryProbe answering(bool answer, std::chrono::milliseconds after = 0ms, QStringList *asked = nullptr) {
    return [answer, after, asked](QString url) -> QCoro::Task<bool> {
        if (asked) *asked << url;
        if (after > 0ms) {
            // Nothing sets this result, so waiting on it ends only at the timeout. That makes it a
            // delay which suspends the coroutine instead of blocking the thread.
            SharedResult<bool> never;
            co_await never.wait(after);
        }
        co_return answer;
    };
}

TEST(DiscoveryRunTest, ASecondRunWhileOneIsActiveIsSkipped) {
    Rig rig;
    rig.restore("cached");
    SharedResult<bool> gate;
    // The gate is captured by copy, yet setting the original further down releases this wait,
    // because copies share one state. A wait that ends without a value counts as no answer.
    DiscoveryProbe held = [gate](QString) -> QCoro::Task<bool> { co_return (co_await gate.wait()).value_or(false); };
    bool firstDone = false;
    test::spawn([&rig, &firstDone, held]() -> QCoro::Task<void> {
        co_await rig.run.run(held);
        firstDone = true;
    });
    // The first run must be under way before the second call, or the second would become the
    // active run and hang on nothing, proving no skip.
    ASSERT_TRUE(test::waitUntil([&] { return rig.discovery.isRunning(); }));
    const auto statusesBefore = rig.statuses;

    rig.runOnce(answering(true));  // returns at once, without waiting for the active run
    EXPECT_TRUE(rig.discovery.isRunning());
    EXPECT_TRUE(rig.logged(QStringLiteral("Discovery already in progress, skipping")));
    // A skipped call leaves no trace but its log line: no status is emitted and the run count
    // stays at 1.
    EXPECT_EQ(rig.statuses, statusesBefore);
    EXPECT_EQ(rig.run.runCount(), 1);

    // The stored endpoint now answers, so the first run completes normally, which shows that the
    // skipped call did not disturb it.
    gate.set(true);
    ASSERT_TRUE(test::waitUntil([&] { return firstDone; }));
    EXPECT_EQ(rig.texts().last(), QStringLiteral("========== Discovery Complete (Cached endpoint first) =========="));
}

TEST(DiscoveryRunTest, ACachedEndpointThatAnswersFirstTouchesNoSignpost) {
    struct Case {
        const char *name;
        bool withProbe;
    };
    for (const Case c : {Case{"the start-up probe", true}, Case{"the key check", false}}) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.timings.timings().slowProbe = 10s;  // a loaded machine must not make the answer slow
        rig.restore("cached");
        rig.verifies(hostOf("cached"));
        // Drops whatever the restore reported, so the exact sequence and the step count below
        // belong to the run alone.
        rig.statuses.clear();
        rig.stepEvents = 0;
        QStringList asked;
        rig.runOnce(c.withProbe ? answering(true, 0ms, &asked) : DiscoveryProbe());

        if (c.withProbe) {
            EXPECT_EQ(asked, QStringList{urlOf("cached")});
        }
        // The probe replaces the key request; it does not come on top of it. With a probe the host
        // sees no key request, without one it sees exactly one.
        EXPECT_EQ(rig.keyRequestsTo(hostOf("cached")), c.withProbe ? 0 : 1);
        EXPECT_TRUE(rig.signpostHosts().isEmpty()) << rig.signpostHosts().join(' ').toStdString();
        EXPECT_EQ(rig.discovery.currentEndpoint(), urlOf("cached"));
        EXPECT_FALSE(rig.discovery.lastFailure());
        EXPECT_FALSE(rig.discovery.isOffline());
        EXPECT_FALSE(rig.discovery.isRunning());
        EXPECT_EQ(rig.statuses, (QList<NetworkStatus>{NetworkStatus::discovering, NetworkStatus::connected}));
        EXPECT_EQ(rig.stepEvents, 8);  // the question, the five steps, two more
        // The launch is counted even when the stored endpoint wins at once: the Rig seeds 100 and
        // one run makes it 101.
        EXPECT_EQ(rig.prefs->getInt(DiscoveryRun::kAppOpenCountKey), 101);
        EXPECT_EQ(rig.texts().last(), QStringLiteral("========== Discovery Complete (Cached endpoint first) =========="));
        EXPECT_FALSE(rig.run.hasFallbackCheck());
    }
}

TEST(DiscoveryRunTest, ASlowProbeStartsTheFallbackCheckWhoseAnswerIsUsedWithoutANewRequest) {
    struct Case {
        const char *name;
        std::chrono::milliseconds probeTime;
        bool slowLine;
    };
    for (const Case c : {Case{"slow probe", 700ms, true}, Case{"quick probe", 0ms, false}}) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.restore("cached");
        // The list holds three fallbacks, and fbone is left unrouted and fails. Of the two that
        // verify, fbtwo comes first in priority and has to win over fbthree.
        rig.verifies(hostOf("fbtwo"));
        rig.verifies(hostOf("fbthree"));
        rig.runOnce(answering(false, c.probeTime));

        const int slow = rig.indexOf(QStringLiteral("[Cached-first] Cached endpoint is slow, pre-verifying the fallback list in parallel"));
        const int gaveUp = rig.indexOf(QStringLiteral("[Cached-first] Cached endpoint did not answer - running the full discovery pipeline"));
        // At 700 ms the probe outlasts the 300 ms limit, so the slow line appears before the run
        // gives up on the endpoint. A probe that fails at once never reaches the limit and leaves
        // slow at -1.
        EXPECT_EQ(slow >= 0, c.slowLine);
        if (c.slowLine) {
            EXPECT_LT(slow, gaveUp);
        }
        // The fallback check starts at different moments: during the wait when the probe is slow,
        // otherwise before Step 1 of the full pipeline.
        EXPECT_LT(rig.indexOf(QStringLiteral("[Fallback] Pre-verifying 3 fallback endpoint(s) in background...")),
                  c.slowLine ? gaveUp : rig.indexOf(QStringLiteral("[Step 1/7] Detecting network connection type...")));
        // The cached endpoint fails Step 6 too; the first verified fallback in priority order is taken.
        EXPECT_TRUE(rig.logged(QStringLiteral("[Step 6/7] Using pre-verified fallback %1 (no additional network call)")
                                   .arg(seedOf("fbtwo"))));
        // One request in total shows that Step 6 took the answer of the background check and did
        // not ask the host again.
        EXPECT_EQ(rig.keyRequestsTo(hostOf("fbtwo")), 1);
        EXPECT_EQ(rig.discovery.currentEndpoint(), urlOf("fbtwo"));
        EXPECT_EQ(rig.prefs->getString(EndpointDiscovery::kStoredEndpointKey), seedOf("fbtwo"));
        EXPECT_EQ(rig.texts().at(rig.texts().size() - 2), QStringLiteral("========== Discovery Complete (Fallback) =========="));
        EXPECT_EQ(rig.texts().last(), QStringLiteral("========== Discovery Process Ended =========="));
        EXPECT_FALSE(rig.discovery.lastFailure());  // the fallback clears the signposts' failure
    }
}

TEST(DiscoveryRunTest, TheFirstLaunchesTryTheInitialEndpoint) {
    struct Case {
        const char *name;
        // An empty value means that the key is removed, as on a new installation; the count then
        // starts from 0 and becomes 1.
        std::optional<qint64> storedCount;
        bool cached;  // a stored endpoint whose probe fails
        bool initialVerifies;
        qint64 countAfter;
        bool bypassed;
    };
    // The count is raised first and compared with 20 afterwards. A stored 19 becomes 20 and no
    // longer qualifies, while a stored 5 becomes 6 and does. The third case qualifies with 4 but
    // falls through because the initial host does not verify.
    const Case cases[] = {
        {"first launch", std::nullopt, false, true, 1, true},
        {"failed cached endpoint is forgotten", 5, true, true, 6, true},
        {"initial endpoint down", 3, false, false, 4, false},
        {"twentieth launch", 19, false, true, 20, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        // The Rig has already seeded 100, which is past the threshold, so each case has to
        // overwrite or remove it.
        if (c.storedCount) rig.prefs->setInt(DiscoveryRun::kAppOpenCountKey, *c.storedCount);
        else rig.prefs->remove(DiscoveryRun::kAppOpenCountKey);
        if (c.cached) rig.restore("cached");
        else rig.initialize();
        if (c.initialVerifies) rig.verifies(kInitialHost);
        rig.runOnce(answering(false));

        EXPECT_EQ(rig.prefs->getInt(DiscoveryRun::kAppOpenCountKey), c.countAfter);
        EXPECT_TRUE(rig.logged(QStringLiteral("App open count: %1 (bypass threshold: 20)").arg(c.countAfter)));
        EXPECT_EQ(rig.keyRequestsTo(kInitialHost), c.countAfter < 20 ? 1 : 0);
        const bool bypassedBanner = rig.logged(QStringLiteral("========== Discovery Bypassed (Initial Endpoint Verified) =========="));
        EXPECT_EQ(bypassedBanner, c.bypassed);
        if (c.bypassed) {
            // A bypass makes the initial endpoint current without storing it, and an endpoint
            // stored earlier is removed. A later launch therefore does not start from the one that
            // failed.
            EXPECT_EQ(rig.discovery.currentEndpoint(), kInitialUrl);
            EXPECT_TRUE(rig.signpostHosts().isEmpty());
            EXPECT_FALSE(rig.prefs->contains(EndpointDiscovery::kStoredEndpointKey));
            EXPECT_EQ(rig.logged(QStringLiteral("Cached endpoint failed its probe and the initial endpoint verified - "
                                                "forgetting the persisted endpoint")),
                      c.cached);
        } else {
            EXPECT_TRUE(rig.logged(QStringLiteral("[Step 1/7] Detecting network connection type...")));
            // The failure line appears only if the initial endpoint was actually tried: it is
            // expected at count 4 but not at 20, where the check is skipped.
            EXPECT_EQ(rig.logged(QStringLiteral("Initial endpoint verification FAILED, falling through to full discovery")),
                      c.countAfter < 20);
        }
    }
}

TEST(DiscoveryRunTest, NoNetworkKeepsTheEndpointAndEndsOffline) {
    Rig rig;
    rig.restore("cached");
    rig.monitor.set({ConnectionKind::none});
    rig.statuses.clear();
    // The failing probe pushes the run past the stored endpoint and into Step 1, where the missing
    // network stops it before any signpost is asked.
    rig.runOnce(answering(false));

    EXPECT_EQ(rig.discovery.currentEndpoint(), urlOf("cached"));
    EXPECT_TRUE(rig.discovery.isOffline());
    ASSERT_TRUE(rig.discovery.lastFailure());
    EXPECT_EQ(rig.discovery.lastFailure()->toString(),
              QStringLiteral("DiscoveryFailure(reason: DiscoveryFailureReason.noNetwork, detail: null)"));
    EXPECT_EQ(rig.statuses, (QList<NetworkStatus>{NetworkStatus::discovering, NetworkStatus::offline}));
    EXPECT_TRUE(rig.signpostHosts().isEmpty());
    // Unlike a failed verification in Step 6, a run without a network leaves both the current
    // endpoint and the stored seed as they were.
    EXPECT_EQ(rig.prefs->getString(EndpointDiscovery::kStoredEndpointKey), seedOf("cached"));
    const QStringList t = rig.texts();
    EXPECT_EQ(t.at(t.size() - 2), QStringLiteral("[Step 1/7] FAILED - No network connection detected"));
    EXPECT_EQ(t.last(), QStringLiteral("========== Discovery Process Ended =========="));
}

TEST(DiscoveryRunTest, TheLastLineOfThePoolWinsAndIsStored) {
    Rig rig;
    rig.initialize();
    // The pool mixes a CRLF ending, a blank line, leading and trailing spaces. Parsing has to
    // reduce it to two clean seeds, which is why the cached form checked below is just alpha, a
    // newline and beta.
    const QByteArray pool = (seedOf("alpha") + "\r\n\n  " + seedOf("beta") + "  \n").toLatin1();
    rig.signpostsAnswer(pool);
    // Both hosts verify, so taking beta shows that position in the pool decides and not which one
    // happens to work.
    rig.verifies(hostOf("alpha"));
    rig.verifies(hostOf("beta"));
    rig.runOnce();

    EXPECT_EQ(rig.discovery.currentEndpoint(), urlOf("beta"));
    EXPECT_EQ(rig.prefs->getString(EndpointDiscovery::kStoredEndpointKey), seedOf("beta"));
    EXPECT_EQ(rig.prefs->getString(Signposts::kSeedPoolCacheKey), seedOf("alpha") + QLatin1Char('\n') + seedOf("beta"));
    // The stamp is in milliseconds, so the refresh time may differ from the present by up to 30
    // seconds.
    EXPECT_NEAR(double(rig.prefs->getInt(Signposts::kSeedPoolRefreshedAtKey).value_or(0)), double(Clock::nowMs()), 30'000);
    EXPECT_FALSE(rig.discovery.lastFailure());
    EXPECT_FALSE(rig.discovery.isOffline());
    EXPECT_EQ(rig.statuses.last(), NetworkStatus::connected);
    for (const char *line : {"[Step 3/7] SUCCESS - Location: NL (AMS)",
                             "[Step 4/7] SUCCESS - Redirect URL: https://raw.test/org/repo/main/seeds.txt",
                             "[Step 4/7] Parsed - Org: org, Repo: repo, Branch: main, File: seeds.txt",
                             "[Step 6/7] 2 candidate seed(s) from GitHub content",
                             "[Step 7/7] Endpoint saved to cache", "========== Discovery Complete (Primary) =========="})
        EXPECT_TRUE(rig.logged(QString::fromLatin1(line))) << line;
    // The pool is one log line, never several.
    for (const QString &line : rig.texts())
        if (line.startsWith(QLatin1String("[Step 5/7] Content: "))) {
            EXPECT_EQ(line, QStringLiteral("[Step 5/7] Content: %1 %2").arg(seedOf("alpha"), seedOf("beta")));
        }
}

TEST(DiscoveryRunTest, TheFirstBlockedSignpostNamesTheFailure) {
    struct Case {
        const char *name;
        // The first three flags say whether the trace, the short link and the pool hosts can be
        // reached. A null failure text marks the case that is expected to succeed.
        bool trace, link, pool, fallbackVerifies;
        const char *failure;
    };
    // Each row unblocks one more signpost, and the reported reason moves along to the first one
    // still blocked. When none is blocked, the pool's alpha seed is found but its host does not
    // verify, so the reason becomes the unreachable server.
    const Case cases[] = {
        {"all blocked", false, false, false, false,
         "DiscoveryFailure(reason: DiscoveryFailureReason.cloudflareBlocked, detail: Cloudflare CDN unreachable)"},
        {"link and pool blocked", true, false, false, false,
         "DiscoveryFailure(reason: DiscoveryFailureReason.bitlyBlocked, detail: Shorty unreachable)"},
        {"pool blocked", true, true, false, false,
         "DiscoveryFailure(reason: DiscoveryFailureReason.githubBlocked, detail: GitHub/CDN unreachable)"},
        {"nothing verifies", true, true, true, false,
         "DiscoveryFailure(reason: DiscoveryFailureReason.serverUnreachable, detail: API server verification failed)"},
        {"all blocked but a fallback verifies", false, false, false, true, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.initialize();
        rig.signpostsAnswer(seedOf("alpha").toLatin1());
        if (!c.trace) rig.service.refuseHost(QStringLiteral("trace.test"));
        if (!c.link) rig.service.refuseHost(QStringLiteral("short.test"));
        // The pool has more than one source, so the raw host, the CDN and the mirror are all
        // refused to block that step.
        if (!c.pool) {
            rig.service.refuseHost(QStringLiteral("raw.test"));
            rig.service.refuseHost(QStringLiteral("cdn.test"));
            rig.service.refuseHost(QStringLiteral("mirror-a.test"));
        }
        if (c.fallbackVerifies) rig.verifies(hostOf("fbthree"));
        rig.runOnce();

        // A verified fallback turns the run into a success even with every signpost refused: the
        // failure is cleared and the last status is connected.
        if (!c.failure) {
            EXPECT_FALSE(rig.discovery.lastFailure());
            EXPECT_EQ(rig.discovery.currentEndpoint(), urlOf("fbthree"));
            EXPECT_EQ(rig.statuses.last(), NetworkStatus::connected);
            continue;
        }
        ASSERT_TRUE(rig.discovery.lastFailure());
        EXPECT_EQ(rig.discovery.lastFailure()->toString(), QString::fromLatin1(c.failure));
        EXPECT_TRUE(rig.discovery.isOffline());
        EXPECT_FALSE(rig.discovery.hasEndpoint());
        EXPECT_EQ(rig.statuses.last(), NetworkStatus::offline);
        EXPECT_FALSE(rig.prefs->contains(EndpointDiscovery::kStoredEndpointKey));
        EXPECT_TRUE(rig.logged(QStringLiteral("========== Discovery Complete (FAILED) - Reason: %1 ==========").arg(QString::fromLatin1(c.failure))));
        // When the background check found nothing, the fallback list is verified once more before
        // the run is declared failed.
        EXPECT_TRUE(rig.logged(QStringLiteral("[Step 6/7] No pre-verified fallback, verifying the list again...")));
    }
}

TEST(DiscoveryRunTest, ALaterRunUsesTheProcessPoolTheCachedEndpointOrThePersistedPool) {
    {
        Rig rig;
        rig.initialize();
        rig.signpostsAnswer(seedOf("alpha").toLatin1());
        rig.verifies(hostOf("alpha"));
        rig.runOnce();
        ASSERT_EQ(rig.discovery.currentEndpoint(), urlOf("alpha"));
        const auto firstClient = SharedHttpClient::current();

        // The cached endpoint passes Step 6 and clears the failure of the blocked signposts.
        rig.service.refuseHost(QStringLiteral("trace.test"));
        // The probe says no, but the host still serves the good key, so the endpoint rejected at
        // the start is accepted again in Step 6 and the run ends as "Cached".
        rig.runOnce(answering(false));
        EXPECT_NE(SharedHttpClient::current(), firstClient);
        EXPECT_TRUE(rig.logged(QStringLiteral("Re-run of discovery in a live process - dropping pooled connections")));
        EXPECT_TRUE(rig.logged(QStringLiteral("========== Discovery Complete (Cached) ==========")));
        EXPECT_FALSE(rig.discovery.lastFailure());
        EXPECT_EQ(rig.run.runCount(), 2);

        // A cached endpoint that fails is dropped; the process's fetched pool is tried again.
        rig.service.route("GET", kKeyPath, test::DoubleReply::json("{}", 500), hostOf("alpha"));
        rig.runOnce(answering(false));
        EXPECT_TRUE(rig.logged(QStringLiteral("[Step 6/7] Cached endpoint FAILED verification - dropping it and re-discovering")));
        EXPECT_FALSE(rig.prefs->contains(EndpointDiscovery::kStoredEndpointKey));
        EXPECT_TRUE(rig.logged(QStringLiteral("[Step 6/7] 1 candidate seed(s) from GitHub content")));
        // The fetched pool holds only alpha, the host that now answers 500, so trying it again
        // cannot produce an endpoint.
        EXPECT_FALSE(rig.discovery.hasEndpoint());
    }

    // A fresh process that fetches nothing takes the persisted pool.
    Rig next;
    // The last line of a pool normally wins, so fbone stands there to show that the rule does not
    // apply to seeds from the fallback list. It is later taken as a fallback, not as a pool entry.
    next.prefs->setString(Signposts::kSeedPoolCacheKey, seedOf("gamma") + QLatin1Char('\n') + seedOf("fbone"));
    next.initialize();
    next.verifies(hostOf("gamma"));
    next.verifies(hostOf("fbone"));  // a fallback seed in the pool is not taken from it
    next.runOnce();
    EXPECT_TRUE(next.logged(QStringLiteral("[Step 7/7] SUCCESS - Fallback endpoint %1 saved to cache").arg(seedOf("fbone"))));
    // The first run stored fbone. With its key request now failing, it is lost both as stored
    // endpoint and as fallback, which leaves gamma from the persisted pool as the next source.
    next.service.route("GET", kKeyPath, test::DoubleReply::json("{}", 500), hostOf("fbone"));
    next.runOnce();
    EXPECT_TRUE(next.logged(QStringLiteral("[Step 7/7] SUCCESS - Persisted-pool endpoint %1 saved to cache").arg(seedOf("gamma"))));
    EXPECT_EQ(next.prefs->getString(EndpointDiscovery::kStoredEndpointKey), seedOf("gamma"));
    EXPECT_TRUE(next.logged(QStringLiteral("========== Discovery Complete (Persisted pool) ==========")));
}

TEST(DiscoveryRunTest, TheDailyRefreshWaitsTwentyFourHours) {
    Rig rig;
    rig.restore("cached");
    rig.signpostsAnswer(seedOf("delta").toLatin1());
    // 3,600,000 ms puts the last refresh one hour back. Advancing by 22 hours makes it 23 hours
    // and still not due; one more hour reaches exactly 24 and is enough.
    const qint64 stamp = Clock::nowMs() - 3'600'000;
    rig.prefs->setInt(Signposts::kSeedPoolRefreshedAtKey, stamp);
    // The stored endpoint answers in each run of this test, so the pipeline does not reach the
    // signposts and requests to them can come only from the refresh.
    rig.runOnce(answering(true));
    EXPECT_TRUE(rig.logged(QStringLiteral("[Seed pool] Last refresh 1.0 h ago - not due")));
    EXPECT_FALSE(rig.run.refreshPending());
    EXPECT_TRUE(rig.signpostHosts().isEmpty());

    rig.clock.advance(22h);
    rig.runOnce(answering(true));
    EXPECT_FALSE(rig.run.refreshPending());

    rig.clock.advance(1h);
    rig.runOnce(answering(true));
    // The run returns before the refresh begins, because that waits for the 100 ms refresh delay.
    // Its results must therefore be awaited before they are checked.
    EXPECT_TRUE(rig.run.refreshPending());
    ASSERT_TRUE(test::waitUntil([&] { return rig.logged(QStringLiteral("[Seed pool] Refreshed via [GitHub Raw (Shorty)]")); }));
    EXPECT_GE(rig.prefs->getInt(Signposts::kSeedPoolRefreshedAtKey).value_or(0), stamp + 24 * 3'600'000);
    EXPECT_EQ(rig.prefs->getString(Signposts::kSeedPoolCacheKey), seedOf("delta"));
    EXPECT_EQ(rig.signposts.fetchedText(), seedOf("delta"));
    EXPECT_FALSE(rig.run.refreshPending());
    // The refresh never counts as a run and never touches the endpoint.
    EXPECT_EQ(rig.discovery.currentEndpoint(), urlOf("cached"));

    // A stamp from the future (a clock set back) does not hold the refresh off.
    rig.prefs->setInt(Signposts::kSeedPoolRefreshedAtKey, Clock::nowMs() + 3'600'000);
    rig.runOnce(answering(true));
    EXPECT_TRUE(rig.run.refreshPending());
    ASSERT_TRUE(test::waitUntil([&] { return !rig.run.refreshPending() && !rig.discovery.isRunning(); }));
    ASSERT_TRUE(test::waitUntil([&] { return rig.logged(QStringLiteral("[Seed pool] Refreshed via [GitHub Raw (Shorty)]")); }));
}

TEST(DiscoveryRunTest, AConfiguredEndpointReplacesDiscovery) {
    struct Case {
        const char *name;
        QString overrideText;
        bool verifies;
        // Empty when the run should end offline without an endpoint.
        std::optional<QString> endpoint;
        const char *failure;
    };
    const Case cases[] = {
        {"verified", QStringLiteral("https://fixed.orvo.test"), true, QStringLiteral("https://fixed.orvo.test/v1"), nullptr},
        {"unreachable", QStringLiteral("https://fixed.orvo.test/v1"), false, std::nullopt,
         "DiscoveryFailure(reason: DiscoveryFailureReason.serverUnreachable, detail: Configured OrvoVPN API endpoint is unreachable)"},
        {"insecure", QStringLiteral("http://fixed.orvo.test"), true, std::nullopt,
         "DiscoveryFailure(reason: DiscoveryFailureReason.serverUnreachable, detail: Configured OrvoVPN API endpoint is invalid or insecure)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(c.overrideText);
        rig.initialize();
        if (c.verifies) rig.verifies(QStringLiteral("fixed.orvo.test"));
        rig.statuses.clear();
        // The probe says yes in each case, yet the unreachable one still fails: a configured
        // endpoint is judged by its own key check.
        rig.runOnce(answering(true));
        EXPECT_EQ(rig.discovery.currentEndpoint(), c.endpoint);
        EXPECT_EQ(rig.discovery.isOffline(), !c.endpoint);
        // A null failure text becomes a null QString, which compares equal to the empty one used
        // when there is no failure.
        EXPECT_EQ(rig.discovery.lastFailure() ? rig.discovery.lastFailure()->toString() : QString(), QString::fromLatin1(c.failure));
        EXPECT_EQ(rig.statuses.last(), c.endpoint ? NetworkStatus::connected : NetworkStatus::offline);
        EXPECT_EQ(rig.prefs->getInt(DiscoveryRun::kAppOpenCountKey), 100);  // not counted
        // Only the configured endpoint is asked, and an insecure one never.
        EXPECT_EQ(rig.signpostHosts(), c.overrideText.startsWith(QLatin1String("https:")) ? QStringList{QStringLiteral("fixed.orvo.test")} : QStringList());
        EXPECT_FALSE(rig.discovery.isRunning());
    }
}

// Refuses to write the launch count unless the value is 100, the one the Rig constructor seeds.
// Setup therefore succeeds, and the first run, which tries to write 101, fails. Other keys are
// stored as usual.
class FailingCount : public IniPreferences {
public:
    using IniPreferences::IniPreferences;
    bool setInt(const QString &key, qint64 value) override {
        if (key == DiscoveryRun::kAppOpenCountKey && value != 100) return false;
        return IniPreferences::setInt(key, value);
    }
};

TEST(DiscoveryRunTest, AnUnexpectedErrorEndsTheRunOfflineWithItsText) {
    // Declared before the Rig so that the directory outlives the store whose file it holds. The
    // Rig's own directory does not exist yet when the store is created.
    test::TempDir dir;
    Rig rig({}, std::make_unique<FailingCount>(dir.filePath(QStringLiteral("p.ini"))));
    rig.initialize();
    rig.runOnce();
    EXPECT_FALSE(rig.discovery.isRunning());
    EXPECT_TRUE(rig.discovery.isOffline());
    ASSERT_TRUE(rig.discovery.lastFailure());
    // An error without a reason of its own is reported as unknown, with its text as the detail.
    // The same text appears in the log, and the run still ends offline and no longer active.
    EXPECT_EQ(rig.discovery.lastFailure()->toString(),
              QStringLiteral("DiscoveryFailure(reason: DiscoveryFailureReason.unknown, detail: the launch count could not be written)"));
    EXPECT_EQ(rig.statuses.last(), NetworkStatus::offline);
    const QStringList t = rig.texts();
    EXPECT_EQ(t.at(t.size() - 2), QStringLiteral("ERROR - Discovery failed with exception: the launch count could not be written"));
    EXPECT_EQ(t.last(), QStringLiteral("========== Discovery Process Ended =========="));
}

TEST(DiscoveryRunTest, TheManagerInitialisesThenRuns) {
    Rig rig;
    rig.prefs->setString(EndpointDiscovery::kStoredEndpointKey, seedOf("cached"));
    rig.verifies(hostOf("cached"));
    NetworkManager manager(rig.discovery, QStringLiteral("macos"));
    // The manager receives a pointer to the run, so the Rig must outlive it; being declared later,
    // the manager is destroyed first.
    manager.setDiscoveryRun(&rig.run);
    ASSERT_TRUE(test::runTask(rig.discovery.initialize(*rig.prefs)));  // the store handed over at start-up
    // Clears the endpoint in memory but leaves the stored key, so the base URL checked below has
    // to come from the manager's own initialisation and run.
    rig.discovery.setCurrentEndpoint(std::nullopt);
    ASSERT_TRUE(test::runTask(manager.initialize(), 30s));
    EXPECT_EQ(manager.baseUrl(), urlOf("cached"));
    EXPECT_EQ(rig.keyRequestsTo(hostOf("cached")), 1);  // asked without a probe
    EXPECT_TRUE(rig.logged(QStringLiteral("========== Discovery Complete (Cached endpoint first) ==========")));

    QStringList asked;
    // A run started through the manager passes the caller's probe on, and it counts as the second
    // run after the one made by initialize.
    ASSERT_TRUE(test::runTask(manager.runDiscovery(answering(true, 0ms, &asked)), 30s));
    EXPECT_EQ(asked, QStringList{urlOf("cached")});
    EXPECT_EQ(rig.run.runCount(), 2);
}

}  // namespace
}  // namespace orvo
