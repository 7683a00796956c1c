#pragma once

// Whether a support ticket holds a staff reply the user has not seen yet. The cards of the
// ticket list, the open thread and the profile's support row all read the same rule.

#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace orvo {

// The ticket's "id" as text ("42"); empty when it has none.
QString ticketIdText(const nlohmann::ordered_json &ticket);

// How "responses" was read: its form, and for a list or decoded text the number of
// elements (maps or not); text that did not decode to a list says why.
struct ResponsesReading {
    enum class Form { none, decodedText, list, unreadableText };
    Form form = Form::none;
    qsizetype count = 0;
    QString error;
    QList<nlohmann::ordered_json> messages;
};

// The message maps under "responses", in order. The service sends them as a list or as
// JSON text of a list (read within the caps of outside JSON); blank text, text that does
// not decode, anything but a list and elements that are not maps give nothing. Never
// throws.
ResponsesReading readTicketResponses(const nlohmann::ordered_json &ticket);
QList<nlohmann::ordered_json> parseTicketResponses(const nlohmann::ordered_json &ticket);

// The latest readable time of a message not written by the user ("from" other than
// "user" in any letter case; a missing "from" is the user's), in UTC; none without one.
// Of equal times the first found is kept.
std::optional<QDateTime> latestStaffReplyTime(const nlohmann::ordered_json &ticket);

// True for an "admin_responded" ticket whose latest staff reply is later than the time
// stored for it in lastSeen (ticket id text -> ISO time), or which has no readable stored
// time at all.
bool hasUnreadStaffReply(const nlohmann::ordered_json &ticket, const QMap<QString, QString> &lastSeen);

// Whether any ticket of the list (a JSON array; anything else holds none) has one.
bool anyTicketHasUnreadStaffReply(const nlohmann::ordered_json &tickets, const QMap<QString, QString> &lastSeen);

}  // namespace orvo
