// The connect side of the node selection: the reorder a connect asks for, the start
// window that watches whether that start comes up, the breaker and the stages.

#include "app/vpn/node_selection.h"

#include "app/service/core/clock.h"
#include "app/service/core/detached.h"
#include "app/service/core/outside_json.h"
#include "app/service/storage/preferences.h"
#include "app/service/core/timings.h"
#include "app/vpn/config_helper.h"
#include "app/vpn/reorder_planner.h"

#include <QtCore/QDateTime>
#include <QtCore/QPointer>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace orvo {

using json = nlohmann::ordered_json;

namespace {

// Largest magnitude of a valid instant in epoch milliseconds.
constexpr qint64 kMaxEpochMs = 8'640'000'000'000'000;

// The instant is written in local time, down to the millisecond.
QString breakerTime(qint64 ms) {
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

// Base64, strict UTF-8 and JSON with the caps of outside documents; an object or nothing.
std::shared_ptr<const json> decodeConfig(const QString &encoded) {
    if (encoded.isEmpty()) return nullptr;
    // Characters outside Latin-1 turn into question marks here, which strict Base64 decoding then
    // refuses, so such text ends as nothing too.
    const auto decoded = QByteArray::fromBase64Encoding(encoded.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return nullptr;
    try {
        auto config = std::make_shared<json>(parseOutsideJson(decoded.decoded));
        if (!config->is_object()) return nullptr;
        return config;
    } catch (const FormatError &) {
        // Only a format error becomes nothing. Other exceptions pass on to reorderForConnect,
        // which reports "error" and hands back the text it was given.
        return nullptr;
    }
}

// Runs a clean-up when the scope ends, also by an exception.
template <typename F>
struct ScopeExit {
    F f;
    ~ScopeExit() { f(); }
};
// Deduction guide, so that a lambda's unnamed type can be taken from the braces, as in
// ScopeExit{[&] { ... }}.
template <typename F>
ScopeExit(F) -> ScopeExit<F>;

}  // namespace

QString ReorderReport::text() const {
    return QStringLiteral("connect: reordered=%1 reason=%2 stage=%3 promoted=%4 failed-last=%5 nodes=%6")
        .arg(reordered ? QStringLiteral("true") : QStringLiteral("false"), reason)
        .arg(stage)
        .arg(promoted)
        .arg(failedLast)
        .arg(nodes);
}
void NodeSelection::report(bool reordered, const QString &reason, int stage, int nodes, int promoted,
                           int failedLast) {
    // The struct is filled in field order, where the node count comes last, while this method
    // takes it before the promoted and failed counts.
    log(ReorderReport{reordered, reason, stage, promoted, failedLast, nodes}.text());
}

// The end instant is exclusive and is not cleared here: the breaker closes by the clock passing
// it.
bool NodeSelection::isBreakerOpen() const { return breakerUntilMs_ && Clock::nowMs() < *breakerUntilMs_; }

// Reading the stage can also change it: after a long enough down and idle time it falls back to 0.
// Clearing downSinceMs_ makes that happen once for a given down instant, so a stage reached later
// is not reset by the same instant.
int NodeSelection::currentStage() {
    if (isDownAndIdle() && downSinceMs_ &&
        Clock::nowMs() - *downSinceMs_ >= Timings::current().stageResetDown.count()) {
        stage_ = 0;
        downSinceMs_.reset();
    }
    return stage_;
}

// A connect must go on whatever happens here, so a refusal, an exception or an unchanged order
// gives back the very text that came in. The text is encoded anew only when reorder returns a
// different document pointer.
QCoro::Task<QString> NodeSelection::reorderForConnect(QString encodedConfig, std::optional<QString> zone) {
    try {
        const auto config = decodeConfig(encodedConfig);
        auto reordered = reorder(config, [encodedConfig] { return encodedConfig; }, std::move(zone));
        const auto answer = co_await std::move(reordered);
        // Four Base64 characters carry three bytes, so a text of 4000 characters passes 3000 as
        // its decoded size.
        if (answer && answer != config) co_return ConfigHelper::encodeConfig(*answer, encodedConfig.size() / 4 * 3);
    } catch (...) {
        report(false, QStringLiteral("error"), 0, 0);
    }
    co_return encodedConfig;
}

// The same for callers that already hold the parsed document. Encoding is wrapped in a callback
// because reorder needs the text only when it has to probe; the other paths never pay for it.
QCoro::Task<std::shared_ptr<const json>> NodeSelection::reorderDocumentForConnect(std::shared_ptr<const json> config,
                                                                                  std::optional<QString> zone,
                                                                                  qsizetype textBytes) {
    try {
        auto reordered =
            reorder(config, [config, textBytes] { return ConfigHelper::encodeConfig(*config, textBytes); }, std::move(zone));
        const auto answer = co_await std::move(reordered);
        if (answer) co_return answer;
    } catch (...) {
        report(false, QStringLiteral("error"), 0, 0);
    }
    co_return config;
}

// Returns the same pointer whenever the order stays as it was, which is how the callers tell a
// change from none. The checks run from cheap to costly, and each exit reports its reason.
QCoro::Task<std::shared_ptr<const json>> NodeSelection::reorder(std::shared_ptr<const json> config,
                                                                std::function<QString()> text,
                                                                std::optional<QString> zone) {
    QPointer<NodeSelection> self(this);
    // The exits up to the node check leave lastReorderAtMs_ alone, so an attempt that got no
    // further than these gives armStartWindow no new reorder to watch.
    if (!isAttached() || isBreakerOpen()) {
        report(false, isBreakerOpen() ? QStringLiteral("breaker-open") : QStringLiteral("not-attached"), 0, 0);
        co_return config;
    }
    if (!config) {
        report(false, QStringLiteral("unparseable"), 0, 0);
        co_return config;
    }
    const auto index = OutboundIndex::parse(*config);
    if (!index || index->nodes.empty()) {
        report(false, QStringLiteral("no-nodes"), 0, 0);
        co_return config;
    }

    const int s = currentStage();
    const int n = int(index->nodes.size());
    const qint64 now = Clock::nowMs();
    // From here the attempt counts for the start window even if it ends without a change.
    // lastReorderChanged_ stays false until a rewritten document is certain, so every early exit
    // below is recorded as unchanged.
    lastReorderAtMs_ = now;
    lastReorderChanged_ = false;
    retryBlocked_ = false;
    downAtReorder_ = isDownAndIdle();
    stageAtReorder_ = s;

    // Soon after a reordered start failed, the next connect gets the order it came with. The limit
    // itself still blocks; once it has passed, the mark is dropped and planning goes on.
    if (lastFailedStartAtMs_) {
        if (now - *lastFailedStartAtMs_ <= Timings::current().failedStartRetryBlock.count()) {
            retryBlocked_ = true;
            report(false, QStringLiteral("retry-after-failed-start"), s, n);
            co_return config;
        }
        lastFailedStartAtMs_.reset();
    }
    if (vpnInPath_ && isDownAndIdle()) {
        report(false, QStringLiteral("vpn-in-path"), s, n);
        co_return config;
    }

    // A missing and an empty zone both mean the group tagged "auto".
    const std::string entry = zone && !zone->isEmpty() ? zone->toStdString() : std::string("auto");
    // The predicate holds its own copy of the callback because it is used again after the wait
    // below, and so does not reach through deps_ at that point.
    const auto isZoneBlocked = deps_->isZoneBlocked;
    const ReorderPlanner::LockPredicate locked = [isZoneBlocked](const std::string &tag) {
        return isLockedGroup(tag, isZoneBlocked);
    };
    ReorderPlan plan = ReorderPlanner::plan(entry, locked, s, *index, freshResults());
    // Probing costs the user waiting time, so it is done only when the plan found nothing
    // reachable and the connection is down and idle. The second plan uses the same stage s and
    // index, with whatever results have arrived.
    if (!plan.ok && plan.reason == QLatin1String("nothing-reachable") && isDownAndIdle()) {
        auto candidates = index->nodesUnder(entry, locked);
        co_await probeForConnect(text(), std::move(candidates));
        // The object can be destroyed during the wait, so self is checked before any member is
        // touched; config lives in the coroutine frame and can still be returned.
        if (!self) co_return config;
        plan = ReorderPlanner::plan(entry, locked, s, *index, freshResults());
    }
    if (!plan.ok) {
        report(false, plan.reason, s, n);
        co_return config;
    }
    const auto rewritten = applyReorder(config, plan);
    if (!rewritten) {
        report(false, QStringLiteral("filter-declined"), s, n);
        co_return config;
    }
    // Compares pointers, not contents: the same document coming back means the plan left the order
    // as it was.
    if (rewritten == config) {
        report(false, QStringLiteral("order-unchanged"), s, n);
        co_return config;
    }
    lastReorderChanged_ = true;
    report(true, QStringLiteral("ok"), s, n, int(plan.promoted.size()), int(plan.failed.size()));
    co_return rewritten;
}

// Returns nothing: the caller reads freshResults again afterwards. The wait ends when enough nodes
// answered well, when all answered, when the pass has nothing left in flight, or when the timer
// fires.
QCoro::Task<void> NodeSelection::probeForConnect(QString encodedConfig, std::vector<OutboundNode> candidates) {
    if (candidates.empty()) co_return;
    QPointer<NodeSelection> self(this);
    SharedResult<bool> done;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [done]() mutable { done.set(true); });
    timer.start(Timings::current().connectProbeWait);

    // With ten candidates three good ones are enough; with two, both must be good, or both must
    // have answered.
    const std::size_t need = std::min<std::size_t>(3, candidates.size());
    std::vector<std::string> keys;
    for (const auto &node : candidates) keys.push_back(node.probeKey());
    const auto check = [self, done, keys, need]() mutable {
        if (done.isSettled() || !self) return;
        const auto fresh = self->freshResults();
        std::size_t answered = 0, ok = 0;
        // Counting goes by node, so nodes sharing a probe key are each counted from the one
        // result. With five keys, two good and three failed results give answered = 5 and end the
        // wait although ok stays below 3.
        for (const auto &key : keys) {
            const auto it = fresh.find(key);
            if (it == fresh.end()) continue;
            ++answered;
            if (it->second.ok) ++ok;
        }
        if (ok >= need || answered == keys.size()) done.set(true);
    };
    // Registered before the pass starts, so that no result of the pass can arrive unheard.
    const quint64 listener = addResultListener(check);
    // Declared after the timer and therefore destroyed before it, so the clean-up still finds a
    // live timer on every way out.
    ScopeExit cleanUp{[&timer, self, listener] {
        timer.stop();
        if (self) self->removeResultListener(listener);
    }};

    auto pass = startPass(PassRequest{QStringLiteral("connect"), encodedConfig, candidates, std::nullopt});
    // Nothing queued means nothing more will come: decide on what there is.
    auto settleWhenIdle = [](QPointer<NodeSelection> self, SharedResult<bool> pass, SharedResult<bool> done,
                             std::function<void()> check) -> QCoro::Task<void> {
        co_await pass.wait();
        // Probes still in flight leave the decision to the listener or the timer.
        if (self && self->inFlight_ == 0) {
            check();
            done.set(true);
        }
    };
    // This coroutine can outlive the wait when the timer wins. It takes its state as parameters,
    // which are copied into its own frame, because captures would die with the lambda object.
    detached(kWhat, settleWhenIdle(self, pass, done, check));
    co_await done.wait();
}

// ---- Start window --------------------------------------------------------------------

void NodeSelection::armStartWindow() {
    // One reorder arms at most one window: its instant is taken out here, also when it proves too
    // old.
    if (!lastReorderAtMs_) return;
    const qint64 reorderAt = *lastReorderAtMs_;
    lastReorderAtMs_.reset();
    const qint64 now = Clock::nowMs();
    if (now - reorderAt > Timings::current().startWindow.count()) return;
    windowArmed_ = true;
    silentStopAtMs_.reset();
    windowArmedAtMs_ = now;
    // The window keeps its own copy of the outcome and stage, so a later reorder cannot change how
    // this start is judged.
    windowChanged_ = lastReorderChanged_;
    windowStage_ = stageAtReorder_;
    startingSeen_ = false;
    // The unchanged retry has now been used, so the mark goes and the next connect may be
    // reordered again.
    if (retryBlocked_) lastFailedStartAtMs_.reset();
}

bool NodeSelection::isStartWindowActive() {
    if (!windowArmed_) return false;
    // The window runs out only while no starting state was seen. After that it stays open, however
    // long the start takes, until success or failure closes it.
    if (!startingSeen_ && windowArmedAtMs_ &&
        Clock::nowMs() - *windowArmedAtMs_ > Timings::current().startWindow.count())
        windowArmed_ = false;
    return windowArmed_;
}

void NodeSelection::onStartSucceeded() {
    if (!isStartWindowActive()) return;
    windowArmed_ = false;
    if (windowChanged_) {
        // A reordered start at stage 0 leads to stage 1, one at stage 1 to stage 2; max keeps a
        // higher stage already reached. A start with the order unchanged goes straight to 2, which
        // is also the cap applied below.
        stage_ = std::max(stage_, windowStage_ + 1);
        hardFailures_ = softFailures_ = 0;
    } else {
        stage_ = 2;
    }
    stage_ = std::min(stage_, 2);
}

void NodeSelection::onStartFailed() {
    if (!isStartWindowActive()) return;
    windowArmed_ = false;
    // A start that kept its order says nothing against reordering, so it neither counts nor blocks
    // the next one.
    if (!windowChanged_) return;
    const qint64 now = Clock::nowMs();
    lastFailedStartAtMs_ = now;
    // A failure after the starting state was seen is hard, one before it is soft.
    if (startingSeen_)
        ++hardFailures_;
    else
        ++softFailures_;
    log(QStringLiteral("reordered start did not come up (hard=%1 soft=%2)").arg(hardFailures_).arg(softFailures_));
    // The kinds are not added up: one hard and two soft failures leave the breaker closed, a
    // second hard or a third soft one opens it. Both counters then begin again from zero.
    if (hardFailures_ >= 2 || softFailures_ >= 3) {
        breakerUntilMs_ = now + Timings::current().nodeSelectionBreaker.count();
        hardFailures_ = softFailures_ = 0;
        log(QStringLiteral("breaker open: node selection off until ") + breakerTime(*breakerUntilMs_));
        saveBreakerUntil(*breakerUntilMs_);
    }
}

std::optional<qint64> NodeSelection::loadBreakerUntil() const {
    if (!deps_ || !deps_->preferences) return std::nullopt;
    try {
        const auto value = deps_->preferences->getInt(kBreakerKey);
        // A stored value outside the valid range is treated as no breaker at all.
        if (!value || *value > kMaxEpochMs || *value < -kMaxEpochMs) return std::nullopt;
        return value;
    } catch (...) {
        return std::nullopt;
    }
}

void NodeSelection::saveBreakerUntil(qint64 ms) const {
    if (!deps_ || !deps_->preferences) return;
    try {
        deps_->preferences->setInt(kBreakerKey, ms);
    } catch (...) {
        // The breaker still holds for this run.
    }
}

}  // namespace orvo
