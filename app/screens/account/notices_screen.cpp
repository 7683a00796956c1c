/*
 * Draws the account's notices as a list of widgets that are made anew on every rebuild, so no
 * widget has to follow a change in its data. rebuild() shows either the unavailable text or the
 * list; the list calls buildItems(), which takes a single Reading of the holder and turns it into
 * a header, a gap and then a spinner, an empty panel or cards. Taps and header buttons start
 * detached coroutines that ask the holder to load or mark, and the page is redrawn through the
 * follower, not by the coroutine. Whatever a coroutine touches after a co_await is held by
 * QPointer, because page and holder may be destroyed meanwhile.
 */
#include "app/screens/account/notices_screen.h"

#include "app/l10n/app_localizations.h"
#include "app/screens/account/list_page.h"
#include "app/screens/account/notice_compose_dialog.h"
#include "app/service/core/detached.h"
#include "app/service/core/messenger.h"
#include "app/service/core/shared_result.h"
#include "app/service/holder/api_provider.h"
#include "app/shell/action_button.h"
#include "app/shell/glyph.h"
#include "app/shell/haptics.h"
#include "app/shell/kit_support.h"
#include "app/shell/list_views.h"
#include "app/shell/loading_spinner.h"
#include "app/shell/notice_time.h"
#include "app/shell/paragraph_text.h"
#include "app/shell/pull_to_refresh.h"
#include "app/shell/screen_scale.h"
#include "app/shell/theme.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>

#include <cmath>

namespace orvo {

namespace {

const Glyph kAddAlert{Glyph::materialIcons, 0xE003};     // add_alert
const Glyph kDoneAll{Glyph::materialIcons, 0xE877};      // done_all

// A glyph drawn in a rounded box of a tint.
class IconBox : public QWidget {
public:
    // The side is rounded to whole pixels, the radius stays fractional. A radius of half the side
    // gives a circle: the empty state's 64 and 32, against the card's 38 and 12.
    IconBox(qreal side, qreal radius, QWidget *parent = nullptr) : QWidget(parent), radius_(radius) {
        setFixedSize(int(std::round(side)), int(std::round(side)));
    }
    // These four are plain fields that trigger no repaint, so whoever changes them must have the
    // box updated afterwards.
    Glyph glyph;
    qreal glyphSize = 20;
    // Both colours are invalid until the owner's theme hook has filled them in.
    QColor fill;
    QColor ink;

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()), radius_, radius_);
        QFont font{QString(glyph.family)};
        font.setPixelSize(int(std::round(glyphSize)));
        p.setFont(font);
        p.setPen(ink);
        p.drawText(QRectF(rect()), Qt::AlignCenter, glyph.text());
    }

private:
    qreal radius_;
};

// A header icon button in the primary colour.
QToolButton *headerButton(const QString &key, const Glyph &glyph, std::function<void()> onClick) {
    // Made without a parent: the caller puts it in a layout, which hands it to the header widget.
    auto *button = new QToolButton;
    button->setObjectName(key);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setText(glyph.text());
    QFont font{QString(glyph.family)};
    font.setPixelSize(int(std::round(ScreenScale::icon(24))));
    button->setFont(font);
    button->setMinimumSize(qRound(ScreenScale::scale(44)), qRound(ScreenScale::scale(44)));
    // The button is also the connection's context, so the callback goes away with it. onClick is
    // called unchecked and must not be empty.
    QObject::connect(button, &QToolButton::clicked, button, [onClick = std::move(onClick)] { onClick(); });
    new KitHooks(button, [button] { setTextColour(button, kitTheme(button).scheme.primary); });
    return button;
}

// The empty state's bordered panel.
class BorderedPanel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override {
        const ColorScheme &s = kitTheme(this).scheme;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(withOpacity(s.outlineVariant, 0.4), 1));
        p.setBrush(withOpacity(s.surface, 0.7));
        const qreal radius = ScreenScale::scale(20);
        // A 1 px pen is centred on its path, so the path is pulled in by half a pixel. At a width
        // of 100 it runs from 0.5 to 99.5 and the stroke fills 0 to 100 without being clipped.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    }
};

