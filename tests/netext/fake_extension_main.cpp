// A tunnel extension for the tests of the VPN services: it is driven by its start
// options ("fake" map) and by provider messages, and carries no traffic.
//
//   fake_extension                       run as an extension (the services start it)
//   fake_extension --defaults-writer G P N   write keys P0..P(N-1) into G's shared defaults

#include "platform/netext/packet_tunnel_provider_base.h"
#include "platform/netext/process_privilege.h"
#include "platform/netext/provider_host.h"
#include "platform/netext/shared_defaults.h"
#include "tests/netext/recording_applier.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QThread>

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

using namespace orvo::platform;

namespace {

// The group behind the defaults-get and defaults-set messages. The --defaults-writer mode takes
// its group from the command line instead.
const QString kGroup = QStringLiteral("group.org.orvo.test");

// IPv4 only, with one address in a /30 and a default route, so one address pairs with one mask.
TunnelNetworkSettings sampleSettings() {
    TunnelNetworkSettings settings;
    settings.tunnelRemoteAddress = "127.0.0.1";
    settings.mtu = 1400;
    IPv4Settings v4;
    v4.addresses = {"172.19.0.1"};
    v4.subnetMasks = {"255.255.255.252"};
    v4.includedRoutes = {IPv4Route::defaultRoute()};
    settings.ipv4Settings = v4;
    return settings;
}

// The link is non-blocking (the host's socket owns it): wait whenever it is full.
void writeAll(int fd, const QByteArray &bytes) {
    // A write may take only part of the bytes; done marks where the next one goes on.
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            // The poll result is not needed: after room appears, a second passes or a signal
            // arrives, the loop simply tries the write again.
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 1000);
            continue;
        }
        // Any other error ends the function with the rest unsent, and the caller is not told.
        if (n <= 0) return;
        done += n;
    }
}

// Big-endian, the byte order of the link's length fields: 258 becomes 00 00 01 02.
QByteArray u32(quint32 v) {
    QByteArray out(4, '\0');
    out[0] = char(v >> 24);
    out[1] = char(v >> 16);
    out[2] = char(v >> 8);
    out[3] = char(v);
    return out;
}

// A provider whose behaviour is scripted from outside. The "fake" map given at start is kept in
// fake_ and steers both start and stop, while handleAppMessage picks an action by the message
// text. Starting runs on a worker thread, so its completion is called from there and not from the
// caller's thread.
class FakeProvider : public PacketTunnelProviderBase {
public:
    // Destroying a std::thread that is still joinable ends the process, and the workers read
    // members through this, so they are joined before the members go.
    ~FakeProvider() override {
        for (auto &t : threads_)
            if (t.joinable()) t.join();
    }

