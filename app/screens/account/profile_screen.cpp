#include "app/screens/account/profile_screen.h"

#include "app/l10n/app_localizations.h"
#include "app/l10n/localization_scope.h"
#include "app/screens/account/profile_rows.h"
#include "app/screens/account/profile_settings.h"
#include "app/screens/account/profile_values.h"
#include "app/screens/connect/notice_bell.h"
#include "app/service/core/detached.h"
#include "app/service/core/timings.h"
#include "app/service/holder/api_provider.h"
#include "app/service/holder/app_cache.h"
#include "app/shell/app_root.h"
#include "app/shell/app_router.h"
#include "app/shell/cards.h"
#include "app/shell/elided_label.h"
#include "app/shell/glyph.h"
#include "app/shell/haptics.h"
#include "app/shell/kit_support.h"
#include "app/shell/logo_header.h"
#include "app/shell/page_scaffold.h"
#include "app/shell/responsive_pair.h"
#include "app/shell/screen_scale.h"
#include "app/shell/section_stack.h"
#include "app/shell/tab_page_body.h"
#include "app/shell/theme.h"
#include "app/shell/text_label.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtCore/QVariantAnimation>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QLinearGradient>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QTextOption>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStyle>
#include <QtWidgets/QToolButton>

#include <nlohmann/json.hpp>

#include <cmath>
#include <functional>
#include <memory>

namespace orvo {

namespace {

// Material icons.
const Glyph kManageAccountsGlyph{Glyph::materialIcons, 0xF02E};  // manage_accounts
const Glyph kCopyGlyph{Glyph::materialIcons, 0xE14D};            // content_copy
const Glyph kWalletGlyph{Glyph::materialIcons, 0xE850};          // account_balance_wallet
const Glyph kDevicesGlyph{Glyph::materialIcons, 0xE1B1};         // devices
const Glyph kGroupAddGlyph{Glyph::materialIcons, 0xE7F0};        // group_add
const Glyph kPersonGlyph{Glyph::materialIcons, 0xE7FD};          // person

// Design sizes.
constexpr qreal kSectionGap = 16;
constexpr qreal kRowsGap = 12;
constexpr qreal kTileGap = 10;
constexpr qreal kTileMinHeight = 74;
constexpr qreal kNameRowSideBySide = 420;
constexpr qreal kLogoutMaxWidth = 340;
constexpr qreal kAvatar = 48;
constexpr qreal kAvatarRing = 56;

const QColor kWalletTint(0x13, 0x79, 0x5B);
const QColor kDevicesTint(0x3B, 0xBF, 0xB2);
const QColor kReferralTint(0x07, 0x5A, 0x4C);

std::shared_ptr<const AppLocalizations> stringsOf(const QObject *context) { return AppLocalizations::of(context); }

QString text(const QObject *context, QString (AppLocalizations::*member)() const) {
    const auto strings = stringsOf(context);
    return strings ? ((*strings).*member)() : QString();
}

void pushRoute(QWidget *context, const QString &location) {
    if (AppRouter *router = AppRouter::of(context)) detached(QStringLiteral("Profile"), [](QPointer<AppRouter> r, QString to) -> QCoro::Task<void> {
            if (r) co_await r->push(to);
        }(router, location));
}

QLabel *plainLabel(const QString &key, QWidget *parent) { return textLabel(key, parent); }

void setTextColour(QWidget *widget, const QColor &colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::ButtonText, colour);
    widget->setPalette(palette);
}

QColor secondaryText(const ColorScheme &s) { return orColour(s.onSurfaceVariant, s.onSurface); }

// A rounded square tinted with the colour, holding the icon.
class IconBox : public QWidget {
public:
    IconBox(const Glyph &glyph, const QColor &tint, qreal side, QWidget *parent)
        : QWidget(parent), glyph_(glyph), tint_(tint) {
        setFixedSize(QSizeF(ScreenScale::scale(side), ScreenScale::scale(side)).toSize());
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(tint_, 0.12));
        const qreal radius = width() * 0.3;
        p.drawRoundedRect(QRectF(rect()), radius, radius);
        QFont icon(QString(glyph_.family));
        icon.setPixelSize(std::max(1, int(width() * 0.55)));
        p.setFont(icon);
        p.setPen(tint_);
        p.drawText(rect(), Qt::AlignCenter, glyph_.text());
    }

private:
    Glyph glyph_;
    QColor tint_;
};

class TileBody;
// The tiles that stand side by side take one arrangement, so that a row never mixes them.
using TileRow = QList<QPointer<TileBody>>;

