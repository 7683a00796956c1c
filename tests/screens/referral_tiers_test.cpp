/*
 * Checks how buildTierView turns a tier number, the tier rows and the member and commission
 * figures into a TierView. The view tests fill a TierInputs by hand, starting from fiveRows(), and
 * compare the resulting level list, next-tier card or totals. Tiers count from 1 while rows and
 * levels are indexed from 0, so tier 2 has its own row in rows[1] and the next tier in rows[2].
 * The last test covers the lookups of tier names and icons apart from the view.
 */
#include "app/l10n/app_localizations.h"
#include "app/screens/referral/money.h"
#include "app/screens/referral/referral_tiers.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace orvo {
namespace {

using Json = nlohmann::ordered_json;

// parse throws on malformed text, so a typo in a row fails the test instead of passing as an empty
// value.
JsonValue json(const char *text) { return std::make_shared<const Json>(Json::parse(text)); }

// Five tiers; the Diamond row carries seven rates, the Gold row a map threshold.
std::vector<JsonValue> fiveRows() {
    // The first rate of a row is direct_commission and the rest follow from indirect_commission in
    // order: Silver gives 10, 5.
    return {
        json(R"({"name": "Bronze", "direct_commission": 10, "indirect_commission": [], "threshold": {"member": 0, "commission": 0}})"),
        json(R"({"name": "Silver", "direct_commission": 10, "indirect_commission": [5], "threshold": {"member": 10, "commission": 10000}})"),
        json(R"({"name": "Gold", "direct_commission": 10, "indirect_commission": [5, 3], "threshold": {"member": 50, "commission": 50000}})"),
        json(R"({"name": "Platinum", "direct_commission": 12, "indirect_commission": [6, 4, 2], "threshold": {"member": 100, "commission": 90000}})"),
        json(R"({"name": "Diamond", "direct_commission": 15, "indirect_commission": [8, 5, 3, 2, 1, 1], "threshold": 500})"),
    };
}

class TierViewTest : public ::testing::Test {
protected:
    std::unique_ptr<AppLocalizations> en = AppLocalizations::forLocale(Locale(QStringLiteral("en")));
};

// In these cases a tier opens as many levels as its number. Tier 5 shows 15, 8, 5, 3, 2 although
// the Diamond row has seven rates. Tier 7 has no row of its own and gets all seven Diamond rates,
// with the levels past the fifth named by number.
TEST_F(TierViewTest, TheTierDecidesTheLevelRowsAndTheNextTierCard) {
    const struct {
        int tier;
        QStringList names;
        QList<int> rates;
        // Tier 1 gets no card although the Silver row follows it.
        bool card;
        const char *nextName;
    } cases[] = {
        {0, {}, {}, false, ""},
        {1, {"Direct Referral"}, {10}, false, ""},
        {2, {"Direct Referral", "Secondary Referral"}, {10, 5}, true, "Gold"},
        {5, {"Direct Referral", "Secondary Referral", "Tertiary Referral", "Quaternary Referral", "Quinary Referral"},
         {15, 8, 5, 3, 2}, false, ""},
        {7,
         {"Direct Referral", "Secondary Referral", "Tertiary Referral", "Quaternary Referral", "Quinary Referral",
          "Direct Referral L6", "Direct Referral L7"},
         {15, 8, 5, 3, 2, 1, 1}, false, ""},
    };
    for (const auto &c : cases) {
        TierInputs in;
        in.tier = c.tier;
        in.rows = fiveRows();
        const TierView view = buildTierView(in, *en);
        SCOPED_TRACE(c.tier);
        EXPECT_FALSE(view.empty);
        QStringList names;
        QList<int> rates;
        for (const LevelEntry &e : view.levels) {
            names << e.name;
            rates << e.commissionRate;
        }
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(rates, c.rates);
        EXPECT_EQ(view.showProgress, c.card);
        if (c.card) {
            EXPECT_EQ(view.nextName, QString::fromLatin1(c.nextName));
        }
        // Level 6 and deeper: grey and the globe, unlike level 5.
        if (view.levels.size() == 7) {
            EXPECT_EQ(view.levels[5].color, QColor(0x9E, 0x9E, 0x9E));
            EXPECT_EQ(view.levels[6].icon, view.levels[5].icon);
            EXPECT_EQ(view.levels[4].color, QColor(0x79, 0xD7, 0xCC));
            EXPECT_EQ(view.levels[4].icon, view.levels[5].icon);  // level 5 is the globe too
            EXPECT_NE(view.levels[0].icon, view.levels[5].icon);
        }
    }
    // Tier 2's card is presented as Gold.
    const TierPresentation &gold = tierPresentationTable()[2];
    EXPECT_STREQ(gold.name, "Gold");
    EXPECT_EQ(gold.color, QColor(0xD4, 0xAF, 0x37));
}

// A fill is the amount reached over the amount required, capped at 1: 60 of 50 members gives 1.0,
// 5 of 20 gives 0.25. A requirement of 0 counts as met with a full bar, so 0 of 0 has a defined
// result.
TEST_F(TierViewTest, NextTierRequirementsAndProgress) {
    const struct {
        // A bare number sets the members alone. A part that is absent falls back to 50 members or
        // 50000 commission, and null leaves both at these values.
        const char *threshold;
        int members;
        qint64 earned;
        int requiredMembers;
        double requiredCommission;
        bool membersMet, commissionMet;
        double membersFill, commissionFill;
    } cases[] = {
        {R"({"member": 50, "commission": 50000})", 60, 10000, 50, 50000, true, false, 1.0, 0.2},
        {"20", 5, 0, 20, 50000, false, false, 0.25, 0.0},
        {R"({"member": 0})", 0, 0, 0, 50000, true, false, 1.0, 0.0},
        {"null", 25, 50000, 50, 50000, false, true, 0.5, 1.0},
        {R"({"commission": 0})", 0, 0, 50, 0, false, true, 0.0, 1.0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.threshold);
        std::vector<JsonValue> rows = fiveRows();
        rows[2] = json((std::string(R"({"name": "Gold", "threshold": )") + c.threshold + "}").c_str());
        TierInputs in;
        in.tier = 2;
        in.rows = rows;
        // The members are spread over two levels to show that the total is a sum: 25 becomes 17
        // and 8.
        in.membersByLevel = {{0, c.members - c.members / 3}, {1, c.members / 3}};
        in.stats = std::make_shared<const Json>(Json{{"total_earned", c.earned}});
        const TierView view = buildTierView(in, *en);
        EXPECT_TRUE(view.showProgress);
        EXPECT_EQ(view.totalMembers, c.members);
        EXPECT_EQ(view.requiredMembers, c.requiredMembers);
        EXPECT_DOUBLE_EQ(view.requiredCommission, c.requiredCommission);
        EXPECT_EQ(view.membersMet, c.membersMet);
        EXPECT_EQ(view.commissionMet, c.commissionMet);
        EXPECT_DOUBLE_EQ(view.membersFill, c.membersFill);
        EXPECT_DOUBLE_EQ(view.commissionFill, c.commissionFill);
    }
}

// The text keys of by_distance count from 1, while membersByLevel and newByLevel count from 0, so
// key "3" fills levels[2]. The value "many" leaves the second level at 0 and the key "x" is passed
// over, without disturbing the levels beside them.
TEST_F(TierViewTest, CommissionsByDistanceSkipWhatIsNotAWholeNumber) {
    TierInputs in;
    in.tier = 3;
    in.rows = fiveRows();
    in.membersByLevel = {{0, 4}, {2, 1}};
    in.newByLevel = {{0, 2}};
    in.stats = json(R"({"total_earned": 1700, "by_distance": {"1": 1500, "3": 200, "x": 9, "2": "many", "4": 1.5}})");
    const TierView view = buildTierView(in, *en);
    ASSERT_EQ(view.levels.size(), 3u);
    EXPECT_EQ(view.levels[0].commissionCents, 1500);
    EXPECT_EQ(view.levels[1].commissionCents, 0);
    EXPECT_EQ(view.levels[2].commissionCents, 200);
    EXPECT_EQ(view.levels[0].members, 4);
    EXPECT_EQ(view.levels[1].members, 0);
    EXPECT_EQ(view.levels[0].newThisMonth, 2);
    EXPECT_EQ(view.levels[2].newThisMonth, 0);
    EXPECT_EQ(view.totalEarned, 1700);

    // No rows: only the empty text.
    in.rows.clear();
    EXPECT_TRUE(buildTierView(in, *en).empty);
    EXPECT_TRUE(buildTierView(in, *en).levels.empty());
}

TEST_F(TierViewTest, TierNamesAndIcons) {
    EXPECT_EQ(localizedTierName(QStringLiteral("Gold"), *en), en->tierGold());
    // A name outside the known tiers, or one that differs in case, comes back unchanged.
    EXPECT_EQ(localizedTierName(QStringLiteral("Elite"), *en), QStringLiteral("Elite"));
    EXPECT_EQ(localizedTierName(QStringLiteral("gold"), *en), QStringLiteral("gold"));
    const auto zh = AppLocalizations::forLocale(Locale(QStringLiteral("zh")));
    EXPECT_EQ(localizedTierName(QStringLiteral("Diamond"), *zh), zh->tierDiamond());
    // If the two were equal, the check above could not tell a translation from a name passed
    // through.
    EXPECT_NE(zh->tierDiamond(), QStringLiteral("Diamond"));
    QList<char32_t> icons;
    for (const TierPresentation &row : tierPresentationTable()) icons << tierIcon(QString::fromLatin1(row.icon)).codePoint;
    // An unknown icon name yields a fallback glyph, so a table row with a name the lookup does not
    // know would show up as this code point.
    const char32_t fallback = tierIcon(QStringLiteral("unknown")).codePoint;
    EXPECT_FALSE(icons.contains(fallback));
    EXPECT_EQ(QSet<char32_t>(icons.begin(), icons.end()).size(), 5);
}

}  // namespace
}  // namespace orvo
