/*
 * Builds the profile card and fills it with the account's data. The constructor creates the whole
 * widget tree once, with fixed titles, icons and colours, and keeps pointers to the parts that
 * vary; showAccount then writes the current account into those parts and may be called again after
 * each change. An upper column holds name, identity, UID, status and registration date, and a
 * lower one holds the divider and the tiles. The manage button and the tiles lead to other screens
 * by pushing routes, while the UID row runs the callback given by the creator.
 */
#include "app/screens/account/account_card.h"

#include "app/l10n/app_localizations.h"
#include "app/screens/account/list_page.h"
#include "app/screens/account/profile_values.h"
#include "app/screens/account/quick_tile.h"
#include "app/service/holder/api_provider.h"
#include "app/shell/app_router.h"
#include "app/shell/elided_label.h"
#include "app/shell/glyph.h"
#include "app/shell/haptics.h"
#include "app/shell/kit_support.h"
#include "app/shell/screen_scale.h"
#include "app/shell/theme.h"
#include "app/shell/text_label.h"

#include <QtGui/QLinearGradient>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>

namespace orvo {

namespace {

const QString kWhat = QStringLiteral("Profile");

// Material icons.
const Glyph kManageAccountsGlyph{Glyph::materialIcons, 0xF02E};  // manage_accounts

QColor secondaryText(const ColorScheme &s) { return orColour(s.onSurfaceVariant, s.onSurface); }

// The name with the manage button beside it when the row is wide enough, else below it.
class NameRow : public QWidget {
public:
    // The name takes all the spare width and the button keeps its own. The row starts side by
    // side, and the first resize corrects that if it is too narrow.
    NameRow(QWidget *name, QWidget *button, QWidget *parent) : QWidget(parent), name_(name), button_(button) {
        box_ = new QBoxLayout(QBoxLayout::LeftToRight, this);
        box_->setContentsMargins(0, 0, 0, 0);
        box_->setSpacing(int(ScreenScale::scale(12)));
        box_->addWidget(name_, 1);
        box_->addWidget(button_, 0, Qt::AlignVCenter);
    }
    bool isSideBySide() const { return box_->direction() == QBoxLayout::LeftToRight; }

