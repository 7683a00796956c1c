#pragma once

// The world every screen test runs in: the real root view with its holders, over the
// HTTPS service double and a fake runner, headless. A screen test derives its fixture
// from ScreenHost, registers the pages it needs, prepares the world, calls start(), and
// then drives the screens by their keys (objectName) and reads the router's location.
//
//   struct Landing : test::ScreenHost {};
//   TEST_F(Landing, OpensTheDashboard) {
//       registerPage(QStringLiteral("landing"), [](const RouteState &) { return new LandingScreen; });
//       restoreSession(R"({"id": "u1", "email": "a@b.test"})");
//       start();
//       EXPECT_TRUE(waitForLocation(QStringLiteral("/dashboard")));
//   }
//
// What the world holds, from SetUp on:
// - the service double (service()), installed as the client's network; the API host
//   "api.good.orvo.test" is the current endpoint and answers the start-up's key check and
//   bootstrap, so ensureServiceStarted settles; every other request gets what the test
//   routes (service().route(...)), else the double's 404;
// - the facade (api()) with its session in memory stores, and endpoint discovery over
//   quiet signposts;
// - a fake runner (runner()) on the messenger the root's core channel talks over: the
//   tunnel holder's status and calls go to it;
// - the preferences the root gets (prefs()), a connectivity monitor that reports wifi
//   (connectivity()), the recording messenger (messages(), installed over the root's own
//   at start()), timings of the test's own (timings(): the shell's animations shortened
//   to a few milliseconds, everything else real until the test shortens it) and the clock
//   offset (clock()).
// The application lifecycle is held "resumed" (AppLifecycle::setStateForTesting).

#include "tests/support/service_double.h"

#include <QtCore/QByteArray>
#include <QtCore/QPoint>
#include <QtCore/QSize>
#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

class QImage;

namespace orvo {
class ApiProvider;
class ApiService;
class AppCache;
class AppRoot;
class AppRouter;
class DornProvider;
class MemoryPreferences;
struct RouteState;
struct Timings;
}  // namespace orvo

namespace orvo::test {

class FakeConnectivityMonitor;
class FakeRunner;
class RecordingMessenger;
class ScopedClockOffset;

class ScreenHost : public ::testing::Test {
protected:
    ScreenHost();
    ~ScreenHost() override;
    void SetUp() override;
    // Waits for the service's work to end, then takes the root down and clears the page
    // builders.
    void TearDown() override;

public:
    // Public, so tables of cases can prepare the world through a fixture reference.
    // ---- Before start()
    ServiceDouble &service();
    ApiService &api();
    FakeRunner &runner();
    MemoryPreferences &prefs();
    FakeConnectivityMonitor &connectivity();
    RecordingMessenger &messages();
    Timings &timings();
    ScopedClockOffset &clock();

    // The page of a route name ("landing", "login", "dashboard"), as the entry point
    // registers it; the builders are cleared at TearDown. A route without one shows an
    // empty page.
    void registerPage(const QString &routeName, std::function<QWidget *(const RouteState &)> builder);
    // A session as an earlier run left it in the stores (user map as JSON text, token
    // "tok"), restored at launch the way the entry point does (hasRestoredSession()).
    void restoreSession(const QByteArray &userJson = R"({"id": "u1", "email": "a@b.test"})");
    // Writes into the cache's store before start(), through a cache of its own (e.g.
    // [](AppCache &c) { c.setMembership(...); }): the root's cache loads what it left.
    void seedCache(const std::function<void(AppCache &)> &write);
    // JSON answer {"code", "message", "data"} for method + path (path with "/v1"), after
    // the delay: the latency a test gives a request.
    void answer(const QByteArray &method, const QString &path, int code, const QByteArray &dataJson = "null",
                std::chrono::milliseconds delay = std::chrono::milliseconds(0));

    // ---- The root
    // Makes the root view (its router goes to "/" at once), sizes it and shows it. The
    // recording messenger replaces the root's own from here on.
    AppRoot &start(QSize size = QSize(1280, 800));
    bool started() const;
    AppRoot &root() const;
    ApiProvider &account() const;
    AppCache &cache() const;
    DornProvider &dorn() const;
    AppRouter &router() const;
    // The router's location ("/dashboard"); empty before start().
    QString location() const;
    // The router's top page.
    QWidget *page() const;

    // ---- Finding and driving controls (keys are objectNames, searched below the root)
    // The first widget of the key, or null.
    QWidget *find(const QString &key) const;
    template <typename T>
    T *find(const QString &key) const {
        return qobject_cast<T *>(find(key));
    }
    // The text of the label of the key; "<none>" when there is no such label.
    QString text(const QString &key) const;
    // Whether the first widget of the key is there and visible.
    bool shown(const QString &key) const;
    // The text the widget of the key shows: a label's or an elided label's, else its
    // "text" property; "<none: key>" when there is no such widget.
    QString textOf(const QString &key) const;
    // Waits until a visible widget of the key exists; null when none came in time.
    QWidget *waitFor(const QString &key, std::chrono::milliseconds limit = std::chrono::seconds(5));
    // A left click in the middle of the visible, enabled widget of the key; false when
    // there is none.
    bool click(const QString &key);
    // A press in the middle of the visible, enabled widget of the key, then whileDown and
    // a turn of the event loop, then the release on that same widget: false when there is
    // none, or it has gone or been hidden before the release.
    bool pressAndRelease(const QString &key, const std::function<void()> &whileDown);
    // Focuses the widget of the key and types the text as key presses (a line edit gets
    // what it would get from the keyboard); false when there is none.
    bool type(const QString &key, const QString &text);
    // Spins the event loop until the condition holds; false when the limit passed.
    bool waitUntil(const std::function<bool()> &condition, std::chrono::milliseconds limit = std::chrono::seconds(5));
    bool waitForLocation(const QString &location, std::chrono::milliseconds limit = std::chrono::seconds(5));
    // Starts the root (at the size) unless it has started, goes to the location, ends the
    // page transition and waits until the router's top page is a new T, then lets it
    // settle; null when none came in time.
    template <typename T>
    T *openPage(const QString &location, QSize size = QSize(1280, 800)) {
        return qobject_cast<T *>(
            openPageWhere(location, size, [](QWidget *page) { return qobject_cast<T *>(page) != nullptr; }));
    }
    QWidget *openPageWhere(const QString &location, QSize size, const std::function<bool(QWidget *)> &isIt);
    // Spins the event loop for the time (lets queued work run; never a wait for a result).
    void settle(std::chrono::milliseconds time = std::chrono::milliseconds(30));
    // The root as a picture, for looking at a screen (QT_QPA_PLATFORM=offscreen).
    QImage grab() const;

    // Requests the double received for the path ("/v1/bonus"), with this method or any.
    int requestsTo(const QByteArray &path) const;
    int requests(const QByteArray &method, const QByteArray &path) const;

private:
    struct World;
    std::unique_ptr<World> world_;
};

}  // namespace orvo::test
