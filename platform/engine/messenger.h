#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <functional>
#include <memory>

namespace orvo::platform {

// How a message sent to the platform side ended.
enum class ReplyStatus {
    Answered,   // the handler answered; the bytes are its reply
    NoHandler,  // nothing is registered under the channel name
    Dropped,    // the handler let go of the call without answering
};

using ReplyCallback = std::function<void(ReplyStatus, const QByteArray &)>;

// The handler's side of one message. Answer once; copies share the answer. When the
// last copy goes away unanswered, the sender is told the call was dropped, so no
// caller waits for ever.
class PendingReply {
public:
    explicit PendingReply(ReplyCallback callback);
    void send(const QByteArray &reply) const;
    bool answered() const;

private:
    friend class Messenger;
    void finish(ReplyStatus status, const QByteArray &reply) const;

    struct State;
    std::shared_ptr<State> state_;
};

// The named-channel messenger between the application code and the platform side.
// Delivery is always asynchronous on the event loop of the thread that owns the
// messenger, as a platform messenger would deliver it; replies reach the sender on
// the application's main thread.
class Messenger : public QObject {
    Q_OBJECT
public:
    using PlatformHandler = std::function<void(const QByteArray &message, PendingReply reply)>;
    using AppHandler = std::function<void(const QByteArray &message)>;

    explicit Messenger(QObject *parent = nullptr);
    ~Messenger() override;

    // Platform side: answers messages sent on the channel. An empty handler removes it.
    void setPlatformHandler(const QString &channel, PlatformHandler handler);
    bool hasPlatformHandler(const QString &channel) const;
    void sendToPlatform(const QString &channel, const QByteArray &message, ReplyCallback reply);

    // Application side: receives messages that the platform pushes (events).
    void setAppHandler(const QString &channel, AppHandler handler);
    void sendToApp(const QString &channel, const QByteArray &message);

    // The application side's current listen per event channel: the token of the listen
    // that owns the channel's app handler (set false when it ends).
    std::shared_ptr<bool> replaceListenToken(const QString &channel, std::shared_ptr<bool> token);
    bool ownsListen(const QString &channel, const std::shared_ptr<bool> &token) const;
    void releaseListen(const QString &channel, const std::shared_ptr<bool> &token);

private:
    QHash<QString, std::shared_ptr<bool>> listenTokens_;
    QHash<QString, std::shared_ptr<PlatformHandler>> platformHandlers_;
    QHash<QString, std::shared_ptr<AppHandler>> appHandlers_;
};

}  // namespace orvo::platform
