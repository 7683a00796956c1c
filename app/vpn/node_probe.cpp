#include "app/vpn/node_probe.h"

#include "app/service/core/clock.h"
#include "app/service/transport/resolver.h"
#include "app/service/transport/shared_http_client.h"
#include "app/service/core/timings.h"
#include "app/vpn/outbound_index.h"

#include <QtCore/QElapsedTimer>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QSslConfiguration>
#include <QtNetwork/QSslSocket>

#include <stdexcept>

namespace orvo {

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

void ProbeRecords::dropRecentResults() {
    const qint64 cutoff = Clock::nowMs() - Timings::current().probeRecentDrop.count();
    std::erase_if(records_, [cutoff](const auto &entry) { return entry.second.measuredAtMs > cutoff; });
}

namespace {

// Waits for one of the socket's outcomes: connected (or encrypted) is true; an error,
// refused certificate or a drop to unconnected is false.
QCoro::Task<bool> socketOutcome(std::shared_ptr<QSslSocket> socket, bool tls) {
    SharedResult<bool> outcome;
    QObject context;
    if (tls)
        QObject::connect(socket.get(), &QSslSocket::encrypted, &context, [outcome]() mutable { outcome.set(true); });
    else
        QObject::connect(socket.get(), &QAbstractSocket::connected, &context, [outcome]() mutable { outcome.set(true); });
    QObject::connect(socket.get(), &QAbstractSocket::errorOccurred, &context,
                     [outcome](QAbstractSocket::SocketError) mutable { outcome.set(false); });
    QObject::connect(socket.get(), &QAbstractSocket::stateChanged, &context,
                     [outcome](QAbstractSocket::SocketState s) mutable {
                         if (s == QAbstractSocket::UnconnectedState) outcome.set(false);
                     });
    if (tls)
        QObject::connect(socket.get(), &QSslSocket::sslErrors, &context,
                         [outcome](const QList<QSslError> &) mutable { outcome.set(false); });
    const auto result = co_await outcome.wait();
    co_return result.value_or(false);
}

// Name resolution through the resolver seam, then the addresses in order.
QCoro::Task<bool> connectTcp(std::shared_ptr<QSslSocket> socket, QString server, quint16 port) {
    QList<QHostAddress> addresses;
    if (QHostAddress literal; literal.setAddress(server)) {
        addresses = {literal};
    } else {
        const auto resolved = co_await Resolver::instance().lookup(server);
        if (!resolved.ok()) throw std::runtime_error("name resolution failed");
        addresses = resolved.addresses;
    }
    for (const auto &address : addresses) {
        if (socket->property("orvoProbeClosed").toBool()) break;
        auto connected = socketOutcome(socket, false);
        socket->connectToHost(address, port);
        if (co_await std::move(connected)) co_return true;
        socket->abort();
    }
    throw std::runtime_error("connection failed");
}

QCoro::Task<bool> handshake(std::shared_ptr<QSslSocket> socket, QString serverName, QSslConfiguration config) {
    socket->setSslConfiguration(config);
    socket->setPeerVerifyName(serverName);
    auto encrypted = socketOutcome(socket, true);
    socket->startClientEncryption();
    if (!co_await std::move(encrypted)) throw std::runtime_error("handshake failed");
    co_return true;
}

ProbeResult failed(const char *code) { return ProbeResult{std::nullopt, std::nullopt, QString::fromLatin1(code)}; }

ProbeStopwatch::Factory &stopwatchFactory() {
    static ProbeStopwatch::Factory factory;
    return factory;
}

}  // namespace

ProbeStopwatch::Reading ProbeStopwatch::start(const QString &server) {
    if (const auto &factory = stopwatchFactory()) return factory(server);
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
    if (server.isEmpty() || port < 1 || port > 65535) co_return failed("tcp_error");
    if (!signal) signal = std::make_shared<AbortSignal>();
    // The system's authorities are read while the connection is made, not after it.
    const bool tlsWanted = serverName && !serverName->isEmpty();
    if (tlsWanted && !HttpClientSettings::current().extraCaCertificates.isEmpty())
        HttpClientSettings::preloadSystemAuthorities();

    const auto stopwatch = ProbeStopwatch::start(server);
    auto socket = std::make_shared<QSslSocket>();
    // One socket carries the connection attempt, the TCP connection and the TLS session,
    // so closing it cleans up whichever stage is under way.
    const auto cleanUp = [socket] {
        socket->setProperty("orvoProbeClosed", true);
        socket->abort();
    };
    auto aborted = std::make_shared<AbortSignal>();
    const auto abortId = signal->onAbort([cleanUp, aborted] {
        cleanUp();
        aborted->abort();
    });
    const auto dispose = [cleanUp](bool) { cleanUp(); };

    ProbeResult result;
    const auto tcp = co_await race<bool>(connectTcp(socket, server, quint16(port)), Timings::current().probeTcpConnect,
                                         aborted, dispose);
    if (tcp.error) {
        cleanUp();
        if (*tcp.error == QLatin1String("timeout"))
            result = failed("tcp_timeout");
        else if (*tcp.error == QLatin1String("aborted") || signal->isAborted())
            result = failed("aborted");
        else
            result = failed("tcp_error");
    } else {
        const int latency = int(stopwatch());
        if (!tlsWanted) {
            cleanUp();
            result = ProbeResult{latency, std::nullopt, std::nullopt};
        } else {
            // Waiting for the authorities is neither connect time nor handshake time; an
            // abort still ends it.
            const auto config = co_await race<QSslConfiguration>(tlsConfiguration(alpn), std::nullopt, aborted, {});
            RaceOutcome<bool> tls{config.error, std::nullopt};
            if (config.value)
                tls = co_await race<bool>(handshake(socket, *serverName, *config.value),
                                          Timings::current().probeTlsHandshake, aborted, dispose);
            cleanUp();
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
    if (abortId) signal->remove(abortId);
    co_return result;
}

QCoro::Task<ProbeResult> cappedProbe(OutboundNode node, std::shared_ptr<AbortSignal> signal) {
    const qint64 wallStart = Clock::nowMs();
    QElapsedTimer stopwatch;
    stopwatch.start();
    QStringList alpn;
    for (const auto &p : node.alpn) alpn.append(QString::fromStdString(p));
    std::optional<QString> sni;
    if (node.sni) sni = QString::fromStdString(*node.sni);
    const auto result = co_await probeNode(QString::fromStdString(node.server), int(std::min<std::int64_t>(node.port, 65536)),
                                           std::move(signal), alpn, sni);
    const qint64 cap = Timings::current().probeJob.count();
    if (stopwatch.elapsed() > cap || Clock::nowMs() - wallStart > cap) co_return failed("aborted");
    co_return result;
}

}  // namespace NodeProbe
}  // namespace orvo
