#pragma once

#include <QtCore/QString>

#include <functional>

class QObject;

namespace orvo {

// The texts the tunnel state holder shows, by role. The message catalogue provides
// them per language; until it is wired in, the English ones stand.
class TunnelTexts {
public:
    virtual ~TunnelTexts() = default;
    virtual QString connecting() const = 0;        // while a connection is being made
    virtual QString disconnecting() const = 0;     // while it is being torn down
    virtual QString connectAction() const = 0;     // the button when the tunnel is down
    virtual QString disconnectAction() const = 0;  // the button when it is up
    virtual QString connected() const = 0;
    virtual QString disconnected() const = 0;
    virtual QString permissionDenied() const = 0;  // the VPN permission was refused
    virtual QString startFailed() const = 0;       // the tunnel start was refused
};

class EnglishTunnelTexts final : public TunnelTexts {
public:
    QString connecting() const override { return QStringLiteral("Connecting..."); }
    QString disconnecting() const override { return QStringLiteral("Disconnecting..."); }
    QString connectAction() const override { return QStringLiteral("Connect"); }
    QString disconnectAction() const override { return QStringLiteral("Disconnect"); }
    QString connected() const override { return QStringLiteral("Connected"); }
    QString disconnected() const override { return QStringLiteral("Disconnected"); }
    QString permissionDenied() const override { return QStringLiteral("Service permission required"); }
    QString startFailed() const override { return QStringLiteral("Failed to start service"); }
};

// The texts in the language of a view (the context may be none).
using TunnelTextsLookup = std::function<const TunnelTexts &(const QObject *context)>;

}  // namespace orvo
