/*
 * Runs the referral screen: a header, a tab bar and four pages built at the first show, or a plain
 * notice when no account holder is found. The holder's signal, a tab click and a new period lead
 * to redraw, which brings the buttons, the page stack and the pages in line with currentTab_ and
 * the holder. Data is fetched apart from that, by coroutines that loadReferralTab starts for a
 * tab; loadedTabs_ remembers what has been fetched, so a revisit does not ask again.
 */
#include "app/screens/referral/referral_screen.h"

#include "app/screens/referral/referral_overview.h"

#include "app/screens/referral/referral_cards.h"
#include "app/screens/referral/referral_earnings.h"
#include "app/screens/referral/referral_tiers.h"

#include "app/l10n/app_localizations.h"
#include "app/l10n/localization_scope.h"
#include "app/service/core/detached.h"
#include "app/service/holder/api_provider.h"
#include "app/shell/action_button.h"
#include "app/shell/app_dialog.h"
#include "app/shell/app_router.h"
#include "app/shell/entrance_animations.h"
#include "app/shell/glyph.h"
#include "app/shell/kit_support.h"
#include "app/shell/loading_spinner.h"
#include "app/shell/page_scaffold.h"
#include "app/shell/pull_to_refresh.h"
#include "app/shell/screen_scale.h"
#include "app/shell/theme.h"
#include "app/shell/text_label.h"

#include <QtCore/QTimer>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QVBoxLayout>

#include <cmath>
#include <vector>

namespace orvo {

namespace {

// The position is the tab's number throughout: makePage, the labels in retranslate and the cases
// of loadReferralTab use the same order, so a reordering has to touch all of them.
const char *const kTabKeys[ReferralScreen::kTabCount] = {"referral-tab-overview", "referral-tab-rewards",
                                                         "referral-tab-network", "referral-tab-earnings"};

// The soft shadow a bar casts on what lies below it: a strip over the top of the next
// views, following the bar's place, fading from the theme's shade to nothing. Clicks
// pass through it.
class ShadeBelow : public QWidget {
public:
    // The bar must already have a parent, since the shade becomes its sibling and uses the same
    // coordinates.
    explicit ShadeBelow(QWidget *bar) : QWidget(bar->parentWidget()), bar_(bar) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        bar->installEventFilter(this);
        follow();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched == bar_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) follow();
        return QWidget::eventFilter(watched, event);
    }

    void paintEvent(QPaintEvent *) override {
        const bool dark = kitTheme(this).isDark();
        QLinearGradient shade(0, 0, 0, height());
        // Alpha 90 of 255 is about 35 percent black and 26 about 10 percent; on a dark surface the
        // weaker one would hardly show.
        shade.setColorAt(0, QColor(0, 0, 0, dark ? 90 : 26));
        shade.setColorAt(1, QColor(0, 0, 0, 0));
        QPainter(this).fillRect(rect(), shade);
    }

private:
    void follow() {
        setGeometry(bar_->x(), bar_->y() + bar_->height(), bar_->width(), int(std::ceil(ScreenScale::scale(6))));
        raise();
    }

    QWidget *bar_;
};

ReferralPage *makePage(int tab, ReferralScreen *screen) {
    switch (tab) {
    case 1: return new ReferralTiersTab(screen);
    case 2: return new DownlineTab(screen);
    case 3: return new CommissionsTab(screen);
    default: return new ReferralOverviewTab(screen);
    }
}

}  // namespace

ReferralScreen::ReferralScreen(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("referral-screen"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The holders are offered by the root above; the page is built before it is placed,
    // so the frame is made once it has a parent chain (first show) unless given one now.
    if (parent) account_ = ApiProvider::findAccountProvider(parent);
}

ReferralScreen::~ReferralScreen() = default;

ApiProvider *ReferralScreen::account() const { return account_.data(); }

void ReferralScreen::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Show events come each time the screen returns to view, but it is built once. The flag is set
    // before the holder is looked up, so a screen that found none keeps its notice.
    if (firstShown_) return;
    firstShown_ = true;
    // Comes before the builders, which read margins, fonts and icon sizes from ScreenScale.
    ScreenScale::init(this);
    if (!account_) account_ = ApiProvider::findAccountProvider(this);
    if (!account_) {
        buildUnavailable();
        return;
    }
    buildFrame();
    // The first tab's data after the first frame.
    QTimer::singleShot(0, this, [this] { detached(QStringLiteral("ReferralScreen"), loadReferralTab(0)); });
}