    bool hasHeightForWidth() const override { return true; }
    // Works from the width asked about, not from the current direction, because the row may not
    // have that width yet.
    int heightForWidth(int width) const override {
        const int gap = box_->spacing();
        if (sideBySideAt(width)) {
            // At width 400, with a gap of 12 and a button hint of 100, the name is measured at
            // 288; the clamp keeps a very narrow row from giving a negative width.
            const int nameWidth = std::max(0, width - gap - button_->sizeHint().width());
            return std::max(preferredHeight(name_, nameWidth), button_->sizeHint().height());
        }
        return preferredHeight(name_, width) + gap + button_->sizeHint().height();
    }

protected:
    void resizeEvent(QResizeEvent *event) override {
        QWidget::resizeEvent(event);
        const bool side = sideBySideAt(width());
        // Nothing to do unless the threshold was crossed. When it was, the height needed differs,
        // so the parent layout has to be told.
        if (side == isSideBySide()) return;
        box_->setDirection(side ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
        // Beside the name the button is centred on it; below, it stands at the reading start,
        // which is the right edge in right-to-left languages.
        box_->setAlignment(button_, side ? Qt::AlignVCenter : (Qt::AlignLeading | Qt::AlignTop));
        updateGeometry();
    }

private:
    static bool sideBySideAt(int width) {
        // The threshold grows with the text size: at a text scale of 1.5 the row must be half as
        // wide again before the button fits beside the name.
        return width >= ScreenScale::scale(AccountCard::kNameRowSideBySide) * ScreenScale::current().textScale();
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
        // The property test lets the first call through even for an empty status, which already
        // equals the initial status_.
        if (status == status_ && property("text").isValid()) return;
        status_ = status;
        // The upper-cased text lives in the property, where sizeHint and paintEvent read it;
        // status_ keeps the original spelling, by which the gradient is chosen.
        setProperty("text", status.toUpper());
        updateGeometry();
        update();
    }
    QSize sizeHint() const override {
        // The padding covers both sides together: 20 is 10 left and 10 right, 8 is 4 above and 4
        // below, before scaling.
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
        // The gradient's line always runs from left to right, so the colours are swapped to make
        // it follow the reading direction.
        gradient.setColorAt(0, layoutDirection() == Qt::RightToLeft ? to : from);
        gradient.setColorAt(1, layoutDirection() == Qt::RightToLeft ? from : to);
        p.setPen(Qt::NoPen);
        p.setBrush(gradient);
        // A radius of half the height makes the ends full half circles.
        p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        p.setPen(Qt::white);
        p.setFont(font());
        drawReadingText(p, rect(), Qt::AlignCenter, property("text").toString());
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
        // Letting go outside the row cancels the tap, and an empty callback is allowed.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap_) onTap_();
    }

private:
    std::function<void()> onTap_;
};

}  // namespace

// Texts that depend on the account stay empty here, so showAccount must run before the card has
// anything to say about one. The button label and the tile titles are set only here, in the
// language of the strings passed in.
AccountCard::AccountCard(std::function<void()> onCopyUserId, const QWidget *context, const AppLocalizations &strings,
                         QWidget *parent)
    : SurfaceCard(new QWidget, {}, parent) {
    setObjectName(QStringLiteral("profile-membership-card"));
    const ThemeData &theme = kitTheme(context);
    const ColorScheme &s = theme.scheme;
    const QString details = strings.viewDetails();
    QWidget *both = child();

    auto *column = new QWidget;
    auto *stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(int(ScreenScale::scale(14)));

    name_ = new ElidedLabel(QString(), 2);
    name_->setObjectName(QStringLiteral("profile-account-name"));
    name_->setFont(ScreenScale::pixelFont(ScreenScale::font(22), 700));
    name_->setColour(s.onSurface);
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
        auto *label = textLabel(QStringLiteral("profile-manage-account-label"), manage);
        label->setText(strings.accountInformation());
        label->setFont(ScreenScale::pixelFont(ScreenScale::font(13), 600));
        setTextColour(label, s.primary);
        inner->addWidget(label);
        manage->setText({});
        // The button's own text is empty because the label inside it shows the title, so assistive
        // tools need the name given separately.
        manage->setAccessibleName(strings.accountInformation());
        // A push button sizes itself by its own text and icon and ignores a layout inside it;
        // without this minimum the icon and label could be cut off.
        manage->setMinimumSize(inner->sizeHint().width(), int(ScreenScale::scale(36)));
        manage->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        manage->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    }
    connect(manage, &QPushButton::clicked, this, [this] {
        lightHaptic();
        pushRoute(this, QStringLiteral("/user"), kWhat);
    });
    stack->addWidget(new NameRow(name_, manage, column));

    identity_ = textLabel(QStringLiteral("profile-identity"), column);
    identity_->setFont(ScreenScale::pixelFont(ScreenScale::font(12)));
    setTextColour(identity_, secondaryText(s));
    stack->addWidget(identity_);

    auto *uidRow = new TapRow(std::move(onCopyUserId), column);
    uidRow->setObjectName(QStringLiteral("profile-uid-row"));
    auto *uidLayout = new QHBoxLayout(uidRow);
    uidLayout->setContentsMargins(0, 0, 0, 0);
    uidLayout->setSpacing(int(ScreenScale::scale(6)));
    uid_ = new ElidedLabel(QString(), 1, uidRow);
    uid_->setObjectName(QStringLiteral("profile-uid"));
    uid_->setFont(ScreenScale::pixelFont(ScreenScale::font(11)));
    uid_->setColour(secondaryText(s));
    uidLayout->addWidget(uid_, 1);
    uidLayout->addWidget(new GlyphIcon(Glyph::contentCopy, ScreenScale::icon(14), secondaryText(s), uidRow));
    stack->addWidget(uidRow);

    // The progress bar stands in the badge's place while the membership refreshes.
    auto *progress = new QProgressBar(column);
    progress->setObjectName(QStringLiteral("profile-membership-progress"));
    // An empty range makes Qt show a busy indicator instead of a percentage, as the length of a
    // refresh is unknown.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedHeight(int(ScreenScale::scale(4)));
    stack->addWidget(progress);
    progress_ = progress;
    badge_ = new StatusBadge(column);
    // The alignment keeps the pill at its own width at the reading start instead of leaving it
    // placed across the column.
    stack->addWidget(badge_, 0, Qt::AlignLeading);

    registered_ = textLabel(QStringLiteral("profile-registered"), column);
    registered_->setFont(ScreenScale::pixelFont(ScreenScale::font(11)));
    setTextColour(registered_, secondaryText(s));
    stack->addWidget(registered_);

