// Support tickets and ratings of the account state holder.

#include "app/service/holder/api_provider.h"
#include "app/service/holder/api_provider_private.h"
#include "app/service/core/detached.h"
#include "app/service/facade/result_map.h"
#include "app/service/api/support_ticket.h"

#include <QtCore/QDebug>

namespace orvo {
namespace {

using Json = nlohmann::ordered_json;

}  // namespace

// ---- Support tickets: the screens keep the list and the ticket marks in the cache.

QCoro::Task<std::optional<std::vector<JsonValue>>> ApiProvider::loadSupportTickets() {
    // A null optional from runOperation and a nonzero code end in the same nullopt, so the caller
    // cannot tell a failed call from a refused one.
    QCoro::Task<Json> call = service_.getSupportTickets();
    const std::optional<Json> answer = co_await runOperation<Json>(*this, std::move(call), false);
    // A refusal is not an empty list: the caller keeps the tickets it has.
    if (!answer || resultCode(*answer) != 0) co_return std::nullopt;
    std::vector<JsonValue> tickets;
    // Once the code is 0, a missing or non-array "data" gives an engaged but empty vector, not
    // nullopt. Entries that are not objects are dropped one by one: [{"id":1}, 7] yields one
    // ticket.
    if (const auto data = answer->find("data"); data != answer->end() && data->is_array()) {
        tickets.reserve(data->size());
        for (const Json &ticket : *data) {
            if (ticket.is_object()) tickets.push_back(shareJson(ticket));
        }
    }
    co_return std::optional<std::vector<JsonValue>>(std::move(tickets));
}

QCoro::Task<JsonValue> ApiProvider::submitTicket(QString subject, QString content) {
    // Nothing is caught here: an exception of the service call reaches the caller just like the
    // TicketSubmitError below. A default JsonValue means the ticket was accepted but the answer
    // carried no data for it.
    const Json answer = co_await service_.submitSupportTicket(std::move(subject), std::move(content));
    if (resultCode(answer) != 0)
        throw TicketSubmitError(messageOr(resultMessage(answer), QStringLiteral("Support request failed")));
    const auto data = answer.find("data");
    if (data == answer.end() || data->is_null()) co_return JsonValue();
    co_return shareJson(*data);
}

QCoro::Task<Json> ApiProvider::replyToTicket(qint64 ticketId, QString text) {
    QCoro::Task<Json> call = service_.replyToTicket(ticketId, std::move(text));
    const ApiResult<Json> result = co_await runGuarded(std::move(call), nullptr, false);
    // Only a call that failed to run sets the holder's error message. A refusal by the service, a
    // nonzero code, is told through the "error" member alone.
    if (!result.ok) {
        const QString error = result.error.value_or(QString());
        setErrorMessage(error);
        co_return Json{{"success", false}, {"error", error.toStdString()}};
    }
    if (!result.value) co_return Json{{"success", false}};
    if (resultCode(*result.value) == 0) co_return Json{{"success", true}};
    co_return Json{{"success", false},
                   {"error", messageOr(resultMessage(*result.value), QStringLiteral("Unknown error")).toStdString()}};
}

// ---- Ratings: the sheet decides from the answer alone what to show.

QCoro::Task<std::optional<int>> ApiProvider::loadRating() {
    // Without a login no request is sent, and the result looks the same as a missing rating.
    if (!isLoggedIn()) co_return std::nullopt;
    try {
        const Json answer = co_await service_.getRating();
        if (resultCode(answer) != 0) co_return std::nullopt;
        const auto data = answer.find("data");
        if (data == answer.end() || !data->is_object()) co_return std::nullopt;
        const auto stars = data->find("stars");
        // Checked before get<int>() so that 4.5 or "4" counts as no rating.
        if (stars == data->end() || !stars->is_number_integer()) co_return std::nullopt;
        co_return std::optional<int>(stars->get<int>());
    } catch (...) {
        qDebug().noquote() << QStringLiteral("Error loading rating: ") + exceptionText(std::current_exception());
        co_return std::nullopt;
    }
}

QCoro::Task<bool> ApiProvider::submitRating(int stars) {
    if (!isLoggedIn()) co_return false;
    try {
        // False stands for three cases: not logged in, a nonzero code, or an exception, which is
        // logged and goes no further.
        const Json answer = co_await service_.submitRating(stars);
        co_return resultCode(answer) == 0;
    } catch (...) {
        qDebug().noquote() << QStringLiteral("Error submitting rating: ") + exceptionText(std::current_exception());
        co_return false;
    }
}

}  // namespace orvo