// The tile's content: the icon box, the title over the subtitle, and the chevron in a
// row. Where that row would leave the texts narrower than their longest word (a narrow
// column, a long word in some languages), the texts go below the icon and the chevron
// instead, so that no word is broken inside.
class TileBody : public QWidget {
public:
    TileBody(QWidget *icon, ElidedLabel *title, ElidedLabel *subtitle, QWidget *chevron, std::shared_ptr<TileRow> row)
        : icon_(icon), title_(title), subtitle_(subtitle), chevron_(chevron), row_(std::move(row)) {
        for (QWidget *w : {icon_, static_cast<QWidget *>(title_), static_cast<QWidget *>(subtitle_), chevron_})
            w->setParent(this);
        if (row_) row_->append(this);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    bool isSideBySide() const { return sideBySideAt(width()); }
    // A text of the tile changed: the arrangement of the whole row may change with it.
    void textsChanged() {
        const TileRow alone{QPointer<TileBody>(this)};
        for (const QPointer<TileBody> &tile : row_ ? *row_ : alone) {
            if (!tile) continue;
            tile->arrange();
            tile->updateGeometry();
        }
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        const int ends = std::max(icon_->height(), chevron_->height());
        if (sideBySideAt(width)) return std::max(ends, textsHeight(textWidthBeside(width)));
        return ends + gap() + textsHeight(width);
    }
    QSize sizeHint() const override {
        const int texts = std::max(title_->sizeHint().width(), subtitle_->sizeHint().width());
        const int width = icon_->width() + chevron_->width() + 2 * gap() + texts;
        return {width, heightForWidth(width)};
    }
    QSize minimumSizeHint() const override {
        const int width = icon_->width() + chevron_->width() + gap();
        return {width, heightForWidth(width)};
    }

protected:
    void resizeEvent(QResizeEvent *) override { arrange(); }
    void changeEvent(QEvent *event) override {
        QWidget::changeEvent(event);
        if (event->type() == QEvent::LayoutDirectionChange || event->type() == QEvent::FontChange) arrange();
    }

private:
    static int gap() { return int(ScreenScale::scale(12)); }
    static int textGap() { return int(ScreenScale::scale(2)); }

    int textWidthBeside(int width) const { return width - icon_->width() - chevron_->width() - 2 * gap(); }
    int textsHeight(int width) const {
        return title_->heightForWidth(width) + textGap() + subtitle_->heightForWidth(width);
    }
    // The widest single word of the texts, in their own fonts.
    int widestWord() const {
        int widest = 0;
        for (const ElidedLabel *label : {title_, subtitle_}) {
            const QFontMetricsF metrics(label->font());
            for (const QString &word : label->text().split(QLatin1Char(' '), Qt::SkipEmptyParts))
                widest = std::max(widest, int(std::ceil(metrics.horizontalAdvance(word))));
        }
        return widest;
    }
    bool fitsBesideAt(int width) const { return textWidthBeside(width) >= widestWord(); }
    // The tiles of a row have one width; each is asked at the width in question.
    bool sideBySideAt(int width) const {
        if (!row_) return fitsBesideAt(width);
        for (const QPointer<TileBody> &tile : *row_)
            if (tile && !tile->fitsBesideAt(width)) return false;
        return true;
    }

    void arrange() {
        // Not every layout above asks a height for the width, so the height the current
        // width needs is also set as the least one.
        const int needed = heightForWidth(width());
        if (minimumHeight() != needed) setMinimumHeight(needed);
        const QRect all = rect();
        const QSize chevron = chevron_->size();
        auto place = [&](QWidget *w, const QRect &r) { w->setGeometry(QStyle::visualRect(layoutDirection(), all, r)); };
        if (sideBySideAt(all.width())) {
            const int textWidth = std::max(0, textWidthBeside(all.width()));
            const int titleHeight = title_->heightForWidth(textWidth);
            const int subtitleHeight = subtitle_->heightForWidth(textWidth);
            const int textsTop = (all.height() - (titleHeight + textGap() + subtitleHeight)) / 2;
            const int textStart = icon_->width() + gap();
            place(icon_, QRect(QPoint(0, (all.height() - icon_->height()) / 2), icon_->size()));
            place(title_, QRect(textStart, textsTop, textWidth, titleHeight));
            place(subtitle_, QRect(textStart, textsTop + titleHeight + textGap(), textWidth, subtitleHeight));
            place(chevron_, QRect(QPoint(all.width() - chevron.width(), (all.height() - chevron.height()) / 2), chevron));
            return;
        }
        const int ends = std::max(icon_->height(), chevron.height());
        const int titleHeight = title_->heightForWidth(all.width());
        place(icon_, QRect(QPoint(0, (ends - icon_->height()) / 2), icon_->size()));
        place(chevron_, QRect(QPoint(all.width() - chevron.width(), (ends - chevron.height()) / 2), chevron));
        place(title_, QRect(0, ends + gap(), all.width(), titleHeight));
        place(subtitle_,
              QRect(0, ends + gap() + titleHeight + textGap(), all.width(), subtitle_->heightForWidth(all.width())));
    }

    QWidget *icon_;
    ElidedLabel *title_;
    ElidedLabel *subtitle_;
    QWidget *chevron_;
    std::shared_ptr<TileRow> row_;
};

// A tile into one of the account pages: icon box, title over subtitle, chevron.
SurfaceCard *quickTile(const QString &key, const Glyph &glyph, const QColor &tint, const QString &title,
                       const QString &subtitle, std::function<void()> onTap, const QWidget *context,
                       QWidget *parent, std::shared_ptr<TileRow> row = {}) {
    const ColorScheme &s = kitTheme(context).scheme;
    auto *icon = new IconBox(glyph, s.darkMode ? lerpColour(tint, Qt::white, 0.3) : tint, 40, nullptr);
    auto *titleLabel = new ElidedLabel(title, 2);
    titleLabel->setObjectName(key + QStringLiteral("-title"));
    titleLabel->setFont(ScreenScale::pixelFont(ScreenScale::font(14), 700));
    titleLabel->setColour(s.onSurface);
    auto *subtitleLabel = new ElidedLabel(subtitle, 2);
    subtitleLabel->setObjectName(key + QStringLiteral("-subtitle"));
    subtitleLabel->setFont(ScreenScale::pixelFont(ScreenScale::font(12), 500));
    // The fixed tints are dark greens; on the dark theme the words take a lighter shade
    // of them so they stay readable.
    subtitleLabel->setColour(s.darkMode ? lerpColour(tint, Qt::white, 0.45) : tint);
    auto *inner =
        new TileBody(icon, titleLabel, subtitleLabel, new EndChevron(20, withOpacity(s.onSurface, 0.3)), std::move(row));
    inner->setObjectName(key + QStringLiteral("-body"));

    auto *card = new SurfaceCard(inner, {}, parent);
    card->setObjectName(key);
    card->setAccessibleName(title);
    card->setMinimumHeight(int(ScreenScale::scale(kTileMinHeight)));
    card->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    card->setOnTap(std::move(onTap));
    return card;
}

// The signed-out tiles: one row of three from the breakpoint, else the wallet alone above
// the other two.
class TileGrid : public QWidget {
public:
    TileGrid(QWidget *wallet, QWidget *devices, QWidget *referral, QWidget *parent)
        : QWidget(parent), tiles_{wallet, devices, referral} {
        setObjectName(QStringLiteral("profile-quick-tiles"));
        grid_ = new QGridLayout(this);
        grid_->setContentsMargins(0, 0, 0, 0);
        grid_->setSpacing(int(ScreenScale::scale(kTileGap)));
        place(false);
    }

