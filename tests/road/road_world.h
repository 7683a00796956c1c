#pragma once

// The whole connect road in one process: the application code's tunnel state holder
// and core channel, the runner's bridge with the VPN services on the same messenger,
// and the real extension executable run by the services, with the stand-in core and a
// real TUN device. Its devices and routes are real: use it only inside a network
// namespace of its own (tools/run_in_netns.sh). Free of test-framework macros, so the
// benchmark builds the same world.

#include "app/vpn/core_channel.h"
#include "app/vpn/dorn_provider.h"
#include "platform/engine/messenger.h"
#include "platform/netext/vpn_services.h"
#include "runner/veneer_bridge.h"

#include <QtCore/QStringList>
#include <QtCore/QTemporaryDir>

#include <chrono>
#include <memory>
#include <optional>
#include <ostream>

namespace orvo::road {

enum class Packaging { AppExtension, SystemExtension };

inline const char *packagingName(Packaging p) {
    return p == Packaging::SystemExtension ? "SystemExtension" : "AppExtension";
}
inline void PrintTo(Packaging p, std::ostream *os) { *os << packagingName(p); }

// The runner's environment in its build tree (app-extension packaging: no extension
// bundle, the build's extension), its own stores in `dir`.
runner::RunnerEnvironment buildTreeEnvironment(const QString &dir);

// An install of this build (`cmake --install`) into a temporary prefix, made once per
// process and removed at its end. None, with the reason, when the install failed.
std::optional<QString> installedPrefix(QString *why = nullptr);

// The bridge as the runner has it; it only counts the relay's two questions to the
// connection before asking them.
class RoadBridge : public runner::VeneerBridge {
public:
    using VeneerBridge::VeneerBridge;
    int logRequests = 0;
    int disconnectErrorQuestions = 0;

protected:
    platform::VpnErrorOpt sendLogRequest(platform::TunnelConnection &connection, const QByteArray &message,
                                         std::function<void(std::optional<QByteArray>)> response) override;
    void fetchLastDisconnectError(platform::TunnelConnection &connection,
                                  std::function<void(platform::VpnErrorOpt)> completion) override;
};

struct RoadOptions {
    // The extension's time scale (ORVO_TIME_SCALE); 1 runs it at its real pace.
    double extensionTimeScale = 0.01;
    // Short limits for the services and the bridge, so a failing case ends soon.
    bool shortLimits = true;
    // False: the bridge's channels are made later, by setUpBridge().
    bool setUpBridge = true;
};

class RoadWorld {
public:
    explicit RoadWorld(Packaging packaging, RoadOptions options = {});
    ~RoadWorld();
    RoadWorld(const RoadWorld &) = delete;
    RoadWorld &operator=(const RoadWorld &) = delete;

    // Empty when the world stands; else why it could not be built.
    const QString &problem() const { return problem_; }

    // The runner's channels on the messenger, and the adoption of a saved configuration.
    void setUpBridge();
    // A configuration of this packaging saved as an earlier run would have left it.
    bool saveConfiguration();

    // The application code's side, made after the runner's as at launch: the core
    // channel and the tunnel state holder, ready once its first status and log-path
    // questions were answered. False when they were not in time.
    bool startApplication(std::chrono::milliseconds limit = std::chrono::seconds(10));
    void stopApplication();

    // The connect button: toggles and waits until the holder has settled on `state`
    // (not busy). False when it did not in time.
    bool toggleUntil(const QString &encodedConfig, const QString &state,
                     std::chrono::milliseconds limit = std::chrono::seconds(10));
    bool waitForState(const QString &state, std::chrono::milliseconds limit = std::chrono::seconds(10));

    // The extension's process while one runs, else 0.
    qint64 extensionPid() const;
    platform::TunnelConnection *connection() const;

    // The service log the application reads (the runner's app group), and the one the
    // extension writes into its own group (the same file in app-extension packaging).
    QString serviceLogPath() const;
    QString extensionLogPath() const;
    static QStringList logTexts(const QString &path);  // texts after "[time] [level] "

    // Changes the environment the next extension starts with.
    void setExtensionTimeScale(double scale);

    // A configuration the stand-in core accepts: one tun inbound with an IPv4 address,
    // the MTU and routes of all traffic; `extra` members are added to the document.
    static QByteArray tunnelConfig(const QByteArray &extraMembers = {});
    static QString encoded(const QByteArray &plain) { return QString::fromLatin1(plain.toBase64()); }

    const Packaging packaging;
    platform::Messenger messenger;
    std::unique_ptr<platform::VpnServices> services;
    std::unique_ptr<RoadBridge> bridge;
    std::unique_ptr<CoreChannel> core;
    std::unique_ptr<DornProvider> dorn;
    QObject view;                 // the view messages are shown to
    QStringList events;           // every status text the core channel delivered
    QStringList shownMessages;    // messages the holder showed to the view
    // Times the scripted administrator approved the extension's activation.
    int activationApprovals() const;

private:
    QProcessEnvironment extensionEnvironment(double scale) const;

    QTemporaryDir dir_;
    QString prefix_;
    bool hadGroupRoot_ = false;
    QByteArray oldGroupRoot_;
    QString problem_;
    std::shared_ptr<int> approvals_ = std::make_shared<int>(0);
};

// The device, its addresses and the routes the extension put in force, read with
// `ip -j` inside the namespace.
struct TunnelDevice {
    bool exists = false;
    int mtu = 0;
    QStringList addresses;  // "172.19.0.1/30"
    QStringList routes;     // destinations in the tunnel's routing table via the device
    int rules = 0;          // routing rules that consult that table

    static TunnelDevice read(const QString &name = QStringLiteral("utun0"));
};

}  // namespace orvo::road
