// Notices in the account state holder: the list and the unread count, read marks and
// publishing. These operations leave the busy flag and the error text alone.
#include "app/service/holder/api_provider.h"

#include "app/service/core/detached.h"
#include "app/service/facade/result_map.h"

#include <QtCore/QDebug>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace orvo {
namespace {

using Json = nlohmann::ordered_json;

// The pointer leads into the answer, which must be kept alive while it is used. Data that is
// missing or not an object gives null.
const Json *dataObject(const Json &answer) {
    const auto data = answer.find("data");
    return data != answer.end() && data->is_object() ? &*data : nullptr;
}

// A count the service sent as a number; a fraction is cut toward zero (and a count
// beyond the integer range held at its edge).
std::optional<int> countOf(const Json &data) {
    const auto it = data.find("unread_count");
    if (it == data.end() || !it->is_number()) return std::nullopt;
    if (it->is_number_float()) {
        const double value = it->get<double>();
        // NaN and infinity have no integer value, and converting them would be undefined.
        if (!std::isfinite(value)) return std::nullopt;
        // 3.9 becomes 3 and -1.5 becomes -1. The limits are applied before the conversion, because
        // converting a double outside the range of int is undefined.
        return int(std::clamp(std::trunc(value), double(std::numeric_limits<int>::min()),
                              double(std::numeric_limits<int>::max())));
    }
    // Unsigned numbers are handled apart, since a very large one read as a signed 64-bit value
    // would turn negative. 3000000000 becomes 2147483647.
    if (it->is_number_unsigned()) return int(std::min<std::uint64_t>(it->get<std::uint64_t>(), std::numeric_limits<int>::max()));
    return int(std::clamp<std::int64_t>(it->get<std::int64_t>(), std::numeric_limits<int>::min(),
                                        std::numeric_limits<int>::max()));
}

}  // namespace

// Returns true only when a new list has been taken over. Signed out, it clears the list and the
// count; on a refusal, a malformed answer or an exception the earlier notices stay.
QCoro::Task<bool> ApiProvider::loadNotices() {
    if (!isLoggedIn()) {
        notices_.clear();
        unreadNoticeCount_ = 0;
        emit changed();
        co_return false;
    }
    // A second call during a load does not wait for it and returns false at once. The flag is set
    // before the first suspension, so two loads cannot overlap.
    if (isLoadingNotices_) co_return false;
    isLoadingNotices_ = true;
    emit changed();
    bool loaded = false;
    try {
        const Json answer = co_await service_.getNotices();
        const Json *data = dataObject(answer);
        if (resultCode(answer) == 0 && data) {
            const auto list = data->find("notices");
            if (list != data->end() && list->is_array()) {
                std::vector<Notice> notices;
                for (const Json &entry : *list) {
                    if (!entry.is_object()) continue;
                    Notice notice = Notice::fromJson(entry);
                    // A notice without an id, a title or a text is left out; one bad entry does
                    // not spoil the rest of the list.
                    if (notice.id.isEmpty() || notice.title.isEmpty() || notice.content.isEmpty()) continue;
                    notices.push_back(std::move(notice));
                }
                // The count sent by the service wins over counting the list: if it sends 7 and the
                // list holds 3 unread notices, 7 is shown. Counting is the fallback when no usable
                // number came.
                int unread = 0;
                if (const std::optional<int> sent = countOf(*data)) {
                    unread = *sent;
                } else {
                    for (const Notice &n : notices) unread += n.isRead ? 0 : 1;
                }
                // List and count are replaced together after everything has been read, so an
                // exception while parsing leaves both as they were.
                notices_ = std::move(notices);
                unreadNoticeCount_ = unread;
                loaded = true;
            }
        }
    } catch (...) {
        qWarning().noquote() << QStringLiteral("[ApiProvider] Notices not loaded: ") +
                                    exceptionText(std::current_exception());
    }
    // Outside the try block, so a failed load lowers the flag too; otherwise every later load
    // would be turned away.
    isLoadingNotices_ = false;
    emit changed();
    co_return loaded;
}

