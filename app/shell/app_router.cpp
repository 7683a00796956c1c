/*
 * Keeps a stack of page entries in one widget and moves between them. A location passes the login
 * guard and the table's redirects, is matched to a route, and its page comes from the builder
 * registered under the route's name and is shown with the route's transition. go and push share
 * navigate: go replaces the whole stack, push adds to it, and pop uncovers the page below. A
 * running transition is completed before the stack changes, so two animations never overlap. Tab
 * pages share one frame that is kept between navigations, while the builders and the latest router
 * are process-wide.
 */
#include "app/shell/app_router.h"
#include "app/shell/main_tab_scaffold.h"

#include "app/l10n/app_localizations.h"
#include "app/service/core/detached.h"
#include "app/service/core/timings.h"
#include "app/service/holder/api_provider.h"
#include "app/shell/kit_support.h"
#include "app/shell/text_label.h"

#include <QtCore/QDebug>
#include <QtCore/QEasingCurve>
#include <QtCore/QHash>
#include <QtCore/QRegularExpression>
#include <QtCore/QUrl>
#include <QtCore/QVariantAnimation>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include <exception>

namespace orvo {

namespace {

// Created on first use, so builders may be registered before any router exists.
QHash<QString, PageBuilder> &builders() {
    static QHash<QString, PageBuilder> table;
    return table;
}

std::function<ShellFrame *()> &shellFrameBuilder() {
    static std::function<ShellFrame *()> builder;
    return builder;
}

// A later router takes the place of an earlier one. The pointer turns null when that router dies;
// it does not fall back to the earlier one.
QPointer<AppRouter> &lastRouter() {
    static QPointer<AppRouter> router;
    return router;
}

// Compared with the result of pathOf by exact match: "/shop?x=1" counts as "/shop", but "/shop/"
// is not public.
const QStringList &publicPaths() {
    static const QStringList paths = {QStringLiteral("/"),          QStringLiteral("/login"),
                                      QStringLiteral("/register"),  QStringLiteral("/about"),
                                      QStringLiteral("/dashboard"), QStringLiteral("/shop"),
                                      QStringLiteral("/profile")};
    return paths;
}

// The picture of the page going away, fading out over the live page coming in.
class Snapshot : public QWidget {
public:
    Snapshot(const QPixmap &pixmap, QWidget *parent) : QWidget(parent), pixmap_(pixmap) {
        // The picture lies above the live page, so clicks must pass through it to reach that page
        // during the fade.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setOpacity(qreal opacity) {
        opacity_ = opacity;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setOpacity(opacity_);
        // Drawn into the current rect rather than at the pixmap's own size, so a resize during the
        // fade stretches the picture to fit.
        painter.drawPixmap(rect(), pixmap_);
    }

private:
    QPixmap pixmap_;
    qreal opacity_ = 1;
};

}  // namespace

// Paths are matched exactly, so the order of rows does not matter. A row with a redirect is never
// built, because redirected replaces its location before navigate looks the route up.
const QList<Route> &routeTable() {
    static const QList<Route> table = {
        {QStringLiteral("/"), QStringLiteral("landing"), PageTransition::fade, false, {}},
        {QStringLiteral("/about"), QStringLiteral("about"), PageTransition::none, false, QStringLiteral("/dashboard")},
        {QStringLiteral("/login"), QStringLiteral("login"), PageTransition::fade, false, {}},
        {QStringLiteral("/register"), QStringLiteral("register"), PageTransition::fade, false, {}},
        {QStringLiteral("/wallet"), QStringLiteral("wallet"), PageTransition::slide, false, {}},
        {QStringLiteral("/device"), QStringLiteral("device"), PageTransition::slide, false, {}},
        {QStringLiteral("/referral"), QStringLiteral("referral"), PageTransition::slide, false, {}},
        {QStringLiteral("/notices"), QStringLiteral("notices"), PageTransition::slide, false, {}},
        {QStringLiteral("/support"), QStringLiteral("support"), PageTransition::slide, false, {}},
        {QStringLiteral("/user"), QStringLiteral("user"), PageTransition::slide, false, {}},
        {QStringLiteral("/dashboard"), QStringLiteral("dashboard"), PageTransition::none, true, {}},
        {QStringLiteral("/shop"), QStringLiteral("shop"), PageTransition::none, true, {}},
        {QStringLiteral("/profile"), QStringLiteral("profile"), PageTransition::none, true, {}},
    };
    return table;
}

// The pointer leads into a static table and stays valid for the process. Null means an unknown
// path, which navigate turns into an empty route name and so the not-found page.
const Route *findRoute(const QString &path) {
    for (const Route &route : routeTable()) {
        if (route.path == path) return &route;
    }
    return nullptr;
}

// Cuts at the first "?" or "#": "/shop?tab=2#top" gives "/shop", and "?x=1" leaves nothing, which
// becomes "/".
QString pathOf(const QString &location) {
    QString path = location;
    const qsizetype cut = path.indexOf(QRegularExpression(QStringLiteral("[?#]")));
    if (cut >= 0) path.truncate(cut);
    return path.isEmpty() ? QStringLiteral("/") : path;
}

// A duration of zero is what makes showEntry swap the pages without an animation.
std::chrono::milliseconds transitionDuration(PageTransition transition) {
    return transition == PageTransition::none ? std::chrono::milliseconds(0) : Timings::current().pageTransition;
}

// Slow at both ends and symmetric about the middle: 0 gives 0, 0.5 gives 0.5 and 1 gives 1.
qreal slideCurve(qreal t) {
    static const QEasingCurve curve = [] {
        QEasingCurve c(QEasingCurve::BezierSpline);
        c.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
        return c;
    }();
    return curve.valueForProgress(t);
}

// An empty answer lets the location through. A context with no account holder above it counts as
// signed out. Signed out, an unknown path also leads to the login page, not the not-found page.
// "/login" must stay public, or the guard would turn away its own target.
std::optional<QString> routeGuard(const QObject *context, const QString &location) {
    if (publicPaths().contains(pathOf(location))) return std::nullopt;
    const ApiProvider *account = ApiProvider::findAccountProvider(context);
    if (account && account->isLoggedIn()) return std::nullopt;
    return QStringLiteral("/login");
}

// ---------------------------------------------------------------------------------------

NotFoundPage::NotFoundPage(const RouteState &state, QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("not-found-page"));
    setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(this);
    layout->addStretch();
    title_ = textLabel(QStringLiteral("not-found-title"), this);
    title_->setAlignment(Qt::AlignCenter);
    // Plain text: the location may come from anywhere.
    location_ = wrappedLabel(QStringLiteral("not-found-location"), this);
    location_->setText(state.location);
    location_->setAlignment(Qt::AlignCenter);
    home_ = new QPushButton(this);
    home_->setObjectName(QStringLiteral("not-found-home"));
    // The router is looked up at the click, since the page has no parent yet while it is being
    // built.
    connect(home_, &QPushButton::clicked, this, [this] {
        if (AppRouter *router = AppRouter::of(this)) router->go(QStringLiteral("/"));
    });
    layout->addWidget(title_);
    layout->addWidget(location_);
    layout->addSpacing(16);
    layout->addWidget(home_, 0, Qt::AlignHCenter);
    layout->addStretch();
    // The page is built before the router places it: the hooks find the scope then.
    new KitHooks(this, {}, [this] { retranslate(); });
}

