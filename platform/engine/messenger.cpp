/*
 * Passes messages by channel name between application code and platform handlers, in both
 * directions. A send only queues a lambda on the messenger's thread; the handler is looked up when
 * that lambda runs, so the one registered at delivery counts. A message to the platform carries a
 * PendingReply, whose copies share one State that settles once and posts the sender's callback to
 * the main thread. The handler tables have no lock, so use them on the messenger's thread.
 */
#include "platform/engine/messenger.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QMetaObject>

#include <atomic>

namespace orvo::platform {

namespace {
// Replies always travel through the main thread's loop: the sender's awaiting code
// lives there, and a reply sent from inside a handler must not resume it re-entrantly.
void postToMain(std::function<void()> fn) {
    // Without an application object there is no loop to post to, and the callback is discarded
    // unrun.
    if (auto *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}
}  // namespace

struct PendingReply::State {
    explicit State(ReplyCallback cb) : callback(std::move(cb)) {}
    // Runs when the last PendingReply copy goes. The callback is moved to a local because this
    // State is gone by the time the posted lambda runs.
    ~State() {
        if (!done.exchange(true) && callback) {
            auto cb = std::move(callback);
            postToMain([cb] { cb(ReplyStatus::Dropped, {}); });
        }
    }
    ReplyCallback callback;
    // Whoever flips this from false owns the callback, so two threads answering at once cannot
    // both take it.
    std::atomic<bool> done{false};
};

PendingReply::PendingReply(ReplyCallback callback) : state_(std::make_shared<State>(std::move(callback))) {}

void PendingReply::send(const QByteArray &reply) const { finish(ReplyStatus::Answered, reply); }

void PendingReply::finish(ReplyStatus status, const QByteArray &reply) const {
    if (state_->done.exchange(true)) return;  // a second answer is ignored
    auto cb = std::move(state_->callback);
    if (cb) postToMain([cb, status, reply] { cb(status, reply); });
}

bool PendingReply::answered() const { return state_->done.load(); }

Messenger::Messenger(QObject *parent) : QObject(parent) {}
Messenger::~Messenger() = default;

void Messenger::setPlatformHandler(const QString &channel, PlatformHandler handler) {
    if (handler)
        platformHandlers_.insert(channel, std::make_shared<PlatformHandler>(std::move(handler)));
    else
        platformHandlers_.remove(channel);
}

bool Messenger::hasPlatformHandler(const QString &channel) const { return platformHandlers_.contains(channel); }

void Messenger::sendToPlatform(const QString &channel, const QByteArray &message, ReplyCallback reply) {
    // Wrapped before queuing: if the messenger goes away first, the sender still hears "dropped".
    PendingReply pending(std::move(reply));
    // Qt discards queued calls when their receiver is destroyed, so the captured this still exists
    // whenever the lambda runs.
    QMetaObject::invokeMethod(
        this,
        [this, channel, message, pending] {
            const auto handler = platformHandlers_.value(channel);
            if (!handler) {
                pending.finish(ReplyStatus::NoHandler, {});
                return;
            }
            (*handler)(message, pending);
        },
        Qt::QueuedConnection);
}

void Messenger::setAppHandler(const QString &channel, AppHandler handler) {
    if (handler)
        appHandlers_.insert(channel, std::make_shared<AppHandler>(std::move(handler)));
    else
        appHandlers_.remove(channel);
}

void Messenger::sendToApp(const QString &channel, const QByteArray &message) {
    QMetaObject::invokeMethod(
        this,
        [this, channel, message] {
            // Held by a shared pointer so a handler may replace itself while it runs.
            if (const auto handler = appHandlers_.value(channel)) (*handler)(message);
        },
        Qt::QueuedConnection);
}

// Ends the previous listen by clearing its flag and returns its token, or null when there was
// none. The app handler is left as it is.
std::shared_ptr<bool> Messenger::replaceListenToken(const QString &channel, std::shared_ptr<bool> token) {
    auto old = listenTokens_.take(channel);
    if (old) *old = false;
    listenTokens_.insert(channel, std::move(token));
    return old;
}

bool Messenger::ownsListen(const QString &channel, const std::shared_ptr<bool> &token) const {
    return listenTokens_.value(channel) == token;
}

// The token must not be null. If listen B has replaced A, a late release of A clears A's flag,
// finds B in the table and stops, so B keeps its handler.
void Messenger::releaseListen(const QString &channel, const std::shared_ptr<bool> &token) {
    *token = false;
    if (!ownsListen(channel, token)) return;
    listenTokens_.remove(channel);
    appHandlers_.remove(channel);
}

}  // namespace orvo::platform
