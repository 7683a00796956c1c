#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>

#include <optional>

namespace orvo::platform {
class Messenger;
}

namespace orvo {

class LocalizationScope;

// Keeps the window's title equal to the product name in the interface language: when
// the language changes, the runner is asked over "hestral/branding" to set the new name.
// The root owns one; a title is sent on the event-loop turn after the change, and only
// when no newer change came in between.
class WindowTitleSync : public QObject {
    Q_OBJECT

public:
    static const QString channelName;  // "hestral/branding"
    static const QString methodName;   // "setTitle"

    // Takes the current title at once; it is sent after the turn.
    WindowTitleSync(platform::Messenger *messenger, LocalizationScope *scope, QObject *parent = nullptr);

    // The last product name seen (none before a scope gave one).
    const std::optional<QString> &lastTitle() const { return lastTitle_; }

private:
    void update();
    void sendTitle(const QString &title);

    QPointer<platform::Messenger> messenger_;
    LocalizationScope *scope_;
    std::optional<QString> lastTitle_;
};

}  // namespace orvo