void NotFoundPage::retranslate() {
    const auto strings = AppLocalizations::of(this);
    // With no localization scope in reach the labels keep the texts they have.
    if (!strings) return;
    title_->setText(strings->pageNotFound());
    home_->setText(strings->homeAction());
}

// ---------------------------------------------------------------------------------------

AppRouter::AppRouter(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("app-router"));
    lastRouter() = this;
}

AppRouter::~AppRouter() {
    // The pending end of a transition uses this router's members, so it has to run while they
    // still exist.
    finishTransition();
    // Whoever waits on a pushed page hears nothing more.
    for (Entry &entry : stack_) entry.result.release();
}

// A second builder under the same name replaces the first; pages already built stay as they are.
void AppRouter::registerBuilder(const QString &routeName, PageBuilder builder) {
    builders().insert(routeName, std::move(builder));
}

void AppRouter::clearBuilders() { builders().clear(); }

// A name registered with an empty function counts as missing, the same test buildPage makes.
bool AppRouter::hasBuilder(const QString &routeName) {
    const auto it = builders().constFind(routeName);
    return it != builders().constEnd() && bool(*it);
}

// Asked only when a router creates its frame, so a router that already has one keeps it.
void AppRouter::setShellFrameBuilder(std::function<ShellFrame *()> builder) {
    shellFrameBuilder() = std::move(builder);
}