// The accent bar under the heading's title: secondary to primary.
class AccentBar : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override {
        const ColorScheme &s = kitTheme(this).scheme;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient gradient(0, 0, width(), 0);
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        // The gradient runs from the left edge to the right in both directions, so the stops are
        // swapped instead: in a right-to-left layout secondary sits at 1, the right edge, where
        // reading starts.
        gradient.setColorAt(rtl ? 1 : 0, s.secondary);
        gradient.setColorAt(rtl ? 0 : 1, s.primary);
        p.setPen(Qt::NoPen);
        p.setBrush(gradient);
        p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    }
};

// Settles once the holder's notice load has ended (or the holder has gone).
QCoro::Task<void> noticeLoadEnded(QPointer<ApiProvider> holder) {
    // With no load running there may be no further change to wait for, so the task ends at once.
    if (!holder || !holder->isLoadingNotices()) co_return;
    SharedResult<bool> ended;
    // Lives in the coroutine frame and is the context of both connections, so they are cut as soon
    // as the wait is over.
    QObject guard;
    // The signal also comes for other changes of the holder; only one that finds the load finished
    // settles the wait.
    QObject::connect(holder.data(), &ApiProvider::changed, &guard, [holder, ended]() mutable {
        if (!holder || !holder->isLoadingNotices()) ended.set(true);
    });
    // A destroyed holder sends no more changes, and without this the waiting coroutine would never
    // resume.
    QObject::connect(holder.data(), &QObject::destroyed, &guard, [ended]() mutable { ended.release(); });
    // The result is dropped, so the caller can't tell a finished load from a vanished holder and
    // has to test its own pointer again.
    co_await ended.wait();
}

// A free coroutine with by-value parameters: they are kept in its frame, whereas a coroutine
// lambda would reach its captures through a closure that may be gone by the time it resumes.
QCoro::Task<bool> publishThrough(QPointer<ApiProvider> holder, QString title, QString message) {
    // A holder that has gone counts as a failed publish.
    if (!holder) co_return false;
    co_return co_await holder->publishNotice(std::move(title), std::move(message));
}

}  // namespace

namespace notices {

Reading readNotices(const ApiProvider *holder) {
    Reading reading;
    if (!holder) return reading;
    // A failing read gives its fallback to it and to every later one.
    try {
        // Each value is stored as soon as it is read, so an exception keeps what came before it.
        // If unreadNoticeCount() throws, the notices stay listed while unread is 0, loading and
        // admin are false, and the header shows neither of its optional buttons.
        reading.notices = holder->notices();
        reading.unread = holder->unreadNoticeCount();
        reading.loading = holder->isLoadingNotices();
        reading.admin = holder->isAdmin();
    } catch (...) {
    }
    return reading;
}

Content contentFor(bool loading, bool isEmpty) {
    // Tested first, so loading only decides between the spinner and the empty panel, and a refresh
    // doesn't blank a filled list.
    if (!isEmpty) return Content::list;
    return loading ? Content::loading : Content::empty;
}

}  // namespace notices

// --- the heading ------------------------------------------------------------------------

NoticeHeading::NoticeHeading(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("notice-heading"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    title_ = plainLabel(QStringLiteral("notice-heading-title"));
    QFont titleFont = ScreenScale::pixelFont(ScreenScale::titleFont(), 800);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.45);
    title_->setFont(titleFont);
    column->addWidget(title_);
    bar_ = new AccentBar;
    // The lower bound keeps the bar visible on small scales: a scaled height of 1.2 rounds to 1
    // and is raised to 2.
    bar_->setFixedSize(qRound(ScreenScale::scale(34)), qMax(2, qRound(ScreenScale::scale(3))));
    // Without an alignment the layout would place the fixed-width bar in a cell of the full column
    // width; leading ties it to the reading start and is mirrored in right-to-left layouts.
    column->addWidget(bar_, 0, Qt::AlignLeading);
    subtitle_ = plainLabel(QStringLiteral("notice-heading-subtitle"));
    subtitle_->setFont(ScreenScale::pixelFont(ScreenScale::bodyFont()));
    column->addWidget(subtitle_);
    // Comes last because applyTheme() uses both labels and the bar.
    new KitHooks(this, [this] { applyTheme(); });
}

void NoticeHeading::setTexts(const QString &title, const QString &subtitle) {
    title_->setText(title);
    subtitle_->setText(subtitle);
}

