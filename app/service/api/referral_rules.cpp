/*
 * Reduces a loosely shaped rule map to two results: a digest with tier rows and payout settings,
 * and a list of short domains. Both start from ruleOf, whose reference points into the caller's
 * JSON, so nothing is copied until a value is taken. For the digest, the three required lists are
 * located before any of them is converted, and optional settings fall back to defaults. The digest
 * is strict about the elements of its number lists, while the domain list drops entries it cannot
 * use.
 */
#include "app/service/api/referral_rules.h"

#include "app/service/core/outside_json.h"
#include "app/service/api/record_fields.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace orvo {
namespace {

using Json = nlohmann::ordered_json;

const char *const kTierNames[] = {"Bronze", "Silver", "Gold", "Platinum", "Diamond"};
// Must not exceed the number of names in kTierNames, because it is the limit for indexing that
// array.
constexpr size_t kMaxTiers = 5;

using fields::keyName;
using fields::member;

// The rule map proper: a nested "rule" map when there is one.
const Json &ruleOf(const Json &ruleMap) {
    if (!ruleMap.is_object()) throw FormatError(QStringLiteral("The rule is not a JSON object"));
    const auto it = ruleMap.find("rule");
    // A null "rule" counts as none, and the outer map is then taken as the rule itself.
    if (it == ruleMap.end() || it->is_null()) return ruleMap;
    if (!it->is_object()) throw FormatError(QStringLiteral("\"rule\" is not a JSON object"));
    return *it;
}

const Json &requiredList(const Json &rule, const char *key) {
    const Json *v = fields::optionalList(rule, key);
    if (!v) throw std::runtime_error(std::string("API missing: ") + key);
    return *v;
}

// The elements of a list (see fields::optionalList) as finite real numbers.
std::vector<double> numbers(const Json &list, const char *key) {
    std::vector<double> out;
    out.reserve(list.size());
    for (const Json &v : list) {
        if (!v.is_number()) throw FormatError(keyName(key) + QStringLiteral(" holds a value that is not a number"));
        const double d = v.get<double>();
        // Keeps out infinities and NaN, so the rounding and truncation done later start from
        // finite values.
        if (!std::isfinite(d)) throw FormatError(keyName(key) + QStringLiteral(" holds a number out of range"));
        out.push_back(d);
    }
    return out;
}

std::vector<qint64> integers(const Json &list, const char *key) {
    std::vector<qint64> out;
    out.reserve(list.size());
    for (const Json &v : list) {
        // Stricter than numbers(): 5.0 is refused although it is whole, and so is an unsigned
        // value above the signed maximum, which get<qint64>() would turn negative.
        if (!v.is_number_integer() ||
            (v.is_number_unsigned() && v.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<qint64>::max())))
            throw FormatError(keyName(key) + QStringLiteral(" holds a value that is not an integer"));
        out.push_back(v.get<qint64>());
    }
    return out;
}

// A number truncated toward zero; FormatError when it does not fit.
qint64 truncated(double value, const char *key) {
    const double t = std::trunc(value);
    // The limit lies just below 2^63, about 9.223e18, because casting a double that does not fit
    // is undefined. Within it, 99.9 gives 99 and -1.9 gives -1.
    if (!std::isfinite(t) || t < -9.2e18 || t > 9.2e18) throw FormatError(keyName(key) + QStringLiteral(" is out of range"));
    return qint64(t);
}

Json payoutOf(const Json &rule) {
    Json payout = Json::object();
    const Json *min = member(rule, "min_withdraw_config");
    // Both fee settings are copied with whatever type they have; the default applies only when
    // member finds no value.
    payout["min_withdraw_config"] = min ? *min : Json(50000);
    const Json *fee = member(rule, "withdrawal_fee_config");
    payout["withdrawal_fee_config"] = fee ? *fee : Json(200);
    const Json *rates = member(rule, "rate_fee_config");
    payout["rate_fee_config"] = rates && rates->is_object() ? *rates : Json::object();
    Json currencies = Json::array();
    const Json *supported = member(rule, "supported_currencies");
    // An empty list is respected and gives no currencies; the three defaults apply only when there
    // is no list. An element that is not a string is written as its JSON text, so 7 becomes "7".
    if (supported && supported->is_array()) {
        for (const Json &c : *supported) currencies.push_back(c.is_string() ? c.get<std::string>() : c.dump());
    } else {
        currencies = Json::array({"HKD", "AUD", "CNY"});
    }
    payout["supported_currencies"] = std::move(currencies);
    return payout;
}

}  // namespace

