/*
 * Lays out the referral tab's two cards: one with the code, the tier badge and up to two link
 * boxes, the other with the poster and its share strip. The content comes in through the
 * constructors and is not updated afterwards, so a changed code or theme needs new cards. Clicks
 * call copies of the actions passed in, which leaves the copying and sharing to the caller. The
 * poster card also keeps the poster's capture area, so that the caller can watch it for long
 * presses and turn it into an image.
 */
#include "app/screens/referral/referral_overview_cards.h"

#include "app/l10n/app_localizations.h"
#include "app/screens/referral/referral_links.h"
#include "app/screens/referral/referral_poster.h"
#include "app/screens/referral/referral_tiers.h"
#include "app/shell/haptics.h"
#include "app/shell/screen_scale.h"
#include "app/shell/text_label.h"
#include "app/shell/theme.h"

#include <QtGui/QFontDatabase>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>

namespace orvo {

namespace {

const Glyph kLinkGlyph{Glyph::materialIcons, 0xE157};   // link

// The badge gradient starts from kTeal; kLightTeal only tints the card backgrounds at low opacity.
const QColor kTeal(0x15, 0x9E, 0x9A);
const QColor kLightTeal(0x3B, 0xBF, 0xB2);

// The code, the link and share icons and the share hint: the theme's primary, which
// reads on both themes' cards; the poster's fixed green is too dark on the dark one.
QColor referralAccent(const ColorScheme &scheme) { return scheme.primary; }

// The icon is a character of an icon font, so the button needs the glyph's own family or it would
// show the wrong sign. colour.name() carries no alpha, so a translucent colour would come out
// opaque. The caller connects the click.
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

// The size is scaled but the spacing is in plain pixels. A spacing of 0 leaves the font's own:
// links use that, while the code is spread by 2 to be easier to read out.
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
        // The name is painted and not held in a child label, so this property is how it can be
        // read from outside.
        setProperty("tierName", name);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Runs corner to corner: teal at the top left, brand green at the bottom right.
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
        // The bands are shares of the height. At a side of 80 the icon's runs from 12.8 to 49.6
        // and the name's from 48 to 67.2; both centre their text, so the slight overlap stays
        // empty.
        const QRectF top(0, height() * 0.16, width(), height() * 0.46);
        p.drawText(top, Qt::AlignCenter, icon_.text());
        QFont label = font();
        label.setPixelSize(int(ScreenScale::font(11)));
        label.setWeight(QFont::Bold);
        p.setFont(label);
        // The name is cut to the same width as its box, 72 of 80 with 4 left free on each side,
        // because the circle narrows towards the bottom.
        drawReadingText(p, QRectF(4, height() * 0.60, width() - 8, height() * 0.24), Qt::AlignCenter,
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
    // Asks for no repaint, so call it before the box is first shown.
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
    // Acts on release and only inside the box, so a user can still back out by dragging away
    // before letting go. An empty action is ignored.
    void mouseReleaseEvent(QMouseEvent *event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap_) onTap_();
    }

private:
    std::function<void()> onTap_;
    QColor colour_;
};

}  // namespace

