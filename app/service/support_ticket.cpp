/*
 * Converts support tickets between JSON and the program's types, and lists, creates and answers
 * tickets over the network. The small readers at the top treat a missing or null field as absent,
 * and the stricter ones throw FormatError on a wrong type, which fails the whole ticket. The
 * message thread is more lenient and drops what it cannot read. The API methods build options that
 * require authentication, hand the network manager a converter based on fromJson, and await its
 * answer.
 */
#include "app/service/support_ticket.h"

#include "app/service/network_manager_json.h"
#include "app/service/outside_json.h"
#include "app/service/user_profile.h"

#include <QtCore/QRegularExpression>

#include <limits>

#include <nlohmann/json.hpp>

namespace orvo {
namespace {

using Json = nlohmann::ordered_json;

QString keyName(const char *key) { return QStringLiteral("\"%1\"").arg(QLatin1String(key)); }

// Folds "missing" and "null" into one null pointer, so the readers below need a single check. The
// pointer refers into the object and is valid only as long as that object lives unchanged.
const Json *member(const Json &object, const char *key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

void requireObject(const Json &json, const char *what) {
    if (!json.is_object()) throw FormatError(QStringLiteral("%1 is not a JSON object").arg(QLatin1String(what)));
}

// The fallback covers only a missing or null field. An empty text is returned as it is, so a
// "status" of "" stays empty and does not become "open", while a number throws.
QString textField(const Json &object, const char *key, const QString &absent = {}) {
    const Json *v = member(object, key);
    if (!v) return absent;
    if (!v->is_string()) throw FormatError(keyName(key) + QStringLiteral(" is not a text"));
    return QString::fromStdString(v->get<std::string>());
}

// Any JSON value as text: a text as it is, anything else in its JSON form.
QString textForm(const Json &object, const char *key) {
    // Used where the type may vary: a "user_id" of 42 and one of "42" both give the text 42.
    // Missing and null give a null string.
    const Json *v = member(object, key);
    if (!v) return {};
    if (v->is_string()) return QString::fromStdString(v->get<std::string>());
    return QString::fromStdString(v->dump());
}

// An absent time is passed on as nullopt for parseServerTimeOrNow to settle. A text it refuses is
// reported again with the field's name, because the parser does not know which field it was given.
QDateTime ticketTime(const Json &object, const char *key) {
    const Json *v = member(object, key);
    std::optional<QString> value;
    if (v) {
        if (!v->is_string()) throw FormatError(keyName(key) + QStringLiteral(" is not a text"));
        value = QString::fromStdString(v->get<std::string>());
    }
    try {
        return parseServerTimeOrNow(value);
    } catch (const FormatError &) {
        throw FormatError(keyName(key) + QStringLiteral(" is not a time: ") + value.value_or(QString()));
    }
}

// The thread, from an array of messages or from the text of one. A message that does
// not read is left out; the rest of the thread stays.
std::optional<std::vector<TicketMessage>> readResponses(const Json &ticket) {
    // No thread and an empty thread are kept apart. Missing, null, an empty text or an unexpected
    // type gives nullopt; a text that does not parse, or parses to something other than an array,
    // gives an empty list.
    const Json *v = member(ticket, "responses");
    if (!v) return std::nullopt;
    // Declared outside the branches because list may point at it; it has to live until the loop
    // below is done.
    Json decoded;
    const Json *list = nullptr;
    if (v->is_array()) {
        list = v;
    } else if (v->is_string()) {
        const std::string &raw = v->get_ref<const std::string &>();
        if (raw.empty()) return std::nullopt;
        try {
            decoded = parseOutsideJson(QByteArrayView(raw.data(), qsizetype(raw.size())));
        } catch (const FormatError &) {
            return std::vector<TicketMessage>{};
        }
        if (!decoded.is_array()) return std::vector<TicketMessage>{};
        list = &decoded;
    } else {
        return std::nullopt;
    }
    std::vector<TicketMessage> messages;
    messages.reserve(list->size());
    for (const Json &element : *list) {
        if (!element.is_object()) continue;
        try {
            // Both exception types are swallowed: FormatError comes from the field checks here,
            // the other from the JSON library itself. Elements that are not objects were already
            // skipped.
            messages.push_back(TicketMessage::fromJson(element));
        } catch (const FormatError &) {
        } catch (const nlohmann::json::exception &) {
        }
    }
    return messages;
}

// The JSON library holds text as UTF-8 in a std::string, which is what toStdString produces.
Json jsonText(const QString &s) { return s.toStdString(); }

}  // namespace

TicketMessage TicketMessage::fromJson(const Json &json) {
    requireObject(json, "The ticket message");
    TicketMessage m;
    m.from = textField(json, "from", QStringLiteral("user"));
    m.text = textField(json, "txt");
    // Read leniently, so a time of another JSON type becomes text instead of throwing. When the
    // parser gets nothing out of it, the message takes the current time and is not lost.
    QString when = textForm(json, "time");
    // Some answers carry nanoseconds; six fraction digits are plenty.
    static const QRegularExpression longFraction(QStringLiteral("\\.([0-9]{6})[0-9]+"));
    // For example, "10:00:00.123456789Z" becomes "10:00:00.123456Z": the first six digits are
    // captured and the rest dropped, without rounding. Six digits or fewer do not match and stay
    // as they are.
    when.replace(longFraction, QStringLiteral(".\\1"));
    m.time = parseServerTimeUtc(when).value_or(nowUtc());
    return m;
}

Json TicketMessage::toJson() const {
    return Json{{"from", jsonText(from)}, {"time", jsonText(formatServerTime(time))}, {"txt", jsonText(text)}};
}

SupportTicket SupportTicket::fromJson(const Json &json) {
    requireObject(json, "The support ticket");
    SupportTicket t;
    if (const Json *id = member(json, "id")) {
        if (!id->is_number_integer()) throw FormatError(QStringLiteral("\"id\" is not an integer"));
        // The library keeps non-negative integers as unsigned 64-bit values. Without this check
        // 9223372036854775808, one above the qint64 maximum, would turn negative in the conversion
        // below. Negative numbers are stored signed and always fit.
        if (id->is_number_unsigned() && id->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<qint64>::max()))
            throw FormatError(QStringLiteral("\"id\" is out of range"));
        t.id = id->get<qint64>();
    }
    t.userId = textForm(json, "user_id");
    t.subject = textField(json, "subject");
    t.content = textField(json, "content");
    t.status = textField(json, "status", QStringLiteral("open"));
    t.responses = readResponses(json);
    t.createdAt = ticketTime(json, "created_at");
    t.updatedAt = ticketTime(json, "updated_at");
    return t;
}

Json SupportTicket::toJson() const {
    // An absent thread is written as an empty array, so reading the result back gives an empty
    // list instead of nullopt.
    Json thread = Json::array();
    if (responses) {
        for (const TicketMessage &m : *responses) thread.push_back(m.toJson());
    }
    Json j = Json::object();
    j["id"] = id;
    j["user_id"] = jsonText(userId);
    j["subject"] = jsonText(subject);
    j["content"] = jsonText(content);
    j["status"] = jsonText(status);
    j["responses"] = std::move(thread);
    j["created_at"] = jsonText(formatServerTime(createdAt));
    j["updated_at"] = jsonText(formatServerTime(updatedAt));
    return j;
}

// The JSON library finds these overloads by argument-dependent lookup, which makes
// get<SupportTicket>() and conversions of containers of tickets work through fromJson.
void from_json(const Json &json, TicketMessage &message) { message = TicketMessage::fromJson(json); }
void from_json(const Json &json, SupportTicket &ticket) { ticket = SupportTicket::fromJson(json); }

Json TicketRequest::toJson() const { return Json{{"subject", jsonText(subject)}, {"content", jsonText(content)}}; }

Json TicketReplyRequest::toJson() const { return Json{{"response", jsonText(response)}}; }

QCoro::Task<ApiResponse<std::vector<SupportTicket>>> TicketApi::list() {
    RequestOptions options;
    options.authRequired = true;
    // Converts one ticket; parseListResponse builds the converter for the whole list from it and
    // the name "tickets".
    JsonConverter<SupportTicket> item = [](const Json &data) { return SupportTicket::fromJson(data); };
    JsonConverter<std::vector<SupportTicket>> convert = parseListResponse<SupportTicket>("tickets", std::move(item));
    QString path = QStringLiteral("/ticket");
    QString method = QStringLiteral("GET");
    co_return co_await network_.request<std::vector<SupportTicket>>(std::move(path), std::move(convert),
                                                                    std::move(method), std::move(options));
}

QCoro::Task<ApiResponse<SupportTicket>> TicketApi::create(TicketRequest request) {
    RequestOptions options;
    options.authRequired = true;
    options.body = jsonBody(request.toJson());
    JsonConverter<SupportTicket> convert = [](const Json &data) { return SupportTicket::fromJson(data); };
    QString path = QStringLiteral("/ticket");
    QString method = QStringLiteral("POST");
    co_return co_await network_.request<SupportTicket>(std::move(path), std::move(convert), std::move(method),
                                                       std::move(options));
}

QCoro::Task<ApiResponse<SupportTicket>> TicketApi::reply(qint64 ticketId, TicketReplyRequest request) {
    RequestOptions options;
    options.authRequired = true;
    options.body = jsonBody(request.toJson());
    JsonConverter<SupportTicket> convert = [](const Json &data) { return SupportTicket::fromJson(data); };
    // The ticket is chosen by the path alone, as in "/ticket/17"; the body carries only the reply
    // text. The answer is read as a full ticket, not as a single message.
    QString path = QStringLiteral("/ticket/") + QString::number(ticketId);
    QString method = QStringLiteral("PUT");
    co_return co_await network_.request<SupportTicket>(std::move(path), std::move(convert), std::move(method),
                                                       std::move(options));
}

}  // namespace orvo
