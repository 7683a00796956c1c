/*
 * Runs the share that earns a bonus, from the target sheet's confirm to the claim.
 * openShareTargetSheet() gives the sheet a runner that starts shareForBonus() as a detached
 * coroutine. That resolves the referral code, loads the links, closes the sheet, sends the
 * invitation through the picked target and, once it went out, raises returnedFromShareForBonus and
 * claims the bonus. The sheet, the page and the provider can all vanish during a wait, so they are
 * held through QPointer and checked or passed on as null afterwards. Link building and the system
 * share sheet go through the replaceable functions of ReferralShareTools.
 */
#include "app/screens/referral/share_for_bonus.h"

#include "app/l10n/app_localizations.h"
#include "app/screens/referral/bonus_display.h"
#include "app/screens/referral/referral_links.h"
#include "app/screens/referral/share_bonus.h"
#include "app/screens/referral/share_service.h"
#include "app/service/core/detached.h"
#include "app/service/core/messenger.h"
#include "app/service/holder/api_provider.h"
#include "app/service/storage/app_config.h"
#include "app/shell/haptics.h"
#include "app/shell/modal_panel.h"
#include "app/shell/screen_scale.h"

#include <QtCore/QPointer>
#include <QtCore/QVariantAnimation>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QWidget>

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace orvo {

bool returnedFromShareForBonus = false;

namespace {

using Json = nlohmann::ordered_json;

// A code fit for a link: trimmed, and "..." (still loading) counts as none.
QString usableCode(const QString &text) {
    // Trimming comes first, so " ... " is also none, while " AB12 " gives "AB12".
    const QString code = text.trimmed();
    return code == QLatin1String("...") ? QString() : code;
}

// A string comes back without its JSON quotes and a number as its digits, 12345 as "12345". Null
// gives an empty text instead of the word "null", which would pass for a code.
QString textOf(const Json &value) {
    if (value.is_null()) return {};
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump());
}

QString userCode(const JsonValue &user, const char *key) {
    if (!user || !user->is_object()) return {};
    const auto it = user->find(key);
    return it == user->end() ? QString() : usableCode(textOf(*it));
}

// Still on screen and not on its way out.
bool stillShown(const QPointer<ShareTargetSheet> &sheet) {
    // A closing panel can still hold a live sheet, so the pointer alone doesn't tell. Without a
    // panel, visibility decides.
    if (!sheet) return false;
    if (const ModalPanel *panel = ModalPanel::of(sheet)) return !panel->isClosing();
    return sheet->isVisible();
}

// Where the share sheet points from: the sheet's own box when it is laid out, else a
// point in the middle of the window.
QRect shareOrigin(const ShareTargetSheet *sheet) {
    if (sheet->isVisible() && !sheet->rect().isEmpty())
        return QRect(sheet->mapToGlobal(QPoint(0, 0)), sheet->size());
    const QWidget *window = sheet->window();
    const QRect frame = window ? QRect(window->mapToGlobal(QPoint(0, 0)), window->size()) : QRect();
    // A window of 400 by 800 at (0, 0) gives the 1 by 1 box at (199, 399), since QRect's centre
    // rounds down.
    return QRect(frame.center(), QSize(1, 1));
}

QString nameOf(const JsonValue &bonus) {
    const QString name = bonus ? bonusRecordOf(*bonus).name : QString();
    return name.isEmpty() ? QStringLiteral("share_bonus") : name;
}

}  // namespace

