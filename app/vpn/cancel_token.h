#pragma once

#include <QtCore/QtGlobal>

#include <functional>
#include <utility>
#include <vector>

namespace orvo {

// A one-shot event with callbacks: fires at most once; callbacks added after it fired
// run at once. Base of the caller's CancelToken and the job's AbortSignal.
class OneShotCallbacks {
public:
    using Callback = std::function<void()>;
    using Id = quint64;

    bool hasFired() const { return fired_; }
    // Removes one registration; unknown ids are ignored.
    void remove(Id id);

protected:
    // While not fired: keeps the callback and answers its id. Fired: runs it now, answers 0.
    Id add(Callback callback, bool swallowErrors);
    // Runs a copy of the callbacks in order; an error from one does not stop the rest.
    void fire();

private:
    bool fired_ = false;
    Id next_ = 1;
    std::vector<std::pair<Id, Callback>> callbacks_;
};

// Owned by whoever starts a batch of work and shared with every queued request of it.
class CancelToken : public OneShotCallbacks {
public:
    bool isCancelled() const { return hasFired(); }
    // On a cancelled token the callback runs at once, and an error it raises reaches the caller.
    Id registerCallback(Callback callback) { return add(std::move(callback), false); }
    void unregisterCallback(Id id) { remove(id); }
    void cancel() { fire(); }
};

// One per probe job, handed to its task: the job's way to stop work nobody awaits.
class AbortSignal : public OneShotCallbacks {
public:
    bool isAborted() const { return hasFired(); }
    Id onAbort(Callback callback) { return add(std::move(callback), true); }
    void abort() { fire(); }
};

}  // namespace orvo