// Updates the count without loading the list. Signed out, it emits changed() only if there was a
// count to clear; a failed request keeps the old number.
QCoro::Task<bool> ApiProvider::loadUnreadNoticeCount() {
    if (!isLoggedIn()) {
        if (unreadNoticeCount_ != 0) {
            unreadNoticeCount_ = 0;
            emit changed();
        }
        co_return false;
    }
    try {
        const Json answer = co_await service_.getUnreadNoticeCount();
        const Json *data = dataObject(answer);
        if (resultCode(answer) != 0 || !data) co_return false;
        const std::optional<int> count = countOf(*data);
        if (!count) co_return false;
        unreadNoticeCount_ = *count;
        emit changed();
        co_return true;
    } catch (...) {
        qWarning().noquote() << QStringLiteral("[ApiProvider] Unread notice count not loaded: ") +
                                    exceptionText(std::current_exception());
        co_return false;
    }
}

// Works on notices in the held list: an unknown id returns false and one already read returns
// true, both without a request.
QCoro::Task<bool> ApiProvider::markNoticeRead(QString id) {
    const auto found = std::find_if(notices_.begin(), notices_.end(), [&id](const Notice &n) { return n.id == id; });
    if (found == notices_.end()) co_return false;
    if (found->isRead) co_return true;
    bool marked = false;
    try {
        marked = resultCode(co_await service_.markNoticeRead(id)) == 0;
    } catch (...) {
        qWarning().noquote() << QStringLiteral("[ApiProvider] Notice not marked read: ") +
                                    exceptionText(std::current_exception());
    }
    if (marked) {
        // A load may have replaced the list while the request ran.
        for (Notice &n : notices_) {
            if (n.id == id) n = n.asRead();
        }
        // The check keeps the count from going below zero, as it may come from the service and
        // need not match the list.
        if (unreadNoticeCount_ > 0) --unreadNoticeCount_;
    }
    emit changed();
    co_return marked;
}

// The local marks change only after the service has confirmed. A count of zero returns true
// without a request, going by the number and not by the notices in the list.
QCoro::Task<bool> ApiProvider::markAllNoticesRead() {
    if (unreadNoticeCount_ == 0) co_return true;
    bool marked = false;
    try {
        marked = resultCode(co_await service_.markAllNoticesRead()) == 0;
    } catch (...) {
        qWarning().noquote() << QStringLiteral("[ApiProvider] Notices not marked read: ") +
                                    exceptionText(std::current_exception());
    }
    if (marked) {
        for (Notice &n : notices_) {
            if (!n.isRead) n = n.asRead();
        }
        unreadNoticeCount_ = 0;
    }
    emit changed();
    co_return marked;
}

QCoro::Task<bool> ApiProvider::publishNotice(QString title, QString content) {
    // Trimming comes before the length checks, and the trimmed texts are what is sent. A title of
    // five spaces and "Hey" has three characters left and is refused, since 5 to 100 are required;
    // the content needs 10 to 5000.
    title = title.trimmed();
    content = content.trimmed();
    // A convenience for the compose dialog: the service decides who may publish.
    if (!isAdmin() || title.size() < 5 || title.size() > 100 || content.size() < 10 || content.size() > 5000) {
        co_return false;
    }
    bool published = false;
    try {
        published = resultCode(co_await service_.publishNotice(title, content)) == 0;
    } catch (...) {
        qWarning().noquote() << QStringLiteral("[ApiProvider] Notice not published: ") +
                                    exceptionText(std::current_exception());
    }
    // A refusal and an exception both end here with false; the list is not loaded again.
    if (!published) {
        emit changed();
        co_return false;
    }
    // Fetches the list again after publishing. Its result is not used, so the method returns true
    // even if this load fails or is turned away because another is running.
    co_await loadNotices();
    co_return true;
}

}  // namespace orvo
