// The relay of the extension's log into the application's "debug.log", with the
// extension's replies and the last disconnect error scripted.

#include "platform/engine/messenger.h"
#include "platform/netext/tunnel_connection.h"
#include "platform/netext/tunnel_provider_manager.h"
#include "tests/runner/bridge_test.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>

#include <gtest/gtest.h>

using orvo::platform::TunnelConnection;
using orvo::platform::TunnelProviderManager;

namespace {

// The tests allow 20 intervals, 800 ms, for a pull that must come, and watch for 3 or 4 intervals
// when none may come.
constexpr auto kInterval = std::chrono::milliseconds(40);

// Replaces the bridge's three contacts with the tunnel: its status, the sending of a log request
// and the last disconnect error. The relay logic itself is inherited, and a test drives it with
// setStatus() and reply().
class RelayBridge : public VeneerBridge {
public:
    using VeneerBridge::VeneerBridge;

    // Going by the cases below, 0 is invalid, 1 stopped, 3 connected and 4 reasserting.
    int status = 1;
    std::vector<QByteArray> requests;
    // Set while a request waits for its answer and null otherwise, so the tests wait on it to
    // learn that a new pull has gone out.
    std::function<void(std::optional<QByteArray>)> pending;
    VpnErrorOpt sendFailure;
    VpnErrorOpt lastDisconnectError;
    int disconnectQuestions = 0;

    void setStatus(int value) {
        // Stored before the update is sent, so that connectionStatus() already gives the new value
        // when the bridge asks.
        status = value;
        sendStatusUpdate();
    }
    void reply(const std::optional<QByteArray> &data) {
        ASSERT_TRUE(pending);
        // Taken out and cleared before the call: if the answer leads to a new request, clearing
        // afterwards would wipe out that request's callback.
        auto respond = std::move(pending);
        pending = nullptr;
        respond(data);
    }

protected:
    std::optional<int> connectionStatus(const TunnelProviderManager &) const override { return status; }
    VpnErrorOpt sendLogRequest(TunnelConnection &, const QByteArray &message,
                               std::function<void(std::optional<QByteArray>)> response) override {
        // Recorded before the failure check, so attempts that fail are counted too, though they
        // leave nothing pending.
        requests.push_back(message);
        if (sendFailure) return sendFailure;
        pending = std::move(response);
        return std::nullopt;
    }
    void fetchLastDisconnectError(TunnelConnection &, std::function<void(VpnErrorOpt)> completion) override {
        ++disconnectQuestions;
        // Answers inside the call, so the disconnect line is dealt with before setStatus()
        // returns.
        completion(lastDisconnectError);
    }
};

struct RelayTest : ::testing::Test {
    explicit RelayTest(Packaging packaging = Packaging::SystemExtension) : world(packaging) {
        // The configuration has to be saved before setup(), or the bridge would find no manager to
        // load and the wait below would fail.
        world.saveConfiguration(TunnelPackaging(world.environment).providerBundleId());
        bridge = std::make_unique<RelayBridge>(world.services.get(), world.environment);
        bridge->setActivationTimings(std::chrono::seconds(300), kInterval);
        bridge->setup(&messenger);
        // The manager arrives some time after setup() returns; the tests change the status only
        // once it is there.
        EXPECT_TRUE(waitUntil([&] { return bridge->vpnManager() != nullptr; }));
        const QString group = TunnelPackaging(world.environment).appGroupId();
        container = orvo::platform::AppGroup::containerPath(group).value_or(QString());
        EXPECT_FALSE(container.isEmpty());
        logPath = container + QStringLiteral("/debug.log");
    }
    ~RelayTest() override {
        // An open request is answered with nothing while the bridge is still alive. The bridge
        // then goes first, and the short settle lets queued events run while the world and the
        // messenger still exist.
        if (bridge && bridge->pending) bridge->reply(std::nullopt);
        bridge.reset();
        settle(std::chrono::milliseconds(20));
    }