    bool isOneRow() const { return oneRow_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        const bool one = width >= ProfileScreen::kTilesOneRowFrom;
        const int gap = grid_->spacing();
        auto tallest = [&](std::initializer_list<QWidget *> tiles, int each) {
            int h = 0;
            for (QWidget *t : tiles) h = std::max(h, preferredHeight(t, each));
            return h;
        };
        if (one) return tallest({tiles_[0], tiles_[1], tiles_[2]}, (width - 2 * gap) / 3);
        return tallest({tiles_[0]}, width) + gap + tallest({tiles_[1], tiles_[2]}, (width - gap) / 2);
    }

protected:
    void resizeEvent(QResizeEvent *event) override {
        QWidget::resizeEvent(event);
        place(width() >= ProfileScreen::kTilesOneRowFrom);
    }

private:
    void place(bool oneRow) {
        if (placed_ && oneRow == oneRow_) return;
        placed_ = true;
        oneRow_ = oneRow;
        for (QWidget *t : tiles_) grid_->removeWidget(t);
        for (int c = 0; c < 3; ++c) grid_->setColumnStretch(c, 0);
        if (oneRow) {
            for (int c = 0; c < 3; ++c) {
                grid_->addWidget(tiles_[c], 0, c);
                grid_->setColumnStretch(c, 1);
            }
        } else {
            grid_->addWidget(tiles_[0], 0, 0, 1, 2);
            grid_->addWidget(tiles_[1], 1, 0);
            grid_->addWidget(tiles_[2], 1, 1);
            grid_->setColumnStretch(0, 1);
            grid_->setColumnStretch(1, 1);
        }
        grid_->activate();
        updateGeometry();
    }

