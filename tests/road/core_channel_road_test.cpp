// The application code's core channel against the runner's real bridge (not the fake
// runner of its own tests): answers, arguments, refusals, status events and the late
// registration of the runner's status handler. Starts run the real extension, so this
// file is part of the namespace-only binary.

#include "app/service/core/timings.h"
#include "platform/netext/linux_dns.h"
#include "platform/netext/shared_defaults.h"
#include "runner/tunnel_packaging.h"
#include "tests/road/road_world.h"
#include "tests/support/run_task.h"
#include "tests/support/scoped_timings.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFileInfo>

#include <gtest/gtest.h>

namespace orvo::road {
namespace {

using namespace std::chrono_literals;
using orvo::test::runTask;
using orvo::test::settle;
using orvo::test::waitUntil;

QString b64(const QByteArray &bytes) { return QString::fromLatin1(bytes.toBase64()); }

// Asks for the state until the runner answers `state`.
bool statusBecomes(CoreChannel &core, const QString &state) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 10000) {
        if (runTask(core.getDornStatus()) == std::optional<QString>(state)) return true;
        settle(20ms);
    }
    return false;
}

struct StatusListener {
    explicit StatusListener(CoreChannel &core) {
        QObject::connect(&core, &CoreChannel::statusReceived, &context, [this](const QString &s) { seen << s; });
    }
    QObject context;
    QStringList seen;
};

class CoreChannelOnTheRealBridge : public ::testing::TestWithParam<Packaging> {
protected:
    void SetUp() override {
        const auto initial = platform::inInitialNetworkNamespace();
        if (!initial.has_value() || *initial)
            GTEST_FAIL() << "refusing to make devices on the host: run this binary through tools/run_in_netns.sh";
    }
};

TEST_P(CoreChannelOnTheRealBridge, AnswersAndArgumentsOfTheRunner) {
    RoadWorld world(GetParam());
    ASSERT_TRUE(world.problem().isEmpty()) << world.problem().toStdString();
    CoreChannel core(&world.messenger);

    // Nothing configured yet: the state reads stopped and a stop has nothing to stop.
    EXPECT_EQ(runTask(core.getDornStatus()), std::optional<QString>(QStringLiteral("STOPPED")));
    EXPECT_EQ(runTask(core.stopDorn()), std::optional<bool>(false));
    EXPECT_EQ(runTask(core.checkDornPermission()), std::optional<bool>(true));
    EXPECT_EQ(runTask(core.requestDornPermission()), std::optional<bool>(true));
    EXPECT_EQ(runTask(core.getLogFilePath()), std::optional<std::optional<QString>>(world.serviceLogPath()));
    const auto ruleSets = runTask(core.getRuleSetDir());
    ASSERT_TRUE(ruleSets && ruleSets->has_value());
    EXPECT_TRUE(QFileInfo(**ruleSets).isDir()) << ruleSets->value().toStdString();
    // The runner has no route selection.
    EXPECT_EQ(runTask(core.selectOutbound(QStringLiteral("DomesticSplit"), QStringLiteral("Proxy"))),
              std::optional<bool>(false));
    // An empty configuration is refused by the runner (its argument check), not sent on.
    EXPECT_EQ(runTask(core.startDorn(QString())), std::optional<bool>(false));
    EXPECT_EQ(world.bridge->vpnManager(), nullptr);
    // Not base64: refused before the runner is asked.
    EXPECT_EQ(runTask(core.startDorn(QStringLiteral("not base64!"))), std::optional<bool>(false));
    EXPECT_EQ(world.bridge->vpnManager(), nullptr);

    // The configuration travels as its plain text, characters beyond ASCII and the
    // spelling of its numbers intact, to where this packaging's extension reads it.
    const QByteArray plain = RoadWorld::tunnelConfig(R"("note":"Zürich ✓",  "n": 1.50)");
    EXPECT_EQ(runTask(core.startDorn(b64(plain))), std::optional<bool>(true));
    if (GetParam() == Packaging::SystemExtension) {
        ASSERT_TRUE(world.bridge->pendingHandoff().has_value());
        EXPECT_EQ(world.bridge->pendingHandoff()->value(QStringLiteral("config")).toString(), QString::fromUtf8(plain));
    } else {
        EXPECT_FALSE(world.bridge->pendingHandoff().has_value());
        const auto shared = platform::SharedDefaults::forGroup(QString::fromLatin1(runner::kExtensionAppGroup));
        ASSERT_TRUE(shared.has_value());
        EXPECT_EQ(shared->string(QString::fromLatin1(runner::kSharedConfigKey)), std::optional<QString>(QString::fromUtf8(plain)));
    }
    EXPECT_TRUE(statusBecomes(core, QStringLiteral("STARTED")));

    EXPECT_EQ(runTask(core.stopDorn()), std::optional<bool>(true));
    EXPECT_TRUE(statusBecomes(core, QStringLiteral("STOPPED")));
}

