#pragma once

// Endpoint and signpost settings whose every host is one the service double can serve.

#include "app/service/discovery/endpoint_discovery.h"
#include "app/service/discovery/signposts.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

namespace orvo::test {

// A seed of the pool: the label of an endpoint "api.<label>.orvo.test".
inline QString seedOf(const QByteArray &label) { return QString::fromLatin1(label.toBase64()); }

// The verification key a good endpoint answers.
inline const QByteArray kGoodKey = R"({"code":0,"message":"ok","data":{"id":"k1","key":"AAAA"}})";

// Endpoints under "orvo.test" with three fallback seeds.
inline EndpointSettings seededEndpointSettings(QString overrideText = {}) {
    return {QStringLiteral("api"), QStringLiteral("orvo.test"), {seedOf("fbone"), seedOf("fbtwo"), seedOf("fbthree")},
            std::move(overrideText)};
}

// Every signpost of a discovery run, with the proxy mirrors a suite lists.
inline SignpostSettings signpostSettings(QList<ProxyMirror> proxyMirrors) {
    SignpostSettings s;
    s.networkCheckHost = QStringLiteral("check.test");
    s.cdnTraceHost = QStringLiteral("trace.test");
    s.shortLink = QStringLiteral("https://short.test/pool");
    s.shortenerName = QStringLiteral("Shorty");
    s.builtInCoordinates = {QStringLiteral("org"), QStringLiteral("repo"), QStringLiteral("main"), QStringLiteral("seeds.txt")};
    s.rawContentHost = QStringLiteral("raw.test");
    s.cdnMirrorHost = QStringLiteral("cdn.test");
    s.proxyMirrors = std::move(proxyMirrors);
    s.fallbackSeeds = seededEndpointSettings().fallbackSeeds;
    return s;
}

// Signposts on hosts the double never answers: a discovery run finds nothing through them.
inline SignpostSettings quietSignposts() {
    SignpostSettings s;
    s.networkCheckHost = QStringLiteral("check.test");
    s.cdnTraceHost = QStringLiteral("trace.test");
    s.rawContentHost = QStringLiteral("raw.test");
    s.cdnMirrorHost = QStringLiteral("cdn.test");
    return s;
}

}  // namespace orvo::test