    QGridLayout *grid_;
    QWidget *tiles_[3];
    bool oneRow_ = false;
    bool placed_ = false;
};

// The name with the manage button beside it when the row is wide enough, else below it.
class NameRow : public QWidget {
public:
    NameRow(QWidget *name, QWidget *button, QWidget *parent) : QWidget(parent), name_(name), button_(button) {
        box_ = new QBoxLayout(QBoxLayout::LeftToRight, this);
        box_->setContentsMargins(0, 0, 0, 0);
        box_->setSpacing(int(ScreenScale::scale(12)));
        box_->addWidget(name_, 1);
        box_->addWidget(button_, 0, Qt::AlignVCenter);
    }
    bool isSideBySide() const { return box_->direction() == QBoxLayout::LeftToRight; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        const int gap = box_->spacing();
        if (sideBySideAt(width)) {
            const int nameWidth = std::max(0, width - gap - button_->sizeHint().width());
            return std::max(preferredHeight(name_, nameWidth), button_->sizeHint().height());
        }
        return preferredHeight(name_, width) + gap + button_->sizeHint().height();
    }

protected:
    void resizeEvent(QResizeEvent *event) override {
        QWidget::resizeEvent(event);
        const bool side = sideBySideAt(width());
        if (side == isSideBySide()) return;
        box_->setDirection(side ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
        box_->setAlignment(button_, side ? Qt::AlignVCenter : (Qt::AlignLeading | Qt::AlignTop));
        updateGeometry();
    }

private:
    static bool sideBySideAt(int width) {
        return width >= ScreenScale::scale(kNameRowSideBySide) * ScreenScale::current().textScale();
    }

    QWidget *name_;
    QWidget *button_;
    QBoxLayout *box_;
};

// The membership status on a gradient pill, upper-cased.
class StatusBadge : public QWidget {
public:
    explicit StatusBadge(QWidget *parent) : QWidget(parent) {
        setObjectName(QStringLiteral("profile-membership-badge"));
        setFont(ScreenScale::pixelFont(ScreenScale::font(10), 700));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    void setStatus(const QString &status) {
        if (status == status_ && property("text").isValid()) return;
        status_ = status;
        setProperty("text", status.toUpper());
        updateGeometry();
        update();
    }
    QSize sizeHint() const override {
        const QFontMetrics m(font());
        return {m.horizontalAdvance(property("text").toString()) + int(ScreenScale::scale(20)),
                m.height() + int(ScreenScale::scale(8))};
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const auto [from, to] = profile::statusBadgeGradient(status_);
        QLinearGradient gradient(rect().topLeft(), rect().topRight());
        gradient.setColorAt(0, layoutDirection() == Qt::RightToLeft ? to : from);
        gradient.setColorAt(1, layoutDirection() == Qt::RightToLeft ? from : to);
        p.setPen(Qt::NoPen);
        p.setBrush(gradient);
        p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        p.setPen(Qt::white);
        p.setFont(font());
        p.drawText(rect(), Qt::AlignCenter, property("text").toString());
    }

private:
    QString status_;
};

// A row that runs an action on a click (the UID row).
class TapRow : public QWidget {
public:
    TapRow(std::function<void()> onTap, QWidget *parent) : QWidget(parent), onTap_(std::move(onTap)) {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap_) onTap_();
    }

private:
    std::function<void()> onTap_;
};

// The guest avatar; while the guide runs a ring of the pulse's strength surrounds it.
class GuideAvatar : public QWidget {
public:
    GuideAvatar(std::function<qreal()> pulse, std::function<bool()> guiding, QWidget *parent)
        : QWidget(parent), pulse_(std::move(pulse)), guiding_(std::move(guiding)) {
        const int side = int(ScreenScale::scale(kAvatarRing));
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
            p.setPen(QPen(withOpacity(s.primary, 0.25 + 0.6 * value), ScreenScale::scale(2)));
            p.setBrush(withOpacity(s.primary, 0.08 * value));
            const qreal r = width() / 2.0 - ScreenScale::scale(1);
            p.drawEllipse(centre, r, r);
        }
        const qreal r = ScreenScale::scale(kAvatar) / 2;
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(s.primary, 0.14));
        p.drawEllipse(centre, r, r);
        QFont icon(QString(Glyph::materialIcons));
        icon.setPixelSize(std::max(1, int(r * 1.1)));
        p.setFont(icon);
        p.setPen(s.primary);
        p.drawText(QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r), Qt::AlignCenter, kPersonGlyph.text());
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
        const QRectF box = card_->box().translated(card_->pos() - pos());
        const qreal radius = ScreenScale::radius(12);
        // The card stands flush with its column, so the glow spreads inwards from the
        // border, fading, and leaves the card's middle untouched.
        p.setBrush(Qt::NoBrush);
        const int spread = std::max(2, int(ScreenScale::scale(10)));
        for (int i = 1; i <= spread; ++i) {
            const qreal fade = 1.0 - qreal(i) / (spread + 1);
            p.setPen(QPen(withOpacity(s.primary, 0.3 * value * fade * fade), 1));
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

}  // namespace

// --- building -----------------------------------------------------------------------------

QWidget *ProfileScreen::build(const RouteState &state) {
    return new ProfileScreen(state.queryParameter(QStringLiteral("showLoginGuide")) == QLatin1String("true"));
}

ProfileScreen::ProfileScreen(bool showLoginGuide, QWidget *parent) : QWidget(parent), showLoginGuide_(showLoginGuide) {
    setObjectName(QStringLiteral("profile-screen"));
    ScreenScale::init(this);

    pulse_ = new QVariantAnimation(this);
    pulse_->setObjectName(QStringLiteral("profile-login-pulse"));
    pulse_->setStartValue(0.0);
    pulse_->setEndValue(1.0);
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
    pulse_->setEasingCurve(curve);
    connect(pulse_, &QVariantAnimation::valueChanged, this, [this] {
        if (QWidget *card = findChild<QWidget *>(QStringLiteral("profile-sign-in-card"))) {
            // The card's holder carries the glow beside the card.
            for (QWidget *w : card->parentWidget()->findChildren<QWidget *>()) w->update();
        }
    });
    // Back and forth while the guide shows.
    connect(pulse_, &QVariantAnimation::finished, this, [this] {
        if (!showLoginGuide_) return;
        pulse_->setDirection(pulse_->direction() == QAbstractAnimation::Forward ? QAbstractAnimation::Backward
                                                                                : QAbstractAnimation::Forward);
        pulse_->start();
    });

    // Without an account holder only this page shows.
    unavailableText_ = plainLabel(QStringLiteral("profile-service-unavailable"), nullptr);
    unavailableText_->setAlignment(Qt::AlignCenter);
    unavailableText_->setWordWrap(true);
    unavailable_ = new PageScaffold(unavailableText_, this);
    unavailable_->hide();

    content_ = new SectionStack(ScreenScale::scale(kSectionGap));

    auto *bell = new NoticePopupHost(content_);
    refresh_ = new QToolButton(content_);
    refresh_->setObjectName(QStringLiteral("profile-refresh"));
    refresh_->setAutoRaise(true);
    refresh_->setCursor(Qt::PointingHandCursor);
    refresh_->setText(Glyph::refresh.text());
    QFont icon(Glyph::refresh.family);
    icon.setPixelSize(int(ScreenScale::icon(20)));
    refresh_->setFont(icon);
    connect(refresh_, &QToolButton::clicked, this, [this] { detached(QStringLiteral("Profile"), refreshProfileData()); });
    header_ = new LogoHeader({}, {}, {bell, refresh_}, content_);
    header_->setObjectName(QStringLiteral("profile-header"));
    content_->addSection(header_);

    // First column: the account block, About, the logout row.
    const qreal gap = ScreenScale::scale(kSectionGap);
    const qreal rowsGap = ScreenScale::scale(kRowsGap);
    accountBlock_ = new SectionStack(gap);
    accountBlock_->setObjectName(QStringLiteral("profile-account-block"));
    aboutTitle_ = new SectionTitle;
    aboutSlot_ = new SectionStack(rowsGap);
    aboutSlot_->setObjectName(QStringLiteral("profile-about-rows"));
    auto *aboutSection = new SectionStack({aboutTitle_, aboutSlot_}, rowsGap);
    aboutSection->setObjectName(QStringLiteral("profile-about-section"));
    logoutSlot_ = new SectionStack(0);
    logoutSlot_->setObjectName(QStringLiteral("profile-logout-slot"));
    logoutSlot_->setMaximumWidth(int(ScreenScale::scale(kLogoutMaxWidth)));
    auto *logoutHolder = new QWidget;
    auto *logoutRow = new QHBoxLayout(logoutHolder);
    logoutRow->setContentsMargins(0, 0, 0, 0);
    // The row takes the column's width up to its cap, at the reading start.
    logoutRow->addWidget(logoutSlot_, 1);
    logoutRow->addStretch(0);
    auto *first = new SectionStack({accountBlock_, aboutSection, logoutHolder}, gap);

    // Second column: Settings, Privacy and Support.
    settingsTitle_ = new SectionTitle;
    themeSwitch_ = new ThemeSwitch;
    languageTile_ = new LanguageTile;
    auto *pair = new QWidget;
    pair->setObjectName(QStringLiteral("profile-settings-pair"));
    auto *pairRow = new QHBoxLayout(pair);
    pairRow->setContentsMargins(0, 0, 0, 0);
    pairRow->setSpacing(int(rowsGap));
    pairRow->addWidget(themeSwitch_, 1);
    pairRow->addWidget(languageTile_, 1);
    auto *settingsSection = new SectionStack({settingsTitle_, pair}, rowsGap);
    settingsSection->setObjectName(QStringLiteral("profile-settings-section"));
    privacySupportTitle_ = new SectionTitle;
    privacySupportSlot_ = new SectionStack(rowsGap);
    privacySupportSlot_->setObjectName(QStringLiteral("profile-privacy-support-rows"));
    auto *privacySection = new SectionStack({privacySupportTitle_, privacySupportSlot_}, rowsGap);
    privacySection->setObjectName(QStringLiteral("profile-privacy-support-section"));
    auto *second = new SectionStack({settingsSection, privacySection}, gap);

    columns_ = new ResponsivePair(first, second, kFirstFlex, kSecondFlex, kColumnsBreakpoint, content_);
    columns_->setObjectName(QStringLiteral("profile-columns"));
    content_->addSection(columns_);

    body_ = new TabPageBody(content_, [this] { return refreshProfileData(); }, this);
    rows_ = new ProfileRows(this);

    copiedNote_ = plainLabel(QStringLiteral("profile-uid-copied"), this);
    copiedNote_->setAlignment(Qt::AlignCenter);
    copiedNote_->hide();
    copiedTimer_ = new QTimer(this);
    copiedTimer_->setSingleShot(true);
    connect(copiedTimer_, &QTimer::timeout, copiedNote_, &QWidget::hide);

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->addWidget(unavailable_);
    root->addWidget(body_);

    setShowLoginGuide(showLoginGuide_);
    new KitHooks(this, [this] { applyTheme(); }, [this] { retranslate(); });
    attach();
}

ProfileScreen::~ProfileScreen() {
    disconnect(accountConnection_);
    disconnect(cacheConnection_);
    pulse_->stop();
}

void ProfileScreen::setShowLoginGuide(bool show) {
    showLoginGuide_ = show;
    if (show) {
        if (pulse_->state() != QAbstractAnimation::Running) {
            pulse_->setDuration(int(Timings::current().loginGuidePulse.count()));
            pulse_->setDirection(QAbstractAnimation::Forward);
            pulse_->start();
        }
    } else {
        pulse_->stop();
    }
    rebuildAccountBlock();
}

bool ProfileScreen::isPulsing() const { return pulse_->state() == QAbstractAnimation::Running; }

qreal ProfileScreen::pulse() const {
    const QVariant value = pulse_->currentValue();
    return value.isValid() ? value.toReal() : 0.0;
}

void ProfileScreen::attach() {
    ApiProvider *account = ApiProvider::findAccountProvider(this);
    if (account != account_) {
        disconnect(accountConnection_);
        account_ = account;
        if (account_) accountConnection_ = connect(account_, &ApiProvider::changed, this, &ProfileScreen::rebuild);
    }
    AppCache *cache = findAppCache(this);
    if (cache != cache_) {
        disconnect(cacheConnection_);
        cache_ = cache;
        if (cache_) cacheConnection_ = connect(cache_, &AppCache::changed, this, &ProfileScreen::rebuild);
    }
    unavailable_->setVisible(!account_);
    body_->setVisible(account_ != nullptr);
    rebuild();
}

void ProfileScreen::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    // The router places the page below the root after building it.
    if (event->type() == QEvent::ParentChange) attach();
}