void NoticeHeading::applyTheme() {
    const ColorScheme &s = kitTheme(this).scheme;
    setTextColour(title_, s.onSurface);
    setTextColour(subtitle_, withOpacity(s.onSurface, 0.6));
    // The bar reads the theme while painting, so a repaint is enough to recolour it.
    bar_->update();
}

// --- the card ---------------------------------------------------------------------------

NoticeCard::NoticeCard(Notice notice, std::function<void()> onTap, QWidget *parent)
    : QWidget(parent), notice_(std::move(notice)), onTap_(std::move(onTap)) {
    // From here on only notice_ is used: the parameter has been moved from.
    setObjectName(QStringLiteral("notice-card-") + notice_.id);
    setCursor(Qt::PointingHandCursor);
    // Lets the card take focus by Tab as well as by click, which keyPressEvent() depends on.
    setFocusPolicy(Qt::StrongFocus);
    const ScreenMetrics &m = ScreenScale::current();
    const int pad = qRound(m.scale(16));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(pad, pad, pad, pad);
    row->setSpacing(qRound(m.scale(12)));
    auto *box = new IconBox(m.scale(38), m.scale(12));
    // The read state is settled here for the card's lifetime, as are the title's weight and the
    // badge. A notice that becomes read gets a new card at the next rebuild.
    box->glyph = notice_.isRead ? Glyph::notificationsNone : Glyph::notifications;
    box->glyphSize = m.icon(20);
    iconBox_ = box;
    row->addWidget(iconBox_, 0, Qt::AlignTop);

    auto *column = new QVBoxLayout;
    column->setSpacing(qRound(m.scale(6)));
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(qRound(m.scale(8)));
    title_ = plainLabel(QStringLiteral("notice-card-title"));
    title_->setFont(ScreenScale::pixelFont(m.font(16), notice_.isRead ? 600 : 800));
    title_->setText(textForDisplay(notice_.title));
    titleRow->addWidget(title_, 1);
    // badge_ stays null on a read notice, so each later use has to test it.
    if (!notice_.isRead) {
        badge_ = plainLabel(QStringLiteral("notice-unread-") + notice_.id);
        badge_->setWordWrap(false);
        badge_->setFont(ScreenScale::pixelFont(m.font(11), 700));
        badge_->setContentsMargins(qRound(m.scale(8)), qRound(m.scale(2)), qRound(m.scale(8)), qRound(m.scale(2)));
        badge_->setAttribute(Qt::WA_StyledBackground, true);
        titleRow->addWidget(badge_, 0, Qt::AlignTop);
    }
    column->addLayout(titleRow);
    content_ = new ParagraphText(notice_.content);
    content_->setObjectName(QStringLiteral("notice-card-content"));
    content_->setLineHeight(1.45);
    content_->setFont(ScreenScale::pixelFont(m.font(14)));
    column->addWidget(content_);
    date_ = plainLabel(QStringLiteral("notice-card-date"));
    date_->setFont(ScreenScale::pixelFont(m.font(12)));
    column->addWidget(date_);
    row->addLayout(column, 1);
    // Installed after addLayout() has made the labels children of the card. retranslate() calls
    // setVisible(true) on the date, and on a label without a parent that would open a separate
    // window.
    new KitHooks(this, [this] { applyTheme(); }, [this] { retranslate(); });
}

void NoticeCard::retranslate() {
    date_->setText(noticeDateLine(notice_.createdAt, static_cast<const QObject *>(this)));
    // A hidden label takes no room in the column, so a notice without a date line leaves no blank
    // strip at the bottom.
    date_->setVisible(!date_->text().isEmpty());
    if (badge_)
        if (const auto strings = AppLocalizations::of(this)) badge_->setText(strings->unreadLabel());
}

void NoticeCard::applyTheme() {
    const ColorScheme &s = kitTheme(this).scheme;
    const bool read = notice_.isRead;
    // The member is a plain QWidget pointer because IconBox is known only inside this source file.
    // The constructor stores nothing else in it, which is what makes the cast valid.
    auto *box = static_cast<IconBox *>(iconBox_);
    box->fill = withOpacity(s.primary, read ? 0.07 : 0.12);
    box->ink = withOpacity(s.primary, read ? 0.6 : 0.95);
    setTextColour(title_, s.onSurface);
    content_->setColour(withOpacity(s.onSurface, read ? 0.62 : 0.78));
    setTextColour(date_, s.onSurfaceVariant);
    if (badge_) {
        // The background is written as #AARRGGBB since plain name() would drop the opacity. The
        // first arg() call fills %1 and %2 together, the second fills %3.
        badge_->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: %3px; }")
                                  .arg(s.primary.name(), withOpacity(s.primary, 0.12).name(QColor::HexArgb))
                                  .arg(qRound(ScreenScale::scale(8))));
    }
    // Repaints the card's whole area, including the icon box in it, whose new fill and ink don't
    // cause a repaint of their own.
    update();
}

