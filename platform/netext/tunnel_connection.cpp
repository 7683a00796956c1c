/*
 * Runs the extension as a child process over a socket pair and turns its frames and its exit into
 * status changes, errors and answers. The shared state is session_: null means idle, and while it
 * is set it holds the status, the current process and the callbacks still owed an answer.
 * startTunnel builds it with two ready-made frames, spawn launches the process and sends them,
 * handleFrame and processEnded move it on, and endSession dissolves it and settles what is
 * pending. A process the session is finished with is retired and counted in draining_; a new start
 * waits until that count is zero, so two extensions of one connection do not overlap.
 */
#include "platform/netext/tunnel_connection.h"

#include "platform/netext/frame_link.h"
#include "platform/netext/json_value.h"
#include "platform/netext/private_file.h"
#include "platform/netext/provider_frames.h"
#include "platform/netext/vpn_preferences_store.h"
#include "platform/netext/vpn_service_context.h"

#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QProcess>
#include <QtCore/QTimer>

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>

namespace orvo::platform {

using Json = nlohmann::ordered_json;

namespace {

// The descriptor the extension finds its link on.
constexpr int kExtensionLinkFd = 3;

// Not restarted per session because a message's timeout timer outlives its session: with repeated
// ids, a timer left from an earlier tunnel could expire a message of the current one. Both
// messages and sleep requests draw from it, and the first id handed out is 1.
quint64 nextMessageId = 0;  // main thread only; unique across sessions

// Gives the tail of a sentence that processEnded completes: a normal exit with code 1 becomes "The
// VPN extension ended unexpectedly (exit status 1)". For a crash, the code is read as the signal
// number.
QString describeExit(int exitCode, QProcess::ExitStatus status) {
    return status == QProcess::CrashExit ? QStringLiteral("ended unexpectedly (signal %1)").arg(exitCode)
                                         : QStringLiteral("ended unexpectedly (exit status %1)").arg(exitCode);
}

// One extension process and its link. Ends itself: once the process is gone it runs
// the ended callback once and deletes itself.
class ExtensionProcess : public QObject {
public:
    using FrameHandler = std::function<void(const Json &header, const QByteArray &body)>;
    using EndedHandler = std::function<void(const QString &how)>;

    explicit ExtensionProcess(QObject *parent) : QObject(parent) {}

    // Covers deletion while the process still runs, such as when the parent goes first. The wait
    // is bounded to one second so that destruction cannot hang.
    ~ExtensionProcess() override {
        if (process_ && process_->state() != QProcess::NotRunning) {
            process_->kill();
            process_->waitForFinished(1000);
        }
    }

    void setFrameHandler(FrameHandler handler) { onFrame_ = std::move(handler); }
    void setEndedHandler(EndedHandler handler) { onEnded_ = std::move(handler); }