AppRouter *AppRouter::rootNavigator() { return lastRouter(); }

// The search starts at the context itself, so a router passed in answers itself; a null context
// gives null.
AppRouter *AppRouter::of(const QObject *context) {
    for (const QObject *node = context; node; node = node->parent()) {
        if (auto *router = qobject_cast<AppRouter *>(const_cast<QObject *>(node))) return router;
    }
    return nullptr;
}

void AppRouter::go(const QString &location) { navigate(location, Mode::go); }

QCoro::Task<QVariant> AppRouter::push(const QString &location) {
    // The navigation happens now; only the wait for the value is deferred.
    const SharedResult<QVariant> result = navigate(location, Mode::push);
    const std::optional<QVariant> value = co_await result.wait();
    // A wait that ends without a value gives an invalid QVariant, which looks the same as a page
    // popped with one.
    co_return value.value_or(QVariant());
}

// Does nothing on the last entry, so the router is never emptied. The page leaves with the
// transition it was opened with, played backwards, and is deleted only when that ends because a
// slide still shows it.
void AppRouter::pop(const QVariant &result) {
    if (!canPop()) return;
    finishTransition();
    Entry top = stack_.takeLast();
    const Entry &below = stack_.last();
    QWidget *outgoing = top.page;
    showEntry(below.page, outgoing, top.transition, true, [outgoing = QPointer<QWidget>(outgoing), this] {
        if (outgoing && outgoing != shell_) outgoing->deleteLater();
    });
    emit locationChanged(location());
    // Set last, so whoever waits on the push resumes with the stack and location already those of
    // the page below.
    top.result.set(result);
}

bool AppRouter::canPop() const { return stack_.size() > 1; }

QString AppRouter::location() const { return stack_.isEmpty() ? QString() : stack_.last().state.location; }

// For a tab entry the stored page is the frame, so the answer is the frame's child instead.
QWidget *AppRouter::currentPage() const {
    if (stack_.isEmpty()) return nullptr;
    const Entry &top = stack_.last();
    return top.shell && shell_ ? shell_->child() : top.page.data();
}

std::optional<QString> AppRouter::redirected(QString location) const {
    // Guard first, then the route's own redirect, until neither moves the location.
    for (int round = 0; round < 8; ++round) {
        // A guard target with the same path counts as passing. Signed out, "/wallet" becomes
        // "/login" in the first round; in the second "/login" is public and has no redirect, so it
        // is returned.
        if (std::optional<QString> to = routeGuard(this, location); to && pathOf(*to) != pathOf(location)) {
            location = *to;
            continue;
        }
        const Route *route = findRoute(pathOf(location));
        if (route && !route->redirect.isEmpty()) {
            // The asked query is dropped here: "/about?x=1" becomes plain "/dashboard".
            location = route->redirect;
            continue;
        }
        return location;
    }
    qWarning().noquote() << "[AppRouter] redirect loop at" << location;
    // navigate takes the empty answer as a refusal and leaves the stack as it was.
    return std::nullopt;
}

// Never returns null. The page has no parent yet; the caller must place it in the frame or the
// router.
QWidget *AppRouter::buildPage(const RouteState &state) {
    QWidget *page = nullptr;
    if (state.name.isEmpty()) {
        page = new NotFoundPage(state);
    } else if (auto it = builders().constFind(state.name); it != builders().constEnd() && *it) {
        // An exception from a builder ends here, so navigation still completes, with an empty
        // page.
        try {
            page = (*it)(state);
        } catch (const std::exception &e) {
            qWarning().noquote() << "[AppRouter] building" << state.name << "failed:" << e.what();
        } catch (...) {
            qWarning().noquote() << "[AppRouter] building" << state.name << "failed";
        }
    }
    // No builder, or one that built nothing: an empty page.
    if (!page) page = new QWidget;
    // Pages overlap during a slide, so each needs an opaque background to hide the one beneath.
    page->setAutoFillBackground(true);
    return page;
}

