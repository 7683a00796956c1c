/*
 * Shows a bell with the unread count, keeps that count fresh and opens the newest unseen notice in
 * a dialog. Each change of the account holder runs rebuild, which updates bell and badge and, when
 * the count or the list has grown, queues popUnseenNotice for a later turn of the loop. Counts are
 * requested after the first frame, by a timer and when the app resumes; the last two pass a
 * throttle shared by the whole process. A shared flag likewise lets one pop-up routine run at a
 * time. A tap leads to the notices or to the sign-in page.
 */
#include "app/screens/connect/notice_bell.h"

#include "app/l10n/app_localizations.h"
#include "app/l10n/localization_scope.h"
#include "app/screens/app_lifecycle.h"
#include "app/screens/connect/notice_popup_dialog.h"
#include "app/screens/connect/notice_seen_store.h"
#include "app/service/core/clock.h"
#include "app/service/core/detached.h"
#include "app/service/core/timings.h"
#include "app/service/holder/api_provider.h"
#include "app/shell/app_router.h"
#include "app/shell/glyph.h"
#include "app/shell/haptics.h"
#include "app/shell/kit_support.h"
#include "app/shell/screen_scale.h"
#include "app/shell/text_label.h"
#include "app/shell/theme.h"

#include <QtCore/QTimer>
#include <QtGui/QAccessible>
#include <QtGui/QPainter>
#include <QtWidgets/QAccessibleWidget>
#include <QtWidgets/QLabel>

#include <algorithm>
#include <cmath>

