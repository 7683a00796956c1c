/*
 * Records how long after a shared start time each label was first marked, and logs it. Everything
 * sits in one process-wide state: reset empties it and restarts the clock, mark fills it, and the
 * lookups read it.
 */
#include "app/service/core/startup_trace.h"

#include "app/service/core/clock.h"

#include <QtCore/QHash>
#include <QtCore/QStringList>

Q_LOGGING_CATEGORY(lcStartupTrace, "StartupTrace")

namespace orvo {
namespace {
struct TraceState {
    QStringList order;
    QHash<QString, qint64> marks;
    QHash<QString, QString> details;
    std::optional<qint64> startedAt;
};

TraceState &state() {
    static TraceState s;
    return s;
}
}  // namespace

void StartupTrace::reset() {
    auto &s = state();
    s.order.clear();
    s.marks.clear();
    s.details.clear();
    s.startedAt = Clock::monotonicMs();
}

void StartupTrace::mark(const QString &label, const std::optional<QString> &detail) {
    auto &s = state();
    // A repeated label keeps its first time; the new detail is dropped and nothing is logged.
    if (s.marks.contains(label)) return;
    // Without an earlier reset the first mark starts the clock itself, so it lands at about 0 ms.
    if (!s.startedAt) s.startedAt = Clock::monotonicMs();
    const qint64 elapsed = Clock::monotonicMs() - *s.startedAt;
    s.order.append(label);
    s.marks.insert(label, elapsed);
    QString line = QStringLiteral("+%1 ms  %2").arg(elapsed).arg(label);
    if (detail) {
        s.details.insert(label, *detail);
        line += QStringLiteral("  (%1)").arg(*detail);
    }
    qCInfo(lcStartupTrace).noquote() << line;
}

bool StartupTrace::has(const QString &label) { return state().marks.contains(label); }

std::optional<qint64> StartupTrace::elapsedAt(const QString &label) {
    auto &s = state();
    auto it = s.marks.constFind(label);
    // An unknown label gives nothing rather than 0, since 0 ms is a valid mark.
    if (it == s.marks.constEnd()) return std::nullopt;
    return *it;
}

}  // namespace orvo