    // Starts the executable with one end of a fresh socket pair on kExtensionLinkFd.
    // False with the reason when nothing could be started.
    bool start(const QString &executable, const QProcessEnvironment &environment, QString *why) {
        int fds[2];
        // Both ends are close-on-exec, so the extension inherits just the one descriptor that the
        // child modifier below prepares for it.
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
            *why = QStringLiteral("no socket pair: %1").arg(QString::fromLocal8Bit(strerror(errno)));
            return false;
        }
        const int childFd = fds[1];
        process_ = new QProcess(this);
        process_->setProgram(executable);
        process_->setProcessEnvironment(environment);
        process_->setProcessChannelMode(QProcess::ForwardedChannels);
        process_->setStandardInputFile(QProcess::nullDevice());
        // dup2 gives a copy without the close-on-exec flag, but does nothing when source and
        // target are the same descriptor. If the pair already landed on 3, the flag therefore has
        // to be cleared by hand, or the link would vanish at exec.
        process_->setChildProcessModifier([childFd] {
            // Runs in the child between fork and exec: async-signal-safe calls only.
            if (childFd == kExtensionLinkFd) ::fcntl(childFd, F_SETFD, 0);
            else ::dup2(childFd, kExtensionLinkFd);
        });
        connect(process_, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
            ended(describeExit(code, status));
        });
        // QProcess does not emit finished for a program that failed to start, so this case needs
        // its own path into ended(). Other errors are left alone here, since a crash also arrives
        // through finished.
        connect(process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart)
                ended(QStringLiteral("could not be started: %1").arg(process_->errorString()));
        });
        // The signals are connected before this so that an early failure is not missed. The child
        // gets its descriptor here, so childFd must stay open until now and be closed right after:
        // while this process held a copy, the link would not see end of file when the extension
        // goes away.
        process_->start();
        ::close(childFd);
        link_ = new netext::FrameLink(fds[0], QStringLiteral("the VPN extension"), this);
        // The start is handed over with the configuration in it; provider messages are
        // held to the plain limit where they are made.
        link_->setSendLimit(netext::kHandoffFrameLimit);
        // Calls a copy of the handler because the call may replace the original: a "started" frame
        // with an error leads to retireProcess, which clears onFrame_ while the handler is still
        // running.
        link_->setMessageHandler([this](const Json &header, const QByteArray &body) {
            if (auto handler = onFrame_) handler(header, body);
        });
        // A link the extension closed while its process lingers is no use: the
        // process gets the grace period to end on its own.
        link_->setClosedHandler([this] { killAfter(graceAfterClose_); });
        // True means only that a launch was attempted. An executable that cannot be run is
        // reported later, through the ended callback.
        return true;
    }

    bool send(const Json &header, const QByteArray &body = {}) { return link_ && link_->send(header, body); }
    bool sendEncoded(const QByteArray &frame) { return link_ && link_->sendEncoded(frame); }
    bool linkOpen() const { return link_ && link_->isOpen(); }
    void closeLink() {
        if (link_) link_->close();
    }
    // Zero also while the process is still starting, since the id is given out only in the Running
    // state.
    qint64 pid() const { return process_ && process_->state() == QProcess::Running ? process_->processId() : 0; }

    void kill() {
        if (process_ && process_->state() != QProcess::NotRunning) process_->kill();
    }

    // The first deadline stands: later calls neither extend nor shorten it. This matters because
    // retiring a process and its link closing can both ask for one. The timer is a child of this
    // object, so it disappears with it if the process ends in time.
    void killAfter(std::chrono::milliseconds grace) {
        if (killTimer_ || done_) return;
        killTimer_ = new QTimer(this);
        killTimer_->setSingleShot(true);
        connect(killTimer_, &QTimer::timeout, this, [this] {
            qWarning("[Netext] the VPN extension did not end in time; killing it");
            kill();
        });
        killTimer_->start(grace);
    }

    void setGraceAfterClose(std::chrono::milliseconds grace) { graceAfterClose_ = grace; }

    // Waits (blocking) for the process to end after closing its link; for shutdown only.
    void finishBlocking(std::chrono::milliseconds grace) {
        if (!process_ || process_->state() == QProcess::NotRunning) return;
        closeLink();
        if (link_) link_->deleteLater();
        if (!process_->waitForFinished(int(grace.count()))) {
            process_->kill();
            process_->waitForFinished(1000);
        }
    }

private:
    // Reached from both QProcess signals; done_ lets only the first one through. The callback is
    // looked up when the queued call runs, not here, so a handler set after start() returned, or
    // exchanged by retireProcess in the meantime, is the one that gets called.
    void ended(const QString &how) {
        if (done_) return;
        done_ = true;
        // Handlers may start the next process; never inside QProcess's own signal.
        QPointer<ExtensionProcess> self(this);
        QMetaObject::invokeMethod(
            this,
            [self, how] {
                if (!self) return;
                self->onFrame_ = nullptr;
                // Moved into a local first, so the callback stays alive while it runs and cannot
                // run a second time.
                if (auto handler = std::move(self->onEnded_)) handler(how);
                self->deleteLater();
            },
            Qt::QueuedConnection);
    }

    QProcess *process_ = nullptr;
    netext::FrameLink *link_ = nullptr;
    QTimer *killTimer_ = nullptr;
    FrameHandler onFrame_;
    EndedHandler onEnded_;
    std::chrono::milliseconds graceAfterClose_{5000};
    bool done_ = false;
};

}  // namespace

// Everything that belongs to one accepted start, up to the end of its tunnel. Destroying it drops
// all of that at once, so nothing carries over into the next start.
struct TunnelConnection::Session {
    VpnStatus status = VpnStatus::Connecting;
    // Set once by stopWithReason and not taken back. It marks the end of the process as expected,
    // keeps a late "started" from reviving the status, and stops spawn from launching.
    bool stopRequested = false;
    bool stopTimedOut = false;
    QString executable;
    // Encoded once: the configuration in them is megabytes.
    QByteArray configureFrame;
    QByteArray startFrame;
    // Null while the start waits for an earlier extension, and again once the process has ended or
    // been retired. Not owned here: the process is a child of the connection and deletes itself.
    ExtensionProcess *process = nullptr;
    QTimer *stopTimer = nullptr;
    // Responses still owed, by message id. An entry is removed before its response is posted, so a
    // reply and a timeout cannot both answer it.
    std::map<quint64, MessageResponse> messages;
    std::map<quint64, std::function<void()>> sleepers;

