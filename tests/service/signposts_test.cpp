/*
 * Drives the signpost part of endpoint discovery against a local service double: reading settings,
 * parsing and masking text, naming the network type, resolving the short link, racing the seed
 * pool sources, storing the pool and falling back to the stored one. The usual path is that
 * resolveShortLink() sets the repository coordinates, fetchSeedPool() builds its addresses from
 * them or from the compiled-in ones, and persistSeedPool() decides whether the result outlives the
 * run. The fixture tests share one discovery object, whose run log is checked as closely as the
 * return values. Requests that lose a race go on after the fetch has returned, so tests let them
 * end before they read the request log or start another case.
 */
#include "app/service/discovery/signposts.h"

#include "app/service/storage/app_config.h"
#include "app/service/core/clock.h"
#include "app/service/storage/preferences.h"
#include "app/service/transport/resolver.h"
#include "app/service/transport/shared_http_client.h"
#include "tests/service/discovery_settings.h"
#include "tests/support/fake_connectivity_monitor.h"
#include "tests/support/log_capture.h"
#include "tests/support/run_task.h"
#include "tests/support/scoped_timings.h"
#include "tests/support/service_double.h"
#include "tests/support/temp_dir.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QUrl>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace orvo {
namespace {

using test::kGoodKey;
using test::seedOf;
using test::seededEndpointSettings;
using test::signpostSettings;

const QString kRawPath = QStringLiteral("/org/repo/main/seeds.txt");
const QString kCdnPath = QStringLiteral("/gh/org/repo@main/seeds.txt");

// One mirror is a bare origin and the other has a base path, so the address tests cover both ways
// of putting the raw URL behind a mirror's base.
const QList<ProxyMirror> kMirrors = {{QStringLiteral("Mirror A"), QStringLiteral("https://mirror-a.test")},
                                     {QStringLiteral("Mirror B"), QStringLiteral("https://mirror-b.test/base")}};

// The delay is how the race tests decide which source answers first; the status and the body are
// chosen separately, so an error can carry a body that would otherwise be accepted.
test::DoubleReply pool(const QByteArray &body, std::chrono::milliseconds after = 0ms, int status = 200) {
    return test::DoubleReply::text(body, "text/plain; charset=utf-8", status).afterHead(after);
}

// A null location leaves the header out altogether. An empty but non-null one would still be sent,
// so callers pass QByteArray() to mean "no Location".
test::DoubleReply redirectTo(const QByteArray &location, int status = 302) {
    test::DoubleReply r = test::DoubleReply::text("", "text/html", status);
    if (!location.isNull()) r.headers.append({"Location", location});
    return r;
}

// Run-log lines without their time stamps.
QStringList texts(const EndpointDiscovery &discovery) {
    QStringList out;
    // Cuts after the first "] ", which closes the time stamp, so "[time] [Step 4/7] x" becomes
    // "[Step 4/7] x". A line without a stamp would lose its step tag instead.
    for (const QString &line : discovery.runLog()) out << line.mid(line.indexOf(QLatin1String("] ")) + 2);
    return out;
}

TEST(SignpostSettingsTest, BuiltInAddressesAreReservedNamesAndMirrorsAreChecked) {
    // The configuration is one object for the whole process, so the test works on it in place and
    // puts this copy back at the end for the tests that follow.
    const AppConfig saved = AppConfig::current();
    AppConfig::current() = AppConfig::load(QString());
    const SignpostSettings builtIn = SignpostSettings::fromConfig();
    // Gathers the host of each built-in address, whether the setting holds a bare host name or a
    // full URL. A new built-in address has to be added here to be covered by the check below.
    QStringList hosts = {builtIn.networkCheckHost, builtIn.cdnTraceHost, QUrl(builtIn.shortLink).host(),
                         builtIn.rawContentHost, builtIn.cdnMirrorHost, QUrl(builtIn.cdnTraceUrl()).host()};
    EXPECT_EQ(builtIn.proxyMirrors.size(), 5);
    for (const ProxyMirror &m : builtIn.proxyMirrors) hosts << QUrl(m.base).host();
    // The .invalid top-level domain is reserved and never resolves, so a build without a
    // deployment file cannot contact a real host by accident.
    for (const QString &host : hosts) EXPECT_TRUE(host.endsWith(QLatin1String(".invalid"))) << host.toStdString();
    EXPECT_TRUE(builtIn.cdnTraceUrl().endsWith(QLatin1String("/cdn-cgi/trace")));
    EXPECT_FALSE(builtIn.shortenerName.isEmpty());
    EXPECT_FALSE(builtIn.builtInCoordinates.file.isEmpty());

    // A deployment's file replaces them; a mirror entry that is not "name|https origin" is left out.
    test::TempDir dir;
    const QString path = dir.filePath(QStringLiteral("orvovpn.conf"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Of the five entries two survive. NoBar has no separator, Plain is not https and the fourth
    // has an empty name. Good loses its trailing slash, which keeps a single slash when the raw
    // URL is appended; Path shows that a path after the host is kept.
    file.write("[discovery]\nraw_content_host=raw.example.test\n"
               "proxy_mirrors=Good|https://m.test/, NoBar, Plain|http://m2.test, |https://m3.test, Path|https://m4.test/p\n");
    file.close();
    AppConfig::current() = AppConfig::load(path);
    const SignpostSettings deployed = SignpostSettings::fromConfig();
    EXPECT_EQ(deployed.rawContentHost, QStringLiteral("raw.example.test"));
    // A key that the file does not mention keeps its built-in value, so a deployment may override
    // just some of the settings.
    EXPECT_EQ(deployed.cdnMirrorHost, builtIn.cdnMirrorHost);
    EXPECT_EQ(deployed.proxyMirrors, (QList<ProxyMirror>{{QStringLiteral("Good"), QStringLiteral("https://m.test")},
                                                         {QStringLiteral("Path"), QStringLiteral("https://m4.test/p")}}));
    AppConfig::current() = saved;
}

// The location is shown only when both loc and colo are present; otherwise the address is shown
// masked, and "OK" remains when there is neither. Masking drops the last part of an IPv4 address
// and all but the first group of an IPv6 one. Text that does not parse as an address becomes
// "***", so it is not copied into the log.
TEST(SignpostTextTest, TraceResultsAndMasking) {
    struct Case {
        QByteArray body;
        const char *result;
    };
    const Case cases[] = {
        {"fl=12f\nh=trace.test\nip=203.0.113.7\nts=1.5\nloc=NL\ncolo=AMS\n", "NL (AMS)"},
        {"ip=203.0.113.7\n", "IP: 203.0.113.*"},
        {"ip=2001:db8::1\n", "IP: 2001:*"},
        {"fl=12f\nh=trace.test\n", "OK"},
        {"", "OK"},
        {"loc=NL\nip=10.1.2.3", "IP: 10.1.2.*"},       // a location without its data centre
        {"ip=10.1.2.3\nip=198.51.100.9", "IP: 198.51.100.*"},  // the later line counts
        {"ip=not-an-address", "IP: ***"},
        {"ip=1.2.3", "IP: ***"},
        {"loc=NL\r\ncolo=A\x07MS\r\n", "NL (AMS)"},       // outside control characters never reach the log
    };
    for (const Case &c : cases) EXPECT_EQ(Signposts::traceResult(c.body), QString::fromLatin1(c.result)) << c.body.toStdString();
}

// Characters are removed, not replaced: "one\nfake line\r" collapses into one line, so outside
// text cannot forge a log entry. The printable rest of an escape sequence, "[31m", stays. U+0085,
// U+2028 and U+2029 go too because they also count as line breaks, while ordinary non-ASCII
// letters are kept.
TEST(SignpostTextTest, LogSafeRemovesControlCharacters) {
    struct Case {
        QString in;
        QString out;
    };
    const Case cases[] = {
        {QStringLiteral("plain text, caf\u00e9"), QStringLiteral("plain text, caf\u00e9")},
        {QStringLiteral("red\x1b[31m!"), QStringLiteral("red[31m!")},
        {QStringLiteral("one\nfake line\r"), QStringLiteral("onefake line")},
        {QStringLiteral("tab\there\u0085\u2028\u2029end"), QStringLiteral("tabhereend")},
        {QString(QChar(0)) + QStringLiteral("x\x7f"), QStringLiteral("x")},
    };
    for (const Case &c : cases) EXPECT_EQ(logSafe(c.in), c.out);
}

// Two limits apply, one on the number of seeds and one on the total length, and the newest seeds
// are those at the end of the text. With 100 short seeds the count decides: 100 - 64 = 36 are
// dropped from the front. With 60 long ones the length decides: 48 fit, a 49th would bring the
// joined text to 4164 characters, so 12 are dropped.
TEST(SeedPoolTextTest, SanitisingKeepsTheNewestValidSeedsWithinTheLimits) {
    auto seeds = [](int count, int labelLength) {
        QStringList out;
        // Pads the number with zeros so that each label is exactly labelLength characters: "s" and
        // eight digits for 9. Equal lengths make the size arithmetic of the cases exact.
        for (int i = 0; i < count; ++i) out << seedOf(QStringLiteral("s%1").arg(i, labelLength - 1, 10, QLatin1Char('0')).toLatin1());
        return out;
    };
    const QStringList short100 = seeds(100, 9);  // 12 characters each
    const QStringList long60 = seeds(60, 63);    // 84 characters each
    // The expected cut points hold only for these sizes, so the test stops here if the seed
    // encoding ever changes them.
    ASSERT_EQ(short100[0].size(), 12);
    ASSERT_EQ(long60[0].size(), 84);
    const QString a = seedOf("alpha"), b = seedOf("beta");

    struct Case {
        const char *why;
        QString text;
        bool isPool;
        // Nothing means that no valid seed was left, which is different from an empty list. The
        // labels "bad.label" and "a_b" encode without trouble but are refused, since a seed's
        // label becomes one part of a host name such as api.beta.orvo.test.
        std::optional<QStringList> kept;
    };
    const Case cases[] = {
        {"100 short seeds keep the last 64", short100.join('\n'), true, short100.mid(36)},
        {"60 long seeds keep the last 48 (48 x 85 = 4080)", long60.join('\n'), true, long60.mid(12)},
        {"invalid, blank and padded lines are dropped, order kept",
         QStringLiteral("  %1 \r\n\n@@@@\n%2\r\n%3\n").arg(a, seedOf("bad.label"), b), true, QStringList{a, b}},
        {"no valid line", QStringLiteral("hello\n@@@@\n\n%1").arg(seedOf("a_b")), false, std::nullopt},
        {"empty", QString(), false, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(Signposts::isSeedPool(c.text), c.isPool);
        const auto kept = Signposts::sanitizeSeedPool(c.text);
        // Has to be an ASSERT: the comparison below dereferences c.kept and relies on both sides
        // being present together.
        ASSERT_EQ(kept.has_value(), c.kept.has_value());
        if (kept) {
            EXPECT_EQ(kept->split('\n'), *c.kept);
        }
    }
}

// Answers from a list the test sets and records each name asked for, so a test can also prove that
// no lookup took place. An empty list is reported as a failed lookup, with an error text.
class FakeResolver : public Resolver {
public:
    QList<QHostAddress> answer;
    QStringList asked;
    QCoro::Task<ResolveResult> lookup(QString host) override {
        asked << host;
        ResolveResult r;
        r.addresses = answer;
        if (answer.isEmpty()) r.error = QStringLiteral("Host not found");
        co_return r;
    }
};

// When several kinds are present the order is fixed: WiFi comes before Ethernet and Ethernet
// before VPN. A "none" anywhere in the list overrules the rest, so {wifi, none} gives no text,
// just like an empty list.
TEST(NetworkTypeTest, FromTheConnectionKindsOrElseByName) {
    test::FakeConnectivityMonitor monitor;
    FakeResolver resolver;
    // The resolver lives on this test's stack but is installed for the whole process, so the last
    // line has to take it out again before it is destroyed.
    Resolver::setInstance(&resolver);
    EndpointDiscovery discovery(seededEndpointSettings());
    Signposts signposts(discovery, signpostSettings(kMirrors));
    auto detect = [&] { return test::runTask(signposts.detectNetworkType(), 5s).value(); };

    using K = ConnectionKind;
    struct Case {
        QList<K> kinds;
        std::optional<QString> text;
    };
    const Case cases[] = {
        {{K::wifi, K::ethernet}, QStringLiteral("WiFi")}, {{K::ethernet, K::vpn}, QStringLiteral("Ethernet")},
        {{K::mobile}, QStringLiteral("Mobile Data")},      {{K::bluetooth}, QStringLiteral("Bluetooth")},
        {{K::vpn}, QStringLiteral("VPN")},                 {{K::other}, QStringLiteral("Other")},
        {{K::none}, std::nullopt},                         {{}, std::nullopt},
        {{K::wifi, K::none}, std::nullopt},
    };
    for (const Case &c : cases) {
        monitor.set(c.kinds);
        EXPECT_EQ(detect(), c.text) << c.kinds.size();
    }
    // An empty or "none" list is a definite answer and must not lead to a lookup. The name is
    // tried only when reading the kinds fails.
    EXPECT_TRUE(resolver.asked.isEmpty());

    // The kinds cannot be read: a name that resolves still shows a network.
    monitor.failWith(QStringLiteral("no interfaces"));
    struct ByName {
        // Either address family counts as connected. A list that holds only a null QHostAddress
        // does not, so it is the address that is judged and not the length of the list.
        QList<QHostAddress> answer;
        std::optional<QString> text;
    };
    const ByName byName[] = {
        {{QHostAddress(QStringLiteral("203.0.113.1"))}, QStringLiteral("Connected")},
        {{QHostAddress(QStringLiteral("2001:db8::1"))}, QStringLiteral("Connected")},
        {{}, std::nullopt},
        {{QHostAddress()}, std::nullopt},
    };
    for (const ByName &c : byName) {
        resolver.answer = c.answer;
        EXPECT_EQ(detect(), c.text);
    }
    // Four cases give four lookups of the same host: one for each detection, with no second try
    // after a failure.
    EXPECT_EQ(resolver.asked, QStringList(4, QStringLiteral("check.test")));
    Resolver::setInstance(nullptr);
}

// Member order matters. Members are destroyed in reverse, so signposts goes before the discovery
// object it writes its log to, and the timings are the last to go.
struct SignpostFixture : ::testing::Test {
    test::ScopedTimings timings{Timings()};
    test::ServiceDouble service;
    test::TempDir dir;
    IniPreferences prefs{dir.filePath(QStringLiteral("preferences.ini"))};
    EndpointDiscovery discovery{seededEndpointSettings()};
    std::unique_ptr<Signposts> signposts = std::make_unique<Signposts>(discovery, signpostSettings(kMirrors));

    void SetUp() override {
        ASSERT_TRUE(service.error().isEmpty()) << service.error().toStdString();
        service.install();
        // The request limit is well above the longest delay used in the races, so a slow source
        // there counts as pending and not as timed out.
        timings.timings().discoveryRequest = 5s;
        timings.timings().seedPoolGrace = 600ms;
        ASSERT_TRUE(test::runTask(discovery.initialize(prefs)));
    }
    void TearDown() override { settle(); }

    // Lets every request still running end, so nothing is left suspended.
    void settle() {
        // Losing sources may still be waiting for a delayed answer after fetch() has returned. Ten
        // seconds covers the longest delay of 3000 ms with room to spare.
        EXPECT_TRUE(test::waitUntil([] { return SharedHttpClient::current()->inFlight() == 0; }, 10s));
    }
    // Gives a table row a clean start. A new Signposts has no coordinates, redirect or fetched
    // text from the row before; discovery and the preferences stay the same objects.
    void fresh() {
        // Must come first: a request still running belongs to the old Signposts, and its log line
        // or request record would otherwise turn up in the next row.
        settle();
        signposts = std::make_unique<Signposts>(discovery, signpostSettings(kMirrors));
        discovery.clearRunLog();
        service.clearLog();
    }
    // Returns the name of the source that won, or nothing when all of them failed. The clock
    // starts directly before the task, so setting up routes is not part of the measured time.
    std::optional<QString> fetch(QElapsedTimer *clock = nullptr) {
        if (clock) clock->start();
        return test::runTask(signposts->fetchSeedPool(), 15s).value();
    }
    QStringList hostsAsked() const {
        QStringList out;
        for (const auto &r : service.requests()) out << r.host;
        return out;
    }
};

TEST_F(SignpostFixture, TheTraceIsReadFromItsFixedPathWithoutServiceHeaders) {
    struct Case {
        const char *why;
        test::DoubleReply reply;
        bool refuse;
        std::optional<QString> result;
    };
    // The readable lines come first and the padding takes the body 16 bytes past the limit. If the
    // body were cut instead of refused, the result would be "NL (AMS)", so an empty result proves
    // the refusal.
    const QByteArray huge = "loc=NL\ncolo=AMS\n" + QByteArray(Signposts::kMaxBodyBytes, 'x');
    const Case cases[] = {
        {"an answer", test::DoubleReply::text("ip=203.0.113.7\nloc=NL\ncolo=AMS\n", "text/plain"), false, QStringLiteral("NL (AMS)")},
        {"a status other than 200", test::DoubleReply::text("loc=NL\ncolo=AMS\n", "text/plain", 403), false, std::nullopt},
        {"a body over the limit", test::DoubleReply::text(huge, "text/plain"), false, std::nullopt},
        {"an unreachable host", test::DoubleReply::text("loc=NL\ncolo=AMS\n", "text/plain"), true, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        service.route("GET", QStringLiteral("/cdn-cgi/trace"), c.reply, QStringLiteral("trace.test"));
        // The refusing row is the last one in the table because nothing in this loop lifts the
        // refusal again.
        if (c.refuse) {
            service.refuseHost(QStringLiteral("trace.test"));
            SharedHttpClient::retire();  // no pooled connection to the host either
        }
        EXPECT_EQ(test::runTask(signposts->traceCdn(), 10s).value(), c.result);
    }
    const auto seen = service.requestsTo("/cdn-cgi/trace");
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_EQ(seen[0].host, QStringLiteral("trace.test"));
    // The trace host is not one of the service's own, so the headers that carry credentials, room
    // and platform details must stay away from it.
    for (const char *h : {"Authorization", "X-Room-Id", "X-Platform", "X-Route-Mode"}) EXPECT_FALSE(seen[0].hasHeader(h)) << h;
}

// Accepted is an https URL on exactly the raw host, compared without regard to case, with no user
// information and no other port, and with at least org, repo, branch and file in its path. The
// status does not matter: a 200 with a Location header is read as well.
TEST_F(SignpostFixture, OnlyARedirectToAFileOnTheRawHostIsTaken) {
    struct Case {
        const char *why;
        QByteArray location;  // null: no Location header
        int status;
        std::optional<RepoCoordinates> coordinates;  // nothing: refused or absent
    };
    const RepoCoordinates dev{QStringLiteral("org"), QStringLiteral("repo"), QStringLiteral("dev"), QStringLiteral("dir/seeds.txt")};
    const RepoCoordinates plain{QStringLiteral("org"), QStringLiteral("repo"), QStringLiteral("main"), QStringLiteral("seeds.txt")};
    const Case cases[] = {
        {"the refs/heads form", "https://raw.test/org/repo/refs/heads/dev/dir/seeds.txt", 301, dev},
        {"the plain form", "https://raw.test/org/repo/main/seeds.txt", 302, plain},
        {"any status", "https://RAW.test/org/repo/main/seeds.txt", 200, plain},
        {"only three segments", "https://raw.test/org/repo/main", 301, std::nullopt},
        {"another host", "https://evil.test/org/repo/main/seeds.txt", 301, std::nullopt},
        {"a host that only begins like it", "https://raw.test.evil.test/org/repo/main/seeds.txt", 301, std::nullopt},
        {"plain http", "http://raw.test/org/repo/main/seeds.txt", 301, std::nullopt},
        {"user information", "https://user@raw.test/org/repo/main/seeds.txt", 301, std::nullopt},
        {"another port", "https://raw.test:8443/org/repo/main/seeds.txt", 301, std::nullopt},
        {"a relative location", "/org/repo/main/seeds.txt", 301, std::nullopt},
        {"no location", QByteArray(), 301, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        // Without a new object a refused row would still show the coordinates accepted by an
        // earlier row.
        fresh();
        service.route("GET", QStringLiteral("/pool"), redirectTo(c.location, c.status), QStringLiteral("short.test"));
        const auto redirect = test::runTask(signposts->resolveShortLink(), 10s).value();
        EXPECT_EQ(signposts->coordinates(), c.coordinates);
        EXPECT_EQ(redirect.has_value(), c.coordinates.has_value());
        EXPECT_EQ(signposts->redirectUrl(), redirect);
        if (redirect) {
            EXPECT_EQ(*redirect, QString::fromLatin1(c.location));
        }
        const QStringList lines = texts(discovery);
        ASSERT_FALSE(lines.isEmpty());
        // The location is logged before it is judged, so a refused redirect can still be seen in
        // the run log.
        EXPECT_EQ(lines[0], QStringLiteral("[Step 4/7] Raw redirect URL: ") +
                                (c.location.isNull() ? QStringLiteral("null") : QString::fromLatin1(c.location)));
        // The short link is read, never followed.
        EXPECT_EQ(hostsAsked(), QStringList{QStringLiteral("short.test")});
    }
    // The parsed coordinates are logged one per line.
    fresh();
    service.route("GET", QStringLiteral("/pool"), redirectTo("https://raw.test/org/repo/refs/heads/dev/dir/seeds.txt"),
                  QStringLiteral("short.test"));
    test::runTask(signposts->resolveShortLink(), 10s);
    EXPECT_EQ(texts(discovery).mid(1), (QStringList{QStringLiteral("[Step 4/7] Parsed GitHub URL:"),
                                                     QStringLiteral("[Step 4/7]   Org: org"),
                                                     QStringLiteral("[Step 4/7]   Repo: repo"),
                                                     QStringLiteral("[Step 4/7]   Branch: dev"),
                                                     QStringLiteral("[Step 4/7]   File: dir/seeds.txt")}));
}

// Calls the parser directly, without the short link. Three segments set nothing and log "null"; a
// URL on another host, tried last, leaves the coordinates that were already there.
TEST_F(SignpostFixture, ParsingLeavesTheCoordinatesWhenTheRedirectHasNoFileForm) {
    signposts->parseRawUrl(QStringLiteral("https://raw.test/org/repo/main"));
    EXPECT_FALSE(signposts->coordinates());
    EXPECT_EQ(texts(discovery).mid(1, 1), QStringList{QStringLiteral("[Step 4/7]   Org: null")});
    // Five segments are enough in the refs/heads form: the branch is found and nothing is left
    // over for the file, which stays empty.
    signposts->parseRawUrl(QStringLiteral("https://raw.test/org/repo/refs/heads/dev"));
    ASSERT_TRUE(signposts->coordinates());
    EXPECT_EQ(signposts->coordinates()->branch, QStringLiteral("dev"));
    EXPECT_EQ(signposts->coordinates()->file, QString());
    signposts->parseRawUrl(QStringLiteral("https://other.test/a/b/c/d"));
    EXPECT_EQ(signposts->coordinates()->org, QStringLiteral("org"));
}

TEST_F(SignpostFixture, AShortLinkThatCannotBeReachedIsAnError) {
    service.refuseHost(QStringLiteral("short.test"));
    EXPECT_EQ(test::runTask(signposts->resolveShortLink(), 10s).value(), std::nullopt);
    const QStringList lines = texts(discovery);
    // A connection error yields this one line, without the "Raw redirect URL" line that a response
    // without a location would produce.
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("[Step 4/7] ERROR: SocketException: "))) << lines[0].toStdString();
}

TEST_F(SignpostFixture, ARefusedRedirectIsNeverFetched) {
    service.route("GET", QStringLiteral("/pool"), redirectTo("https://evil.test/org/repo/main/seeds.txt"),
                  QStringLiteral("short.test"));
    test::runTask(signposts->resolveShortLink(), 10s);
    // This route names no host, so the refused host would be answered as well if it were asked.
    // Its absence from the request log is then due to the refusal and not to a missing route.
    service.route("GET", QStringLiteral("/org/repo/main/seeds.txt"), pool(seedOf("alpha").toLatin1()));
    EXPECT_EQ(fetch(), QStringLiteral("GitHub Raw (compiled-in)"));
    settle();
    EXPECT_FALSE(hostsAsked().contains(QStringLiteral("evil.test")));
    EXPECT_TRUE(texts(discovery).contains(
        QStringLiteral("[Step 5/7] No coordinates from Shorty, using compiled-in GitHub coordinates")));
}

TEST_F(SignpostFixture, EverySourceIsAskedAtOnceAtTheAddressesOfTheCoordinates) {
    service.route("GET", QStringLiteral("/pool"), redirectTo("https://raw.test/org/repo/refs/heads/dev/seeds.txt"),
                  QStringLiteral("short.test"));
    test::runTask(signposts->resolveShortLink(), 10s);
    // The short link has already logged its own lines and made a request; both would shift the
    // exact comparisons below.
    discovery.clearRunLog();
    service.clearLog();
    EXPECT_EQ(fetch(), std::nullopt);  // nothing is routed: every source answers 404
    settle();
    // The four "Trying" lines come before any result, which shows that the sources are started
    // together and not one after the other. The raw source uses the redirect as it was received,
    // with refs/heads, while the CDN and mirror addresses are rebuilt from the coordinates in
    // their short form.
    const QStringList lines = texts(discovery);
    const QStringList trying = {
        QStringLiteral("[Step 5/7] Trying [GitHub Raw (Shorty)]: https://raw.test/org/repo/refs/heads/dev/seeds.txt"),
        QStringLiteral("[Step 5/7] Trying [jsDelivr]: https://cdn.test/gh/org/repo@dev/seeds.txt"),
        QStringLiteral("[Step 5/7] Trying [Mirror A]: https://mirror-a.test/https://raw.test/org/repo/dev/seeds.txt"),
        QStringLiteral("[Step 5/7] Trying [Mirror B]: https://mirror-b.test/base/https://raw.test/org/repo/dev/seeds.txt"),
    };
    EXPECT_EQ(lines.mid(0, 4), trying);
    for (const char *name : {"GitHub Raw (Shorty)", "jsDelivr", "Mirror A", "Mirror B"})
        EXPECT_TRUE(lines.contains(QStringLiteral("[Step 5/7] FAILED [%1] - Status: 404").arg(QLatin1String(name)))) << name;
    QStringList asked;
    for (const auto &r : service.requests()) asked << r.host + QString::fromLatin1(r.path);
    // Sources that run in parallel reach the double in no fixed order, so only the sorted set can
    // be compared.
    asked.sort();
    EXPECT_EQ(asked, (QStringList{QStringLiteral("cdn.test/gh/org/repo@dev/seeds.txt"),
                                  QStringLiteral("mirror-a.test/https://raw.test/org/repo/dev/seeds.txt"),
                                  QStringLiteral("mirror-b.test/base/https://raw.test/org/repo/dev/seeds.txt"),
                                  QStringLiteral("raw.test/org/repo/refs/heads/dev/seeds.txt")}));
    EXPECT_FALSE(signposts->fetchedText());
}

// When another source delivers a valid pool while the raw source is still pending, the fetch waits
// for the grace time. The raw source wins if it answers within it, otherwise the waiting pool is
// taken. Once the raw source has failed there is nothing to wait for.
TEST_F(SignpostFixture, TheGraceTimerLetsTheRawSourceCatchUpButNotForever) {
    // The body ends in a newline but the expected text does not, so this also checks that
    // fetchedText() holds the tidied pool and not the raw bytes.
    const QByteArray fromRaw = seedOf("fromraw").toLatin1() + "\n";
    const QByteArray fromCdn = seedOf("fromcdn").toLatin1();
    struct Case {
        const char *why;
        test::DoubleReply raw;
        test::DoubleReply cdn;
        std::chrono::milliseconds grace;
        const char *winner;
        QString text;
        // The upper bound tells the outcomes apart. In the second case the CDN answers at 50 ms
        // and the grace time ends near 650 ms, so staying below 2900 shows that the raw answer at
        // 3000 ms was not awaited. In the third, using up the grace time would take 200 + 2500 =
        // 2700 ms, beyond the limit of 2400.
        int minMs, maxMs;  // when the fetch decided
    };
    // Generous margins: connections through the double take their own time on a busy machine.
    const Case cases[] = {
        {"the raw source answers inside the grace time", pool(fromRaw, 300ms), pool(fromCdn, 50ms), 2500ms,
         "GitHub Raw (compiled-in)", seedOf("fromraw"), 280, 2400},
        {"the raw source is still pending when the grace time ends", pool(fromRaw, 3000ms), pool(fromCdn, 50ms), 600ms,
         "jsDelivr", seedOf("fromcdn"), 600, 2900},
        {"the raw source failed first: no grace needed", pool("gone", 0ms, 404), pool(fromCdn, 200ms), 2500ms,
         "jsDelivr", seedOf("fromcdn"), 190, 2400},
        {"the raw source answers first", pool(fromRaw, 0ms), pool(fromCdn, 2500ms), 2500ms,
         "GitHub Raw (compiled-in)", seedOf("fromraw"), 0, 2400},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        fresh();
        timings.timings().seedPoolGrace = c.grace;
        service.route("GET", kRawPath, c.raw, QStringLiteral("raw.test"));
        service.route("GET", kCdnPath, c.cdn, QStringLiteral("cdn.test"));
        QElapsedTimer clock;
        EXPECT_EQ(fetch(&clock), QString::fromLatin1(c.winner));
        const qint64 took = clock.elapsed();
        EXPECT_GE(took, c.minMs);
        EXPECT_LE(took, c.maxMs);
        EXPECT_EQ(signposts->fetchedText(), c.text);
        EXPECT_TRUE(signposts->isTrusted());
        EXPECT_TRUE(texts(discovery).contains(QStringLiteral("[Step 5/7] SUCCESS via [%1]").arg(QLatin1String(c.winner))));
    }
}

TEST_F(SignpostFixture, AProxyMirrorWinIsUsedButNotPersisted) {
    const QString kept = seedOf("kept");
    // Puts a known value in the cache, so that an unwanted write shows as a change and not merely
    // as a new entry.
    ASSERT_TRUE(prefs.setString(Signposts::kSeedPoolCacheKey, kept));
    service.route("GET", kRawPath, pool("", 0ms, 503), QStringLiteral("raw.test"));
    service.refuseHost(QStringLiteral("cdn.test"));
    // A mirror receives the whole raw URL as its path. This one answers 200 with an HTML page: a
    // good status is not enough, the body must also hold at least one valid seed.
    service.route("GET", QStringLiteral("/https://raw.test") + kRawPath, pool("<html>blocked</html>"),
                  QStringLiteral("mirror-a.test"));
    // The delay gives the other three sources time to fail first, so that their FAILED lines are
    // in the log when the fetch returns.
    service.route("GET", QStringLiteral("/base/https://raw.test") + kRawPath,
                  pool(seedOf("mirrored").toLatin1() + "\n", 100ms), QStringLiteral("mirror-b.test"));

    EXPECT_EQ(fetch(), QStringLiteral("Mirror B"));
    EXPECT_EQ(signposts->fetchedText(), seedOf("mirrored"));
    EXPECT_FALSE(signposts->isTrusted());
    const QStringList lines = texts(discovery);
    EXPECT_TRUE(lines.contains(QStringLiteral("[Step 5/7] FAILED [GitHub Raw (compiled-in)] - Status: 503")));
    EXPECT_TRUE(lines.contains(QStringLiteral("[Step 5/7] FAILED [Mirror A] - Status: 200 (body is not a seed pool)")));
    EXPECT_TRUE(std::any_of(lines.cbegin(), lines.cend(), [](const QString &l) {
        return l.startsWith(QStringLiteral("[Step 5/7] FAILED [jsDelivr] - Error: SocketException: "));
    }));

    // Passes on the flag that fetchSeedPool() left behind. It is false for a mirror's pool, which
    // may serve this run but must not replace the stored one.
    EXPECT_FALSE(signposts->persistSeedPool(signposts->fetchedText(), signposts->isTrusted(), true));
    EXPECT_EQ(texts(discovery).last(), QStringLiteral("[Seed pool] Third-party mirror body - used for this run only"));
    EXPECT_EQ(prefs.getString(Signposts::kSeedPoolCacheKey), kept);
}

TEST_F(SignpostFixture, ABodyOverTheLimitIsRefusedNotCut) {
    // Valid seeds all the way: a cut body would still look like a pool.
    QByteArray line = seedOf("alpha").toLatin1() + "\n";
    QByteArray atLimit;
    while (atLimit.size() + line.size() <= Signposts::kMaxBodyBytes) atLimit += line;
    // Whole seed lines rarely add up to the limit exactly, so spaces fill the rest. They are valid
    // padding and leave the pool readable, which makes the extra newline of the first case a
    // difference in size alone.
    atLimit += QByteArray(Signposts::kMaxBodyBytes - atLimit.size(), ' ');
    ASSERT_EQ(atLimit.size(), Signposts::kMaxBodyBytes);
    struct Case {
        const char *why;
        QByteArray body;
        const char *winner;
    };
    const Case cases[] = {
        {"one byte over", atLimit + "\n", "jsDelivr"},
        {"exactly at the limit", atLimit, "GitHub Raw (compiled-in)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        fresh();
        service.route("GET", kRawPath, pool(c.body), QStringLiteral("raw.test"));
        // The CDN comes 300 ms later, so the raw body is judged first and an accepted one wins
        // without a race.
        service.route("GET", kCdnPath, pool(seedOf("fromcdn").toLatin1(), 300ms), QStringLiteral("cdn.test"));
        EXPECT_EQ(fetch(), QString::fromLatin1(c.winner));
        const bool refused = std::any_of(discovery.runLog().cbegin(), discovery.runLog().cend(), [](const QString &l) {
            return l.contains(QStringLiteral("[Step 5/7] FAILED [GitHub Raw (compiled-in)] - Error: FormatException: "));
        });
        // QLatin1String compares the characters. Comparing the two char pointers directly would
        // depend on whether equal literals share storage.
        EXPECT_EQ(refused, QLatin1String(c.winner) == QLatin1String("jsDelivr"));
    }
}

// Storing and stamping are separate decisions. A stored pool is not stamped unless asked, and in
// the last two cases the stamp is written although there was no pool to store and the old cache
// stays.
TEST_F(SignpostFixture, PersistingStoresOnlyATrustedPoolAndStampsWhenAsked) {
    const QString a = seedOf("alpha"), b = seedOf("beta");
    const QString old = seedOf("old");
    struct Case {
        const char *why;
        std::optional<QString> text;
        bool trusted;
        bool stamp;
        bool stored;
        std::optional<QString> cache;
        const char *logLine;
    };
    const Case cases[] = {
        {"a trusted pool is stored sanitised", QStringLiteral("%1\n@@@@\n%2").arg(a, b), true, false, true,
         QStringLiteral("%1\n%2").arg(a, b), nullptr},
        {"a third-party pool is not", a, false, false, false, old,
         "[Seed pool] Third-party mirror body - used for this run only"},
        {"no pool in the text", QStringLiteral("hello"), true, true, false, old, nullptr},
        {"no text", std::nullopt, true, true, false, old, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        // Each row starts from the old pool without a stamp; otherwise the result of one row could
        // pass for that of the next.
        prefs.setString(Signposts::kSeedPoolCacheKey, old);
        prefs.remove(Signposts::kSeedPoolRefreshedAtKey);
        discovery.clearRunLog();
        // The stamp must lie between this reading and one taken afterwards, which checks it
        // against the real clock without a fixed tolerance.
        const qint64 before = Clock::nowMs();
        EXPECT_EQ(signposts->persistSeedPool(c.text, c.trusted, c.stamp), c.stored);
        EXPECT_EQ(prefs.getString(Signposts::kSeedPoolCacheKey), c.cache);
        const auto stamp = prefs.getInt(Signposts::kSeedPoolRefreshedAtKey);
        EXPECT_EQ(stamp.has_value(), c.stamp);
        if (stamp) {
            EXPECT_TRUE(*stamp >= before && *stamp <= Clock::nowMs());
        }
        EXPECT_EQ(texts(discovery), c.logLine ? QStringList{QString::fromLatin1(c.logLine)} : QStringList());
    }
}

// Only writing a string fails, and by return value; reading and the other setters work as usual,
// so discovery can still be initialised with it.
class FailingPreferences : public IniPreferences {
public:
    using IniPreferences::IniPreferences;
    bool setString(const QString &, const QString &) override { return false; }
};

TEST(SeedPoolPersistTest, AWriteThatFailsIsLoggedNotThrown) {
    test::TempDir dir;
    FailingPreferences prefs(dir.filePath(QStringLiteral("p.ini")));
    EndpointDiscovery discovery(seededEndpointSettings());
    ASSERT_TRUE(test::runTask(discovery.initialize(prefs)));
    Signposts signposts(discovery, signpostSettings(kMirrors));
    EXPECT_FALSE(signposts.persistSeedPool(seedOf("alpha"), true));
    // Exactly one line also shows that initialising the discovery object logs nothing of its own.
    ASSERT_EQ(discovery.runLog().size(), 1);
    EXPECT_TRUE(discovery.runLog()[0].endsWith(QStringLiteral("[Seed pool] Could not persist the pool: the pool could not be written")));
}

// The persisted seeds are probed at the same time, but position and not speed decides the winner.
// A newer seed that is still pending holds back an older one that has already answered.
TEST_F(SignpostFixture, TheLastResortTriesThePersistedSeedsNewestFirstWithoutTheFallbacks) {
    const QString a = seedOf("alpha"), b = seedOf("beta"), c = seedOf("gamma");
    const QString key = QStringLiteral("/v1/ed25519.pub");
    // Of the five entries three remain: "fbtwo" is one of the configured fallbacks and "@@@@" is
    // no seed. Read from the end, the order is gamma, beta, alpha.
    prefs.setString(Signposts::kSeedPoolCacheKey, QStringList{a, seedOf("fbtwo"), b, QStringLiteral("@@@@"), c}.join('\n'));
    service.route("GET", key, test::DoubleReply::json("{}", 503), QStringLiteral("api.gamma.orvo.test"));
    // The newer beta answers 200 ms after alpha, so taking the first good answer would pick alpha
    // and fail the test.
    service.route("GET", key, test::DoubleReply::json(kGoodKey).afterHead(200ms), QStringLiteral("api.beta.orvo.test"));
    service.route("GET", key, test::DoubleReply::json(kGoodKey), QStringLiteral("api.alpha.orvo.test"));
    int steps = 0;
    QObject::connect(&discovery, &EndpointDiscovery::stepStarted, [&] { ++steps; });

    const auto winner = test::runTask(signposts->lastResortFromPersistedPool(), 10s).value();
    ASSERT_TRUE(winner);
    EXPECT_EQ(winner->seed, b);  // gamma (newest) failed; beta comes before alpha
    EXPECT_EQ(winner->url, QStringLiteral("https://api.beta.orvo.test/v1"));
    EXPECT_EQ(texts(discovery).first(), QStringLiteral("[Step 6/7] Last resort: 3 seed(s) from the persisted pool"));
    // The step is announced once for the whole attempt, not once for each seed.
    EXPECT_EQ(steps, 1);
    settle();
    // Alpha was asked although beta won, so the probes do not wait for each other. The fallback's
    // host is absent, which shows that it was filtered out before any request.
    QStringList hosts = hostsAsked();
    hosts.sort();
    EXPECT_EQ(hosts, (QStringList{QStringLiteral("api.alpha.orvo.test"), QStringLiteral("api.beta.orvo.test"),
                                  QStringLiteral("api.gamma.orvo.test")}));

    // Nothing persisted, or only the fallbacks: no last resort.
    for (const QString &stored : {QStringLiteral("@@@@"), QStringList{seedOf("fbone"), seedOf("fbthree")}.join('\n')}) {
        prefs.setString(Signposts::kSeedPoolCacheKey, stored);
        EXPECT_EQ(test::runTask(signposts->lastResortFromPersistedPool(), 10s).value(), std::nullopt);
    }

    // Once this process has fetched a pool, the persisted one is not consulted.
    prefs.setString(Signposts::kSeedPoolCacheKey, a);
    service.route("GET", kRawPath, pool(c.toLatin1()), QStringLiteral("raw.test"));
    ASSERT_TRUE(fetch());
    settle();
    // The settled fetch has left its own requests in the log. With those gone, an empty log proves
    // that the last resort did not contact any host.
    service.clearLog();
    EXPECT_EQ(test::runTask(signposts->lastResortFromPersistedPool(), 10s).value(), std::nullopt);
    EXPECT_TRUE(service.requests().isEmpty());
}

}  // namespace
}  // namespace orvo
