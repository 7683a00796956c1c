/*
 * Runs a real AppRoot for screen tests on top of doubles for the service, the runner, the
 * connectivity and the messages, and lets tests find, press and wait for its widgets. SetUp
 * shortens the timings and routes the answers that a start-up needs; sessions and cache entries
 * are then seeded before start() builds and shows the root. Accessors such as root(), cache() and
 * dorn() dereference that root and need it started, while find(), page() and location() cope
 * without it. TearDown lets running work finish before it destroys the root.
 */
#include "tests/screens/screen_host.h"

#include "app/screens/app_lifecycle.h"
#include "app/service/core/messenger.h"
#include "app/service/core/timings.h"
#include "app/shell/app_root.h"
#include "app/shell/app_router.h"
#include "app/shell/elided_label.h"
#include "app/vpn/core_channel.h"
#include "app/vpn/node_selection.h"
#include "platform/engine/messenger.h"
#include "tests/service/api_double.h"
#include "tests/support/fake_connectivity_monitor.h"
#include "tests/support/recording_messenger.h"
#include "tests/vpn/fake_runner.h"

#include <QtGui/QImage>
#include <QtCore/QPointer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>

using namespace std::chrono_literals;

namespace orvo::test {

namespace {

// The service double's fixture as a part of the host: the host runs its set-up and
// tear-down inside the screen test.
struct DoubleWorld final : ApiDoubleOver<MemoryPreferences> {
    DoubleWorld() : ApiDoubleOver({.discoveryRun = true, .endpointAtStart = true, .cacheAtStart = false}) {}
    // The body is there because the test base class leaves it pure virtual, and the fixture could
    // not be created as a member without it. The using lines make its set-up and tear-down
    // callable from the host.
    void TestBody() override {}
    using ApiDoubleOver::SetUp;
    using ApiDoubleOver::TearDown;
};

// The visible widgets of the key below (or at) the root and in other top-level windows.
QList<QWidget *> widgetsOf(const QWidget *root, const QString &key) {
    QList<QWidget *> found;
    const auto collect = [&](const QWidget *top) {
        if (!top) return;
        // findChildren does not return the widget it is called on, so the top widget is compared
        // separately.
        if (top->objectName() == key) found << const_cast<QWidget *>(top);
        found << top->findChildren<QWidget *>(key);
    };
    collect(root);
    // The root's own tree comes first, so its match wins where callers take the first one. A
    // window that is also a child of the root can be listed twice, which does no harm to them.
    for (QWidget *top : QApplication::topLevelWidgets())
        if (top != root) collect(top);
    return found;
}

// Hidden widgets are in the list too, so the first visible one is picked here. This matters when
// an outgoing page and a new one use the same key.
QWidget *visibleOf(const QWidget *root, const QString &key) {
    for (QWidget *w : widgetsOf(root, key))
        if (w->isVisible()) return w;
    return nullptr;
}

}  // namespace

// The order of the members is also the order of their lifetimes: the root is declared last and is
// destroyed first, and the runner and the channel go before the messenger they point to.
struct ScreenHost::World {
    DoubleWorld doubled;
    FakeConnectivityMonitor connectivity;
    RecordingMessenger recording;
    platform::Messenger messenger;
    FakeRunner runner{&messenger};
    CoreChannel core{&messenger};
    NodeSelection selection;
    std::unique_ptr<AppRoot> root;
};

ScreenHost::ScreenHost() : world_(std::make_unique<World>()) {}
// Defined here, where World is complete, as the unique_ptr needs that to delete it.
ScreenHost::~ScreenHost() = default;

void ScreenHost::SetUp() {
    // The root installs its own messenger; until then the recording one stands.
    DornMessenger::install(&world_->recording);
    Timings &t = timings();
    t.statusResubscribe = 5ms;
    // The current-device read waits before it marks; it must end within a settle of the
    // tear-down, since it resumes into the service and then into its holder.
    t.currentDeviceDelay = 5ms;
    for (std::chrono::milliseconds *d : {&t.pageTransition, &t.entranceLong, &t.entranceShort, &t.entranceSidePanel,
                                         &t.themeChange, &t.dialogFade, &t.messengerFade, &t.threadScroll, &t.replySendTint})
        *d = 5ms;
    // Held active, so that the tests do not depend on whether their window really has the focus.
    AppLifecycle::instance().setStateForTesting(Qt::ApplicationActive);
    world_->doubled.SetUp();
    // A healthy service: the current endpoint answers the start-up's key check and bootstrap.
    ServiceDouble &double_ = service();
    double_.route("GET", QStringLiteral("/v1/ed25519.pub"), DoubleReply::json(kGoodKey), kApiHost);
    // The bootstrap answer repeats the key as a section with its own status, matching what the
    // separate key route returns.
    const Json sections{{"ed25519_pub", {{"status", 200}, {"body", Json::parse(kGoodKey.toStdString())}}}};
    double_.route("POST", QStringLiteral("/v1/bootstrap"),
                  envelopeReply(0, QStringLiteral("ok"), Json{{"sections", sections}}), kApiHost);
}

void ScreenHost::TearDown() {
    // The holders' running work (the start-up, requests in flight) ends before the root
    // takes them down: a holder's operation resumes into the holder itself.
    // Work chains: a finished request's continuation may start the next one (the landing's
    // guest creation, then the bonus load). The root goes only once the service has stayed
    // idle across a settle.
    for (int round = 0; round < 20; ++round) {
        // Called once in each round, up to 20 times, so it has to bear being repeated. The loop
        // ends early when no request, exchange, start-up or discovery is left; otherwise the
        // tear-down goes on after the last round.
        world_->doubled.TearDown();
        // An exchange waiting out its retry pause has no request in flight, yet resumes
        // into the manager.
        if (SharedHttpClient::current()->inFlight() == 0 && world_->doubled.manager.exchangesInFlight() == 0 &&
            !world_->doubled.api.isStartupRunning() && !world_->doubled.discovery.isRunning())
            break;
    }
    world_->root.reset();
    world_->selection.detach();
    // The builders are static and would otherwise carry over into the next test.
    AppRouter::clearBuilders();
    test::settle(30ms);
    // Ends the override and gives the lifecycle back to the process's own source.
    AppLifecycle::instance().setStateForTesting(std::nullopt);
}

ServiceDouble &ScreenHost::service() { return world_->doubled.service; }
ApiService &ScreenHost::api() { return world_->doubled.api; }
FakeRunner &ScreenHost::runner() { return world_->runner; }
MemoryPreferences &ScreenHost::prefs() { return world_->doubled.prefs; }
FakeConnectivityMonitor &ScreenHost::connectivity() { return world_->connectivity; }
RecordingMessenger &ScreenHost::messages() { return world_->recording; }
Timings &ScreenHost::timings() { return world_->doubled.timings.timings(); }
ScopedClockOffset &ScreenHost::clock() { return world_->doubled.clock; }

void ScreenHost::registerPage(const QString &routeName, std::function<QWidget *(const RouteState &)> builder) {
    AppRouter::registerBuilder(routeName, std::move(builder));
}

// The token and the user have to be in the store before the restore reads them. Each step is run
// to its end, and a failing one ends the helper.
void ScreenHost::restoreSession(const QByteArray &userJson) {
    SessionStore &store = *world_->doubled.store;
    ASSERT_TRUE(runTask(store.setString(SessionStore::kAuthToken, QStringLiteral("tok"))));
    ASSERT_TRUE(runTask(store.setString(SessionStore::kCurrentUser, QString::fromUtf8(userJson))));
    ASSERT_TRUE(runTask(api().restoreSessionAtLaunch()));
}

// Writes through a short-lived cache over the same preferences, from which the root's cache is
// filled later. Loading has to finish first, so that it cannot overwrite what is written.
void ScreenHost::seedCache(const std::function<void(AppCache &)> &write) {
    AppCache seeding(prefs(), AppCache::RouteModeSink());
    ASSERT_TRUE(runTask(seeding.whenLoaded()));
    write(seeding);
}

void ScreenHost::answer(const QByteArray &method, const QString &path, int code, const QByteArray &dataJson,
                        std::chrono::milliseconds delay) {
    // The data has to be valid JSON: "null" will do, but an empty text makes the parser throw.
    const Json data = Json::parse(dataJson.toStdString());
    service().route(method, path, envelopeReply(code, code == 0 ? QStringLiteral("ok") : QStringLiteral("failed"), data)
                                      .afterHead(delay));
}

AppRoot &ScreenHost::start(QSize size) {
    World &w = *world_;
    w.root = std::make_unique<AppRoot>(w.doubled.api, w.core, w.doubled.prefs, w.selection, &w.messenger);
    // Has to follow the root's construction, which installs a messenger of its own; otherwise
    // messages() would stay empty.
    DornMessenger::install(&w.recording);
    w.root->resize(size);
    w.root->show();
    return *w.root;
}

bool ScreenHost::started() const { return world_->root != nullptr; }
AppRoot &ScreenHost::root() const { return *world_->root; }
ApiProvider &ScreenHost::account() const { return *world_->root->accountProvider(); }
AppCache &ScreenHost::cache() const { return *world_->root->cache(); }
DornProvider &ScreenHost::dorn() const { return *world_->root->dornProvider(); }
AppRouter &ScreenHost::router() const { return *world_->root->router(); }
QString ScreenHost::location() const { return world_->root ? world_->root->router()->location() : QString(); }
QWidget *ScreenHost::page() const { return world_->root ? world_->root->router()->currentPage() : nullptr; }

QWidget *ScreenHost::find(const QString &key) const {
    const QList<QWidget *> found = widgetsOf(world_->root.get(), key);
    return found.isEmpty() ? nullptr : found.first();
}

QString ScreenHost::text(const QString &key) const {
    const auto *label = find<QLabel>(key);
    return label ? label->text() : QStringLiteral("<none>");
}

bool ScreenHost::shown(const QString &key) const {
    const QWidget *w = find(key);
    return w && w->isVisible();
}

// Works for widgets other than labels as well: those are asked for their "text" property, and one
// without it gives an empty string, unlike a missing widget.
QString ScreenHost::textOf(const QString &key) const {
    QWidget *w = find(key);
    if (!w) return QStringLiteral("<none: %1>").arg(key);
    if (auto *label = qobject_cast<QLabel *>(w)) return label->text();
    if (auto *elided = qobject_cast<ElidedLabel *>(w)) return elided->text();
    return w->property("text").toString();
}

QWidget *ScreenHost::waitFor(const QString &key, std::chrono::milliseconds limit) {
    waitUntil([&] { return visibleOf(world_->root.get(), key) != nullptr; }, limit);
    // Looked up again after the wait, so a timeout comes out as null.
    return visibleOf(world_->root.get(), key);
}

bool ScreenHost::click(const QString &key) {
    QWidget *w = visibleOf(world_->root.get(), key);
    if (!w || !w->isEnabled()) return false;
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
    return true;
}

bool ScreenHost::pressAndRelease(const QString &key, const std::function<void()> &whileDown) {
    // The press or the loop turns after it may delete the widget. The QPointer then becomes null,
    // and the release is skipped instead of reaching a dead object.
    QPointer<QWidget> w = visibleOf(world_->root.get(), key);
    if (!w || !w->isEnabled()) return false;
    const QPoint middle = w->rect().center();
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, middle);
    if (whileDown) whileDown();
    // A finger stays down for a while: the loop runs, and what was retired goes.
    settle();
    if (!w || !w->isVisible()) return false;
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, middle);
    return true;
}

