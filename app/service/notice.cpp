/*
 * Decodes notices leniently and sends the notice requests. Notice::fromJson takes what it can use
 * from a record and leaves defaults for the rest. Each NoticeApi request requires authorization
 * and accepts only a JSON object as its data; the caller receives that object as raw JSON, not as
 * Notice values.
 */
#include "app/service/notice.h"

#include "app/service/network_manager_json.h"
#include "app/service/outside_json.h"
#include "app/service/user_profile.h"

#include <QtCore/QUrl>

#include <nlohmann/json.hpp>

namespace orvo {
namespace {

using Json = nlohmann::ordered_json;

// The value's text form; none when absent or null.
std::optional<QString> textForm(const Json &object, const char *key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    if (it->is_string()) return QString::fromStdString(it->get<std::string>());
    return QString::fromStdString(it->dump());
}

// Shared by the requests: data of another shape, such as a list, throws FormatError, so a
// converted value can be searched by key.
JsonConverter<Json> objectData() {
    return [](const Json &data) {
        if (!data.is_object()) throw FormatError(QStringLiteral("The notice data is not a JSON object"));
        return data;
    };
}

}  // namespace

Notice Notice::fromJson(const Json &json) {
    Notice notice;
    // A value that is not an object gives a default notice instead of an error, so one bad entry
    // need not fail a whole list.
    if (!json.is_object()) return notice;
    notice.id = textForm(json, "id").value_or(QString());
    notice.title = textForm(json, "title").value_or(QString());
    notice.content = textForm(json, "content").value_or(QString());
    notice.status = textForm(json, "status").value_or(QStringLiteral("published"));
    // When no time results, createdAt keeps its default, whereas updatedAt below becomes empty.
    if (auto created = parseServerTimeUtc(textForm(json, "created_at"))) notice.createdAt = *created;
    notice.updatedAt = parseServerTimeUtc(textForm(json, "updated_at"));
    const auto read = json.find("is_read");
    // Only a JSON true counts; the text "true" or the number 1 leaves the notice unread.
    notice.isRead = read != json.end() && read->is_boolean() && read->get<bool>();
    return notice;
}

// Works on a copy, so this notice keeps its own flag.
Notice Notice::asRead() const {
    Notice copy = *this;
    copy.isRead = true;
    return copy;
}

// A slash is encoded too, which lets a text serve as one path segment: "a/b c" gives "a%2Fb%20c".
QByteArray encodeUriComponent(const QString &text) {
    // toPercentEncoding keeps letters, digits and - . _ ~; the component form also keeps
    // ! * ' ( ).
    return QUrl::toPercentEncoding(text, QByteArrayLiteral("!*'()"));
}

QCoro::Task<ApiResponse<Json>> NoticeApi::getNotices() {
    RequestOptions options;
    options.authRequired = true;
    QString path = QStringLiteral("/notices");
    QString method = QStringLiteral("GET");
    co_return co_await network_.request<Json>(std::move(path), objectData(), std::move(method), std::move(options));
}

QCoro::Task<ApiResponse<Json>> NoticeApi::getUnreadCount() {
    RequestOptions options;
    options.authRequired = true;
    QString path = QStringLiteral("/notices/unread-count");
    QString method = QStringLiteral("GET");
    co_return co_await network_.request<Json>(std::move(path), objectData(), std::move(method), std::move(options));
}

QCoro::Task<ApiResponse<Json>> NoticeApi::markRead(QString id) {
    RequestOptions options;
    options.authRequired = true;
    // The id travels in the path, so the body is just an empty object.
    options.body = jsonBody(Json::object());
    QString path = QStringLiteral("/notices/") + QString::fromLatin1(encodeUriComponent(id)) + QStringLiteral("/read");
    QString method = QStringLiteral("POST");
    co_return co_await network_.request<Json>(std::move(path), objectData(), std::move(method), std::move(options));
}

QCoro::Task<ApiResponse<Json>> NoticeApi::markAllRead() {
    RequestOptions options;
    options.authRequired = true;
    options.body = jsonBody(Json::object());
    QString path = QStringLiteral("/notices/read-all");
    QString method = QStringLiteral("POST");
    co_return co_await network_.request<Json>(std::move(path), objectData(), std::move(method), std::move(options));
}

QCoro::Task<ApiResponse<Json>> NoticeApi::publish(QString title, QString content) {
    RequestOptions options;
    options.authRequired = true;
    // Both texts go out exactly as given, an empty one included.
    options.body = jsonBody(Json{{"title", title.toStdString()}, {"content", content.toStdString()}});
    QString path = QStringLiteral("/admin/notices");
    QString method = QStringLiteral("POST");
    co_return co_await network_.request<Json>(std::move(path), objectData(), std::move(method), std::move(options));
}

}  // namespace orvo
