#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class QTimer;

namespace orvo::platform {
class Messenger;
class EventChannel;
class EventSubscription;
struct MethodError;
}  // namespace orvo::platform

namespace orvo {

// The application code's only way to the runner's tunnel services: calls on the core
// method channel and tunnel-state events from the status event channel. Every call
// answers a fixed default instead of failing (a runner error, no answer, an answer of
// the wrong kind, a method the runner lacks, no runner at all), so callers never see an
// error. One object for the whole process.
class CoreChannel : public QObject {
    Q_OBJECT
public:
    static inline const QString kCoreChannel = QStringLiteral("com.hestral.orvovpn/core");
    static inline const QString kStatusChannel = QStringLiteral("com.hestral.orvovpn/status");
    // Re-subscriptions after the first while the runner has not registered its side.
    static constexpr int kMaxResubscriptions = 10;

    // Subscribes to the status events at once.
    explicit CoreChannel(platform::Messenger *messenger, QObject *parent = nullptr);
    ~CoreChannel() override;

    // Sends the configuration (base64 of UTF-8 text, as the application code carries it)
    // as plain text. False without a call when it is not base64 or not strict UTF-8.
    QCoro::Task<bool> startDorn(QString encodedConfig) const;
    QCoro::Task<bool> stopDorn() const;
    // "STOPPED" whenever the state cannot be read.
    QCoro::Task<QString> getDornStatus() const;
    QCoro::Task<bool> checkDornPermission() const;
    QCoro::Task<bool> requestDornPermission() const;
    QCoro::Task<std::optional<QString>> getLogFilePath() const;
    QCoro::Task<std::optional<QString>> getRuleSetDir() const;
    // getRuleSetDir asked once per process; its first answer, also nothing, stays.
    QCoro::Task<std::optional<QString>> ruleSetDir();
    QCoro::Task<bool> selectOutbound(QString groupTag, QString outboundTag) const;

    // Ends the delivery of status texts for good; calls keep working.
    void dispose();
    bool isDisposed() const { return disposed_; }

    // The number of the current status subscription (0 for the first).
    int statusSubscriptionAttempt() const { return attempt_; }

signals:
    // One tunnel state text per status event, to whoever listens at that moment.
    void statusReceived(const QString &state);

private:
    QCoro::Task<bool> callForBool(QString method, QVariant arguments) const;
    QCoro::Task<std::optional<QString>> callForText(QString method) const;
    void subscribe(int attempt);
    void onStatusEvent(const QVariant &event);
    void onStatusError(int attempt, const platform::MethodError &error);

    QPointer<platform::Messenger> messenger_;
    std::unique_ptr<platform::EventChannel> status_;
    std::unique_ptr<platform::EventSubscription> subscription_;
    QTimer *resubscribeTimer_ = nullptr;
    int attempt_ = 0;
    bool disposed_ = false;
    bool ruleSetDirAsked_ = false;
    std::optional<QString> ruleSetDir_;
};

// Strict decoding of the configuration as the application code carries it: base64
// (standard alphabet) of UTF-8 text. The UTF-8 bytes; nothing when either step fails.
std::optional<QByteArray> decodeCarriedConfig(const QString &encoded);

}  // namespace orvo
