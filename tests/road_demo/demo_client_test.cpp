// The whole client as tools/run.sh starts it on the demo program, inside this test's
// network namespace: the runner's window with its engine, bridge and VPN services, the
// application code reaching the dashboard as the demo's guest, and the connect button
// pressed as a user presses it. The first connect asks to add the VPN configuration (the
// user allows it); the real extension with the stand-in core makes the tunnel device, and
// a second press takes it down again. Only loopback exists in the namespace.

#include "app/screens/connect/dashboard_screen.h"
#include "app/service/storage/app_config.h"
#include "app/service/transport/shared_http_client.h"
#include "app/shell/app_root.h"
#include "app/shell/app_router.h"
#include "app/vpn/dorn_provider.h"
#include "platform/engine/engine.h"
#include "platform/netext/process_privilege.h"
#include "platform/netext/linux_dns.h"
#include "runner/main_veneer_window.h"
#include "tests/demo/demo_program.h"
#include "tests/road/road_world.h"
#include "tests/support/run_task.h"
#include "tests/support/scoped_env.h"
#include "tests/support/scoped_timings.h"
#include "tests/support/temp_dir.h"

#include <QtCore/QFile>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>

#include <gtest/gtest.h>

#include <memory>

namespace orvo::road {
namespace {

using namespace std::chrono_literals;
using orvo::test::settle;
using orvo::test::waitUntil;

// The system's question before the first VPN configuration, when it is on screen.
QMessageBox *vpnConfigurationQuestion() {
    for (QWidget *w : QApplication::topLevelWidgets()) {
        auto *box = qobject_cast<QMessageBox *>(w);
        if (box && box->isVisible() && box->windowTitle() == QStringLiteral("Add VPN Configuration")) return box;
    }
    return nullptr;
}

QAbstractButton *buttonLabelled(QMessageBox *box, const QString &text) {
    for (QAbstractButton *b : box->buttons())
        if (b->text() == text) return b;
    return nullptr;
}

TEST(DemoClient, TheWindowConnectsAndDisconnectsOnTheDemoProgram) {
    const auto initial = platform::inInitialNetworkNamespace();
    if (!initial.has_value() || *initial)
        GTEST_FAIL() << "refusing to make devices on the host: run this binary through tools/run_in_netns.sh";
    ASSERT_FALSE(TunnelDevice::read().exists) << "a tunnel device is left from an earlier case";
    // The product's own pace, but for the slow-connect explanation: its dialog would sit
    // over the button only when a first connect takes longer than a test should.
    orvo::test::ScopedTimings timings{Timings::current()};
    timings.timings().pendingDialogDelay = std::chrono::hours(1);

    orvo::test::DemoProgram demo;
    QString why;
    ASSERT_TRUE(demo.start(&why)) << why.toStdString();

    // The profile tools/run.sh gives the client: XDG folders and app groups of its own.
    orvo::test::TempDir profile;
    const QByteArray home = profile.path().toUtf8();
    test::ScopedEnv env;  // undone when the test ends
    env.set("XDG_CONFIG_HOME", home + "/config");
    env.set("XDG_DATA_HOME", home + "/data");
    env.set("XDG_CACHE_HOME", home + "/cache");
    env.set("XDG_STATE_HOME", home + "/state");
    env.set(platform::kAppGroupRootVariable, home + "/app-groups");
    env.unset("DBUS_SESSION_BUS_ADDRESS");
    const QString conf = profile.filePath(QStringLiteral("orvovpn.conf"));
    {
        QFile file(conf);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(demo.clientSettings("OrvoVPN Demo Client Test"));
    }
    env.set("ORVO_CONFIG", conf.toUtf8());
    // The client's settings as the process reads them from that file at its start.
    AppConfig::current() = AppConfig::load(conf);
    HttpClientSettings::current() = HttpClientSettings::fromConfig(AppConfig::current());
    SharedHttpClient::retire();

    auto window = std::make_unique<runner::MainVeneerWindow>(
        QStringLiteral(ORVO_DISPLAY_NAME), buildTreeEnvironment(profile.filePath(QStringLiteral("runner"))));
    window->awakeFromNib();
    window->show();
    AppRoot *root = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (root = qobject_cast<AppRoot *>(window->veneerEngine()->rootView())) != nullptr; },
                          10s))
        << "the application code made no root";

    // Landing, the demo's guest with membership, then the dashboard on its own.
    ASSERT_TRUE(waitUntil([&] { return root->router()->location() == QStringLiteral("/dashboard"); }, 30s))
        << "the root stayed at " << root->router()->location().toStdString();
    DashboardScreen *dashboard = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            dashboard = qobject_cast<DashboardScreen *>(root->router()->currentPage());
            return dashboard && dashboard->isStarted();
        },
        10s));
    DornProvider *dorn = root->dornProvider();
    ASSERT_NE(dorn, nullptr);
    ConnectButton *button = dashboard->connectButton();
    const auto ready = [&] { return button->isVisible() && button->isEnabled() && !dorn->isBusy(); };
    ASSERT_TRUE(waitUntil(ready, 10s));
    ASSERT_EQ(dorn->status(), QStringLiteral("STOPPED"));

    QStringList states;
    QObject listener;  // goes before `states`
    QObject::connect(dorn, &DornProvider::changed, &listener, [&] {
        if (states.isEmpty() || states.last() != dorn->status()) states << dorn->status();
    });

    button->click();
    // The first connect of this profile asks to add the VPN configuration.
    QMessageBox *question = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (question = vpnConfigurationQuestion()) != nullptr; }, 60s))
        << "no question to add the VPN configuration; states: " << states.join(' ').toStdString();
    QAbstractButton *allow = buttonLabelled(question, QStringLiteral("Allow"));
    ASSERT_NE(allow, nullptr);
    allow->click();

    ASSERT_TRUE(waitUntil([&] { return dorn->status() == QStringLiteral("STARTED") && !dorn->isBusy(); }, 60s))
        << "states: " << states.join(' ').toStdString();
    EXPECT_TRUE(TunnelDevice::read().exists);
    EXPECT_TRUE(states.contains(QStringLiteral("STARTING"))) << states.join(' ').toStdString();

    ASSERT_TRUE(waitUntil(ready, 10s));
    button->click();
    ASSERT_TRUE(waitUntil([&] { return dorn->status() == QStringLiteral("STOPPED") && !dorn->isBusy(); }, 30s))
        << "states: " << states.join(' ').toStdString();
    EXPECT_TRUE(waitUntil([] { return !TunnelDevice::read().exists; }, 5s));
    const qsizetype started = states.indexOf(QStringLiteral("STARTED"));
    EXPECT_GT(states.indexOf(QStringLiteral("STOPPED"), started), started) << states.join(' ').toStdString();

    // Closed as a user closes it: what waited for its dialogs (the demo's notice pops up
    // over the dashboard) hears that they went, and ends.
    window.reset();
    settle(200ms);
}

}  // namespace
}  // namespace orvo::road