SharedResult<QVariant> AppRouter::navigate(const QString &asked, Mode mode) {
    finishTransition();
    SharedResult<QVariant> result;
    const std::optional<QString> target = redirected(asked);
    if (!target) {
        result.release();
        return result;
    }
    RouteState state;
    state.location = *target;
    state.path = pathOf(*target);
    const QUrl url(*target);
    // Taken still encoded so that escaped separators survive the split: "q=a%26b" stays one item,
    // where a decoded "q=a&b" would become two.
    state.query = QUrlQuery(url.query(QUrl::FullyEncoded));
    const Route *route = findRoute(state.path);
    state.name = route ? route->name : QString();

    if (route && route->inShell) {
        // A tab page: into the one frame, which comes to the top of a fresh stack.
        const bool frameShown = !stack_.isEmpty() && stack_.last().shell;
        // Created at the first tab page and reused from then on; later tab pages only swap its
        // child.
        if (!shell_) {
            ShellFrame *frame = shellFrameBuilder() ? shellFrameBuilder()() : nullptr;
            shell_ = frame ? frame : new MainTabScaffold;
            shell_->setParent(this);
            connect(shell_, &ShellFrame::locationChosen, this, [this](const QString &location) { go(location); });
            shell_->hide();
        }
        shell_->setChild(buildPage(state), state);
        Entry entry;
        entry.state = state;
        entry.shell = true;
        entry.page = shell_.data();
        QList<Entry> old = std::exchange(stack_, {});
        stack_ << entry;
        QWidget *outgoing = old.isEmpty() ? nullptr : old.last().page.data();
        if (frameShown) outgoing = nullptr;
        showEntry(shell_, outgoing, PageTransition::none, false, {});
        for (Entry &gone : old) {
            // The frame may be among the old entries and must survive. deleteLater lets a page
            // whose own click handler started this navigation return from it first.
            if (gone.page && gone.page != shell_) gone.page->deleteLater();
            gone.result.release();
        }
        // A tab page starts a fresh stack even when pushed, so there is nothing to pop back to and
        // the waiting push ends at once.
        result.release();
        emit locationChanged(location());
        return result;
    }

    Entry entry;
    entry.state = state;
    entry.transition = route ? route->transition : PageTransition::none;
    entry.page = buildPage(state);
    entry.page->setParent(this);
    entry.page->hide();
    // The entry and the returned result share one state: pop sets it through the entry, and push
    // waits on it.
    entry.result = result;
    QWidget *outgoing = stack_.isEmpty() ? nullptr : stack_.last().page.data();
    if (mode == Mode::go) {
        QList<Entry> old = std::exchange(stack_, {});
        stack_ << entry;
        // The old pages are deleted only when the transition ends, since the outgoing one may
        // still be on screen. The results, by contrast, are released without waiting for the
        // animation.
        showEntry(entry.page, outgoing, entry.transition, false, [this, old]() mutable {
            for (Entry &gone : old) {
                if (gone.page && gone.page != shell_) gone.page->deleteLater();
            }
        });
        for (Entry &gone : old) gone.result.release();
    } else {
        stack_ << entry;
        // The covered page stays in the stack and is only hidden at the end, so pop can show it
        // again with its state intact.
        showEntry(entry.page, outgoing, entry.transition, false, {});
    }
    emit locationChanged(location());
    return result;
}

void AppRouter::layoutPage(QWidget *page) const {
    if (page) page->setGeometry(rect());
}