void NoticeCard::paintEvent(QPaintEvent *) {
    const ColorScheme &s = kitTheme(this).scheme;
    const bool read = notice_.isRead;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(read ? withOpacity(s.outlineVariant, 0.12) : withOpacity(s.primary, 0.28), 1));
    p.setBrush(withOpacity(s.surface, read ? 0.7 : 0.92));
    const qreal radius = ScreenScale::scale(18);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    if (underMouse() || hasFocus()) {
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(s.primary, 0.04));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    }
}

void NoticeCard::mousePressEvent(QMouseEvent *event) {
    // Taken here, so the release comes back to the card whatever child was under it.
    if (event->button() == Qt::LeftButton) event->accept();
    else QWidget::mousePressEvent(event);
}

void NoticeCard::mouseReleaseEvent(QMouseEvent *event) {
    // The accepted press makes the card the mouse grabber, so the release arrives even from
    // outside it. Dragging off the card before letting go therefore cancels the tap.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        // Called through a copy: the tap may lead to a rebuild that deletes this card, and with it
        // onTap_, while the callback is still running. For the same reason nothing of the card is
        // touched after the call.
        const auto tap = onTap_;
        if (tap) tap();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void NoticeCard::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        // Copied for the same reason as in mouseReleaseEvent().
        const auto tap = onTap_;
        if (tap) tap();
        return;
    }
    QWidget::keyPressEvent(event);
}

// --- the screen -------------------------------------------------------------------------

NoticesScreen::NoticesScreen(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("notices-screen"));
    // Created before the other parts because rebuild(), called at the end of this constructor and
    // from the hooks, dereferences it.
    follower_ = new HolderFollower(this, [this] { rebuild(); });
    // Once the first frame is on screen: a silent load.
    follower_->afterFirstFrame([this] {
        follower_->attach();
        detached(QStringLiteral("NoticesScreen"), refreshNotices(false));
    });
    // Has to come before the metrics are read, since the gutter below is computed from them.
    ScreenScale::init(this);
    const ScreenMetrics &m = ScreenScale::current();
    const qreal gutter = m.pageGutter();

    unavailable_ = new QWidget;
    unavailable_->setObjectName(QStringLiteral("notices-unavailable"));
    auto *unavailableColumn = new QVBoxLayout(unavailable_);
    unavailableText_ = plainLabel(QStringLiteral("notices-unavailable-text"));
    unavailableText_->setAlignment(Qt::AlignCenter);
    unavailableColumn->addWidget(unavailableText_, 0, Qt::AlignCenter);

    list_ = new PaddedListView({}, QMarginsF(gutter, gutter, gutter, gutter));
    list_->setObjectName(QStringLiteral("notice-list"));
    list_->setChildrenBuilder([this] { return buildItems(); });
    QPointer<NoticesScreen> self(this);
    // The task ends only when refreshNotices() does, so a pull made during another load covers the
    // wait for that load and the new one after it.
    pull_ = new PullToRefresh(list_, [self]() -> QCoro::Task<void> {
        if (self) co_await self->refreshNotices(true);
    });

    // Both views are placed in the page; rebuild() keeps just one of them visible.
    layOutHolderPage(this, unavailable_, pull_);

    new KitHooks(
        this,
        [this] {
            const ColorScheme &s = kitTheme(this).scheme;
            setTextColour(unavailableText_, s.onSurfaceVariant);
        },
        [this] {
            if (const auto strings = AppLocalizations::of(this)) unavailableText_->setText(strings->serviceUnavailable());
            // The list's items take their texts while being built, so a change of language needs
            // new items.
            rebuild();
        });
    rebuild();
}

// First: the holder's changes must not reach a page being taken down.
NoticesScreen::~NoticesScreen() { delete follower_; }

