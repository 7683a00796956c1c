/*
 * Counts a resend wait down in whole ticks and refuses resend taps until it reaches zero; start()
 * sets the count and the timer, and tick() lowers it.
 */
#include "app/shell/resend_countdown.h"

#include "app/service/core/timings.h"
#include "app/shell/haptics.h"
#include "app/shell/tap_debounce.h"

#include <QtCore/QTimer>

#include <algorithm>

namespace orvo {

ResendCountdown::ResendCountdown(QObject *parent) : QObject(parent), timer_(new QTimer(this)) {
    connect(timer_, &QTimer::timeout, this, &ResendCountdown::tick);
}

void ResendCountdown::start() {
    const Timings &timings = Timings::current();
    const auto tick = std::max<qint64>(1, timings.countdownTick.count());
    // A wait shorter than one tick still counts as one: 500 / 1000 gives 0, raised to 1.
    seconds_ = int(std::clamp<qint64>(timings.codeResendCountdown.count() / tick, 1, 24 * 3600));
    timer_->stop();
    timer_->start(timings.countdownTick);
    emit changed();
}

void ResendCountdown::stop() { timer_->stop(); }

bool ResendCountdown::allowResendTap(const QString &tapKey) const {
    // Tested first, so a tap during the wait never reaches the tap guard.
    if (seconds_ > 0) return false;
    if (!allowTap(tapKey, Timings::current().resendTapGuard)) return false;
    lightHaptic();
    return true;
}

void ResendCountdown::tick() {
    if (seconds_ < 1) {
        timer_->stop();
        return;
    }
    --seconds_;
    emit changed();
}

}  // namespace orvo
