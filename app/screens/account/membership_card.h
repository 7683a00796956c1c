#pragma once

// The membership card of the second tab and the decisions behind it: which state a
// membership shows, how long it has left, how far its bar is filled, and the texts and
// colours that go with that. The decisions are pure functions of the membership and a
// "now" (UTC); the card reads the clock once per draw and passes it to all of them, so
// the days, hours, minutes and bar of one draw agree.

#include "app/shell/elided_label.h"
#include "app/shell/glyph.h"

#include <QtCore/QDateTime>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtGui/QBrush>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <utility>

class QVBoxLayout;

namespace orvo {

class AppLocalizations;
struct ColorScheme;
struct Membership;

// What the card shows for a membership at a moment.
enum class MembershipDisplayState { active, trial, expired };

// The record's fields read from the service's map. A field of the wrong type reads as
// missing instead of failing: the card is drawn from whatever the map holds.
Membership membershipRecordOf(const nlohmann::ordered_json &map);

// True for an empty or unreadable expiry, and when now is strictly after it: at the
// very instant of expiry the membership still runs.
bool isExpiryPassed(const QString &expiredAt, const QDateTime &now);
// The expiry as a UTC time; 1 January 1970 00:00 UTC when it is empty or unreadable.
QDateTime membershipExpiryDate(const Membership &membership);
// The time left until the expiry in whole days, hours and minutes, each counted over the
// whole interval and truncated (2 d 5 h 10 min gives 2, 53 and 3190); 0 once expired.
qint64 remainingDays(const Membership &membership, const QDateTime &now);
qint64 remainingHours(const Membership &membership, const QDateTime &now);
qint64 remainingMinutes(const Membership &membership, const QDateTime &now);
// "<n> days remaining" while a whole day is left, else "<n>m remaining" under an hour,
// else "<n>h remaining".
QString remainingTimeText(const AppLocalizations &strings, const Membership &membership, const QDateTime &now);
// The part of the period from start (updated_at) to end (expired_at) still ahead, 0 to 1:
// 0 when either is empty or unreadable or the end has come, 1 up to the start.
qreal remainingFraction(const QString &start, const QString &end, const QDateTime &now);
// Day, month and year of the time's own calendar, joined by "/" without leading zeros,
// in ASCII digits: 5 March 2026 gives "5/3/2026".
QString formatDayMonthYear(const QDateTime &time);
// "active", "expired" and "trial" in any case give their localized texts; any other
// status comes back as it is.
QString localizedMembershipStatus(const AppLocalizations &strings, const QString &status);
// The map's "status" (else its "status_label") localized, a space and "Membership";
// "Membership Status" when the map has neither.
QString membershipStatusTitle(const AppLocalizations &strings, const nlohmann::ordered_json &map);

MembershipDisplayState membershipDisplayState(const Membership &membership, const QDateTime &now);
// The label under the title of the running card: the map's "status_label" when it has
// one, else the localized state.
QString membershipStatusLabel(const AppLocalizations &strings, const nlohmann::ordered_json &map,
                              MembershipDisplayState state);
Glyph membershipStatusIcon(MembershipDisplayState state);
// The border of the running card, in design size: a trial stands out with a wider one.
qreal membershipBorderWidth(MembershipDisplayState state);
// The remaining line's colour by the whole days left: error up to 7, orange from 8 to 14,
// primary from 15.
QColor remainingTimeColour(qint64 days, const ColorScheme &scheme);

// The membership area's cards. Each is built for the theme and language in force when it
// is made; a change of the membership updates the card in place where it can.

// The status card of a membership map ("shop-membership-card"): the expired variant, or
// the running one (active or trial) with its bar, expiry and time left.
class MembershipCard : public QWidget {
    Q_OBJECT

public:
    MembershipCard(const nlohmann::ordered_json &map, const QDateTime &now, QWidget *parent = nullptr);

    MembershipDisplayState state() const { return state_; }
    // The border's design width (0 for the expired variant, whose border is fixed).
    qreal designBorderWidth() const { return borderWidth_; }
    // The bar's value, 0 to 1 (0 for the expired variant, which has none).
    qreal progress() const { return progress_; }
    // Takes the values of the membership at the moment; false, changing nothing, when it
    // would be another variant or gain or lose the remaining line (a new card is needed).
    bool update(const nlohmann::ordered_json &map, const QDateTime &now);

private:
    static bool hasRemainingLine(const Membership &record, const QDateTime &now);
    void setRemaining(const AppLocalizations &strings, const Membership &record, const QDateTime &now,
                      const ColorScheme &scheme);

    MembershipDisplayState state_ = MembershipDisplayState::expired;
    qreal borderWidth_ = 0;
    qreal progress_ = 0;
    QPointer<ElidedLabel> title_;
    QPointer<ElidedLabel> statusLabel_;
    QPointer<ElidedLabel> expiry_;
    QPointer<ElidedLabel> remaining_;
    QPointer<QWidget> bar_;
};

// A rounded box with a fill and a border, its content inside the given insets: the frame
// of the membership area's cards.
class MembershipCardBox : public QWidget {
public:
    MembershipCardBox(QWidget *parent, const QMarginsF &inset);

    QVBoxLayout *column() const;

    QBrush fill;
    QColor border;
    qreal borderWidth = 1;
    // A fill given as two colours runs diagonally from the top left to the bottom right.
    std::optional<std::pair<QColor, QColor>> gradient;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The card of a signed-out user ("shop-membership-signed-out-state"), whose button
// ("shop-membership-sign-in") pushes the sign-in page. Colours and texts come from the
// parent.
class MembershipSignedOutCard : public MembershipCardBox {
public:
    explicit MembershipSignedOutCard(QWidget *parent);
};

// The card shown while no membership is known ("shop-membership-empty-state").
class MembershipEmptyState : public MembershipCardBox {
public:
    explicit MembershipEmptyState(QWidget *parent);
};

// The card shown while the membership refreshes ("shop-membership-loading-state").
QWidget *membershipLoadingCard(QWidget *parent = nullptr);

}  // namespace orvo
