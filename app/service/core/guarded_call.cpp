/*
 * Holds the non-template helpers of runGuarded: the time-out text, the failure display and the
 * adapter for calls without a value.
 */
#include "app/service/core/guarded_call.h"

#include "app/service/core/messenger.h"

#include <QtCore/QDebug>

namespace orvo {

QString guardedTimeoutText() { return QStringLiteral("Request timed out. Please try again."); }

namespace detail {

void reportGuardedFailure(const QPointer<QObject> &view, bool show, const QString &text) {
    // The view may have been destroyed while the call was awaited; the QPointer is null then.
    if (!show || view.isNull()) return;
    try {
        DornMessenger::current().error(view.data(), text);
    } catch (...) {
        qWarning().noquote() << QStringLiteral("[DornMessenger] failed to show a message: ") +
                                    exceptionText(std::current_exception());
    }
}

QCoro::Task<Done> asMarker(QCoro::Task<void> task) {
    co_await std::move(task);
    co_return Done{};
}

}  // namespace detail
}  // namespace orvo
