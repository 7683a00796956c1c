/*
 * Adds one shared atomic offset to both the system time and a process-wide elapsed timer, so a
 * single advance shifts them equally.
 */
#include "app/service/core/clock.h"

#include <QtCore/QElapsedTimer>

#include <atomic>

namespace orvo {
namespace {
std::atomic<qint64> offsetMs{0};

const QElapsedTimer &processTimer() {
    // Started once, by the first caller, so monotonic readings count from that first use and not
    // from process start.
    static const QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer;
}
}  // namespace

qint64 Clock::nowMs() { return QDateTime::currentMSecsSinceEpoch() + offsetMs.load(); }

QDateTime Clock::now() { return QDateTime::fromMSecsSinceEpoch(nowMs()); }

qint64 Clock::monotonicMs() { return processTimer().elapsed() + offsetMs.load(); }

void Clock::advance(std::chrono::milliseconds by) { offsetMs += by.count(); }

void Clock::resetOffset() { offsetMs = 0; }

std::chrono::milliseconds Clock::offset() { return std::chrono::milliseconds(offsetMs.load()); }

}  // namespace orvo
