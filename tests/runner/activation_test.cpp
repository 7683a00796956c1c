// The system-extension activation as starts meet it: one request, any number of
// waiters, the approval limit, the outcomes and the notices.

#include "platform/netext/shared_defaults.h"
#include "platform/sysext/activation_request.h"
#include "runner/activation_notices.h"
#include "tests/runner/bridge_test.h"

#include <QtWidgets/QMessageBox>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

using orvo::platform::ActivationRequest;
using orvo::platform::ExtensionVersion;
using orvo::platform::ReplacementAction;
using orvo::platform::SysextErrorCode;

namespace {

// The tests measure against this value: half of it (150 ms) must pass quietly, double (600 ms) is
// surely past it, and ten times (3 s) is how long they wait on a slow machine.
constexpr auto kLimit = std::chrono::milliseconds(300);
// The limit tests compare the error description with this text word for word.
const QString kWaitingMessage = QStringLiteral("Waiting for the network extension to be allowed in System Settings");

// Keeps every request it is given; the test answers them.
class ScriptedManager : public orvo::platform::ExtensionManager {
public:
    // Nothing is answered here, so a request stays open until the test calls finish() or fail() on
    // it. Keeping the shared pointer also lets a test answer late.
    void submitRequest(std::shared_ptr<ActivationRequest> request) override { requests.push_back(std::move(request)); }
    std::vector<std::shared_ptr<ActivationRequest>> requests;
};

// The using declaration makes the base's activation entry callable from the tests, so they can
// start waiters without any channel or messenger.
class ActivationBridge : public VeneerBridge {
public:
    using VeneerBridge::VeneerBridge;
    using VeneerBridge::ensureSystemExtensionActivated;
};

// Every test gets a fresh world, manager and bridge. The bridge is never set up on a messenger;
// the tests call its activation directly.
struct ActivationTest : ::testing::Test {
    explicit ActivationTest(Packaging packaging = Packaging::SystemExtension) : world(packaging) {
        bridge = std::make_unique<ActivationBridge>(world.services.get(), world.environment);
        bridge->setExtensionManager(manager);
        bridge->setActivationTimings(kLimit, std::chrono::milliseconds(1000));
    }

    // A waiter that records its outcome.
    std::shared_ptr<std::vector<VpnErrorOpt>> waiter() {
        // An empty list means still waiting, and an entry without an error means success. A list
        // is used so that a waiter called twice would show up as size 2. It is shared because the
        // bridge may hold the callback longer than the test holds its result.
        auto outcomes = std::make_shared<std::vector<VpnErrorOpt>>();
        bridge->ensureSystemExtensionActivated([outcomes](VpnErrorOpt error) { outcomes->push_back(error); });
        return outcomes;
    }

    // Opens the store anew on each call, so it shows what was written there and not a value the
    // bridge remembers. No value means the key was never written.
    std::optional<bool> activatedOnce() const {
        return orvo::platform::SharedDefaults(world.environment.standardDefaultsPath)
            .boolean(QString::fromLatin1(kActivatedOnceKey));
    }

