#include "app/vpn/core_channel.h"

#include "app/service/core/shared_result.h"
#include "app/service/core/timings.h"
#include "app/vpn/config_helper.h"
#include "platform/engine/codec.h"
#include "platform/engine/event_channel.h"
#include "platform/engine/messenger.h"
#include "platform/engine/method_channel.h"

#include <QtCore/QTimer>
#include <QtCore/QVariantMap>

namespace orvo {

namespace {
const QString kStatusType = QStringLiteral("status");
// The channel layer's answer to a listen that finds no stream handler.
const QString kNotRegistered = QStringLiteral("not_registered");

bool isText(const QVariant &value) { return value.typeId() == QMetaType::QString; }

// One call on the core channel. MethodChannel::invokeMethod would do, but built with
// g++ 12 it lets go of its call state once too often (the brace-made awaiter it awaits
// is destroyed twice), which corrupts the heap on every call; until that is mended the
// call is made here, awaited through a SharedResult, with the same outcomes.
QCoro::Task<platform::MethodResult> invokeCore(QPointer<platform::Messenger> messenger, QString method,
                                              QVariant arguments) {
    using platform::MethodResult;
    using platform::ReplyStatus;
    if (!messenger) co_return MethodResult::notImplemented();
    if (!platform::codec::isEncodable(arguments))
        co_return MethodResult::failure(QStringLiteral("invalid_arguments"),
                                        QStringLiteral("The arguments hold a value the channel cannot carry"));
    SharedResult<MethodResult> result;
    platform::MethodCall call;
    call.method = method;
    call.arguments = arguments;
    messenger->sendToPlatform(CoreChannel::kCoreChannel, platform::codec::encodeCall(call),
                              [result](ReplyStatus status, const QByteArray &bytes) mutable {
                                  switch (status) {
                                  case ReplyStatus::Answered:
                                      result.set(platform::codec::decodeResult(bytes));
                                      break;
                                  case ReplyStatus::NoHandler:
                                      result.set(MethodResult::notImplemented());
                                      break;
                                  case ReplyStatus::Dropped:
                                      result.set(MethodResult::failure(QStringLiteral("dropped"),
                                                                       QStringLiteral("The call was dropped without an answer")));
                                      break;
                                  }
                              });
    auto answer = co_await result.wait();
    // A messenger that goes away with the call pending never answers it.
    if (!answer) co_return MethodResult::failure(QStringLiteral("dropped"), QStringLiteral("No answer"));
    co_return std::move(*answer);
}
}  // namespace

std::optional<QByteArray> decodeCarriedConfig(const QString &encoded) {
    // Standard base64 with its padding: the length is a multiple of four. Decoded straight
    // from the text: a large configuration is megabytes, and every copy of it shows.
    if (encoded.size() % 4 != 0) return std::nullopt;
    auto decoded = ConfigHelper::decodeBase64Bytes(encoded);
    if (!decoded || !QByteArrayView(*decoded).isValidUtf8()) return std::nullopt;
    return decoded;
}

CoreChannel::CoreChannel(platform::Messenger *messenger, QObject *parent)
    : QObject(parent),
      messenger_(messenger),
      status_(std::make_unique<platform::EventChannel>(messenger, kStatusChannel)),
      resubscribeTimer_(new QTimer(this)) {
    resubscribeTimer_->setSingleShot(true);
    connect(resubscribeTimer_, &QTimer::timeout, this, [this] { subscribe(attempt_ + 1); });
    subscribe(0);
}

CoreChannel::~CoreChannel() = default;

void CoreChannel::subscribe(int attempt) {
    attempt_ = attempt;
    platform::EventCallbacks callbacks;
    callbacks.onEvent = [this](const QVariant &event) { onStatusEvent(event); };
    callbacks.onError = [this, attempt](const platform::MethodError &error) { onStatusError(attempt, error); };
    // Listening again replaces the earlier listen; the old object goes quietly.
    auto next = status_->listen({}, std::move(callbacks));
    subscription_ = std::move(next);
}

void CoreChannel::onStatusEvent(const QVariant &event) {
    if (disposed_) return;
    if (event.typeId() != QMetaType::QVariantMap) return;
    const QVariantMap map = event.toMap();
    const QVariant type = map.value(QStringLiteral("type"));
    if (!isText(type) || type.toString() != kStatusType) return;
    const QVariant data = map.value(QStringLiteral("data"));
    if (!isText(data)) return;
    emit statusReceived(data.toString());
}

void CoreChannel::onStatusError(int attempt, const platform::MethodError &error) {
    // Other errors leave the subscription in place; only a runner that has not
    // registered its side yet is asked again, a bounded number of times.
    if (disposed_ || error.code != kNotRegistered || attempt >= kMaxResubscriptions) return;
    if (attempt != attempt_) return;  // an older attempt's late report
    // The error arrives from inside the messenger's delivery: let the subscription go
    // from the timer, not from here.
    resubscribeTimer_->start(Timings::current().statusResubscribe);
}

void CoreChannel::dispose() {
    if (disposed_) return;
    disposed_ = true;
    resubscribeTimer_->stop();
    subscription_.reset();
}

QCoro::Task<bool> CoreChannel::callForBool(QString method, QVariant arguments) const {
    try {
        const auto result = co_await invokeCore(messenger_, method, arguments);
        co_return result.isSuccess() && result.value().typeId() == QMetaType::Bool && result.value().toBool();
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<std::optional<QString>> CoreChannel::callForText(QString method) const {
    try {
        const auto result = co_await invokeCore(messenger_, method, QVariant());
        if (result.isSuccess() && isText(result.value())) co_return result.value().toString();
    } catch (...) {
    }
    co_return std::nullopt;
}

QCoro::Task<bool> CoreChannel::startDorn(QString encodedConfig) const {
    auto plain = decodeCarriedConfig(encodedConfig);
    if (!plain) co_return false;
    // Sent as the UTF-8 it is: the runner gets the text, and no UTF-16 copy of megabytes
    // is made on the way.
    QVariantMap arguments;
    arguments.insert(QStringLiteral("config"), QVariant::fromValue(platform::Utf8Text{std::move(*plain)}));
    const bool started = co_await callForBool(QStringLiteral("startDorn"), QVariant(arguments));
    co_return started;
}

QCoro::Task<bool> CoreChannel::stopDorn() const { return callForBool(QStringLiteral("stopDorn"), {}); }

QCoro::Task<QString> CoreChannel::getDornStatus() const {
    const auto state = co_await callForText(QStringLiteral("getDornStatus"));
    co_return state.value_or(QStringLiteral("STOPPED"));
}

QCoro::Task<bool> CoreChannel::checkDornPermission() const {
    return callForBool(QStringLiteral("checkDornPermission"), {});
}

QCoro::Task<bool> CoreChannel::requestDornPermission() const {
    return callForBool(QStringLiteral("requestDornPermission"), {});
}

QCoro::Task<std::optional<QString>> CoreChannel::getLogFilePath() const {
    return callForText(QStringLiteral("getLogFilePath"));
}

QCoro::Task<std::optional<QString>> CoreChannel::getRuleSetDir() const {
    return callForText(QStringLiteral("getRuleSetDir"));
}

QCoro::Task<std::optional<QString>> CoreChannel::ruleSetDir() {
    // A copy: QCoro moves from an lvalue handed to co_return, which would empty the
    // kept answer for every later caller.
    if (ruleSetDirAsked_) co_return std::optional<QString>(ruleSetDir_);
    // Callers that start before the first answer each ask; every answer is kept, the
    // last one to arrive stays.
    const auto dir = co_await getRuleSetDir();
    ruleSetDir_ = dir;
    ruleSetDirAsked_ = true;
    co_return dir;
}

QCoro::Task<bool> CoreChannel::selectOutbound(QString groupTag, QString outboundTag) const {
    QVariantMap arguments;
    arguments.insert(QStringLiteral("groupTag"), groupTag);
    arguments.insert(QStringLiteral("outboundTag"), outboundTag);
    const bool selected = co_await callForBool(QStringLiteral("selectOutbound"), QVariant(arguments));
    co_return selected;
}

}  // namespace orvo