    // A missing file reads as empty, the same as a file with nothing in it.
    QByteArray logText() const {
        QFile file(logPath);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    void writeLog(const QByteArray &text) const {
        QFile file(logPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }

    // Declared ahead of the bridge, which keeps using the world's services, so that the world
    // outlives it.
    BridgeWorld world;
    orvo::platform::Messenger messenger;
    std::unique_ptr<RelayBridge> bridge;
    QString container;
    QString logPath;
};

TEST_F(RelayTest, PullsWhileTheTunnelRunsOneRequestAtATimeAndOnceMoreAtTheEnd) {
    EXPECT_TRUE(bridge->requests.empty()) << "nothing at the status of launch";
    writeLog("earlier line\n");

    bridge->setStatus(2);
    ASSERT_EQ(bridge->requests.size(), 1u) << "the first pull is immediate";
    EXPECT_EQ(bridge->requests[0], QByteArray("log:0"));
    // While the request is outstanding, ticks are skipped.
    settle(kInterval * 4);
    EXPECT_EQ(bridge->requests.size(), 1u);

    // The "next" value becomes the cursor of the following request, here log:1532, and the lines
    // are added after what the file already holds.
    bridge->reply(QByteArray(R"({"next":1532,"lines":["[10:00:00.000] [I] one","[10:00:00.001] [I] two","three"]})"));
    EXPECT_EQ(logText(), QByteArray("earlier line\n[10:00:00.000] [I] one\n[10:00:00.001] [I] two\nthree\n"));
    ASSERT_TRUE(waitUntil([&] { return bridge->requests.size() == 2; }, kInterval * 20));
    EXPECT_EQ(bridge->requests[1], QByteArray("log:1532"));
    bridge->reply(QByteArray(R"({"next":1532,"lines":[]})"));

    // Neither status ends the relay: a pull is still expected after both, and "four" arrives
    // through it.
    bridge->setStatus(3);
    bridge->setStatus(5);
    ASSERT_TRUE(waitUntil([&] { return bridge->pending != nullptr; }, kInterval * 20));
    bridge->reply(QByteArray(R"({"next":1533,"lines":["four"]})"));

    // No event loop runs between the last reply and setStatus(1), so no tick can slip in and the
    // one extra request must come from the status change.
    const std::size_t before = bridge->requests.size();
    // Set before the status changes, because the bridge asks for the error during that change.
    bridge->lastDisconnectError = VpnError{QStringLiteral("x"), 1, QStringLiteral("The tunnel failed")};
    bridge->setStatus(1);
    ASSERT_EQ(bridge->requests.size(), before + 1) << "the final pull";
    EXPECT_EQ(bridge->requests.back(), QByteArray("log:1533"));
    bridge->reply(QByteArray(R"({"next":1534,"lines":["five"]})"));
    settle(kInterval * 4);
    EXPECT_EQ(bridge->requests.size(), before + 1) << "no pulls once the tunnel is down";

    // Index 0 is the earlier line, 1 to 3 come from the first reply, 4 is "four", 5 the disconnect
    // line and 6 "five".
    const QList<QByteArray> lines = logText().split('\n');
    ASSERT_EQ(lines.size(), 8);  // seven lines and the empty text after the last feed
    EXPECT_EQ(lines[4], QByteArray("four"));
    // The disconnect line is asked for before the final pull's answer arrives.
    const QRegularExpression disconnect(QStringLiteral(R"(^\[\d\d:\d\d:\d\d\.\d\d\d\] \[E\] Tunnel stopped: The tunnel failed$)"));
    EXPECT_TRUE(disconnect.match(QString::fromUtf8(lines[5])).hasMatch()) << lines[5].constData();
    EXPECT_EQ(lines[6], QByteArray("five"));
}

TEST_F(RelayTest, TheDisconnectLineOnlyOnStoppedAfterARunningStatusAndOnlyWithAnError) {
    struct Case {
        const char *name;
        std::vector<int> statuses;
        bool error;
        int questions;
    };
    const Case cases[] = {
        {"connected then stopped", {3, 1}, true, 1},
        {"reasserting then stopped", {4, 1}, true, 1},
        {"connected then invalid", {3, 0}, true, 0},
        {"stopped twice", {1, 1}, true, 0},
        {"no error from the system", {2, 1}, false, 1},
    };
    // The cases share one bridge, so each starts from the last status of the one before. "stopped
    // twice" therefore starts from 0, which is not a running status, and asks no question.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writeLog("");
        bridge->disconnectQuestions = 0;
        bridge->lastDisconnectError =
            c.error ? VpnErrorOpt(VpnError{QStringLiteral("x"), 1, QStringLiteral("gone")}) : std::nullopt;
        for (int status : c.statuses) {
            bridge->setStatus(status);
            // Frees the relay for the next status; with no data nothing is added to the log, so
            // only the disconnect line can appear there.
            if (bridge->pending) bridge->reply(std::nullopt);
        }
        EXPECT_EQ(bridge->disconnectQuestions, c.questions);
        EXPECT_EQ(logText().contains("Tunnel stopped: gone"), c.questions > 0 && c.error);
    }
}

// A reply is taken whole or not at all: the 7 beside "a" discards "a" too. A "next" that is text,
// a fraction, missing or as large as 2^64 - 1 is refused as well. The pulls go on after each.
TEST_F(RelayTest, RepliesOfTheWrongShapeChangeNothing) {
    const QByteArray bad[] = {
        "log:0",  // the echo of an extension that does not know the message
        "not json",
        R"(["next", 5])",
        R"({"next":"5","lines":["a"]})",
        R"({"next":5.5,"lines":["a"]})",
        R"({"next":5,"lines":["a",7]})",
        R"({"next":5,"lines":"a"})",
        R"({"lines":["a"]})",
        R"({"next":18446744073709551615,"lines":["a"]})",
    };
    writeLog("kept\n");
    bridge->setStatus(2);
    for (const auto &reply : bad) {
        SCOPED_TRACE(reply.constData());
        ASSERT_TRUE(waitUntil([&] { return bridge->pending != nullptr; }, kInterval * 20));
        // The request seen here was sent after the previous bad reply, so it shows that the reply
        // left the cursor at 0. The last entry is covered by the check after the loop.
        EXPECT_EQ(bridge->requests.back(), QByteArray("log:0"));
        bridge->reply(reply);
    }
    ASSERT_TRUE(waitUntil([&] { return bridge->pending != nullptr; }, kInterval * 20));
    bridge->reply(std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return bridge->pending != nullptr; }, kInterval * 20));
    EXPECT_EQ(bridge->requests.back(), QByteArray("log:0"));
    EXPECT_EQ(logText(), QByteArray("kept\n"));
}