    void startTunnel(const std::optional<QVariantMap> &options, StartCompletion completion) override {
        options_ = options;
        // A missing "fake" map or key reads as 0, false or empty, so without options the tunnel
        // starts at once and without an error.
        const QVariantMap fake = options ? options->value(QStringLiteral("fake")).toMap() : QVariantMap();
        fake_ = fake;
        const int delayMs = fake.value(QStringLiteral("startDelayMs")).toInt();
        const QString error = fake.value(QStringLiteral("startError")).toString();
        const bool apply = fake.value(QStringLiteral("applySettings")).toBool();
        // The order is delay, settings, error, success. With both applySettings and startError
        // set, the settings are in force before the failure is reported. The map is stored before
        // this thread starts because the thread reads fake_.
        threads_.emplace_back([this, delayMs, error, apply, completion] {
            if (delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            if (apply) {
                // As the real extension does: block this worker until the settings are in force.
                std::promise<VpnErrorOpt> applied;
                // The callback refers to a promise on this stack. That holds because get() below
                // does not return until the callback has set the value.
                setTunnelNetworkSettings(sampleSettings(), [&applied](VpnErrorOpt e) { applied.set_value(e); });
                // A refusal of the settings becomes the result of the start, and startError is
                // then not looked at.
                if (auto e = applied.get_future().get()) return completion(e);
            }
            if (!error.isEmpty()) return completion(VpnError{QStringLiteral("com.hestral.orvovpn"), -1, error});
            completion(std::nullopt);
            // Reports the same start twice, so tests can see how a repeated completion is handled.
            if (fake_.value(QStringLiteral("completeTwice")).toBool()) completion(std::nullopt);
        });
    }

    void stopTunnel(ProviderStopReason reason, std::function<void()> completion) override {
        stopReason_ = int(reason);
        // The process ends in the middle of the stop: the completion is not called and no
        // destructors run. The status is 0, so from outside it looks like a normal exit.
        if (fake_.value(QStringLiteral("exitOnStop")).toBool()) ::_exit(0);
        // Returning without the completion leaves the stop unanswered for as long as the process
        // lives.
        if (fake_.value(QStringLiteral("hangOnStop")).toBool()) return;
        completion();
    }

    // Exact names are tried first, then the two "defaults-" prefixes. A message that matches
    // nothing is sent back unchanged, which makes any other text an echo test.
    void handleAppMessage(const QByteArray &message, MessageCompletion completion) override {
        if (message == "pid") return completion(QByteArray::number(qint64(::getpid())));
        // Answers with no data at all, which differs from an empty byte array.
        if (message == "nodata") return completion(std::nullopt);
        if (message == "silent") {
            // The callback is kept, not dropped, so the question stays open until the provider is
            // destroyed.
            silent_.push_back(completion);
            return;
        }
        // Sleeps come before wakes: after two sleeps and one wake the answer is "2/1".
        if (message == "sleeps") return completion(QByteArray::number(sleeps_) + "/" + QByteArray::number(wakes_));
        if (message == "time-scale") return completion(QByteArray::number(ProcessPrivilege::timeScale()));
        if (message == "options")
            return completion(QJsonDocument(QJsonObject::fromVariantMap(options_.value_or(QVariantMap())))
                                  .toJson(QJsonDocument::Compact));
        if (message == "protocol") {
            const auto protocol = protocolConfiguration();
            QVariantMap out;
            // Without a protocol configuration the answer is an empty JSON object, not a missing
            // reply.
            if (protocol) {
                out.insert(QStringLiteral("providerBundleIdentifier"), protocol->providerBundleIdentifier);
                out.insert(QStringLiteral("serverAddress"), protocol->serverAddress);
                out.insert(QStringLiteral("providerConfiguration"), protocol->providerConfiguration.value_or(QVariantMap()));
            }
            return completion(QJsonDocument(QJsonObject::fromVariantMap(out)).toJson(QJsonDocument::Compact));
        }
        if (message == "fd") {
            const auto fd = packetFlow().socketFileDescriptor();
            return completion(fd ? QByteArray::number(*fd) : QByteArray("none"));
        }
        if (message.startsWith("defaults-get:")) {
            const auto defaults = SharedDefaults::forGroup(kGroup);
            const auto value = defaults ? defaults->string(QString::fromUtf8(message.mid(13))) : std::nullopt;
            return completion(value ? value->toUtf8() : QByteArray("<none>"));
        }
        if (message.startsWith("defaults-set:")) {
            const QList<QByteArray> parts = message.mid(13).split('=');
            auto defaults = SharedDefaults::forGroup(kGroup);
            // Exactly one "=" is accepted: "k=v" is stored, while "k=a=b" splits into three parts
            // and answers "failed".
            const bool ok = defaults && parts.size() == 2 &&
                            defaults->setValue(QString::fromUtf8(parts[0]), QString::fromUtf8(parts[1]));
            return completion(ok ? QByteArray("ok") : QByteArray("failed"));
        }
        if (message == "garbage") {
            // Raw bytes on the link, bypassing the host: a header that is not JSON, a
            // header that is not an object, and a frame over the limit.
            const QByteArray notJson = "not json";
            // The outer length covers the header-length field and the header: 4 + 8 = 12 for these
            // eight bytes.
            writeAll(ProviderHost::kLinkFd, u32(4 + notJson.size()) + u32(notJson.size()) + notJson);
            const QByteArray array = "[1,2]";
            writeAll(ProviderHost::kLinkFd, u32(4 + array.size()) + u32(array.size()) + array);
            const quint32 big = 1024 * 1024 + 1;
            // One byte over 1 MiB. All the announced bytes are sent, so a reader that skips the
            // frame stands at the start of the next one.
            writeAll(ProviderHost::kLinkFd, u32(big) + QByteArray(int(big), 'x'));
            // This reply takes the normal way through the host, so its arrival shows that the link
            // outlived the bad frames.
            return completion(QByteArray("after-garbage"));
        }
        completion(message);
    }

    void sleep(std::function<void()> completion) override {
        ++sleeps_;
        completion();
    }
    void wake() override { ++wakes_; }

private:
    std::optional<QVariantMap> options_;
    QVariantMap fake_;
    std::vector<std::thread> threads_;
    std::vector<MessageCompletion> silent_;
    int stopReason_ = -1;
    int sleeps_ = 0;
    int wakes_ = 0;
};

// The result becomes the exit status, so a parent can tell the failures apart: 2 when the group
// cannot be opened, 3 when a write is refused. Keys written before a refusal stay.
int writeDefaults(const QString &group, const QString &prefix, int count) {
    auto defaults = SharedDefaults::forGroup(group);
    if (!defaults) return 2;
    for (int i = 0; i < count; ++i)
        if (!defaults->setValue(prefix + QString::number(i), qint64(i))) return 3;
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Five arguments counting the program name. A count that is not a number reads as 0, which
    // writes nothing and succeeds. Any other command line runs as an extension.
    if (args.size() == 5 && args[1] == QLatin1String("--defaults-writer"))
        return writeDefaults(args[2], args[3], args[4].toInt());
    return ProviderHost::startSystemExtensionMode([] {
        auto provider = std::make_unique<FakeProvider>();
        // Set before the provider is handed over, so that startTunnel already has an applier when
        // applySettings asks for one.
        provider->setNetworkSettingsApplier(std::make_shared<orvo::test::RecordingApplier>());
        return provider;
    });
}
