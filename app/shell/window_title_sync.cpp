/*
 * Passes the product name to the runner as the window title. The constructor and the scope's
 * changed signal both lead to update(), which records a new name in lastTitle_ and queues
 * sendTitle() for a later event-loop turn. That starts invokeSetTitle() as a detached task, where
 * an error answer turns into an exception.
 */
#include "app/shell/window_title_sync.h"

#include "app/l10n/app_localizations.h"
#include "app/l10n/localization_scope.h"
#include "app/service/core/detached.h"
#include "platform/engine/messenger.h"
#include "platform/engine/method_channel.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>

#include <stdexcept>

namespace orvo {

const QString WindowTitleSync::channelName = QStringLiteral("hestral/branding");
const QString WindowTitleSync::methodName = QStringLiteral("setTitle");

namespace {

// The runner's error answer, as the unhandled-error report shows it.
class TitleChannelError : public std::runtime_error {
public:
    // Both values go in through one arg() call, so a "%2" inside the error code stays plain text.
    explicit TitleChannelError(const platform::MethodError &error)
        : std::runtime_error(QStringLiteral("setTitle failed: %1: %2")
                                 .arg(error.code, error.message)
                                 .toStdString()) {}
};

// The title is taken by value because the coroutine can outlive its caller's string while it waits
// for the answer.
QCoro::Task<void> invokeSetTitle(platform::Messenger *messenger, QString title) {
    const platform::MethodChannel channel(messenger, WindowTitleSync::channelName);
    const QVariant argument(title);
    const platform::MethodResult result = co_await channel.invokeMethod(WindowTitleSync::methodName, argument);
    // Without the runner (another embedding) nobody answers: the window keeps its title.
    if (result.isError()) throw TitleChannelError(result.error());
}

}  // namespace

WindowTitleSync::WindowTitleSync(platform::Messenger *messenger, LocalizationScope *scope, QObject *parent)
    : QObject(parent), messenger_(messenger), scope_(scope) {
    if (scope_) connect(scope_, &LocalizationScope::changed, this, &WindowTitleSync::update);
    update();
}

void WindowTitleSync::update() {
    if (!scope_) return;
    const auto strings = scope_->localizations();
    if (!strings) return;
    const QString title = strings->appName();
    if (lastTitle_ == title) return;
    // Recorded before the send, since sendTitle() compares against it: if the name goes from A to
    // B in one turn, the send queued for A finds B here and drops out.
    lastTitle_ = title;
    // With this as the context object, the queued call is discarded if the object is destroyed
    // first.
    QTimer::singleShot(0, this, [this, title] { sendTitle(title); });
}

void WindowTitleSync::sendTitle(const QString &title) {
    // A newer change in the same turn has its own send.
    if (lastTitle_ != title || !messenger_) return;
    detached(QStringLiteral("WindowTitleSync"), invokeSetTitle(messenger_, title));
}

}  // namespace orvo
