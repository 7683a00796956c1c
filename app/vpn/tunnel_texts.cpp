/*
 * Answers each tunnel text by asking the message catalogue of one language at the time of the
 * call, keeping no copies of the strings.
 */
#include "app/vpn/tunnel_texts.h"

#include "app/l10n/app_localizations.h"

namespace orvo {

// The pointer must not be null, as every text and strings() dereference it unchecked. Sharing
// ownership keeps the catalogue alive as long as this object.
CatalogueTunnelTexts::CatalogueTunnelTexts(std::shared_ptr<const AppLocalizations> strings)
    : strings_(std::move(strings)) {}

CatalogueTunnelTexts::~CatalogueTunnelTexts() = default;

const CatalogueTunnelTexts &CatalogueTunnelTexts::english() {
    // Built on the first call and kept until the process exits, so callers may hold on to the
    // reference.
    static const CatalogueTunnelTexts texts(AppLocalizations::forLocale(Locale::fromTag(QStringLiteral("en"))));
    return texts;
}

QString CatalogueTunnelTexts::connecting() const { return strings_->connectingStatus(); }
QString CatalogueTunnelTexts::disconnecting() const { return strings_->disconnectingStatus(); }
QString CatalogueTunnelTexts::connectAction() const { return strings_->connectAction(); }
QString CatalogueTunnelTexts::disconnectAction() const { return strings_->disconnectAction(); }
QString CatalogueTunnelTexts::connected() const { return strings_->connectedStatus(); }
QString CatalogueTunnelTexts::disconnected() const { return strings_->disconnectedStatus(); }
QString CatalogueTunnelTexts::permissionDenied() const { return strings_->servicePermissionRequired(); }
QString CatalogueTunnelTexts::startFailed() const { return strings_->failedToStartService(); }

}  // namespace orvo
