#pragma once

// The dashboard in the running root, as the dashboard's tests open it.

#include "app/screens/connect/dashboard_screen.h"
#include "app/shell/app_router.h"
#include "tests/screens/screen_host.h"

#include <QtCore/QPointer>

#include <functional>

namespace orvo::test {

// A screen host whose "dashboard" route shows a dashboard, kept in `screen`. A fixture
// prepares the world first (session, cache, answers), then openDashboard() starts the
// root, goes to the dashboard and waits until it has started.
struct DashboardHost : ScreenHost {
    QPointer<DashboardScreen> screen;

    // `make` builds the page (none: a plain DashboardScreen).
    DashboardScreen *openDashboard(std::function<DashboardScreen *()> make = {}, QSize size = QSize(1280, 800)) {
        registerPage(QStringLiteral("dashboard"), [this, make = std::move(make)](const RouteState &) {
            DashboardScreen *page = make ? make() : new DashboardScreen;
            screen = page;
            return page;
        });
        start(size);
        router().go(QStringLiteral("/dashboard"));
        EXPECT_TRUE(waitUntil([this] { return screen && screen->isStarted(); })) << "the dashboard never started";
        return screen;
    }
};

}  // namespace orvo::test
