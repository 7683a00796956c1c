#include "app/service/api/user_profile.h"

#include "app/service/core/clock.h"
#include "app/service/requests/network_manager_json.h"
#include "app/service/core/outside_json.h"
#include "app/service/api/record_fields.h"

#include <QtCore/QRegularExpression>

#include <nlohmann/json.hpp>

namespace orvo {

namespace {

using Json = nlohmann::ordered_json;

using fields::anyText;
using fields::jsonText;
using fields::optionalObject;
using fields::optionalText;
using fields::requireObject;
using fields::text;
using fields::time;

int digits(const QString &s, int from, int count) {
    int n = 0;
    for (int i = from; i < from + count; ++i) n = n * 10 + (s[i].unicode() - '0');
    return n;
}

}  // namespace

QDateTime nowUtc() { return Clock::now().toUTC(); }

std::optional<QDateTime> parseServerTime(const QString &text) {
    // [0-9] rather than \d, which also takes digits of other scripts.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral(
        "([0-9]{4})-([0-9]{2})-([0-9]{2})"
        "(?:[Tt ]([0-9]{2}):([0-9]{2})(?::([0-9]{2})(?:\\.([0-9]{1,9}))?)?"
        "(?:([Zz])|([+-])([0-9]{2}):?([0-9]{2}))?)?")));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch()) return std::nullopt;
    auto number = [&m](int group) { return m.captured(group).isEmpty() ? 0 : m.captured(group).toInt(); };
    const QDate date(number(1), number(2), number(3));
    int ms = 0;
    if (const QString fraction = m.captured(7); !fraction.isEmpty())
        ms = digits(fraction.leftJustified(3, QLatin1Char('0')), 0, 3);
    const QTime clock(number(4), number(5), number(6), ms);
    if (!date.isValid() || !clock.isValid()) return std::nullopt;
    int offsetSeconds = 0;
    if (!m.captured(9).isEmpty()) {
        const int hours = number(10), minutes = number(11);
        if (hours > 23 || minutes > 59) return std::nullopt;
        offsetSeconds = (hours * 3600 + minutes * 60) * (m.captured(9) == QLatin1String("-") ? -1 : 1);
    }
    const QDateTime utc = QDateTime(date, clock, Qt::UTC).addSecs(-offsetSeconds);
    // An offset can carry a time out of the years formatServerTime writes as four
    // digits; such a time would not read back from the record's JSON form.
    if (utc.date().year() < 1 || utc.date().year() > 9999) return std::nullopt;
    return utc;
}

QDateTime parseServerTimeOrNow(const std::optional<QString> &text) {
    if (!text || text->isEmpty()) return nowUtc();
    if (auto parsed = parseServerTime(*text)) return *parsed;
    throw FormatError(QStringLiteral("Invalid date format: ") + *text);
}

std::optional<QDateTime> parseServerTimeUtc(const std::optional<QString> &text) {
    if (!text || text->isEmpty()) return std::nullopt;
    return parseServerTime(*text);
}

QString formatServerTime(const QDateTime &time) {
    if (!time.isValid()) return {};
    const QDateTime utc = time.toUTC();
    QString out = utc.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
    if (const int ms = utc.time().msec(); ms != 0) out += QStringLiteral(".%1").arg(ms, 3, 10, QLatin1Char('0'));
    return out + QLatin1Char('Z');
}

DeviceInfo DeviceInfo::fromJson(const Json &json) {
    requireObject(json, "The device");
    DeviceInfo d;
    d.id = anyText(json, "id");
    d.name = text(json, "name");
    d.serial = text(json, "serial");
    d.system = text(json, "system");
    d.status = text(json, "status");
    d.address = text(json, "address");
    d.userId = text(json, "user_id");
    d.createdAt = time(json, "created_at");
    d.updatedAt = time(json, "updated_at");
    return d;
}

Json DeviceInfo::toJson() const {
    Json j = Json::object();
    j["id"] = jsonText(id);
    j["name"] = jsonText(name);
    j["serial"] = jsonText(serial);
    j["system"] = jsonText(system);
    j["status"] = jsonText(status);
    j["address"] = jsonText(address);
    j["user_id"] = jsonText(userId);
    j["created_at"] = jsonText(formatServerTime(createdAt));
    j["updated_at"] = jsonText(formatServerTime(updatedAt));
    return j;
}

UserProfile UserProfile::fromJson(const Json &json) {
    requireObject(json, "The user profile");
    UserProfile p;
    p.id = anyText(json, "id");
    p.email = text(json, "email");
    p.username = optionalText(json, "username");
    p.code = optionalText(json, "code");
    p.status = text(json, "status", QStringLiteral("active"));
    if (const Json *device = optionalObject(json, "device")) p.device = DeviceInfo::fromJson(*device);
    p.createdAt = time(json, "created_at");
    p.updatedAt = time(json, "updated_at");
    return p;
}

Json UserProfile::toJson() const {
    Json j = Json::object();
    j["id"] = jsonText(id);
    j["email"] = jsonText(email);
    if (username) j["username"] = jsonText(*username);
    if (code) j["code"] = jsonText(*code);
    j["status"] = jsonText(status);
    if (device) j["device"] = device->toJson();
    j["created_at"] = jsonText(formatServerTime(createdAt));
    j["updated_at"] = jsonText(formatServerTime(updatedAt));
    return j;
}

void from_json(const Json &json, DeviceInfo &device) { device = DeviceInfo::fromJson(json); }
void from_json(const Json &json, UserProfile &profile) { profile = UserProfile::fromJson(json); }

bool isGuestUser(const std::optional<Json> &userMap) {
    if (!userMap || !userMap->is_object()) return false;
    auto it = userMap->find("status");
    return it != userMap->end() && it->is_string() && it->get<std::string>() == "guest";
}

QCoro::Task<ApiResponse<UserProfile>> UserApi::getProfile(bool quick) {
    RequestOptions options;
    options.authRequired = true;
    options.quick = quick;
    JsonConverter<UserProfile> convert = [](const Json &data) { return UserProfile::fromJson(data); };
    QString path = QStringLiteral("/user");
    QString method = QStringLiteral("POST");
    co_return co_await network_.request<UserProfile>(std::move(path), std::move(convert), std::move(method),
                                                     std::move(options));
}

}  // namespace orvo
