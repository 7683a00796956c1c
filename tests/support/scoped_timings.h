#pragma once

#include "app/service/core/clock.h"
#include "app/service/core/timings.h"

namespace orvo::test {

// Shortens every duration of the application code for one test (factor 0.01 turns
// 30 s into 300 ms) and restores the real ones afterwards.
class ScopedTimings {
public:
    explicit ScopedTimings(double factor) : saved_(Timings::current()) {
        Timings::current() = saved_.scaled(factor);
    }
    explicit ScopedTimings(const Timings &timings) : saved_(Timings::current()) { Timings::current() = timings; }
    ~ScopedTimings() { Timings::current() = saved_; }
    Timings &timings() { return Timings::current(); }

private:
    Timings saved_;
};

// Moves the application's clocks forward for one test and back afterwards.
class ScopedClockOffset {
public:
    ScopedClockOffset() = default;
    ~ScopedClockOffset() { Clock::resetOffset(); }
    void advance(std::chrono::milliseconds by) { Clock::advance(by); }
};

}  // namespace orvo::test
