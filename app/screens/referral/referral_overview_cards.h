#pragma once

// The cards of the referral screen's overview tab: the code card with the tier badge and
// the link cards, and the card around the poster.

#include "app/screens/referral/referral_cards.h"

#include <functional>
#include <optional>

namespace orvo {

// What the cards' buttons do; the tab runs them.
struct ReferralOverviewActions {
    std::function<void(const QString &code)> copyCode;
    std::function<void(const QString &link)> copyLink;
    std::function<void(const QString &code, const QString &link)> shareLink;
    std::function<void(const QString &link, const QString &code)> sharePoster;
};

// One link ("referral-link-short" or "referral-link-site"): its title and description,
// and the link in a box with its copy and share buttons.
class ReferralLinkCard : public QWidget {
public:
    ReferralLinkCard(const QString &key, const QString &code, const QString &link, const QString &title,
                     const QString &description, const ColorScheme &scheme, const ReferralOverviewActions &actions);
};

// The code card ("referral-code-card"): the code as the holder gives it with its copy
// button, the tier's badge, and, for a usable code, the short link (when there is a
// short-link domain) and the site link.
class ReferralCodeCard : public CardBox {
public:
    ReferralCodeCard(const QString &code, int tier, const std::optional<QString> &shortDomain, const QString &siteUrl,
                     const ColorScheme &scheme, const AppLocalizations &strings, const ReferralOverviewActions &actions);
};

// The poster card ("referral-poster-card"): the title, the poster of the code and the
// link, and the button that shares it.
class ReferralPosterCard : public CardBox {
public:
    ReferralPosterCard(const QString &code, const QString &posterLink, double rewardDays, const ColorScheme &scheme,
                       const AppLocalizations &strings, const ReferralOverviewActions &actions);
    // The poster's captured area (the capture key's target).
    QWidget *captureArea() const { return captureArea_; }

private:
    QWidget *captureArea_;
};

}  // namespace orvo
