// Legal documents in the account state holder: one sync at a time, complete documents
// only, and the stored copy when the service has none to give.
#include "app/service/holder/api_provider.h"

#include "app/service/holder/app_cache.h"
#include "app/service/core/detached.h"
#include "app/service/api/legal_document.h"
#include "app/service/core/outside_json.h"
#include "app/service/facade/result_map.h"

#include <QtCore/QDebug>

#include <nlohmann/json.hpp>

namespace orvo {
namespace {

using Json = nlohmann::ordered_json;

const QString kWhat = QStringLiteral("ApiProvider");

}  // namespace

// Callers that arrive during a sync join it and get the same documents or the same exception; the
// first one starts it.
QCoro::Task<std::vector<JsonValue>> ApiProvider::syncLegalDocuments() {
    // A sync that needs no request may end inside detached(): keep the flight here.
    SharedResult<std::vector<JsonValue>> running;
    if (legalSync_) {
        running = *legalSync_;
    } else {
        // Filled before the run starts, so that a run ending inside detached() clears its own
        // entry and does not leave a finished one behind.
        legalSync_ = running;
        detached(kWhat, [](ApiProvider *self, SharedResult<std::vector<JsonValue>> run) -> QCoro::Task<void> {
            try {
                std::vector<JsonValue> documents = co_await self->runLegalSync();
                // Cleared before the result is set: a caller that wakes and asks again starts a
                // new sync instead of joining the finished one.
                if (self->legalSync_ && self->legalSync_->sameAs(run)) self->legalSync_.reset();
                run.set(std::move(documents));
            } catch (...) {
                if (self->legalSync_ && self->legalSync_->sameAs(run)) self->legalSync_.reset();
                run.fail(std::current_exception());
            }
        }(this, running));
    }
    std::optional<std::vector<JsonValue>> documents = co_await running.wait();
    if (running.error()) std::rethrow_exception(running.error());
    co_return documents.value_or(std::vector<JsonValue>());
}

// A failed request does not reach the caller as an exception: the stored copy, or an empty list
// without one, is returned instead.
QCoro::Task<std::vector<JsonValue>> ApiProvider::runLegalSync() {
    std::vector<JsonValue> fallback;
    if (cache_) {
        // The stored copy passes the same completeness filter as an answer from the service.
        if (const AppCache::Json stored = cache_->loadLegalDocuments()) fallback = completeLegalDocuments(*stored);
    }
    emit changed();
    std::vector<JsonValue> documents;
    try {
        const Json answer = co_await service_.getLegalDocuments();
        std::vector<JsonValue> candidates;
        if (const auto data = answer.find("data"); data != answer.end() && data->is_object()) {
            const auto legals = data->find("legals");
            if (legals != data->end()) candidates = completeLegalDocuments(*legals);
        }
        // Code 0 is not enough: an answer without a single complete document is treated as a
        // failure too. The exception goes to the catch block below, so refusals and connection
        // errors take the same way to the stored copy.
        if (resultCode(answer) != 0 || candidates.empty()) {
            const QString message = resultMessage(answer);
            throw FormatError(message.isEmpty() ? QStringLiteral("Invalid legal response") : message);
        }
        if (cache_) {
            Json list = Json::array();
            for (const JsonValue &doc : candidates) list.push_back(*doc);
            // Reached with accepted documents only, so a failed sync does not overwrite the stored
            // copy.
            cache_->saveLegalDocuments(list);
        }
        documents = std::move(candidates);
    } catch (...) {
        qWarning().noquote() << QStringLiteral("Failed to sync legal documents: ") +
                                    exceptionText(std::current_exception());
        documents = fallback;
    }
    // Runs for both outcomes, so the holder shows exactly what the caller is given.
    legalDocuments_ = documents;
    emit changed();
    co_return documents;
}

}  // namespace orvo
