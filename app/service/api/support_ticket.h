#pragma once

#include "app/service/core/api_response.h"

#include <QtCore/QDateTime>
#include <QtCore/QString>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <optional>
#include <stdexcept>
#include <vector>

namespace orvo {

class NetworkManager;

// One entry of a ticket's thread.
struct TicketMessage {
    QString from = QStringLiteral("user");  // "user" for the user, anything else for staff
    QDateTime time;
    QString text;

    bool isFromUser() const { return from == QLatin1String("user"); }

    // "from" and "txt" must be texts when present (FormatError otherwise); a "time" that
    // is absent, empty or not a time reads as now.
    static TicketMessage fromJson(const nlohmann::ordered_json &json);
    // {"from", "time", "txt"}.
    nlohmann::ordered_json toJson() const;
};

// A support ticket with its thread.
struct SupportTicket {
    qint64 id = 0;
    QString userId;
    QString subject;
    QString content;
    QString status = QStringLiteral("open");  // "open", "admin_responded", "user_responded", "closed"
    // None when the service sent no thread; written back as an empty array either way.
    std::optional<std::vector<TicketMessage>> responses;
    QDateTime createdAt;
    QDateTime updatedAt;

    // Tolerant of missing fields; "responses" may be an array or the text of one, and a
    // message that does not read is left out rather than emptying the thread. Throws
    // FormatError for a non-integer "id", a text field of another type, or a time that
    // is not one.
    static SupportTicket fromJson(const nlohmann::ordered_json &json);
    // All eight keys, always.
    nlohmann::ordered_json toJson() const;
};

// For nlohmann's get<T>() (ApiResponse<T> reads "data" through it without a converter).
void from_json(const nlohmann::ordered_json &json, TicketMessage &message);
void from_json(const nlohmann::ordered_json &json, SupportTicket &ticket);

// Request bodies.
struct TicketRequest {
    QString subject;
    QString content;
    nlohmann::ordered_json toJson() const;
};

struct TicketReplyRequest {
    QString response;
    nlohmann::ordered_json toJson() const;
};

// What submitTicket of the account holder raises when the service refuses the ticket;
// its text is the one to show.
class TicketSubmitError : public std::runtime_error {
public:
    explicit TicketSubmitError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

// The ticket routes. One instance per call; none of them throws (a bad answer comes
// back as the request routine's failure).
class TicketApi {
public:
    explicit TicketApi(NetworkManager &network) : network_(network) {}

    // GET "/ticket": an array of tickets, or an object holding it under "tickets";
    // anything else reads as an empty list.
    QCoro::Task<ApiResponse<std::vector<SupportTicket>>> list();
    // POST "/ticket".
    QCoro::Task<ApiResponse<SupportTicket>> create(TicketRequest request);
    // PUT "/ticket/<id>".
    QCoro::Task<ApiResponse<SupportTicket>> reply(qint64 ticketId, TicketReplyRequest request);

private:
    NetworkManager &network_;
};

}  // namespace orvo
