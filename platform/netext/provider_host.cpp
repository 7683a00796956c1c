#include "platform/netext/provider_host.h"

#include "platform/netext/frame_link.h"
#include "platform/netext/json_value.h"
#include "platform/netext/process_privilege.h"
#include "platform/netext/provider_frames.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QMetaObject>
#include <QtCore/QTimer>

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <type_traits>
#include <cstdio>
#include <mutex>

namespace orvo::platform {

using Json = nlohmann::ordered_json;

// Carries answers from any thread to the host's thread, as long as the host exists.
struct ProviderHost::Relay : std::enable_shared_from_this<ProviderHost::Relay> {
    std::mutex mutex;
    ProviderHost *host = nullptr;

    void post(std::function<void(ProviderHost *)> fn) {
        std::lock_guard lock(mutex);
        if (!host) return;
        QMetaObject::invokeMethod(
            host,
            [weak = weak_from_this(), fn = std::move(fn)] {
                auto relay = weak.lock();
                if (relay && relay->host) fn(relay->host);
            },
            Qt::QueuedConnection);
    }
};

namespace {
// Lets a completion run once; later calls are logged and dropped.
template <typename... Args>
std::function<void(Args...)> once(const char *what, std::type_identity_t<std::function<void(Args...)>> fn) {
    auto used = std::make_shared<std::atomic<bool>>(false);
    return [used, what, fn = std::move(fn)](Args... args) {
        if (used->exchange(true)) {
            qWarning("[Netext] the provider completed %s twice; the second answer is dropped", what);
            return;
        }
        fn(std::forward<Args>(args)...);
    };
}

bool isLinkSocket(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) return false;
    int type = 0;
    socklen_t length = sizeof type;
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM) return false;
    sockaddr_storage address {};
    socklen_t addressLength = sizeof address;
    return ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &addressLength) == 0 &&
           address.ss_family == AF_UNIX;
}

const std::string kConfigurationTexts = "/protocol/providerConfiguration/";

VpnError providerFailure(const char *what) {
    return makeVpnError(VpnErrorCode::ConnectionFailed, QStringLiteral("The tunnel provider failed: %1").arg(QString::fromUtf8(what)));
}
}  // namespace

int ProviderHost::startSystemExtensionMode(const ProviderFactory &factory) {
    if (!isLinkSocket(kLinkFd)) {
        qCritical("[Netext] no link from the runner on descriptor %d; the VPN services start this program", kLinkFd);
        return 1;
    }
    ::fcntl(kLinkFd, F_SETFD, FD_CLOEXEC);  // not for the extension's own children
    // Whoever holds the link configures the tunnel; with CAP_NET_ADMIN that must not be
    // another user.
    if (const QString refusal = ProcessPrivilege::linkPeerRefusal(kLinkFd); !refusal.isEmpty()) {
        qCritical("[Netext] refusing to start: %s", qPrintable(refusal));
        ::close(kLinkFd);
        return 1;
    }
    std::unique_ptr<PacketTunnelProviderBase> provider;
    try {
        provider = factory ? factory() : nullptr;
    } catch (const std::exception &e) {
        qCritical("[Netext] the tunnel provider could not be created: %s", e.what());
    }
    if (!provider) {
        ::close(kLinkFd);
        return 1;
    }
    auto *host = new ProviderHost(kLinkFd, std::move(provider));
    host->setOrphanStopLimit(ProcessPrivilege::scaled(std::chrono::milliseconds(20000)));
    host->setHeldStartGrace(ProcessPrivilege::scaled(std::chrono::milliseconds(500)));
    QObject::connect(host, &ProviderHost::finished, QCoreApplication::instance(), &QCoreApplication::exit,
                     Qt::QueuedConnection);
    const int status = QCoreApplication::exec();
    if (host->startCalled_ && !host->stopDone_) {
        // The provider's own work may still run on its threads; tearing it down under
        // them would be worse than ending here. Its network settings must not outlive
        // the process, though.
        host->shutDownSettings();
        std::fflush(nullptr);
        ::_exit(status);
    }
    delete host;
    return status;
}