void ReferralScreen::buildUnavailable() {
    auto *column = new QWidget;
    auto *inner = new QVBoxLayout(column);
    inner->addStretch();
    auto *icon = new GlyphIcon(Glyph::circleExclamation, ScreenScale::icon(48));
    icon->setObjectName(QStringLiteral("referral-unavailable-icon"));
    inner->addWidget(icon, 0, Qt::AlignHCenter);
    inner->addSpacing(int(ScreenScale::scale(16)));
    unavailable_ = textLabel(QStringLiteral("referral-unavailable"));
    inner->addWidget(unavailable_, 0, Qt::AlignHCenter);
    inner->addStretch();
    layout()->addWidget(new PageScaffold(column));
    if (auto *theme = ThemeController::find(this)) {
        // The notice needs its own theme handler, because applyTheme returns early when title_ has
        // not been made.
        const auto apply = [this, icon, theme] {
            const QColor onSurface = theme->theme().scheme.onSurface;
            icon->setColour(withOpacity(onSurface, 0.3));
            unavailable_->setStyleSheet(QStringLiteral("color: %1;").arg(withOpacity(onSurface, 0.5).name(QColor::HexArgb)));
        };
        connect(theme, &ThemeController::changed, this, apply);
        apply();
    }
    if (auto *scope = LocalizationScope::find(this))
        connect(scope, &LocalizationScope::changed, this, &ReferralScreen::retranslate);
    retranslate();
}

