#pragma once

// What the referral screen's tab pages stand on: the state they share with the screen,
// the page base, and the colours of the referral levels.

#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include <array>

namespace orvo {

class ApiProvider;

// The screen's state as its pages read and change it.
class ReferralScreenState {
public:
    virtual ApiProvider *account() const = 0;
    // "month" or "year": the period of the earnings tab's statistics.
    virtual const QString &commissionPeriod() const = 0;
    virtual void setCommissionPeriod(const QString &period) = 0;

protected:
    ~ReferralScreenState() = default;
};

// A tab page: redrawn from the account holder at every notification.
class ReferralPage : public QWidget {
    Q_OBJECT

public:
    explicit ReferralPage(ReferralScreenState *screen, QWidget *parent = nullptr) : QWidget(parent), screen_(screen) {}
    virtual void redraw() {}

    // The colour of a referral level or distance from 1; beyond 5 (and below 1) grey.
    static QColor levelColor(int level);
    static const std::array<QColor, 5> levelColors;
    static const QColor earningsGreen;
    static const QColor earningsGreenDark;
    static const QColor levelGrey;

protected:
    ReferralScreenState *screen_;
};

}  // namespace orvo
