// Support tickets and ratings of the service facade.

#include "app/service/facade/api_service.h"
#include "app/service/core/detached.h"
#include "app/service/requests/network_manager.h"
#include "app/service/api/rating.h"
#include "app/service/facade/result_map.h"
#include "app/service/api/support_ticket.h"

namespace orvo {
namespace {

using Json = nlohmann::ordered_json;

QString failed(const char *action, std::exception_ptr error) {
    // The error text is appended after arg has run, so a "%1" inside it stays as it is. With "get
    // rating" the result is "Failed to get rating: " followed by the error.
    return QStringLiteral("Failed to %1: ").arg(QLatin1String(action)) + exceptionText(std::move(error));
}

// A rating answer: the result map with "status" beside "code".
Json ratingMap(int code, const QString &message, Json data) {
    // "status" is derived from the code alone: 0 gives "success", anything else, such as 401,
    // gives "error". The two can't disagree.
    return Json{{"code", code},
                {"status", code == 0 ? "success" : "error"},
                {"message", message.toStdString()},
                {"data", std::move(data)}};
}

}  // namespace

// ---- Support tickets: the request routine's own 401 stands for a missing session.

QCoro::Task<Json> ApiService::getSupportTickets() {
    try {
        // The ticket methods neither restore the session nor test the token; the request goes out
        // with whatever token the facade holds at this moment.
        pushTokenToNetwork();
        TicketApi api(network());
        const ApiResponse<std::vector<SupportTicket>> response = co_await api.list();
        if (response.code != 0)
            co_return resultMap(response.code, messageOr(response.message, QStringLiteral("Failed to get support tickets")),
                                nullptr);
        // An array from the start: a success with no data, or with no tickets, answers [] and
        // callers can iterate it without a null check.
        Json list = Json::array();
        if (response.data) {
            for (const SupportTicket &ticket : *response.data) list.push_back(ticket.toJson());
        }
        co_return resultMap(0, QStringLiteral("Support tickets retrieved"), std::move(list));
    } catch (...) {
        // Also catches what toJson raises while the list is built, so a failure there gives a 500
        // and no partial list.
        co_return resultMap(500, failed("get support tickets", std::current_exception()), nullptr);
    }
}

QCoro::Task<Json> ApiService::submitSupportTicket(QString subject, QString content) {
    try {
        pushTokenToNetwork();
        TicketApi api(network());
        // Subject and content are sent as given; a refusal shows up as a non-zero code in the
        // response.
        TicketRequest request{subject, content};
        const ApiResponse<SupportTicket> response = co_await api.create(std::move(request));
        if (response.code != 0)
            co_return resultMap(response.code,
                                messageOr(response.message, QStringLiteral("Failed to submit support ticket")), nullptr);
        // Code 0 alone makes this a success. When the service returns no ticket, "data" is null,
        // so a caller must not count on a ticket being there.
        co_return resultMap(0, QStringLiteral("Support ticket submitted successfully"),
                            response.data ? response.data->toJson() : Json(nullptr));
    } catch (...) {
        co_return resultMap(500, failed("submit support ticket", std::current_exception()), nullptr);
    }
}

QCoro::Task<Json> ApiService::replyToTicket(qint64 ticketId, QString text) {
    try {
        pushTokenToNetwork();
        TicketApi api(network());
        TicketReplyRequest request{text};
        // The reply is addressed by the ticket id as passed in. An id the service rejects comes
        // back through its code and message, not through a check here.
        const ApiResponse<SupportTicket> response = co_await api.reply(ticketId, std::move(request));
        if (response.code != 0)
            co_return resultMap(response.code, messageOr(response.message, QStringLiteral("Failed to reply to ticket")),
                                nullptr);
        // The data is the ticket as the service returns it after the reply, or null if it returns
        // none.
        co_return resultMap(0, QStringLiteral("Reply sent successfully"),
                            response.data ? response.data->toJson() : Json(nullptr));
    } catch (...) {
        co_return resultMap(500, failed("reply to ticket", std::current_exception()), nullptr);
    }
}

// ---- Ratings

QCoro::Task<Json> ApiService::getRating() {
    try {
        // The order matters: restoring may bring a token back, the push hands it to the network,
        // and only then does the token test below tell whether there is a session.
        co_await restoreSession();
        pushTokenToNetwork();
        // Answered here without sending a request. It uses ratingMap like the other exits, so
        // "status" is present on this path too.
        if (!token()) co_return ratingMap(401, QStringLiteral("Not authenticated"), nullptr);
        ReviewApi api(network());
        const ApiResponse<Rating> response = co_await api.get();
        if (response.code != 0)
            co_return ratingMap(response.code, messageOr(response.message, QStringLiteral("Failed to get rating")),
                                nullptr);
        // A success may carry no rating; "data" is then null while "status" still says "success".
        co_return ratingMap(0, QStringLiteral("Rating retrieved successfully"),
                            response.data ? response.data->toJson() : Json(nullptr));
    } catch (...) {
        co_return ratingMap(500, failed("get rating", std::current_exception()), nullptr);
    }
}

QCoro::Task<Json> ApiService::submitRating(int stars) {
    try {
        co_await restoreSession();
        pushTokenToNetwork();
        if (!token()) co_return ratingMap(401, QStringLiteral("Not authenticated"), nullptr);
        ReviewApi api(network());
        // The number of stars goes out unchanged, so whether it is acceptable is known only from
        // the response code.
        RatingRequest request{stars};
        const ApiResponse<Rating> response = co_await api.submit(std::move(request));
        if (response.code != 0)
            co_return ratingMap(response.code, messageOr(response.message, QStringLiteral("Failed to submit rating")),
                                nullptr);
        co_return ratingMap(0, QStringLiteral("Rating submitted successfully"),
                            response.data ? response.data->toJson() : Json(nullptr));
    } catch (...) {
        // Covers the restore, the request and the conversion of the rating alike; the code is 500
        // for each, and only the appended text tells them apart.
        co_return ratingMap(500, failed("submit rating", std::current_exception()), nullptr);
    }
}

}  // namespace orvo