namespace orvo {

namespace {

// Design sizes.
constexpr qreal kButton = 40;
constexpr qreal kGlyph = 20;
constexpr qreal kBadgeOffset = 3;
constexpr qreal kBadgeMinimum = 18;
constexpr qreal kBadgeFont = 9;

// What all bells share for the whole process.
struct SharedState {
    // Empty until a first request, which is therefore not held back. A monotonic time keeps a
    // change of the system clock from stretching or cutting the wait.
    std::optional<qint64> lastUnreadRefreshMs;  // monotonic
    // Stays true for the whole time that the dialog is open, not only while it is being prepared.
    bool popupInProgress = false;
    // The unread count for which the list was last loaded in search of unseen notices; the load is
    // not repeated for the same count.
    std::optional<int> reloadedForUnread;
};

SharedState &shared() {
    static SharedState state;
    return state;
}

// The count on a pill in the error colour with a thin border of the surface colour.
class BadgeLabel : public QLabel {
public:
    explicit BadgeLabel(QWidget *parent) : QLabel(parent) {
        setTextFormat(Qt::PlainText);
        setAlignment(Qt::AlignCenter);
        // The badge overlaps the button, so without this a press on the count would not reach the
        // bell.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    QColor fill;
    QColor border;
    QColor ink;

    QSize sizeHint() const override {
        // The minimum serves as height and least width, so a short count gives a circle and a
        // longer one a pill. With unscaled sizes, text 6 wide gives 18 by 18, and text 17 wide
        // gives 17 + 10 = 27 by 18.
        const qreal minimum = ScreenScale::scale(kBadgeMinimum);
        const QFontMetricsF fm(font());
        const qreal width = std::max(minimum, std::ceil(fm.horizontalAdvance(text()) + ScreenScale::scale(10)));
        return QSize(int(width), int(minimum));
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The pen is centred on the outline, so the shape moves in by half the pen's width, 1.5 /
        // 2 = 0.75, to keep the border from being cut at the widget's edge.
        const QRectF r = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
        p.setPen(QPen(border, 1.5));
        p.setBrush(fill);
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        p.setPen(ink);
        p.setFont(font());
        drawReadingText(p, QRectF(rect()), Qt::AlignCenter, text());
    }
};

// The bell's accessible side: a button named after the notices whose value is the count.
class BellAccessible : public QAccessibleWidget {
public:
    explicit BellAccessible(QWidget *widget) : QAccessibleWidget(widget, QAccessible::Button) {}
    QString text(QAccessible::Text kind) const override {
        // The factory makes this object only for a NoticeBellButton, so the cast holds.
        if (kind == QAccessible::Value) return static_cast<const NoticeBellButton *>(widget())->accessibleValue();
        return QAccessibleWidget::text(kind);
    }
};

QAccessibleInterface *bellAccessibleFactory(const QString &className, QObject *object) {
    // Qt passes the class name with its namespace, so renaming or moving the class needs the same
    // change here. A null result leaves the object to the other factories.
    if (className == QLatin1String("orvo::NoticeBellButton") && object && object->isWidgetType())
        return new BellAccessible(static_cast<QWidget *>(object));
    return nullptr;
}

// The holder's notices that were not shown yet: unread, with an id, not in seen.
std::vector<Notice> unseenNotices(const ApiProvider *holder, const QStringList &seen) {
    std::vector<Notice> unseen;
    if (!holder) return unseen;
    try {
        for (const Notice &notice : holder->notices())
            if (!notice.isRead && !notice.id.isEmpty() && !seen.contains(notice.id)) unseen.push_back(notice);
    } catch (...) {
        // An error part way through drops what was collected, so the caller gets the full list or
        // none of it.
        unseen.clear();
    }
    return unseen;
}

QCoro::Task<void> loadUnreadCount(QPointer<ApiProvider> holder) {
    if (holder) co_await holder->loadUnreadNoticeCount();
}

// Both parameters are taken by value because they must live in the coroutine's frame: callers do
// not wait, and a reference to their local string would dangle once push suspends.
QCoro::Task<void> pushLocation(QPointer<AppRouter> router, QString location) {
    if (router) co_await router->push(location);
}

QCoro::Task<void> popUnseen(QPointer<QWidget> context, QPointer<ApiProvider> holder) {
    co_await NoticePopupHost::popUnseenNotice(std::move(context), std::move(holder));
}

}  // namespace

namespace notice_bell {

BellReading readBell(const ApiProvider *holder) {
    BellReading reading;
    if (!holder) return reading;
    // Each value has its own try block, so one reading that throws falls back alone and the others
    // are kept.
    try {
        reading.loggedIn = holder->isLoggedIn();
    } catch (...) {
        reading.loggedIn = false;
    }
    try {
        reading.unread = holder->unreadNoticeCount();
    } catch (...) {
        reading.unread = 0;
    }
    try {
        reading.listLength = int(holder->notices().size());
    } catch (...) {
        reading.listLength = 0;
    }
    return reading;
}

QString badgeText(int unread) {
    return unread < 100 ? QString::number(unread) : QStringLiteral("99+");
}

// A first reading with unread notices pops up. After that either number must grow: unread 2 to 3
// does, and so does a list of 10 to 11 with unread still 3, while unread 3 to 2 with an unchanged
// list does not.
bool shouldPopUp(const BellReading &now, std::optional<int> lastUnread, std::optional<int> lastLength) {
    if (!now.loggedIn || now.unread <= 0) return false;
    if (!lastUnread || *lastUnread < now.unread) return true;
    return lastLength && *lastLength < now.listLength;
}

}  // namespace notice_bell

// --- the button ------------------------------------------------------------------------

NoticeBellButton::NoticeBellButton(QWidget *parent) : QAbstractButton(parent) {
    // A function-local static is initialised once per process, so further bells do not install the
    // factory again.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(bellAccessibleFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setObjectName(QStringLiteral("notice-bell-button"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    const int side = int(std::round(ScreenScale::scale(kButton)));
    setFixedSize(side, side);
}

void NoticeBellButton::setUnread(int unread) {
    // rebuild calls this on each holder change; an unchanged count ends here without a repaint or
    // a repeated announcement.
    if (unread_ == unread) return;
    unread_ = unread;
    update();
    // Sent after unread_ is set, because assistive software may read the value back at once.
    QAccessibleValueChangeEvent event(this, accessibleValue());
    QAccessible::updateAccessibility(&event);
}

void NoticeBellButton::setColours(const QColor &fill, const QColor &muted, const QColor &accent) {
    fill_ = fill;
    muted_ = muted;
    accent_ = accent;
    update();
}

// Gives the full number where the badge stops at "99+", and nothing when there is nothing unread.
QString NoticeBellButton::accessibleValue() const { return unread_ < 1 ? QString() : QString::number(unread_); }

QSize NoticeBellButton::sizeHint() const { return size(); }

void NoticeBellButton::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const bool active = unread_ >= 1;
    const QColor ink = active ? accent_ : muted_;
    p.setPen(Qt::NoPen);
    p.setBrush(fill_);
    p.drawEllipse(r);
    if (underMouse() || hasFocus()) {
        p.setBrush(withOpacity(ink, isDown() ? 0.16 : 0.08));
        p.drawEllipse(r);
    }
    const Glyph &glyph = active ? Glyph::notifications : Glyph::notificationsNone;
    QFont font{QString(glyph.family)};
    font.setPixelSize(int(std::round(ScreenScale::icon(kGlyph))));
    p.setFont(font);
    p.setPen(ink);
    p.drawText(QRectF(rect()), Qt::AlignCenter, glyph.text());
}

// --- the host ---------------------------------------------------------------------------

NoticePopupHost::NoticePopupHost(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("notice-popup-host"));
    // Comes before the children, which take their sizes from ScreenScale as they are built.
    ScreenScale::init(this);
    button_ = new NoticeBellButton(this);
    badge_ = new BadgeLabel(this);
    badge_->setObjectName(QStringLiteral("notice-unread-badge"));
    badge_->setFont(ScreenScale::pixelFont(ScreenScale::font(kBadgeFont), 800));
    badge_->hide();
    const int offset = int(std::round(ScreenScale::scale(kBadgeOffset)));
    // Leaves room for the badge, which sticks out above and to the right: an unscaled button of 40
    // with an offset of 3 gives 43 by 43.
    setFixedSize(button_->width() + offset, button_->height() + offset);
    connect(button_, &QAbstractButton::clicked, this, &NoticePopupHost::onTapped);
    lifecycleConnection_ = connect(&AppLifecycle::instance(), &AppLifecycle::resumed, this, [this] { refreshUnreadCount(); });
    applyTheme();
    rebuild();
}