    // The timer has no parent, so it must be deleted here; that also keeps the stop deadline of
    // one session from firing into the next.
    ~Session() { delete stopTimer; }
};

TunnelConnection::TunnelConnection(VpnServiceContext *services, QString identifier)
    : QObject(services), services_(services), identifier_(std::move(identifier)) {
    // Sets the baseline without a signal. Otherwise the first reportStatus on a saved
    // configuration would announce a change from Invalid that did not happen.
    reported_ = idleStatus();
}

TunnelConnection::~TunnelConnection() {
    // Closing the link makes the extension stop its tunnel and end; a little time is
    // given for that before the process is killed.
    const auto grace = services_->timings().shutdownGrace;
    // The current process and retired ones still ending are all direct children, so one loop
    // covers them. The handlers are cleared first because they would call back into an object
    // being destroyed.
    for (auto *process : findChildren<ExtensionProcess *>(Qt::FindDirectChildrenOnly)) {
        process->setEndedHandler(nullptr);
        process->setFrameHandler(nullptr);
        process->finishBlocking(grace);
    }
}

VpnStatus TunnelConnection::idleStatus() const {
    return services_->store_->find(identifier_) ? VpnStatus::Disconnected : VpnStatus::Invalid;
}

// A session outranks the store: when the configuration is deleted under a running tunnel, this
// gives Disconnecting until the session ends and only then Invalid.
VpnStatus TunnelConnection::status() const { return session_ ? session_->status : idleStatus(); }

qint64 TunnelConnection::processId() const { return session_ && session_->process ? session_->process->pid() : 0; }

// Compares with the last value reported, so it can be called after any step without causing
// repeats. The value is captured, not read again at delivery: a stop before the process was
// launched still yields Disconnecting and then Disconnected as two signals.
void TunnelConnection::reportStatus() {
    const VpnStatus now = status();
    if (now == reported_) return;
    reported_ = now;
    QPointer<TunnelConnection> self(this);
    netext::postToMain([self, now] {
        if (self) emit self->statusChanged(now);
    });
}

// A removed or disabled configuration stops its tunnel; other edits leave it running on the
// settings it was started with. When idle, the report at the end carries the change between
// Invalid and Disconnected.
void TunnelConnection::configurationChanged() {
    const auto record = services_->store_->find(identifier_);
    if (session_ && !session_->stopRequested) {
        if (!record) stopWithReason(int(ProviderStopReason::ConfigurationRemoved));
        else if (!record->enabled) stopWithReason(int(ProviderStopReason::ConfigurationDisabled));
    }
    reportStatus();
}

