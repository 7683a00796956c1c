/*
 * Converts the affiliate, commission and downline records between JSON and their structs, and
 * picks the rule out of a rule document. Each fromJson first demands an object, then reads the
 * members through the helpers at the top; lists decode entry by entry, so one bad entry fails the
 * whole record. An absent or null member normally gives a default, while a wrong type throws
 * FormatError. The affiliate record is stricter and needs all its keys. The from_json overloads
 * let the JSON library's get<T>() reach the same decoders.
 */
#include "app/service/referral_records.h"

#include "app/service/outside_json.h"
#include "app/service/user_profile.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <limits>
#include <stdexcept>

namespace orvo {
namespace {

using Json = nlohmann::ordered_json;

QString keyName(const char *key) { return QStringLiteral("\"%1\"").arg(QLatin1String(key)); }

// The member under key, or null when absent or null.
const Json *member(const Json &object, const char *key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

void requireObject(const Json &json, const char *what) {
    if (!json.is_object()) throw FormatError(QStringLiteral("%1 is not a JSON object").arg(QLatin1String(what)));
}

// Real numbers are refused even when whole, so 3.0 fails where 3 passes.
qint64 integerValue(const Json &value, const char *key) {
    if (!value.is_number_integer()) throw FormatError(keyName(key) + QStringLiteral(" is not an integer"));
    // The library stores large positive numbers as unsigned. 9223372036854775808 is one above the
    // qint64 maximum and would turn negative in the conversion below.
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<qint64>::max()))
        throw FormatError(keyName(key) + QStringLiteral(" is out of range"));
    return value.get<qint64>();
}

// int or 0.
qint64 integer(const Json &object, const char *key) {
    const Json *v = member(object, key);
    return v ? integerValue(*v, key) : 0;
}

std::optional<QString> optionalText(const Json &object, const char *key) {
    const Json *v = member(object, key);
    if (!v) return std::nullopt;
    if (!v->is_string()) throw FormatError(keyName(key) + QStringLiteral(" is not a text"));
    return QString::fromStdString(v->get<std::string>());
}

// Any value as text: a text as it is, anything else in its JSON form.
std::optional<QString> anyText(const Json &object, const char *key) {
    // Lets an identifier arrive as a number or a text: 42 and "42" both give "42".
    const Json *v = member(object, key);
    if (!v) return std::nullopt;
    if (v->is_string()) return QString::fromStdString(v->get<std::string>());
    return QString::fromStdString(v->dump());
}

// Absent or null: the time of decoding.
QDateTime time(const Json &object, const char *key) {
    const std::optional<QString> value = optionalText(object, key);
    try {
        return parseServerTimeOrNow(value);
    } catch (const FormatError &) {
        // Rethrown so that the message names the key as well as the refused text.
        throw FormatError(keyName(key) + QStringLiteral(" is not a time: ") + value.value_or(QString()));
    }
}

Json jsonText(const QString &s) { return s.toStdString(); }

// The affiliate record's keys are all required.
const Json &required(const Json &object, const char *key) {
    const Json *v = member(object, key);
    // A plain runtime_error, unlike the wrong-type failures: a handler for FormatError alone does
    // not catch a missing key.
    if (!v) throw std::runtime_error(std::string("API missing required field: ") + key);
    return *v;
}

QString requiredText(const Json &object, const char *key) {
    const Json &v = required(object, key);
    if (!v.is_string()) throw FormatError(keyName(key) + QStringLiteral(" is not a text"));
    return QString::fromStdString(v.get<std::string>());
}

// A decimal integer with an optional minus sign and nothing else.
std::optional<qint64> decimalKey(const std::string &key) {
    if (key.empty() || key == "-") return std::nullopt;
    qint64 value = 0;
    const char *end = key.data() + key.size();
    const auto [ptr, ec] = std::from_chars(key.data(), end, value, 10);
    // The whole key must be consumed and fit 64 bits: "12" gives 12 and "-3" gives -3, but "1a",
    // "+1" and a number of 30 digits give none.
    if (ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

}  // namespace

// ---- AffiliateInfo

AffiliateInfo AffiliateInfo::fromJson(const Json &json) {
    requireObject(json, "The affiliate record");
    AffiliateInfo a;
    // Presence first, in the order of the record, so the first missing key is the one
    // named; the types after.
    for (const char *key : {"id", "code", "tier", "total_count", "total_commission", "status", "created_at"})
        required(json, key);
    // The loop above has shown that the keys exist and are not null, so at() finds each of them
    // here.
    a.id = integerValue(json.at("id"), "id");
    a.code = requiredText(json, "code");
    const qint64 tier = integerValue(json.at("tier"), "tier");
    // The record holds the tier as an int, so a 64-bit value is checked before the cast, which
    // would otherwise change it.
    if (tier < std::numeric_limits<int>::min() || tier > std::numeric_limits<int>::max())
        throw FormatError(QStringLiteral("\"tier\" is out of range"));
    a.tier = int(tier);
    a.totalCount = integerValue(json.at("total_count"), "total_count");
    a.totalCommission = integerValue(json.at("total_commission"), "total_commission");
    a.status = requiredText(json, "status");
    // The key is known to be present, so the default of the current time for an absent value does
    // not apply.
    a.createdAt = time(json, "created_at");
    return a;
}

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
    s.totalEarned = integer(json, "total_earned");
    s.thisMonth = integer(json, "this_month");
    s.totalCount = integer(json, "total_count");
    s.totalCommission = integer(json, "total_commission");
    // An absent or null map leaves byDistance empty. As an example, {"1": 500, "x": 9, "2": null}
    // gives 1 -> 500 and 2 -> 0.
    if (const Json *levels = member(json, "by_distance")) {
        if (!levels->is_object()) throw FormatError(QStringLiteral("\"by_distance\" is not a JSON object"));
        for (const auto &[key, value] : levels->items()) {
            const std::optional<qint64> level = decimalKey(key);
            // A key that is not a number is skipped before its value is looked at, so even a wrong
            // type under it does not fail the decode.
            if (!level) continue;
            // Keys that read as the same number share one entry: with both "1" and "01", the later
            // one wins.
            s.byDistance[*level] = value.is_null() ? 0 : integerValue(value, "by_distance");
        }
    }
    return s;
}

Json CommissionStats::toJson() const {
    Json levels = Json::object();
    // JSON object keys are texts, so the level goes back to the decimal form that decimalKey
    // reads.
    for (const auto &[level, amount] : byDistance) levels[std::to_string(level)] = amount;
    return Json{{"total_earned", totalEarned},
                {"this_month", thisMonth},
                {"total_count", totalCount},
                {"total_commission", totalCommission},
                {"by_distance", std::move(levels)}};
}

// No member is required: an empty object gives zeros and the time of decoding.
CommissionEntry CommissionEntry::fromJson(const Json &json) {
    requireObject(json, "A commission entry");
    CommissionEntry e;
    e.id = integer(json, "id");
    e.affId = integer(json, "aff_id");
    e.srcId = integer(json, "src_id");
    e.amount = integer(json, "amount");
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
    // Taken as the service sent it and not compared with the length of the list, so the two may
    // differ.
    h.total = integer(json, "total");
    if (const Json *list = member(json, "commissions")) {
        if (!list->is_array()) throw FormatError(QStringLiteral("\"commissions\" is not a list"));
        h.commissions.reserve(list->size());
        // An entry that is not an object, null included, throws here and no partial history is
        // returned.
        for (const Json &entry : *list) h.commissions.push_back(CommissionEntry::fromJson(entry));
    }
    return h;
}

Json CommissionHistory::toJson() const {
    Json list = Json::array();
    // Entries keep their order, and an empty history still writes an empty array, not null.
    for (const CommissionEntry &e : commissions) list.push_back(e.toJson());
    return Json{{"total", total}, {"commissions", std::move(list)}};
}

// ---- Downline

DownlineMember DownlineMember::fromJson(const Json &json) {
    requireObject(json, "A downline member");
    DownlineMember m;
    m.id = integer(json, "id");
    m.code = optionalText(json, "code").value_or(QString());
    // Identifiers become texts here, so a user_id of 42 is written back by toJson as "42".
    m.userId = anyText(json, "user_id").value_or(QString());
    // Stays empty when absent, which keeps "no referrer" distinct from an empty text.
    m.referrerId = anyText(json, "referrer_id");
    m.count = integer(json, "count");
    m.commission = integer(json, "commission");
    m.status = optionalText(json, "status").value_or(QStringLiteral("active"));
    m.createdAt = time(json, "created_at");
    m.updatedAt = time(json, "updated_at");
    return m;
}

Json DownlineMember::toJson() const {
    Json j{{"id", id}, {"code", jsonText(code)}, {"user_id", jsonText(userId)}};
    // The key is left out when there is no referrer. It is added before the counts because the
    // ordered JSON keeps insertion order.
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
    // Read on its own: the number of lists in "downline" is neither derived from it nor checked
    // against it.
    d.levels = integer(json, "levels");
    if (const Json *levels = member(json, "downline")) {
        if (!levels->is_array()) throw FormatError(QStringLiteral("\"downline\" is not a list"));
        d.downline.reserve(levels->size());
        for (const Json &level : *levels) {
            std::vector<DownlineMember> members;
            // A null level still adds an empty list, so later levels keep their position: [[a],
            // null, [b]] gives three levels with b in the third.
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
        // Empty levels are written as empty arrays, so positions survive a round trip.
        levelsList.push_back(std::move(members));
    }
    return Json{{"levels", levels}, {"downline", std::move(levelsList)}};
}

void from_json(const Json &json, AffiliateInfo &record) { record = AffiliateInfo::fromJson(json); }
void from_json(const Json &json, CommissionStats &record) { record = CommissionStats::fromJson(json); }
void from_json(const Json &json, CommissionHistory &record) { record = CommissionHistory::fromJson(json); }
void from_json(const Json &json, DownlineData &record) { record = DownlineData::fromJson(json); }

Json downlineRequestBody(std::optional<int> depth) {
    Json body = Json::object();
    // Without a depth the body is {}; a depth of 0 is still sent, since only the absence of a
    // value is tested.
    if (depth) body["depth"] = *depth;
    return body;
}

// ---- Rule document

Json pickRuleMap(const Json &data) {
    requireObject(data, "The rule document");
    // A "rule" key decides the outcome as soon as it exists: even when it is null, the result is
    // an error and "rules" is not tried.
    if (const auto it = data.find("rule"); it != data.end()) {
        if (!it->is_object()) throw FormatError(QStringLiteral("\"rule\" is not a JSON object"));
        return *it;
    }
    // Only the first element is used. A "rules" that is empty or not an array counts as no rule
    // and falls through to the error below.
    if (const auto it = data.find("rules"); it != data.end() && it->is_array() && !it->empty()) {
        const Json &first = it->front();
        if (!first.is_object()) throw FormatError(QStringLiteral("The first rule is not a JSON object"));
        return first;
    }
    // Not a FormatError, so a caller can tell a document without a rule from one with a malformed
    // rule.
    throw std::runtime_error("No rule found");
}

}  // namespace orvo