// Built on the first call and shared from then on; a function replaced through the returned
// reference serves all later shares.
ReferralShareTools &ReferralShareTools::current() {
    static ReferralShareTools tools = [] {
        ReferralShareTools made;
        made.shortLink = [](const QString &code, const QStringList &domains) {
            // No usable domain gives an empty short link, which makes preferredLink() fall back to
            // the site link.
            const std::optional<QString> domain = referral::firstReferralDomain(domains);
            return domain ? referral::shortReferralLink(code, *domain) : QString();
        };
        made.siteLink = [](const QString &code) {
            return referral::siteReferralLink(code, AppConfig::current().siteUrl);
        };
        made.shareText = [](QPointer<QWidget> page, QString text, QRect origin) -> QCoro::Task<ShareSheetOutcome> {
            // Thrown inside the coroutine, so it reaches the caller at its co_await, where
            // shareForBonus() reports that the sheet could not be opened.
            if (!page) throw std::runtime_error("the page to share from is gone");
            switch (co_await ShareService::current().share(page, std::move(text), {}, origin)) {
            case ShareService::Outcome::shared: co_return ShareSheetOutcome::shared;
            case ShareService::Outcome::dismissed: co_return ShareSheetOutcome::dismissed;
            case ShareService::Outcome::unknown: break;
            }
            co_return ShareSheetOutcome::unknown;
        };
        return made;
    }();
    return tools;
}

// A failed load isn't final: whatever the provider already holds is still tried, in order, and the
// first non-empty code wins. The result is empty if the provider is null or is destroyed during
// the load.
QCoro::Task<QString> resolveReferralCode(ApiProvider *provider) {
    if (!provider) co_return QString();
    QPointer<ApiProvider> holder(provider);
    try {
        co_await provider->loadReferralCode();
    } catch (...) {
        // The user record may still hold a code.
    }
    if (!holder) co_return QString();
    try {
        if (QString code = usableCode(holder->referralCode()); !code.isEmpty()) co_return code;
        if (QString code = userCode(holder->currentUser(), "code"); !code.isEmpty()) co_return code;
        co_return userCode(holder->currentUser(), "referral_code");
    } catch (...) {
        co_return QString();
    }
}

// A null provider means no domains, not a failure: the site link needs only the code. A builder
// that isn't set leaves its link empty.
ReferralLinks buildReferralLinks(ApiProvider *provider, const QString &code) {
    const ReferralShareTools &tools = ReferralShareTools::current();
    ReferralLinks links;
    links.code = code;
    const QStringList domains = provider ? provider->referralDomains() : QStringList();
    if (tools.shortLink) links.shortLink = tools.shortLink(code, domains);
    if (tools.siteLink) links.siteLink = tools.siteLink(code);
    return links;
}

// The code is taken by value so that the coroutine owns it across the wait. If the provider is
// gone afterwards, the links are built without domains.
QCoro::Task<ReferralLinks> loadReferralLinks(ApiProvider *provider, QString code) {
    QPointer<ApiProvider> holder(provider);
    if (provider) {
        try {
            co_await provider->loadReferralDomains();
        } catch (...) {
            // Without the domains the site link serves.
        }
    }
    co_return buildReferralLinks(holder, code);
}

QString referralShareMessage(const AppLocalizations &strings, const ReferralLinks &links) {
    // With a short link the text carries both links, otherwise only the site link.
    if (!links.shortLink.isEmpty())
        return strings.referralShareTextWithDownload(links.code, links.shortLink, links.siteLink);
    return strings.referralShareText(links.code, links.siteLink);
}

// A null provider, a refused claim and an exception all end in the same failure message. Without
// strings the claim still runs but nothing is shown.
QCoro::Task<void> claimBonusAfterShare(ApiProvider *provider, QString name,
                                       std::shared_ptr<const AppLocalizations> strings) {
    bool claimed = false;
    if (provider) {
        try {
            claimed = co_await provider->claimBonus(name);
        } catch (...) {
            claimed = false;
        }
    }
    if (!strings) co_return;
    // The sheet is gone by now: the messages go to the root view.
    if (claimed) {
        mediumHaptic();
        DornMessenger::current().success(nullptr, strings->bonusClaimedSuccessfully());
    } else {
        DornMessenger::current().error(nullptr, strings->claimBonusFailed());
    }
}