void ProfileScreen::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    placeCopiedNote();
}

QString ProfileScreen::expandedSection() const { return expandedSection_; }

void ProfileScreen::toggleAboutSection() {
    expandedSection_ = expandedSection_ == QLatin1String("about") ? QString() : QStringLiteral("about");
    if (rows_) rows_->refresh();
}

void ProfileScreen::rebuild() {
    updateAccountBlock();
    if (rows_) rows_->refresh();
    // Signed out there is nothing to log out of.
    logoutSlot_->parentWidget()->setVisible(account_ && account_->isLoggedIn());
    themeSwitch_->refresh();
    languageTile_->refresh();
}

void ProfileScreen::retranslate() {
    const auto strings = stringsOf(this);
    if (!strings) return;
    header_->setTitle(strings->profile());
    refresh_->setToolTip(strings->refreshAction());
    refresh_->setAccessibleName(strings->refreshAction());
    unavailableText_->setText(strings->serviceUnavailable());
    aboutTitle_->setTitle(strings->aboutLabel());
    settingsTitle_->setTitle(strings->settingsTitle());
    privacySupportTitle_->setTitle(strings->privacyAndSupportTitle());
    copiedNote_->setText(strings->uidCopiedToClipboard());
    // The cards' own texts are set when they are built.
    rebuildAccountBlock();
    rebuild();
}

