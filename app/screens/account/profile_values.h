#pragma once

// What the profile tab derives from the account holder, and its refresh sequence, apart
// from the views so they can be checked on their own.

#include <QtCore/QString>
#include <QtGui/QColor>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace orvo {

// A user id of at least five dash-separated groups shows its first group, "-****-" and
// its fifth group; any other id shows unchanged. Also masks the account page's UID row.
QString maskUserId(const QString &userId);

namespace profile {

// The membership badge's text before upper-casing: "Trial", "Member" or "Expired"; empty
// while a refresh runs and no membership is known (a progress bar stands there then).
// `membership` is the holder's membership record, null when none is known.
QString membershipStatusText(const std::shared_ptr<const nlohmann::ordered_json> &membership, bool refreshing);
// The badge's left and right colours for a status text.
std::pair<QColor, QColor> statusBadgeGradient(const QString &statusText);
// The registration date as shown: its first ten characters; "-" when there is none.
QString registrationText(const std::optional<QString> &registrationDate);

// The refresh's steps, run strictly one after another by runRefresh: the session check;
// while signed in the membership, devices, referral code and referral statistics; the
// configuration in any case; then, while signed in, the tickets, which go to the cache
// only when the load gave a list and the screen is still shown. A step that throws is
// logged and the sequence goes on; a ticket step that throws logs
// "Support ticket cache refresh skipped: <error>".
struct RefreshSteps {
    using Step = std::function<QCoro::Task<void>()>;
    using Tickets = std::optional<std::vector<std::shared_ptr<const nlohmann::ordered_json>>>;

    Step checkAuth;
    std::function<bool()> isLoggedIn;
    Step refreshMembership;
    Step loadDevices;
    Step loadReferralCode;
    Step loadReferralStats;
    Step refreshConfig;
    std::function<QCoro::Task<Tickets>()> loadSupportTickets;
    std::function<bool()> stillShown;
    // Gets the tickets as one JSON array of objects.
    std::function<void(const nlohmann::ordered_json &)> storeTickets;
};
QCoro::Task<void> runRefresh(RefreshSteps steps);

}  // namespace profile

}  // namespace orvo
