#include "app/service/core/lifecycle_source.h"
#include "platform/engine/system_prompt.h"
#include "tests/support/run_task.h"

#include <QtGui/QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using namespace std::chrono_literals;

namespace orvo {
namespace {

// The states the process's source publishes while the test runs.
struct Published {
    std::vector<Qt::ApplicationState> states;
    QMetaObject::Connection connection = QObject::connect(
        &LifecycleSource::instance(), &LifecycleSource::stateChanged, [this](Qt::ApplicationState s) { states.push_back(s); });
    ~Published() { QObject::disconnect(connection); }
};

// Lets shows, hides and the source's queued review run through.
void settle() { test::waitUntil([] { return false; }, 30ms); }

// One action on the windows and the states it publishes, in order.
struct Step {
    const char *what;
    std::function<void()> act;
    std::vector<Qt::ApplicationState> published;
};

template <std::size_t N>
void runSteps(Published &published, const Step (&steps)[N]) {
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        published.states.clear();
        step.act();
        settle();
        EXPECT_EQ(published.states, step.published);
        if (!step.published.empty()) {
            EXPECT_EQ(LifecycleSource::instance().state(), step.published.back());
        }
    }
}

TEST(LifecycleSource, HiddenWhenEveryShownWindowIsAwayActiveWhenOneComesBack) {
    Published published;
    auto main = std::make_unique<QWindow>();
    QWindow dialog;
    dialog.setFlags(Qt::Dialog);
    QWindow menu;
    menu.setFlags(Qt::Popup);
    main->show();
    settle();
    ASSERT_NE(LifecycleSource::instance().state(), Qt::ApplicationHidden);
    published.states.clear();

    const Step steps[] = {
        {"the only shown window minimized", [&] { main->showMinimized(); }, {Qt::ApplicationHidden}},
        // A menu or tool tip says nothing about the application being in front.
        {"a menu shown meanwhile", [&] { menu.show(); }, {}},
        {"the window shown again", [&] { main->showNormal(); }, {Qt::ApplicationActive}},
        {"a dialog shown, the window hidden", [&] {
             dialog.show();
             settle();
             main->hide();
         }, {}},
        {"the dialog closed too", [&] { dialog.hide(); }, {Qt::ApplicationHidden}},
        {"the window shown again", [&] { main->show(); }, {Qt::ApplicationActive}},
        {"the dialog minimized while the window is up", [&] { dialog.showMinimized(); }, {}},
        {"the window gone, the dialog still minimized", [&] { main.reset(); }, {Qt::ApplicationHidden}},
        {"the dialog shown", [&] { dialog.showNormal(); }, {Qt::ApplicationActive}},
    };
    runSteps(published, steps);
}

// The runner's stand-in for the system's prompt belongs to another application: the
// window behind it is not in front until the prompt has gone.
TEST(LifecycleSource, ASystemPromptIsAnotherApplicationsWindow) {
    Published published;
    QWindow main;
    main.show();
    settle();
    ASSERT_EQ(LifecycleSource::instance().state(), Qt::ApplicationActive);
    auto prompt = std::make_unique<QWindow>();
    prompt->setFlags(Qt::Dialog);
    prompt->setProperty(platform::kSystemPromptProperty, true);

    const Step steps[] = {
        {"the prompt shown", [&] { prompt->show(); }, {Qt::ApplicationInactive}},
        // Its own activation, or the window's, while it shows does not bring the application back.
        {"the prompt activated", [&] { prompt->requestActivate(); }, {}},
        {"the window minimized behind it", [&] { main.showMinimized(); }, {Qt::ApplicationHidden}},
        {"the window shown again", [&] { main.showNormal(); }, {Qt::ApplicationInactive}},
        {"the prompt answered", [&] { prompt->hide(); }, {Qt::ApplicationActive}},
        {"the prompt asked again", [&] { prompt->show(); }, {Qt::ApplicationInactive}},
        {"the prompt gone with its answer", [&] { prompt.reset(); }, {Qt::ApplicationActive}},
    };
    runSteps(published, steps);
}

}  // namespace
}  // namespace orvo
