#pragma once

#include <nlohmann/json_fwd.hpp>

#include <QtCore/QStringList>

namespace orvo {

// The digest the account holder serves from the referral rule map (the data of
// ApiService::getRule; a nested "rule" map inside it wins):
// {"rewards": tier rows, "payout": {...}, "first_commission_rates": [...],
//  "server_count_offset": n}. At most five tier rows, one per default commission rate,
// each with the whole-percent direct and indirect commissions and its thresholds.
// Throws std::runtime_error "API missing: <key>" for a missing required list and
// FormatError for a value of the wrong type.
nlohmann::ordered_json referralRulesDigest(const nlohmann::ordered_json &ruleMap);

// A fraction as a whole percent, rounded to the nearest integer, halves away from zero
// (0.57 -> 57 although 0.57 x 100 falls just short of 57). FormatError when the percent
// does not fit an int.
int ratePercent(double rate);

// The rule map's "referral_short_domains": texts trimmed and kept when not empty, maps
// replaced by their "domain", anything else dropped; order and repeats stay. A value that
// is not a list gives none.
QStringList referralShortDomains(const nlohmann::ordered_json &ruleMap);

}  // namespace orvo