void ReferralScreen::buildFrame() {
    auto *column = new QWidget;
    column->setObjectName(QStringLiteral("referral-column"));
    auto *columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(0);

    // Header: back, title, refresh.
    auto *header = new QWidget;
    header->setObjectName(QStringLiteral("referral-header"));
    header->setAttribute(Qt::WA_StyledBackground);
    header_ = header;
    auto *headerLayout = new QHBoxLayout(header);
    const QMarginsF pad = ScreenScale::symmetric(16, 12);
    headerLayout->setContentsMargins(int(pad.left()), int(pad.top()), int(pad.right()), int(pad.bottom()));
    headerLayout->setSpacing(int(ScreenScale::scale(16)));
    back_ = new RoundBackButton([this] {
        if (auto *router = AppRouter::of(this)) router->pop();
    });
    back_->setObjectName(QStringLiteral("referral-back"));
    headerLayout->addWidget(back_, 0, Qt::AlignVCenter);
    title_ = textLabel(QStringLiteral("referral-title"));
    QFont titleFont = title_->font();
    titleFont.setPixelSize(int(ScreenScale::font(20)));
    titleFont.setWeight(QFont::Bold);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.5);
    title_->setFont(titleFont);
    headerLayout->addWidget(title_, 1);
    refresh_ = new RoundGlyphButton(Glyph::refresh, ScreenScale::icon(20), ScreenScale::scale(40));
    refresh_->setObjectName(QStringLiteral("referral-refresh"));
    connect(refresh_, &QAbstractButton::clicked, this,
            [this] { detached(QStringLiteral("ReferralScreen"), refreshReferral()); });
    headerLayout->addWidget(refresh_, 0, Qt::AlignVCenter);
    columnLayout->addWidget(header);

    // Tab bar: start-aligned labels, the selected one on a primary box.
    auto *bar = new QWidget;
    bar->setObjectName(QStringLiteral("referral-tab-bar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    tabBar_ = bar;
    auto *barLayout = new QHBoxLayout(bar);
    const QMarginsF barPad = ScreenScale::symmetric(12, 8);
    barLayout->setContentsMargins(int(barPad.left()), int(barPad.top()), int(barPad.right()), int(barPad.bottom()));
    barLayout->setSpacing(int(ScreenScale::scale(4)));
    for (int i = 0; i < kTabCount; ++i) {
        auto *tab = new QPushButton;
        tab->setObjectName(QString::fromLatin1(kTabKeys[i]));
        // A click toggles a checkable button before clicked is sent, so a second click on the
        // selected tab would uncheck it; selectTab's redraw sets it again.
        tab->setCheckable(true);
        tab->setFlat(true);
        tab->setCursor(Qt::PointingHandCursor);
        connect(tab, &QPushButton::clicked, this, [this, i] { selectTab(i); });
        barLayout->addWidget(tab);
        tabs_[std::size_t(i)] = tab;
    }
    barLayout->addStretch();
    columnLayout->addWidget(bar);

    // Content: the pages, or the spinner while nothing is known yet.
    content_ = new QStackedWidget;
    pages_ = new QStackedWidget;
    for (int i = 0; i < kTabCount; ++i) {
        ReferralPage *page = makePage(i, this);
        page->setObjectName(QStringLiteral("referral-page-%1").arg(i));
        pageViews_[std::size_t(i)] = page;
        QScrollArea *scroll = seeThroughScroll(page);
        scroll->setObjectName(QStringLiteral("referral-scroll-%1").arg(i));
        pages_->addWidget(scroll);
        // The overview and rewards pages rise and fade in once, with the screen.
        if (i < 2) (new EntranceAnimations(page))->setUpShort(page);
    }
    content_->addWidget(pages_);
    auto *spinnerBox = new QWidget;
    auto *spinnerLayout = new QVBoxLayout(spinnerBox);
    spinner_ = new LoadingSpinner(ScreenScale::scale(24), 2.5);
    spinner_->setObjectName(QStringLiteral("referral-spinner"));
    spinnerLayout->addWidget(spinner_, 0, Qt::AlignCenter);
    content_->addWidget(spinnerBox);
    columnLayout->addWidget(content_, 1);

    // Made last, so it lies over the tab bar and the pages.
    auto *shade = new ShadeBelow(header);
    shade->setObjectName(QStringLiteral("referral-header-shadow"));
    if (auto *theme = ThemeController::find(this))
        connect(theme, &ThemeController::changed, shade, qOverload<>(&QWidget::update));

    // The lambda is not a coroutine itself: it hands back refreshReferral's task, so its capture
    // is not needed once that task has started.
    auto *pull = new PullToRefresh(column, [this]() -> QCoro::Task<void> { return refreshReferral(); });
    pull->setObjectName(QStringLiteral("referral-pull"));
    layout()->addWidget(new PageScaffold(pull));

    // showEvent has made sure that account_ is set. The signals are connected after the widgets
    // exist, because the handlers use most of them without a test.
    connect(account_.data(), &ApiProvider::changed, this, &ReferralScreen::redraw);
    if (auto *theme = ThemeController::find(this)) connect(theme, &ThemeController::changed, this, &ReferralScreen::applyTheme);
    if (auto *scope = LocalizationScope::find(this))
        connect(scope, &LocalizationScope::changed, this, &ReferralScreen::retranslate);
    // The first two calls normally end in redraw, but each returns early when its localizations or
    // theme cannot be found; the last call draws the pages even then.
    retranslate();
    applyTheme();
    redraw();
}

void ReferralScreen::retranslate() {
    const auto strings = AppLocalizations::of(this);
    if (!strings) return;
    if (unavailable_) unavailable_->setText(strings->serviceUnavailable());
    if (title_) title_->setText(strings->referralTitle());
    if (refresh_) refresh_->setToolTip(strings->refreshAction());
    const QString labels[kTabCount] = {strings->overviewTitle(), strings->rewards(), strings->networkLabel(),
                                       strings->earnings()};
    for (int i = 0; i < kTabCount; ++i) {
        QPushButton *tab = tabs_[std::size_t(i)];
        if (!tab) continue;
        tab->setText(labels[i]);
        // Wide enough for the label at the selected tab's heavier weight.
        QFont bold = tab->font();
        bold.setPixelSize(int(ScreenScale::font(14)));
        bold.setWeight(QFont::DemiBold);
        // Reserving the checked width keeps the neighbours in place when the selection moves.
        // Where scale(16) is 16, a label 60 wide gets 60 + 2 * 16 + 2 = 94. The font size, padding
        // and weight repeat those in applyTheme's style sheet and must change with them.
        tab->setMinimumWidth(QFontMetrics(bold).horizontalAdvance(labels[i]) + int(ScreenScale::scale(16)) * 2 + 2);
    }
    if (pages_) redraw();
}

void ReferralScreen::applyTheme() {
    auto *theme = ThemeController::find(this);
    // title_ stands for the whole frame: while only the notice is shown it is null, and so are the
    // other widgets used below.
    if (!theme || !title_) return;
    const ColorScheme &scheme = theme->theme().scheme;
    const QString onSurface = scheme.onSurface.name(QColor::HexArgb);
    title_->setStyleSheet(QStringLiteral("color: %1;").arg(onSurface));
    const QString surface = scheme.surface.name(QColor::HexArgb);
    header_->setStyleSheet(QStringLiteral("QWidget#referral-header { background: %1; }").arg(surface));
    tabBar_->setStyleSheet(QStringLiteral("QWidget#referral-tab-bar { background: %1; border-bottom: 1px solid %2; }")
                               .arg(surface, withOpacity(scheme.outline, 0.1).name(QColor::HexArgb)));
    refresh_->setColour(scheme.onSurface);
    // The first arg call fills %1 and %2 together and each later one fills the lowest number left,
    // so the integers must stay in the order font size, vertical padding, horizontal padding,
    // radius.
    const QString tabStyle =
        QStringLiteral("QPushButton { color: %1; font-weight: 500; font-size: %3px; padding: %4px %5px; border: none;"
                       " border-radius: %6px; background: transparent; }"
                       "QPushButton:checked { color: white; font-weight: 600; background: %2; }")
            .arg(withOpacity(scheme.onSurface, 0.6).name(QColor::HexArgb), scheme.primary.name(QColor::HexArgb))
            .arg(int(ScreenScale::font(14)))
            .arg(int(ScreenScale::scale(8)))
            .arg(int(ScreenScale::scale(16)))
            .arg(int(ScreenScale::scale(8)));
    for (QPushButton *tab : tabs_) tab->setStyleSheet(tabStyle);
    spinner_->setColour(scheme.primary);
    redraw();
}

void ReferralScreen::redraw() {
    // Without the frame there is nothing to update; a period set before it is built is stored and
    // read later.
    if (!pages_) return;
    // setChecked does not send clicked, so this loop does not lead back into selectTab.
    for (int i = 0; i < kTabCount; ++i) tabs_[std::size_t(i)]->setChecked(i == currentTab_);
    pages_->setCurrentIndex(currentTab_);
    content_->setCurrentIndex(isSpinnerShown() ? 1 : 0);
    // Hidden pages are redrawn too, so a tab switch shows the current state at once.
    for (ReferralPage *page : pageViews_) {
        page->redraw();
        showBuilt(page->layout());
    }
}

bool ReferralScreen::isSpinnerShown() const {
    // The code reads "..." while the holder is busy without a code, so the pages stay up
    // and show their own empty states in all but that narrow case.
    return account_ && account_->isLoading() && account_->referralCode().isEmpty();
}

void ReferralScreen::selectTab(int index) {
    if (index < 0 || index >= kTabCount) return;
    // Compared before currentTab_ is overwritten; a click on the current tab redraws but starts no
    // load.
    const bool changed = index != currentTab_;
    currentTab_ = index;
    redraw();
    // The switch is immediate, so it has settled when the selection changes.
    if (changed) onReferralTabChanged();
}

void ReferralScreen::onReferralTabChanged() {
    detached(QStringLiteral("ReferralScreen"), loadReferralTab(currentTab_));
}

// Other strings are dropped and an equal one does nothing, so a redraw follows only a real change.
// No load is started from here.
void ReferralScreen::setCommissionPeriod(const QString &period) {
    if (period != QLatin1String("month") && period != QLatin1String("year")) return;
    if (period == commissionPeriod_) return;
    commissionPeriod_ = period;
    redraw();
}

QCoro::Task<void> ReferralScreen::loadReferralTab(int tab, bool force) {
    // The coroutine can outlive the screen, so after a wait self has to be tested before members
    // are touched.
    QPointer<ReferralScreen> self(this);
    QPointer<ApiProvider> account = account_;
    // A visit while logged out leaves the tab unmarked, so a visit after login still loads it.
    if (!account || !account->isLoggedIn()) co_return;
    if (!force && loadedTabs_.contains(tab)) co_return;
    // Tasks start as they are made, so the loads of one tab run together.
    std::vector<QCoro::Task<void>> loads;
    switch (tab) {
    case 0:
        loads.push_back(account->loadReferralCode());
        loads.push_back(account->loadReferralDomains());
        break;
    case 1:
        // The rewards tab also fetches what belongs to tabs 0 and 2. Opened with nothing marked it
        // starts four loads; after a finished overview it starts only the rules and the downline.
        // The marks are set as the loads start, so moving to those tabs meanwhile does not start
        // them twice.
        if (!loadedTabs_.contains(0)) {
            loads.push_back(account->loadReferralCode());
            loads.push_back(account->loadReferralDomains());
            loadedTabs_.insert(0);
        }
        loads.push_back(account->loadReferralRules());
        if (!loadedTabs_.contains(2)) {
            loads.push_back(account->loadDownline());
            loadedTabs_.insert(2);
        }
        break;
    case 2:
        loads.push_back(account->loadDownline());
        break;
    case 3:
        loads.push_back(account->loadCommissions(force));
        break;
    default:
        break;
    }
    // The loads are already running, so waiting for them in turn takes about as long as the
    // slowest, not as long as their sum.
    for (QCoro::Task<void> &load : loads) co_await load;
    if (!self) co_return;
    // Reached only when the loads are done; one that throws ends the coroutine earlier, and this
    // tab's mark is not set here.
    loadedTabs_.insert(tab);
}

QCoro::Task<void> ReferralScreen::refreshReferral() {
    QPointer<ReferralScreen> self(this);
    // Clearing makes the other tabs fetch again when next opened. It matters for the current one
    // too: force skips only the tab's own mark, so on the rewards tab a mark left for 0 or 2 would
    // keep the code, the domains or the downline out of the refresh.
    loadedTabs_.clear();
    co_await loadReferralTab(currentTab_, true);
    // The screen may have closed during the wait.
    if (self) redraw();
}

}  // namespace orvo
