#include "app/vpn/dorn_provider.h"

#include "app/service/core/clock.h"
#include "app/service/core/detached.h"
#include "app/service/core/lifecycle_source.h"
#include "app/service/core/timings.h"
#include "app/vpn/core_channel.h"

#include <QtCore/QDebug>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTimer>

#include <qcoro/qcorotimer.h>

#include <exception>
#include <utility>

namespace orvo {

namespace {
const QString kInvalid = QStringLiteral("INVALID");
const QString kStopped = QStringLiteral("STOPPED");
const QString kStarting = QStringLiteral("STARTING");
const QString kStarted = QStringLiteral("STARTED");
const QString kStopping = QStringLiteral("STOPPING");
const QString kWhat = QStringLiteral("DornProvider");

bool isTransition(const QString &state) { return state == kStarting || state == kStopping; }
bool isDown(const QString &state) { return state == kStopped || state == kInvalid; }


// The length of the leading bytes that hold whole characters only: an encoded
// character cut off at the end stays for the next read. Malformed bytes count as whole
// (they decode to replacement characters).
qsizetype wholeUtf8Prefix(const QByteArray &bytes) {
    const qsizetype n = bytes.size();
    for (qsizetype back = 1; back <= 3 && back <= n; ++back) {
        const auto c = static_cast<unsigned char>(bytes[n - back]);
        if ((c & 0xC0) == 0x80) continue;
        const qsizetype need = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
        return back < need ? n - back : n;
    }
    return n;
}

// A coarse timer may end a wait up to 5 % early; this one never does.
QCoro::Task<void> waitAtLeast(std::chrono::milliseconds duration) {
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    timer.start(duration);
    // Awaited as a timer, not through its timeout signal: the signal's private tag
    // would reach the waiting slot as a null reference.
    co_await timer;
}

constexpr std::array<int, 10> kShadeLevels{50, 100, 200, 300, 400, 500, 600, 700, 800, 900};
}  // namespace

QColor ColorSwatch::shade(int level) const {
    for (size_t i = 0; i < kShadeLevels.size(); ++i)
        if (kShadeLevels[i] == level) return QColor::fromRgb(shades[i]);
    return QColor();
}

const ColorSwatch &ColorSwatch::green() {
    static const ColorSwatch swatch{{0xFFE8F5E9, 0xFFC8E6C9, 0xFFA5D6A7, 0xFF81C784, 0xFF66BB6A, 0xFF4CAF50,
                                     0xFF43A047, 0xFF388E3C, 0xFF2E7D32, 0xFF1B5E20}};
    return swatch;
}

const ColorSwatch &ColorSwatch::orange() {
    static const ColorSwatch swatch{{0xFFFFF3E0, 0xFFFFE0B2, 0xFFFFCC80, 0xFFFFB74D, 0xFFFFA726, 0xFFFF9800,
                                     0xFFFB8C00, 0xFFF57C00, 0xFFEF6C00, 0xFFE65100}};
    return swatch;
}

const ColorSwatch &ColorSwatch::red() {
    static const ColorSwatch swatch{{0xFFFFEBEE, 0xFFFFCDD2, 0xFFEF9A9A, 0xFFE57373, 0xFFEF5350, 0xFFF44336,
                                     0xFFE53935, 0xFFD32F2F, 0xFFC62828, 0xFFB71C1C}};
    return swatch;
}

DornProvider::DornProvider(CoreChannel *core, QObject *parent)
    : QObject(parent),
      core_(core),
      coreGuard_(core),
      ruleSetTimer_(new QTimer(this)),
      busyBound_(new QTimer(this)),
      logPollTimer_(new QTimer(this)) {
    ruleSetTimer_->setSingleShot(true);
    connect(ruleSetTimer_, &QTimer::timeout, this, &DornProvider::onRuleSetTimer);
    busyBound_->setSingleShot(true);
    connect(busyBound_, &QTimer::timeout, this, &DornProvider::onBusyBound);
    connect(logPollTimer_, &QTimer::timeout, this, [this] {
        // Most ticks find the file as it was (or, while disconnected, no file at all):
        // one look at its size and nothing more.
        if (reading_ || logPath_.isEmpty()) return;
        const QFileInfo file(logPath_);
        if (!file.exists() || file.size() == readOffset_) return;
        detached(kWhat, readLogTail());
    });

    // On the desktop "resumed" is the application becoming active again.
    lifecycleConnection_ = connect(&LifecycleSource::instance(), &LifecycleSource::stateChanged, this,
                                   [this](Qt::ApplicationState state) {
                                       if (state == Qt::ApplicationActive) onAppResumed();
                                   });
    statusConnection_ = connect(core_, &CoreChannel::statusReceived, this, &DornProvider::onStatus);
    detached(kWhat, refreshStatus());
    detached(kWhat, openLogFile());
}

DornProvider::~DornProvider() { dispose(); }

void DornProvider::setTextsLookup(TunnelTextsLookup lookup) { textsLookup_ = std::move(lookup); }
void DornProvider::setMessageSink(MessageSink sink) { messageSink_ = std::move(sink); }
void DornProvider::setRuleSetRefresh(RuleSetRefresh refresh) { ruleSetRefresh_ = std::move(refresh); }

const TunnelTexts &DornProvider::texts(const QObject *context) const {
    if (textsLookup_) return textsLookup_(context);
    return CatalogueTunnelTexts::english();
}

void DornProvider::showMessage(const QPointer<QObject> &view, const QString &text) {
    // No view given, or it went away meanwhile: nobody to show it to.
    if (!view) return;
    if (messageSink_)
        messageSink_(view.data(), text);
    else
        qInfo().noquote() << QStringLiteral("[DornProvider] %1").arg(text);
}

bool DornProvider::canToggle() const { return !busy_ && !isTransition(status_); }

QCoro::Task<void> DornProvider::toggle(QObject *context, QString config) {
    if (disposed_ || busy_ || isTransition(status_)) co_return;
    const bool start = isDown(status_);
    // In any other state (such as "UNKNOWN") there is nothing to call, so nothing would
    // ever end a busy state set here.
    if (!start && status_ != kStarted) co_return;

    QPointer<DornProvider> self(this);
    const QPointer<QObject> view(context);
    busy_ = true;
    toggling_ = true;
    busyBound_->stop();
    emit changed();

    auto failed = [this] {
        busy_ = false;
        emit changed();
    };
    try {
        if (start) {
            bool allowed = co_await core_->checkDornPermission();
            if (!self || disposed_) co_return;
            if (!allowed) {
                allowed = co_await core_->requestDornPermission();
                if (!self || disposed_) co_return;
                if (!allowed) {
                    toggling_ = false;
                    showMessage(view, texts(view).permissionDenied());
                    failed();
                    co_return;
                }
                // The system needs a moment after granting before a start succeeds.
                co_await waitAtLeast(Timings::current().permissionWait);
                if (!self || disposed_) co_return;
            }
            if (config.isEmpty()) {
                toggling_ = false;
                showMessage(view, kMissingConfigMessage);
                failed();
                co_return;
            }
            const bool started = co_await core_->startDorn(config);
            if (!self || disposed_) co_return;
            toggling_ = false;
            if (!started) {
                showMessage(view, texts(view).startFailed());
                failed();
                co_return;
            }
        } else {
            const bool stopped = co_await core_->stopDorn();
            if (!self || disposed_) co_return;
            toggling_ = false;
            if (!stopped) {
                failed();
                co_return;
            }
        }
        // Accepted: the status events end the busy state, or the bound does.
        if (busy_) armBusyBound();
    } catch (...) {
        if (!self || disposed_) co_return;
        toggling_ = false;
        busy_ = false;
        status_ = kInvalid;
        emit changed();
    }
}

QCoro::Task<void> DornProvider::stopTunnel() {
    if (status_ == kStarted) co_await toggle(nullptr);
}

QCoro::Task<bool> DornProvider::selectRouteMode(bool global) {
    if (disposed_ || status_ != kStarted) co_return false;
    const bool selected = co_await core_->selectOutbound(QStringLiteral("DomesticSplit"),
                                                         global ? QStringLiteral("Proxy") : QStringLiteral("direct-out"));
    co_return selected;
}

QCoro::Task<void> DornProvider::refreshStatus() {
    if (disposed_) co_return;
    QPointer<DornProvider> self(this);
    const QString asked = status_;
    const QString answer = co_await core_->getDornStatus();
    // A newer event, or a start or stop under way, knows better than this answer.
    if (!self || disposed_ || busy_ || status_ != asked) co_return;
    status_ = answer;
    busy_ = isTransition(answer);
    if (answer != kStarted) {
        connectedSince_.reset();
        cancelRuleSetTimer();
    } else if (!connectedSince_) {
        enteredStarted();
    }
    if (busy_) armBusyBound();
    emit changed();
}

void DornProvider::onStatus(const QString &state) {
    if (disposed_) return;
    const QString previous = status_;
    status_ = state;
    busy_ = isTransition(state);
    if (busy_)
        armBusyBound();
    else
        busyBound_->stop();
    emit changed();
    if (state == kStarted) {
        if (previous != kStarted) enteredStarted();
        return;
    }
    connectedSince_.reset();
    cancelRuleSetTimer();
}

void DornProvider::enteredStarted() {
    connectedSince_ = Clock::now();
    ruleSetRefreshDone_ = false;
    startRuleSetTimer();
}

void DornProvider::startRuleSetTimer() {
    if (ruleSetTimer_->isActive()) return;
    ruleSetTimer_->start(Timings::current().ruleSetRefreshDelay);
}

void DornProvider::cancelRuleSetTimer() { ruleSetTimer_->stop(); }

bool DornProvider::isRuleSetTimerActive() const { return ruleSetTimer_->isActive(); }

void DornProvider::onRuleSetTimer() {
    if (disposed_ || status_ != kStarted) return;
    ruleSetRefreshDone_ = true;
    startRuleSetRefresh();
}

void DornProvider::startRuleSetRefresh() {
    if (ruleSetRefresh_) ruleSetRefresh_();
}

void DornProvider::armBusyBound() {
    // While a call of toggle is on its way the call itself is the bound.
    if (toggling_) return;
    busyBound_->start(Timings::current().tunnelBusyMax);
}

void DornProvider::onBusyBound() {
    if (disposed_ || !busy_ || toggling_) return;
    qInfo().noquote() << QStringLiteral("[DornProvider] No status event ended the %1 state; asking the runner")
                             .arg(status_);
    busy_ = false;
    emit changed();
    detached(kWhat, refreshStatus());
}

void DornProvider::onAppResumed() {
    if (disposed_) return;
    detached(kWhat, resumeCheck());
}

QCoro::Task<void> DornProvider::resumeCheck() {
    QPointer<DornProvider> self(this);
    co_await refreshStatus();
    if (!self || disposed_) co_return;
    // A refresh timer that could not fire while the application was in the background.
    if (status_ != kStarted || ruleSetRefreshDone_ || !connectedSince_) co_return;
    if (connectedSince_->msecsTo(Clock::now()) < Timings::current().ruleSetRefreshDelay.count()) co_return;
    cancelRuleSetTimer();
    ruleSetRefreshDone_ = true;
    startRuleSetRefresh();
}

ColorSwatch DornProvider::statusColor() const {
    if (status_ == kStarted) return ColorSwatch::green();
    if (isTransition(status_)) return ColorSwatch::orange();
    return ColorSwatch::red();
}

QString DornProvider::buttonLabel(const QObject *context) const {
    const TunnelTexts &t = texts(context);
    if (status_ == kStarting) return t.connecting();
    if (status_ == kStopping) return t.disconnecting();
    if (status_ == kStarted) return busy_ ? t.disconnecting() : t.disconnectAction();
    if (isDown(status_)) return busy_ ? t.connecting() : t.connectAction();
    return busy_ ? t.disconnecting() : t.connectAction();
}

QString DornProvider::statusText(const QObject *context) const {
    const TunnelTexts &t = texts(context);
    if (status_ == kStarting) return t.connecting();
    if (status_ == kStopping) return t.disconnecting();
    if (status_ == kStarted) return t.connected();
    return t.disconnected();
}

void DornProvider::dispose() {
    if (disposed_) return;
    disposed_ = true;
    disconnect(lifecycleConnection_);
    disconnect(statusConnection_);
    logPollTimer_->stop();
    cancelRuleSetTimer();
    busyBound_->stop();
    if (coreGuard_) coreGuard_->dispose();
}

// ---- Service log ----

QCoro::Task<void> DornProvider::openLogFile() {
    QPointer<DornProvider> self(this);
    try {
        const auto path = co_await core_->getLogFilePath();
        if (!self || disposed_) co_return;
        if (!path || path->isEmpty()) {
            qWarning("[DornProvider] Error: No log path returned from native");
            co_return;
        }
        logPath_ = *path;
        qInfo().noquote() << QStringLiteral("[DornProvider] Using native log path: %1").arg(logPath_);
        startLogPolling();
    } catch (...) {
        qWarning().noquote() << QStringLiteral("[DornProvider] Error initializing log file: %1")
                                    .arg(exceptionText(std::current_exception()));
    }
}

void DornProvider::startLogPolling() {
    logPollTimer_->stop();
    logPollTimer_->start(Timings::current().serviceLogPoll);
    detached(kWhat, readLogTail());
}

bool DornProvider::isLogPolling() const { return logPollTimer_->isActive(); }

QCoro::Task<void> DornProvider::readLogTail() {
    if (reading_) co_return;
    reading_ = true;
    QPointer<DornProvider> self(this);
    const int generation = logGeneration_;
    const QString path = logPath_;
    QString failure;
    try {
        const QFileInfo info(path);
        if (!path.isEmpty() && info.exists()) {
            const qint64 length = info.size();
            if (length < readOffset_) {
                // Truncated or replaced: start again from its beginning.
                readOffset_ = 0;
                partialLine_.clear();
                skippingLongLine_ = false;
                logLines_.clear();
            }
            while (readOffset_ < length) {
                const qint64 from = readOffset_;
                QFile file(path);
                if (!file.open(QIODevice::ReadOnly) || !file.seek(from)) {
                    failure = file.errorString();
                    break;
                }
                const QByteArray bytes = file.read(qMin(kLogReadChunk, length - from));
                file.close();
                if (bytes.isEmpty()) break;  // it shrank since it was measured; the next poll sees it
                // Let the loop run between reading and taking the text: a clear that
                // comes meanwhile wins, and a large log never holds up the interface.
                co_await QCoro::sleepFor(std::chrono::milliseconds(0));
                if (!self) co_return;
                if (generation != logGeneration_ || readOffset_ != from) break;
                const qsizetype whole = wholeUtf8Prefix(bytes);
                if (whole == 0) break;  // only the start of a character so far
                readOffset_ = from + whole;
                appendLog(QString::fromUtf8(bytes.constData(), whole));
                if (from + bytes.size() >= length) break;
            }
        }
    } catch (...) {
        failure = exceptionText(std::current_exception());
    }
    if (!self) co_return;
    if (!failure.isNull()) qWarning().noquote() << QStringLiteral("Error reading logs: %1").arg(failure);
    reading_ = false;
}

void DornProvider::appendLog(const QString &text) {
    if (disposed_ || text.isEmpty()) return;
    bool added = false;
    const auto keep = [&](QString line) {
        if (QStringView(line).trimmed().isEmpty()) return;
        logLines_.append(std::move(line));
        added = true;
    };
    // Each piece of the text up to a line feed is looked at once; the held partial
    // line never grows past the cap, so nothing here grows with the length of a line.
    const QStringView all(text);
    qsizetype at = 0;
    while (at < all.size()) {
        const qsizetype feed = all.indexOf(QLatin1Char('\n'), at);
        const QStringView piece = all.mid(at, (feed < 0 ? all.size() : feed) - at);
        if (skippingLongLine_) {
            // The rest of a line already kept in part.
        } else if (partialLine_.size() + piece.size() > kMaxLogLineLength) {
            qsizetype fits = kMaxLogLineLength - partialLine_.size();
            // Never half of a surrogate pair.
            if (fits > 0 && piece.at(fits - 1).isHighSurrogate()) --fits;
            QString line = std::exchange(partialLine_, QString());
            line += piece.first(fits);
            if (!QStringView(line).trimmed().isEmpty()) keep(line + QStringLiteral("\u2026"));
            skippingLongLine_ = true;
        } else {
            partialLine_ += piece;
            if (feed >= 0) keep(std::exchange(partialLine_, QString()));
        }
        if (feed < 0) break;
        skippingLongLine_ = false;
        at = feed + 1;
    }
    if (!added) return;
    if (logLines_.size() > kMaxLogLines) logLines_.remove(0, logLines_.size() - kMaxLogLines);
    emit changed();
}

void DornProvider::clearLogs() {
    logLines_.clear();
    if (!logPath_.isEmpty() && QFileInfo::exists(logPath_)) {
        QFile file(logPath_);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            qWarning().noquote() << QStringLiteral("Error clearing logs: %1").arg(file.errorString());
    }
    readOffset_ = 0;
    partialLine_.clear();
    skippingLongLine_ = false;
    // A read on its way drops what it read.
    ++logGeneration_;
    emit changed();
}

QString DornProvider::exportServiceLogs() const {
    const qsizetype total = logLines_.size();
    const qsizetype shown = qMin<qsizetype>(total, kExportedLines);
    const QDateTime now = Clock::now();
    QString out;
    out += QStringLiteral("=== Service Logs ===\n");
    // The clock has millisecond resolution, so no microsecond digits ever follow.
    out += QStringLiteral("Exported at: %1\n").arg(now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")));
    out += QStringLiteral("Total entries: %1\n").arg(total);
    if (total > kExportedLines)
        out += QStringLiteral("(showing last %1 of %2 entries)\n").arg(kExportedLines).arg(total);
    out += QLatin1Char('\n');
    for (qsizetype i = total - shown; i < total; ++i) {
        out += logLines_.at(i);
        out += QLatin1Char('\n');
    }
    return out;
}

DornProvider *findDornProvider(const QObject *context) {
    for (const QObject *at = context; at; at = at->parent()) {
        if (auto *provider = at->findChild<DornProvider *>(QString(), Qt::FindDirectChildrenOnly)) return provider;
    }
    return nullptr;
}

}  // namespace orvo
