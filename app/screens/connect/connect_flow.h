#pragma once

#include "app/service/transport/connectivity_monitor.h"

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace orvo {
class AppLocalizations;
}

namespace orvo::connect_flow {

// The texts of the context's language; English outside a localization scope.
std::shared_ptr<const AppLocalizations> stringsFor(const QObject *context);

// The tunnel state texts the flow tells apart.
inline const QString kStarted = QStringLiteral("STARTED");
inline const QString kStopped = QStringLiteral("STOPPED");

// What a connect press meets first, in the order the press asks: the network, a running
// tunnel (the press stops it), the account holder, the sign-in, the membership.
enum class PressGate { offline, stop, noAccount, signedOut, noMembership, proceed };

struct PressFacts {
    bool online = true;
    bool wasStarted = false;
    bool hasAccount = false;
    bool loggedIn = false;
    bool member = false;
    bool membershipExpired = true;
};
PressGate pressGate(const PressFacts &facts);

// Online unless the monitor answered an empty list or only "none"; a query that failed
// counts as online, since a wrong "offline" would block every connect.
bool isNetworkAvailable(const ConnectivityQuery &query);
// The same over the process's monitor.
bool isNetworkAvailable();

// The first text that is not empty, or none.
std::optional<QString> firstNonEmpty(const std::optional<QString> &first, const std::optional<QString> &second);

// True only for a service time that parses and lies strictly before now (Clock); none,
// an empty text and a text that is not a time never count as past.
bool isPastExpiry(const std::optional<QString> &expiry);

// Past expiry by the text the reader gives; only then the refresh runs, and the text is
// read again after it. A refresh that fails is logged
// ("[Dashboard] membership refresh before connect failed: <error>") and counts as not
// expired, so a flaky service never blocks a member who has time left by what is held.
QCoro::Task<bool> isExpiredAfterRefresh(std::function<std::optional<QString>()> expiryText,
                                        std::function<QCoro::Task<void>()> refresh);

// A running tunnel whose membership has run out: "STARTED" and past the expiry.
bool isStartedAndExpired(const std::optional<QString> &expiry, const QString &state);

// Whether a connect is still under way, for the pending watcher: never while started or
// stopping; always while the screen's own connect runs or the tunnel is starting; else
// only while the holder is busy in a down state.
bool isConnectionPending(const QString &state, bool busy, bool connectPending);

// True as soon as the reader gives anything but "STARTED" (none included), looking again
// every Timings::expiryStopPoll; false after 20 looks that all saw "STARTED".
QCoro::Task<bool> waitUntilNotStarted(std::function<std::optional<QString>()> state);

// The configuration (base64 of its JSON text) with the core's cache file switched off
// ("experimental.cache_file.enabled" false) when every level of that path is an object;
// nothing is added. Anything that does not decode as a configuration comes back as it was.
QString withCacheFileDisabled(const QString &config);

// The one pending-connection dialog of the process: whether one is open, and the
// dialog itself while it is on screen.
struct PendingDialogState {
    bool open = false;
    QPointer<QWidget> dialog;
};
PendingDialogState &pendingDialogState();
// Tests: forget an open dialog left by an earlier case.
void resetPendingDialogState();

}  // namespace orvo::connect_flow
