#pragma once

#include "app/vpn/cancel_token.h"
#include "app/vpn/zones.h"

#include <QtCore/QString>
#include <QtCore/QtGlobal>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace orvo {

// Latency of the zone list's servers: one TCP connection to port 443 of each server's
// host, through the process-wide probe queue alongside the node probes.
namespace NodeProbe {

constexpr quint16 kPingPort = 443;

// The queue key under which every caller pinging the host shares one job.
QString pingKey(const QString &host, quint16 port = kPingPort);

// The host to ping for a server: its zone under the ping domain, else its address;
// empty when it has neither.
QString pingHostOf(const nlohmann::ordered_json &server);

// Whole milliseconds of name resolution and TCP connect, or nothing when the host is
// empty, the connection fails or times out, or the token is cancelled first.
QCoro::Task<std::optional<int>> pingHost(QString host, std::shared_ptr<CancelToken> token,
                                         quint16 port = kPingPort);

using PingCallback = std::function<void(const ServerRef &server, std::optional<int> latencyMs)>;

// Pings every server at once, countries taking turns in the queue, and reports each one
// as it ends. Completes when all have ended; after the token is cancelled nothing more
// is reported.
QCoro::Task<void> pingServers(std::vector<ServerRef> servers, std::shared_ptr<CancelToken> token,
                              PingCallback onResult, quint16 port = kPingPort);

}  // namespace NodeProbe
}  // namespace orvo