NoticePopupHost::~NoticePopupHost() {
    // QObject's own destructor would also drop the connections, but only after this class's
    // members are gone.
    if (refreshTimer_) refreshTimer_->stop();
    disconnect(lifecycleConnection_);
    disconnect(holderConnection_);
}

QSize NoticePopupHost::sizeHint() const { return size(); }

bool NoticePopupHost::isPopupInProgress() { return shared().popupInProgress; }

void NoticePopupHost::resetSharedStateForTesting() { shared() = SharedState{}; }

bool NoticePopupHost::refreshUnreadThrottled(ApiProvider *holder) {
    try {
        if (!holder || !holder->isLoggedIn()) return false;
        const qint64 now = Clock::monotonicMs();
        std::optional<qint64> &last = shared().lastUnreadRefreshMs;
        // If the wait were 30000 ms and the last request came at 100000, a call at 120000 would be
        // dropped and one at 130000 would go out.
        if (last && now - *last < Timings::current().unreadNoticeThrottle.count()) return false;
        // Set before the load starts, so calls made during it are held back too, and a load that
        // fails still uses up the turn.
        last = now;
        detached(QStringLiteral("NoticeBell"), loadUnreadCount(holder));
        return true;
    } catch (...) {
        return false;
    }
}

bool NoticePopupHost::refreshUnreadCount() { return refreshUnreadThrottled(ApiProvider::findAccountProvider(this)); }

void NoticePopupHost::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    attach();
}

