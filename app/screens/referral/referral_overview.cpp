#include "app/screens/referral/referral_overview.h"

#include "app/l10n/app_localizations.h"
#include "app/screens/referral/image_saver.h"
#include "app/screens/referral/referral_cards.h"
#include "app/screens/referral/referral_links.h"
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

const Glyph kCopyGlyph{Glyph::materialIcons, 0xE14D};   // content_copy
const Glyph kShareGlyph{Glyph::materialIcons, 0xE80D};  // share
const Glyph kLinkGlyph{Glyph::materialIcons, 0xE157};   // link

constexpr qreal kPosterMaxWidth = 360;

const QColor kTeal(0x15, 0x9E, 0x9A);
const QColor kLightTeal(0x3B, 0xBF, 0xB2);

QToolButton *iconButton(const QString &key, const Glyph &glyph, const QColor &colour) {
    auto *button = new QToolButton;
    button->setObjectName(key);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setText(glyph.text());
    QFont font{QString(glyph.family)};
    font.setPixelSize(int(ScreenScale::icon(18)));
    button->setFont(font);
    button->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; padding: 4px; }").arg(colour.name()));
    return button;
}

QFont monoFont(qreal size, int weight, qreal spacing) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(int(ScreenScale::font(size)));
    font.setWeight(QFont::Weight(weight));
    if (spacing != 0) font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    return font;
}

// The tier's round badge: the icon over the name, white on the brand gradient.
class TierBadge : public QWidget {
public:
    TierBadge(const Glyph &icon, const QString &name) : icon_(icon), name_(name) {
        const int side = int(ScreenScale::scale(80));
        setFixedSize(side, side);
        setObjectName(QStringLiteral("referral-tier-badge"));
        setProperty("tierName", name);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
        gradient.setColorAt(0, kTeal);
        gradient.setColorAt(1, ReferralPoster::brandGreen);
        p.setPen(Qt::NoPen);
        p.setBrush(gradient);
        p.drawEllipse(QRectF(rect()));
        QFont icon{QString(icon_.family)};
        icon.setPixelSize(int(ScreenScale::icon(32)));
        p.setFont(icon);
        p.setPen(Qt::white);
        const QRectF top(0, height() * 0.16, width(), height() * 0.46);
        p.drawText(top, Qt::AlignCenter, icon_.text());
        QFont label = font();
        label.setPixelSize(int(ScreenScale::font(11)));
        label.setWeight(QFont::Bold);
        p.setFont(label);
        p.drawText(QRectF(4, height() * 0.60, width() - 8, height() * 0.24), Qt::AlignCenter,
                   QFontMetrics(label).elidedText(name_, Qt::ElideRight, width() - 8));
    }

private:
    Glyph icon_;
    QString name_;
};

// A tinted rounded box that runs its action on a click.
class TapBox : public QWidget {
public:
    explicit TapBox(std::function<void()> onTap) : onTap_(std::move(onTap)) { setCursor(Qt::PointingHandCursor); }
    void setColour(const QColor &colour) { colour_ = colour; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(colour_);
        const qreal r = ScreenScale::scale(12);
        p.drawRoundedRect(QRectF(rect()), r, r);
    }
    void mouseReleaseEvent(QMouseEvent *event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap_) onTap_();
    }

private:
    std::function<void()> onTap_;
    QColor colour_;
};

}  // namespace

