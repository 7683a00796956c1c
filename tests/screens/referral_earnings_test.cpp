/*
 * Checks how a downline record becomes a ranked list of members, and how commission dates,
 * distances and periods are worded. The ranking cases build JSON, pass it to rankDownline and
 * compare the members in the order returned. The level a member sits in, counted from 1, comes
 * back as its distance. The text cases call free functions with the English strings, so no window
 * or network is involved.
 */
#include "app/l10n/app_localizations.h"
#include "app/screens/referral/referral_earnings.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace orvo {
namespace {

using Json = nlohmann::ordered_json;

JsonValue json(const char *text) { return std::make_shared<const Json>(Json::parse(text)); }

struct Ranked {
    std::string id;
    qint64 distance;
    bool operator==(const Ranked &) const = default;
};
void PrintTo(const Ranked &r, std::ostream *os) { *os << r.id << "@" << r.distance; }

// Reads distance without a default, because rankDownline is expected to write one into each
// member, even where the input has none.
std::vector<Ranked> ranked(const char *downline) {
    std::vector<Ranked> out;
    for (const Json &m : rankDownline(json(downline))) out.push_back({m.value("id", std::string()), m["distance"].get<qint64>()});
    return out;
}

TEST(DownlineRanking, AllLevelsByCommissionWithTheLevelAsDistance) {
    // Level 1 A and B, level 2 C: B, C, A; A's own distance is replaced by its level.
    EXPECT_EQ(ranked(R"({"downline": [[{"id": "A", "commission": 500, "count": 3, "distance": 4},
                                       {"id": "B", "commission": 1200, "count": 0}],
                                      [{"id": "C", "commission": 800, "count": 1}]]})"),
              (std::vector<Ranked>{{"B", 1}, {"C", 2}, {"A", 1}}));
    // Level 6 keeps its distance (drawn grey); equal commissions keep their order.
    EXPECT_EQ(ranked(R"({"downline": [[{"id": "A", "commission": 5}], [], [], [], [],
                                      [{"id": "F", "commission": 9}, {"id": "G", "commission": 5}]]})"),
              (std::vector<Ranked>{{"F", 6}, {"A", 1}, {"G", 6}}));
    EXPECT_EQ(ReferralPage::levelColor(6), QColor(0x9E, 0x9E, 0x9E));
    EXPECT_EQ(ReferralPage::levelColor(1), QColor(0x07, 0x5A, 0x4C));
    EXPECT_EQ(ReferralPage::levelColor(0), QColor(0x9E, 0x9E, 0x9E));
    // Nothing to rank.
    for (const char *empty : {"{}", R"({"downline": []})", R"({"downline": [[], []]})", R"({"downline": "x"})"})
        EXPECT_TRUE(rankDownline(json(empty)).empty()) << empty;
    // A null record ranks as empty, like one without members.
    EXPECT_TRUE(rankDownline(nullptr).empty());
}

TEST(DownlineRanking, KeepsTheTenHighest) {
    Json level = Json::array();
    // Commissions rise from 0 to 1100, so the ten kept are 1100 down to 200, and 0 and 100 drop
    // out.
    for (int i = 0; i < 12; ++i) level.push_back({{"id", std::to_string(i)}, {"commission", i * 100}});
    const std::vector<Json> top = rankDownline(std::make_shared<const Json>(Json{{"downline", Json::array({level})}}));
    ASSERT_EQ(top.size(), 10u);
    EXPECT_EQ(top.front()["commission"], 1100);
    EXPECT_EQ(top.back()["commission"], 200);
}

// A downline of 100,000 over three levels with many equal commissions: the same ten as a
// full stable sort would give, in the same order, each with its level as distance.
TEST(DownlineRanking, PicksTheSameTenFromAHugeDownline) {
    Json levels = Json::array();
    struct Member {
        qint64 commission;
        std::string id;
        qint64 distance;
    };
    // Filled in the order of the JSON, level by level, since that order decides between equal
    // commissions.
    std::vector<Member> reference;
    for (int l = 0; l < 3; ++l) {
        Json level = Json::array();
        for (int i = 0; i < 33334 - (l == 2 ? 2 : 0); ++i) {
            // Remainders of 9973 repeat every 9973 members, so each level holds every value at
            // least three times. The highest, 9972, thus occurs nine times or more, and ties
            // decide most of the top ten. For l = 1 and i = 0 the value is 104729 % 9973 = 4999.
            const qint64 commission = (qint64(i) * 7919 + l * 104729) % 9973;
            const std::string id = std::to_string(l) + "-" + std::to_string(i);
            level.push_back({{"id", id}, {"commission", commission}});
            reference.push_back({commission, id, l + 1});
        }
        levels.push_back(std::move(level));
    }
    ASSERT_EQ(reference.size(), 100000u);
    // An unstable sort could swap equal commissions, and the reference would then differ from the
    // expected order.
    std::stable_sort(reference.begin(), reference.end(),
                     [](const Member &a, const Member &b) { return a.commission > b.commission; });
    const std::vector<Json> top = rankDownline(std::make_shared<const Json>(Json{{"downline", std::move(levels)}}));
    ASSERT_EQ(top.size(), 10u);
    for (std::size_t p = 0; p < top.size(); ++p) {
        EXPECT_EQ(top[p]["id"], reference[p].id) << p;
        EXPECT_EQ(top[p]["distance"], reference[p].distance) << p;
    }
}

TEST(CommissionText, DatesDistancesAndPeriods) {
    const auto en = AppLocalizations::forLocale(Locale(QStringLiteral("en")));
    // The day is taken in UTC: 23:30 at -02:00 is 01:30 on 1 April, and 00:30 at +05:00 is 19:30
    // on 30 November. A time without an offset keeps its own day, and text that is no date comes
    // back unchanged.
    const struct {
        const char *in;
        const char *out;
    } dates[] = {
        {"2025-03-05T10:00:00Z", "5 Mar 2025"},
        {"2025-03-31T23:30:00-02:00", "1 Apr 2025"},
        {"2025-03-31T23:30:00", "31 Mar 2025"},
        {"2025-12-01T00:30:00+05:00", "30 Nov 2025"},
        {"2025-01-09T08:00:00.123Z", "9 Jan 2025"},
        {"yesterday", "yesterday"},
        {"", ""},
    };
    for (const auto &d : dates)
        EXPECT_EQ(formatCommissionDate(QString::fromLatin1(d.in), *en), QString::fromLatin1(d.out)) << d.in;

    EXPECT_EQ(commissionDistanceLabel(1, *en), en->d1());
    EXPECT_EQ(commissionDistanceLabel(3, *en), en->d3());
    // Distances 1 and 3 have localized labels, while 7 and 0 fall back to D and the number.
    EXPECT_EQ(commissionDistanceLabel(7, *en), QStringLiteral("D7"));
    EXPECT_EQ(commissionDistanceLabel(0, *en), QStringLiteral("D0"));
    EXPECT_EQ(commissionPeriodLabel(QStringLiteral("month"), *en), en->monthLabel());
    EXPECT_EQ(commissionPeriodLabel(QStringLiteral("year"), *en), en->yearLabel());
}

}  // namespace
}  // namespace orvo