    // Declared first, so the capture is in place while the world and the bridge are built and
    // until both are gone.
    LogCapture logs;
    BridgeWorld world;
    std::shared_ptr<ScriptedManager> manager = std::make_shared<ScriptedManager>();
    // Declared last, so it is destroyed first, while the services it points to still exist.
    std::unique_ptr<ActivationBridge> bridge;
};

// The second start joins the open request instead of submitting another, and one timer serves both
// waiters.
TEST_F(ActivationTest, WaitersShareOneRequestAndFailTogetherAtTheApprovalLimit) {
    auto first = waiter();
    auto second = waiter();
    ASSERT_EQ(manager->requests.size(), 1u);
    EXPECT_EQ(manager->requests[0]->extensionIdentifier(), QStringLiteral("com.hestral.orvovpn.direct.wayvane"));
    EXPECT_TRUE(logs.contains(QStringLiteral("[VeneerBridge] submitting system extension activation request")));

    // This report, not the submission, starts the approval limit.
    manager->requests[0]->reportNeedsUserApproval();
    EXPECT_TRUE(logs.contains(QStringLiteral("[VeneerBridge] system extension needs user approval in System Settings")));
    // No window: the approval notice is a log line.
    EXPECT_TRUE(logs.contains(QStringLiteral("[VeneerBridge] Allow the OrvoVPN Direct network extension / 请允许 OrvoVPN Direct 网络扩展: ")));
    // At 150 ms of 300 nobody may have failed yet.
    settle(kLimit / 2);
    EXPECT_TRUE(first->empty());
    ASSERT_TRUE(waitUntil([&] { return !first->empty(); }, kLimit * 10));
    ASSERT_EQ(first->size(), 1u);
    // Checked without a further wait: both waiters have to be failed in the same go.
    ASSERT_EQ(second->size(), 1u);
    for (const auto &outcome : {first->front(), second->front()}) {
        ASSERT_TRUE(outcome);
        EXPECT_EQ(*outcome, (VpnError{QStringLiteral("com.hestral.orvovpn.sysex"), -1, kWaitingMessage}));
    }
    // The line is checked in two pieces because the number of seconds between them is not fixed
    // here.
    EXPECT_TRUE(logs.contains(QStringLiteral("[VeneerBridge] system extension approval still pending after ")));
    EXPECT_TRUE(logs.contains(QStringLiteral("s; failing the waiting start")));
    // The limit fails the waiters but leaves the request open, so an approval given later can
    // still count.
    EXPECT_FALSE(manager->requests[0]->hasEnded());
    EXPECT_EQ(manager->requests.size(), 1u);
}

// Answers reach the waiters inside finish(), so the outcomes are checked straight after it with no
// waiting.
TEST_F(ActivationTest, ApprovalInTimeCompletesEveryWaiterAndLaterStartsSkipActivation) {
    auto first = waiter();
    auto second = waiter();
    manager->requests[0]->reportNeedsUserApproval();
    // finish() takes a plain number, which is what lets another test hand in a result that the
    // enum does not know.
    manager->requests[0]->finish(static_cast<int>(orvo::platform::ActivationResult::Completed));
    ASSERT_EQ(first->size(), 1u);
    ASSERT_EQ(second->size(), 1u);
    EXPECT_FALSE(first->front());
    EXPECT_FALSE(second->front());
    EXPECT_TRUE(logs.contains(QStringLiteral("[VeneerBridge] system extension activated")));
    // Success is also written to the runner's defaults, apart from what the bridge holds in
    // memory.
    EXPECT_EQ(activatedOnce(), std::optional<bool>(true));

    // The stopped timer fails no one later, and the next start goes ahead at once.
    settle(kLimit * 2);
    EXPECT_EQ(first->size(), 1u);
    // This waiter is answered before the call returns, and the request count below stays at one.
    auto later = waiter();
    ASSERT_EQ(later->size(), 1u);
    EXPECT_FALSE(later->front());
    EXPECT_EQ(manager->requests.size(), 1u);
}

TEST_F(ActivationTest, AStartAfterTheLimitRearmsItAndALateApprovalStillCompletes) {
    auto first = waiter();
    manager->requests[0]->reportNeedsUserApproval();
    ASSERT_TRUE(waitUntil([&] { return !first->empty(); }, kLimit * 10));

    // The first request is still open, so none is added. Nobody reports the need for approval
    // again either: joining alone has to start a new limit.
    auto second = waiter();
    EXPECT_EQ(manager->requests.size(), 1u);
    // Had the old timer's end still counted, this waiter would have failed at once instead of
    // still waiting after 150 ms.
    settle(kLimit / 2);
    EXPECT_TRUE(second->empty()) << "a full limit of its own";
    ASSERT_TRUE(waitUntil([&] { return !second->empty(); }, kLimit * 10));
    ASSERT_TRUE(second->front());
    EXPECT_EQ(second->front()->description, kWaitingMessage);

    // The third waiter is the one still open when the approval comes. The first two have had their
    // errors and must not be called a second time, hence the sizes of 1 below.
    auto third = waiter();
    manager->requests[0]->finish(static_cast<int>(orvo::platform::ActivationResult::Completed));
    ASSERT_EQ(third->size(), 1u);
    EXPECT_FALSE(third->front());
    EXPECT_EQ(first->size(), 1u);
    EXPECT_EQ(second->size(), 1u);
}

// Twice the limit passes with no report that approval is needed, so no timer may be running. The
// failure at the end shows that the waiter was still registered and does get its answer.
TEST_F(ActivationTest, AStartBeforeApprovalIsAskedForWaitsWithoutALimit) {
    auto first = waiter();
    auto second = waiter();
    settle(kLimit * 2);
    EXPECT_TRUE(first->empty());
    EXPECT_TRUE(second->empty());
    manager->requests[0]->fail(VpnError{QStringLiteral("other"), 9, QStringLiteral("gone")});
    EXPECT_EQ(first->size(), 1u);
}

TEST_F(ActivationTest, UnsuccessfulOutcomesFailTheWaitersAndTheNextStartAsksAgain) {
    // Built once and used both as the answer and as the expected outcome, so these two cases check
    // that the bridge passes the error on unchanged.
    const VpnError elsewhere = orvo::platform::makeSysextError(SysextErrorCode::UnsupportedParentBundleLocation,
                                                               QStringLiteral("not in a system location"));
    const VpnError denied = orvo::platform::makeSysextError(SysextErrorCode::AuthorizationRequired, QStringLiteral("denied"));
    // One way for a request to end, with the error the waiters must get, the log line and the
    // notice if there is one.
    struct Case {
        const char *name;
        std::function<void(ActivationRequest &)> answer;
        VpnError expected;
        QString logLine;
        QString notice;  // the start of the notice's log line, or empty for none
    };
    // Result 1 stands for completion after a reboot, and 7 is a number with no meaning to the
    // bridge. The failure lines log the error as domain, code and description, as in
    // "org.orvo.sysext 13 denied".
    const Case cases[] = {
        {"after reboot", [](ActivationRequest &r) { r.finish(1); },
         VpnError{QStringLiteral("com.hestral.orvovpn.sysex"), -1,
                  QStringLiteral("Restart required to finish installing the network extension")},
         QStringLiteral("[VeneerBridge] system extension activation completes after reboot"),
         QStringLiteral("[VeneerBridge] Log in again / 需要重新登录: This user may start the OrvoVPN Direct network "
                        "extension from the next login on.")},
        {"unknown result", [](ActivationRequest &r) { r.finish(7); },
         VpnError{QStringLiteral("com.hestral.orvovpn.sysex"), -1, QStringLiteral("Unknown system extension activation result")},
         QStringLiteral("[VeneerBridge] system extension activation finished with unknown result 7"), QString()},
        {"outside a system location", [elsewhere](ActivationRequest &r) { r.fail(elsewhere); }, elsewhere,
         QStringLiteral("[VeneerBridge] system extension activation failed: org.orvo.sysext 3 not in a system location"),
         QStringLiteral("[VeneerBridge] Install OrvoVPN Direct for all users / 请为所有用户安装 OrvoVPN Direct: The "
                        "network extension is only activated from an install that only root can change. This copy runs "
                        "from ") + world.environment.bundleRoot + QStringLiteral(". Install it")},
        {"denied", [denied](ActivationRequest &r) { r.fail(denied); }, denied,
         QStringLiteral("[VeneerBridge] system extension activation failed: org.orvo.sysext 13 denied"), QString()},
    };
    // The cases run on one bridge in turn, so each also shows that the failure before it left
    // nothing behind to block a new start.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, a notice from an earlier case would satisfy or upset the checks of the
        // next.
        logs.clear();
        const std::size_t before = manager->requests.size();
        auto first = waiter();
        auto second = waiter();
        // Exactly one more request for two waiters: the ended request is not reused, and the
        // second waiter joins the new one.
        ASSERT_EQ(manager->requests.size(), before + 1);
        c.answer(*manager->requests.back());
        ASSERT_EQ(first->size(), 1u);
        ASSERT_EQ(second->size(), 1u);
        EXPECT_EQ(first->front(), VpnErrorOpt(c.expected));
        EXPECT_EQ(second->front(), VpnErrorOpt(c.expected));
        EXPECT_TRUE(logs.contains(c.logLine));
        if (!c.notice.isEmpty()) {
            EXPECT_TRUE(logs.contains(c.notice));
        }
        // Compares two truths: one of the two notices was logged exactly when this case expects
        // one. For the unknown result and the denial it therefore proves that neither appeared.
        EXPECT_EQ(logs.contains(QStringLiteral("for all users / ")) || logs.contains(QStringLiteral("Log in again /")),
                  !c.notice.isEmpty());
        // A missing key and a stored false both pass; what must not happen is that a failed
        // activation is remembered as a success.
        EXPECT_FALSE(activatedOnce().value_or(false));
    }
    EXPECT_EQ(manager->requests.size(), std::size(cases));
}

