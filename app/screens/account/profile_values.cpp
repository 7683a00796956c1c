/*
 * Turns account data into the texts and colours the profile shows, and runs the refresh of that
 * data. The text helpers give a fallback for missing values, and the refresh goes step by step
 * through callbacks, logging a failure and moving on.
 */
#include "app/screens/account/profile_values.h"

#include <QtCore/QDebug>
#include <QtCore/QStringList>

#include <nlohmann/json.hpp>

#include <exception>

namespace orvo {

// Keeps the first and fifth groups: "aaaa-bbbb-cccc-dddd-eeee" becomes "aaaa-****-eeee". An id
// with fewer than five groups is returned as it is.
QString maskUserId(const QString &userId) {
    if (!userId.contains(QLatin1Char('-'))) return userId;
    const QStringList parts = userId.split(QLatin1Char('-'));
    if (parts.size() < 5) return userId;
    return parts.at(0) + QStringLiteral("-****-") + parts.at(4);
}

namespace profile {

namespace {

QString errorText(std::exception_ptr error) {
    // An exception_ptr can be read only by throwing it again.
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// Runs one step; a failure is logged and ends only that step.
QCoro::Task<void> guarded(const RefreshSteps::Step &step, const char *name) {
    if (!step) co_return;
    std::exception_ptr failure;
    try {
        co_await step();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) qWarning().noquote() << QStringLiteral("[Profile] %1 failed: %2").arg(QLatin1String(name), errorText(failure));
}

}  // namespace

QString membershipStatusText(const std::shared_ptr<const nlohmann::ordered_json> &membership, bool refreshing) {
    // Empty during a refresh, so that "Expired" is not shown before the answer is in.
    if (!membership || membership->is_null()) return refreshing ? QString() : QStringLiteral("Expired");
    std::string status = "expired";
    if (membership->is_object()) {
        const auto found = membership->find("status");
        if (found != membership->end() && found->is_string()) status = found->get<std::string>();
    }
    if (status == "trial") return QStringLiteral("Trial");
    if (status == "active") return QStringLiteral("Member");
    return QStringLiteral("Expired");
}

std::pair<QColor, QColor> statusBadgeGradient(const QString &statusText) {
    // Lower case lets both the shown text "Member" and the raw status "active" match.
    const QString status = statusText.toLower();
    if (status == QLatin1String("member") || status == QLatin1String("active"))
        return {QColor(0x13, 0x79, 0x5B), QColor(0x3B, 0xBF, 0xB2)};
    if (status == QLatin1String("trial")) return {QColor(0x15, 0x9E, 0x9A), QColor(0x3B, 0xBF, 0xB2)};
    return {QColor(0x78, 0x90, 0x9C), QColor(0x54, 0x6E, 0x7A)};
}

QString registrationText(const std::optional<QString> &registrationDate) {
    // A made-up date would read as a real one; the account page shows "-" too.
    if (!registrationDate || registrationDate->isEmpty()) return QStringLiteral("-");
    // Cuts a timestamp like YYYY-MM-DDThh:mm to its date; shorter text stays whole.
    return registrationDate->left(10);
}

// The steps are taken by value: the coroutine's own copy must outlast its suspensions, as
// guarded() and signedIn refer into it.
QCoro::Task<void> runRefresh(RefreshSteps steps) {
    co_await guarded(steps.checkAuth, "session check");
    // Asked again before the tickets, since the session may end during the awaits between.
    const auto signedIn = [&steps] { return steps.isLoggedIn && steps.isLoggedIn(); };
    if (signedIn()) {
        co_await guarded(steps.refreshMembership, "membership refresh");
        co_await guarded(steps.loadDevices, "device load");
        co_await guarded(steps.loadReferralCode, "referral code load");
        co_await guarded(steps.loadReferralStats, "referral statistics load");
    }
    co_await guarded(steps.refreshConfig, "configuration refresh");

    std::exception_ptr failure;
    try {
        if (signedIn() && steps.loadSupportTickets) {
            const RefreshSteps::Tickets tickets = co_await steps.loadSupportTickets();
            // A failed load gives no list: the cached tickets, and the unread marks they
            // carry, stay as they were.
            if (tickets && (!steps.stillShown || steps.stillShown()) && steps.storeTickets) {
                // Built anew from objects only: a list of one object and one null stores one
                // entry. A loaded but empty list is stored too and replaces the cached tickets.
                nlohmann::ordered_json list = nlohmann::ordered_json::array();
                for (const auto &ticket : *tickets)
                    if (ticket && ticket->is_object()) list.push_back(*ticket);
                steps.storeTickets(list);
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) qWarning().noquote() << QStringLiteral("Support ticket cache refresh skipped: ") + errorText(failure);
}

}  // namespace profile

}  // namespace orvo