ReferralOverviewTab::ReferralOverviewTab(ReferralScreen *screen, QWidget *parent) : ReferralPage(screen, parent) {
    pageColumn(this, 20, 16);
    longPress_ = new QTimer(this);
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
    const QColor green = ReferralPoster::brandGreen;
    const QColor onSurface = scheme.onSurface;

    const QString code = account->referralCode();
    const bool usable = referral::isUsableReferralCode(code);
    const std::optional<QString> shortDomain = referral::firstReferralDomain(account->referralDomains());
    const QString site = AppConfig::current().siteUrl;
    const QString posterLink = referral::posterLink(code, shortDomain, site);
    const double days = referral::rewardDays(account->bonuses());

    // The code card.
    auto *codeCard = card(QStringLiteral("referral-code-card"),
                          {diagonalGradient(withOpacity(green, 0.10), withOpacity(kLightTeal, 0.04)),
                           withOpacity(green, 0.18), 1, 16});
    auto *codeColumn = new QVBoxLayout(codeCard);
    setMargins(codeColumn, 20);
    codeColumn->setSpacing(int(ScreenScale::scale(20)));
    auto *top = new QHBoxLayout;
    top->setSpacing(int(ScreenScale::scale(16)));
    auto *left = new QVBoxLayout;
    left->setSpacing(int(ScreenScale::scale(10)));
    left->addWidget(cardText(strings->yourReferralCode(), withOpacity(onSurface, 0.75), 14, 600));
    auto *codeBox = card(QStringLiteral("referral-code-box"), {withOpacity(scheme.surface, 0.9), withOpacity(green, 0.2), 1, 12});
    auto *codeRow = new QHBoxLayout(codeBox);
    setMargins(codeRow, 12);
    TextLabel *codeLabel = textLabel(QStringLiteral("referral-code"));
    codeLabel->setText(code);
    codeLabel->setFont(monoFont(20, 700, 2));
    codeLabel->setStyleSheet(QStringLiteral("color: %1;").arg(green.name()));
    codeLabel->setMinimumWidth(0);
    codeLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    codeRow->addWidget(codeLabel, 1);
    auto *copyCode = iconButton(QStringLiteral("referral-code-copy"), kCopyGlyph, green);
    copyCode->setToolTip(strings->copyAction());
    connect(copyCode, &QToolButton::clicked, this, [this, code] { copyReferralCode(code); });
    codeRow->addWidget(copyCode);
    left->addWidget(codeBox);
    top->addLayout(left, 1);
    const auto &row = tierPresentationTable()[std::size_t(referral::tierPresentationIndex(account->referralTier()))];
    top->addWidget(new TierBadge(tierIcon(QString::fromLatin1(row.icon)),
                                 localizedTierName(QString::fromLatin1(row.name), *strings)),
                   0, Qt::AlignTop);
    codeColumn->addLayout(top);

    auto linkCard = [&](const QString &key, const QString &link, const QString &title, const QString &description) {
        auto *box = new QWidget;
        box->setObjectName(key);
        auto *linkColumn = new QVBoxLayout(box);
        linkColumn->setContentsMargins(0, 0, 0, 0);
        linkColumn->setSpacing(int(ScreenScale::scale(4)));
        linkColumn->addWidget(cardText(title, onSurface, 14, 700, true));
        linkColumn->addWidget(cardText(description, withOpacity(onSurface, 0.65), 12, 400, true));
        linkColumn->addSpacing(int(ScreenScale::scale(8)));
        auto *linkBox = card(key + QStringLiteral("-box"), {withOpacity(scheme.surface, 0.9), withOpacity(green, 0.2), 1, 12});
        auto *linkRow = new QHBoxLayout(linkBox);
        setMargins(linkRow, 10);
        linkRow->addWidget(cardGlyph(kLinkGlyph, green, 18));
        TextLabel *text = wrappedLabel(key + QStringLiteral("-text"));
        text->setText(link);
        text->setFont(monoFont(12, 600, 0));
        text->setStyleSheet(QStringLiteral("color: %1;").arg(onSurface.name()));
        text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        linkRow->addWidget(text, 1);
        auto *copy = iconButton(key + QStringLiteral("-copy"), kCopyGlyph, green);
        connect(copy, &QToolButton::clicked, this, [this, link] { copyReferralLink(link); });
        auto *share = iconButton(key + QStringLiteral("-share"), kShareGlyph, green);
        connect(share, &QToolButton::clicked, this, [this, code, link] {
            lightHaptic();
            detached(kWhat, shareReferralLink(code, link));
        });
        linkRow->addWidget(copy);
        linkRow->addWidget(share);
        linkColumn->addWidget(linkBox);
        codeColumn->addWidget(box);
    };
    if (usable) {
        if (shortDomain)
            linkCard(QStringLiteral("referral-link-short"), referral::shortReferralLink(code, *shortDomain),
                     strings->yourBlockingResistantReferralShort(), strings->sameReferralLinkOnA());
        linkCard(QStringLiteral("referral-link-site"), referral::siteReferralLink(code, site), strings->yourReferralLink(),
                 strings->permanentOfficialWebsiteLink());
    }

    // The poster card, unless the reward is none.
    QWidget *posterCard = nullptr;
    capture_ = nullptr;
    posterCode_ = code;
    if (days > 0) {
        auto *cardBox = card(QStringLiteral("referral-poster-card"),
                             {diagonalGradient(withOpacity(kLightTeal, 0.10), withOpacity(green, 0.04)),
                              withOpacity(green, 0.18), 1, 16});
        auto *posterColumn = new QVBoxLayout(cardBox);
        setMargins(posterColumn, 20);
        posterColumn->setSpacing(int(ScreenScale::scale(20)));
        posterColumn->addWidget(cardText(strings->yourReferralPoster(), onSurface, 16, 700, true));
        auto *poster = new ReferralPoster(code, posterLink, days);
        poster->captureArea()->installEventFilter(this);
        capture_ = poster->captureArea();
        posterColumn->addWidget(poster);
        auto *share = new TapBox([this, posterLink, code] {
            lightHaptic();
            detached(kWhat, sharePoster(posterLink, code));
        });
        share->setObjectName(QStringLiteral("referral-poster-share"));
        share->setColour(withOpacity(green, 0.10));
        auto *shareRow = new QHBoxLayout(share);
        setMargins(shareRow, 12);
        shareRow->setSpacing(int(ScreenScale::scale(10)));
        shareRow->addWidget(cardGlyph(kShareGlyph, green, 18), 0, Qt::AlignVCenter);
        auto *hint = cardText(strings->qrCodeShareHint(), green, 13, 600, true);
        hint->setAttribute(Qt::WA_TransparentForMouseEvents);
        shareRow->addWidget(hint, 1);
        posterColumn->addWidget(share);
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
    if (watched == capture_) {
        if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
            longPress_->start(Timings::current().longPress);
        else if (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::Leave)
            longPress_->stop();
    }
    return ReferralPage::eventFilter(watched, event);
}

PosterCanvas *ReferralOverviewTab::posterCapture() const { return static_cast<PosterCanvas *>(capture_.data()); }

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

QCoro::Task<void> ReferralOverviewTab::shareReferralLink(QString code, QString link) {
    QPointer<ReferralOverviewTab> self(this);
    const auto strings = AppLocalizations::of(this);
    if (!strings) co_return;
    const QString text = strings->referralCode() + QLatin1Char(' ') + code + QLatin1Char('\n') + link;
    try {
        QCoro::Task<ShareService::Outcome> shared = ShareService::current().share(this, text, {}, shareOrigin());
        co_await std::move(shared);
    } catch (...) {
        if (self) DornMessenger::current().error(self, strings->failedToShare(exceptionText(std::current_exception())));
    }
}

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
    const QByteArray png = capturePoster(*strings);
    if (png.isEmpty()) co_return;
    try {
        QCoro::Task<ShareService::Outcome> shared = ShareService::current().share(this, link, png, shareOrigin());
        co_await std::move(shared);
    } catch (...) {
        if (self) DornMessenger::current().error(self, strings->failedToShare(exceptionText(std::current_exception())));
    }
}

QCoro::Task<void> ReferralOverviewTab::savePosterToAlbum(QString code) {
    const auto strings = AppLocalizations::of(this);
    if (!strings) co_return;
    ImageSaver &saver = ImageSaver::current();
    try {
        if (!saver.hasAccess() && !saver.requestAccess()) {
            DornMessenger::current().error(this, strings->saveImagePermissionDenied());
            co_return;
        }
        const QByteArray png = capturePoster(*strings);
        if (png.isEmpty()) co_return;
        saver.save(png, posterFileName(code, Clock::nowMs()));
        DornMessenger::current().success(this, strings->qrCodeSavedToGallery());
    } catch (...) {
        DornMessenger::current().error(this, strings->failedToSave(exceptionText(std::current_exception())));
    }
}

}  // namespace orvo
