#pragma once

#include "app/service/core/shared_result.h"

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QTimer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace orvo {

class EndpointDiscovery;
class Preferences;
class Signposts;

// Asks an endpoint whether it answers the start-up request; true when it did.
using DiscoveryProbe = std::function<QCoro::Task<bool>(QString url)>;

// One discovery run settles the API endpoint: the endpoint of the last launch first
// (through the caller's probe), the initial endpoint for the first launches, then the
// signposts, the seed pool, the deployment's fallback seeds and the persisted pool.
// Failures end in state (the last failure, the offline flag, a status), never in an
// error to the caller. After a start-up that asked no signpost it also keeps the
// persisted seed pool fresh, at most once a day.
class DiscoveryRun : public QObject {
    Q_OBJECT
public:
    static inline const QString kAppOpenCountKey = QStringLiteral("hestral.orvovpn.v1.app_open_count");
    static constexpr int kBypassThreshold = 20;

    DiscoveryRun(EndpointDiscovery &discovery, Signposts &signposts, QString initialEndpoint,
                 QObject *parent = nullptr);

    // The process's run, over the process's discovery and signposts.
    static DiscoveryRun &instance();

    // One run; returns at once when a run is already active.
    QCoro::Task<void> run(DiscoveryProbe probe = {});
    // Restores the endpoint (taking the process's preferences store when discovery has
    // none yet), then runs without a probe.
    QCoro::Task<void> initializeAndRun();

    QCoro::Task<bool> probeCachedFirst(DiscoveryProbe probe);
    // Counts this launch; throws StorageError when the count cannot be written.
    void countAppOpen();
    qint64 appOpenCount() const;
    bool shouldBypassDiscovery() const;
    // Verifies the fallback seeds in the background; their answers are kept for the run.
    void preverifyFallbacks();
    QCoro::Task<void> discoverFromSeedPool();
    void scheduleSeedPoolRefresh();
    QCoro::Task<void> refreshSeedPool();

    int runCount() const { return runCount_; }
    bool refreshPending() const { return refreshTimer_.isActive(); }
    bool hasFallbackCheck() const { return fallbackCheck_ != nullptr; }
    // The fallback seeds' answers so far (empty until the check has ended).
    QHash<QString, bool> fallbackAnswers() const;

    struct FallbackCheck {
        SharedResult<bool> done;
        QHash<QString, bool> answers;
    };

private:
    QCoro::Task<void> runStages(DiscoveryProbe probe);
    QCoro::Task<void> pipeline();
    // One event on the step stream, of the step under way.
    void stepEvent();
    void connected();
    void log(const QString &text);

    EndpointDiscovery &discovery_;
    Signposts &signposts_;
    QString initialEndpoint_;
    bool openCounted_ = false;
    int runCount_ = 0;
    std::shared_ptr<FallbackCheck> fallbackCheck_;
    QTimer refreshTimer_;
};

}  // namespace orvo
