/*
 * Routes messages to one process-wide messenger, or to the log while none is installed. The typed
 * helpers only choose a type and a duration and end in the virtual show, so an implementation
 * overrides that one method. Durations not given by the caller are read from Timings at each call.
 */
#include "app/service/core/messenger.h"

#include "app/service/core/timings.h"

#include <QtCore/QDebug>

namespace orvo {
namespace {

// Nothing can be shown before the shell exists: the text is kept in the log instead.
class LogMessenger final : public DornMessenger {
public:
    void show(QObject *, const QString &message, DornMessengerType, std::chrono::milliseconds,
              std::optional<MessengerAction>) override {
        qInfo().noquote() << QStringLiteral("[DornMessenger] No context available to show message: ") + message;
    }
};

// Built on first use and kept for the process, so current() can return a reference even before
// install() has run.
LogMessenger &fallback() {
    static LogMessenger messenger;
    return messenger;
}

// Not owned and not synchronized: whoever installs a messenger must install null or another one
// before destroying it, and must not do so while another thread calls current().
DornMessenger *installed = nullptr;

}  // namespace

QString toString(DornMessengerType type) {
    switch (type) {
    case DornMessengerType::info: return QStringLiteral("DornMessengerType.info");
    case DornMessengerType::success: return QStringLiteral("DornMessengerType.success");
    case DornMessengerType::warning: return QStringLiteral("DornMessengerType.warning");
    case DornMessengerType::error: return QStringLiteral("DornMessengerType.error");
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer.
    return QStringLiteral("DornMessengerType.info");
}

void DornMessenger::error(QObject *context, const QString &message) {
    show(context, message, DornMessengerType::error, Timings::current().messengerShow, std::nullopt);
}

void DornMessenger::success(QObject *context, const QString &message) {
    show(context, message, DornMessengerType::success, Timings::current().messengerShow, std::nullopt);
}

void DornMessenger::warning(QObject *context, const QString &message,
                            std::optional<std::chrono::milliseconds> duration) {
    show(context, message, DornMessengerType::warning, duration.value_or(Timings::current().messengerShow),
         std::nullopt);
}

void DornMessenger::info(QObject *context, const QString &message, std::optional<MessengerAction> action,
                         std::optional<std::chrono::milliseconds> duration) {
    show(context, message, DornMessengerType::info, duration.value_or(Timings::current().messengerInfoShow),
         std::move(action));
}

DornMessenger &DornMessenger::current() { return installed ? *installed : fallback(); }

void DornMessenger::install(DornMessenger *messenger) { installed = messenger; }

}  // namespace orvo