void AppRouter::showEntry(QWidget *incoming, QWidget *outgoing, PageTransition transition, bool reverse,
                          std::function<void()> done) {
    // Without this, finish would hide the very page it has just shown.
    if (outgoing == incoming) outgoing = nullptr;
    layoutPage(incoming);
    const auto duration = transitionDuration(transition);
    // The first page, a zero duration or a router not on screen gets an immediate swap, and done
    // then runs before showEntry returns.
    const bool animate = outgoing && duration.count() > 0 && isVisible() && width() > 0;
    // Guarded pointers, because either page may be deleted while the animation runs.
    auto finish = [incoming = QPointer<QWidget>(incoming), outgoing = QPointer<QWidget>(outgoing),
                   done = std::move(done), this] {
        if (snapshot_) snapshot_->deleteLater();
        snapshot_.clear();
        if (incoming) {
            // A slide cut short leaves the incoming page part way across; this puts it back at the
            // left edge.
            layoutPage(incoming);
            incoming->show();
            incoming->raise();
        }
        if (outgoing) outgoing->hide();
        running_ = PageTransition::none;
        if (done) done();
    };
    if (!animate) {
        if (incoming) incoming->show();
        finish();
        return;
    }

    auto *animation = new QVariantAnimation(this);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(static_cast<int>(duration.count()));
    QPointer<QWidget> in(incoming);
    QPointer<QWidget> out(outgoing);
    if (transition == PageTransition::fade) {
        // The page going away as a picture, fading out above the live page coming in:
        // the same pixels as fading the page in, and no effect on a live page.
        auto *snapshot = new Snapshot(outgoing->grab(), this);
        snapshot->setGeometry(rect());
        snapshot_ = snapshot;
        incoming->show();
        incoming->raise();
        outgoing->hide();
        snapshot->show();
        snapshot->raise();
        connect(animation, &QVariantAnimation::valueChanged, snapshot,
                [snapshot](const QVariant &value) { snapshot->setOpacity(1 - value.toReal()); });
    } else {
        // Forward: the new page slides in from the right over the old one. Back: the
        // closing page slides out to the right, uncovering the one below.
        QWidget *moving = reverse ? outgoing : incoming;
        incoming->show();
        outgoing->show();
        moving->raise();
        connect(animation, &QVariantAnimation::valueChanged, moving,
                [this, moving = QPointer<QWidget>(moving), reverse](const QVariant &value) {
                    if (!moving) return;
                    const qreal progress = slideCurve(value.toReal());
                    const qreal offset = reverse ? progress : 1 - progress;
                    // At a width of 400 and half the time the page stands at 200 either way:
                    // forward it runs from 400 to 0, back from 0 to 400. The width is read on each
                    // step, so a resize is followed.
                    moving->move(qRound(offset * width()), 0);
                });
        // Sets the starting place before the animation runs, so an incoming page does not flash at
        // its final position.
        moving->move(reverse ? 0 : width(), 0);
    }
    running_ = transition;
    // Kept for whichever comes first, the animation's own end or finishTransition; both take it
    // out before running it, so it runs once.
    finishRunning_ = finish;
    connect(animation, &QVariantAnimation::finished, this, [this, animation] {
        // Ignores the signal of an animation that finishTransition has already dropped or that a
        // newer one has replaced.
        if (animation_ != animation) return;
        animation_.clear();
        animation->deleteLater();
        if (auto run = std::exchange(finishRunning_, {})) run();
    });
    animation_ = animation;
    animation->start();
}

void AppRouter::finishTransition() {
    if (!animation_) return;
    QVariantAnimation *animation = animation_;
    // Cleared before stop, so that a finished signal sent by stop is ignored by the handler in
    // showEntry.
    animation_.clear();
    animation->stop();
    animation->deleteLater();
    if (auto run = std::exchange(finishRunning_, {})) run();
}

void AppRouter::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // Hidden pages are resized too, so a page uncovered by pop already has the right size.
    for (const Entry &entry : stack_) layoutPage(entry.page);
    if (snapshot_) snapshot_->setGeometry(rect());
}

// Fire and forget: the value the page is closed with is dropped, and without a router above the
// context nothing happens.
void pushRoute(const QObject *context, const QString &location, const QString &what) {
    if (AppRouter *router = AppRouter::of(context))
        detached(what, [](QPointer<AppRouter> r, QString to) -> QCoro::Task<void> {
            // The router and location come in as parameters, not captures: a coroutine keeps its
            // parameters, while the temporary lambda's captures would be gone after the first
            // suspension.
            if (r) co_await r->push(to);
        }(router, location));
}

}  // namespace orvo