VpnErrorOpt TunnelConnection::startTunnel(const std::optional<QVariantMap> &options) {
    if (session_)
        return makeVpnError(VpnErrorCode::ConnectionActive, QStringLiteral("The tunnel is already starting or running"));
    const auto record = services_->store_->find(identifier_);
    if (!record) return makeVpnError(VpnErrorCode::ConfigurationInvalid, QStringLiteral("The VPN configuration is not saved"));
    if (!record->enabled)
        return makeVpnError(VpnErrorCode::ConfigurationDisabled, QStringLiteral("The VPN configuration is disabled"));
    if (!record->protocol || record->protocol->providerBundleIdentifier.isEmpty())
        return makeVpnError(VpnErrorCode::ConfigurationInvalid,
                            QStringLiteral("The VPN configuration names no tunnel provider"));
    const QString providerId = record->protocol->providerBundleIdentifier;
    const auto executable = services_->providerExecutable(providerId);
    if (!executable || !QFileInfo(*executable).isExecutable())
        return makeVpnError(VpnErrorCode::ConfigurationInvalid,
                            QStringLiteral("No VPN extension is installed for %1").arg(providerId));

    // The handoff is saved with the configuration and given as the start options: members
    // of the options that the saved provider configuration holds as they are go over
    // once, in the configuration, and the extension takes them from there.
    std::optional<QVariantMap> ownOptions = options;
    // Names of the options left out because the configuration has them too. With options {a: 1, b:
    // 2} and a saved {b: 2, c: 3}, the start frame carries options {a: 1} and optionsFromProtocol
    // ["b"]. A key whose values differ stays in the options.
    Json fromProtocol = Json::array();
    if (ownOptions && record->protocol->providerConfiguration) {
        const QVariantMap &saved = *record->protocol->providerConfiguration;
        for (auto it = ownOptions->begin(); it != ownOptions->end();) {
            const auto same = saved.constFind(it.key());
            if (same == saved.cend() || !netext::sameJsonValue(*same, it.value())) {
                ++it;
                continue;
            }
            fromProtocol.push_back(it.key().toStdString());
            it = ownOptions->erase(it);
        }
    }
    // The long texts (the configuration) stay Qt strings until they are written into
    // the frames, as UTF-8, once.
    QString why;
    netext::HeldTexts held[2];
    auto protocol = netext::protocolToJson(*record->protocol, &why, &held[0]);
    // JSON null stands for a start without options; an empty optional means the conversion failed,
    // with the reason in why.
    std::optional<Json> optionsJson = Json(nullptr);
    if (ownOptions) optionsJson = netext::variantToJsonHoldingTexts(QVariant(*ownOptions), held[1], &why);
    if (!protocol || !optionsJson)
        return makeVpnError(VpnErrorCode::ConfigurationInvalid,
                            QStringLiteral("The start options cannot be handed over: they hold %1").arg(why));
    auto session = std::make_unique<Session>();
    session->executable = *executable;
    Json start{{"type", "start"}, {"options", std::move(*optionsJson)}};
    if (!fromProtocol.empty()) start["optionsFromProtocol"] = std::move(fromProtocol);
    Json frames[] = {Json{{"type", "configure"}, {"protocol", std::move(*protocol)}}, std::move(start)};
    // frames, held and encoded run in parallel: index 0 is the configure frame, index 1 the start
    // frame. Each frame must be encoded with the texts held back from it.
    QByteArray *encoded[] = {&session->configureFrame, &session->startFrame};
    for (int i = 0; i < 2; ++i) {
        qsizetype size = 0;
        try {
            *encoded[i] = netext::encodeFrameWithTexts(std::move(frames[i]), held[i], netext::kHandoffFrameLimit, &size);
        } catch (const std::exception &) {
            return makeVpnError(VpnErrorCode::ConfigurationInvalid,
                                QStringLiteral("The start options cannot be handed over: they are not valid text"));
        }
        if (encoded[i]->isEmpty())
            return makeVpnError(VpnErrorCode::MessageTooLarge,
                                QStringLiteral("The start options are too large for the VPN extension (%1 bytes; "
                                               "the limit is %2)")
                                    .arg(size)
                                    .arg(netext::kHandoffFrameLimit));
    }

    // Reached only once nothing can be refused any more, so a refused start leaves the previous
    // disconnect error and the idle state untouched.
    lastError_.reset();
    session_ = std::move(session);
    reportStatus();
    // An extension of an earlier tunnel that is still ending goes first.
    if (draining_ == 0) spawn();
    return std::nullopt;
}

// Called by startTunnel and again when the last retired process has ended. By then the waiting
// session may be gone or stopped, or may already have its process, hence the checks.
void TunnelConnection::spawn() {
    Session *session = session_.get();
    if (!session || session->process || session->stopRequested) return;
    auto *process = new ExtensionProcess(this);
    process->setGraceAfterClose(services_->timings().exitGrace);
    QString why;
    if (!process->start(session->executable, services_->processEnvironment(), &why)) {
        // Deleted directly because no process exists whose end would trigger the self-deletion.
        // session->process is still null, so endSession has nothing to retire.
        delete process;
        lastError_ = makeVpnError(VpnErrorCode::ConnectionFailed,
                                  QStringLiteral("The VPN extension could not be started: %1").arg(why));
        endSession();
        return;
    }
    session->process = process;
    process->setFrameHandler([this](const Json &header, const QByteArray &body) { handleFrame(header, body); });
    process->setEndedHandler([this](const QString &how) { processEnded(how); });
    // The configuration goes first, since the start frame may refer to options held in it.
    process->sendEncoded(session->configureFrame);
    process->sendEncoded(session->startFrame);
    // Frees megabytes that would otherwise stay for as long as the tunnel runs.
    session->configureFrame = QByteArray();
    session->startFrame = QByteArray();
}

