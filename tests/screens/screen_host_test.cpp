/*
 * Checks the screen-test world on itself: one test types into a small page, clicks through to
 * another route and waits for the start-up to end, the other changes the held lifecycle state and
 * counts the signal. The page reports through the current messenger and moves on through its
 * router, so typed text comes back in the recorded messages and the click shows in the location.
 * The page builder and the session are set before start(), because the root goes to "/" at once.
 */
#include "tests/screens/screen_host.h"

#include "app/screens/app_lifecycle.h"
#include "app/service/core/messenger.h"
#include "app/service/holder/api_provider.h"
#include "app/shell/app_router.h"
#include "tests/support/recording_messenger.h"
#include "tests/support/run_task.h"
#include "tests/vpn/fake_runner.h"

#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace orvo {
namespace {

// A page a screen test could have written: a field and a button that reports what was
// typed and moves on.
QWidget *probePage(const RouteState &) {
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    auto *field = new QLineEdit(page);
    field->setObjectName(QStringLiteral("probe-field"));
    auto *button = new QPushButton(QStringLiteral("go"), page);
    button->setObjectName(QStringLiteral("probe-button"));
    layout->addWidget(field);
    layout->addWidget(button);
    // The page is the context object, so the connection ends with it and the handler never
    // outlives the captured field.
    QObject::connect(button, &QPushButton::clicked, page, [page, field] {
        DornMessenger::current().info(page, field->text());
        if (AppRouter *router = AppRouter::of(page)) router->go(QStringLiteral("/login"));
    });
    return page;
}

struct Host : test::ScreenHost {};

TEST_F(Host, RunsTheRootOverTheDoubleAndDrivesPagesByTheirKeys) {
    registerPage(QStringLiteral("landing"), probePage);
    restoreSession();
    start();
    ASSERT_EQ(location(), QStringLiteral("/"));
    EXPECT_TRUE(account().hasRestoredSession());
    // The tunnel holder asks the fake runner for its state.
    EXPECT_TRUE(waitUntil([&] { return runner().count(QStringLiteral("getDornStatus")) > 0; }));

    ASSERT_NE(waitFor(QStringLiteral("probe-field")), nullptr);
    EXPECT_TRUE(type(QStringLiteral("probe-field"), QStringLiteral("hello")));
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("probe-field"))->text(), QStringLiteral("hello"));
    EXPECT_FALSE(click(QStringLiteral("no-such-key")));
    EXPECT_TRUE(click(QStringLiteral("probe-button")));
    EXPECT_TRUE(waitForLocation(QStringLiteral("/login")));
    // An assert, not an expect: the next lines index the first message.
    ASSERT_EQ(messages().messages.size(), 1);
    EXPECT_EQ(messages().messages[0].text, QStringLiteral("hello"));
    EXPECT_EQ(messages().messages[0].type, DornMessengerType::info);

    // The start-up settles against the double's healthy service.
    bool started = false;
    // The flag turns the end of the coroutine into something waitUntil can poll while it spins the
    // event loop.
    test::spawn([&]() -> QCoro::Task<void> {
        co_await account().ensureServiceStarted();
        started = true;
    });
    ASSERT_TRUE(waitUntil([&] { return started; }, 10s));
    EXPECT_FALSE(account().endpointUnavailable());
    EXPECT_GT(requests("POST", "/v1/bootstrap"), 0);
}

TEST_F(Host, HoldsTheLifecycleAndTellsOfAReturnToTheFront) {
    AppLifecycle &lifecycle = AppLifecycle::instance();
    EXPECT_TRUE(lifecycle.isResumed());
    int resumed = 0;
    QObject listener;
    // The listener is declared after the counter, so it is destroyed first and cuts the connection
    // to the long-lived lifecycle object before the counter goes.
    QObject::connect(&lifecycle, &AppLifecycle::resumed, &listener, [&] { ++resumed; });
    lifecycle.setStateForTesting(Qt::ApplicationHidden);
    EXPECT_FALSE(lifecycle.isResumed());
    // Hidden to inactive is still not a return to the front, so the count stays 0. The first
    // active makes it 1, and the repeated active adds nothing.
    lifecycle.setStateForTesting(Qt::ApplicationInactive);
    EXPECT_EQ(resumed, 0);
    lifecycle.setStateForTesting(Qt::ApplicationActive);
    lifecycle.setStateForTesting(Qt::ApplicationActive);
    EXPECT_EQ(resumed, 1);
}

}  // namespace
}  // namespace orvo