// The key names the card and prefixes the names of its parts, so two link cards on one page stay
// distinct: "referral-link-site" gives "referral-link-site-copy" for its copy button.
ReferralLinkCard::ReferralLinkCard(const QString &key, const QString &code, const QString &link, const QString &title,
                                   const QString &description, const ColorScheme &scheme,
                                   const ReferralOverviewActions &actions) {
    const QColor green = ReferralPoster::brandGreen;
    const QColor accent = referralAccent(scheme);
    const QColor onSurface = scheme.onSurface;
    setObjectName(key);
    auto *linkColumn = new QVBoxLayout(this);
    linkColumn->setContentsMargins(0, 0, 0, 0);
    linkColumn->setSpacing(int(ScreenScale::scale(4)));
    linkColumn->addWidget(cardText(title, onSurface, 14, 700, true));
    linkColumn->addWidget(cardText(description, mutedTextColour(scheme), 12, 400, true));
    linkColumn->addSpacing(int(ScreenScale::scale(8)));
    auto *linkBox = card(key + QStringLiteral("-box"), {withOpacity(scheme.surface, 0.9), withOpacity(green, 0.2), 1, 12});
    auto *linkRow = new QHBoxLayout(linkBox);
    setMargins(linkRow, 10);
    QLabel *linkIcon = cardGlyph(kLinkGlyph, accent, 18);
    linkIcon->setObjectName(key + QStringLiteral("-icon"));
    linkRow->addWidget(linkIcon);
    TextLabel *text = wrappedLabel(key + QStringLiteral("-text"));
    text->setText(link);
    text->setFont(monoFont(12, 600, 0));
    text->setStyleSheet(QStringLiteral("color: %1;").arg(onSurface.name()));
    // The link's own length is left out of the width calculation. It wraps within the space
    // between the icons instead of forcing the card wider.
    text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    linkRow->addWidget(text, 1);
    auto *copy = iconButton(key + QStringLiteral("-copy"), Glyph::contentCopy, accent);
    // The callback and the link are captured by value: actions and link are references that may be
    // gone by the time of a click.
    connect(copy, &QToolButton::clicked, this, [copyLink = actions.copyLink, link] { copyLink(link); });
    auto *share = iconButton(key + QStringLiteral("-share"), Glyph::share, accent);
    connect(share, &QToolButton::clicked, this, [shareLink = actions.shareLink, code, link] {
        // The haptic is given here because the tab's shareReferralLink gives none. The copy button
        // has none of its own, since copyReferralLink already does it.
        lightHaptic();
        shareLink(code, link);
    });
    linkRow->addWidget(copy);
    linkRow->addWidget(share);
    linkColumn->addWidget(linkBox);
}

ReferralCodeCard::ReferralCodeCard(const QString &code, int tier, const std::optional<QString> &shortDomain,
                                   const QString &siteUrl, const ColorScheme &scheme, const AppLocalizations &strings,
                                   const ReferralOverviewActions &actions)
    : CardBox({diagonalGradient(withOpacity(ReferralPoster::brandGreen, 0.10), withOpacity(kLightTeal, 0.04)),
               withOpacity(ReferralPoster::brandGreen, 0.18), 1, 16}) {
    const QColor green = ReferralPoster::brandGreen;
    setObjectName(QStringLiteral("referral-code-card"));
    auto *codeColumn = new QVBoxLayout(this);
    setMargins(codeColumn, 20);
    codeColumn->setSpacing(int(ScreenScale::scale(20)));
    auto *top = new QHBoxLayout;
    top->setSpacing(int(ScreenScale::scale(16)));
    auto *left = new QVBoxLayout;
    left->setSpacing(int(ScreenScale::scale(10)));
    left->addWidget(cardText(strings.yourReferralCode(), withOpacity(scheme.onSurface, 0.75), 14, 600));
    auto *codeBox = card(QStringLiteral("referral-code-box"), {withOpacity(scheme.surface, 0.9), withOpacity(green, 0.2), 1, 12});
    auto *codeRow = new QHBoxLayout(codeBox);
    setMargins(codeRow, 12);
    TextLabel *codeLabel = textLabel(QStringLiteral("referral-code"));
    codeLabel->setText(code);
    codeLabel->setFont(monoFont(20, 700, 2));
    codeLabel->setStyleSheet(QStringLiteral("color: %1;").arg(referralAccent(scheme).name()));
    codeLabel->setMinimumWidth(0);
    // With the minimum width of 0, this keeps a long code from widening the card or pushing the
    // copy button out of its row.
    codeLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    codeRow->addWidget(codeLabel, 1);
    auto *copyCode = iconButton(QStringLiteral("referral-code-copy"), Glyph::contentCopy, referralAccent(scheme));
    copyCode->setToolTip(strings.copyAction());
    connect(copyCode, &QToolButton::clicked, this, [copy = actions.copyCode, code] { copy(code); });
    codeRow->addWidget(copyCode);
    left->addWidget(codeBox);
    top->addLayout(left, 1);
    // The index is held to 0 to 4, so the table needs at least five rows. Tier 7, for example,
    // shows the row at index 4.
    const auto &row = tierPresentationTable()[std::size_t(referral::tierPresentationIndex(tier))];
    top->addWidget(new TierBadge(tierIcon(QString::fromLatin1(row.icon)),
                                 localizedTierName(QString::fromLatin1(row.name), strings)),
                   0, Qt::AlignTop);
    codeColumn->addLayout(top);

    // While the code is empty or still "...", the card ends here with the code row and badge but
    // no link boxes. The top row must already be in the layout at this point.
    if (!referral::isUsableReferralCode(code)) return;
    // The tab's domain comes from firstReferralDomain and has passed referralHost, and the code
    // was tested just above, so the short link is not empty here.
    if (shortDomain)
        codeColumn->addWidget(new ReferralLinkCard(QStringLiteral("referral-link-short"), code,
                                                   referral::shortReferralLink(code, *shortDomain),
                                                   strings.yourBlockingResistantReferralShort(),
                                                   strings.sameReferralLinkOnA(), scheme, actions));
    // Added for any usable code, with or without a short domain, and placed below the short link
    // when both are shown.
    codeColumn->addWidget(new ReferralLinkCard(QStringLiteral("referral-link-site"), code,
                                               referral::siteReferralLink(code, siteUrl), strings.yourReferralLink(),
                                               strings.permanentOfficialWebsiteLink(), scheme, actions));
}

