// Notices on the facade: each method hands the service's envelope on as a result map,
// with the service's own message, whatever the code.
#include "app/service/facade/api_service.h"

#include "app/service/core/detached.h"
#include "app/service/api/notice.h"
#include "app/service/facade/result_map.h"

#include <nlohmann/json.hpp>

#include <functional>

namespace orvo {
namespace {

using Json = nlohmann::ordered_json;
using NoticeCall = std::function<QCoro::Task<ApiResponse<Json>>(NoticeApi &)>;

// Shared path of the notice methods. `call` and `failureText` are taken by value, so they live in
// the coroutine's frame across each suspension; `service` is a bare pointer and must outlive the
// task.
QCoro::Task<Json> noticeRequest(ApiService *service, NoticeCall call, QString failureText) {
    try {
        co_await service->restoreSession();
        // Comes after the restore, so that a token brought back by it is the one handed to the
        // network.
        service->pushTokenToNetwork();
        NoticeApi api(service->network());
        // `api` is a local of this coroutine and stays alive until the awaited call ends, so the
        // callable may use it by reference.
        const ApiResponse<Json> response = co_await call(api);
        // Data is kept for a non-zero code too; absent data becomes null.
        co_return resultMap(response.code, response.message, response.data ? *response.data : Json(nullptr));
    } catch (...) {
        co_return resultMap(500, failureText + exceptionText(std::current_exception()), nullptr);
    }
}

}  // namespace

QCoro::Task<Json> ApiService::getNotices() {
    NoticeCall call = [](NoticeApi &api) { return api.getNotices(); };
    co_return co_await noticeRequest(this, std::move(call), QStringLiteral("Failed to get notices: "));
}

QCoro::Task<Json> ApiService::getUnreadNoticeCount() {
    NoticeCall call = [](NoticeApi &api) { return api.getUnreadCount(); };
    co_return co_await noticeRequest(this, std::move(call), QStringLiteral("Failed to get unread notice count: "));
}

QCoro::Task<Json> ApiService::markNoticeRead(QString id) {
    // The id is captured by copy, so the callable owns it for as long as noticeRequest holds it.
    NoticeCall call = [id](NoticeApi &api) { return api.markRead(id); };
    co_return co_await noticeRequest(this, std::move(call), QStringLiteral("Failed to mark notice as read: "));
}

QCoro::Task<Json> ApiService::markAllNoticesRead() {
    NoticeCall call = [](NoticeApi &api) { return api.markAllRead(); };
    co_return co_await noticeRequest(this, std::move(call), QStringLiteral("Failed to mark all notices as read: "));
}

QCoro::Task<Json> ApiService::publishNotice(QString title, QString content) {
    // Both texts are copied into the callable and passed on as given, without trimming or a check
    // for emptiness.
    NoticeCall call = [title, content](NoticeApi &api) { return api.publish(title, content); };
    co_return co_await noticeRequest(this, std::move(call), QStringLiteral("Failed to publish notice: "));
}

}  // namespace orvo
