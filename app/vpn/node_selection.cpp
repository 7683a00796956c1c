/*
 * Probes the nodes of a configuration while the tunnel is down and idle, and records how they
 * answered. Tunnel, cache, connectivity and lifecycle events lead to refresh, some of them through
 * a debounce timer. startPass lets one pass run at a time, probePass picks the nodes, probeOne
 * hands a node to the queue, and onProbeResult stores what comes back. The object may be detached,
 * attached anew or destroyed during a co_await, so the attachment serial, the network generation
 * and the cancel token decide whether older work still counts. Without a prior attach no pass
 * probes.
 */
#include "app/vpn/node_selection.h"

#include "app/service/core/clock.h"
#include "app/service/core/detached.h"
#include "app/service/core/lifecycle_source.h"
#include "app/service/core/timings.h"
#include "app/vpn/core_channel.h"
#include "app/vpn/dorn_provider.h"
#include "app/vpn/probe_queue.h"

#include <QtCore/QPointer>

#include <algorithm>

namespace orvo {

namespace {

const QString kStopped = QStringLiteral("STOPPED");
const QString kInvalid = QStringLiteral("INVALID");

bool isDownState(const QString &state) { return state == kStopped || state == kInvalid; }

bool isVpnOrOther(ConnectionKind kind) { return kind == ConnectionKind::vpn || kind == ConnectionKind::other; }

// Wraps the typed result in a QVariant, the form the queue's tasks return; probeOne gets it back
// through runAs<ProbeResult>.
QCoro::Task<QVariant> probeAsVariant(OutboundNode node, std::shared_ptr<AbortSignal> signal) {
    const ProbeResult result = co_await NodeProbe::cappedProbe(std::move(node), std::move(signal));
    co_return QVariant::fromValue(result);
}

// Names the job for the queue by what is measured. With the ALPN entries h2 and http/1.1 the key
// is "node|<probeKey>|h2,http/1.1|true", so the same endpoint with another ALPN list, or the same
// list in another order, gets another key.
QString jobKey(const OutboundNode &node) {
    std::string alpn;
    for (std::size_t i = 0; i < node.alpn.size(); ++i) {
        if (i) alpn += ',';
        alpn += node.alpn[i];
    }
    return QString::fromStdString("node|" + node.probeKey() + "|" + alpn + "|true");
}

}  // namespace

void NodeSelection::log(const QString &message) { qInfo().noquote() << QStringLiteral("NodeSelection: ") + message; }

NodeSelectionDeps NodeSelectionDeps::forTunnel(DornProvider *provider, CoreChannel *core) {
    NodeSelectionDeps deps;
    // The lambdas hold QPointers, which turn null when their object is destroyed. A vanished
    // provider then reads as "STOPPED" and not busy instead of being a dangling pointer.
    QPointer<DornProvider> p(provider);
    QPointer<CoreChannel> c(core);
    deps.listenProvider = [p](std::function<void()> callback) -> Unsubscribe {
        // Even without a provider the caller gets a callable, so ending the subscription needs no
        // special case.
        if (!p) return [] {};
        const auto connection = QObject::connect(p.data(), &DornProvider::changed, p.data(), std::move(callback));
        return [connection] { QObject::disconnect(connection); };
    };
    deps.status = [p] { return p ? p->status() : kStopped; };
    deps.busy = [p] { return p && p->isBusy(); };
    deps.nativeStatus = [c]() -> QCoro::Task<QString> {
        if (!c) co_return kStopped;
        co_return co_await c->getDornStatus();
    };
    return deps;
}

NodeSelectionDeps::ListenLifecycle NodeSelectionDeps::applicationLifecycle() {
    return [](std::function<void(Qt::ApplicationState)> callback) -> Unsubscribe {
        LifecycleSource *source = &LifecycleSource::instance();
        const auto connection = QObject::connect(source, &LifecycleSource::stateChanged, source, std::move(callback));
        return [connection] { QObject::disconnect(connection); };
    };
}

void attachNodeSelection(NodeSelection &selection, NodeSelectionDeps deps) {
    // A hook that the caller has filled in wins; only an empty one is replaced.
    if (!deps.listenLifecycle) deps.listenLifecycle = NodeSelectionDeps::applicationLifecycle();
    selection.attach(std::move(deps));
}

NodeSelection &NodeSelection::instance() {
    static NodeSelection *selection = new NodeSelection();  // lives for the process
    return *selection;
}

NodeSelection::NodeSelection(ProbeQueue *queue, QObject *parent)
    : QObject(parent), queue_(queue ? queue : &ProbeQueue::instance()) {
    debounceTimer_.setSingleShot(true);
    // The reason is read when the timer fires, so a pass carries the reason of the last debounce
    // call.
    connect(&debounceTimer_, &QTimer::timeout, this, [this] {
        detached(kWhat, refresh(debounceReason_));
    });
}

NodeSelection::~NodeSelection() { detach(); }

// ---- Attachment ----------------------------------------------------------------------

void NodeSelection::attach(NodeSelectionDeps deps) {
    detach();
    deps_ = std::move(deps);
    // A new serial marks coroutines of an earlier attachment as outdated. detach leaves it alone,
    // which is why the checks after a co_await look at deps_ as well.
    const quint64 serial = ++attachSerial_;
    // Taken from the state at this moment, after deps_ is set, so that the first onStatus call
    // sees a real transition and not a difference from the previous attachment.
    wasDown_ = isDownAndIdle();
    downSinceMs_.reset();
    lastStatus_ = providerStatus();
    // Until the first notification, the provider's text is not taken as proof that the tunnel is
    // down; probePass then also asks the native side, once per attachment.
    statusSeen_ = false;
    nativeDown_.reset();
    backgrounded_ = false;

    QPointer<NodeSelection> self(this);
    if (deps_->listenProvider)
        subscriptions_.push_back(deps_->listenProvider([self] {
            if (self) self->onStatus();
        }));
    if (deps_->listenCache)
        subscriptions_.push_back(deps_->listenCache([self] {
            if (self) self->onConfigChanged();
        }));
    connectivityConnection_ = connect(&ConnectivityMonitor::instance(), &ConnectivityMonitor::kindsChanged, this,
                                      &NodeSelection::onConnectivity);
    if (deps_->listenLifecycle)
        subscriptions_.push_back(deps_->listenLifecycle([self](Qt::ApplicationState state) {
            if (self) self->onLifecycle(state);
        }));

    detached(kWhat, restoreThenOpen(serial));
}

void NodeSelection::detach() {
    for (auto &unsubscribe : subscriptions_)
        if (unsubscribe) unsubscribe();
    subscriptions_.clear();
    disconnect(connectivityConnection_);
    deps_.reset();
    debounceTimer_.stop();
    cancelProbes();
}

QCoro::Task<void> NodeSelection::restoreThenOpen(quint64 serial) {
    QPointer<NodeSelection> self(this);
    if (const auto until = loadBreakerUntil()) breakerUntilMs_ = *until;
    if (deps_ && deps_->cacheReady) {
        // A copy, because detach may destroy deps_ and the function in it while its coroutine is
        // still suspended.
        auto ready = deps_->cacheReady;
        try {
            co_await ready();
        } catch (...) {
            // The cache's own failure is its business; the pass reads whatever it has.
        }
    }
    if (!self || attachSerial_ != serial || !deps_) co_return;
    const QString reason = QStringLiteral("app-open");
    co_await refresh(reason);
}

bool NodeSelection::isActive() const { return deps_.has_value() && !isBreakerOpen(); }

QString NodeSelection::providerStatus() const {
    if (!deps_ || !deps_->status) return kStopped;
    return deps_->status();
}

// Unattached counts as not down, although providerStatus answers "STOPPED" in that case; this
// keeps triggers and passes from acting without deps_.
bool NodeSelection::isDownAndIdle() const {
    if (!deps_) return false;
    const bool busy = deps_->busy && deps_->busy();
    return isDownState(providerStatus()) && !busy;
}

void NodeSelection::cancelProbes() {
    if (cancelToken_) {
        // The member is emptied before cancel runs, so anything that cancel calls back into finds
        // no current token, and the next pass creates a fresh one that this cancellation cannot
        // reach.
        auto token = std::move(cancelToken_);
        cancelToken_.reset();
        token->cancel();
    }
}

// Each call restarts the wait, so a burst of events ends in one pass after the last of them.
void NodeSelection::debounce(const QString &reason) {
    debounceTimer_.stop();
    debounceReason_ = reason;
    debounceTimer_.start(Timings::current().nodeSelectionDebounce);
}

// ---- Triggers ------------------------------------------------------------------------

void NodeSelection::onLifecycle(Qt::ApplicationState state) {
    switch (state) {
    case Qt::ApplicationHidden:
    case Qt::ApplicationSuspended:
        backgrounded_ = true;
        cancelProbes();
        debounceTimer_.stop();
        break;
    case Qt::ApplicationActive:
        // Only a return from hidden or suspended starts a pass; going inactive and active again
        // does not. This pass also stands in for a debounced one that was stopped on the way to
        // the background.
        if (backgrounded_) {
            backgrounded_ = false;
            detached(kWhat, refresh(QStringLiteral("app-resumed"), Timings::current().nodeSelectionResumeInterval));
        }
        break;
    case Qt::ApplicationInactive:
        break;
    }
}

void NodeSelection::onConnectivity(const QList<ConnectionKind> &listed) {
    // VPN and other kinds are kept out of the compared set. A VPN that joins an otherwise
    // unchanged network therefore leaves the set equal and does not count as a network change.
    std::set<ConnectionKind> kinds;
    bool vpnNow = false;
    for (const auto kind : listed) {
        if (isVpnOrOther(kind))
            vpnNow = true;
        else
            kinds.insert(kind);
    }
    const bool vpnBefore = vpnInPath_;
    vpnInPath_ = vpnNow;
    // With the tunnel starting or up, a VPN in the path may be the app's own, so the change
    // matters only while it is down and idle.
    if (vpnNow != vpnBefore && isAttached() && isDownAndIdle()) {
        if (vpnNow) {
            // Probes through another VPN measure that VPN, not the nodes.
            cancelProbes();
            dropRecentResults();
        } else {
            debounce(QStringLiteral("vpn-gone"));
        }
    }
    const auto before = std::exchange(lastKinds_, kinds);
    // The first report only sets the baseline, as there is nothing to compare it with.
    if (!before || *before == kinds) return;
    // Answers still under way carry the old generation, so onProbeResult drops them even if the
    // cancellation comes too late for them. If "vpn-gone" was set just above, "network-changed"
    // replaces it and one pass follows.
    records_.networkChanged();
    cancelProbes();
    debounce(QStringLiteral("network-changed"));
}

void NodeSelection::onConfigChanged() {
    if (!isAttached() || !deps_->cachedConfig) return;
    const auto config = deps_->cachedConfig();
    // Cache notifications also come for other changes, so a configuration equal to the last one
    // probed from the cache starts nothing.
    if (!config || config->isEmpty() || config == lastProbedConfig_) return;
    detached(kWhat, refresh(QStringLiteral("config-changed")));
}

void NodeSelection::onStatus() {
    if (!isAttached()) return;
    const QString state = providerStatus();
    const bool busy = deps_->busy && deps_->busy();
    const bool downState = isDownState(state);
    const bool downIdle = downState && !busy;
    statusSeen_ = true;
    // Compared before lastStatus_ is overwritten; it separates a real change of state from a busy
    // flag that merely went off.
    const bool changed = state != lastStatus_;
    lastStatus_ = state;

    // Leaving down-and-idle has two forms. Still "STOPPED" but busy means a start is under way,
    // which arms the start window. A state that has itself moved on means the path may already
    // have been changing during the latest probes, so those records go.
    if (wasDown_ && !downIdle) {
        cancelProbes();
        debounceTimer_.stop();
        if (downState && busy) {
            armStartWindow();
        } else {
            dropRecentResults();
            // A window left armed by a silent stop survives only for the grace period; a state
            // change after that is not credited to the old start.
            if (windowArmed_ && silentStopAtMs_ &&
                Clock::nowMs() - *silentStopAtMs_ > Timings::current().silentStopGrace.count())
                windowArmed_ = false;
        }
        silentStopAtMs_.reset();
    }
    if (isStartWindowActive() && state == QLatin1String("STARTING")) startingSeen_ = true;
    if (state == QLatin1String("STARTED")) onStartSucceeded();
    // Down and idle again. If the text changed, as from "STARTING" to "STOPPED", the stop is
    // reported through onStartFailed. If only busy ended, as when "STOPPED" stays throughout, an
    // armed window is kept and the time noted for the grace check above.
    if (!wasDown_ && downIdle) {
        downSinceMs_ = Clock::nowMs();
        if (changed) {
            onStartFailed();
            if (downAtReorder_) lastReorderAtMs_.reset();
        } else if (windowArmed_) {
            silentStopAtMs_ = Clock::nowMs();
        }
        debounce(QStringLiteral("tunnel-down"));
    }
    wasDown_ = downIdle;
}

// ---- Probe passes --------------------------------------------------------------------

QCoro::Task<void> NodeSelection::refresh(QString reason, std::optional<std::chrono::milliseconds> minInterval) {
    auto pass = startPass(PassRequest{std::move(reason), std::nullopt, {}, minInterval});
    co_await pass.wait();
}

QCoro::Task<void> NodeSelection::refresh(QString reason, QString config, std::vector<OutboundNode> extra,
                                         std::optional<std::chrono::milliseconds> minInterval) {
    auto pass = startPass(PassRequest{std::move(reason), std::move(config), std::move(extra), minInterval});
    co_await pass.wait();
}

SharedResult<bool> NodeSelection::startPass(PassRequest request) {
    // A caller that arrives during a pass shares its completion; its own reason, configuration and
    // extra nodes are not used.
    if (runningPass_) return *runningPass_;
    SharedResult<bool> pass;
    // Must be set before the work starts. A QCoro task runs at once up to its first suspension, so
    // a pass that ends at an early check is over before detached returns; recorded afterwards, it
    // would stay here and block later passes.
    runningPass_ = pass;
    detached(kWhat, runPass(std::move(request), pass));
    return pass;
}

QCoro::Task<void> NodeSelection::runPass(PassRequest request, SharedResult<bool> pass) {
    QPointer<NodeSelection> self(this);
    try {
        co_await probePass(std::move(request));
    } catch (...) {
        // A pass that cannot run simply does not probe.
    }
    // The member is cleared before the waiters are released, so one that calls refresh again gets
    // a new pass. set is reached after an exception or the object's destruction too, otherwise the
    // waiters would hang.
    if (self && runningPass_ && runningPass_->sameAs(pass)) runningPass_.reset();
    pass.set(true);
}

QCoro::Task<void> NodeSelection::probePass(PassRequest request) {
    QPointer<NodeSelection> self(this);
    const quint64 serial = attachSerial_;
    if (!isActive() || !isDownAndIdle() || backgrounded_) co_return;

    if (!statusSeen_) {
        if (!nativeDown_) {
            // Stays false until an answer is in. If the query throws, passes stop at the check
            // below until a status notification arrives.
            nativeDown_ = false;
            // The local copy keeps the function and its captures alive while its coroutine is
            // suspended, even if detach clears deps_.
            const auto query = deps_->nativeStatus;
            // No co_await inside a conditional expression: g++ 12 mishandles its temporaries.
            QString answer = kStopped;
            if (query) {
                auto asked = query();
                answer = co_await std::move(asked);
            }
            if (!self || attachSerial_ != serial || !deps_) co_return;
            nativeDown_ = isDownState(answer);
            if (!isDownAndIdle()) co_return;
        }
        if (!*nativeDown_ && !statusSeen_) co_return;
    }

    QString config;
    if (request.config)
        config = *request.config;
    else if (deps_->cachedConfig)
        config = deps_->cachedConfig().value_or(QString());
    if (config.isEmpty()) co_return;
    const auto index = OutboundIndex::fromEncoded(config);
    if (!index || index->nodes.empty()) co_return;
    // Only a configuration from the cache is remembered; one passed in by the caller must not make
    // onConfigChanged skip the cached one.
    if (!request.config) lastProbedConfig_ = config;

    // Read before the connectivity query and compared after it, so a network change noticed in
    // between ends the pass instead of labelling its probes with the wrong generation.
    const int generation = records_.generation();
    const auto now = ConnectivityMonitor::instance().currentKinds();
    if (!now.ok()) co_return;
    if (std::any_of(now.kinds.begin(), now.kinds.end(), isVpnOrOther)) co_return;
    if (attachSerial_ != serial || !deps_ || !isDownAndIdle() || backgrounded_ || vpnInPath_ ||
        records_.generation() != generation)
        co_return;

    // Passes share one token until cancelProbes drops it, so a single cancel reaches the probes of
    // several passes.
    if (!cancelToken_) cancelToken_ = std::make_shared<CancelToken>();
    const auto token = cancelToken_;

    // These pointers refer to request.extra, underZone and the index, which live in this
    // coroutine's frame until the loop is done; probeOne takes its node by value because it runs
    // on longer.
    std::vector<const OutboundNode *> candidates;
    std::set<std::string> seen, priority;
    const auto add = [&](const std::vector<OutboundNode> &nodes, bool urgent) {
        for (const auto &node : nodes) {
            const std::string key = node.probeKey();
            // The first occurrence wins, so the order of the add calls matters: a node under the
            // selected zone that is also in the full list is queued once, as urgent.
            if (!seen.insert(key).second) continue;
            if (urgent) priority.insert(key);
            candidates.push_back(&node);
        }
    };
    std::optional<QString> zone;
    if (deps_->selectedZone) zone = deps_->selectedZone();
    const std::string entry = zone && !zone->isEmpty() ? zone->toStdString() : std::string("auto");
    const std::vector<OutboundNode> underZone = index->nodesUnder(entry);
    add(request.extra, true);
    add(underZone, true);
    add(index->nodes, false);

    const qint64 interval = request.minInterval.value_or(Timings::current().nodeSelectionMinInterval).count();
    const qint64 nowMs = Clock::nowMs();
    int queued = 0;
    for (const OutboundNode *node : candidates) {
        const std::string key = node->probeKey();
        const auto &records = records_.records();
        // A record of a failed probe holds off a new one just like a success. With an interval of
        // 1000 ms, a record 999 ms old is skipped and one 1000 ms old is probed again.
        if (const auto it = records.find(key);
            it != records.end() && it->second.generation == generation && nowMs - it->second.measuredAtMs < interval)
            continue;
        // Counted before the start, because probeOne may finish within the call and onProbeResult
        // takes one off.
        ++inFlight_;
        ++queued;
        detached(kWhat, probeOne(serial, *node, token, generation, priority.count(key) > 0, jobKey(*node)));
    }
    if (queued > 0)
        log(QStringLiteral("probing %1/%2 nodes (%3)").arg(queued).arg(candidates.size()).arg(request.reason));
}

QCoro::Task<void> NodeSelection::probeOne(quint64 serial, OutboundNode node, std::shared_ptr<CancelToken> token,
                                          int generation, bool priority, QString key) {
    QPointer<NodeSelection> self(this);
    ProbeQueue::Task task = [node](std::shared_ptr<AbortSignal> signal) { return probeAsVariant(node, signal); };
    ProbeQueue *queue = queue_;
    std::optional<ProbeResult> answer;
    try {
        answer = co_await queue->runAs<ProbeResult>(token, priority, task, key);
    } catch (...) {
        // An exception from the queue becomes a missing answer, so onProbeResult still runs and
        // the in-flight count stays right.
        answer.reset();
    }
    if (!self) co_return;
    onProbeResult(serial, node, token, generation, answer);
}

void NodeSelection::onProbeResult(quint64 serial, const OutboundNode &node, const std::shared_ptr<CancelToken> &token,
                                  int generation, const std::optional<ProbeResult> &answer) {
    // Lowered before the listeners run, so they see the count without this probe.
    --inFlight_;
    // An aborted probe says nothing about the node, so no record is written, but listeners still
    // hear that one answer fewer is outstanding.
    if (!answer || answer->error == QLatin1String("aborted")) {
        runResultListeners();
        return;
    }
    if (token->isCancelled() || generation != records_.generation() || attachSerial_ != serial || !deps_ ||
        !isDownAndIdle())
        return;
    // Stored before the listeners are called, so they find this answer among the records.
    records_.store(node.probeKey(), *answer);
    runResultListeners();
}

quint64 NodeSelection::addResultListener(std::function<void()> listener) {
    const quint64 id = nextListenerId_++;
    resultListeners_.emplace_back(id, std::move(listener));
    return id;
}

void NodeSelection::removeResultListener(quint64 id) {
    std::erase_if(resultListeners_, [id](const auto &entry) { return entry.first == id; });
}

void NodeSelection::runResultListeners() {
    // Runs over a copy, because a listener may add or remove listeners, which would invalidate the
    // iteration. One removed during the round is still called in it.
    const auto listeners = resultListeners_;
    for (const auto &[id, listener] : listeners) listener();
}

}  // namespace orvo
