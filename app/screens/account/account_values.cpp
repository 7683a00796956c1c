#include "app/screens/account/account_values.h"

#include "app/l10n/app_localizations.h"
#include "app/screens/account/profile_values.h"

#include <nlohmann/json.hpp>

namespace orvo {

namespace {

// The ARGB table of the membership looks (alpha in the top byte).
constexpr quint32 kActivePrimary = 0xFFFFD700;
constexpr quint32 kActiveBorder = 0x4DFFD700;
constexpr quint32 kActiveShadow = 0x4DFFD700;
constexpr quint32 kExpiredBorder = 0x339E9E9E;
constexpr quint32 kExpiredShadow = 0x1A000000;

QColor argb(quint32 value) { return QColor::fromRgba(value); }

}  // namespace

namespace account_page {

bool isMembershipActive(const std::shared_ptr<const nlohmann::ordered_json> &membership) {
    if (!membership || !membership->is_object()) return false;
    const auto status = membership->find("status");
    return status != membership->end() && status->is_string() && status->get<std::string>() == "active";
}

MembershipColours membershipColours(bool active) {
    if (active) return {argb(kActivePrimary), argb(kActiveBorder), argb(kActiveShadow)};
    // The expired row has no star colour of its own: no star is drawn then.
    return {argb(kActivePrimary), argb(kExpiredBorder), argb(kExpiredShadow)};
}

InfoRows infoRowsFor(const AccountFacts &facts, const AppLocalizations &strings) {
    InfoRows rows;
    rows.name = facts.guest ? strings.guest() : facts.displayName;
    rows.accountIsUsername = facts.usernameAccount;
    if (facts.guest) rows.account = strings.notAvailable();
    else if (facts.usernameAccount) rows.account = facts.username.value_or(QString());
    else rows.account = facts.email.value_or(QString());
    rows.userIdShown = maskUserId(facts.userId);
    rows.userIdCopied = facts.userId;
    rows.registered = profile::registrationText(facts.registrationDate);
    if (!facts.referralCode.isEmpty()) rows.referral = facts.referralCode;
    rows.active = facts.membershipActive;
    return rows;
}

QString avatarInitial(const QString &name) {
    if (name.isEmpty()) return QStringLiteral("U");
    // A character outside the basic plane is two code units: keep it whole.
    const int length = name.at(0).isHighSurrogate() && name.size() > 1 ? 2 : 1;
    return name.left(length).toUpper();
}

bool blamesTheCode(const QString &failure) {
    const QString lower = failure.toLower();
    return lower.contains(QLatin1String("verification")) || lower.contains(QLatin1String("invalid")) ||
           lower.contains(QLatin1String("code"));
}

}  // namespace account_page

}  // namespace orvo
