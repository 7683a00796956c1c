/*
 * Measures how long a server takes to accept a TCP connection, optionally confirms it with a TLS
 * handshake on the same socket, and keeps the verdicts for a limited time. cappedProbe unpacks a
 * node and hands it to probeNode, which runs connecting, loading the TLS configuration and the
 * handshake one after another, each as a race that an abort can end. Failures come back as codes
 * in the ProbeResult. ProbeRecords reduces a result to a verdict and stamps it with time and
 * network generation, which decide whether it is still handed out.
 */
#include "app/vpn/node_probe.h"

#include "app/service/core/clock.h"
#include "app/service/transport/shared_http_client.h"
#include "app/service/core/timings.h"
#include "app/vpn/outbound_index.h"
#include "app/vpn/probe_socket.h"

#include <QtCore/QElapsedTimer>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QSslConfiguration>
#include <QtNetwork/QSslSocket>

namespace orvo {

// An absent tlsOk compares unequal to false, so a probe without TLS passes on its latency alone. A
// latency of 80 with tlsOk false becomes unavailable, and the 80 is dropped.
NodeLatency NodeLatency::fromProbe(const ProbeResult &result) {
    if (result.latencyMs && result.tlsOk != false) return {true, result.latencyMs};
    return {false, std::nullopt};
}

void ProbeRecords::store(const std::string &key, const ProbeResult &result) {
    records_[key] = ProbeRecord{NodeLatency::fromProbe(result), Clock::nowMs(), generation_};
}

void ProbeRecords::networkChanged() {
    ++generation_;
    records_.clear();
}

// Stale records are skipped, not erased. A record whose age equals the limit exactly still counts.
std::map<std::string, NodeLatency> ProbeRecords::freshResults() const {
    const qint64 now = Clock::nowMs();
    const qint64 limit = Timings::current().probeFreshness.count();
    std::map<std::string, NodeLatency> out;
    for (const auto &[key, record] : records_) {
        if (record.generation != generation_ || now - record.measuredAtMs > limit) continue;
        out[key] = record.verdict;
    }
    return out;
}

// Removes the newest records and keeps the older ones: with a window of 10000 ms at time 100000, a
// record from 95000 goes and one from 90000 stays.
void ProbeRecords::dropRecentResults() {
    const qint64 cutoff = Clock::nowMs() - Timings::current().probeRecentDrop.count();
    std::erase_if(records_, [cutoff](const auto &entry) { return entry.second.measuredAtMs > cutoff; });
}

namespace {

// Name resolution through the resolver seam, then the addresses in order.
QCoro::Task<bool> connectTcp(std::shared_ptr<QSslSocket> socket, QString server, quint16 port) {
    // Resolution runs inside the same race as connecting, so a slow lookup uses up the connect
    // timeout and counts in the measured latency.
    QList<QHostAddress> addresses = co_await NodeProbe::resolveHost(std::move(server));
    co_return co_await NodeProbe::connectAny(std::move(socket), std::move(addresses), port);
}

QCoro::Task<bool> handshake(std::shared_ptr<QSslSocket> socket, QString serverName, QSslConfiguration config) {
    socket->setSslConfiguration(config);
    // The certificate is checked against this name, not against the address the socket was
    // connected to.
    socket->setPeerVerifyName(serverName);
    // Requested before encryption starts, so that an outcome signalled early is not missed.
    auto encrypted = NodeProbe::socketOutcome(socket, true);
    socket->startClientEncryption();
    co_return co_await std::move(encrypted);
}

// Carries neither latency nor TLS verdict, so NodeLatency::fromProbe turns it into unavailable.
ProbeResult failed(const char *code) { return ProbeResult{std::nullopt, std::nullopt, QString::fromLatin1(code)}; }

ProbeStopwatch::Factory &stopwatchFactory() {
    static ProbeStopwatch::Factory factory;
    return factory;
}

}  // namespace

ProbeStopwatch::Reading ProbeStopwatch::start(const QString &server) {
    if (const auto &factory = stopwatchFactory()) return factory(server);
    // Shared ownership keeps the timer alive for as long as any copy of the returned reading
    // function exists.
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    return [timer] { return timer->elapsed(); };
}

void ProbeStopwatch::setFactoryForTesting(Factory factory) { stopwatchFactory() = std::move(factory); }

namespace NodeProbe {

QCoro::Task<QSslConfiguration> tlsConfiguration(QStringList alpn) {
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    // A configuration with authorities of its own stops loading the system's on demand,
    // so extra authorities come with the system's, never instead of them.
    if (!HttpClientSettings::current().extraCaCertificates.isEmpty())
        config.setCaCertificates(co_await HttpClientSettings::trustedAuthorities());
    if (!alpn.isEmpty()) {
        QList<QByteArray> protocols;
        for (const auto &p : alpn) protocols.append(p.toUtf8());
        config.setAllowedNextProtocols(protocols);
    }
    co_return config;
}

QCoro::Task<ProbeResult> probeNode(QString server, int port, std::shared_ptr<AbortSignal> signal, QStringList alpn,
                                   std::optional<QString> serverName) {
    // Also makes the later cast to quint16 lossless; 0 and 65536 are both refused here.
    if (server.isEmpty() || port < 1 || port > 65535) co_return failed("tcp_error");
    if (!signal) signal = std::make_shared<AbortSignal>();
    // The system's authorities are read while the connection is made, not after it.
    const bool tlsWanted = serverName && !serverName->isEmpty();
    if (tlsWanted && !HttpClientSettings::current().extraCaCertificates.isEmpty())
        HttpClientSettings::preloadSystemAuthorities();

    const auto stopwatch = ProbeStopwatch::start(server);
    // The connection attempt, the TCP connection and the TLS session share one socket.
    auto socket = std::make_shared<QSslSocket>();
    const SocketAbortLink link(socket, signal);
    const auto &aborted = link.aborted();
    const auto dispose = link.closeLate();

    ProbeResult result;
    auto tcp = co_await race<bool>(connectTcp(socket, server, quint16(port)), Timings::current().probeTcpConnect,
                                   aborted, dispose);
    // A race that ended without an error may still carry false or no value; both become an error,
    // so the branches below need to test only tcp.error.
    if (!tcp.error && !tcp.value.value_or(false)) tcp.error = QStringLiteral("error");
    if (tcp.error) {
        link.close();
        if (*tcp.error == QLatin1String("timeout"))
            result = failed("tcp_timeout");
        else if (*tcp.error == QLatin1String("aborted") || signal->isAborted())
            result = failed("aborted");
        else
            result = failed("tcp_error");
    } else {
        // Read before any TLS work, so the latency covers the connection only.
        const int latency = int(stopwatch());
        if (!tlsWanted) {
            link.close();
            result = ProbeResult{latency, std::nullopt, std::nullopt};
        } else {
            // Waiting for the authorities is neither connect time nor handshake time; an
            // abort still ends it.
            const auto config = co_await race<QSslConfiguration>(tlsConfiguration(alpn), std::nullopt, aborted, {});
            // If the configuration did not arrive, its error stands as the TLS outcome and no
            // handshake is started.
            RaceOutcome<bool> tls{config.error, std::nullopt};
            if (config.value)
                tls = co_await race<bool>(handshake(socket, *serverName, *config.value),
                                          Timings::current().probeTlsHandshake, aborted, dispose);
            if (!tls.error && !tls.value.value_or(false)) tls.error = QStringLiteral("error");
            link.close();
            // A failed or timed-out handshake keeps the measured latency beside tlsOk false, while
            // an abort discards it, since it says nothing about the server.
            if (!tls.error)
                result = ProbeResult{latency, true, std::nullopt};
            else if (*tls.error == QLatin1String("aborted"))
                result = failed("aborted");
            else if (*tls.error == QLatin1String("timeout"))
                result = ProbeResult{latency, false, QStringLiteral("tls_timeout")};
            else
                result = ProbeResult{latency, false, QStringLiteral("tls_error")};
        }
    }
    co_return result;
}

QCoro::Task<ProbeResult> cappedProbe(OutboundNode node, std::shared_ptr<AbortSignal> signal) {
    // Elapsed time is taken from the wall clock and from a steady timer, because a steady timer
    // may stand still while the device sleeps.
    const qint64 wallStart = Clock::nowMs();
    QElapsedTimer stopwatch;
    stopwatch.start();
    QStringList alpn;
    for (const auto &p : node.alpn) alpn.append(QString::fromStdString(p));
    std::optional<QString> sni;
    if (node.sni) sni = QString::fromStdString(*node.sni);
    // Clamping before the narrowing keeps a huge port invalid: 4294967739 would otherwise shrink
    // to 443, but as 65536 it is refused by probeNode.
    const auto result = co_await probeNode(QString::fromStdString(node.server), int(std::min<std::int64_t>(node.port, 65536)),
                                           std::move(signal), alpn, sni);
    const qint64 cap = Timings::current().probeJob.count();
    // Checked only after the probe has ended: it does not cut the probe short but discards a
    // result, even a good one, that took longer than the cap.
    if (stopwatch.elapsed() > cap || Clock::nowMs() - wallStart > cap) co_return failed("aborted");
    co_return result;
}

}  // namespace NodeProbe
}  // namespace orvo
