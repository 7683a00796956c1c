/*
 * Runs keyed asynchronous tasks in a limited number of slots and hands one result to all callers
 * that asked for the same key. A call to run joins or creates a job, adds a waiter to it and pumps
 * the queues; execute runs the task under a time limit, and finish frees the slot, answers the
 * waiters and pumps again. Cancelling a token removes just that caller's waiter, and the job is
 * given up once its last waiter has gone. The queues, the key map and the counters are shared
 * without a lock, so calls must not overlap across threads.
 */
#include "app/vpn/probe_queue.h"

#include "app/service/core/detached.h"
#include "app/service/core/shared_result.h"
#include "app/service/core/timings.h"

#include <algorithm>

namespace orvo {

// One caller of run, with its own result and token, so that it can leave without disturbing others
// on the same job.
struct ProbeQueue::ProbeWaiter {
    SharedResult<QVariant> completer;
    std::shared_ptr<CancelToken> token;
    std::optional<CancelToken::Id> onCancel;

    void unregister() {
        if (onCancel) token->unregisterCallback(*onCancel);
        // Dropping the id makes a second call do nothing.
        onCancel.reset();
    }
};

struct ProbeQueue::ProbeJob {
    QString key;
    Task task;
    std::vector<std::shared_ptr<ProbeWaiter>> waiters;
    std::shared_ptr<AbortSignal> signal = std::make_shared<AbortSignal>();
    bool priority = false;
    bool started = false;
    bool done = false;
    // The class the job was counted under at its start; finish must lower the same counter that
    // start raised.
    bool ranAsPriority = false;
};

ProbeQueue &ProbeQueue::instance() {
    static ProbeQueue queue;
    return queue;
}

QCoro::Task<std::optional<QVariant>> ProbeQueue::run(std::shared_ptr<CancelToken> token, bool priority, Task task,
                                                     QString key) {
    // A caller without a token gets a private one, so the code below needs no null case.
    if (!token) token = std::make_shared<CancelToken>();
    if (token->isCancelled()) co_return std::nullopt;

    std::shared_ptr<ProbeJob> job;
    if (const auto it = jobsByKey_.find(key); it != jobsByKey_.end()) {
        job = it->second;
        // An urgent caller lifts a job that is still waiting to the end of the priority queue. A
        // started job already holds a slot and is left as it is.
        if (priority && !job->priority && !job->started) {
            job->priority = true;
            const auto pos = std::find(normalQueue_.begin(), normalQueue_.end(), job);
            if (pos != normalQueue_.end()) {
                normalQueue_.erase(pos);
                priorityQueue_.push_back(job);
            }
        }
    } else {
        job = std::make_shared<ProbeJob>();
        job->key = key;
        job->task = std::move(task);
        job->priority = priority;
        jobsByKey_[key] = job;
        (priority ? priorityQueue_ : normalQueue_).push_back(job);
    }

    auto waiter = std::make_shared<ProbeWaiter>();
    waiter->token = token;
    job->waiters.push_back(waiter);
    // Weak pointers keep the token's callback from holding the job and waiter alive after they are
    // finished.
    std::weak_ptr<ProbeJob> weakJob = job;
    std::weak_ptr<ProbeWaiter> weakWaiter = waiter;
    const auto id = token->registerCallback([this, weakJob, weakWaiter] {
        const auto j = weakJob.lock();
        const auto w = weakWaiter.lock();
        if (j && w) cancelWaiter(j, w);
    });
    if (id) waiter->onCancel = id;

    // Pumped only once the waiter is attached, so a task that finishes at once still finds someone
    // to answer.
    pump();
    co_return co_await waiter->completer.wait();
}

void ProbeQueue::pump() {
    while (running_ < kMaxConcurrent) {
        // Priority work goes first, but with 4 priority jobs running (6 - 2) a waiting normal job
        // takes the next slot. If no normal job waits, priority work may fill all 6.
        const bool takeNormal = priorityQueue_.empty() ||
                                (!normalQueue_.empty() && runningPriority_ >= std::max(kMaxConcurrent - 2, 1));
        auto &queue = takeNormal ? normalQueue_ : priorityQueue_;
        if (queue.empty()) return;
        auto job = queue.front();
        queue.pop_front();
        start(job);
    }
}

void ProbeQueue::start(const std::shared_ptr<ProbeJob> &job) {
    job->started = true;
    job->ranAsPriority = job->priority;
    if (job->priority) ++runningPriority_;
    // Both counters rise before the task begins, so a nested pump already sees this slot as taken.
    ++running_;
    detached(QStringLiteral("ProbeQueue"), execute(job));
}

namespace {
// The task is often a capturing lambda, whose coroutine reads its captures through the
// lambda object: keep a copy of it in this frame for as long as the task runs, which can
// be longer than the job when the job times out.
QCoro::Task<QVariant> runKept(ProbeQueue::Task task, std::shared_ptr<AbortSignal> signal) {
    co_return co_await task(std::move(signal));
}
}  // namespace

QCoro::Task<void> ProbeQueue::execute(std::shared_ptr<ProbeJob> job) {
    std::optional<QVariant> value;
    try {
        auto task = runKept(job->task, job->signal);
        value = co_await withTimeout(std::move(task), Timings::current().probeJob, QStringLiteral("ProbeQueue"));
        // No value means the time ran out while the task may still be running; the signal tells it
        // to stop.
        if (!value) job->signal->abort();
    } catch (...) {
        value.reset();  // a failing probe is a probe without a value
    }
    finish(job, std::move(value));
}

void ProbeQueue::finish(const std::shared_ptr<ProbeJob> &job, std::optional<QVariant> value) {
    // The slot and the key are released before any waiter is answered, so a caller that asks again
    // for the key gets a new job instead of this finished one.
    --running_;
    if (job->ranAsPriority) --runningPriority_;
    job->done = true;
    // The key may already belong to a newer job, because cancelWaiter gives it up early; only this
    // job's own entry is removed.
    if (const auto it = jobsByKey_.find(job->key); it != jobsByKey_.end() && it->second == job) jobsByKey_.erase(it);
    const auto waiters = std::move(job->waiters);
    job->waiters.clear();
    for (const auto &w : waiters) {
        w->unregister();
        if (value && !job->signal->isAborted())
            w->completer.set(*value);
        else
            w->completer.release();
    }
    pump();
}

void ProbeQueue::cancelWaiter(const std::shared_ptr<ProbeJob> &job, const std::shared_ptr<ProbeWaiter> &waiter) {
    const auto pos = std::find(job->waiters.begin(), job->waiters.end(), waiter);
    // A waiter that finish has already taken over is no longer in the list, so a late cancellation
    // changes nothing.
    if (pos == job->waiters.end()) return;
    job->waiters.erase(pos);
    waiter->unregister();
    waiter->completer.release();
    if (!job->waiters.empty() || job->done) return;
    const bool ownsKey = [&] {
        const auto it = jobsByKey_.find(job->key);
        return it != jobsByKey_.end() && it->second == job;
    }();
    // A job that never started holds no slot, so it just leaves the queue and no counter changes.
    if (!job->started) {
        for (auto *queue : {&priorityQueue_, &normalQueue_})
            queue->erase(std::remove(queue->begin(), queue->end(), job), queue->end());
        if (ownsKey) jobsByKey_.erase(job->key);
        job->done = true;
        return;
    }
    // The key goes first, so new callers do not join a job being aborted. Its slot stays taken
    // until execute reaches finish.
    if (ownsKey) jobsByKey_.erase(job->key);
    job->signal->abort();
}

}  // namespace orvo
