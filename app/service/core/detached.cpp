/*
 * Turns a stored exception into text for the log and adapts tasks without a value to the timeout
 * template.
 */
#include "app/service/core/detached.h"

#include <QtCore/QDebug>

#include <stdexcept>

namespace orvo {

QString exceptionText(std::exception_ptr error) {
    try {
        // Rethrowing is the way to reach the stored object; a null pointer skips it and falls
        // through to the default text.
        if (error) std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return QStringLiteral("unknown error");
}

namespace detail {
void logDetachedFailure(const QString &what, std::exception_ptr error) {
    qWarning().noquote() << QStringLiteral("[%1] background task failed: %2").arg(what, exceptionText(error));
}

namespace {
QCoro::Task<bool> asBool(QCoro::Task<void> task) {
    co_await std::move(task);
    co_return true;
}
}  // namespace
}  // namespace detail

QCoro::Task<bool> withTimeout(QCoro::Task<void> task, std::chrono::milliseconds limit, QString what) {
    // The bool only marks completion, so an empty optional can mean nothing but a timeout.
    auto done = co_await withTimeout<bool>(detail::asBool(std::move(task)), limit, what);
    co_return done.has_value();
}

}  // namespace orvo
