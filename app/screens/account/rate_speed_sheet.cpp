/*
 * Loads the user's star rating, shows it and sends a new one, all within one panel. Three fields
 * hold the state: the chosen stars, whether a load runs and whether a submission runs. The two
 * coroutines change these fields and then call applyState, which alone turns them into visible,
 * enabled and coloured widgets. Loading starts from a zero timer set by the constructor,
 * submitting from a tap on a star. Since the sheet can be destroyed while a request is pending,
 * each coroutine holds a guarded pointer to it and checks that before touching members again.
 */
#include "app/screens/account/rate_speed_sheet.h"

#include "app/l10n/app_localizations.h"
#include "app/service/core/detached.h"
#include "app/service/core/messenger.h"
#include "app/service/holder/api_provider.h"
#include "app/shell/elided_label.h"
#include "app/shell/glyph.h"
#include "app/shell/haptics.h"
#include "app/shell/kit_support.h"
#include "app/shell/loading_spinner.h"
#include "app/shell/modal_panel.h"
#include "app/shell/screen_scale.h"
#include "app/shell/theme.h"

#include <QtCore/QDebug>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QProgressBar>

#include <algorithm>
#include <cmath>

namespace orvo {

namespace {

const QString kWhat = QStringLiteral("RateSpeedSheet");

const Glyph kStarOutlineGlyph{Glyph::materialIcons, 0xE83A}; // star_border

const QColor kAmber(0xFF, 0xC1, 0x07);

// Rounds a scaled design length to the nearest whole pixel, for margins, spacings and fixed
// heights.
int px(qreal design) { return int(std::lround(ScreenScale::scale(design))); }

// A round button that shows one glyph; disabled it takes no taps and dims.
class GlyphButton : public QAbstractButton {
public:
    GlyphButton(const Glyph &glyph, qreal glyphSize, qreal side) : glyph_(glyph), glyphSize_(glyphSize) {
        setFixedSize(int(side), int(side));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        // Makes Qt repaint the button when the pointer enters or leaves; the circle drawn in
        // paintEvent depends on that.
        setAttribute(Qt::WA_Hover);
    }
    void setGlyph(const Glyph &glyph, const QColor &colour) {
        glyph_ = glyph;
        colour_ = colour;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor colour = isEnabled() ? colour_ : withOpacity(colour_, 0.6);
        // The circle answers to keyboard focus as well as to the pointer, so that the chosen star
        // can be seen without a mouse.
        if (isEnabled() && (underMouse() || hasFocus())) {
            p.setPen(Qt::NoPen);
            p.setBrush(withOpacity(colour_, isDown() ? 0.16 : 0.08));
            p.drawEllipse(QRectF(rect()));
        }
        QFont font{QString(glyph_.family)};
        font.setPixelSize(std::max(1, int(glyphSize_)));
        p.setFont(font);
        p.setPen(colour);
        p.drawText(QRectF(rect()), Qt::AlignCenter, glyph_.text());
    }

private:
    Glyph glyph_;
    qreal glyphSize_;
    QColor colour_ = Qt::black;
};

}  // namespace

RateSpeedSheet::RateSpeedSheet(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("rate-speed-sheet"));
    // Comes before the first px call, since every length below is taken from the scale.
    ScreenScale::init(parent ? parent : this);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(px(24), 0, px(24), px(24));
    column->setSpacing(0);
    handle_ = new PanelHandle;
    column->addWidget(handle_);

    auto *header = new QHBoxLayout;
    header->setSpacing(px(12));
    icon_ = new GlyphIcon(Glyph::speed, ScreenScale::icon(24));
    header->addWidget(icon_, 0, Qt::AlignVCenter);
    title_ = new ElidedLabel({}, 1);
    title_->setObjectName(QStringLiteral("rate-title"));
    title_->setFont(ScreenScale::pixelFont(ScreenScale::font(18), 600));
    header->addWidget(title_, 1, Qt::AlignVCenter);
    auto *close = new GlyphButton(Glyph::close, ScreenScale::icon(22), ScreenScale::scale(40));
    close->setObjectName(QStringLiteral("rate-close"));
    close_ = close;
    connect(close_, &QAbstractButton::clicked, this, [this] {
        // Disabling the button already stops taps during a submission; this check keeps the rule
        // even if a click gets here otherwise.
        if (!submitting_) closePanel(this);
    });
    header->addWidget(close_, 0, Qt::AlignVCenter);
    column->addLayout(header);
    column->addSpacing(px(24));