void NoticePopupHost::paintEvent(QPaintEvent *event) {
    QWidget::paintEvent(event);
    // Without this flag each repaint would send another count request and restart the timer.
    if (framed_) return;
    framed_ = true;
    // Once the first frame is on screen.
    QTimer::singleShot(0, this, &NoticePopupHost::afterFirstFrame);
}

void NoticePopupHost::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    placeBadge();
}

void NoticePopupHost::attach() {
    // Runs on each show and again after the first frame. Old connections are dropped before new
    // ones are made, otherwise a single signal would run its handler several times.
    ApiProvider *holder = ApiProvider::findAccountProvider(this);
    if (holder != holder_) {
        disconnect(holderConnection_);
        holder_ = holder;
        if (holder_) holderConnection_ = connect(holder_, &ApiProvider::changed, this, &NoticePopupHost::rebuild);
    }
    if (LocalizationScope *scope = LocalizationScope::find(this)) {
        disconnect(languageConnection_);
        languageConnection_ = connect(scope, &LocalizationScope::changed, this, &NoticePopupHost::retranslate);
    }
    if (ThemeController *controller = ThemeController::find(this)) {
        disconnect(themeConnection_);
        themeConnection_ = connect(controller, &ThemeController::changed, this, &NoticePopupHost::applyTheme);
    }
    retranslate();
    applyTheme();
    rebuild();
}

void NoticePopupHost::afterFirstFrame() {
    attach();
    // The first count of every bell is asked for at once; it still starts the shared wait.
    if (holder_ && notice_bell::readBell(holder_).loggedIn) {
        shared().lastUnreadRefreshMs = Clock::monotonicMs();
        detached(QStringLiteral("NoticeBell"), loadUnreadCount(holder_));
    }
    if (!refreshTimer_) {
        refreshTimer_ = new QTimer(this);
        refreshTimer_->setObjectName(QStringLiteral("notice-bell-refresh-timer"));
        connect(refreshTimer_, &QTimer::timeout, this, [this] { refreshUnreadCount(); });
    }
    // The timer repeats, but a tick that comes too soon after another bell's request sends
    // nothing.
    refreshTimer_->start(Timings::current().unreadNoticeRefresh);
}

void NoticePopupHost::rebuild() {
    const notice_bell::BellReading reading = notice_bell::readBell(holder_);
    // Must run before the two lines below overwrite the previous values, or no growth would ever
    // be seen.
    const bool popUp = notice_bell::shouldPopUp(reading, lastUnread_, lastLength_);
    lastUnread_ = reading.unread;
    lastLength_ = reading.listLength;
    reading_ = reading;
    if (popUp) {
        // After the current frame, and only while the bell is still there.
        QTimer::singleShot(0, this, [this] {
            detached(QStringLiteral("NoticeBell"), popUnseen(QPointer<QWidget>(this), holder_));
        });
    }
    button_->setUnread(reading.unread);
    badge_->setVisible(reading.unread >= 1);
    if (reading.unread >= 1) {
        // The text is set first, since placeBadge takes the badge's width from it.
        badge_->setText(notice_bell::badgeText(reading.unread));
        placeBadge();
    }
}

void NoticePopupHost::retranslate() {
    const auto strings = AppLocalizations::of(this);
    if (!strings) return;
    button_->setToolTip(strings->noticeTitle());
    button_->setAccessibleName(strings->noticeTitle());
}

void NoticePopupHost::applyTheme() {
    const ThemeData &theme = kitTheme(this);
    const ColorScheme &s = theme.scheme;
    button_->setColours(withOpacity(s.primary, s.darkMode ? 0.12 : 0.08), s.onSurfaceVariant, s.primary);
    // The constructor puts a BadgeLabel in badge_, so the cast holds. Its colours are plain
    // fields, hence the update() at the end.
    auto *badge = static_cast<BadgeLabel *>(badge_);
    badge->fill = s.error;
    badge->border = s.surface;
    badge->ink = s.onError;
    badge_->update();
}