ProviderHost::ProviderHost(int fd, std::unique_ptr<PacketTunnelProviderBase> provider, QObject *parent)
    : QObject(parent), provider_(std::move(provider)), relay_(std::make_shared<Relay>()) {
    relay_->host = this;
    link_ = new netext::FrameLink(fd, QStringLiteral("the runner"), this);
    // The runner's first two frames hand the start over ("configure", then "start"), with
    // the configuration in them; every later frame is held to the plain limit.
    link_->allowLargeFirstFrames(2, netext::kHandoffFrameLimit);
    // The long texts of the provider configuration (the proxy configuration, megabytes)
    // stay in the frame's bytes: the provider's strings are made straight from them, and
    // the provider may hand those very bytes to its core.
    link_->setTextTaker([this](const std::string &at, const QByteArray &body, qsizetype offset, qsizetype size) {
        if (at.size() <= kConfigurationTexts.size() || at.compare(0, kConfigurationTexts.size(), kConfigurationTexts) != 0)
            return false;
        const std::string key = at.substr(kConfigurationTexts.size());
        if (key.find_first_of("/~") != std::string::npos) return false;  // not a plain member
        takenTexts_.emplace_back(QString::fromStdString(key),
                                 offset == 0 && size == body.size() ? body : body.sliced(offset, size));
        return true;
    });
    link_->setMessageHandler([this](const Json &header, const QByteArray &body) { handleFrame(header, body); });
    link_->setClosedHandler([this] { runnerGone(); });
    if (!link_->isOpen()) QMetaObject::invokeMethod(this, [this] { runnerGone(); }, Qt::QueuedConnection);
}

ProviderHost::~ProviderHost() {
    {
        std::lock_guard lock(relay_->mutex);
        relay_->host = nullptr;
    }
    delete link_;
    link_ = nullptr;
    provider_.reset();
}

void ProviderHost::handleFrame(const Json &header, const QByteArray &body) {
    const PacketTunnelProviderBase::SentTexts taken = std::move(takenTexts_);
    takenTexts_.clear();
    const QString type = netext::textMember(header, "type");
    auto relay = relay_;
    try {
        if (type == QLatin1String("configure")) {
            const auto protocol = header.find("protocol");
            auto parsed = protocol != header.end() ? netext::protocolFromJson(*protocol) : std::nullopt;
            PacketTunnelProviderBase::SentTexts sent;
            if (parsed && parsed->providerConfiguration) {
                for (const auto &[key, bytes] : taken) {
                    parsed->providerConfiguration->insert(key, QString::fromUtf8(bytes));
                    sent.emplace_back(key, bytes);
                }
            }
            provider_->setProtocolConfiguration(std::move(parsed), std::move(sent));
            protocolSet_ = true;
        } else if (type == QLatin1String("start")) {
            if (startCalled_) {
                qWarning("[Netext] a second start from the runner; ignored");
                return;
            }
            startCalled_ = true;
            std::optional<QVariantMap> options;
            const auto value = header.find("options");
            if (value != header.end() && value->is_object()) options = netext::jsonToVariant(*value).toMap();
            QString missing;
            if (options) addOptionsFromProtocol(header, *options, &missing);
            auto done = once<VpnErrorOpt>("the start", [relay, answered = startAnswered_](VpnErrorOpt error) {
                answered->store(true);
                relay->post([error](ProviderHost *host) {
                    if (host->link_) host->link_->send(Json{{"type", "started"}, {"error", netext::errorToJson(error)}});
                });
            });
            if (!missing.isEmpty()) {
                qWarning("[Netext] the start names \"%s\" of a provider configuration that does not hold it",
                         qUtf8Printable(missing));
                done(makeVpnError(VpnErrorCode::ConfigurationInvalid,
                                  QStringLiteral("The start options are incomplete: \"%1\" is missing").arg(missing)));
                return;
            }
            try {
                provider_->startTunnel(options, done);
            } catch (const std::exception &e) {
                done(providerFailure(e.what()));
            }
        } else if (type == QLatin1String("stop")) {
            const auto reason = netext::integerMember(header, "reason");
            stopProvider(reason && *reason >= 0 && *reason <= 1000 ? int(*reason) : 0);
        } else if (type == QLatin1String("message")) {
            const auto id = netext::integerMember(header, "id");
            if (!id) {
                qWarning("[Netext] a provider message without an id; ignored");
                return;
            }
            auto done = once<std::optional<QByteArray>>("a message", [relay, id = *id](std::optional<QByteArray> data) {
                relay->post([id, data](ProviderHost *host) {
                    if (!host->link_) return;
                    const Json reply{{"type", "reply"}, {"id", id}, {"hasData", data.has_value()}};
                    if (!host->link_->send(reply, data.value_or(QByteArray())))
                        host->link_->send(Json{{"type", "reply"}, {"id", id}, {"hasData", false}});
                });
            });
            try {
                provider_->handleAppMessage(body, done);
            } catch (const std::exception &e) {
                qWarning("[Netext] the provider failed on a message: %s", e.what());
                done(std::nullopt);
            }
        } else if (type == QLatin1String("sleep")) {
            const auto id = netext::integerMember(header, "id").value_or(0);
            auto done = once<>("a sleep", std::function<void()>([relay, id] {
                relay->post([id](ProviderHost *host) {
                    if (host->link_) host->link_->send(Json{{"type", "slept"}, {"id", id}});
                });
            }));
            provider_->sleep(done);
        } else if (type == QLatin1String("wake")) {
            provider_->wake();
        } else {
            qWarning("[Netext] rejected a frame of unknown type \"%s\" from the runner", qUtf8Printable(type));
        }
    } catch (const std::exception &e) {
        qWarning("[Netext] the provider failed on \"%s\": %s", qUtf8Printable(type), e.what());
    }
}

