#pragma once

// The connection of one VPN configuration. Starting it runs the configuration's
// extension as a process of its own, with one end of a socket pair as its link (the
// peer is the child we started, so it needs no further proof). Status follows the
// extension: 2 on an accepted start, 3 once it reports its tunnel up, 1 with the last
// disconnect error when the start fails or the process ends on its own, 5 then 1 on a
// stop. Use it from the main thread; signals and completions arrive there afterwards.

#include "platform/netext/vpn_error.h"
#include "platform/netext/vpn_status.h"

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <memory>
#include <optional>

namespace orvo::platform {

class VpnServiceContext;

class TunnelConnection : public QObject {
    Q_OBJECT
public:
    using MessageResponse = std::function<void(std::optional<QByteArray> response)>;

    ~TunnelConnection() override;

    const QString &configurationIdentifier() const { return identifier_; }

    // 0 when the configuration is not saved, 1 when idle, 2..5 while a tunnel runs.
    VpnStatus status() const;

    // Accepts or refuses at once; an accepted start reports its progress through
    // statusChanged. Refused: no saved or enabled configuration, no extension for
    // its provider, a tunnel already running, options JSON cannot carry or too large.
    VpnErrorOpt startTunnel(const std::optional<QVariantMap> &options = std::nullopt);

    // Stops a running or starting tunnel; does nothing when none runs.
    void stopTunnel();

    // Hands `message` to the running extension; `response` runs once with its answer,
    // or with none when it gives no data, ends, or does not answer in time. Fails at
    // once when no extension runs or the message exceeds a frame.
    VpnErrorOpt sendProviderMessage(const QByteArray &message, MessageResponse response);

    // Why the tunnel last went down on its own, if it did; cleared by the next start.
    void fetchLastDisconnectError(std::function<void(VpnErrorOpt error)> completion) const;

    // The extension's process id while one runs, else 0.
    qint64 processId() const;

signals:
    void statusChanged(orvo::platform::VpnStatus status);

private:
    friend class VpnServices;
    struct Session;

    TunnelConnection(VpnServiceContext *services, QString identifier);

    VpnStatus idleStatus() const;
    void reportStatus();
    void configurationChanged();
    void spawn();
    void handleFrame(const nlohmann::ordered_json &header, const QByteArray &body);
    void processEnded(const QString &how);
    void retireProcess();
    void endSession();
    void stopWithReason(int reason);
    void answerMessages();
    void willSleep(std::function<void()> done);
    void didWake();

    VpnServiceContext *services_;
    QString identifier_;
    std::unique_ptr<Session> session_;
    VpnErrorOpt lastError_;
    VpnStatus reported_ = VpnStatus::Invalid;
    int draining_ = 0;
};

}  // namespace orvo::platform
