#pragma once

// The share for the bonus: the invitation is built from the user's referral code and
// links, goes out through the picked target, and the bonus is claimed once it went.

#include <QtCore/QPointer>
#include <QtCore/QRect>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

class QWidget;

namespace orvo {

class ApiProvider;
class AppLocalizations;
class ModalPanel;
class ShareTargetSheet;

using JsonValue = std::shared_ptr<const nlohmann::ordered_json>;

struct ReferralLinks {
    QString code;
    QString shortLink;  // empty without a short-link domain
    QString siteLink;

    // The short link when there is one, else the site link.
    QString preferredLink() const { return shortLink.isEmpty() ? siteLink : shortLink; }
};

// How the platform's share sheet ended.
enum class ShareSheetOutcome { shared, dismissed, unknown };

// What the share takes from the referral tab: its link builders and the platform's share
// sheet. By default the referral tab's link builders and the share service; tests put fakes.
struct ReferralShareTools {
    // The short link of the code on the first usable domain, or "" when there is none.
    std::function<QString(const QString &code, const QStringList &domains)> shortLink;
    // The link on the service's web site.
    std::function<QString(const QString &code)> siteLink;
    // Shows the share sheet over the page with the text, anchored at the origin (global
    // coordinates); throws when it cannot be opened.
    std::function<QCoro::Task<ShareSheetOutcome>(QPointer<QWidget> page, QString text, QRect origin)> shareText;

    static ReferralShareTools &current();
};

// The code to share: the holder's after a load, else the user record's "code", else its
// "referral_code"; each trimmed, with "..." counted as none. "" when there is none.
QCoro::Task<QString> resolveReferralCode(ApiProvider *provider);
// The links of the code, after the holder loaded its short-link domains.
QCoro::Task<ReferralLinks> loadReferralLinks(ApiProvider *provider, QString code);
ReferralLinks buildReferralLinks(ApiProvider *provider, const QString &code);
QString referralShareMessage(const AppLocalizations &strings, const ReferralLinks &links);

// Claims the bonus after a share and tells the outcome in the root view, in the texts
// of the language the share ran in. Never throws.
QCoro::Task<void> claimBonusAfterShare(ApiProvider *provider, QString name,
                                       std::shared_ptr<const AppLocalizations> strings);

// Set by a share for a bonus that went out; the membership page clears it when the
// application comes back to the front and then reloads the bonuses.
extern bool returnedFromShareForBonus;

// Runs the share of the sheet's bonus through the target of the index: the code, the
// links, the sheet closed, the share, and the claim when it went out. Stops silently when
// the sheet goes while the code or the links load.
QCoro::Task<void> shareForBonus(ShareTargetSheet *sheet, int index);

// Shows the target sheet for the bonus over the context's page; its confirm runs
// shareForBonus.
ModalPanel *openShareTargetSheet(QWidget *context, const JsonValue &bonus);

}  // namespace orvo
