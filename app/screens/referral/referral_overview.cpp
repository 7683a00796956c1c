/*
 * Builds the referral tab's cards anew on each redraw and carries out what they ask for: copying
 * to the clipboard, sharing, and saving the poster image. The cards get callbacks bound to the
 * tab, so a tap runs from card to tab to service. A redraw also leaves behind the poster's capture
 * area and the code, which the event filter, the long-press timer and the capture read later.
 * Sharing and saving are coroutines started through detached, and they show their failures as
 * messages.
 */
#include "app/screens/referral/referral_overview.h"

#include "app/l10n/app_localizations.h"
#include "app/screens/referral/image_saver.h"
#include "app/screens/referral/referral_cards.h"
#include "app/screens/referral/referral_links.h"
#include "app/screens/referral/referral_overview_cards.h"
#include "app/screens/referral/referral_poster.h"
#include "app/screens/referral/referral_tiers.h"
#include "app/screens/referral/share_service.h"
#include "app/screens/screen_environment.h"
#include "app/service/core/clock.h"
#include "app/service/core/detached.h"
#include "app/service/core/messenger.h"
#include "app/service/core/timings.h"
#include "app/service/holder/api_provider.h"
#include "app/service/storage/app_config.h"
#include "app/shell/haptics.h"
#include "app/shell/screen_scale.h"
#include "app/shell/theme.h"
#include "app/shell/text_label.h"

#include <QtCore/QTimer>
#include <QtGui/QClipboard>
#include <QtGui/QFontDatabase>
#include <QtGui/QGuiApplication>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>

#include <functional>
#include <stdexcept>

