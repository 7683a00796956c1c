#include "app/l10n/territory_names.h"
#include "app/service/storage/app_config.h"
#include "app/service/core/clock.h"
#include "app/service/transport/resolver.h"
#include "app/service/core/shared_result.h"
#include "app/service/core/timings.h"
#include "app/vpn/probe_queue.h"
#include "app/vpn/server_ping.h"
#include "app/vpn/zones.h"
#include "tests/support/run_task.h"
#include "tests/vpn/scripted_resolver.h"

#include <QtCore/QElapsedTimer>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <QtTest/QTest>

#include <algorithm>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace orvo;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;
using orvo::test::runTask;
using orvo::test::spawn;
using orvo::test::waitUntil;

namespace {

// ---------------------------------------------------------------- country codes

TEST(CountryCode, NamesAndCodesComeDownToOneCode) {
    struct Case {
        const char *input;
        const char *code;
    } cases[] = {
        {" united kingdom ", "GB"},
        {"UK", "GB"},
        {" uk", "GB"},
        {"Great Britain", "GB"},
        {"United States of America", "US"},
        {"Korea", "KR"},
        {"Hong Kong", "HK"},
        {"Hong Kong SAR China", "HK"},
        {"uae", "AE"},
        {"Turkey", "TR"},
        {"türkiye", "TR"},  // non-ASCII letters upper-case too
        {"Côte d’Ivoire", "CI"},
        {"Congo - Kinshasa", "CD"},
        {"Congo - Brazzaville", "CG"},
        {"st. barthélemy", "BL"},
        {"Myanmar (Burma)", "MM"},
        {"Japan", "JP"},
        {"jp", "JP"},  // a code stands for itself
        {"Narnia", "NARNIA"},
        {"  new  atlantis ", "NEW  ATLANTIS"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(countryCodeOf(QString::fromUtf8(c.input)), QString::fromUtf8(c.code)) << c.input;
}

// Every code of the table is named in English the way the table spells it, so a name
// shown by the zone list can be read back; the codes are exactly ISO 3166-1's.
TEST(CountryCode, EveryKnownCodeReadsBackFromItsEnglishName) {
    const auto *english = TerritoryNames::forLanguage(QStringLiteral("en"));
    ASSERT_NE(english, nullptr);
    int known = 0;
    for (const auto &entry : english->entries()) {
        if (!isKnownCountryCode(entry.code)) continue;
        ++known;
        EXPECT_EQ(countryCodeOf(entry.name), entry.code) << entry.name.toStdString();
    }
    EXPECT_EQ(known, 249);
    for (const char *notOne : {"UK", "XK", "CQ", "EU", "ZZ", "001", "gb", ""})
        EXPECT_FALSE(isKnownCountryCode(QString::fromLatin1(notOne))) << notOne;
}

// ---------------------------------------------------------------- flags

TEST(Flag, TwoLettersMakeAFlagAnythingElseTheWhiteFlag) {
    const QString japan = QStringLiteral("🇯🇵");
    const QString britain = QStringLiteral("🇬🇧");
    const QString white = QStringLiteral("\U0001F3F3\uFE0F");
    struct Case {
        const char *input;
        QString flag;
    } cases[] = {
        {"jp", japan},
        {"Japan", japan},
        {"JAPAN", japan},
        {" JP ", japan},
        {"UK", britain},
        {"United Kingdom", britain},
        {"Narnia", white},
        {"", white},
        {"J1", white},
        {"USA", white},
        {"é", white},
        {"ZZ", QStringLiteral("🇿🇿")},  // two letters need not be a known country
    };
    for (const auto &c : cases) EXPECT_EQ(flagEmoji(QString::fromUtf8(c.input)), c.flag) << c.input;

    // The first regional indicator belongs to "A".
    const auto ucs = flagEmoji(QStringLiteral("AZ")).toUcs4();
    ASSERT_EQ(ucs.size(), 2);
    EXPECT_EQ(ucs[0], 0x1F1E6u);
    EXPECT_EQ(ucs[1], 0x1F1E6u + 25);
}

// ---------------------------------------------------------------- localized names

TEST(LocalizedCountryName, ByLanguageWithRegionAndScriptFallbacks) {
    struct Case {
        const char *input;
        const char *locale;
        const char *name;
    } cases[] = {
        // Hong Kong and Macao go by their short names.
        {"HK", "en", "Hong Kong"},
        {"Hong Kong SAR China", "de", "Hongkong"},
        {"MO", "en", "Macao"},
        {"MO", "pt_BR", "Macau"},
        {"HK", "ja", "香港"},
        // Both Chinese scripts: "zh" is Traditional, Simplified is Chinese with region SG.
        {"MO", "zh", "澳門"},
        {"MO", "zh_SG", "澳门"},
        {"MO", "zh-Hans-SG", "澳门"},
        {"DE", "zh", "德國"},
        {"DE", "zh_Hant_TW", "德國"},
        {"DE", "zh_SG", "德国"},
        {"KR", "zh_Hans_SG", "韩国"},
        // A region without a table of its own falls back to the language.
        {"DE", "de_CH", "Deutschland"},
        {"germany", "de-AT", "Deutschland"},
        {"JP", "FR_fr", "Japon"},
        {"JP", " fr ", "Japon"},
        // The full name, never the short one, for other countries.
        {"united kingdom", "fr", "Royaume-Uni"},
        {"UK", "ja", "イギリス"},
        {"Turkey", "en", "Türkiye"},
        {"TR", "de", "Türkei"},
        {"Côte d’Ivoire", "pt", "Costa do Marfim"},
        // An unknown language is English.
        {"JP", "xx", "Japan"},
        {"JP", "", "Japan"},
        {"DE", "sv_SE", "Germany"},
        // What names no known country comes back as it was given.
        {"XK", "de", "XK"},
        {"CQ", "en", "CQ"},
        {"Narnia", "fr", "Narnia"},
        {" atlantis ", "de", " atlantis "},
        {"", "en", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(localizedCountryName(QString::fromUtf8(c.input), QString::fromUtf8(c.locale)),
                  QString::fromUtf8(c.name))
            << c.input << " / " << c.locale;
}

// ---------------------------------------------------------------- interleaving

ServerRef server(const char *label, std::optional<Json> country) {
    Json entry = Json::object();
    entry["label"] = label;
    if (country) entry["country"] = *country;
    return std::make_shared<const Json>(std::move(entry));
}

std::string labels(const std::vector<ServerRef> &servers) {
    std::string out;
    for (const auto &s : servers) {
        if (!out.empty()) out += ' ';
        out += s && s->contains("label") ? (*s)["label"].get<std::string>() : "-";
    }
    return out;
}

TEST(InterleaveByCountry, CountriesTakeTurnsInTheOrderTheyFirstAppear) {
    struct Case {
        const char *name;
        std::vector<ServerRef> servers;
        std::string expected;
    } cases[] = {
        {"three countries",
         {server("a1", Json("A")), server("a2", Json("A")), server("b1", Json("B")), server("c1", Json("C")),
          server("a3", Json("A"))},
         "a1 b1 c1 a2 a3"},
        {"uneven groups",
         {server("b1", Json("B")), server("a1", Json("A")), server("a2", Json("A")), server("b2", Json("B")),
          server("a3", Json("A")), server("c1", Json("C"))},
         "b1 a1 c1 b2 a2 a3"},
        {"missing, empty and non-text countries are one country",
         {server("x1", std::nullopt), server("j1", Json("JP")), server("x2", Json("")), server("x3", Json(7))},
         "x1 j1 x2 x3"},
        {"one country keeps its order", {server("a2", Json("A")), server("a1", Json("A"))}, "a2 a1"},
        {"country texts are exact", {server("j1", Json("JP")), server("j2", Json("jp")), server("j3", Json("JP"))},
         "j1 j2 j3"},
        {"empty list", {}, ""},
    };
    for (const auto &c : cases) EXPECT_EQ(labels(interleaveByCountry(c.servers)), c.expected) << c.name;

    // The same entries, not copies.
    const std::vector<ServerRef> list = {server("a1", Json("A")), server("b1", Json("B"))};
    const auto ordered = interleaveByCountry(list);
    EXPECT_EQ(ordered[0].get(), list[0].get());
    EXPECT_EQ(ordered[1].get(), list[1].get());
}

// ---------------------------------------------------------------- ping hosts

struct PingDomain {
    QString saved = AppConfig::current().pingDomain;
    explicit PingDomain(const QString &domain) { AppConfig::current().pingDomain = domain; }
    ~PingDomain() { AppConfig::current().pingDomain = saved; }
};

TEST(PingHost, ZoneUnderThePingDomainElseTheAddress) {
    PingDomain domain(QStringLiteral("ping.example.test"));
    struct Case {
        const char *name;
        Json server;
        const char *host;
    } cases[] = {
        {"zone", Json{{"zone", "JP"}, {"addr", "203.0.113.9"}}, "jp.ping.example.test"},
        {"mixed-case zone", Json{{"zone", "Us-West"}}, "us-west.ping.example.test"},
        {"empty zone", Json{{"zone", ""}, {"addr", "node.example.test"}}, "node.example.test"},
        {"zone not text", Json{{"zone", 5}, {"addr", "198.51.100.1"}}, "198.51.100.1"},
        {"no zone", Json{{"addr", "198.51.100.1"}}, "198.51.100.1"},
        {"neither", Json{{"country", "JP"}}, ""},
        {"address not text", Json{{"addr", Json::array()}}, ""},
        {"not a map", Json::array({"JP"}), ""},
    };
    for (const auto &c : cases) EXPECT_EQ(NodeProbe::pingHostOf(c.server), QString::fromUtf8(c.host)) << c.name;
    EXPECT_EQ(NodeProbe::pingKey(QStringLiteral("jp.ping.example.test")), QStringLiteral("tcp|jp.ping.example.test|443"));
}

// ---------------------------------------------------------------- pings

// A loopback listener that counts the connections it is offered.
struct CountingListener {
    QTcpServer server;
    int connections = 0;
    CountingListener() {
        server.listen(QHostAddress::LocalHost);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            while (auto *socket = server.nextPendingConnection()) {
                ++connections;
                socket->deleteLater();
            }
        });
    }
    quint16 port() const { return server.serverPort(); }
};

struct ServerPings : ::testing::Test {
    Timings saved = Timings::current();
    test::ScriptedResolver resolver;
    PingDomain domain{QStringLiteral("ping.test")};

    void SetUp() override {
        Timings::current() = saved.scaled(0.05);  // job 600 ms, connect 200 ms
        Resolver::setInstance(&resolver);
    }
    void TearDown() override {
        // Late look-ups and aborted jobs run to their end: no coroutine outlives the test.
        waitUntil([this] {
            const auto &queue = ProbeQueue::instance();
            return resolver.pending == 0 && queue.running() == 0 && queue.queued() == 0;
        });
        QTest::qWait(20);
        Resolver::setInstance(nullptr);
        Timings::current() = saved;
        Clock::resetOffset();
    }

    static Json zoned(const char *zone, const char *country) { return Json{{"zone", zone}, {"country", country}}; }
};

TEST_F(ServerPings, APingMeasuresNameResolutionAndConnectAndFailuresGiveNothing) {
    CountingListener listener;
    QTcpServer closedServer;
    ASSERT_TRUE(closedServer.listen(QHostAddress::LocalHost));
    const quint16 closedPort = closedServer.serverPort();
    closedServer.close();
    resolver.answer(QStringLiteral("slow.test"), 60ms);

    struct Case {
        const char *name;
        QString host;
        quint16 port;
        std::optional<int> atLeast;  // nothing: no answer expected
    } cases[] = {
        {"literal", QStringLiteral("127.0.0.1"), listener.port(), 0},
        {"resolution counts", QStringLiteral("slow.test"), listener.port(), 60},
        {"unknown name", QStringLiteral("nowhere.test"), listener.port(), std::nullopt},
        {"refused", QStringLiteral("127.0.0.1"), closedPort, std::nullopt},
        {"empty host", QString(), listener.port(), std::nullopt},
    };
    for (const auto &c : cases) {
        auto token = std::make_shared<CancelToken>();
        const auto answer = runTask(NodeProbe::pingHost(c.host, token, c.port));
        ASSERT_TRUE(answer.has_value()) << c.name;
        if (!c.atLeast) {
            EXPECT_FALSE(*answer) << c.name;
            continue;
        }
        ASSERT_TRUE(*answer) << c.name;
        EXPECT_GE(**answer, *c.atLeast) << c.name;
    }
    EXPECT_TRUE(waitUntil([&] { return listener.connections == 2; }));
    // The empty host never reached the resolver.
    EXPECT_EQ(resolver.asked.size(), 2u);
}

TEST_F(ServerPings, APassReportsEveryServerAndSharesOneJobPerHost) {
    CountingListener listener;
    resolver.answer(QStringLiteral("jp.ping.test"), 80ms);
    resolver.answer(QStringLiteral("de.ping.test"), 10ms);
    resolver.answer(QStringLiteral("node.fr.test"), 10ms);

    const std::vector<ServerRef> servers = {
        std::make_shared<const Json>(zoned("JP", "JP")),
        std::make_shared<const Json>(zoned("jp", "JP")),  // the same host
        std::make_shared<const Json>(zoned("DE", "DE")),
        std::make_shared<const Json>(Json{{"addr", "node.fr.test"}, {"country", "FR"}}),
        std::make_shared<const Json>(Json{{"country", "XX"}}),        // nothing to ping
        std::make_shared<const Json>(Json{{"zone", "NX"}, {"country", "NX"}}),  // does not resolve
    };
    auto token = std::make_shared<CancelToken>();
    std::vector<std::pair<const Json *, std::optional<int>>> results;
    // A second caller (as a zone picker's own ping would be) joins the running job.
    std::optional<std::optional<int>> picker;
    QTimer::singleShot(20, [&] {
        spawn([&]() -> QCoro::Task<void> {
            auto own = std::make_shared<CancelToken>();
            picker = co_await NodeProbe::pingHost(QStringLiteral("jp.ping.test"), own, listener.port());
        });
    });
    NodeProbe::PingCallback record = [&](const ServerRef &s, std::optional<int> ms) {
        results.emplace_back(s.get(), ms);
    };
    ASSERT_TRUE(runTask(NodeProbe::pingServers(servers, token, record, listener.port())));

    ASSERT_EQ(results.size(), servers.size());
    std::map<const Json *, std::optional<int>> by;
    for (const auto &[s, ms] : results) by[s] = ms;
    ASSERT_TRUE(by[servers[0].get()]);
    EXPECT_GE(*by[servers[0].get()], 80);
    EXPECT_EQ(by[servers[1].get()], by[servers[0].get()]);  // one measurement for both
    EXPECT_TRUE(by[servers[2].get()]);
    EXPECT_TRUE(by[servers[3].get()]);
    EXPECT_FALSE(by[servers[4].get()]);
    EXPECT_FALSE(by[servers[5].get()]);
    // The entry without a host is reported first: it waits for nothing.
    EXPECT_EQ(results.front().first, servers[4].get());

    ASSERT_TRUE(waitUntil([&] { return picker.has_value(); }));
    EXPECT_EQ(*picker, by[servers[0].get()]);
    EXPECT_EQ(std::count(resolver.asked.begin(), resolver.asked.end(), QStringLiteral("jp.ping.test")), 1);
    ASSERT_TRUE(waitUntil([&] { return listener.connections == 3; }));  // jp, de, fr
    QTest::qWait(50);
    EXPECT_EQ(listener.connections, 3);
}

TEST_F(ServerPings, TheInterleavedOrderDecidesWhichCountriesAreMeasuredFirst) {
    CountingListener listener;
    std::vector<ServerRef> servers;
    for (int i = 1; i <= 7; ++i) {
        const QString host = QStringLiteral("a%1.test").arg(i);
        resolver.answer(host, 100ms);
        servers.push_back(std::make_shared<const Json>(Json{{"addr", host.toStdString()}, {"country", "A"}}));
    }
    resolver.answer(QStringLiteral("b1.test"), 100ms);
    servers.push_back(std::make_shared<const Json>(Json{{"addr", "b1.test"}, {"country", "B"}}));

    int reported = 0;
    NodeProbe::PingCallback count = [&](const ServerRef &, std::optional<int>) { ++reported; };
    ASSERT_TRUE(runTask(NodeProbe::pingServers(servers, std::make_shared<CancelToken>(), count, listener.port())));
    EXPECT_EQ(reported, 8);
    // Six jobs at a time: the last-listed country's server is among the first six.
    ASSERT_EQ(resolver.asked.size(), 8u);
    const std::vector<QString> firstSix(resolver.asked.begin(), resolver.asked.begin() + 6);
    EXPECT_EQ(firstSix[1], QStringLiteral("b1.test"));
    EXPECT_EQ(resolver.asked[6], QStringLiteral("a6.test"));
}

// A listener whose accept queue is full: the kernel drops further connection requests,
// so a connect to it neither succeeds nor fails until the client gives up.
struct StalledListener {
    int listenFd = -1;
    int fillerFd = -1;
    quint16 port = 0;
    StalledListener() {
        listenFd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (::bind(listenFd, reinterpret_cast<sockaddr *>(&addr), len) != 0 || ::listen(listenFd, 0) != 0) return;
        ::getsockname(listenFd, reinterpret_cast<sockaddr *>(&addr), &len);
        port = ntohs(addr.sin_port);
        fillerFd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (::connect(fillerFd, reinterpret_cast<sockaddr *>(&addr), len) != 0) port = 0;
    }
    ~StalledListener() {
        if (fillerFd >= 0) ::close(fillerFd);
        if (listenFd >= 0) ::close(listenFd);
    }
};

TEST_F(ServerPings, ConnectAndJobTimeOutsGiveNothing) {
    StalledListener stalled;
    ASSERT_NE(stalled.port, 0);
    auto token = std::make_shared<CancelToken>();

    // The connect has its own limit (200 ms here), far inside the job's, and the job ends
    // far before the stalled look-up would answer: a busy machine cannot blur the three.
    Timings::current().probeJob = 1500ms;
    QElapsedTimer watch;
    watch.start();
    const auto connect = runTask(NodeProbe::pingHost(QStringLiteral("127.0.0.1"), token, stalled.port));
    ASSERT_TRUE(connect.has_value());
    EXPECT_FALSE(*connect);
    EXPECT_GE(watch.elapsed(), 170);
    EXPECT_LT(watch.elapsed(), 1400);

    // Name resolution is bounded only by the job: a stalled look-up ends with the job.
    CountingListener listener;
    resolver.answer(QStringLiteral("stall.test"), 4000ms);
    watch.restart();
    const auto resolution = runTask(NodeProbe::pingHost(QStringLiteral("stall.test"), token, listener.port()));
    ASSERT_TRUE(resolution.has_value());
    EXPECT_FALSE(*resolution);
    EXPECT_GE(watch.elapsed(), 1425);  // not cut short by the connect limit
    EXPECT_LT(watch.elapsed(), 3800);
    // The late answer opens no connection.
    ASSERT_TRUE(waitUntil([&] { return resolver.pending == 0; }));
    QTest::qWait(50);
    EXPECT_EQ(listener.connections, 0);
}

TEST_F(ServerPings, ACancelledPassReportsNoMoreAndAbortsItsPings) {
    // The pings would end long after the cancel and long before their job's limit.
    Timings::current().probeJob = 3000ms;
    CountingListener listener;
    resolver.answer(QStringLiteral("jp.ping.test"), 1500ms);
    resolver.answer(QStringLiteral("de.ping.test"), 1500ms);
    const std::vector<ServerRef> servers = {
        std::make_shared<const Json>(zoned("JP", "JP")),
        std::make_shared<const Json>(zoned("DE", "DE")),
    };
    auto token = std::make_shared<CancelToken>();
    int reported = 0;
    NodeProbe::PingCallback count = [&](const ServerRef &, std::optional<int>) { ++reported; };
    QTimer::singleShot(50, [token] { token->cancel(); });
    QElapsedTimer watch;
    watch.start();
    ASSERT_TRUE(runTask(NodeProbe::pingServers(servers, token, count, listener.port())));
    EXPECT_LT(watch.elapsed(), 1400);  // the pass ends with the cancel, not with the pings
    EXPECT_EQ(reported, 0);
    ASSERT_TRUE(waitUntil([&] { return resolver.pending == 0 && ProbeQueue::instance().running() == 0; }));
    QTest::qWait(50);
    EXPECT_EQ(listener.connections, 0);  // the aborted jobs connect nowhere

    // A cancelled token starts nothing.
    ASSERT_TRUE(runTask(NodeProbe::pingServers(servers, token, count, listener.port())));
    EXPECT_EQ(reported, 0);
    EXPECT_EQ(resolver.asked.size(), 2u);
}

}  // namespace
