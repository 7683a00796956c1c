#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QtGlobal>

#include <chrono>

namespace orvo {

// Every "now" of the application code comes from here, so age rules (24 h, 900 s,
// 30 s reuse) can be tested without waiting: tests move both clocks forward by an
// offset while real time keeps running, so timers still fire and stopwatches measure.
class Clock {
public:
    // Wall clock, milliseconds since the Unix epoch.
    static qint64 nowMs();
    // Wall clock as a local date-time.
    static QDateTime now();
    // Monotonic milliseconds since an arbitrary fixed point of this process.
    static qint64 monotonicMs();

    // Test hooks: move both clocks forward, or back to real time.
    static void advance(std::chrono::milliseconds by);
    static void resetOffset();
    static std::chrono::milliseconds offset();
};

}  // namespace orvo
