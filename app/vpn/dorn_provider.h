#pragma once

#include "app/service/core/tunnel_control.h"
#include "app/vpn/tunnel_texts.h"

#include <QtCore/QDateTime>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtGui/QColor>

#include <qcoro/qcorotask.h>

#include <array>
#include <functional>
#include <optional>

class QTimer;

namespace orvo {

class CoreChannel;

// A colour with the shades 50, 100, 200, ..., 900 of its hue; the primary is 500.
struct ColorSwatch {
    std::array<QRgb, 10> shades{};

    QColor primary() const { return shade(500); }
    // An invalid colour for a level that is not one of the ten.
    QColor shade(int level) const;
    bool operator==(const ColorSwatch &) const = default;

    static const ColorSwatch &green();
    static const ColorSwatch &orange();
    static const ColorSwatch &red();
};

// The tunnel state behind the connect button. It mirrors the state the runner reports
// through its status events, knows whether a start or stop is under way (busy), starts
// and stops the tunnel, switches the routing of a running tunnel, starts the rule-set
// refresh once per connection, and follows the service log. Everything runs on the
// application's event loop; the core channel must outlive this object.
//
// The root view creates one as its own child, so views find it with findDornProvider.
class DornProvider : public QObject, public TunnelControl {
    Q_OBJECT
public:
    // Shows an error message in the view of the context (the root wiring hands in the
    // messenger). Only called while that view still exists.
    using MessageSink = std::function<void(QObject *context, const QString &text)>;
    // Starts the rule-set refresh without waiting for it.
    using RuleSetRefresh = std::function<void()>;

    static constexpr int kMaxLogLines = 7000;
    static constexpr int kExportedLines = 1000;
    // Bytes read from the log per step; between steps the event loop runs.
    static constexpr qint64 kLogReadChunk = 1 << 20;
    // The longest line kept. A longer one, say a log that never ends its line, is kept
    // as its first characters and "…", and the rest of it up to its line feed is
    // skipped, so memory and the work of each read stay bounded by what is new.
    static constexpr qsizetype kMaxLogLineLength = 65536;

    static inline const QString kMissingConfigMessage = QStringLiteral("Service configuration not available");

    // Subscribes to the status events, then asks for the state and for the log path
    // without waiting.
    explicit DornProvider(CoreChannel *core, QObject *parent = nullptr);
    ~DornProvider() override;

    // Seams the root wiring fills.
    void setTextsLookup(TunnelTextsLookup lookup);
    void setMessageSink(MessageSink sink);
    void setRuleSetRefresh(RuleSetRefresh refresh);

    QString status() const { return status_; }
    bool isBusy() const { return busy_; }
    bool canToggle() const;

    // Starts a stopped tunnel with the configuration (base64 of its UTF-8 text), or
    // stops a started one. Messages go to the view of the context, when one is given
    // and still exists when the message is due. Never throws.
    QCoro::Task<void> toggle(QObject *context, QString config = QString());
    // Points the domestic traffic through the proxy (global) or directly; false without
    // a call unless the tunnel is started.
    QCoro::Task<bool> selectRouteMode(bool global);
    // Asks the runner for the state and takes the answer unless something changed
    // while it was on its way.
    QCoro::Task<void> refreshStatus();

    ColorSwatch statusColor() const;
    QString buttonLabel(const QObject *context = nullptr) const;
    QString statusText(const QObject *context = nullptr) const;

    // The service log: the kept lines (oldest first), clearing, export.
    QStringList serviceLogLines() const { return logLines_; }
    void clearLogs();
    QString exportServiceLogs() const;
    // One poll of the log file (the poll timer runs it every second).
    QCoro::Task<void> readLogTail();
    bool isLogPolling() const;
    // Characters held after the last line feed read so far (diagnostics and tests).
    qsizetype heldPartialLineLength() const { return partialLine_.size(); }

    // The application came back to the foreground.
    void onAppResumed();

    // Ends all work for good: timers, status events, the core channel's status stream.
    void dispose();
    bool isDisposed() const { return disposed_; }

    std::optional<QDateTime> connectedSince() const { return connectedSince_; }
    bool ruleSetRefreshDone() const { return ruleSetRefreshDone_; }
    bool isRuleSetTimerActive() const;

    // TunnelControl
    QString tunnelStatus() const override { return status_; }
    bool tunnelBusy() const override { return busy_; }
    QCoro::Task<void> stopTunnel() override;

signals:
    void changed();

private:
    const TunnelTexts &texts(const QObject *context) const;
    void showMessage(const QPointer<QObject> &view, const QString &text);
    void onStatus(const QString &state);
    void enteredStarted();
    void leftStarted();
    void startRuleSetTimer();
    void cancelRuleSetTimer();
    void onRuleSetTimer();
    void startRuleSetRefresh();
    void armBusyBound();
    void onBusyBound();
    QCoro::Task<void> resumeCheck();
    QCoro::Task<void> openLogFile();
    void startLogPolling();
    void appendLog(const QString &text);

    CoreChannel *core_;
    QPointer<CoreChannel> coreGuard_;
    QString status_ = QStringLiteral("STOPPED");
    bool busy_ = false;
    bool toggling_ = false;
    QTimer *ruleSetTimer_;
    QTimer *busyBound_;
    std::optional<QDateTime> connectedSince_;
    bool ruleSetRefreshDone_ = false;
    bool disposed_ = false;
    QMetaObject::Connection statusConnection_;
    QMetaObject::Connection lifecycleConnection_;

    TunnelTextsLookup textsLookup_;
    MessageSink messageSink_;
    RuleSetRefresh ruleSetRefresh_;

    // Service log
    QStringList logLines_;
    QTimer *logPollTimer_;
    QString logPath_;
    qint64 readOffset_ = 0;
    QString partialLine_;
    bool skippingLongLine_ = false;  // the rest of a cut line, up to its line feed
    bool reading_ = false;
    int logGeneration_ = 0;
};

// The tunnel state holder that the nearest of the context and its ancestors owns as a
// direct child; none when there is none.
DornProvider *findDornProvider(const QObject *context);

}  // namespace orvo