QCoro::Task<void> shareForBonus(ShareTargetSheet *sheet, int index) {
    QPointer<ShareTargetSheet> shown(sheet);
    if (!sheet) co_return;
    // Strings, provider and bonus name are read from the sheet before the first wait, because the
    // later steps run after it has closed. The shared pointer keeps the strings valid until the
    // claim's message.
    const auto strings = AppLocalizations::of(sheet);
    if (!strings) co_return;
    QPointer<ApiProvider> provider(ApiProvider::findAccountProvider(sheet));
    const QString name = nameOf(sheet->bonus());
    // Blocks further presses of the confirm while the code and the links load.
    sheet->setRunning(true);

    const QString code = co_await resolveReferralCode(provider);
    // From here on the sheet is reached only through the guarded pointer, checked again after each
    // wait.
    if (!stillShown(shown)) co_return;
    if (code.isEmpty()) {
        shown->setRunning(false);
        closePanel(shown);
        DornMessenger::current().error(nullptr, QStringLiteral("Could not load your referral code. Please try again."));
        co_return;
    }

    const ReferralLinks links = co_await loadReferralLinks(provider, code);
    if (!stillShown(shown)) co_return;
    const QString link = links.preferredLink();
    const QString message = referralShareMessage(*strings, links);
    // Must be read before closePanel(), while the sheet still has its place on screen to anchor
    // the share panel.
    const QRect origin = shareOrigin(shown);
    // The share panel opens over the page the sheet was shown on, which outlives the sheet.
    const ModalPanel *sheetPanel = ModalPanel::of(shown);
    const QPointer<QWidget> page = sheetPanel ? sheetPanel->parentWidget() : shown->window();
    shown->setRunning(false);
    closePanel(shown);
    lightHaptic();

    if (index == int(ShareTarget::system)) {
        const auto &shareText = ReferralShareTools::current().shareText;
        ShareSheetOutcome outcome = ShareSheetOutcome::unknown;
        // Kept apart from the outcome: a share sheet that opened but ended as unknown goes on to
        // the claim, while one that never opened gives an error and no claim.
        bool opened = false;
        if (shareText) {
            try {
                outcome = co_await shareText(page, message, origin);
                opened = true;
            } catch (...) {
                opened = false;
            }
        }
        if (!opened) {
            DornMessenger::current().error(nullptr, QStringLiteral("Could not open ") + strings->system());
            co_return;
        }
        // A dismissed sheet leaves the bonus for another try.
        if (outcome == ShareSheetOutcome::dismissed) co_return;
    } else if (index == int(ShareTarget::whatsapp) || index == int(ShareTarget::telegram)) {
        const std::optional<ShareTargetTemplate> row = shareTargetTemplate(ShareTarget(index));
        if (!row) co_return;
        const QString title =
            QStringLiteral("Join ") + strings->appNameLocalized() + QStringLiteral(" with my referral code!");
        bool opened = false;
        try {
            // The link passed is the preferred one, so the short link is used when there is one.
            // True means only that the link was launched; whether the message was sent isn't known
            // here.
            opened = openShareTargetUrl(fillShareTemplate(row->urlTemplate, message, link, title));
        } catch (...) {
            opened = false;
        }
        if (!opened) {
            DornMessenger::current().error(nullptr, QStringLiteral("Could not open ") + row->errorName);
            co_return;
        }
    } else {
        // An index outside the three targets ends the run with no flag and no claim; the sheet is
        // already closed by then.
        co_return;
    }
    // Raised before the claim is awaited, so it stands whether the claim succeeds or fails. If the
    // provider has gone meanwhile, the claim gets null and reports a failure.
    returnedFromShareForBonus = true;
    co_await claimBonusAfterShare(provider, name, strings);
}

ModalPanel *openShareTargetSheet(QWidget *context, const JsonValue &bonus) {
    if (!context) return nullptr;
    ScreenScale::init(context);
    auto *sheet = new ShareTargetSheet(bonus);
    // The runner is set before the panel opens, so the confirm has its action from the start. It
    // gets the sheet as an argument and captures nothing.
    sheet->setRunner([](ShareTargetSheet *self, int index) {
        detached(QStringLiteral("ShareBonus"), shareForBonus(self, index));
    });
    return ModalPanel::open(context, sheet);
}

}  // namespace orvo
