#pragma once

#include <QtCore/QString>

#include <functional>
#include <memory>

class QObject;

namespace orvo {

class AppLocalizations;

// The texts the tunnel state holder shows, by role.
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

// The tunnel texts of one language of the message catalogue.
class CatalogueTunnelTexts final : public TunnelTexts {
public:
    explicit CatalogueTunnelTexts(std::shared_ptr<const AppLocalizations> strings);
    ~CatalogueTunnelTexts() override;

    // The English ones, for whoever has no language at hand; one instance for the process.
    static const CatalogueTunnelTexts &english();

    const AppLocalizations &strings() const { return *strings_; }

    QString connecting() const override;
    QString disconnecting() const override;
    QString connectAction() const override;
    QString disconnectAction() const override;
    QString connected() const override;
    QString disconnected() const override;
    QString permissionDenied() const override;
    QString startFailed() const override;

private:
    std::shared_ptr<const AppLocalizations> strings_;
};

// The texts in the language of a view (the context may be none).
using TunnelTextsLookup = std::function<const TunnelTexts &(const QObject *context)>;

}  // namespace orvo