void TunnelConnection::handleFrame(const Json &header, const QByteArray &body) {
    Session *session = session_.get();
    if (!session) return;
    const QString type = netext::textMember(header, "type");
    if (type == QLatin1String("started")) {
        // Once a stop is under way the status must not go back to Connected, and a second
        // "started" has no effect.
        if (session->stopRequested || session->status != VpnStatus::Connecting) return;
        if (auto error = netext::errorFromJson(header.value("error", Json()))) {
            qInfo("[Netext] the VPN extension failed to start its tunnel: %s", qUtf8Printable(error->description));
            lastError_ = error;
            // The extension is still alive after a failed start. Retiring it makes the next start
            // wait for its exit.
            retireProcess();
            endSession();
            return;
        }
        session->status = VpnStatus::Connected;
        reportStatus();
    } else if (type == QLatin1String("stopped")) {
        if (!session->stopRequested) {
            qWarning("[Netext] the VPN extension reported a stop nobody asked for; ignored");
            return;
        }
        retireProcess();
        endSession();
    } else if (type == QLatin1String("reply")) {
        const auto id = netext::integerMember(header, "id");
        auto it = id ? session->messages.find(quint64(*id)) : session->messages.end();
        if (it == session->messages.end()) return;  // answered already (timed out)
        auto response = std::move(it->second);
        session->messages.erase(it);
        // Tells an empty answer from none: hasData true with an empty body gives an empty byte
        // array, while a missing, false or non-boolean flag gives no value.
        const auto flag = header.find("hasData");
        const bool hasData = flag != header.end() && flag->is_boolean() && flag->get<bool>();
        std::optional<QByteArray> data;
        if (hasData) data = body;
        netext::postToMain([response = std::move(response), data] { response(data); });
    } else if (type == QLatin1String("slept")) {
        const auto id = netext::integerMember(header, "id");
        auto it = id ? session->sleepers.find(quint64(*id)) : session->sleepers.end();
        if (it == session->sleepers.end()) return;
        auto done = std::move(it->second);
        session->sleepers.erase(it);
        netext::postToMain(std::move(done));
    } else {
        qWarning("[Netext] rejected a frame of unknown type \"%s\" from the VPN extension", qUtf8Printable(type));
    }
}

// A timed-out stop is tested first because stopRequested is set then as well. An exit after a
// requested stop records no error; any other exit does.
void TunnelConnection::processEnded(const QString &how) {
    Session *session = session_.get();
    if (!session) return;
    session->process = nullptr;
    if (session->stopTimedOut) {
        lastError_ = makeVpnError(VpnErrorCode::ConnectionFailed,
                                  QStringLiteral("The VPN extension did not stop in time and was ended"));
    } else if (!session->stopRequested) {
        qWarning("[Netext] the VPN extension %s", qUtf8Printable(how));
        lastError_ = makeVpnError(VpnErrorCode::ConnectionFailed, QStringLiteral("The VPN extension %1").arg(how));
    }
    endSession();
}

// Detaches the process from the session and lets it end in the background. Its frames are ignored
// from here on, and its end no longer reaches processEnded, so it cannot disturb a later session.
void TunnelConnection::retireProcess() {
    Session *session = session_.get();
    if (!session || !session->process) return;
    ExtensionProcess *process = session->process;
    session->process = nullptr;
    ++draining_;
    process->setFrameHandler(nullptr);
    QPointer<TunnelConnection> self(this);
    process->setEndedHandler([self](const QString &) {
        if (!self) return;
        if (--self->draining_ == 0) self->spawn();  // a start that waited for this one
    });
    // Closing the link tells the extension it is done; it gets the grace period to end.
    process->closeLink();
    process->killAfter(services_->timings().exitGrace);
}

// Posts the pending callbacks instead of calling them, so one that starts a new tunnel runs after
// this cleanup. session_ is emptied up front, which makes the final report show the idle status.
void TunnelConnection::endSession() {
    if (!session_) return;
    auto session = std::move(session_);
    if (session->process) {
        // Reached only when the session ends without its process ending with it.
        session_ = std::move(session);
        // retireProcess works on session_, so the session is put back for this call and taken out
        // again after it.
        retireProcess();
        session = std::move(session_);
    }
    for (auto &[id, response] : session->messages) netext::postToMain([response] { response(std::nullopt); });
    for (auto &[id, done] : session->sleepers) netext::postToMain(done);
    reportStatus();
}

