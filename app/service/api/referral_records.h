#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QString>

#include <nlohmann/json_fwd.hpp>

#include <map>
#include <optional>
#include <vector>

namespace orvo {

// Decoders of the referral programme's replies. A value of the wrong JSON type throws
// FormatError (the request routine answers it as a bad body); integers and texts that
// are absent or null take their defaults unless a record says otherwise. Times are read
// with parseServerTimeOrNow; the JSON forms write them in UTC with "Z".

// The user's own affiliate record (GET /affiliate). Every key is required: the first one
// missing or null throws std::runtime_error "API missing required field: <key>".
struct AffiliateInfo {
    qint64 id = 0;
    QString code;
    int tier = 1;
    qint64 totalCount = 0;
    qint64 totalCommission = 0;  // minor units
    QString status;
    QDateTime createdAt;

    static AffiliateInfo fromJson(const nlohmann::ordered_json &json);
    nlohmann::ordered_json toJson() const;
};

// Commission summary (GET /commission). Amounts in minor units.
struct CommissionStats {
    qint64 totalEarned = 0;
    qint64 thisMonth = 0;
    qint64 totalCount = 0;
    qint64 totalCommission = 0;
    // Level (1 = direct referrals) -> amount. Keys that are not decimal integers are
    // left out rather than failing the whole summary.
    std::map<qint64, qint64> byDistance;

    static CommissionStats fromJson(const nlohmann::ordered_json &json);
    // "by_distance" keys written back as decimal texts.
    nlohmann::ordered_json toJson() const;
};

struct CommissionEntry {
    qint64 id = 0;
    qint64 affId = 0;
    qint64 srcId = 0;
    qint64 amount = 0;    // minor units
    qint64 distance = 0;  // 1 = direct referral
    QDateTime createdAt;  // absent: the time of decoding

    static CommissionEntry fromJson(const nlohmann::ordered_json &json);
    nlohmann::ordered_json toJson() const;
};

// Commission history (POST /commission).
struct CommissionHistory {
    qint64 total = 0;
    std::vector<CommissionEntry> commissions;

    static CommissionHistory fromJson(const nlohmann::ordered_json &json);
    nlohmann::ordered_json toJson() const;
};

struct DownlineMember {
    qint64 id = 0;
    QString code;
    QString userId;                     // any value as text
    std::optional<QString> referrerId;  // any value as text; none when absent or null
    qint64 count = 0;
    qint64 commission = 0;  // minor units
    QString status = QStringLiteral("active");
    QDateTime createdAt;  // absent: the time of decoding
    QDateTime updatedAt;

    static DownlineMember fromJson(const nlohmann::ordered_json &json);
    // "referrer_id" only when there is one.
    nlohmann::ordered_json toJson() const;
};

// The downline (POST /affiliate), level by level; index 0 holds the direct referrals.
struct DownlineData {
    qint64 levels = 0;
    std::vector<std::vector<DownlineMember>> downline;

    static DownlineData fromJson(const nlohmann::ordered_json &json);
    nlohmann::ordered_json toJson() const;
};

// For nlohmann's get<T>() (ApiResponse<T> reads "data" through it without a converter).
void from_json(const nlohmann::ordered_json &json, AffiliateInfo &record);
void from_json(const nlohmann::ordered_json &json, CommissionStats &record);
void from_json(const nlohmann::ordered_json &json, CommissionHistory &record);
void from_json(const nlohmann::ordered_json &json, DownlineData &record);

// The body of POST /affiliate: {"depth": n}, or {} without a depth.
struct DownlineRequest {
    std::optional<int> depth;

    nlohmann::ordered_json toJson() const;
};
nlohmann::ordered_json downlineRequestBody(std::optional<int> depth);

// The rule map of a GET /public/rule reply's data: its "rule" (which must be an object),
// else the first element of a non-empty "rules" list (which must be an object); else
// std::runtime_error "No rule found".
nlohmann::ordered_json pickRuleMap(const nlohmann::ordered_json &data);

}  // namespace orvo
