/*
 * Decodes notices tolerantly and sends the notice requests. The two are separate: the request
 * methods only check that the data is an object and hand it back undecoded, and turning an entry
 * into a Notice is a step of its own through Notice::fromJson. That decode uses defaults where
 * other records would throw, so one odd entry does not spoil a list.
 */
#include "app/service/api/notice.h"

#include "app/service/requests/network_manager_json.h"
#include "app/service/core/outside_json.h"
#include "app/service/api/record_fields.h"
#include "app/service/api/user_profile.h"

#include <QtCore/QUrl>

#include <nlohmann/json.hpp>

namespace orvo {
namespace {

using Json = nlohmann::ordered_json;

using fields::optionalAnyText;

// A text shown as it is: a list or an object is no text a notice can show (its JSON
// form would reach the screen), so it counts as absent.
QString shownText(const Json &json, const char *key) {
    // Plain values still pass in their JSON form, so a title of 5 shows as "5"; only lists and
    // objects are turned into "".
    const Json *value = fields::member(json, key);
    if (!value || value->is_structured()) return {};
    return fields::asAnyText(*value).value_or(QString());
}

// The converter shared by the notice requests. It returns a copy of the data, and its FormatError
// is the one check made on a reply's form.
JsonConverter<Json> objectData() {
    return [](const Json &data) {
        if (!data.is_object()) throw FormatError(QStringLiteral("The notice data is not a JSON object"));
        return data;
    };
}

}  // namespace

Notice Notice::fromJson(const Json &json) {
    Notice notice;
    // A value that is no object gives a default notice with an empty id, so a caller can recognise
    // it by that.
    if (!json.is_object()) return notice;
    notice.id = fields::anyText(json, "id");
    notice.title = shownText(json, "title");
    notice.content = shownText(json, "content");
    // The default applies only to an absent or null status; an empty text from the service stays
    // empty.
    notice.status = optionalAnyText(json, "status").value_or(QStringLiteral("published"));
    // Assigned only when the time reads, which leaves createdAt invalid otherwise. updatedAt is an
    // optional and takes the missing result directly.
    if (auto created = parseServerTimeUtc(optionalAnyText(json, "created_at"))) notice.createdAt = *created;
    notice.updatedAt = parseServerTimeUtc(optionalAnyText(json, "updated_at"));
    const auto read = json.find("is_read");
    // The type is tested before get<bool>, which would throw on another type. The text "true" and
    // the number 1 therefore leave the notice unread.
    notice.isRead = read != json.end() && read->is_boolean() && read->get<bool>();
    return notice;
}

Notice Notice::asRead() const {
    Notice copy = *this;
    copy.isRead = true;
    return copy;
}

QByteArray encodeUriComponent(const QString &text) {
    // toPercentEncoding keeps letters, digits and - . _ ~; the component form also keeps
    // ! * ' ( ).
    return QUrl::toPercentEncoding(text, QByteArrayLiteral("!*'()"));
}

QCoro::Task<ApiResponse<Json>> NoticeApi::getNotices() {
    return network_.request<Json>(QStringLiteral("/notices"), objectData(), QStringLiteral("GET"), sessionOptions());
}

QCoro::Task<ApiResponse<Json>> NoticeApi::getUnreadCount() {
    return network_.request<Json>(QStringLiteral("/notices/unread-count"), objectData(), QStringLiteral("GET"),
                                  sessionOptions());
}

QCoro::Task<ApiResponse<Json>> NoticeApi::markRead(QString id) {
    // Encoding keeps the id within one path segment: "a/b" gives "/notices/a%2Fb/read". The
    // encoded bytes are plain ASCII, so reading them as Latin-1 loses nothing.
    QString path = QStringLiteral("/notices/") + QString::fromLatin1(encodeUriComponent(id)) + QStringLiteral("/read");
    return network_.request<Json>(std::move(path), objectData(), QStringLiteral("POST"),
                                  sessionOptions(Json::object()));
}

QCoro::Task<ApiResponse<Json>> NoticeApi::markAllRead() {
    return network_.request<Json>(QStringLiteral("/notices/read-all"), objectData(), QStringLiteral("POST"),
                                  sessionOptions(Json::object()));
}

QCoro::Task<ApiResponse<Json>> NoticeApi::publish(QString title, QString content) {
    const Json body{{"title", title.toStdString()}, {"content", content.toStdString()}};
    return network_.request<Json>(QStringLiteral("/admin/notices"), objectData(), QStringLiteral("POST"),
                                  sessionOptions(body));
}

}  // namespace orvo
