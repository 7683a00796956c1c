// A connect and a disconnect through the real processes, in both packagings: the
// tunnel state holder toggles, the core channel carries the call to the runner's
// bridge, the VPN services run the extension executable, the stand-in core sets the
// tunnel up on a real TUN device, and the status comes back as events. This binary
// makes devices and routes: ctest runs it only inside a network namespace of its own
// (tools/run_in_netns.sh), and it refuses to run anywhere else.

#include "platform/netext/linux_dns.h"
#include "tests/road/road_world.h"
#include "tests/support/run_task.h"
#include "tests/support/scoped_timings.h"

#include <QtCore/QElapsedTimer>

#include <gtest/gtest.h>

#include <signal.h>

namespace orvo::road {
namespace {

using namespace std::chrono_literals;
using orvo::test::runTask;
using orvo::test::settle;
using orvo::test::waitUntil;

const QString kStarting = QStringLiteral("STARTING");
const QString kStarted = QStringLiteral("STARTED");
const QString kStopping = QStringLiteral("STOPPING");
const QString kStopped = QStringLiteral("STOPPED");

bool hasText(const QStringList &lines, const QString &text) {
    for (const QString &line : lines)
        if (line.contains(text)) return true;
    return false;
}

// `first` comes before `second` among the states.
bool inOrder(const QStringList &states, const QString &first, const QString &second) {
    const qsizetype a = states.indexOf(first);
    return a >= 0 && states.indexOf(second, a + 1) > a;
}

class Road : public ::testing::TestWithParam<Packaging> {
protected:
    void SetUp() override {
        const auto initial = platform::inInitialNetworkNamespace();
        if (!initial.has_value() || *initial)
            GTEST_FAIL() << "refusing to make devices on the host: run this binary through tools/run_in_netns.sh";
        ASSERT_FALSE(TunnelDevice::read().exists) << "a tunnel device is left from an earlier case";
        // The holder's log poll is driven by hand here.
        timings.timings().serviceLogPoll = std::chrono::hours(1);
        world = std::make_unique<RoadWorld>(GetParam());
        ASSERT_TRUE(world->problem().isEmpty()) << world->problem().toStdString();
        ASSERT_TRUE(world->startApplication());
    }

    void TearDown() override {
        world.reset();
        EXPECT_TRUE(waitUntil([] { return !TunnelDevice::read().exists; }, 3s));
    }

    bool systemExtension() const { return GetParam() == Packaging::SystemExtension; }

    // The service log as the application shows it, read afresh from its file.
    QStringList serviceLog() {
        runTask(world->dorn->readLogTail());
        return world->dorn->serviceLogLines();
    }
    // The relay pulls every few tens of milliseconds: wait for the line to arrive.
    bool serviceLogGets(const QString &text, std::chrono::milliseconds limit = 5s) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < limit.count()) {
            if (hasText(serviceLog(), text)) return true;
            settle(20ms);
        }
        return false;
    }
    QString serviceLogText() { return serviceLog().join(QLatin1Char('\n')); }

    // The states the holder heard from the given index on.
    QStringList eventsFrom(qsizetype index) const { return world->events.mid(index); }

    orvo::test::ScopedTimings timings{Timings::current()};
    std::unique_ptr<RoadWorld> world;
};

