#pragma once

#include "app/vpn/cancel_token.h"

#include <QtCore/QString>
#include <QtCore/QVariant>

#include <qcoro/qcorotask.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace orvo {

// The process-wide executor of probes: bounds concurrency, lets urgent work overtake
// background work, merges requests for the same key and aborts work nobody awaits.
class ProbeQueue {
public:
    using Task = std::function<QCoro::Task<QVariant>(std::shared_ptr<AbortSignal>)>;

    static constexpr int kMaxConcurrent = 6;

    static ProbeQueue &instance();

    // The task's value, or nothing: when the token is (or gets) cancelled, when the job
    // times out or fails, or when its signal was aborted. A caller joining a queued or
    // running job of the same key shares that job; its own task is dropped.
    QCoro::Task<std::optional<QVariant>> run(std::shared_ptr<CancelToken> token, bool priority, Task task,
                                             QString key);

    // The same, for callers that expect values of one kind: any other kind is nothing.
    template <typename T>
    QCoro::Task<std::optional<T>> runAs(std::shared_ptr<CancelToken> token, bool priority, Task task, QString key) {
        const auto value = co_await run(std::move(token), priority, std::move(task), std::move(key));
        if (!value || value->metaType() != QMetaType::fromType<T>()) co_return std::nullopt;
        co_return value->template value<T>();
    }

    int running() const { return running_; }
    int runningPriority() const { return runningPriority_; }
    int queued() const { return int(priorityQueue_.size() + normalQueue_.size()); }

    ProbeQueue() = default;
    ProbeQueue(const ProbeQueue &) = delete;
    ProbeQueue &operator=(const ProbeQueue &) = delete;

private:
    struct ProbeJob;
    struct ProbeWaiter;

    void pump();
    void start(const std::shared_ptr<ProbeJob> &job);
    QCoro::Task<void> execute(std::shared_ptr<ProbeJob> job);
    void finish(const std::shared_ptr<ProbeJob> &job, std::optional<QVariant> value);
    void cancelWaiter(const std::shared_ptr<ProbeJob> &job, const std::shared_ptr<ProbeWaiter> &waiter);

    std::deque<std::shared_ptr<ProbeJob>> priorityQueue_;
    std::deque<std::shared_ptr<ProbeJob>> normalQueue_;
    std::map<QString, std::shared_ptr<ProbeJob>> jobsByKey_;
    int running_ = 0;
    int runningPriority_ = 0;
};

}  // namespace orvo