void ProviderHost::addOptionsFromProtocol(const Json &header, QVariantMap &options, QString *missing) const {
    const auto names = header.find("optionsFromProtocol");
    if (names == header.end()) return;
    const auto protocol = provider_->protocolConfiguration();
    const QVariantMap saved = protocol ? protocol->providerConfiguration.value_or(QVariantMap()) : QVariantMap();
    const auto fail = [missing](const QString &name) {
        if (missing->isEmpty()) *missing = name;
    };
    if (!names->is_array()) return fail(QStringLiteral("optionsFromProtocol"));
    for (const Json &name : *names) {
        const QString key = name.is_string() ? QString::fromStdString(name.get<std::string>()) : QString();
        const auto it = saved.constFind(key);
        if (key.isEmpty() || it == saved.cend()) return fail(key.isEmpty() ? QStringLiteral("optionsFromProtocol") : key);
        options.insert(key, it.value());
    }
}

void ProviderHost::stopProvider(int reason) {
    if (stopCalled_) return;
    stopCalled_ = true;
    auto relay = relay_;
    auto done = once<>("the stop", std::function<void()>([relay] {
        relay->post([](ProviderHost *host) { host->stopCompleted(); });
    }));
    try {
        provider_->stopTunnel(static_cast<ProviderStopReason>(reason), done);
    } catch (const std::exception &e) {
        qWarning("[Netext] the provider failed to stop: %s", e.what());
        done();
    }
}

void ProviderHost::stopCompleted() {
    stopDone_ = true;
    provider_->removeNetworkSettings();
    if (link_) link_->send(Json{{"type", "stopped"}});
    if (runnerGone_) finish(0);
}

void ProviderHost::runnerGone() {
    if (runnerGone_) return;
    runnerGone_ = true;
    if (!startCalled_ || stopDone_) return finish(0);
    // Nobody is left to use the tunnel. Its settings go now, not after the stop: a
    // start can sit in a core call for long, and until then every packet of the
    // machine would go into a tunnel nobody serves. A start that goes on finds every
    // later apply refused.
    shutDownSettings();
    // Then the tunnel is stopped here, within a limit.
    stopProvider(int(ProviderStopReason::None));
    if (stopDone_) return;
    QTimer::singleShot(orphanStopLimit_, this, [this] {
        qWarning("[Netext] the tunnel did not stop in time after the runner went away");
        finish(0);
    });
    // The stop waits for the start, and a start held in a core call can go on for
    // as long as the core likes. With the settings out and every later apply refused
    // there is nothing left to wait for: a start that has not ended by now is left to
    // go with the process. One that answers in time leaves the stop its own limit.
    if (startAnswered_->load()) return;
    QTimer::singleShot(heldStartGrace_, this, [this] {
        if (finished_ || stopDone_ || startAnswered_->load()) return;
        qWarning("[Netext] the tunnel's start is still held after the runner went away; ending without it");
        finish(0);
    });
}

void ProviderHost::shutDownSettings() {
    try {
        provider_->shutDownNetworkSettings();
    } catch (const std::exception &e) {
        qWarning("[Netext] the tunnel's network settings could not be taken down: %s", e.what());
    } catch (...) {
        qWarning("[Netext] the tunnel's network settings could not be taken down");
    }
}

void ProviderHost::finish(int status) {
    if (finished_) return;
    finished_ = true;
    // The process ends next; a tunnel that never stopped leaves no settings behind.
    if (startCalled_ && !stopDone_) shutDownSettings();
    emit finished(status);
}

}  // namespace orvo::platform