TEST_P(Road, AToggleConnectsThroughTheRealProcessesAndTheNextOneDisconnects) {
    const qsizetype beforeStart = world->events.size();
    ASSERT_TRUE(world->toggleUntil(RoadWorld::encoded(RoadWorld::tunnelConfig()), kStarted))
        << world->dorn->status().toStdString() << " after " << eventsFrom(beforeStart).join(' ').toStdString();
    EXPECT_TRUE(inOrder(eventsFrom(beforeStart), kStarting, kStarted)) << eventsFrom(beforeStart).join(' ').toStdString();
    EXPECT_TRUE(world->dorn->connectedSince().has_value());
    EXPECT_TRUE(world->shownMessages.isEmpty()) << world->shownMessages.join('\n').toStdString();

    // The tunnel is in force as the configuration asks: its device, address and MTU,
    // and all traffic routed to it (two half routes behind one rule).
    const TunnelDevice device = TunnelDevice::read();
    EXPECT_TRUE(device.exists);
    EXPECT_EQ(device.mtu, 1400);
    EXPECT_EQ(device.addresses, QStringList{QStringLiteral("172.19.0.1/30")});
    EXPECT_TRUE(device.routes.contains(QStringLiteral("0.0.0.0/1")) && device.routes.contains(QStringLiteral("128.0.0.0/1")))
        << device.routes.join(' ').toStdString();
    EXPECT_EQ(device.rules, 1);
    const qint64 pid = world->extensionPid();
    ASSERT_GT(pid, 0);

    // The extension's lines reach the service log the application reads: written there
    // by the extension itself, or relayed by the runner.
    EXPECT_TRUE(serviceLogGets(QStringLiteral("Service started successfully after 1 attempt(s)"))) << serviceLogText().toStdString();
    if (systemExtension()) {
        EXPECT_EQ(world->activationApprovals(), 1);
        EXPECT_GT(world->bridge->logRequests, 0);
        EXPECT_TRUE(hasText(serviceLog(), QStringLiteral("System extension mode: working dir")));
    } else {
        EXPECT_EQ(world->bridge->logRequests, 0);
    }

    const qsizetype beforeStop = world->events.size();
    ASSERT_TRUE(world->toggleUntil(QString(), kStopped)) << eventsFrom(beforeStop).join(' ').toStdString();
    EXPECT_TRUE(inOrder(eventsFrom(beforeStop), kStopping, kStopped)) << eventsFrom(beforeStop).join(' ').toStdString();
    EXPECT_FALSE(world->dorn->connectedSince().has_value());
    EXPECT_TRUE(waitUntil([] { return !TunnelDevice::read().exists; }, 3s));
    EXPECT_EQ(TunnelDevice::read().rules, 0);

    if (systemExtension()) {
        // The extension ends its process with the session.
        EXPECT_TRUE(waitUntil([pid] { return ::kill(pid_t(pid), 0) != 0; }, 3s));
        EXPECT_TRUE(hasText(RoadWorld::logTexts(world->extensionLogPath()),
                            QStringLiteral("System extension mode: exiting the extension process with the session")));
        // Asked, but a stop the user made leaves no disconnect error.
        EXPECT_GE(world->bridge->disconnectErrorQuestions, 1);
    } else {
        EXPECT_EQ(world->bridge->logRequests, 0);
        EXPECT_EQ(world->bridge->disconnectErrorQuestions, 0);
    }
    settle(100ms);
    EXPECT_FALSE(hasText(serviceLog(), QStringLiteral("Tunnel stopped: "))) << serviceLogText().toStdString();
}

TEST_P(Road, AConfigurationOfMegabytesConnects) {
    // A large account's configuration: thousands of nodes, well over a megabyte.
    QByteArray nodes;
    for (int i = 0; i < 9000; ++i)
        nodes += (i ? "," : "") + QByteArray(R"({"type":"vless","tag":"node-)") + QByteArray::number(i) +
                 R"(","server":"n.nodes.test","server_port":443,"uuid":"00000000-0000-4000-8000-000000000000",)"
                 R"("flow":"xtls-rprx-vision","tls":{"enabled":true,"server_name":"n.nodes.test"}})";
    const QByteArray config = RoadWorld::tunnelConfig(R"("endpoints":[)" + nodes + "]");
    ASSERT_GT(config.size(), 3 * 512 * 1024);
    const qsizetype before = world->events.size();
    ASSERT_TRUE(world->toggleUntil(RoadWorld::encoded(config), kStarted))
        << world->dorn->status().toStdString() << " after " << eventsFrom(before).join(' ').toStdString();
    EXPECT_TRUE(TunnelDevice::read().exists);
    EXPECT_TRUE(world->shownMessages.isEmpty()) << world->shownMessages.join('\n').toStdString();
    ASSERT_TRUE(world->toggleUntil(QString(), kStopped));
}