TEST_F(ActivationTest, AnInstalledVersionIsReplacedAndTheVersionsAreLogged) {
    auto first = waiter();
    // The question is answered on the spot, so the action can be compared directly. The installed
    // version goes first and the bundled one second, and the log line keeps that order.
    const auto action = manager->requests[0]->askReplacing(ExtensionVersion{QStringLiteral("1.2.0"), QStringLiteral("40")},
                                                           ExtensionVersion{QStringLiteral("1.3.0"), QStringLiteral("41")});
    EXPECT_EQ(action, ReplacementAction::Replace);
    EXPECT_TRUE(logs.contains(QStringLiteral("[VeneerBridge] replacing system extension 1.2.0 (40) with 1.3.0 (41)")));
    manager->requests[0]->finish(0);
}

// The request outlives the bridge here, as it does when the system answers after the window has
// closed. Its callbacks must then neither reach the waiter nor write to the defaults.
TEST_F(ActivationTest, AnswersAfterTheBridgeIsGoneAreDropped) {
    auto first = waiter();
    // The test's own pointer keeps the request usable whatever happens to the bridge.
    auto request = manager->requests[0];
    bridge.reset();
    request->reportNeedsUserApproval();
    request->finish(0);
    EXPECT_TRUE(first->empty());
    // No value at all is expected, which is stricter than false: the key was not written.
    EXPECT_FALSE(activatedOnce());
}