TEST_F(RelayTest, LineBreaksInsideRelayedTextsBecomeSpaces) {
    // Starts without a file, so the exact comparison below also shows that the relay creates it.
    QFile::remove(logPath);
    bridge->setStatus(2);
    // The doubled backslashes leave JSON escapes in the text, which turn into real line breaks
    // only when the reply is parsed. The two line separators, U+2028 and U+2029, count as breaks
    // too.
    bridge->reply(QByteArray("{\"next\":2,\"lines\":[\"a\\nforged [E] line\",\"b\\rc\\u2028d\\u2029e\"]}"));
    EXPECT_EQ(logText(), QByteArray("a forged [E] line\nb c d e\n"));

    // The system's error text gets the same treatment, so the disconnect entry stays on one line.
    bridge->lastDisconnectError = VpnError{QStringLiteral("x"), 1, QStringLiteral("first\nsecond")};
    bridge->setStatus(1);
    if (bridge->pending) bridge->reply(std::nullopt);
    EXPECT_TRUE(logText().endsWith("Tunnel stopped: first second\n"));
}

TEST_F(RelayTest, WithoutAContainerTheLinesAreDroppedAndNoFolderIsMade) {
    // Removed after the fixture has seen it exist, so a folder found later could only have been
    // made by the relay.
    ASSERT_TRUE(QDir(container).removeRecursively());
    bridge->setStatus(2);
    bridge->reply(QByteArray(R"({"next":4,"lines":["a"]})"));
    EXPECT_FALSE(QFileInfo::exists(container));
    ASSERT_TRUE(waitUntil([&] { return bridge->pending != nullptr; }, kInterval * 20));
    EXPECT_EQ(bridge->requests.back(), QByteArray("log:4")) << "the cursor has moved on all the same";
}

// A failed send must not count as outstanding, or the rule of one request at a time would stop the
// pulls for good. Three requests show that the ticks go on, all with cursor 0.
TEST_F(RelayTest, ASendThatFailsAtOnceIsRetriedWithTheSameCursor) {
    bridge->sendFailure = VpnError{QStringLiteral("x"), 3, QStringLiteral("no extension")};
    bridge->setStatus(2);
    ASSERT_TRUE(waitUntil([&] { return bridge->requests.size() >= 3; }, kInterval * 20));
    for (const auto &request : bridge->requests) EXPECT_EQ(request, QByteArray("log:0"));
    bridge->setStatus(1);
}

TEST(RelayAppExtension, DoesNothingInAppExtensionPackaging) {
    BridgeWorld world(Packaging::AppExtension);
    world.saveConfiguration(TunnelPackaging(world.environment).providerBundleId());
    orvo::platform::Messenger messenger;
    RelayBridge bridge(world.services.get(), world.environment);
    bridge.setActivationTimings(std::chrono::seconds(300), kInterval);
    bridge.lastDisconnectError = VpnError{QStringLiteral("x"), 1, QStringLiteral("gone")};
    bridge.setup(&messenger);
    ASSERT_TRUE(waitUntil([&] { return bridge.vpnManager() != nullptr; }));
    // With a system extension these statuses would bring pulls and one disconnect question; here
    // neither may happen.
    for (int status : {2, 3, 1}) bridge.setStatus(status);
    settle(kInterval * 3);
    EXPECT_TRUE(bridge.requests.empty());
    EXPECT_EQ(bridge.disconnectQuestions, 0);
}

}  // namespace
