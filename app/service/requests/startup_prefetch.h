#pragma once

#include <QtCore/QMap>
#include <QtCore/QString>

namespace orvo {

class EndpointDiscovery;

// Endpoints that answered the combined start-up prefetch as a route they do not offer.
// They are remembered for a day in discovery's preferences store, as a JSON object from
// endpoint URL to expiry (milliseconds since the epoch); there is no copy in memory.
inline const QString kNoBootstrapMemoryKey = QStringLiteral("hestral.orvovpn.v1.bootstrap_unsupported");
inline constexpr qint64 kNoBootstrapMemoryMs = 24 * 3'600'000;

// The stored entries; unreadable text gives none, and members that are not an integer
// expiry are left out.
QMap<QString, qint64> loadNoBootstrapMemory(const EndpointDiscovery &discovery);
// The endpoint has a live entry. An entry that ends more than a day ahead cannot have
// been written by us as it is: it is dropped and does not count.
bool isKnownNoBootstrap(EndpointDiscovery &discovery, const QString &endpoint);
// Remembers the endpoint for a day and prunes entries that are no longer live.
void rememberNoBootstrap(EndpointDiscovery &discovery, const QString &endpoint);
void forgetNoBootstrap(EndpointDiscovery &discovery, const QString &endpoint);

}  // namespace orvo