TEST(ActivationAppExtension, CompletesAtOnceWithoutARequest) {
    BridgeWorld world(Packaging::AppExtension);
    auto manager = std::make_shared<ScriptedManager>();
    ActivationBridge bridge(world.services.get(), world.environment);
    // The manager is set although this packaging has no use for it, so that a request submitted by
    // mistake would be recorded.
    bridge.setExtensionManager(manager);
    int calls = 0;
    VpnErrorOpt outcome;
    bridge.ensureSystemExtensionActivated([&](VpnErrorOpt error) {
        ++calls;
        outcome = error;
    });
    // There is no wait before this check, so the completion has to run inside the call, and just
    // once.
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(outcome);
    EXPECT_TRUE(manager->requests.empty());
}

TEST(SysexNotices, TextsInBothLanguagesNameTheStepsOfThisPlatform) {
    // The two names land in different places: the first in the title, the second inside the
    // message as the thing to allow.
    const auto approval = approvalNotice(QStringLiteral("OrvoVPN"), QStringLiteral("OrvoVPN Tunnel"));
    EXPECT_EQ(approval.title, QStringLiteral("Allow the OrvoVPN network extension / 请允许 OrvoVPN 网络扩展"));
    EXPECT_EQ(approval.message,
              QStringLiteral("The VPN needs an administrator's permission once before it can start. In the administrator "
                             "prompt, allow \"OrvoVPN Tunnel\" for this user, then the connection continues by itself.\n\n"
                             "VPN 首次启动前需要管理员允许一次。请在管理员授权窗口中为当前用户允许「OrvoVPN Tunnel」,"
                             "之后连接会自动继续。"));
    const auto restart = restartNotice(QStringLiteral("OrvoVPN"));
    EXPECT_EQ(restart.title, QStringLiteral("Log in again / 需要重新登录"));
    EXPECT_EQ(restart.message,
              QStringLiteral("This user may start the OrvoVPN network extension from the next login on. Log out and back "
                             "in, then connect again.\n\n当前用户从下次登录起即可启动 OrvoVPN 网络扩展。请注销并重新登录,"
                             "然后再连接。"));
    // The folder the copy runs from has to appear in both language halves of the message.
    const auto move = moveNotice(QStringLiteral("OrvoVPN"), QStringLiteral("/home/ann/orvovpn-1.3"));
    EXPECT_EQ(move.title, QStringLiteral("Install OrvoVPN for all users / 请为所有用户安装 OrvoVPN"));
    EXPECT_EQ(move.message,
              QStringLiteral("The network extension is only activated from an install that only root can change. This copy "
                             "runs from /home/ann/orvovpn-1.3. Install it into a root-owned prefix (for example with sudo "
                             "cmake --install), start it from there, and connect again.\n\n只有安装在仅 root 可修改的位置时,"
                             "网络扩展才能被启用。当前副本运行于 /home/ann/orvovpn-1.3。请把它安装到 root 所有的安装前缀"
                             "(例如用 sudo cmake --install),从那里启动后再连接。"));
    // None of the other system's places or steps.
    for (const auto &notice : {approval, restart, move}) {
        // The search ignores case, so "Restart" is barred as well as "restart". The notice made by
        // restartNotice() has to speak of logging in again instead.
        for (const char *foreign : {"System Settings", "macOS", "Applications", "restart"}) {
            EXPECT_FALSE((notice.title + notice.message).contains(QLatin1String(foreign), Qt::CaseInsensitive)) << foreign;
        }
    }
}

// The function is given no window and has to find a visible one itself, which is why the test
// first waits until its window is shown.
TEST(SysexNotices, AWindowGetsAWindowModalBoxInsteadOfALogLine) {
    LogCapture logs;
    QWidget window;
    window.show();
    ASSERT_TRUE(waitUntil([&] { return window.isVisible(); }));
    presentSysexNotice(restartNotice(QStringLiteral("OrvoVPN")));
    // The box is looked up among the window's children, so it must have been given this window as
    // its parent.
    auto *box = window.findChild<QMessageBox *>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("Log in again / 需要重新登录"));
    EXPECT_TRUE(box->informativeText().startsWith(QStringLiteral("This user may start the OrvoVPN")));
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    // The box replaces the log line used when there is no window; the two must not both appear.
    EXPECT_FALSE(logs.contains(QStringLiteral("Log in again")));
    box->close();
    // Gives the event loop time to deal with the closed box before the window is destroyed.
    settle(std::chrono::milliseconds(50));
}

}  // namespace