void NoticesScreen::rebuild() {
    // Until the follower is current, a missing holder isn't conclusive, so neither view is
    // switched yet.
    if (!follower_->current()) return;
    ApiProvider *holder = follower_->holder();
    unavailable_->setVisible(!holder);
    pull_->setVisible(holder != nullptr);
    // Leads back into buildItems(). Without a holder the hidden list is left as it is.
    if (holder) list_->rebuild();
}

QWidget *NoticesScreen::buildHeader(const notices::Reading &reading) {
    const auto strings = AppLocalizations::of(this);
    auto *header = new QWidget;
    header->setObjectName(QStringLiteral("notice-header"));
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(qRound(ScreenScale::scale(12)));
    auto *back = popBackButton(this);
    back->setObjectName(QStringLiteral("notice-back-button"));
    row->addWidget(back, 0, Qt::AlignTop);
    auto *heading = new NoticeHeading;
    // Without localizations the header is still built, only without its texts and tooltips.
    if (strings) heading->setTexts(strings->noticeTitle(), strings->noticesSubtitle());
    row->addWidget(heading, 1);
    if (reading.admin) {
        // Capturing this is enough here, as the button sits inside the page's own list and is
        // destroyed with it at the latest.
        auto *compose = headerButton(QStringLiteral("notice-compose-button"), kAddAlert, [this] { composeNotice(); });
        if (strings) compose->setToolTip(strings->newNotice());
        row->addWidget(compose, 0, Qt::AlignTop);
    }
    // The button exists only while something is unread, so it disappears with the rebuild that
    // follows a successful marking.
    if (reading.unread > 0) {
        auto *markAll = headerButton(QStringLiteral("notice-mark-all-read"), kDoneAll, [this] {
            detached(QStringLiteral("NoticesScreen"), markAllRead());
        });
        if (strings) markAll->setToolTip(strings->markAllAsRead());
        row->addWidget(markAll, 0, Qt::AlignTop);
    }
    return header;
}

QList<QWidget *> NoticesScreen::buildItems() {
    // Read once for the whole build, so that header and body can't disagree. The widgets below are
    // made without parents and handed over to the list in the returned order.
    const notices::Reading reading = notices::readNotices(follower_->holder());
    const auto strings = AppLocalizations::of(this);
    const ScreenMetrics &m = ScreenScale::current();
    QList<QWidget *> items;
    items << buildHeader(reading);
    auto *gap = new QWidget;
    gap->setFixedHeight(qRound(m.pageGutter()));
    items << gap;

    switch (notices::contentFor(reading.loading, reading.notices.empty())) {
    case notices::Content::loading: {
        // This holder is just the padded widget around the spinner, not the ApiProvider.
        auto *holder = new QWidget;
        holder->setObjectName(QStringLiteral("notice-loading"));
        auto *column = new QVBoxLayout(holder);
        column->setContentsMargins(0, qRound(m.scale(48)), 0, qRound(m.scale(48)));
        column->addWidget(new LoadingSpinner(24, 2.5), 0, Qt::AlignCenter);
        items << holder;
        break;
    }
    case notices::Content::empty: {
        auto *panel = new BorderedPanel;
        panel->setObjectName(QStringLiteral("notice-empty-state"));
        auto *column = new QVBoxLayout(panel);
        const int pad = qRound(m.scale(28));
        column->setContentsMargins(pad, pad, pad, pad);
        column->setSpacing(qRound(m.scale(10)));
        auto *icon = new IconBox(m.scale(64), m.scale(32));
        icon->glyph = Glyph::notificationsNone;
        icon->glyphSize = m.icon(30);
        column->addWidget(icon, 0, Qt::AlignHCenter);
        auto *heading = plainLabel(QStringLiteral("notice-empty-heading"));
        heading->setAlignment(Qt::AlignCenter);
        heading->setFont(ScreenScale::pixelFont(m.font(17), 700));
        auto *hint = plainLabel(QStringLiteral("notice-empty-hint"));
        hint->setAlignment(Qt::AlignCenter);
        hint->setFont(ScreenScale::pixelFont(m.font(14)));
        if (strings) {
            heading->setText(strings->noNotices());
            hint->setText(strings->noticesEmptyHint());
        }
        column->addWidget(heading);
        column->addWidget(hint);
        // The captured widgets are children of the panel, which is also the hook's target, so they
        // share its lifetime.
        new KitHooks(panel, [panel, icon, heading, hint] {
            const ColorScheme &s = kitTheme(panel).scheme;
            icon->fill = withOpacity(s.primary, 0.12);
            icon->ink = s.primary;
            setTextColour(heading, s.onSurface);
            setTextColour(hint, s.onSurfaceVariant);
            icon->update();
        });
        items << panel;
        break;
    }
    case notices::Content::list: {
        QPointer<NoticesScreen> self(this);
        for (const Notice &notice : reading.notices) {
            // The notice is captured by value because the Reading is gone once this method
            // returns. A tap thus acts on the state the card was drawn with.
            items << new NoticeCard(notice, [self, notice] {
                selectionHaptic();
                if (self) detached(QStringLiteral("NoticesScreen"), self->markTappedNoticeRead(notice));
            });
            // The last card gets a spacer too: three notices give 2 + 3 * 2 = 8 items, counting
            // header and gap.
            auto *after = new QWidget;
            after->setFixedHeight(qRound(m.scale(12)));
            items << after;
        }
        break;
    }
    }
    return items;
}