TEST_P(Road, AnExtensionKilledMidConnectIsReportedStoppedAndTheNextConnectSucceeds) {
    // The core takes its time to start, so the kill lands while the tunnel is starting.
    const QByteArray slow = RoadWorld::tunnelConfig(R"("velkore_test":{"start_delay_ms":5000})");
    const qsizetype before = world->events.size();
    ASSERT_EQ(runTask(world->dorn->toggle(&world->view, RoadWorld::encoded(slow))), true);
    ASSERT_TRUE(waitUntil([&] {
        return world->dorn->status() == kStarting && world->extensionPid() > 0 && TunnelDevice::read().exists;
    })) << world->dorn->status().toStdString();
    const qint64 pid = world->extensionPid();
    ASSERT_EQ(::kill(pid_t(pid), SIGKILL), 0);

    ASSERT_TRUE(world->waitForState(kStopped)) << eventsFrom(before).join(' ').toStdString();
    EXPECT_TRUE(inOrder(eventsFrom(before), kStarting, kStopped)) << eventsFrom(before).join(' ').toStdString();
    EXPECT_FALSE(eventsFrom(before).contains(kStarted));
    EXPECT_TRUE(waitUntil([] { return !TunnelDevice::read().exists; }, 3s));

    const QString disconnectLine = QStringLiteral("Tunnel stopped: The VPN extension ended unexpectedly (signal 9)");
    if (systemExtension()) {
        EXPECT_TRUE(serviceLogGets(disconnectLine)) << serviceLogText().toStdString();
    } else {
        settle(150ms);
        EXPECT_FALSE(hasText(serviceLog(), QStringLiteral("Tunnel stopped: "))) << serviceLogText().toStdString();
        EXPECT_EQ(world->bridge->disconnectErrorQuestions, 0);
    }

    // A later connect succeeds, over whatever the killed extension left behind.
    const qsizetype again = world->events.size();
    ASSERT_TRUE(world->toggleUntil(RoadWorld::encoded(RoadWorld::tunnelConfig()), kStarted))
        << eventsFrom(again).join(' ').toStdString();
    const TunnelDevice device = TunnelDevice::read();
    EXPECT_TRUE(device.exists);
    EXPECT_EQ(device.addresses, QStringList{QStringLiteral("172.19.0.1/30")});
    EXPECT_EQ(device.rules, 1);
    EXPECT_NE(world->extensionPid(), pid);
    // The activation of the first connect holds for the run.
    if (systemExtension()) {
        EXPECT_EQ(world->activationApprovals(), 1);
    }

    ASSERT_TRUE(world->toggleUntil(QString(), kStopped));
    EXPECT_TRUE(waitUntil([] { return !TunnelDevice::read().exists; }, 3s));
}

TEST_P(Road, AConfigurationTheCoreRefusesIsTriedTenTimesThenTheTunnelIsStopped) {
    // Slow enough that the relay pulls while the attempts go on (about a second).
    world->setExtensionTimeScale(0.04);
    const QByteArray refused = R"({"outbounds":[{"type":"direct","tag":"direct-out"}]})";
    const QString failure = QStringLiteral("GetTunnelOptions: configuration has no tun inbound");
    const qsizetype before = world->events.size();
    ASSERT_EQ(runTask(world->dorn->toggle(&world->view, RoadWorld::encoded(refused))), true);
    ASSERT_TRUE(waitUntil([&] { return inOrder(eventsFrom(before), kStarting, kStopped); }))
        << eventsFrom(before).join(' ').toStdString();
    ASSERT_TRUE(world->waitForState(kStopped));
    EXPECT_FALSE(eventsFrom(before).contains(kStarted));
    EXPECT_FALSE(TunnelDevice::read().exists);
    // The start itself was accepted: the failure shows in the state, not as a message.
    EXPECT_TRUE(world->shownMessages.isEmpty());

    // Every attempt in the extension's own log, k × 500 ms apart (scaled).
    const QStringList extensionLog = RoadWorld::logTexts(world->extensionLogPath());
    for (int k = 1; k < 10; ++k)
        EXPECT_TRUE(extensionLog.contains(QStringLiteral("Attempt %1/10 failed: %2, retrying...").arg(k).arg(failure)))
            << k << "\n" << extensionLog.join('\n').toStdString();
    EXPECT_TRUE(extensionLog.contains(QStringLiteral("Waiting 4500ms before attempt 10/10")));
    EXPECT_TRUE(extensionLog.contains(QStringLiteral("All 10 attempts failed")));

    // The error in the service log the application reads.
    if (systemExtension()) {
        EXPECT_TRUE(serviceLogGets(QStringLiteral("Tunnel stopped: ") + failure)) << serviceLogText().toStdString();
        EXPECT_TRUE(hasText(serviceLog(), QStringLiteral("Attempt 1/10 failed: ") + failure)) << serviceLogText().toStdString();
    } else {
        const QStringList lines = serviceLog();
        EXPECT_TRUE(hasText(lines, QStringLiteral("Attempt 9/10 failed: ") + failure)) << serviceLogText().toStdString();
        EXPECT_TRUE(hasText(lines, QStringLiteral("All 10 attempts failed")));
        EXPECT_FALSE(hasText(lines, QStringLiteral("Tunnel stopped: ")));
    }

    // The next start with a sound configuration goes through.
    world->setExtensionTimeScale(0.01);
    ASSERT_TRUE(world->toggleUntil(RoadWorld::encoded(RoadWorld::tunnelConfig()), kStarted));
    ASSERT_TRUE(world->toggleUntil(QString(), kStopped));
}

INSTANTIATE_TEST_SUITE_P(BothPackagings, Road,
                         ::testing::Values(Packaging::AppExtension, Packaging::SystemExtension),
                         [](const ::testing::TestParamInfo<Packaging> &info) { return packagingName(info.param); });

}  // namespace
}  // namespace orvo::road