TEST_P(CoreChannelOnTheRealBridge, EveryListenerHearsTheStatesUntilTheChannelIsDisposed) {
    RoadWorld world(GetParam());
    ASSERT_TRUE(world.problem().isEmpty()) << world.problem().toStdString();
    CoreChannel core(&world.messenger);
    StatusListener first(core), second(core);
    settle(30ms);
    // No configuration adopted: listening brought no state.
    EXPECT_TRUE(first.seen.isEmpty());

    EXPECT_EQ(runTask(core.startDorn(b64(RoadWorld::tunnelConfig()))), std::optional<bool>(true));
    ASSERT_TRUE(waitUntil([&] { return second.seen.contains(QStringLiteral("STARTED")); })) << second.seen.join(' ').toStdString();
    const qsizetype starting = first.seen.indexOf(QStringLiteral("STARTING"));
    EXPECT_GE(starting, 0);
    EXPECT_GT(first.seen.indexOf(QStringLiteral("STARTED")), starting) << first.seen.join(' ').toStdString();
    EXPECT_EQ(second.seen, first.seen);

    // After dispose nobody hears a state; calls still work.
    core.dispose();
    const qsizetype heard = first.seen.size();
    EXPECT_EQ(runTask(core.stopDorn()), std::optional<bool>(true));
    EXPECT_TRUE(statusBecomes(core, QStringLiteral("STOPPED")));
    settle(50ms);
    EXPECT_EQ(first.seen.size(), heard);
}

TEST_P(CoreChannelOnTheRealBridge, AChannelMadeBeforeTheRunnerRegistersHearsTheStateOnceItDoes) {
    orvo::test::ScopedTimings timings(Timings::current());
    timings.timings().statusResubscribe = 20ms;
    RoadOptions options;
    options.setUpBridge = false;
    RoadWorld world(GetParam(), options);
    ASSERT_TRUE(world.problem().isEmpty()) << world.problem().toStdString();
    // A configuration an earlier run left: the runner adopts it at launch.
    ASSERT_TRUE(world.saveConfiguration());

    CoreChannel core(&world.messenger);
    StatusListener early(core);
    ASSERT_TRUE(waitUntil([&] { return core.statusSubscriptionAttempt() >= 2; }));
    world.setUpBridge();
    ASSERT_TRUE(waitUntil([&] { return !early.seen.isEmpty(); })) << core.statusSubscriptionAttempt();
    EXPECT_EQ(early.seen.first(), QStringLiteral("STOPPED"));
    const int attempt = core.statusSubscriptionAttempt();
    EXPECT_LT(attempt, CoreChannel::kMaxResubscriptions);
    settle(100ms);
    EXPECT_EQ(core.statusSubscriptionAttempt(), attempt);

    // The adopted configuration is the one a start uses.
    EXPECT_EQ(runTask(core.startDorn(b64(RoadWorld::tunnelConfig()))), std::optional<bool>(true));
    ASSERT_TRUE(waitUntil([&] { return early.seen.contains(QStringLiteral("STARTED")); })) << early.seen.join(' ').toStdString();
    EXPECT_EQ(runTask(core.stopDorn()), std::optional<bool>(true));
    EXPECT_TRUE(waitUntil([&] { return early.seen.last() == QStringLiteral("STOPPED"); }));
}

INSTANTIATE_TEST_SUITE_P(BothPackagings, CoreChannelOnTheRealBridge,
                         ::testing::Values(Packaging::AppExtension, Packaging::SystemExtension),
                         [](const ::testing::TestParamInfo<Packaging> &info) { return packagingName(info.param); });

}  // namespace
}  // namespace orvo::road