void TunnelConnection::stopTunnel() { stopWithReason(int(ProviderStopReason::UserInitiated)); }

// The first stop wins: later calls return early and their reason is not sent. With a running
// process this only begins the stop; the session ends with the "stopped" frame or the end of the
// process.
void TunnelConnection::stopWithReason(int reason) {
    Session *session = session_.get();
    if (!session || session->stopRequested) return;
    session->stopRequested = true;
    session->status = VpnStatus::Disconnecting;
    reportStatus();
    if (!session->process) {
        // The start was still waiting for an earlier extension to end.
        endSession();
        return;
    }
    // Without a working link the extension cannot be asked to stop, so it is killed. processEnded
    // then finishes the session, with no error since the stop was requested.
    if (!session->process->send(Json{{"type", "stop"}, {"reason", reason}})) {
        session->process->kill();
        return;
    }
    session->stopTimer = new QTimer;
    session->stopTimer->setSingleShot(true);
    connect(session->stopTimer, &QTimer::timeout, this, [this] {
        Session *s = session_.get();
        if (!s || !s->process) return;
        qWarning("[Netext] the VPN extension did not complete its stop in time; ending it");
        // Set before the kill, so that processEnded can tell this end from an orderly stop and
        // record the error.
        s->stopTimedOut = true;
        s->process->kill();
    });
    session->stopTimer->start(services_->timings().stopTimeout);
}

VpnErrorOpt TunnelConnection::sendProviderMessage(const QByteArray &message, MessageResponse response) {
    Session *session = session_.get();
    if (!session || !session->process || !session->process->linkOpen())
        return makeVpnError(VpnErrorCode::ConnectionFailed, QStringLiteral("The VPN extension is not running"));
    // Keeps 64 bytes for the header sent with the message; written compactly, it takes 44 bytes
    // even with a 20-digit id. Were the limit 1000, a message of 936 bytes would pass and one of
    // 937 be refused.
    if (message.size() + 64 > netext::kFrameLimit)
        return makeVpnError(VpnErrorCode::MessageTooLarge,
                            QStringLiteral("The message is too large for the VPN extension (%1 bytes)").arg(message.size()));
    const quint64 id = ++nextMessageId;
    if (!session->process->send(Json{{"type", "message"}, {"id", id}}, message))
        return makeVpnError(VpnErrorCode::ConnectionFailed, QStringLiteral("The VPN extension is not reachable"));
    // Stored only after a successful send, so a call that returns an error does not run the
    // response as well. An empty response becomes one that does nothing, which spares the later
    // callers a check.
    session->messages.emplace(id, response ? std::move(response) : MessageResponse([](auto) {}));
    QPointer<TunnelConnection> self(this);
    // Not cancelled when the reply comes; it then finds no entry for its id and does nothing.
    QTimer::singleShot(services_->timings().providerMessageTimeout, this, [self, id] {
        Session *s = self ? self->session_.get() : nullptr;
        if (!s) return;
        auto it = s->messages.find(id);
        if (it == s->messages.end()) return;
        qWarning("[Netext] the VPN extension did not answer a message in time");
        auto pending = std::move(it->second);
        s->messages.erase(it);
        netext::postToMain([pending] { pending(std::nullopt); });
    });
    return std::nullopt;
}

void TunnelConnection::fetchLastDisconnectError(std::function<void(VpnErrorOpt)> completion) const {
    if (!completion) return;
    // Copies the error now, so a start made before the completion runs cannot clear what it
    // receives.
    netext::postToMain([completion = std::move(completion), error = lastError_] { completion(error); });
}

// Each path leads to done: at once when there is no extension to wait for or it is already
// stopping, otherwise with the matching "slept" frame or when the session ends.
void TunnelConnection::willSleep(std::function<void()> done) {
    Session *session = session_.get();
    if (!session || !session->process || !session->process->linkOpen() || session->stopRequested) {
        netext::postToMain(std::move(done));
        return;
    }
    const quint64 id = ++nextMessageId;
    if (!session->process->send(Json{{"type", "sleep"}, {"id", id}})) {
        netext::postToMain(std::move(done));
        return;
    }
    session->sleepers.emplace(id, std::move(done));
}

// Nothing waits for an answer to "wake", so it carries no id and a failed send is ignored.
void TunnelConnection::didWake() {
    Session *session = session_.get();
    if (session && session->process && !session->stopRequested) session->process->send(Json{{"type", "wake"}});
}

}  // namespace orvo::platform
