/*
 * Shows a guest the card that leads to signing in, with an optional guide that draws attention to
 * it. The constructor puts the avatar, two lines of text and a chevron into a tappable card. The
 * avatar and the glow call the given pulse function each time they paint, so the strength is not
 * stored here, and neither of them starts a timer or asks for repaints to animate it. The glow is
 * a sibling of the card outside the layout, kept in place by an event filter.
 */
#include "app/screens/account/sign_in_card.h"

#include "app/l10n/app_localizations.h"
#include "app/shell/cards.h"
#include "app/shell/elided_label.h"
#include "app/shell/end_chevron.h"
#include "app/shell/glyph.h"
#include "app/shell/kit_support.h"
#include "app/shell/screen_scale.h"
#include "app/shell/theme.h"

#include <QtCore/QEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>

namespace orvo {

namespace {

// The guest avatar; while the guide runs a ring of the pulse's strength surrounds it.
class GuideAvatar : public QWidget {
public:
    // The widget has the size of the ring even when no ring is drawn, so the row does not shift
    // when the guide starts or ends.
    GuideAvatar(std::function<qreal()> pulse, std::function<bool()> guiding, QWidget *parent)
        : QWidget(parent), pulse_(std::move(pulse)), guiding_(std::move(guiding)) {
        const int side = int(ScreenScale::scale(SignInCard::kAvatarRing));
        setFixedSize(side, side);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        const ColorScheme &s = kitTheme(this).scheme;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QPointF centre = QRectF(rect()).center();
        if (guiding_()) {
            const qreal value = pulse_();
            // For a pulse from 0 to 1 the ring's opacity runs from 0.25 to 0.85, so it stays
            // visible at the low point, while the fill fades out completely.
            p.setPen(QPen(withOpacity(s.primary, 0.25 + 0.6 * value), ScreenScale::scale(2)));
            p.setBrush(withOpacity(s.primary, 0.08 * value));
            // Half of the 2 wide pen lies outside the circle's path; taking 1 off the radius keeps
            // the stroke inside the widget.
            const qreal r = width() / 2.0 - ScreenScale::scale(1);
            p.drawEllipse(centre, r, r);
        }
        const qreal r = ScreenScale::scale(SignInCard::kAvatar) / 2;
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(s.primary, 0.14));
        p.drawEllipse(centre, r, r);
        QFont icon(QString(Glyph::materialIcons));
        icon.setPixelSize(std::max(1, int(r * 1.1)));
        p.setFont(icon);
        p.setPen(s.primary);
        p.drawText(QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r), Qt::AlignCenter, Glyph::person.text());
    }

private:
    std::function<qreal()> pulse_;
    std::function<bool()> guiding_;
};

// The glow over the sign-in card while the guide runs; it takes no clicks.
class GuideGlow : public QWidget {
public:
    GuideGlow(SurfaceCard *card, std::function<qreal()> pulse, QWidget *parent)
        : QWidget(parent), card_(card), pulse_(std::move(pulse)) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        const ColorScheme &s = kitTheme(this).scheme;
        const qreal value = pulse_();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The card's box is in the card's own coordinates. Card and glow share a parent, so the
        // difference of their positions moves it into the glow's.
        const QRectF box = card_->box().translated(card_->pos() - pos());
        const qreal radius = ScreenScale::radius(12);
        // The card stands flush with its column, so the glow spreads inwards from the
        // border, fading, and leaves the card's middle untouched.
        p.setBrush(Qt::NoBrush);
        const int spread = std::max(2, int(ScreenScale::scale(10)));
        for (int i = 1; i <= spread; ++i) {
            // Squaring the fade makes the light fall off quickly. With a spread of 10 and a full
            // pulse, the first line has 0.3 x 0.91 x 0.91, about 0.25, and the last about 0.002.
            const qreal fade = 1.0 - qreal(i) / (spread + 1);
            p.setPen(QPen(withOpacity(s.primary, 0.3 * value * fade * fade), 1));
            // Starts 2 pixels in, just inside the border line drawn last. The corner radius
            // shrinks by the same amount to keep the curves parallel, and stops at 0.
            const qreal in = 1 + i;
            p.drawRoundedRect(box.adjusted(in, in, -in, -in), std::max<qreal>(0, radius - in), std::max<qreal>(0, radius - in));
        }
        p.setPen(QPen(withOpacity(s.primary, 0.5 * value), 2));
        p.drawRoundedRect(box.adjusted(1, 1, -1, -1), radius, radius);
    }

private:
    SurfaceCard *card_;
    std::function<qreal()> pulse_;
};

// Keeps the glow over the whole card.
struct GlowFollower : QObject {
    QWidget *glow;
    QWidget *card;
    // Owned by the glow, so it goes when the glow does, and Qt then drops the filter from the card
    // by itself.
    GlowFollower(QWidget *g, QWidget *c) : QObject(g), glow(g), card(c) { c->installEventFilter(this); }
    bool eventFilter(QObject *, QEvent *e) override {
        // No layout manages the glow, so it copies the card's geometry at each move or resize and
        // is raised above it again.
        if (e->type() == QEvent::Resize || e->type() == QEvent::Move) {
            glow->setGeometry(card->geometry());
            glow->raise();
        }
        // The event is only observed; the card still has to receive it.
        return false;
    }
};

}  // namespace

SignInCard::SignInCard(std::function<qreal()> pulse, std::function<bool()> guiding, bool glow,
                       std::function<void()> onTap, const QWidget *context, const AppLocalizations &strings,
                       QWidget *parent)
    : QWidget(parent) {
    const ColorScheme &s = kitTheme(context).scheme;
    auto *inner = new QWidget;
    auto *row = new QHBoxLayout(inner);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(int(ScreenScale::scale(12)));
    // The pulse is copied here because the glow may need it below; guiding has no later use and is
    // moved. The avatar asks guiding at each paint, whereas the glow exists or not from
    // construction on.
    row->addWidget(new GuideAvatar(pulse, std::move(guiding), inner));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(int(ScreenScale::scale(2)));
    auto *guestName = new ElidedLabel(strings.guest(), 1, inner);
    guestName->setObjectName(QStringLiteral("profile-sign-in-title"));
    guestName->setFont(ScreenScale::pixelFont(ScreenScale::font(16), 700));
    guestName->setColour(s.onSurface);
    auto *prompt = new ElidedLabel(strings.pleaseLoginToContinue(), 1, inner);
    prompt->setObjectName(QStringLiteral("profile-sign-in-prompt"));
    prompt->setFont(ScreenScale::pixelFont(ScreenScale::font(13)));
    prompt->setColour(withOpacity(s.onSurface, 0.6));
    texts->addWidget(guestName);
    texts->addWidget(prompt);
    row->addLayout(texts, 1);
    row->addWidget(new EndChevron(22, withOpacity(s.onSurface, 0.4), inner));
    auto *card = new SurfaceCard(inner, {}, this);
    card->setObjectName(QStringLiteral("profile-sign-in-card"));
    card->setAccessibleName(strings.guest());
    card->setOnTap(std::move(onTap));
    auto *holderLayout = new QVBoxLayout(this);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    holderLayout->addWidget(card);
    if (glow) {
        // Has no size of its own yet: the follower gives it one when the layout first places the
        // card.
        auto *glowView = new GuideGlow(card, std::move(pulse), this);
        glowView->setObjectName(QStringLiteral("profile-sign-in-glow"));
        new GlowFollower(glowView, card);
    }
}

}  // namespace orvo
