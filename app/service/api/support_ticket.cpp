/*
 * Converts support tickets and their message threads between JSON and structs, and sends the
 * ticket routes through the network manager. Reading is strict for the ticket and lenient for its
 * thread: a ticket field of the wrong type raises FormatError, while a message that fails to read
 * is dropped. A request struct becomes its JSON body before the call, and the answer's record
 * comes back through SupportTicket::fromJson.
 */
#include "app/service/api/support_ticket.h"

#include "app/service/requests/network_manager_json.h"
#include "app/service/core/outside_json.h"
#include "app/service/api/record_fields.h"
#include "app/service/api/user_profile.h"

#include <QtCore/QRegularExpression>

#include <nlohmann/json.hpp>

namespace orvo {
namespace {

using Json = nlohmann::ordered_json;

using fields::anyText;
using fields::jsonText;
using fields::member;
using fields::requireObject;
using fields::text;
using fields::time;

// The thread, from an array of messages or from the text of one. A message that does
// not read is left out; the rest of the thread stays.
std::optional<std::vector<TicketMessage>> readResponses(const Json &ticket) {
    // None and an empty thread mean different things here. A missing member, an empty text or a
    // value of another type gives none; a text that does not parse, or parses to something other
    // than an array, gives an empty thread.
    const Json *v = member(ticket, "responses");
    if (!v) return std::nullopt;
    // Declared outside the branches because list may point at it until the loop ends; inside the
    // text branch it would be destroyed before the messages are read.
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
        // The try sits inside the loop, so one bad message costs only itself. Both handlers are
        // needed: FormatError comes from the field readers, the other from the JSON library.
        try {
            messages.push_back(TicketMessage::fromJson(element));
        } catch (const FormatError &) {
        } catch (const nlohmann::json::exception &) {
        }
    }
    return messages;
}

}  // namespace

TicketMessage TicketMessage::fromJson(const Json &json) {
    requireObject(json, "The ticket message");
    TicketMessage m;
    m.from = fields::text(json, "from", QStringLiteral("user"));
    m.text = fields::text(json, "txt");
    QString when = anyText(json, "time");
    // Some answers carry nanoseconds; six fraction digits are plenty.
    static const QRegularExpression longFraction(QStringLiteral("\\.([0-9]{6})[0-9]+"));
    // Matches only seven or more digits: ".123456789" becomes ".123456", while ".123" stays as it
    // is. parseServerTime accepts at most nine digits, so a longer fraction would otherwise count
    // as no time at all.
    when.replace(longFraction, QStringLiteral(".\\1"));
    // The fallback is the moment of reading, so the same message without a usable time gets a
    // different time whenever it is read again.
    m.time = parseServerTimeUtc(when).value_or(nowUtc());
    return m;
}

Json TicketMessage::toJson() const {
    return Json{{"from", jsonText(from)}, {"time", jsonText(formatServerTime(time))}, {"txt", jsonText(text)}};
}

SupportTicket SupportTicket::fromJson(const Json &json) {
    requireObject(json, "The support ticket");
    SupportTicket t;
    t.id = fields::integer(json, "id");
    t.userId = anyText(json, "user_id");
    t.subject = text(json, "subject");
    t.content = text(json, "content");
    t.status = text(json, "status", QStringLiteral("open"));
    t.responses = readResponses(json);
    // Unlike a message's time, a ticket time that is present but unreadable raises FormatError and
    // fails the whole ticket.
    t.createdAt = time(json, "created_at");
    t.updatedAt = time(json, "updated_at");
    return t;
}

Json SupportTicket::toJson() const {
    // Starts as an array so that a ticket without messages writes [] and not null. Reading that
    // back gives an empty thread, so the difference from none is lost on a round trip.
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

// The new value is complete before the assignment, so when fromJson throws the target keeps its
// old contents.
void from_json(const Json &json, TicketMessage &message) { message = TicketMessage::fromJson(json); }
void from_json(const Json &json, SupportTicket &ticket) { ticket = SupportTicket::fromJson(json); }

Json TicketRequest::toJson() const { return Json{{"subject", jsonText(subject)}, {"content", jsonText(content)}}; }

Json TicketReplyRequest::toJson() const { return Json{{"response", jsonText(response)}}; }

QCoro::Task<ApiResponse<std::vector<SupportTicket>>> TicketApi::list() {
    JsonConverter<SupportTicket> item = [](const Json &data) { return SupportTicket::fromJson(data); };
    return network_.request<std::vector<SupportTicket>>(QStringLiteral("/ticket"),
                                                        parseListResponse<SupportTicket>("tickets", std::move(item)),
                                                        QStringLiteral("GET"), sessionOptions());
}

// Not a coroutine itself: the body is built from request during the call, and the task of
// requestRecord is handed straight to the caller.
QCoro::Task<ApiResponse<SupportTicket>> TicketApi::create(TicketRequest request) {
    return requestRecord<SupportTicket>(network_, QStringLiteral("/ticket"), QStringLiteral("POST"),
                                        sessionOptions(request.toJson()));
}

QCoro::Task<ApiResponse<SupportTicket>> TicketApi::reply(qint64 ticketId, TicketReplyRequest request) {
    // The ticket is named by the path alone; the body holds just the reply text, and the answer is
    // read as the whole ticket.
    return requestRecord<SupportTicket>(network_, QStringLiteral("/ticket/") + QString::number(ticketId),
                                        QStringLiteral("PUT"), sessionOptions(request.toJson()));
}

}  // namespace orvo