void ProfileScreen::applyTheme() {
    const ThemeData &theme = kitTheme(this);
    const ColorScheme &s = theme.scheme;
    setTextColour(unavailableText_, s.onSurface);
    setTextColour(refresh_, s.onSurface);
    copiedNote_->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: %3px; padding: %4px %5px; }")
                                   .arg(orColour(theme.messageBackground, s.onSurface).name(QColor::HexArgb),
                                        orColour(theme.messageForeground, s.surface).name(QColor::HexArgb))
                                   .arg(int(ScreenScale::scale(8)))
                                   .arg(int(ScreenScale::scale(10)))
                                   .arg(int(ScreenScale::scale(16))));
    copiedNote_->setFont(ScreenScale::pixelFont(ScreenScale::font(14), 500));
    rebuildAccountBlock();
}

void ProfileScreen::placeCopiedNote() {
    if (!copiedNote_) return;
    copiedNote_->adjustSize();
    const int maxWidth = std::max(120, width() - 32);
    if (copiedNote_->width() > maxWidth) copiedNote_->resize(maxWidth, copiedNote_->height());
    copiedNote_->move((width() - copiedNote_->width()) / 2, height() - copiedNote_->height() - int(ScreenScale::scale(24)));
    copiedNote_->raise();
}

// --- the account block ----------------------------------------------------------------------

ProfileScreen::AccountShape ProfileScreen::accountShape() const {
    if (!account_ || !stringsOf(this)) return AccountShape::none;
    return account_->isLoggedIn() ? AccountShape::signedIn : AccountShape::signedOut;
}

void ProfileScreen::updateAccountBlock() {
    // The holders notify many times during one refresh: the cards stay and take the new
    // values, so that a press and its release never straddle a rebuild. Only a change of
    // the cards themselves (a sign-in or sign-out) builds them anew.
    if (accountShape() != shownShape_) {
        rebuildAccountBlock();
        return;
    }
    if (updateAccountCard_) updateAccountCard_();
}

