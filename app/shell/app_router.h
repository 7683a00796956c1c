#pragma once

#include "app/service/core/shared_result.h"
#include "app/shell/shell_frame.h"

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QUrlQuery>
#include <QtCore/QVariant>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

#include <QtCore/QVariantAnimation>

class QLabel;
class QPushButton;

namespace orvo {

enum class PageTransition { none, fade, slide };

// One row of the route table.
struct Route {
    QString path;
    QString name;
    PageTransition transition = PageTransition::none;
    bool inShell = false;   // a tab page, inside the tab frame
    QString redirect;       // a route without a page of its own sends here
};

// The route table, in order.
const QList<Route> &routeTable();
// The route of an exact path, or null.
const Route *findRoute(const QString &path);
// The path of a location: query and fragment dropped; "" becomes "/".
QString pathOf(const QString &location);

// How long a page's transition runs, both ways (Timings::pageTransition; none: 0).
std::chrono::milliseconds transitionDuration(PageTransition transition);
// The slide's progress at the fraction t of its time: cubic (0.42, 0, 0.58, 1).
qreal slideCurve(qreal t);

// Runs before every navigation. The public locations pass; every other location needs a
// signed-in account above the context. Answers where to go instead ("/login"), or none
// to let the navigation through.
std::optional<QString> routeGuard(const QObject *context, const QString &location);

// Builds the page of a route. Pages are built by name, registered by the application's
// entry point; a route without a builder shows an empty page.
using PageBuilder = std::function<QWidget *(const RouteState &state)>;

// The page of a location the table does not know: the location and a way home.
class NotFoundPage : public QWidget {
    Q_OBJECT

public:
    explicit NotFoundPage(const RouteState &state, QWidget *parent = nullptr);
    void retranslate();

private:
    QLabel *title_;
    QLabel *location_;
    QPushButton *home_;
};

// The application's pages by location: a stack of pages, the top one shown, with the
// tab pages inside one shell frame. "go" replaces the stack, "push" puts a page on top
// and resolves with the value "pop" closes it with. Every navigation passes routeGuard
// first; a new navigation first finishes the transition of the one before.
class AppRouter : public QWidget {
    Q_OBJECT

public:
    explicit AppRouter(QWidget *parent = nullptr);
    ~AppRouter() override;

    // Process-wide page builders by route name; a builder set again replaces the old one.
    static void registerBuilder(const QString &routeName, PageBuilder builder);
    static void clearBuilders();
    // Whether the route's screen is registered; without one its page is a plain one.
    static bool hasBuilder(const QString &routeName);
    // The tab frame's builder; by default a bare frame.
    static void setShellFrameBuilder(std::function<ShellFrame *()> builder);

    // The router of the application's root (the one made last that still exists).
    static AppRouter *rootNavigator();
    // The router at or above the context, or null.
    static AppRouter *of(const QObject *context);

    void go(const QString &location);
    // A pushed tab location shows in the tab frame as with go and resolves at once.
    QCoro::Task<QVariant> push(const QString &location);
    void pop(const QVariant &result = {});
    bool canPop() const;
    // The location of the top page; empty before the first navigation.
    QString location() const;
    QWidget *currentPage() const;
    ShellFrame *shellFrame() const { return shell_; }
    int depth() const { return static_cast<int>(stack_.size()); }

    // The running transition's animation, or null.
    QVariantAnimation *transitionAnimation() const { return animation_; }
    PageTransition runningTransition() const { return running_; }
    void finishTransition();

signals:
    void locationChanged(const QString &location);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Entry {
        RouteState state;
        PageTransition transition = PageTransition::none;
        QPointer<QWidget> page;
        bool shell = false;
        SharedResult<QVariant> result;
    };
    enum class Mode { go, push };

    // The guard and the route redirects applied; none when they loop.
    std::optional<QString> redirected(QString location) const;
    SharedResult<QVariant> navigate(const QString &location, Mode mode);
    QWidget *buildPage(const RouteState &state);
    void showEntry(QWidget *incoming, QWidget *outgoing, PageTransition transition, bool reverse,
                   std::function<void()> done);
    void layoutPage(QWidget *page) const;

    QList<Entry> stack_;
    QPointer<ShellFrame> shell_;
    QPointer<QVariantAnimation> animation_;
    QPointer<QWidget> snapshot_;
    PageTransition running_ = PageTransition::none;
    std::function<void()> finishRunning_;
};

// Pushes the location on the context's router without waiting for the page it opens;
// a failure is logged under what.
void pushRoute(const QObject *context, const QString &location, const QString &what);

}  // namespace orvo