int ratePercent(double rate) {
    const double percent = std::round(rate * 100.0);
    // Compared as doubles before the cast, which would be undefined outside the range of int. A
    // rate of 0.125 gives 12.5 and so 13.
    if (!std::isfinite(percent) || percent < double(std::numeric_limits<int>::min()) ||
        percent > double(std::numeric_limits<int>::max()))
        throw FormatError(QStringLiteral("A commission rate is out of range"));
    return int(percent);
}

Json referralRulesDigest(const Json &ruleMap) {
    const Json &rule = ruleOf(ruleMap);
    // Presence first, in this order, so the first missing key is the one named.
    const Json &ratesList = requiredList(rule, "default_commission_rates");
    const Json &membersList = requiredList(rule, "referral_requirements");
    const Json &revenueList = requiredList(rule, "revenue_requirements");
    const std::vector<double> rates = numbers(ratesList, "default_commission_rates");
    const std::vector<qint64> members = integers(membersList, "referral_requirements");
    const std::vector<double> revenue = numbers(revenueList, "revenue_requirements");

    const Json *firstList = fields::optionalList(rule, "first_commission_rates");
    // These stay fractions in the digest, unlike the whole percents in the rows. Without a list of
    // their own they equal the default rates.
    const std::vector<double> firstRates = firstList ? numbers(*firstList, "first_commission_rates") : rates;

    // Stays 50 when the key is absent or not a number; a value of 12.9 gives 12.
    qint64 offset = 50;
    if (const Json *v = member(rule, "server_count_per_region_offset"); v && v->is_number())
        offset = truncated(v->get<double>(), "server_count_per_region_offset");

    // Every row carries the commissions of the whole rate list; rows differ in name and
    // thresholds only.
    Json indirect = Json::array();
    // Starts at 1 because the first rate is the direct commission. The row limit does not shorten
    // this list: seven rates give five rows with six indirect commissions each.
    for (size_t i = 1; i < rates.size(); ++i) indirect.push_back(ratePercent(rates[i]));
    Json rows = Json::array();
    // Rates of 0.1, 0.05 and 0.02 give three rows, Bronze to Gold, each with direct 10 and
    // indirect [5, 2]. An empty rate list gives no rows, so front() is not reached on an empty
    // vector.
    for (size_t j = 0; j < rates.size() && j < kMaxTiers; ++j) {
        // Tiers beyond the end of a threshold list get 0.
        const qint64 memberThreshold = j < members.size() ? members[j] : 0;
        const qint64 commissionThreshold = j < revenue.size() ? truncated(revenue[j], "revenue_requirements") : 0;
        rows.push_back(Json{{"name", kTierNames[j]},
                            {"direct_commission", ratePercent(rates.front())},
                            {"indirect_commission", indirect},
                            {"threshold", {{"member", memberThreshold}, {"commission", commissionThreshold}}}});
    }
    return Json{{"rewards", std::move(rows)},
                {"payout", payoutOf(rule)},
                {"first_commission_rates", firstRates},
                {"server_count_offset", offset}};
}

QStringList referralShortDomains(const Json &ruleMap) {
    QStringList domains;
    // This still throws FormatError when the map or its nested "rule" is not an object; the
    // leniency begins with the list below.
    const Json &rule = ruleOf(ruleMap);
    const auto it = rule.find("referral_short_domains");
    if (it == rule.end() || !it->is_array()) return domains;
    for (const Json &entry : *it) {
        // Points at the candidate text, either the entry itself or its "domain", so one check
        // serves both forms: [" x ", {"domain": "y"}, 7, ""] gives x and y.
        const Json *value = &entry;
        if (entry.is_object()) {
            const auto domain = entry.find("domain");
            if (domain == entry.end()) continue;
            value = &*domain;
        }
        if (!value->is_string()) continue;
        const QString text = QString::fromStdString(value->get<std::string>()).trimmed();
        if (!text.isEmpty()) domains << text;
    }
    return domains;
}

}  // namespace orvo
