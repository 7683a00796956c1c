#pragma once

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>

#include <chrono>
#include <coroutine>
#include <exception>
#include <list>
#include <memory>
#include <optional>

namespace orvo {

// One result that many coroutines await. A single flight keeps its running work in a
// SharedResult and hands the same object to later callers; whoever finishes the work
// settles it once (set, fail or release), and every waiter resumes on the next turn of
// the event loop. A QCoro task can be awaited only once; this can be awaited any number
// of times, also after it settled. Copies share one state.
template <typename T>
class SharedResult {
public:
    SharedResult() : state_(std::make_shared<State>()) {}

    bool isSettled() const { return state_->settled; }
    bool hasValue() const { return state_->value.has_value(); }
    std::optional<T> value() const { return state_->value; }
    // The error of a failed settle, or null.
    std::exception_ptr error() const { return state_->error; }

    // The first settle wins; later ones do nothing and answer false.
    bool set(T value) {
        if (state_->settled) return false;
        state_->value = std::move(value);
        settle();
        return true;
    }
    bool fail(std::exception_ptr error) {
        if (state_->settled) return false;
        state_->error = std::move(error);
        settle();
        return true;
    }
    // Settles without a value: waiters get nothing.
    bool release() {
        if (state_->settled) return false;
        settle();
        return true;
    }

    class Awaiter;
    // co_await result.wait() gives the value, or nothing when the result was released or
    // failed, or when limit passed first.
    Awaiter wait(std::optional<std::chrono::milliseconds> limit = std::nullopt) const {
        return Awaiter(state_, limit);
    }

    // The same state: the same flight.
    bool sameAs(const SharedResult &other) const { return state_ == other.state_; }

private:
    struct State {
        bool settled = false;
        std::optional<T> value;
        std::exception_ptr error;
        std::list<Awaiter *> waiters;
    };

    void settle() {
        state_->settled = true;
        auto waiters = std::move(state_->waiters);
        state_->waiters.clear();
        for (Awaiter *w : waiters) w->wake();
    }

    std::shared_ptr<State> state_;

public:
    class Awaiter {
    public:
        Awaiter(std::shared_ptr<State> state, std::optional<std::chrono::milliseconds> limit)
            : state_(std::move(state)), limit_(limit) {}
        Awaiter(const Awaiter &) = delete;
        Awaiter &operator=(const Awaiter &) = delete;
        Awaiter(Awaiter &&other) noexcept : state_(std::move(other.state_)), limit_(other.limit_) {}
        ~Awaiter() {
            if (state_ && registered_) state_->waiters.remove(this);
        }

        bool await_ready() const noexcept { return state_->settled; }
        void await_suspend(std::coroutine_handle<> handle) {
            handle_ = handle;
            state_->waiters.push_back(this);
            registered_ = true;
            if (limit_) {
                timer_ = std::make_unique<QTimer>();
                timer_->setSingleShot(true);
                QObject::connect(timer_.get(), &QTimer::timeout, [this] {
                    if (!registered_) return;
                    state_->waiters.remove(this);
                    registered_ = false;
                    timedOut_ = true;
                    // Resumed from the loop, not from inside the timer's own signal: the
                    // resumed coroutine destroys this awaiter and its timer.
                    auto handle = handle_;
                    QMetaObject::invokeMethod(
                        QCoreApplication::instance(), [handle] { handle.resume(); },
                        Qt::QueuedConnection);
                });
                timer_->start(*limit_);
            }
        }
        std::optional<T> await_resume() const {
            if (timedOut_ || !state_->settled) return std::nullopt;
            return state_->value;
        }

    private:
        friend class SharedResult;
        // Called by settle: resume on the next turn of the loop, so whoever settles is
        // never re-entered by its waiters.
        void wake() {
            registered_ = false;
            if (timer_) timer_->stop();
            auto handle = handle_;
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
        }

        std::shared_ptr<State> state_;
        std::optional<std::chrono::milliseconds> limit_;
        std::coroutine_handle<> handle_;
        std::unique_ptr<QTimer> timer_;
        bool registered_ = false;
        bool timedOut_ = false;
    };
};

}  // namespace orvo
