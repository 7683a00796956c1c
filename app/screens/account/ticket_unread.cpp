#include "app/screens/account/ticket_unread.h"

#include "app/service/api/user_profile.h"
#include "app/service/core/outside_json.h"

#include <nlohmann/json.hpp>

namespace orvo {

namespace {

using Json = nlohmann::ordered_json;

QString jsonText(const Json &value) {
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    if (value.is_number_integer()) return QString::number(value.get<qint64>());
    if (value.is_number_unsigned()) return QString::number(value.get<quint64>());
    if (value.is_number_float()) return QString::number(value.get<double>());
    if (value.is_boolean()) return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    if (value.is_null()) return {};
    return QString::fromStdString(value.dump());
}

QString fieldText(const Json &map, const char *key) {
    if (!map.is_object()) return {};
    const auto it = map.find(key);
    return it == map.end() ? QString() : jsonText(*it);
}

}  // namespace

QString ticketIdText(const Json &ticket) {
    return fieldText(ticket, "id");
}

ResponsesReading readTicketResponses(const Json &ticket) {
    ResponsesReading reading;
    if (!ticket.is_object()) return reading;
    const auto it = ticket.find("responses");
    if (it == ticket.end()) return reading;
    Json decoded;
    const Json *list = nullptr;
    if (it->is_string()) {
        const std::string &text = it->get_ref<const std::string &>();
        if (QString::fromStdString(text).trimmed().isEmpty()) return reading;
        try {
            decoded = parseOutsideJson(QByteArrayView(text.data(), qsizetype(text.size())));
        } catch (const std::exception &error) {
            reading.form = ResponsesReading::Form::unreadableText;
            reading.error = QString::fromUtf8(error.what());
            return reading;
        }
        if (!decoded.is_array()) {
            reading.form = ResponsesReading::Form::unreadableText;
            reading.error = QStringLiteral("FormatException: expected a list, got %1")
                                .arg(QString::fromLatin1(decoded.type_name()));
            return reading;
        }
        reading.form = ResponsesReading::Form::decodedText;
        list = &decoded;
    } else if (it->is_array()) {
        reading.form = ResponsesReading::Form::list;
        list = &*it;
    } else {
        return reading;
    }
    reading.count = qsizetype(list->size());
    for (const Json &element : *list) {
        if (element.is_object()) reading.messages.append(element);
    }
    return reading;
}

QList<Json> parseTicketResponses(const Json &ticket) {
    return readTicketResponses(ticket).messages;
}

std::optional<QDateTime> latestStaffReplyTime(const Json &ticket) {
    std::optional<QDateTime> latest;
    for (const Json &message : parseTicketResponses(ticket)) {
        const bool hasFrom = message.contains("from") && !message["from"].is_null();
        const QString from = hasFrom ? jsonText(message["from"]).toLower() : QStringLiteral("user");
        if (from == QLatin1String("user")) continue;
        if (!message.contains("time")) continue;
        const auto time = parseServerTimeUtc(jsonText(message["time"]));
        if (!time) continue;
        if (!latest || *time > *latest) latest = time;
    }
    return latest;
}

bool hasUnreadStaffReply(const Json &ticket, const QMap<QString, QString> &lastSeen) {
    if (fieldText(ticket, "status").toLower() != QLatin1String("admin_responded")) return false;
    const QString id = ticketIdText(ticket);
    if (id.isEmpty()) return false;
    const auto entry = lastSeen.constFind(id);
    const auto seen = entry == lastSeen.constEnd() ? std::nullopt : parseServerTimeUtc(*entry);
    if (!seen) return true;
    const auto latest = latestStaffReplyTime(ticket);
    return latest && *seen < *latest;
}

bool anyTicketHasUnreadStaffReply(const Json &tickets, const QMap<QString, QString> &lastSeen) {
    if (!tickets.is_array()) return false;
    for (const Json &ticket : tickets) {
        if (hasUnreadStaffReply(ticket, lastSeen)) return true;
    }
    return false;
}

}  // namespace orvo
