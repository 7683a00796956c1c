#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>

class QTimer;

namespace orvo {

// The wait before a mailed code may be asked for again: whole ticks (seconds) counted
// down from the code's resend wait, at least one, so a resend always waits. changed()
// follows the start and every step down.
class ResendCountdown : public QObject {
    Q_OBJECT

public:
    explicit ResendCountdown(QObject *parent);

    int secondsLeft() const { return seconds_; }
    // Counts again from the top.
    void start();
    void stop();
    // Whether a tap on the resend link may ask for a code: not while the wait runs, nor
    // within the resend guard of the last tap let through under the key; one let through
    // gives the light haptic.
    bool allowResendTap(const QString &tapKey) const;
    // Ticks the count down.
    QTimer *timer() const { return timer_; }

signals:
    void changed();

private:
    void tick();

    QTimer *timer_;
    int seconds_ = 0;
};

}  // namespace orvo
