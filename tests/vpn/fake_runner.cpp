/*
 * Plays the platform side of the core and status channels for tests. A method call is recorded
 * first, then answered by its script if there is one, or else by a built-in default that depends
 * on the state, configuration flag and paths a test has set. Status events take a separate way,
 * through the sink that the listener's subscription leaves here, and are dropped while nobody
 * listens.
 */
#include "tests/vpn/fake_runner.h"

#include "app/vpn/core_channel.h"
#include "platform/engine/messenger.h"

#include <QtCore/QVariantMap>

namespace orvo::test {

using platform::MethodCall;
using platform::MethodReply;

// Without registerStatus the status channel has no handler until registerStatusHandler() is
// called, so a test can let the first subscription fail.
FakeRunner::FakeRunner(platform::Messenger *messenger, bool registerStatus)
    : messenger_(messenger),
      core_(messenger, CoreChannel::kCoreChannel),
      status_(messenger, CoreChannel::kStatusChannel) {
    core_.setMethodCallHandler([this](const MethodCall &call, MethodReply reply) { handle(call, std::move(reply)); });
    if (registerStatus) registerStatusHandler();
}

// The handlers capture this, and the messenger can outlive the runner, as when a fixture replaces
// it, so both must be removed here.
FakeRunner::~FakeRunner() {
    core_.setMethodCallHandler({});
    unregisterStatusHandler();
}

// A script replaces the earlier one for the method and the whole default answer, side effects
// included: a scripted startDorn does not set hasConfiguration.
void FakeRunner::script(const QString &method, Script answer) { scripts_[method] = std::move(answer); }

void FakeRunner::answer(const QString &method, const QVariant &value) {
    script(method, [value](const MethodCall &, MethodReply reply) { reply.success(value); });
}

void FakeRunner::answerError(const QString &method, const QString &code, const QString &message) {
    script(method, [code, message](const MethodCall &, MethodReply reply) { reply.error(code, message); });
}

void FakeRunner::answerNotImplemented(const QString &method) {
    script(method, [](const MethodCall &, MethodReply reply) { reply.notImplemented(); });
}

// Keeps the replies in order of arrival and leaves the callers waiting until a test takes them and
// answers.
void FakeRunner::hold(const QString &method) {
    script(method, [this, method](const MethodCall &, MethodReply reply) { held_[method].push_back(std::move(reply)); });
}

// Hands the replies over to the caller, and gives an empty vector if nothing is held. The script
// stays, so later calls are held as well.
std::vector<MethodReply> FakeRunner::takeHeld(const QString &method) {
    auto out = std::move(held_[method]);
    held_.erase(method);
    return out;
}

void FakeRunner::registerStatusHandler() {
    platform::StreamHandler handler;
    handler.onListen = [this](const QVariant &, const platform::EventSink &sink) -> std::optional<platform::MethodError> {
        ++listens_;
        // A copy is kept beyond this call, so that events can be sent at a later time.
        sink_ = sink;
        // Like the runner: the current state at once, but only for an existing configuration.
        if (hasConfiguration) sink.success(QVariantMap{{QStringLiteral("type"), QStringLiteral("status")},
                                                       {QStringLiteral("data"), state}});
        return std::nullopt;
    };
    handler.onCancel = [this](const QVariant &) -> std::optional<platform::MethodError> {
        sink_.reset();
        return std::nullopt;
    };
    status_.setStreamHandler(std::move(handler));
}

// The sink goes too; otherwise events would still be sent to a listener of the removed handler.
void FakeRunner::unregisterStatusHandler() {
    status_.setStreamHandler({});
    sink_.reset();
}

void FakeRunner::sendStatus(const QString &newState) {
    // Stored before sending and even when nobody listens, so a later getDornStatus or a new
    // subscription reports the same state.
    state = newState;
    sendRawEvent(QVariantMap{{QStringLiteral("type"), QStringLiteral("status")}, {QStringLiteral("data"), newState}});
}

void FakeRunner::sendRawEvent(const QVariant &event) {
    if (sink_) sink_->success(event);
}

void FakeRunner::sendStatusError(const QString &code) {
    // The error leaves the sink and the stored state as they are, so further events can follow it.
    if (sink_) sink_->error(code, QStringLiteral("status failure"));
}

QStringList FakeRunner::methods() const {
    QStringList out;
    for (const auto &c : calls_) out << c.method;
    return out;
}

int FakeRunner::count(const QString &method) const {
    int n = 0;
    for (const auto &c : calls_)
        if (c.method == method) ++n;
    return n;
}

// Searches from the newest call backwards and returns a copy, which stays valid as more calls are
// recorded.
std::optional<MethodCall> FakeRunner::last(const QString &method) const {
    for (auto it = calls_.rbegin(); it != calls_.rend(); ++it)
        if (it->method == method) return *it;
    return std::nullopt;
}

void FakeRunner::handle(const MethodCall &call, MethodReply reply) {
    // Recorded before the answer, so calls whose reply is held or refused are counted too. Tests
    // rely on this to see that a call has arrived.
    calls_.push_back(call);
    if (const auto it = scripts_.find(call.method); it != scripts_.end()) {
        it->second(call, std::move(reply));
        return;
    }
    const QString &m = call.method;
    if (m == QLatin1String("checkDornPermission") || m == QLatin1String("requestDornPermission")) {
        reply.success(true);
    } else if (m == QLatin1String("startDorn")) {
        const QVariant config = call.arguments.toMap().value(QStringLiteral("config"));
        // A missing key gives an invalid QVariant, which is not a string either, so both cases end
        // in the same error.
        if (config.typeId() != QMetaType::QString) {
            reply.error(QStringLiteral("INVALID_ARGS"), QStringLiteral("Configuration is required"),
                        QVariantMap{{QStringLiteral("args"), call.arguments}});
            return;
        }
        // The start is accepted without a status event; a test sends the states that follow by
        // itself.
        hasConfiguration = true;
        reply.success(true);
    } else if (m == QLatin1String("stopDorn")) {
        if (!hasConfiguration)
            reply.error(QStringLiteral("NO_MANAGER"), QStringLiteral("No VPN configuration is loaded"));
        else
            reply.success(true);
    } else if (m == QLatin1String("getDornStatus")) {
        reply.success(state);
        // The event follows the answer with the same state, so a caller hears it twice. Clearing
        // hasConfiguration leaves the answer alone.
        if (hasConfiguration) sendStatus(state);
    } else if (m == QLatin1String("getLogFilePath")) {
        if (logPath)
            reply.success(*logPath);
        else
            reply.error(QStringLiteral("NO_APP_GROUP"), QStringLiteral("The app group container is not available"));
    } else if (m == QLatin1String("getRuleSetDir")) {
        // An unset directory is a successful reply with an empty value, unlike the log path above,
        // which replies with an error.
        reply.success(ruleSetDir ? QVariant(*ruleSetDir) : QVariant());
    } else {
        // Reached by selectOutbound, for example, unless a test scripts it.
        reply.notImplemented();
    }
}

}  // namespace orvo::test