QCoro::Task<void> NoticesScreen::refreshNotices(bool showError) {
    QPointer<NoticesScreen> self(this);
    follower_->attach();
    QPointer<ApiProvider> holder = follower_->holder();
    // Stays false when there is no holder, so a pull without one is reported like a failed load.
    bool loaded = false;
    try {
        if (holder) {
            // A load already under way would refuse this one: wait for it, then load again.
            if (holder->isLoadingNotices()) co_await noticeLoadEnded(holder);
            // Tested again, because the holder may have been destroyed during the wait above.
            if (holder) loaded = co_await holder->loadNotices();
        }
    } catch (...) {
        loaded = false;
    }
    // self comes into play only here, after the awaits: a page closed in the meantime shows no
    // message.
    if (loaded || !showError || !self) co_return;
    if (const auto strings = AppLocalizations::of(self.data()))
        DornMessenger::current().error(self.data(), strings->unableToRefreshNotices());
}

// The notice is taken by value so that it lives in the coroutine frame; a rebuild may delete the
// card and its callback while the request is running.
QCoro::Task<void> NoticesScreen::markTappedNoticeRead(Notice notice) {
    if (notice.isRead) co_return;
    // Nothing of the page is used after the await, so unlike its neighbours this coroutine needs
    // no pointer to it.
    QPointer<ApiProvider> holder = follower_->holder();
    if (!holder) co_return;
    try {
        co_await holder->markNoticeRead(notice.id);
    } catch (...) {
        // The notice stays unread until a later load.
    }
}

QCoro::Task<void> NoticesScreen::markAllRead() {
    QPointer<NoticesScreen> self(this);
    QPointer<ApiProvider> holder = follower_->holder();
    if (!holder) co_return;
    bool threw = false;
    try {
        co_await holder->markAllNoticesRead();
    } catch (...) {
        // Only an exception counts as failure here; whatever the call returns is not looked at.
        threw = true;
    }
    if (!threw || !self) co_return;
    if (const auto strings = AppLocalizations::of(self.data()))
        DornMessenger::current().error(self.data(), strings->unableToRefreshNotices());
}

NoticeComposeDialog *NoticesScreen::composeNotice() {
    QPointer<NoticesScreen> self(this);
    // Fixed when the dialog opens: it publishes through this holder even if the page follows
    // another one by then.
    QPointer<ApiProvider> holder = follower_->holder();
    // An ordinary lambda, not a coroutine. It passes a copy of the pointer to publishThrough(), so
    // the running task doesn't depend on the closure.
    auto publish = [holder](QString title, QString message) {
        return publishThrough(holder, std::move(title), std::move(message));
    };
    NoticeComposeDialog *dialog = NoticeComposeDialog::open(this, publish);
    // The page is the context, so a dialog that outlasts it reports to nobody. The messages are
    // also shown on the page, not on the dialog.
    connect(dialog, &NoticeComposeDialog::published, this, [self](bool sent) {
        if (!self) return;
        const auto strings = AppLocalizations::of(self.data());
        if (!strings) return;
        if (sent) DornMessenger::current().success(self.data(), strings->noticeSentToAllUsers());
        else DornMessenger::current().error(self.data(), strings->unableToSendNotice());
    });
    return dialog;
}

}  // namespace orvo
