#pragma once

#include "app/service/transport/connectivity_monitor.h"
#include "app/service/core/shared_result.h"
#include "app/vpn/cancel_token.h"
#include "app/vpn/node_probe.h"
#include "app/vpn/outbound_index.h"

#include <nlohmann/json_fwd.hpp>

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace orvo {

class CoreChannel;
class DornProvider;
class Preferences;
class ProbeQueue;

// What the node selection reads and hears of the account, cache and tunnel state. The
// root wiring fills it from the real holders; every field may be left empty, which reads
// as "nothing there" (no configuration, no zone, no blocked country, tunnel "STOPPED").
struct NodeSelectionDeps {
    // Ends a subscription made by one of the listen functions below.
    using Unsubscribe = std::function<void()>;
    using Listen = std::function<Unsubscribe(std::function<void()> callback)>;
    using ListenLifecycle = std::function<Unsubscribe(std::function<void(Qt::ApplicationState)> callback)>;

    // The tunnel state holder: its change notifications, state text and busy flag.
    Listen listenProvider;
    std::function<QString()> status;
    std::function<bool()> busy;
    // The cache store: its change notifications, the cached encoded configuration
    // ("encoded_config"), the selected zone ("selected_zone") and its loading.
    Listen listenCache;
    std::function<std::optional<QString>()> cachedConfig;
    std::function<std::optional<QString>()> selectedZone;
    std::function<QCoro::Task<void>()> cacheReady;
    // The account's blocked-country rule for an upper-case country code.
    std::function<bool(const QString &countryCode)> isZoneBlocked;
    // The runner's answer to getDornStatus ("STOPPED" when it cannot be read).
    std::function<QCoro::Task<QString>()> nativeStatus;
    // Where the breaker's end survives a restart; without one it lives in memory only.
    Preferences *preferences = nullptr;
    // The application's lifecycle; attachNodeSelection fills it from the process's
    // LifecycleSource when left empty.
    ListenLifecycle listenLifecycle;

    // The tunnel side filled from the state holder and the core channel (both must
    // outlive the attachment).
    static NodeSelectionDeps forTunnel(DornProvider *provider, CoreChannel *core);
    // The states of the process's LifecycleSource (hidden also when every window is away).
    static ListenLifecycle applicationLifecycle();
};

// The outcome line of one connect reorder.
struct ReorderReport {
    bool reordered = false;
    QString reason;
    int stage = 0;
    int promoted = 0;
    int failedLast = 0;
    int nodes = 0;

    QString text() const;
};

// Keeps, while the tunnel is down, a picture of which nodes of the account's
// configuration answer and how fast; before a connect it moves the fastest reachable
// nodes to the front of the urltest groups, watches whether that start comes up, and
// switches itself off for a day when reordered starts keep failing.
class NodeSelection : public QObject {
public:
    static inline const QString kBreakerKey = QStringLiteral("node_selection_breaker_until_ms");

    // The process's selection.
    static NodeSelection &instance();

    // Probes go through the given queue (the process-wide one by default).
    explicit NodeSelection(ProbeQueue *queue = nullptr, QObject *parent = nullptr);
    ~NodeSelection() override;

    // Detaches first. Restores the breaker, waits for the cache, then runs the
    // "app-open" pass, without holding up the caller.
    void attach(NodeSelectionDeps deps);
    // Records, generation, stage, window and breaker stay.
    void detach();
    bool isAttached() const { return deps_.has_value(); }
    // Attached and the breaker closed.
    bool isActive() const;

    // One background probe pass (single flight: while one is being set up every caller
    // gets that one). Completes once the pass's probes are queued, not answered.
    QCoro::Task<void> refresh(QString reason, std::optional<std::chrono::milliseconds> minInterval = std::nullopt);
    // The same with the configuration to probe and nodes to probe first.
    QCoro::Task<void> refresh(QString reason, QString config, std::vector<OutboundNode> extra,
                              std::optional<std::chrono::milliseconds> minInterval = std::nullopt);

    // The configuration (base64 of its JSON text) with its urltest member order improved,
    // or the input unchanged. Never fails; waits at most for one short probe pass.
    QCoro::Task<QString> reorderForConnect(QString encodedConfig, std::optional<QString> zone);
    // The same on the decoded configuration (null when it could not be read): answers the
    // very same document unless the order changed. Never fails. textBytes, the size of
    // the configuration's text where known, is the room for a text form of it.
    QCoro::Task<std::shared_ptr<const nlohmann::ordered_json>> reorderDocumentForConnect(
        std::shared_ptr<const nlohmann::ordered_json> config, std::optional<QString> zone, qsizetype textBytes = 0);
    // Completes when enough of the candidates have answers, or after the connect wait.
    QCoro::Task<void> probeForConnect(QString encodedConfig, std::vector<OutboundNode> candidates);

    int currentStage();
    bool isBreakerOpen() const;

    // Listeners (attach connects them; public so a wiring of its own can call them).
    void onStatus();
    void onConfigChanged();
    void onConnectivity(const QList<ConnectionKind> &kinds);
    void onLifecycle(Qt::ApplicationState state);

    // Start window, driven by onStatus.
    void armStartWindow();
    bool isStartWindowActive();
    void onStartSucceeded();
    void onStartFailed();

    // Probe records.
    std::map<std::string, NodeLatency> freshResults() const { return records_.freshResults(); }
    void dropRecentResults() { records_.dropRecentResults(); }
    const ProbeRecords &records() const { return records_; }
    int generation() const { return records_.generation(); }

    // Logs the outcome line of a connect reorder.
    static void report(bool reordered, const QString &reason, int stage, int nodes, int promoted = 0,
                       int failedLast = 0);

    // State for diagnostics and tests.
    int inFlight() const { return inFlight_; }
    bool vpnInPath() const { return vpnInPath_; }
    bool isBackgrounded() const { return backgrounded_; }
    bool isDebouncePending() const { return debounceTimer_.isActive(); }
    QString debounceReason() const { return debounceReason_; }
    bool isPassRunning() const { return runningPass_.has_value(); }
    int stage() const { return stage_; }
    int hardFailures() const { return hardFailures_; }
    int softFailures() const { return softFailures_; }
    bool isWindowArmed() const { return windowArmed_; }
    bool hasStartingBeenSeen() const { return startingSeen_; }
    std::optional<qint64> breakerUntilMs() const { return breakerUntilMs_; }
    std::optional<qint64> lastFailedStartAtMs() const { return lastFailedStartAtMs_; }

private:
    // The component name of its log lines and of its detached work.
    static inline const QString kWhat = QStringLiteral("NodeSelection");
    static void log(const QString &message);

    struct PassRequest {
        QString reason;
        std::optional<QString> config;
        std::vector<OutboundNode> extra;
        std::optional<std::chrono::milliseconds> minInterval;
    };

    bool isDownAndIdle() const;
    QString providerStatus() const;
    void debounce(const QString &reason);
    void cancelProbes();
    SharedResult<bool> startPass(PassRequest request);
    QCoro::Task<void> runPass(PassRequest request, SharedResult<bool> pass);
    QCoro::Task<void> probePass(PassRequest request);
    QCoro::Task<void> probeOne(quint64 serial, OutboundNode node, std::shared_ptr<CancelToken> token,
                               int generation, bool priority, QString key);
    void onProbeResult(quint64 serial, const OutboundNode &node, const std::shared_ptr<CancelToken> &token,
                       int generation, const std::optional<ProbeResult> &answer);
    void runResultListeners();
    quint64 addResultListener(std::function<void()> listener);
    void removeResultListener(quint64 id);
    QCoro::Task<void> restoreThenOpen(quint64 serial);
    // The document to go on with: config itself unless the order changed. The text of
    // the configuration is asked for only when a probe pass needs it.
    QCoro::Task<std::shared_ptr<const nlohmann::ordered_json>> reorder(std::shared_ptr<const nlohmann::ordered_json> config,
                                                                       std::function<QString()> text,
                                                                       std::optional<QString> zone);
    std::optional<qint64> loadBreakerUntil() const;
    void saveBreakerUntil(qint64 ms) const;

    ProbeQueue *queue_;
    std::optional<NodeSelectionDeps> deps_;
    quint64 attachSerial_ = 0;  // tells one attachment from the next
    std::vector<NodeSelectionDeps::Unsubscribe> subscriptions_;
    QMetaObject::Connection connectivityConnection_;

    // Triggers and passes
    std::optional<std::set<ConnectionKind>> lastKinds_;
    bool vpnInPath_ = false;
    bool backgrounded_ = false;
    bool statusSeen_ = false;
    std::optional<bool> nativeDown_;
    QString lastStatus_;
    bool wasDown_ = true;
    ProbeRecords records_;
    std::shared_ptr<CancelToken> cancelToken_;
    int inFlight_ = 0;
    std::optional<SharedResult<bool>> runningPass_;
    QTimer debounceTimer_;
    QString debounceReason_;
    std::optional<QString> lastProbedConfig_;
    std::vector<std::pair<quint64, std::function<void()>>> resultListeners_;
    quint64 nextListenerId_ = 1;

    // Connect reorder, start window, breaker and stages (epoch milliseconds)
    int stage_ = 0;
    std::optional<qint64> downSinceMs_;
    std::optional<qint64> lastReorderAtMs_;
    bool lastReorderChanged_ = false;
    bool retryBlocked_ = false;
    bool downAtReorder_ = true;
    int stageAtReorder_ = 0;
    bool windowArmed_ = false;
    std::optional<qint64> windowArmedAtMs_;
    std::optional<qint64> silentStopAtMs_;
    bool windowChanged_ = false;
    bool startingSeen_ = false;
    int windowStage_ = 0;
    std::optional<qint64> lastFailedStartAtMs_;
    int hardFailures_ = 0;
    int softFailures_ = 0;
    std::optional<qint64> breakerUntilMs_;
};

// Builds nothing of its own: fills an empty lifecycle hook from the application and
// attaches. The root view calls it once, after creating the state holders.
void attachNodeSelection(NodeSelection &selection, NodeSelectionDeps deps);

}  // namespace orvo