namespace orvo {

namespace {

const QString kWhat = QStringLiteral("ReferralOverview");

// Unscaled; it passes through ScreenScale where it is used, and limits the poster card only when
// the cards sit side by side.
constexpr qreal kPosterMaxWidth = 360;

}  // namespace

ReferralOverviewTab::ReferralOverviewTab(ReferralScreenState *screen, QWidget *parent) : ReferralPage(screen, parent) {
    pageColumn(this, 20, 16);
    longPress_ = new QTimer(this);
    // One press gives at most one save. The handler reads posterCode_ when the timer fires, so the
    // file is named after the code of the latest redraw.
    longPress_->setSingleShot(true);
    connect(longPress_, &QTimer::timeout, this, [this] {
        fireHaptic(HapticKind::heavyImpact, HapticUsage::touch);
        detached(kWhat, savePosterToAlbum(posterCode_));
    });
}

void ReferralOverviewTab::redraw() {
    const auto in = beginRebuild(this, screen_->account());
    if (!in) return;
    ApiProvider *account = in->account;
    const auto &strings = in->strings;
    const ColorScheme &scheme = *in->scheme;
    QVBoxLayout *column = in->column;

    const QString code = account->referralCode();
    // The code card and the poster link both work from this one result, so they name the same
    // short domain.
    const std::optional<QString> shortDomain = referral::firstReferralDomain(account->referralDomains());
    const QString site = AppConfig::current().siteUrl;
    const QString posterLink = referral::posterLink(code, shortDomain, site);
    const double days = referral::rewardDays(account->bonuses());

    // The page is the screen's child: while its cards take a tap, the tab is there.
    ReferralOverviewActions actions;
    actions.copyCode = [this](const QString &c) { copyReferralCode(c); };
    actions.copyLink = [this](const QString &link) { copyReferralLink(link); };
    actions.shareLink = [this](const QString &c, const QString &link) { detached(kWhat, shareReferralLink(c, link)); };
    actions.sharePoster = [this](const QString &link, const QString &c) { detached(kWhat, sharePoster(link, c)); };

    auto *codeCard = new ReferralCodeCard(code, account->referralTier(), shortDomain, site, scheme, *strings, actions);

    // The poster card, unless the reward is none.
    QWidget *posterCard = nullptr;
    // Cleared before the reward is tested: when no poster is built, the event filter and the
    // capture must find null and not the area of an earlier card.
    capture_ = nullptr;
    posterCode_ = code;
    if (days > 0) {
        auto *cardBox = new ReferralPosterCard(code, posterLink, days, scheme, *strings, actions);
        // Watching the capture area alone means a long press elsewhere on the card, such as on the
        // share strip, does not save the poster.
        cardBox->captureArea()->installEventFilter(this);
        capture_ = cardBox->captureArea();
        posterCard = cardBox;
    }

    // Side by side on a real window; stacked under the test harness.
    stacked_ = !isOutsideTestHarness();
    auto *pair = new QWidget;
    pair->setObjectName(QStringLiteral("referral-overview-pair"));
    QBoxLayout *pairLayout = stacked_ ? static_cast<QBoxLayout *>(new QVBoxLayout(pair))
                                      : static_cast<QBoxLayout *>(new QHBoxLayout(pair));
    pairLayout->setContentsMargins(0, 0, 0, 0);
    pairLayout->setSpacing(int(ScreenScale::scale(16)));
    // Side by side, the two cards share the width equally and top alignment lets each keep its own
    // height. Stacked, they fill the width and the code card takes the spare height.
    pairLayout->addWidget(codeCard, 1, stacked_ ? Qt::Alignment() : Qt::AlignTop);
    if (posterCard) {
        if (!stacked_) posterCard->setMaximumWidth(int(ScreenScale::scale(kPosterMaxWidth)));
        pairLayout->addWidget(posterCard, stacked_ ? 0 : 1, stacked_ ? Qt::Alignment() : Qt::AlignTop);
    }
    column->addWidget(pair);
    column->addStretch(1);
    showBuilt(column);
}

bool ReferralOverviewTab::eventFilter(QObject *watched, QEvent *event) {
    // A left press starts the timer, and a release or the pointer leaving stops it, so only a
    // press held for the full time saves. Events are passed on to the base class either way. Areas
    // from earlier redraws no longer match capture_ and are ignored.
    if (watched == capture_) {
        if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
            longPress_->start(Timings::current().longPress);
        else if (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::Leave)
            longPress_->stop();
    }
    return ReferralPage::eventFilter(watched, event);
}

// The cast relies on redraw storing nothing but null or the poster card's captureArea() in
// capture_.
PosterCanvas *ReferralOverviewTab::posterCapture() const { return static_cast<PosterCanvas *>(capture_.data()); }

// The global rectangle the share is anchored to. A tab without a size gives a 1 by 1 rectangle, so
// the anchor is not empty.
QRect ReferralOverviewTab::shareOrigin() const {
    if (width() > 0 && height() > 0) return QRect(mapToGlobal(QPoint(0, 0)), size());
    return QRect(0, 0, 1, 1);
}

void ReferralOverviewTab::copyReferralCode(const QString &code) {
    if (QClipboard *clipboard = QGuiApplication::clipboard()) clipboard->setText(code);
    lightHaptic();
    if (const auto strings = AppLocalizations::of(this)) DornMessenger::current().success(this, strings->codeCopied());
}

void ReferralOverviewTab::copyReferralLink(const QString &link) {
    if (QClipboard *clipboard = QGuiApplication::clipboard()) clipboard->setText(link);
    lightHaptic();
    if (const auto strings = AppLocalizations::of(this)) DornMessenger::current().success(this, strings->linkCopied());
}

// The strings are taken by value because the coroutine can outlive the card whose callback passed
// them: a redraw may replace that card while the share is open.
QCoro::Task<void> ReferralOverviewTab::shareReferralLink(QString code, QString link) {
    QPointer<ReferralOverviewTab> self(this);
    const auto strings = AppLocalizations::of(this);
    if (!strings) co_return;
    const QString text = strings->referralCode() + QLatin1Char(' ') + code + QLatin1Char('\n') + link;
    try {
        QCoro::Task<ShareService::Outcome> shared = ShareService::current().share(this, text, {}, shareOrigin());
        co_await std::move(shared);
    } catch (...) {
        // The tab may have been destroyed while the share was pending, so self is tested before it
        // is used as the message's anchor.
        if (self) DornMessenger::current().error(self, strings->failedToShare(exceptionText(std::current_exception())));
    }
}

// Shows its own message for each failure, one for an area that is missing or hidden and another
// for an image that came out empty. Callers therefore just stop on an empty result.
QByteArray ReferralOverviewTab::capturePoster(const AppLocalizations &strings) {
    if (!capture_ || !capture_->isVisible()) {
        DornMessenger::current().error(this, strings.unableToCaptureQrCode());
        return {};
    }
    const QByteArray png = capturePng(capture_.data());
    if (png.isEmpty()) DornMessenger::current().error(this, strings.failedToGenerateImage());
    return png;
}

QCoro::Task<void> ReferralOverviewTab::sharePoster(QString link, QString code) {
    Q_UNUSED(code);
    QPointer<ReferralOverviewTab> self(this);
    const auto strings = AppLocalizations::of(this);
    if (!strings) co_return;
    // The capture comes before the first suspension, so the picture shows the poster as it was at
    // the tap. The text sent along is the bare link, without the code line shareReferralLink adds.
    const QByteArray png = capturePoster(*strings);
    if (png.isEmpty()) co_return;
    try {
        QCoro::Task<ShareService::Outcome> shared = ShareService::current().share(this, link, png, shareOrigin());
        co_await std::move(shared);
    } catch (...) {
        if (self) DornMessenger::current().error(self, strings->failedToShare(exceptionText(std::current_exception())));
    }
}

// There is no co_await here, so the save runs through to its end once started.
QCoro::Task<void> ReferralOverviewTab::savePosterToAlbum(QString code) {
    const auto strings = AppLocalizations::of(this);
    if (!strings) co_return;
    ImageSaver &saver = ImageSaver::current();
    try {
        // Access is requested only when it is not there yet, and a refusal ends the save before
        // the poster is captured.
        if (!saver.hasAccess() && !saver.requestAccess()) {
            DornMessenger::current().error(this, strings->saveImagePermissionDenied());
            co_return;
        }
        const QByteArray png = capturePoster(*strings);
        if (png.isEmpty()) co_return;
        saver.save(png, posterFileName(code, Clock::nowMs()));
        // Reached only if save did not throw; a failed write goes to the handler below, so the
        // user sees one message or the other.
        DornMessenger::current().success(this, strings->qrCodeSavedToGallery());
    } catch (...) {
        DornMessenger::current().error(this, strings->failedToSave(exceptionText(std::current_exception())));
    }
}

}  // namespace orvo
