#pragma once

#include "app/service/core/detached.h"
#include "app/service/core/shared_result.h"
#include "app/vpn/cancel_token.h"
#include "app/vpn/outbound_index.h"

#include <QtCore/QMetaType>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

class QSslConfiguration;

namespace orvo {

// The outcome of one node probe. A success has no error code.
struct ProbeResult {
    std::optional<int> latencyMs;  // whole milliseconds of name resolution and TCP connect
    std::optional<bool> tlsOk;     // nothing when no TLS handshake was made
    std::optional<QString> error;  // "tcp_error", "tcp_timeout", "tls_timeout", "tls_error", "aborted"

    bool operator==(const ProbeResult &) const = default;
};

// The stored verdict of a probe.
struct NodeLatency {
    bool ok = false;
    std::optional<int> latencyMs;  // present exactly when ok

    // ok with the latency when it was measured and TLS did not fail (TCP-only counts).
    static NodeLatency fromProbe(const ProbeResult &result);
    bool operator==(const NodeLatency &) const = default;
};

struct ProbeRecord {
    NodeLatency verdict;
    qint64 measuredAtMs = 0;  // wall clock when stored
    int generation = 0;       // network generation when stored
};

// Probe records per probe key. Only fresh records of the current network generation count.
class ProbeRecords {
public:
    void store(const std::string &key, const ProbeResult &result);
    // A changed network makes every record meaningless.
    void networkChanged();
    int generation() const { return generation_; }
    const std::map<std::string, ProbeRecord> &records() const { return records_; }

    std::map<std::string, NodeLatency> freshResults() const;
    // Records of the last few seconds may have been measured while the path was changing.
    void dropRecentResults();

private:
    std::map<std::string, ProbeRecord> records_;
    int generation_ = 0;
};

template <typename T>
struct RaceOutcome {
    std::optional<QString> error;  // "timeout", "aborted" or "error"
    std::optional<T> value;
};

namespace detail {
template <typename T>
QCoro::Task<void> feedRace(QCoro::Task<T> future, SharedResult<RaceOutcome<T>> result,
                           std::function<void(T)> lateValueDisposer) {
    std::optional<T> value;
    try {
        value = co_await std::move(future);
    } catch (...) {
        result.set(RaceOutcome<T>{QStringLiteral("error"), std::nullopt});
        co_return;
    }
    if (!result.set(RaceOutcome<T>{std::nullopt, *value}) && lateValueDisposer) {
        try {
            lateValueDisposer(std::move(*value));
        } catch (...) {
        }
    }
}
}  // namespace detail

// The stopwatch a probe measures its latency with: a monotonic timer. Tests install one
// that reads the latency they scripted for the server, so a pause of a busy machine
// cannot swap the measured order of two nodes.
class ProbeStopwatch {
public:
    // Milliseconds since the measurement started.
    using Reading = std::function<qint64()>;
    using Factory = std::function<Reading(const QString &server)>;

    static Reading start(const QString &server);
    // Nothing: the real stopwatch again.
    static void setFactoryForTesting(Factory factory);
};

namespace NodeProbe {

// Races a future against a time-out and an abort event. A value that arrives after the
// race was decided goes to the disposer, so a socket that connects late is closed.
template <typename T>
QCoro::Task<RaceOutcome<T>> race(QCoro::Task<T> future, std::optional<std::chrono::milliseconds> timeout,
                                 std::shared_ptr<AbortSignal> abortEvent, std::function<void(T)> lateValueDisposer) {
    SharedResult<RaceOutcome<T>> result;
    QTimer timer;
    if (timeout) {
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, [result]() mutable {
            result.set(RaceOutcome<T>{QStringLiteral("timeout"), std::nullopt});
        });
        timer.start(*timeout);
    }
    std::optional<AbortSignal::Id> abortId;
    if (abortEvent) {
        const auto id = abortEvent->onAbort([result]() mutable {
            result.set(RaceOutcome<T>{QStringLiteral("aborted"), std::nullopt});
        });
        if (id) abortId = id;
    }
    detached(QStringLiteral("NodeProbe"), detail::feedRace<T>(std::move(future), result, std::move(lateValueDisposer)));
    auto outcome = co_await result.wait();
    timer.stop();
    if (abortId) abortEvent->remove(*abortId);
    co_return outcome ? *outcome : RaceOutcome<T>{QStringLiteral("error"), std::nullopt};
}

// What a probe's handshake uses: the peer verified against the trusted authorities, the
// ALPN list offered.
QCoro::Task<QSslConfiguration> tlsConfiguration(QStringList alpn);

// TCP connect to server and port, then, with a server name, a TLS handshake offering
// the ALPN list. Never fails: problems are result codes.
QCoro::Task<ProbeResult> probeNode(QString server, int port, std::shared_ptr<AbortSignal> signal, QStringList alpn,
                                   std::optional<QString> serverName);

// The task the probe pass queues for a node: its answer counts only when neither the
// stopwatch nor the wall clock moved past the job limit (a system sleep in between
// makes the measurement meaningless).
QCoro::Task<ProbeResult> cappedProbe(OutboundNode node, std::shared_ptr<AbortSignal> signal);

}  // namespace NodeProbe

}  // namespace orvo

Q_DECLARE_METATYPE(orvo::ProbeResult)