    spinner_ = new LoadingSpinner(ScreenScale::scale(32), ScreenScale::scale(3));
    spinner_->setObjectName(QStringLiteral("rate-loading"));
    column->addWidget(spinner_, 0, Qt::AlignHCenter);

    // The stars sit in a widget of their own so that the row can be hidden as a whole while the
    // spinner stands in its place.
    stars_ = new QWidget;
    stars_->setObjectName(QStringLiteral("rate-stars"));
    auto *row = new QHBoxLayout(stars_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(px(8));
    row->addStretch(1);
    for (int i = 1; i <= 5; ++i) {
        auto *star = new GlyphButton(kStarOutlineGlyph, ScreenScale::icon(40), ScreenScale::scale(52));
        star->setObjectName(QStringLiteral("rate-star-%1").arg(i));
        // The star's number is captured by value, so each button sends its own, 1 to 5.
        connect(star, &QAbstractButton::clicked, this, [this, i] { detached(kWhat, submitRatingStars(i)); });
        // The order matters: index 0 holds star 1, and applyState and retranslate derive the
        // number from the index.
        starButtons_ << star;
        row->addWidget(star);
    }
    row->addStretch(1);
    column->addWidget(stars_);

    column->addSpacing(px(12));
    progress_ = new QProgressBar;
    progress_->setObjectName(QStringLiteral("rate-submitting"));
    // An empty range makes Qt show a busy bar without a percentage.
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setFixedHeight(px(4));
    // The bar keeps its room while hidden, so the sheet does not jump when it shows.
    QSizePolicy keep = progress_->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    progress_->setSizePolicy(keep);
    column->addWidget(progress_);

    // Set up after all the widgets, because both callbacks reach into them.
    new KitHooks(this, [this] { applyTheme(); }, [this] { retranslate(); });
    applyState();

    // The stored rating is asked for once the sheet is on screen.
    QPointer<RateSpeedSheet> self(this);
    // Fires from the event loop after the constructor has returned, so the caller can still place
    // the sheet before the provider is looked up from it.
    QTimer::singleShot(0, this, [self] {
        if (self) detached(kWhat, self->loadRatingStars());
    });
}

QCoro::Task<void> RateSpeedSheet::loadRatingStars() {
    QPointer<RateSpeedSheet> self(this);
    QPointer<ApiProvider> account = ApiProvider::findAccountProvider(this);
    // Without a provider the spinner still has to go: the row appears with no star filled.
    if (!account) {
        loading_ = false;
        applyState();
        co_return;
    }
    std::optional<int> stars;
    bool failed = false;
    try {
        stars = co_await account->loadRating();
    } catch (...) {
        // A failed load is only logged. The flag keeps selectedStars_ as it was, while a load that
        // succeeds without a value sets it to 0.
        failed = true;
        qDebug().noquote() << QStringLiteral("[RateSpeedSheet] Rating not loaded: ") +
                                  exceptionText(std::current_exception());
    }
    // The sheet may have been destroyed during the wait; no member may be used before this check.
    if (!self) co_return;
    // A stored value outside 0..5 cannot be drawn: it shows as much of the row as exists.
    if (!failed) selectedStars_ = std::clamp(stars.value_or(0), 0, 5);
    loading_ = false;
    applyState();
}

QCoro::Task<void> RateSpeedSheet::submitRatingStars(int stars) {
    // One submission at a time, and only for stars that exist. The flag is set below before the
    // first wait, so a second tap finds it already raised.
    if (submitting_ || stars < 1 || stars > 5) co_return;
    QPointer<RateSpeedSheet> self(this);
    lightHaptic();
    selectedStars_ = stars;
    submitting_ = true;
    applyState();
    // Fetched before the wait, because the messages at the end need the texts when the sheet may
    // already be closing.
    const auto strings = AppLocalizations::of(this);
    QPointer<ApiProvider> account = ApiProvider::findAccountProvider(this);
    if (!account) {
        submitting_ = false;
        applyState();
        if (strings) DornMessenger::current().error(this, strings->failedToSubmitRatingPlease());
        co_return;
    }
    // Stays false both when the provider reports failure and when it throws, so the two cases
    // share the error path at the end.
    bool sent = false;
    try {
        sent = co_await account->submitRating(stars);
    } catch (...) {
        qDebug().noquote() << QStringLiteral("[RateSpeedSheet] Rating not sent: ") +
                                  exceptionText(std::current_exception());
    }
    if (!self) co_return;
    if (sent) {
        mediumHaptic();
        // submitting_ stays set on this path, so a tap while the panel goes away cannot send a
        // second rating.
        closePanel(this);
        // The sheet is on its way out: the thanks belong to the application's root.
        if (strings) DornMessenger::current().success(nullptr, strings->thanksForYourRating());
        co_return;
    }
    // The tapped stars stay filled after a failure, and with the flag cleared the user can tap
    // again to retry.
    submitting_ = false;
    applyState();
    if (strings) DornMessenger::current().error(this, strings->failedToSubmitRatingPlease());
}

// Derives everything shown from the three state fields and may be called any number of times.
// Whoever changes one of the fields has to call it, or the widgets keep showing the old state.
void RateSpeedSheet::applyState() {
    spinner_->setVisible(loading_);
    stars_->setVisible(!loading_);
    progress_->setVisible(submitting_);
    close_->setEnabled(!submitting_);
    // Neither the barrier, Escape nor the handle may take the sheet away while it sends:
    // the outcome would have nowhere to show.
    if (ModalPanel *panel = ModalPanel::of(this)) panel->setDismissible(!submitting_);
    const ColorScheme &s = kitTheme(this).scheme;
    for (int i = 0; i < starButtons_.size(); ++i) {
        auto *star = static_cast<GlyphButton *>(starButtons_[i]);
        // Star i + 1 is filled when the rating reaches it: for a rating of 3, indexes 0 to 2 are
        // filled and 3 and 4 are outlines.
        const bool filled = selectedStars_ >= i + 1;
        star->setGlyph(filled ? Glyph::star : kStarOutlineGlyph, filled ? kAmber : withOpacity(s.onSurface, 0.4));
        star->setProperty("filled", filled);
        star->setEnabled(!submitting_);
    }
    static_cast<GlyphButton *>(close_)->setGlyph(Glyph::close, withOpacity(s.onSurface, 0.5));
}

void RateSpeedSheet::applyTheme() {
    const ThemeData &theme = kitTheme(this);
    const ColorScheme &s = theme.scheme;
    handle_->setColour(withOpacity(s.primary, 0.3));
    icon_->setColour(s.primary);
    title_->setColour(s.onSurface);
    spinner_->setColour(s.primary);
    QPalette bar = progress_->palette();
    bar.setColor(QPalette::Highlight, orColour(theme.progress, s.primary));
    bar.setColor(QPalette::Base, orColour(theme.progressTrack, withOpacity(s.primary, 0.12)));
    progress_->setPalette(bar);
    // The stars and the close button take their colours from the scheme inside applyState, so a
    // theme change has to run it too.
    applyState();
    update();
}

void RateSpeedSheet::retranslate() {
    const auto strings = AppLocalizations::of(this);
    // Without loaded texts the labels stay as they are.
    if (!strings) return;
    title_->setText(strings->rateTheSpeed());
    close_->setToolTip(strings->close());
    close_->setAccessibleName(strings->close());
    // A drawn glyph tells a screen reader nothing, so each star is named by its number.
    for (int i = 0; i < starButtons_.size(); ++i) starButtons_[i]->setAccessibleName(QString::number(i + 1));
}

// Passes on the height of the sheet's own layout, margins included, so that texts or rows that
// depend on the width are counted.
int RateSpeedSheet::heightForWidth(int width) const {
    if (!layout()) return sizeHint().height();
    return layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width) : layout()->totalSizeHint().height();
}

QSize RateSpeedSheet::sizeHint() const { return layout() ? layout()->sizeHint() : QWidget::sizeHint(); }

void RateSpeedSheet::paintEvent(QPaintEvent *) { paintPanelSheet(this); }

}  // namespace orvo
