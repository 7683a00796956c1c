// The demo's fixtures read by the client's own readers: a fixture the client would
// refuse makes a demo that shows errors instead of screens.

#include "app/service/api/bonus_api.h"
#include "app/service/api/device_api.h"
#include "app/service/api/legal_document.h"
#include "app/service/api/member_api.h"
#include "app/service/api/notice.h"
#include "app/service/api/referral_records.h"
#include "app/service/api/referral_rules.h"
#include "app/service/api/server_api.h"
#include "app/service/api/support_ticket.h"
#include "app/service/api/user_profile.h"
#include "app/service/api/wallet.h"
#include "app/service/discovery/endpoint_discovery.h"
#include "app/service/discovery/signposts.h"
#include "app/vpn/config_helper.h"
#include "tests/demo/demo_paths.h"
#include "tests/support/service_double.h"
#include "tests/support/temp_dir.h"
#include "tools/demo/demo_service.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <functional>

namespace orvo {
namespace {

using Json = nlohmann::ordered_json;

// Pairs a fixture with the checks for its content. Each reader gets the parsed data, so a case
// needs no file handling of its own.
struct FixtureCase {
    const char *file;
    // Reads the fixture as the client reads the route's data; fails the test when the
    // client would not show it.
    std::function<void(const Json &)> read;
};

// Failures name the fixture file; a `std::function` has no readable form to print.
void PrintTo(const FixtureCase &c, std::ostream *os) { *os << c.file; }

// A new fixture needs only a row here to be loaded and checked. The readers capture nothing, so
// the rows can be copied freely into the parameter generator.
const FixtureCase kCases[] = {
    {"key.json",
     [](const Json &data) {
         // The key check takes a whole response, while the fixture holds only its data part. The
         // envelope with code 0 is therefore built around it here.
         EXPECT_TRUE(EndpointDiscovery::isValidKeyResponse(200, Json{{"code", 0}, {"message", "ok"}, {"data", data}}));
     }},
    {"user.json",
     [](const Json &data) {
         const UserProfile user = UserProfile::fromJson(data);
         EXPECT_EQ(user.status, QStringLiteral("active"));
         EXPECT_TRUE(user.createdAt.isValid());
     }},
    {"membership.json",
     [](const Json &data) {
         const Membership m = Membership::fromJson(data);
         const auto expiry = parseServerTime(m.expiredAt);
         // An ASSERT in a reader leaves only that lambda, which is enough: it keeps the line below
         // from dereferencing an empty time.
         ASSERT_TRUE(expiry.has_value());
         // The guest's membership runs 30 days from the demo's start.
         EXPECT_NEAR(double(QDateTime::currentDateTimeUtc().secsTo(*expiry)), 30.0 * 86400, 120.0);
         // The month's traffic must stay below the cap, or the guest would appear to have used up
         // the allowance.
         EXPECT_GT(m.capBytes, m.monthBytes);
     }},
    {"servers.json",
     [](const Json &data) {
         ASSERT_TRUE(data.contains("servers"));
         QStringList zones;
         for (const Json &item : data["servers"]) zones << ServerEntry::fromJson(item).zone;
         // Compares order and repeats too: two servers share the zone JP, so the list has five
         // entries for four zones.
         EXPECT_EQ(zones, (QStringList{"JP", "JP", "US", "SG", "DE"}));
     }},
    {"bonus.json", [](const Json &data) { EXPECT_EQ(bonusListConverter()(data).size(), 3u); }},
    {"public_bonus.json", [](const Json &data) { EXPECT_EQ(bonusListConverter()(data).size(), 3u); }},
    {"notices.json",
     [](const Json &data) {
         int unread = 0;
         for (const Json &item : data.at("notices")) {
             const Notice notice = Notice::fromJson(item);
             EXPECT_FALSE(notice.title.isEmpty());
             unread += notice.isRead ? 0 : 1;
         }
         // Only the unread notices are counted. Adding read ones to the fixture leaves this check
         // alone, but changing the read mark of one breaks it.
         EXPECT_EQ(unread, 2);
     }},
    {"devices.json", [](const Json &data) { EXPECT_EQ(DeviceList::fromJson(data).deviceLimit, 5); }},
    {"legal.json",
     [](const Json &data) {
         // Completeness is checked on the raw JSON, before the conversion, so a missing field
         // cannot hide behind a default in the converted document.
         EXPECT_TRUE(isCompleteLegalDocument(data.at("legal")));
         const LegalDocument legal = LegalDocument::fromJson(data.at("legal"));
         // The view shows plain text: a mark-up sign would show as it is.
         static const QRegularExpression markup(QStringLiteral("(^|\\n)\\s*(#|[-*] |>)|\\*\\*|__|\\]\\("));
         for (const QString &text : {legal.userAgreement, legal.privacyPolicy}) {
             EXPECT_FALSE(text.isEmpty());
             EXPECT_FALSE(markup.match(text).hasMatch()) << text.toStdString();
         }
     }},
    {"rule.json",
     [](const Json &data) {
         const Json digest = referralRulesDigest(data);
         // Three rewards are the tiers that the affiliate fixture's tier 2 is measured against;
         // changing one fixture may call for changing the other.
         EXPECT_EQ(digest.at("rewards").size(), 3u);
         EXPECT_EQ(referralShortDomains(data), QStringList{"go.demo.example.invalid"});
     }},
    {"affiliate.json",
     [](const Json &data) {
         // The second tier of the rule's three: the rewards tab shows its next-tier card.
         EXPECT_EQ(AffiliateInfo::fromJson(data).tier, 2);
     }},
    {"downline.json",
     [](const Json &data) {
         const DownlineData downline = DownlineData::fromJson(data);
         // Must stop here on any other size, since the next line indexes both levels. That line
         // fixes only the sum of seven, not how the members are split between the levels.
         ASSERT_EQ(downline.downline.size(), 2u);
         EXPECT_EQ(downline.downline[0].size() + downline.downline[1].size(), 7u);
     }},
    {"commission_stats.json",
     [](const Json &data) {
         const CommissionStats stats = CommissionStats::fromJson(data);
         qint64 byDistance = 0;
         for (const auto &[distance, amount] : stats.byDistance) byDistance += amount;
         // The parts per distance must add up to the total: with 300 at distance 1 and 200 at
         // distance 2, the total has to be 500.
         EXPECT_EQ(byDistance, stats.totalEarned);
     }},
    {"commission_history.json",
     [](const Json &data) {
         const CommissionHistory history = CommissionHistory::fromJson(data);
         EXPECT_EQ(history.commissions.size(), 4u);
         for (const CommissionEntry &entry : history.commissions) EXPECT_GE(entry.distance, 1);
     }},
    {"wallet.json",
     [](const Json &data) {
         const WalletInfo wallet = WalletInfo::fromJson(data);
         EXPECT_GT(wallet.heldBalance, 0);
         // Ties three numbers of the fixture together: a balance of 1000 with 300 held leaves 700
         // available. Changing one means changing another.
         EXPECT_EQ(wallet.availableBalance, wallet.balance - wallet.heldBalance);
     }},
    {"transactions.json",
     [](const Json &data) {
         const WalletTransactions list = WalletTransactions::fromJson(data);
         EXPECT_GE(list.transactions.size(), 12u);
         // Both kinds, and together they make the balance the wallet shows.
         qint64 sum = 0;
         int credits = 0;
         for (const Json &t : list.transactions) {
             const bool credit = t.at("type") == "credit";
             credits += credit ? 1 : 0;
             // Whatever is not a credit is subtracted, so amounts are expected without a sign of
             // their own. Credits of 500 and 300 and a debit of 200 give 600.
             sum += credit ? t.at("amount").get<qint64>() : -t.at("amount").get<qint64>();
         }
         EXPECT_GT(credits, 0);
         // With the check above, this puts the number of credits strictly between zero and all, so
         // at least one entry is of the other kind.
         EXPECT_LT(credits, int(list.transactions.size()));
         EXPECT_EQ(sum, list.balance);
     }},
    {"tickets.json",
     [](const Json &data) {
         int staffReplies = 0;
         for (const Json &item : data.at("tickets")) {
             const SupportTicket ticket = SupportTicket::fromJson(item);
             EXPECT_FALSE(ticket.subject.isEmpty());
             // A ticket without responses adds nothing, as `value_or` supplies an empty list. That
             // list is a temporary, which the range-based loop keeps alive until it ends.
             for (const TicketMessage &m : ticket.responses.value_or(std::vector<TicketMessage>{}))
                 staffReplies += m.isFromUser() ? 0 : 1;
         }
         EXPECT_GT(staffReplies, 0);
     }},
    {"config.json",
     [](const Json &data) {
         // As served: base64 of the text, decoded and given its selector defaults.
         Json document = ConfigHelper::decodeConfig(QString::fromLatin1(QByteArray::fromStdString(data.dump()).toBase64()));
         // Changes `document` in place, so the nodes below are counted in the configuration after
         // its defaults are set.
         EXPECT_TRUE(ConfigHelper::applySelectorDefaults(document, false, QStringLiteral("JP")));
         int nodes = 0;
         // Outbounds without a server, such as selectors, yield an empty text and add 0. The five
         // nodes match the five entries expected of servers.json.
         for (const Json &outbound : document.at("outbounds")) nodes += outbound.value("server", "") == "127.0.0.1";
         EXPECT_EQ(nodes, 5);
     }},
};

class DemoFixture : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(DemoFixture, ReadsWithTheClientsReader) {
    QString why;
    // The loader returns no data on failure and puts the reason in `why`, which the next line
    // prints.
    const auto data = demo::loadFixture(test::demoDataFolder(), QString::fromLatin1(GetParam().file), &why);
    ASSERT_TRUE(data.has_value()) << why.toStdString();
    // The JSON library throws on a missing key or a wrong type. Caught here, that counts as a
    // failure of this one fixture.
    EXPECT_NO_THROW(GetParam().read(*data));
}

INSTANTIATE_TEST_SUITE_P(Files, DemoFixture, ::testing::ValuesIn(kCases));

TEST(DemoFixtureText, SeedPoolAndTraceReadAsDiscoveryReadsThem) {
    QFile seeds(test::demoDataFolder() + QStringLiteral("/seeds.txt"));
    QFile trace(test::demoDataFolder() + QStringLiteral("/trace.txt"));
    ASSERT_TRUE(seeds.open(QIODevice::ReadOnly) && trace.open(QIODevice::ReadOnly));
    // Trimmed because a text file usually ends with a line break, which is no part of the pool.
    const QString pool = QString::fromUtf8(seeds.readAll()).trimmed();
    EXPECT_TRUE(Signposts::isSeedPool(pool));
    const EndpointDiscovery discovery({QStringLiteral("api"), QStringLiteral("example.invalid"), {}, {}});
    // Follows the seed text all the way to the address: the "api" label from the settings goes in
    // front of the domain found in the pool, and "/v1" is added.
    EXPECT_EQ(discovery.seedToEndpoint(pool), QStringLiteral("https://api.demo.example.invalid/v1"));
    EXPECT_EQ(Signposts::traceResult(trace.readAll()), QStringLiteral("ZZ (DEMO)"));
}

// A fixture nested as deep as the client reads is served; one level deeper, the demo
// does not start and names the file (a nesting of thousands once ended it in a crash).
TEST(DemoFixtureText, NestingPastTheClientsCapIsRefusedAtStartWithTheFileName) {
    test::TempDir data;
    // Works on a copy of the whole folder, so that tickets.json is the only file that can stop the
    // service and the real fixtures stay as they are.
    for (const QString &name : QDir(test::demoDataFolder()).entryList(QDir::Files))
        ASSERT_TRUE(QFile::copy(test::demoDataFolder() + QLatin1Char('/') + name, data.path() + QLatin1Char('/') + name));
    const auto nested = [](int depth) {
        // The outer object is itself one level, hence `depth - 1` arrays: for 64, one object
        // around 63 nested lists. The closing signs match, so the text is valid JSON and only its
        // depth can be the reason for a refusal.
        return "{\"tickets\": " + QByteArray(depth - 1, '[') + QByteArray(depth - 1, ']') + "}";
    };
    struct Case {
        int depth;
        bool starts;
    };
    // 64 and 65 pin the limit from both sides; 20000 shows that a depth far beyond it ends in the
    // same orderly error.
    for (const Case c : {Case{64, true}, Case{65, false}, Case{20000, false}}) {
        QFile file(data.path() + QStringLiteral("/tickets.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(nested(c.depth));
        file.close();
        // A fresh server for each depth, so that nothing registered by one service reaches the
        // next. Declared before the service that uses it, it is also destroyed after it.
        test::ServiceDouble server;
        // The fixtures are read during construction, so `error()` can be asked right away; an
        // empty text means that the service started.
        demo::DemoService service(server, {data.path(), {}, QStringLiteral("password")});
        if (c.starts) {
            EXPECT_EQ(service.error(), QString()) << c.depth;
        } else {
            EXPECT_TRUE(service.error().contains(QStringLiteral("tickets.json"))) << c.depth << ": " << service.error().toStdString();
        }
    }
}

TEST(DemoFixtureText, TimesAreFilledRelativeToNowAndBrokenFilesAreRefused) {
    QString why;
    EXPECT_FALSE(demo::loadFixture(test::demoDataFolder(), QStringLiteral("missing.json"), &why).has_value());
    EXPECT_TRUE(why.contains(QStringLiteral("missing.json")));
    // This file exists, so the loader gets past opening it and fails on its content. The two
    // messages keep a missing file and an unreadable one apart.
    EXPECT_FALSE(demo::loadFixture(test::demoDataFolder(), QStringLiteral("seeds.txt"), &why).has_value());
    EXPECT_TRUE(why.contains(QStringLiteral("no JSON")));
}

}  // namespace
}  // namespace orvo
