/*
 * Looks up host names through QHostInfo and turns its callback into an awaitable result. The
 * process-wide resolver is the system one unless a replacement has been set.
 */
#include "app/service/transport/resolver.h"

#include "app/service/core/shared_result.h"

#include <QtNetwork/QHostInfo>

namespace orvo {
namespace {
Resolver *overridden = nullptr;
}

Resolver &Resolver::instance() {
    static SystemResolver system;
    return overridden ? *overridden : system;
}

void Resolver::setInstance(Resolver *resolver) { overridden = resolver; }

QCoro::Task<ResolveResult> SystemResolver::lookup(QString host) {
    SharedResult<ResolveResult> result;
    // Owned by the coroutine: if the task is destroyed while waiting, the context goes with it and
    // QHostInfo no longer calls back.
    auto context = std::make_unique<QObject>();
    QHostInfo::lookupHost(host, context.get(), [result](const QHostInfo &info) mutable {
        ResolveResult r;
        if (info.error() == QHostInfo::NoError) r.addresses = info.addresses();
        // A lookup that succeeds without any address also counts as failed, so an empty list
        // always comes with an error text.
        if (r.addresses.isEmpty())
            r.error = info.error() == QHostInfo::HostNotFound ? QStringLiteral("Host not found")
                                                              : QStringLiteral("Host lookup failed");
        result.set(r);
    });
    auto answer = co_await result.wait();
    co_return answer.value_or(ResolveResult{{}, QStringLiteral("Host lookup failed")});
}

}  // namespace orvo
