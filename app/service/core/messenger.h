#pragma once

#include <QtCore/QString>

#include <chrono>
#include <functional>
#include <optional>

class QObject;

namespace orvo {

enum class DornMessengerType { info, success, warning, error };

// "DornMessengerType.info" and so on.
QString toString(DornMessengerType type);

// The one button a message may carry.
struct MessengerAction {
    QString label;
    std::function<void()> callback;
};

// How results reach the user: a floating message in the view of a context, coloured and
// marked by its type. The service side only reports failures through it; the shell
// installs the visible form. Until one is installed (and in tests without a window)
// messages become diagnostic lines.
class DornMessenger {
public:
    virtual ~DornMessenger() = default;

    // context: a widget of the view the message belongs to, or null for the root view.
    virtual void show(QObject *context, const QString &message, DornMessengerType type,
                      std::chrono::milliseconds duration, std::optional<MessengerAction> action) = 0;

    // Shown for Timings::messengerShow.
    void error(QObject *context, const QString &message);
    void success(QObject *context, const QString &message);
    // Shown for the given time, Timings::messengerShow when none is given.
    void warning(QObject *context, const QString &message,
                 std::optional<std::chrono::milliseconds> duration = std::nullopt);
    // Shown for the given time, Timings::messengerInfoShow when none is given.
    void info(QObject *context, const QString &message, std::optional<MessengerAction> action = std::nullopt,
              std::optional<std::chrono::milliseconds> duration = std::nullopt);

    // The installed messenger, or the diagnostic-line fallback.
    static DornMessenger &current();
    // Installs the process-wide messenger (not owned); null puts the fallback back.
    static void install(DornMessenger *messenger);
};

}  // namespace orvo