void NoticePopupHost::placeBadge() {
    const int offset = int(std::round(ScreenScale::scale(kBadgeOffset)));
    // Unscaled, with a button of 40 and a badge of 18, right() is 39 and the badge starts at 39 +
    // 1 + 3 - 18 = 25, so it ends at 43, the host's edge.
    button_->move(0, offset);
    const QSize badge = badge_->sizeHint();
    // The badge's top right corner sits kBadgeOffset beyond the button's.
    badge_->setGeometry(button_->geometry().right() + 1 + offset - badge.width(), 0, badge.width(), badge.height());
    badge_->raise();
}

void NoticePopupHost::onTapped() {
    lightHaptic();
    // Read at the tap, because reading_ is only as fresh as the last rebuild.
    const bool loggedIn = notice_bell::readBell(holder_ ? holder_.data() : ApiProvider::findAccountProvider(this)).loggedIn;
    const QString location = loggedIn ? QStringLiteral("/notices") : QStringLiteral("/login");
    detached(QStringLiteral("NoticeBell"), pushLocation(AppRouter::of(this), location));
}

QCoro::Task<bool> NoticePopupHost::popUnseenNotice(QPointer<QWidget> context, QPointer<ApiProvider> holder) {
    SharedState &state = shared();
    // No co_await stands between this test and the setting of the flag, so two bells whose
    // routines start close together cannot both get through.
    if (state.popupInProgress || !context) co_return false;
    const notice_bell::BellReading reading = notice_bell::readBell(holder);
    if (!reading.loggedIn || reading.unread <= 0) co_return false;
    state.popupInProgress = true;
    // Every way out, an escaping error too, ends the routine's turn.
    struct InProgress {
        ~InProgress() { shared().popupInProgress = false; }
    } inProgress;

    const NoticeSeenStore store;
    // Computed once before the waits, so the list is saved under the key it was loaded from even
    // if the account changes meanwhile.
    const QString key = NoticeSeenStore::keyFor(NoticeSeenStore::userKeyOf(holder));
    QStringList seen = store.load(key);
    std::vector<Notice> unseen = unseenNotices(holder, seen);
    // Unread notices exist but none in the list is new, so the list is loaded once for this count.
    // After a load at 3, another run at 3 skips it and one at 4 loads again. A failed load is not
    // recorded and is tried again.
    if (unseen.empty() && state.reloadedForUnread != std::optional<int>(reading.unread)) {
        bool loaded = false;
        try {
            if (holder) loaded = co_await holder->loadNotices();
        } catch (...) {
            loaded = false;
        }
        if (loaded) shared().reloadedForUnread = reading.unread;
        unseen = unseenNotices(holder, seen);
    }
    // The widget may have gone during the load, so it is tested again before a dialog is opened on
    // it.
    if (unseen.empty() || !context) co_return false;

    std::vector<Notice> newestFirst = unseen;
    // A stable sort keeps the holder's order for notices with equal times; only the first one is
    // shown.
    std::stable_sort(newestFirst.begin(), newestFirst.end(),
                     [](const Notice &a, const Notice &b) { return a.createdAt > b.createdAt; });
    const int more = int(unseen.size()) - 1;
    // Marks all the unseen notices, not just the one shown, so the rest do not pop up one after
    // another. With 4 unseen, the dialog gets one notice and a count of 3 more.
    for (const Notice &notice : unseen)
        if (!seen.contains(notice.id)) seen << notice.id;

    QPointer<QWidget> viewAllContext = context;
    NoticePopupDialog *dialog = NoticePopupDialog::open(context, {newestFirst.front()}, more, [viewAllContext] {
        if (!viewAllContext) return;
        detached(QStringLiteral("NoticeBell"),
                 pushLocation(AppRouter::of(viewAllContext.data()), QStringLiteral("/notices")));
    });
    const SharedResult<bool> closed = dialog->closedResult();
    // Saved while the dialog is still open, so the notices stay seen even if the app ends before
    // it is closed.
    store.save(key, seen);
    co_await closed.wait();
    co_return true;
}

}  // namespace orvo