// Takes the finished link instead of working it out, and gives the same text to the poster and to
// the share action, so what is drawn and what is sent agree. The tab builds this card only for a
// reward above 0.
ReferralPosterCard::ReferralPosterCard(const QString &code, const QString &posterLink, double rewardDays,
                                       const ColorScheme &scheme, const AppLocalizations &strings,
                                       const ReferralOverviewActions &actions)
    : CardBox({diagonalGradient(withOpacity(kLightTeal, 0.10), withOpacity(ReferralPoster::brandGreen, 0.04)),
               withOpacity(ReferralPoster::brandGreen, 0.18), 1, 16}) {
    const QColor green = ReferralPoster::brandGreen;
    setObjectName(QStringLiteral("referral-poster-card"));
    auto *posterColumn = new QVBoxLayout(this);
    setMargins(posterColumn, 20);
    posterColumn->setSpacing(int(ScreenScale::scale(20)));
    posterColumn->addWidget(cardText(strings.yourReferralPoster(), scheme.onSurface, 16, 700, true));
    auto *poster = new ReferralPoster(code, posterLink, rewardDays);
    // The layout makes the poster a child of this card, so this pointer is good only as long as
    // the card. The tab holds it in a QPointer for that reason.
    captureArea_ = poster->captureArea();
    posterColumn->addWidget(poster);
    // The strip captures copies of the action, link and code, as the link buttons do, and gives
    // the haptic itself because sharePoster in the tab does not.
    auto *share = new TapBox([sharePoster = actions.sharePoster, posterLink, code] {
        lightHaptic();
        sharePoster(posterLink, code);
    });
    share->setObjectName(QStringLiteral("referral-poster-share"));
    share->setColour(withOpacity(green, 0.10));
    auto *shareRow = new QHBoxLayout(share);
    setMargins(shareRow, 12);
    shareRow->setSpacing(int(ScreenScale::scale(10)));
    QLabel *shareIcon = cardGlyph(Glyph::share, referralAccent(scheme), 18);
    shareIcon->setObjectName(QStringLiteral("referral-poster-share-icon"));
    shareRow->addWidget(shareIcon, 0, Qt::AlignVCenter);
    auto *hint = cardText(strings.qrCodeShareHint(), referralAccent(scheme), 13, 600, true);
    hint->setObjectName(QStringLiteral("referral-poster-share-hint"));
    // The hint covers most of the strip. Letting the mouse through it makes a click on the text
    // reach the TapBox underneath.
    hint->setAttribute(Qt::WA_TransparentForMouseEvents);
    shareRow->addWidget(hint, 1);
    posterColumn->addWidget(share);
}

}  // namespace orvo
