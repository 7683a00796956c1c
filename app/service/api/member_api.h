#pragma once

#include "app/service/core/api_response.h"

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QtGlobal>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <memory>
#include <string>

namespace orvo {

class NetworkManager;
struct ResponseCapture;

// The account's membership with this month's usage, as GET /member answers it.
struct Membership {
    QString id;
    QString status = QStringLiteral("inactive");
    QString expiredAt;
    QString updatedAt;
    bool paid = false;
    qint64 monthBytes = 0;
    qint64 capBytes = 0;
    bool showWarning = false;
    bool overQuota = false;
    QStringList allowedCountries;
    QString resetsAt;

    // Throws FormatError for a present "status" that is not a text, a "paid",
    // "show_warning" or "over_quota" that is not a boolean, or byte counts that are not
    // numbers. Fractional byte counts are rounded down.
    static Membership fromJson(const nlohmann::ordered_json &json);
    // "id", "status", "expired_at", "updated_at", "paid", "usage" {"month_bytes",
    // "cap_bytes", "show_warning", "over_quota", "allowed_countries", "resets_at"}.
    nlohmann::ordered_json toJson() const;
};

void from_json(const nlohmann::ordered_json &json, Membership &membership);

// The text form the service's loosely typed fields are read in: a text as it is, none
// as "", any other value as its JSON text.
QString jsonTextForm(const nlohmann::ordered_json &value);

// GET and POST /member.
class MemberApi {
public:
    explicit MemberApi(NetworkManager &network) : network_(network) {}

    // The membership; may be answered from the start-up prefetch. The capture, when
    // given, receives what arrived from the service.
    QCoro::Task<ApiResponse<Membership>> getMembership(bool quick = false,
                                                       std::shared_ptr<ResponseCapture> capture = {});
    // The account's encoded proxy configuration ("" when the reply carries none), UTF-8.
    QCoro::Task<ApiResponse<std::string>> requestConfig();

private:
    NetworkManager &network_;
};

}  // namespace orvo