void ProfileScreen::rebuildAccountBlock() {
    if (!accountBlock_) return;
    ScreenScale::init(this);
    for (QWidget *old : accountBlock_->sections()) retireWidget(old);
    updateAccountCard_ = {};
    shownShape_ = accountShape();
    if (!account_) return;
    const auto strings = stringsOf(this);
    if (!strings) return;
    const ThemeData &theme = kitTheme(this);
    const ColorScheme &s = theme.scheme;
    QPointer<ProfileScreen> self(this);
    const QString details = strings->viewDetails();

    if (account_->isLoggedIn()) {
        auto *column = new QWidget;
        auto *stack = new QVBoxLayout(column);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(int(ScreenScale::scale(14)));

        auto *name = new ElidedLabel(QString(), 2);
        name->setObjectName(QStringLiteral("profile-account-name"));
        name->setFont(ScreenScale::pixelFont(ScreenScale::font(22), 700));
        name->setColour(s.onSurface);
        auto *manage = new QPushButton;
        manage->setObjectName(QStringLiteral("profile-manage-account"));
        manage->setFlat(true);
        manage->setCursor(Qt::PointingHandCursor);
        {
            // The icon and the title: an icon glyph followed by the label in the button's text.
            auto *inner = new QHBoxLayout(manage);
            inner->setContentsMargins(int(ScreenScale::scale(10)), 0, int(ScreenScale::scale(10)), 0);
            inner->setSpacing(int(ScreenScale::scale(6)));
            inner->addWidget(new GlyphIcon(kManageAccountsGlyph, ScreenScale::icon(18), s.primary, manage));
            auto *label = plainLabel(QStringLiteral("profile-manage-account-label"), manage);
            label->setText(strings->accountInformation());
            label->setFont(ScreenScale::pixelFont(ScreenScale::font(13), 600));
            setTextColour(label, s.primary);
            inner->addWidget(label);
            manage->setText({});
            manage->setAccessibleName(strings->accountInformation());
            manage->setMinimumSize(inner->sizeHint().width(), int(ScreenScale::scale(36)));
            manage->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
            manage->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
        }
        connect(manage, &QPushButton::clicked, this, [this] {
            lightHaptic();
            pushRoute(this, QStringLiteral("/user"));
        });
        stack->addWidget(new NameRow(name, manage, column));

        auto *identityLabel = plainLabel(QStringLiteral("profile-identity"), column);
        identityLabel->setFont(ScreenScale::pixelFont(ScreenScale::font(12)));
        setTextColour(identityLabel, secondaryText(s));
        stack->addWidget(identityLabel);

        auto *uidRow = new TapRow([self] { if (self) detached(QStringLiteral("Profile"), self->copyUserId()); }, column);
        uidRow->setObjectName(QStringLiteral("profile-uid-row"));
        auto *uidLayout = new QHBoxLayout(uidRow);
        uidLayout->setContentsMargins(0, 0, 0, 0);
        uidLayout->setSpacing(int(ScreenScale::scale(6)));
        auto *uid = new ElidedLabel(QString(), 1, uidRow);
        uid->setObjectName(QStringLiteral("profile-uid"));
        uid->setFont(ScreenScale::pixelFont(ScreenScale::font(11)));
        uid->setColour(secondaryText(s));
        uidLayout->addWidget(uid, 1);
        uidLayout->addWidget(new GlyphIcon(kCopyGlyph, ScreenScale::icon(14), secondaryText(s), uidRow));
        stack->addWidget(uidRow);

        // The progress bar stands in the badge's place while the membership refreshes.
        auto *progress = new QProgressBar(column);
        progress->setObjectName(QStringLiteral("profile-membership-progress"));
        progress->setRange(0, 0);
        progress->setTextVisible(false);
        progress->setFixedHeight(int(ScreenScale::scale(4)));
        stack->addWidget(progress);
        auto *badge = new StatusBadge(column);
        stack->addWidget(badge, 0, Qt::AlignLeading);

        auto *registered = plainLabel(QStringLiteral("profile-registered"), column);
        registered->setFont(ScreenScale::pixelFont(ScreenScale::font(11)));
        setTextColour(registered, secondaryText(s));
        stack->addWidget(registered);

        auto *divider = new QWidget(column);
        divider->setFixedHeight(1);
        divider->setAutoFillBackground(true);
        QPalette dividerPalette = divider->palette();
        dividerPalette.setColor(QPalette::Window, orColour(theme.divider, s.outlineVariant));
        divider->setPalette(dividerPalette);

        auto *tiles = new QWidget(column);
        auto *grid = new QGridLayout(tiles);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setSpacing(int(ScreenScale::scale(kTileGap)));
        grid->setColumnStretch(0, 1);
        grid->setColumnStretch(1, 1);
        grid->addWidget(quickTile(QStringLiteral("profile-wallet-entry"), kWalletGlyph, s.primary, strings->walletTitle(),
                                  QStringLiteral("$*** AUD"), [this] { pushRoute(this, QStringLiteral("/wallet")); }, this, tiles),
                        0, 0, 1, 2);
        const auto pair = std::make_shared<TileRow>();
        grid->addWidget(quickTile(QStringLiteral("profile-devices-entry"), kDevicesGlyph, s.primary,
                                  strings->devicesTitle(), details,
                                  [this] { pushRoute(this, QStringLiteral("/device")); }, this, tiles, pair),
                        1, 0);
        grid->addWidget(quickTile(QStringLiteral("profile-referral-entry"), kGroupAddGlyph, s.primary,
                                  strings->referralTitle(), details,
                                  [this] { pushRoute(this, QStringLiteral("/referral")); }, this, tiles, pair),
                        1, 1);
        const QPointer<ElidedLabel> devicesText = tiles->findChild<ElidedLabel *>(QStringLiteral("profile-devices-entry-subtitle"));
        const QPointer<ElidedLabel> referralText = tiles->findChild<ElidedLabel *>(QStringLiteral("profile-referral-entry-subtitle"));
        const QPointer<TileBody> devicesBody = tiles->findChild<TileBody *>(QStringLiteral("profile-devices-entry-body"));

        auto *lower = new QWidget;
        auto *lowerStack = new QVBoxLayout(lower);
        lowerStack->setContentsMargins(0, 0, 0, 0);
        lowerStack->setSpacing(int(ScreenScale::scale(16)));
        lowerStack->addWidget(divider);
        lowerStack->addWidget(tiles);

        auto *both = new QWidget;
        auto *bothStack = new QVBoxLayout(both);
        bothStack->setContentsMargins(0, 0, 0, 0);
        bothStack->setSpacing(int(ScreenScale::scale(16)));
        bothStack->addWidget(column);
        bothStack->addWidget(lower);
        column->setParent(both);
        lower->setParent(both);

        auto *card = new SurfaceCard(both, {}, accountBlock_);
        card->setObjectName(QStringLiteral("profile-membership-card"));
        accountBlock_->addSection(card);

        // The values of the card, from what the holder holds now.
        const QPointer<QWidget> parts[] = {name, identityLabel, uid, progress, badge, registered};
        updateAccountCard_ = [this, parts, devicesText, referralText, devicesBody] {
            for (const QPointer<QWidget> &part : parts)
                if (!part) return;
            if (!devicesText || !referralText || !devicesBody || !account_) return;
            const auto strings = stringsOf(this);
            if (!strings) return;
            ApiProvider &a = *account_;
            const bool guest = a.isGuest();
            const bool usernameAccount = a.isUsernameAccount();
            QString identity;
            if (guest) identity = strings->notAvailable();
            else if (usernameAccount) identity = a.username().value_or(QString());
            else identity = a.email().value_or(QString());
            const QString status = profile::membershipStatusText(a.membership(), a.isRefreshingMembership());
            const int deviceCount = int(a.devices().size());
            const QString code = a.referralCode();
            static_cast<ElidedLabel *>(parts[0].data())->setText(guest ? strings->guest() : a.displayName());
            static_cast<QLabel *>(parts[1].data())->setText((usernameAccount ? strings->usernameLabel() : strings->emailLabel()) +
                                                            QStringLiteral(": ") + identity);
            static_cast<ElidedLabel *>(parts[2].data())->setText(strings->uid() + QStringLiteral(": ") + maskUserId(a.userId()));
            parts[3]->setVisible(a.isRefreshingMembership());
            static_cast<StatusBadge *>(parts[4].data())->setStatus(status);
            parts[4]->setVisible(!a.isRefreshingMembership() && !status.isEmpty());
            static_cast<QLabel *>(parts[5].data())->setText(strings->registered() + QStringLiteral(": ") +
                                                            profile::registrationText(a.registrationDate()));
            const QString devices = deviceCount > 0 ? QString::number(deviceCount) : strings->viewDetails();
            const QString referral = code.isEmpty() ? strings->viewDetails() : code;
            if (devicesText->text() != devices || referralText->text() != referral) {
                devicesText->setText(devices);
                referralText->setText(referral);
                devicesBody->textsChanged();
            }
        };
        updateAccountCard_();
        return;
    }

    // Signed out: the sign-in card and the tiles.
    auto *holder = new QWidget(accountBlock_);
    auto *inner = new QWidget;
    auto *row = new QHBoxLayout(inner);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(int(ScreenScale::scale(12)));
    row->addWidget(new GuideAvatar([self] { return self ? self->pulse() : 0.0; },
                                   [self] { return self && self->showLoginGuide_; }, inner));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(int(ScreenScale::scale(2)));
    auto *guestName = new ElidedLabel(strings->guest(), 1, inner);
    guestName->setObjectName(QStringLiteral("profile-sign-in-title"));
    guestName->setFont(ScreenScale::pixelFont(ScreenScale::font(16), 700));
    guestName->setColour(s.onSurface);
    auto *prompt = new ElidedLabel(strings->pleaseLoginToContinue(), 1, inner);
    prompt->setObjectName(QStringLiteral("profile-sign-in-prompt"));
    prompt->setFont(ScreenScale::pixelFont(ScreenScale::font(13)));
    prompt->setColour(withOpacity(s.onSurface, 0.6));
    texts->addWidget(guestName);
    texts->addWidget(prompt);
    row->addLayout(texts, 1);
    row->addWidget(new EndChevron(22, withOpacity(s.onSurface, 0.4), inner));
    auto *card = new SurfaceCard(inner, {}, holder);
    card->setObjectName(QStringLiteral("profile-sign-in-card"));
    card->setAccessibleName(strings->guest());
    card->setOnTap([self] {
        if (!self) return;
        self->pulse_->stop();
        pushRoute(self, QStringLiteral("/login"));
    });
    auto *holderLayout = new QVBoxLayout(holder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    holderLayout->addWidget(card);
    if (showLoginGuide_) {
        auto *glow = new GuideGlow(card, [self] { return self ? self->pulse() : 0.0; }, holder);
        glow->setObjectName(QStringLiteral("profile-sign-in-glow"));
        // The glow lies over the whole card.
        struct Follow : QObject {
            QWidget *glow;
            QWidget *card;
            Follow(QWidget *g, QWidget *c) : QObject(g), glow(g), card(c) { c->installEventFilter(this); }
            bool eventFilter(QObject *, QEvent *e) override {
                if (e->type() == QEvent::Resize || e->type() == QEvent::Move) {
                    glow->setGeometry(card->geometry());
                    glow->raise();
                }
                return false;
            }
        };
        new Follow(glow, card);
    }
    accountBlock_->addSection(holder);

    auto *title = new SectionTitle(strings->accountInformation());
    title->setObjectName(QStringLiteral("profile-account-information-title"));
    // In one row all three tiles share it; in two rows the wallet, twice as wide, is
    // asked at its own width and the other two agree between them.
    const auto tileRow = std::make_shared<TileRow>();
    auto *grid = new TileGrid(
        quickTile(QStringLiteral("profile-wallet-entry"), kWalletGlyph, kWalletTint, strings->walletTitle(), details,
                  [this] { pushRoute(this, QStringLiteral("/wallet")); }, this, nullptr, tileRow),
        quickTile(QStringLiteral("profile-devices-entry"), kDevicesGlyph, kDevicesTint, strings->devicesTitle(), details,
                  [this] { pushRoute(this, QStringLiteral("/device")); }, this, nullptr, tileRow),
        quickTile(QStringLiteral("profile-referral-entry"), kGroupAddGlyph, kReferralTint, strings->referralTitle(),
                  details, [this] { pushRoute(this, QStringLiteral("/referral")); }, this, nullptr, tileRow),
        nullptr);
    auto *section = new SectionStack({title, grid}, ScreenScale::scale(kRowsGap), accountBlock_);
    section->setObjectName(QStringLiteral("profile-quick-tile-section"));
    accountBlock_->addSection(section);
}

// --- actions ------------------------------------------------------------------------------

QCoro::Task<void> ProfileScreen::refreshProfileData() {
    QPointer<ProfileScreen> self(this);
    QPointer<ApiProvider> account = ApiProvider::findAccountProvider(this);
    if (!account) co_return;
    profile::RefreshSteps steps;
    steps.checkAuth = [account]() -> QCoro::Task<void> {
        if (account) co_await account->checkAuth();
    };
    steps.isLoggedIn = [account] { return account && account->isLoggedIn(); };
    steps.refreshMembership = [account]() -> QCoro::Task<void> {
        if (account) co_await account->refreshMembership();
    };
    steps.loadDevices = [account]() -> QCoro::Task<void> {
        if (account) co_await account->loadDevices();
    };
    steps.loadReferralCode = [account]() -> QCoro::Task<void> {
        if (account) co_await account->loadReferralCode();
    };
    steps.loadReferralStats = [account]() -> QCoro::Task<void> {
        if (account) co_await account->loadReferralStats();
    };
    steps.refreshConfig = [account]() -> QCoro::Task<void> {
        if (account) co_await account->refreshConfig();
    };
    steps.loadSupportTickets = [account]() -> QCoro::Task<profile::RefreshSteps::Tickets> {
        if (!account) co_return std::nullopt;
        co_return co_await account->loadSupportTickets();
    };
    steps.stillShown = [self] { return !self.isNull(); };
    steps.storeTickets = [self](const nlohmann::ordered_json &tickets) {
        if (!self) return;
        if (AppCache *cache = findAppCache(self)) cache->setSupportTickets(tickets);
    };
    co_await profile::runRefresh(std::move(steps));
    if (self) self->rebuild();
}

QCoro::Task<void> ProfileScreen::copyUserId() {
    const QString id = account_ ? account_->userId() : QString();
    if (QClipboard *clipboard = QGuiApplication::clipboard()) clipboard->setText(id);
    lightHaptic();
    copiedNote_->setText(text(this, &AppLocalizations::uidCopiedToClipboard));
    placeCopiedNote();
    copiedNote_->show();
    copiedNote_->raise();
    copiedTimer_->start(Timings::current().uidCopiedShow);
    co_return;
}

}  // namespace orvo
