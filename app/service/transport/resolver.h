#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtNetwork/QHostAddress>

#include <qcoro/qcorotask.h>

#include <memory>

namespace orvo {

struct ResolveResult {
    QList<QHostAddress> addresses;  // empty on failure
    QString error;                  // empty on success
    bool ok() const { return !addresses.isEmpty(); }
};

// DNS look-ups of the application code go through this seam, so tests can answer
// names themselves (and add latency) without touching any real resolver.
class Resolver {
public:
    virtual ~Resolver() = default;
    virtual QCoro::Task<ResolveResult> lookup(QString host) = 0;

    // The process-wide resolver (the system's unless replaced).
    static Resolver &instance();
    // Replaces it; nullptr restores the system resolver. The caller keeps ownership.
    static void setInstance(Resolver *resolver);
};

// The operating system's resolver, through QHostInfo.
class SystemResolver : public Resolver {
public:
    QCoro::Task<ResolveResult> lookup(QString host) override;
};

}  // namespace orvo
