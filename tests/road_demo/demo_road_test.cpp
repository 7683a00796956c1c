// The demo's proxy configuration, as the demo service serves it (its nodes on 127.0.0.1),
// connects and disconnects through the real extension and the stand-in core. This
// binary makes devices and routes: ctest runs it only inside a network namespace of its
// own (tools/run_in_netns.sh), and it refuses to run anywhere else.

#include "platform/netext/linux_dns.h"
#include "tests/road/road_world.h"
#include "tests/support/scoped_timings.h"
#include "tests/support/service_double.h"
#include "tools/demo/demo_service.h"

#include <gtest/gtest.h>

namespace orvo::road {
namespace {

using namespace std::chrono_literals;

TEST(DemoRoad, TheDemoConfigurationConnectsAndDisconnects) {
    const auto initial = platform::inInitialNetworkNamespace();
    if (!initial.has_value() || *initial)
        GTEST_FAIL() << "refusing to make devices on the host: run this binary through tools/run_in_netns.sh";
    orvo::test::ScopedTimings timings{Timings::current()};
    timings.timings().serviceLogPoll = std::chrono::hours(1);

    orvo::test::ServiceDouble server;
    demo::DemoService demo(server, {QStringLiteral(ORVO_DEMO_DATA), {}, {}});
    ASSERT_TRUE(demo.error().isEmpty()) << demo.error().toStdString();

    RoadWorld world(Packaging::AppExtension);
    ASSERT_TRUE(world.problem().isEmpty()) << world.problem().toStdString();
    ASSERT_TRUE(world.startApplication());
    const QString config = RoadWorld::encoded(demo.configuration());
    ASSERT_TRUE(world.toggleUntil(config, QStringLiteral("STARTED"))) << world.events.join(' ').toStdString();
    EXPECT_TRUE(TunnelDevice::read().exists);
    ASSERT_TRUE(world.toggleUntil(QString(), QStringLiteral("STOPPED"))) << world.events.join(' ').toStdString();
    const qsizetype started = world.events.indexOf(QStringLiteral("STARTED"));
    EXPECT_GT(world.events.indexOf(QStringLiteral("STOPPED"), started), started);
}

}  // namespace
}  // namespace orvo::road
