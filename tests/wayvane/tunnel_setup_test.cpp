/*
 * Runs TunnelSetUp against a fake provider and checks the descriptor it returns, the lines it logs
 * and the settings it applies. A test first sets the fake's answer, its packet-flow descriptor and
 * the scan result, then calls setUpTunnel. That call parses the JSON, hands over the settings,
 * waits for the completion, and then looks for a descriptor, first from the packet flow and then
 * by the scan. Errors have two sinks: the provider's log while the provider lives, and the
 * fixture's error list once it is gone.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "wayvane/tunnel_setup.h"

namespace orvo::wayvane {
namespace {

using namespace std::chrono_literals;

// A provider that answers the apply the way a test tells it to.
class FakeHost : public TunnelSettingsHost {
public:
    // Accept and Refuse call the completion before setTunnelNetworkSettings returns, so the code
    // under test must cope with an answer that precedes its wait.
    enum class Answer { Accept, Refuse, Never, AcceptLaterFromAnotherThread };

    void setTunnelNetworkSettings(const platform::TunnelNetworkSettings& settings, Completion completion) override {
        // Recorded before answering, so a refused or unanswered attempt counts as applied too.
        applied.push_back(settings);
        switch (answer) {
        case Answer::Accept: completion(std::nullopt); break;
        case Answer::Refuse: completion(std::string("no permission")); break;
        case Answer::Never: held = std::move(completion); break;
        case Answer::AcceptLaterFromAnotherThread:
            // The completion is captured by copy, because the parameter is gone when the thread
            // calls it 20 ms later.
            late = std::thread([completion] {
                std::this_thread::sleep_for(20ms);
                completion(std::nullopt);
            });
            break;
        }
    }
    std::optional<int> packetFlowFileDescriptor() override { return packetFlowFd; }
    void writeLog(const std::string& message) override {
        std::lock_guard lock(mutex);
        lines.push_back(message);
    }
    ~FakeHost() override {
        // Destroying a std::thread that is still joinable ends the process, so the late answer is
        // waited for here.
        if (late.joinable()) late.join();
    }

    Answer answer = Answer::Accept;
    // Empty sends the code on to the scan; a set value, even a negative one, ends the search.
    std::optional<int> packetFlowFd;
    std::vector<platform::TunnelNetworkSettings> applied;
    Completion held;
    std::thread late;
    std::mutex mutex;
    std::vector<std::string> lines;
};

struct Fixture {
    std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>();
    std::vector<std::string> errors;
    int scanResult = -1;
    int scans = 0;

    // The callbacks capture `this`, so the fixture must outlive the TunnelSetUp it returns.
    TunnelSetUp setUp(std::chrono::milliseconds limit = 5s) {
        return TunnelSetUp(host, TunnelSetUp::Options{limit, [this](const std::string& l) { errors.push_back(l); },
                                                      [this] {
                                                          ++scans;
                                                          return scanResult;
                                                      }});
    }
};

TEST(TunnelSetUp, FailuresGiveMinusOneAndTheirLine) {
    struct Case {
        const char* name;
        std::string json;
        FakeHost::Answer answer;
        const char* line;  // the last line the provider logs
        bool applied;
    };
    // The two nesting rows pin the cap from both sides: 65 levels fail in the parser, while 64 get
    // through it and fail only because the root is an array.
    const std::vector<Case> cases = {
        {"not JSON", "{", FakeHost::Answer::Accept, "setUpTunnel: json parse failed: ", false},
        {"a bare number is no document", "42", FakeHost::Answer::Accept, "setUpTunnel: json parse failed: ", false},
        {"nested past the cap", std::string(65, '[') + std::string(65, ']'), FakeHost::Answer::Accept,
         "setUpTunnel: json parse failed: ", false},
        {"nested to the cap", std::string(64, '[') + std::string(64, ']'), FakeHost::Answer::Accept,
         "setUpTunnel: json root not object", false},
        {"array root", "[]", FakeHost::Answer::Accept, "setUpTunnel: json root not object", false},
        {"refused settings", "{}", FakeHost::Answer::Refuse,
         "setUpTunnel: setTunnelNetworkSettings failed: no permission", true},
        {"no descriptor anywhere", "{}", FakeHost::Answer::Accept, "setUpTunnel: no tunnel fd via KVC or scan", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.host->answer = c.answer;
        EXPECT_EQ(f.setUp().setUpTunnel(c.json), -1);
        ASSERT_FALSE(f.host->lines.empty());
        // rfind from position 0 can match only at the start, so this is a prefix test that leaves
        // the parser's own wording open.
        EXPECT_EQ(f.host->lines.back().rfind(c.line, 0), 0u) << f.host->lines.back();
        EXPECT_EQ(f.host->applied.size(), c.applied ? 1u : 0u);
        EXPECT_TRUE(f.errors.empty());
    }
}

TEST(TunnelSetUp, AppliesThenTakesThePacketFlowDescriptorBeforeAnyScan) {
    Fixture f;
    f.host->packetFlowFd = 7;
    f.scanResult = 9;
    EXPECT_EQ(f.setUp().setUpTunnel(R"({"autoRoute":true,"dnsServerAddress":"10.0.0.53"})"), 7);
    EXPECT_EQ(f.scans, 0);
    ASSERT_EQ(f.host->applied.size(), 1u);
    EXPECT_EQ(f.host->applied[0].tunnelRemoteAddress, "127.0.0.1");
    EXPECT_EQ(f.host->lines, (std::vector<std::string>{
                                 R"(setUpTunnel: applying network settings (mtu=1500, v4=false, v6=false, dns=["10.0.0.53"]))",
                                 "setUpTunnel: kvc fd=7"}));

    // A packet-flow descriptor is taken as it is, even negative: the caller fails the attempt.
    Fixture negative;
    negative.host->packetFlowFd = -5;
    EXPECT_EQ(negative.setUp().setUpTunnel("{}"), -5);
    EXPECT_EQ(negative.host->lines.back(), "setUpTunnel: kvc fd=-5");

    Fixture scanned;
    scanned.scanResult = 4;
    EXPECT_EQ(scanned.setUp().setUpTunnel("{}"), 4);
    EXPECT_EQ(scanned.host->lines.back(), "setUpTunnel: scanned fd=4");
}

TEST(TunnelSetUp, AGoneProviderIsAnErrorLineOfItsOwn) {
    Fixture f;
    TunnelSetUp setUp = f.setUp();
    // This drops the last owner, which shows that the TunnelSetUp does not keep the provider
    // alive.
    f.host.reset();
    EXPECT_EQ(setUp.setUpTunnel("{}"), -1);
    EXPECT_EQ(f.errors, std::vector<std::string>{"setUpTunnel: provider gone"});
}

TEST(TunnelSetUp, TheWaitForTheApplyIsBounded) {
    Fixture f;
    f.host->answer = FakeHost::Answer::Never;
    // A descriptor is ready, so the -1 below can come only from the missing answer.
    f.host->packetFlowFd = 3;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(f.setUp(50ms).setUpTunnel("{}"), -1);
    EXPECT_GE(std::chrono::steady_clock::now() - started, 50ms);
    EXPECT_EQ(f.host->lines.back(), "setUpTunnel: setTunnelNetworkSettings gave no answer within 50 ms");
    // The platform answering after the attempt gave up touches nothing that is gone.
    ASSERT_TRUE(f.host->held);
    // The TunnelSetUp was a temporary and is already destroyed, so the completion may rely only on
    // state it keeps alive itself.
    f.host->held(std::nullopt);
    f.host->held(std::string("twice"));
}

TEST(TunnelSetUp, ACompletionFromAnotherThreadEndsTheWait) {
    Fixture f;
    f.host->answer = FakeHost::Answer::AcceptLaterFromAnotherThread;
    f.host->packetFlowFd = 11;
    // A wait that ran out would give -1, so 11 shows that the late answer was received.
    EXPECT_EQ(f.setUp().setUpTunnel("{}"), 11);
}

}  // namespace
}  // namespace orvo::wayvane
