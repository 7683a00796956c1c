/*
 * Measures how far away servers are by timing name resolution plus one TCP connect. pingServers
 * starts a pingOne for each server, which takes its host from pingHostOf and awaits pingHost; that
 * hands a measure job to the shared probe queue under pingKey. The caller's CancelToken decides
 * whether results are still reported, while the AbortSignal the queue passes in stops a single
 * job. A failed ping travels as an empty value all the way to the callback.
 */
#include "app/vpn/server_ping.h"

#include "app/service/storage/app_config.h"
#include "app/service/core/timings.h"
#include "app/vpn/node_probe.h"
#include "app/vpn/probe_socket.h"
#include "app/vpn/probe_queue.h"

#include <QtCore/QElapsedTimer>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QTcpSocket>

#include <nlohmann/json.hpp>

#include <exception>

namespace orvo {
namespace {

// A missing member, a member that is not a string and a server that is not an object all give the
// empty string, so callers need only one check.
QString textMember(const nlohmann::ordered_json &object, const char *key) {
    if (!object.is_object()) return {};
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// The job's task: resolution first (bounded only by the job's own limit), then the
// connect with its own limit. The stopwatch covers both.
QCoro::Task<std::optional<int>> measure(QString host, quint16 port, std::shared_ptr<AbortSignal> signal) {
    // The link below needs a signal to watch, so a caller without one gets a signal that nobody
    // raises.
    if (!signal) signal = std::make_shared<AbortSignal>();
    QElapsedTimer stopwatch;
    stopwatch.start();
    auto socket = std::make_shared<QTcpSocket>();
    const NodeProbe::SocketAbortLink link(socket, signal);
    const auto &aborted = link.aborted();
    const auto closeLate = link.closeLate();

    std::optional<int> latency;
    // Left empty because a late address list holds nothing to release; a late connection does, so
    // the second race gets closeLate instead.
    const std::function<void(QList<QHostAddress>)> dropAddresses;
    const auto addresses = co_await NodeProbe::race<QList<QHostAddress>>(NodeProbe::resolveHost(host), std::nullopt,
                                                                         aborted, dropAddresses);
    // An abort can arrive while the name is being resolved, so it is checked again before a
    // connection is opened.
    if (!addresses.error && addresses.value && !addresses.value->isEmpty() && !aborted->isAborted()) {
        const auto tcp = co_await NodeProbe::race<bool>(NodeProbe::connectAny(socket, *addresses.value, port),
                                                        Timings::current().serverPingConnect, aborted, closeLate);
        // A race that ended without a value counts as not connected. A connect within the first
        // millisecond gives 0, which is a real latency and differs from no value.
        if (!tcp.error && tcp.value.value_or(false)) latency = int(stopwatch.elapsed());
    }
    link.close();
    co_return latency;
}

// The queue carries results as QVariant: an invalid one means no latency, while 0 stays a valid
// value.
QCoro::Task<QVariant> pingTask(QString host, quint16 port, std::shared_ptr<AbortSignal> signal) {
    const auto latency = co_await measure(std::move(host), port, std::move(signal));
    co_return latency ? QVariant(*latency) : QVariant();
}

// A null server or one without a host is still reported, with no latency, so the listener hears
// about every server.
QCoro::Task<void> pingOne(ServerRef server, std::shared_ptr<CancelToken> token, NodeProbe::PingCallback onResult,
                          quint16 port) {
    const QString host = server ? NodeProbe::pingHostOf(*server) : QString();
    std::optional<int> latency;
    if (!host.isEmpty()) latency = co_await NodeProbe::pingHost(host, token, port);
    // Checked after the wait, since the token may have been cancelled while the ping ran.
    if (token && token->isCancelled()) co_return;
    if (!onResult) co_return;
    // A failing listener must not cost the rest of the pass its results.
    try {
        onResult(server, latency);
    } catch (const std::exception &e) {
        qWarning("[Zones] ping result handler failed: %s", e.what());
    } catch (...) {
        qWarning("[Zones] ping result handler failed");
    }
}

}  // namespace

namespace NodeProbe {

// Host "a" on port 443 gives "tcp|a|443"; the port is part of the key so that pings to different
// ports do not share a result.
QString pingKey(const QString &host, quint16 port) {
    return QStringLiteral("tcp|") + host + QLatin1Char('|') + QString::number(port);
}

// The zone wins over the address when both are set. It is lower-cased first, so "DE" gives "de."
// followed by the ping domain.
QString pingHostOf(const nlohmann::ordered_json &server) {
    const QString zone = textMember(server, "zone");
    if (!zone.isEmpty()) return zone.toLower() + QLatin1Char('.') + AppConfig::current().pingDomain;
    return textMember(server, "addr");
}

// The task captures host and port by value because the queue may run it later. The token stays out
// of it and goes to the queue separately, as one job can serve several callers.
QCoro::Task<std::optional<int>> pingHost(QString host, std::shared_ptr<CancelToken> token, quint16 port) {
    if (host.isEmpty()) co_return std::nullopt;
    const ProbeQueue::Task task = [host, port](std::shared_ptr<AbortSignal> signal) {
        return pingTask(host, port, std::move(signal));
    };
    const QString key = pingKey(host, port);
    co_return co_await ProbeQueue::instance().runAs<int>(std::move(token), false, task, key);
}

QCoro::Task<void> pingServers(std::vector<ServerRef> servers, std::shared_ptr<CancelToken> token,
                              PingCallback onResult, quint16 port) {
    if (!token) token = std::make_shared<CancelToken>();
    std::vector<QCoro::Task<void>> pings;
    // A QCoro task starts running when it is created, so this loop starts all the pings in the
    // interleaved order; the next loop only waits for them, and its order delays no report.
    for (const auto &server : interleaveByCountry(servers)) pings.push_back(pingOne(server, token, onResult, port));
    for (auto &ping : pings) co_await std::move(ping);
}

}  // namespace NodeProbe
}  // namespace orvo
