/*
 * Decodes the JSON of the affiliate, commission and downline replies into records and writes the
 * records back to JSON. Each record's fromJson first demands an object and then reads member by
 * member through the shared field helpers. Containers decode their elements with the element's own
 * fromJson, so an exception from one element fails the whole container. Most amounts and counts go
 * through figure, which forgives a bad number, while the affiliate record reads its own strictly.
 * The from_json overloads lead nlohmann's get<T>() to the same decoders.
 */
#include "app/service/api/referral_records.h"

#include "app/service/core/outside_json.h"
#include "app/service/api/record_fields.h"
#include "app/service/api/user_profile.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cstdint>
#include <limits>
#include <stdexcept>

namespace orvo {
namespace {

using Json = nlohmann::ordered_json;

using fields::anyText;
using fields::asInteger;
using fields::asText;
using fields::integer;
using fields::jsonText;
using fields::member;
using fields::optionalAnyText;
using fields::optionalList;
using fields::optionalObject;
using fields::requireObject;
using fields::text;
using fields::time;

// The affiliate record's keys are all required, and a missing one is not a type
// mismatch: the request routine answers it as an unexpected error with this text.
void requirePresent(const Json &object, const char *key) {
    if (!member(object, key)) throw std::runtime_error(std::string("API missing required field: ") + key);
}

// A decimal integer with an optional minus sign and nothing else.
std::optional<qint64> decimalKey(const std::string &key) {
    if (key.empty() || key == "-") return std::nullopt;
    qint64 value = 0;
    const char *end = key.data() + key.size();
    const auto [ptr, ec] = std::from_chars(key.data(), end, value, 10);
    // Trailing characters leave ptr short of the end: "2x" reads as 2 but stops at the x. A number
    // beyond 64 bits sets ec. from_chars takes no plus sign and no leading blank, so "+1" and " 1"
    // are refused too, while "01" passes as 1.
    if (ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

// An amount or a count with a default: one that does not read as a whole number of 64
// bits (another type, a real number, a number beyond the range) is absent, so one bad
// figure does not lose the rest of the record.
qint64 figureOf(const Json &value) {
    if (!value.is_number_integer()) return 0;
    // nlohmann stores a parsed non-negative integer as unsigned, and get<qint64>() converts it
    // without a range check, so 9223372036854775808 would come out negative if it got past this
    // line.
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<qint64>::max()))
        return 0;
    return value.get<qint64>();
}

// A missing key and an unreadable value both end as 0, so callers cannot tell either from a real
// zero.
qint64 figure(const Json &object, const char *key) {
    const Json *value = member(object, key);
    return value ? figureOf(*value) : 0;
}

}  // namespace

// ---- AffiliateInfo

AffiliateInfo AffiliateInfo::fromJson(const Json &json) {
    requireObject(json, "The affiliate record");
    AffiliateInfo a;
    // Presence first, in the order of the record, so the first missing key is the one
    // named; the types after.
    for (const char *key : {"id", "code", "tier", "total_count", "total_commission", "status", "created_at"})
        requirePresent(json, key);
    // at() finds its key in each of these reads, because the loop above has already thrown for a
    // missing one.
    a.id = asInteger(json.at("id"), "id");
    a.code = asText(json.at("code"), "code");
    const qint64 tier = asInteger(json.at("tier"), "tier");
    // Checked in 64 bits before the cast: 3000000000 fits a qint64 but not an int, and narrowing
    // it would silently change the tier.
    if (tier < std::numeric_limits<int>::min() || tier > std::numeric_limits<int>::max())
        throw FormatError(QStringLiteral("\"tier\" is out of range"));
    a.tier = int(tier);
    a.totalCount = asInteger(json.at("total_count"), "total_count");
    a.totalCommission = asInteger(json.at("total_commission"), "total_commission");
    a.status = asText(json.at("status"), "status");
    a.createdAt = time(json, "created_at");
    return a;
}

// ordered_json keeps insertion order, so the order of the members here is their order in the
// written text.
Json AffiliateInfo::toJson() const {
    return Json{{"id", id},
                {"code", jsonText(code)},
                {"tier", tier},
                {"total_count", totalCount},
                {"total_commission", totalCommission},
                {"status", jsonText(status)},
                {"created_at", jsonText(formatServerTime(createdAt))}};
}

// ---- Commissions

CommissionStats CommissionStats::fromJson(const Json &json) {
    requireObject(json, "The commission summary");
    CommissionStats s;
    s.totalEarned = figure(json, "total_earned");
    s.thisMonth = figure(json, "this_month");
    s.totalCount = figure(json, "total_count");
    s.totalCommission = figure(json, "total_commission");
    if (const Json *levels = optionalObject(json, "by_distance")) {
        for (const auto &[key, value] : levels->items()) {
            const std::optional<qint64> level = decimalKey(key);
            if (!level) continue;
            // Two spellings of one level share an entry: with "1" and "01" the later one in the
            // document wins. An unreadable amount is stored as 0, so its level still appears.
            s.byDistance[*level] = figureOf(value);
        }
    }
    return s;
}

Json CommissionStats::toJson() const {
    // Starts as an object so that a summary without levels writes {} and not null. The map is
    // sorted by number, which puts level 2 before level 10.
    Json levels = Json::object();
    for (const auto &[level, amount] : byDistance) levels[std::to_string(level)] = amount;
    return Json{{"total_earned", totalEarned},
                {"this_month", thisMonth},
                {"total_count", totalCount},
                {"total_commission", totalCommission},
                {"by_distance", std::move(levels)}};
}

// The amount is the forgiving member: a text there gives 0, whereas a text in "id" or "distance"
// throws and takes the whole history with it.
CommissionEntry CommissionEntry::fromJson(const Json &json) {
    requireObject(json, "A commission entry");
    CommissionEntry e;
    e.id = integer(json, "id");
    e.affId = integer(json, "aff_id");
    e.srcId = integer(json, "src_id");
    e.amount = figure(json, "amount");
    e.distance = integer(json, "distance");
    e.createdAt = time(json, "created_at");
    return e;
}

Json CommissionEntry::toJson() const {
    return Json{{"id", id},         {"aff_id", affId},       {"src_id", srcId},
                {"amount", amount}, {"distance", distance}, {"created_at", jsonText(formatServerTime(createdAt))}};
}

CommissionHistory CommissionHistory::fromJson(const Json &json) {
    requireObject(json, "The commission history");
    CommissionHistory h;
    // The total is kept as sent and is not compared with the number of entries decoded below.
    h.total = integer(json, "total");
    if (const Json *list = optionalList(json, "commissions")) {
        h.commissions.reserve(list->size());
        for (const Json &entry : *list) h.commissions.push_back(CommissionEntry::fromJson(entry));
    }
    return h;
}

Json CommissionHistory::toJson() const {
    // An explicit array, since a default Json is null and an empty history has to write [].
    Json list = Json::array();
    for (const CommissionEntry &e : commissions) list.push_back(e.toJson());
    return Json{{"total", total}, {"commissions", std::move(list)}};
}

// ---- Downline

DownlineMember DownlineMember::fromJson(const Json &json) {
    requireObject(json, "A downline member");
    DownlineMember m;
    m.id = integer(json, "id");
    m.code = text(json, "code");
    // The number 42 becomes the text "42" here, and toJson writes it back as a text, so the JSON
    // type of the reply is not kept.
    m.userId = anyText(json, "user_id");
    m.referrerId = optionalAnyText(json, "referrer_id");
    m.count = figure(json, "count");
    m.commission = figure(json, "commission");
    m.status = text(json, "status", QStringLiteral("active"));
    m.createdAt = time(json, "created_at");
    m.updatedAt = time(json, "updated_at");
    return m;
}

Json DownlineMember::toJson() const {
    // The optional "referrer_id" is added after these three, which fixes its place between
    // "user_id" and "count" when it is present.
    Json j{{"id", id}, {"code", jsonText(code)}, {"user_id", jsonText(userId)}};
    if (referrerId) j["referrer_id"] = jsonText(*referrerId);
    j["count"] = count;
    j["commission"] = commission;
    j["status"] = jsonText(status);
    j["created_at"] = jsonText(formatServerTime(createdAt));
    j["updated_at"] = jsonText(formatServerTime(updatedAt));
    return j;
}

DownlineData DownlineData::fromJson(const Json &json) {
    requireObject(json, "The downline");
    DownlineData d;
    d.levels = integer(json, "levels");
    if (const Json *levels = optionalList(json, "downline")) {
        d.downline.reserve(levels->size());
        for (const Json &level : *levels) {
            std::vector<DownlineMember> members;
            // A null level still adds an empty list, because the index tells the level: in [[a],
            // null, [b]] the member b must stay at index 2, and skipping the null would move it to
            // 1.
            if (!level.is_null()) {
                if (!level.is_array()) throw FormatError(QStringLiteral("A downline level is not a list"));
                members.reserve(level.size());
                for (const Json &m : level) members.push_back(DownlineMember::fromJson(m));
            }
            d.downline.push_back(std::move(members));
        }
    }
    return d;
}

Json DownlineData::toJson() const {
    Json levelsList = Json::array();
    for (const auto &level : downline) {
        Json members = Json::array();
        for (const DownlineMember &m : level) members.push_back(m.toJson());
        levelsList.push_back(std::move(members));
    }
    return Json{{"levels", levels}, {"downline", std::move(levelsList)}};
}

// nlohmann finds these overloads by argument-dependent lookup, so they must stay in the namespace
// of the records. When fromJson throws, the assignment does not happen and the record passed in
// keeps its old value.
void from_json(const Json &json, AffiliateInfo &record) { record = AffiliateInfo::fromJson(json); }
void from_json(const Json &json, CommissionStats &record) { record = CommissionStats::fromJson(json); }
void from_json(const Json &json, CommissionHistory &record) { record = CommissionHistory::fromJson(json); }
void from_json(const Json &json, DownlineData &record) { record = DownlineData::fromJson(json); }

Json DownlineRequest::toJson() const {
    Json body = Json::object();
    // Tests for presence, not for the value: a depth of 0 is still sent as {"depth": 0}.
    if (depth) body["depth"] = *depth;
    return body;
}

Json downlineRequestBody(std::optional<int> depth) { return DownlineRequest{depth}.toJson(); }

// ---- Rule document

Json pickRuleMap(const Json &data) {
    requireObject(data, "The rule document");
    // A "rule" key settles the outcome alone: even a null there throws and does not fall back to
    // "rules".
    if (const auto it = data.find("rule"); it != data.end()) {
        if (!it->is_object()) throw FormatError(QStringLiteral("\"rule\" is not a JSON object"));
        return *it;
    }
    // A "rules" value that is absent, empty or not a list falls through to the exception at the
    // end. Elements after the first are not looked at.
    if (const auto it = data.find("rules"); it != data.end() && it->is_array() && !it->empty()) {
        const Json &first = it->front();
        if (!first.is_object()) throw FormatError(QStringLiteral("The first rule is not a JSON object"));
        return first;
    }
    throw std::runtime_error("No rule found");
}

}  // namespace orvo