bool ScreenHost::type(const QString &key, const QString &text) {
    QWidget *w = visibleOf(world_->root.get(), key);
    if (!w || !w->isEnabled()) return false;
    w->setFocus(Qt::OtherFocusReason);
    QTest::keyClicks(w, text);
    return true;
}

bool ScreenHost::waitUntil(const std::function<bool()> &condition, std::chrono::milliseconds limit) {
    return test::waitUntil(condition, limit);
}

bool ScreenHost::waitForLocation(const QString &location, std::chrono::milliseconds limit) {
    return waitUntil([&] { return this->location() == location; }, limit);
}

// Succeeds when the current page is a different one than before, so going to the page already
// shown gives null after the wait. isIt may be handed a null page and has to accept it.
QWidget *ScreenHost::openPageWhere(const QString &location, QSize size, const std::function<bool(QWidget *)> &isIt) {
    if (!started()) start(size);
    const QPointer<QWidget> before = page();
    router().go(location);
    router().finishTransition();
    if (!waitUntil([&] { return page() != before && isIt(page()); })) return nullptr;
    settle();
    return page();
}

void ScreenHost::settle(std::chrono::milliseconds time) { test::settle(time); }

QImage ScreenHost::grab() const { return world_->root ? world_->root->grab().toImage() : QImage(); }

// Counts requests to the path whatever their method; requests() tells GET and POST apart.
int ScreenHost::requestsTo(const QByteArray &path) const { return int(world_->doubled.service.requestsTo(path).size()); }

int ScreenHost::requests(const QByteArray &method, const QByteArray &path) const {
    return int(world_->doubled.requestsOf(method.constData(), path.constData()).size());
}

}  // namespace orvo::test
