/*
 * Checks the links a referral code is turned into, and two small reward lookups. A code and a
 * domain make a short link, a code and the site address make a site link, and posterLink chooses
 * between the two. The domain comes from a walk over a list whose entries may be strings or
 * objects. Tables of input and expected output drive the link cases, which call free functions and
 * share no state.
 */
#include "app/screens/referral/referral_links.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace orvo::referral {
namespace {

using Json = nlohmann::ordered_json;

const QString kSite = QStringLiteral("https://orvo.test");

TEST(ReferralLinks, ShortLinkTakesTheBareHostOrNothing) {
    struct Case {
        const char *code;
        const char *domain;
        const char *link;
    };
    // The code is trimmed and percent-encoded; the domain is trimmed, lowercased and cut to its
    // host. The link is empty for a domain with a user part, port, space or backslash, for one
    // without a host, and for a code that is blank or the placeholder "...".
    const Case cases[] = {
        {"AB12", "  HTTPS://Go.Orvo.Test/path?x=1#f ", "https://go.orvo.test/11011305/AB12"},
        {" AB12 ", "go.orvo.test", "https://go.orvo.test/11011305/AB12"},
        {"a/b c", "go.orvo.test", "https://go.orvo.test/11011305/a%2Fb%20c"},  // one segment
        {"AB12", "https://", ""},
        {"AB12", "/go.orvo.test", ""},
        {"AB12", "?go", ""},
        {"AB12", "user@evil.test", ""},
        {"AB12", "go.orvo.test:8443", ""},
        {"AB12", "go orvo.test", ""},
        {"AB12", "go\\orvo.test", ""},
        {"...", "go.orvo.test", ""},
        {"  ", "go.orvo.test", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(shortReferralLink(QString::fromUtf8(c.code), QString::fromUtf8(c.domain)), QString::fromUtf8(c.link))
            << c.code << " on " << c.domain;
}

TEST(ReferralLinks, SiteLinkKeepsTheSitesPathAndPortOnly) {
    struct Case {
        const char *code;
        const char *site;
        const char *link;
    };
    // Port and path stay, while user, query and fragment go; a trailing slash does not double.
    // Without a usable code the site address comes back with no /r/ part.
    const Case cases[] = {
        {"AB12", "https://orvo.test", "https://orvo.test/r/AB12"},
        {" AB12 ", "https://orvo.test/", "https://orvo.test/r/AB12"},
        {"AB12", "https://orvo.test:8443/en/", "https://orvo.test:8443/en/r/AB12"},
        {"AB12", "https://user@orvo.test/?q=1#top", "https://orvo.test/r/AB12"},
        {"a/b", "https://orvo.test", "https://orvo.test/r/a%2Fb"},
        {"...", "https://orvo.test", "https://orvo.test"},
        {"", "https://orvo.test/en", "https://orvo.test/en"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(siteReferralLink(QString::fromUtf8(c.code), QString::fromUtf8(c.site)), QString::fromUtf8(c.link))
            << c.code << " on " << c.site;
}

TEST(ReferralLinks, TheDomainWalkSkipsWhatNamesNoHost) {
    const Json items = Json::parse(R"(["", {"domain": "  "}, 7, {"name": "x"}, "https://", "user@h.test",
                                      "h.test:80", {"domain": " Spare.Test/x "}, "later.test"])");
    // The result is trimmed but keeps its case and path; shortReferralLink is what reduces it to
    // the host.
    EXPECT_EQ(firstReferralDomain(items), QStringLiteral("Spare.Test/x"));
    EXPECT_EQ(firstReferralDomain(Json::parse(R"(["", "user@h.test"])")), std::nullopt);
    EXPECT_EQ(firstReferralDomain(Json::object()), std::nullopt);
    EXPECT_EQ(firstReferralDomain(QStringList{QStringLiteral(" "), QStringLiteral("s.test")}), QStringLiteral("s.test"));

    // The poster: the short link with a domain and a usable code, else the site link.
    EXPECT_EQ(posterLink(QStringLiteral("AB12"), QStringLiteral("s.test"), kSite),
              QStringLiteral("https://s.test/11011305/AB12"));
    EXPECT_EQ(posterLink(QStringLiteral("AB12"), std::nullopt, kSite), QStringLiteral("https://orvo.test/r/AB12"));
    EXPECT_EQ(posterLink(QStringLiteral("..."), QStringLiteral("s.test"), kSite), kSite);
}

TEST(ReferralLinks, RewardDaysAndTierRow) {
    auto bonuses = [](const char *json) {
        std::vector<std::shared_ptr<const Json>> list;
        for (const Json &item : Json::parse(json)) list.push_back(std::make_shared<const Json>(item));
        return list;
    };
    EXPECT_EQ(rewardDays(bonuses("[]")), 1.0);
    EXPECT_EQ(rewardDays(bonuses(R"([{"name": "daily_bonus", "days": 5}])")), 1.0);
    EXPECT_EQ(rewardDays(bonuses(R"([{"name": "refer_bonus"}])")), 1.0);
    EXPECT_EQ(rewardDays(bonuses(R"([{"name": "refer_bonus", "days": 2.9}])")), 2.9);
    // The first refer_bonus decides, even with 0 days, so the 3 after it is not reached. The
    // default of 1.0 applies when no such bonus exists or it has no days.
    EXPECT_EQ(rewardDays(bonuses(R"([{"name": "refer_bonus", "days": 0}, {"name": "refer_bonus", "days": 3}])")), 0.0);
    EXPECT_EQ(rewardDays(bonuses(R"([{"name": "refer_bonus", "days": -2}])")), -2.0);

    // Tiers 1 to 5 map to rows 0 to 4, and numbers outside are clamped: -3 gives 0 and 9 gives 4.
    for (const auto &[tier, row] : {std::pair{-3, 0}, std::pair{0, 0}, std::pair{1, 0}, std::pair{3, 2},
                                    std::pair{5, 4}, std::pair{9, 4}})
        EXPECT_EQ(tierPresentationIndex(tier), row) << tier;
}

}  // namespace
}  // namespace orvo::referral