    auto *divider = new QWidget(column);
    divider->setFixedHeight(1);
    // A plain widget does not paint its palette's window colour unless this is set; the line would
    // be invisible.
    divider->setAutoFillBackground(true);
    QPalette dividerPalette = divider->palette();
    dividerPalette.setColor(QPalette::Window, orColour(theme.divider, s.outlineVariant));
    divider->setPalette(dividerPalette);

    auto *tiles = new QWidget(column);
    auto *grid = new QGridLayout(tiles);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(int(ScreenScale::scale(QuickTileGrid::kGap)));
    // Equal stretch on both columns shares the spare width evenly between the devices and referral
    // tiles.
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    // Spans both columns. No pointer to this tile is kept, so its masked subtitle stays as given
    // while showAccount updates the other two.
    grid->addWidget(new QuickTile(QStringLiteral("profile-wallet-entry"), Glyph::accountBalanceWallet, s.primary, strings.walletTitle(),
                                  QStringLiteral("$*** AUD"), [this] { pushRoute(this, QStringLiteral("/wallet"), kWhat); },
                                  context, {}, tiles),
                    0, 0, 1, 2);
    // The two tiles that stand side by side are given the same row object; the wallet tile, alone
    // in its row, gets none.
    const auto pair = QuickTile::makeRow();
    devices_ = new QuickTile(QStringLiteral("profile-devices-entry"), Glyph::devices, s.primary, strings.devicesTitle(),
                             details, [this] { pushRoute(this, QStringLiteral("/device"), kWhat); }, context, pair, tiles);
    grid->addWidget(devices_, 1, 0);
    referral_ = new QuickTile(QStringLiteral("profile-referral-entry"), Glyph::groupAdd, s.primary,
                              strings.referralTitle(), details,
                              [this] { pushRoute(this, QStringLiteral("/referral"), kWhat); }, context, pair, tiles);
    grid->addWidget(referral_, 1, 1);

    auto *lower = new QWidget;
    auto *lowerStack = new QVBoxLayout(lower);
    lowerStack->setContentsMargins(0, 0, 0, 0);
    lowerStack->setSpacing(int(ScreenScale::scale(16)));
    lowerStack->addWidget(divider);
    lowerStack->addWidget(tiles);

    // The column and the lower part were created without a parent; adding them to this layout
    // hands them to the card's content widget, which then deletes them.
    auto *bothStack = new QVBoxLayout(both);
    bothStack->setContentsMargins(0, 0, 0, 0);
    bothStack->setSpacing(int(ScreenScale::scale(16)));
    bothStack->addWidget(column);
    bothStack->addWidget(lower);
    column->setParent(both);
    lower->setParent(both);
}

// Reads everything from the provider on each call and keeps no copy of the account, so it has to
// be called again whenever the provider's data changes.
void AccountCard::showAccount(const ApiProvider &a, const AppLocalizations &strings) {
    const bool guest = a.isGuest();
    const bool usernameAccount = a.isUsernameAccount();
    QString identity;
    // Guest is tested first and wins over the account kind. For other accounts a missing username
    // or email leaves the label with nothing after the colon.
    if (guest) identity = strings.notAvailable();
    else if (usernameAccount) identity = a.username().value_or(QString());
    else identity = a.email().value_or(QString());
    const QString status = profile::membershipStatusText(a.membership(), a.isRefreshingMembership());
    const int deviceCount = int(a.devices().size());
    const QString code = a.referralCode();
    name_->setText(guest ? strings.guest() : a.displayName());
    identity_->setText((usernameAccount ? strings.usernameLabel() : strings.emailLabel()) + QStringLiteral(": ") +
                       identity);
    // Only the masked ID is shown. The row's tap does not read this label, so what gets copied is
    // up to the callback.
    uid_->setText(strings.uid() + QStringLiteral(": ") + maskUserId(a.userId()));
    progress_->setVisible(a.isRefreshingMembership());
    // The constructor stores a StatusBadge in badge_, which is what makes this unchecked cast
    // valid.
    static_cast<StatusBadge *>(badge_)->setStatus(status);
    // Bar and badge are never shown together. With no refresh running and an empty status, both
    // are hidden.
    badge_->setVisible(!a.isRefreshingMembership() && !status.isEmpty());
    registered_->setText(strings.registered() + QStringLiteral(": ") + profile::registrationText(a.registrationDate()));
    // Three devices show "3"; with none the tile falls back to the general details text, as the
    // referral tile does without a code.
    devices_->setSubtitle(deviceCount > 0 ? QString::number(deviceCount) : strings.viewDetails());
    referral_->setSubtitle(code.isEmpty() ? strings.viewDetails() : code);
}

}  // namespace orvo
