#pragma once

#include "platform/engine/event_channel.h"
#include "platform/engine/method_channel.h"

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace orvo::test {

// The runner's side of the core and status channels, as the application code meets
// it: by default it answers like the real runner (permission true, a start records the
// configuration, a stop needs a configuration, the status query also sends the state
// as an event once a configuration exists, no rule-set selection). Tests script single
// methods, hold answers back, and push status events.
class FakeRunner {
public:
    using Script = std::function<void(const platform::MethodCall &call, platform::MethodReply reply)>;

    // registerStatus false: the status channel has no handler until registerStatusHandler.
    explicit FakeRunner(platform::Messenger *messenger, bool registerStatus = true);
    ~FakeRunner();

    // Replaces the runner's answer to one method.
    void script(const QString &method, Script answer);
    // Back to the runner's own answer.
    void unscript(const QString &method) { scripts_.erase(method); }
    // Answers the method with this value, an error, or "not implemented".
    void answer(const QString &method, const QVariant &value);
    void answerError(const QString &method, const QString &code, const QString &message = QStringLiteral("failed"));
    void answerNotImplemented(const QString &method);
    // Keeps the replies to this method until the test answers them.
    void hold(const QString &method);
    std::vector<platform::MethodReply> takeHeld(const QString &method);

    void registerStatusHandler();
    void unregisterStatusHandler();
    // Sets the current state and sends it to the listener.
    void sendStatus(const QString &state);
    void sendRawEvent(const QVariant &event);
    void sendStatusError(const QString &code);
    bool hasListener() const { return sink_.has_value() && sink_->isActive(); }
    int listens() const { return listens_; }

    // The calls received, in order.
    QStringList methods() const;
    int count(const QString &method) const;
    std::optional<platform::MethodCall> last(const QString &method) const;

    QString state = QStringLiteral("STOPPED");
    bool hasConfiguration = false;
    std::optional<QString> logPath;
    std::optional<QString> ruleSetDir;

private:
    void handle(const platform::MethodCall &call, platform::MethodReply reply);

    platform::Messenger *messenger_;
    platform::MethodChannel core_;
    platform::EventChannel status_;
    std::map<QString, Script> scripts_;
    std::map<QString, std::vector<platform::MethodReply>> held_;
    std::vector<platform::MethodCall> calls_;
    std::optional<platform::EventSink> sink_;
    int listens_ = 0;
};

}  // namespace orvo::test
