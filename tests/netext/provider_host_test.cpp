// The extension's side in one process: a provider hosted on one end of a socket pair,
// and the test playing the runner on the other end.

#include "platform/netext/frame_codec.h"
#include "platform/netext/frame_link.h"
#include "platform/netext/packet_tunnel_provider_base.h"
#include "platform/netext/provider_frames.h"
#include "platform/netext/provider_host.h"
#include "tests/netext/log_capture.h"
#include "tests/netext/recording_applier.h"
#include "tests/support/run_task.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>
#include <QtCore/QtEndian>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

using namespace orvo::platform;
using orvo::test::LogCapture;
using orvo::test::waitUntil;
using Json = nlohmann::ordered_json;

namespace {

bool onMainThread() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }

// Records what the host calls and answers from worker threads, as a real provider may.
class ScriptedProvider : public PacketTunnelProviderBase {
public:
    // Destroying a joinable std::thread ends the process, and the workers read startError and
    // answerTwice through this, so they are joined here, before the members go.
    ~ScriptedProvider() override {
        for (auto &t : workers)
            if (t.joinable()) t.join();
    }

    // Runs under the mutex and leaves the answer to a worker or, with holdStart, to the test, so
    // the completion does not run inside the call. Protocol and options are copied here because
    // the tests check what was in place at the moment of the call.
    void startTunnel(const std::optional<QVariantMap> &options, StartCompletion completion) override {
        std::lock_guard lock(mutex);
        calls.push_back("start");
        allOnMain = allOnMain && onMainThread();
        startOptions = options;
        protocolAtStart = protocolConfiguration();
        if (options) {
            sentConfig = sentText(QStringLiteral("config"), options->value(QStringLiteral("config")).toString());
            sentForOther = sentText(QStringLiteral("config"), QStringLiteral("another text"));
            sentShort = sentText(QStringLiteral("other"), options->value(QStringLiteral("other")).toString());
        }
        if (holdStart) {
            heldStart = std::move(completion);
            return;
        }
        // startError and answerTwice are read on the worker without the mutex, so a test sets them
        // before it sends the start frame. The second answer comes from the same thread right
        // after the first and claims success.
        workers.emplace_back([this, completion] {
            completion(startError);
            if (answerTwice) completion(std::nullopt);
        });
    }
    // Recorded with the reason as a number: a stop frame with reason 1 gives "stop:1", and the
    // stop the host makes by itself when the runner has gone gives "stop:0".
    void stopTunnel(ProviderStopReason reason, std::function<void()> completion) override {
        std::lock_guard lock(mutex);
        calls.push_back("stop:" + std::to_string(int(reason)));
        allOnMain = allOnMain && onMainThread();
        if (holdStop) {
            heldStop = std::move(completion);
            return;
        }
        workers.emplace_back([completion] { completion(); });
    }
    // The content picks the outcome: "throw" leaves by exception, "none" is answered without data,
    // and other text comes back in upper case, so "hello" gives "HELLO".
    void handleAppMessage(const QByteArray &message, MessageCompletion completion) override {
        std::lock_guard lock(mutex);
        calls.push_back("message:" + message.toStdString());
        allOnMain = allOnMain && onMainThread();
        // Thrown after the call is recorded and before a worker exists, so the completion is not
        // called at all; the lock_guard frees the mutex as the exception passes.
        if (message == "throw") throw std::runtime_error("provider bug");
        workers.emplace_back([completion, message] { completion(message == "none" ? std::nullopt
                                                                                   : std::optional<QByteArray>(message.toUpper())); });
    }
    // Answered inside the call and with the mutex held. std::mutex is not recursive, so the
    // completion must not come back into a method here that locks it.
    void sleep(std::function<void()> completion) override {
        std::lock_guard lock(mutex);
        calls.push_back("sleep");
        completion();
    }
    void wake() override {
        std::lock_guard lock(mutex);
        calls.push_back("wake");
    }

    std::vector<std::string> callsSoFar() {
        std::lock_guard lock(mutex);
        return calls;
    }

    std::mutex mutex;
    std::vector<std::string> calls;
    std::vector<std::thread> workers;
    // Empty before a start and also after a start whose options were null; callsSoFar tells the
    // two apart.
    std::optional<QVariantMap> startOptions;
    std::optional<TunnelProviderProtocol> protocolAtStart;
    std::optional<QByteArray> sentConfig, sentForOther, sentShort;
    VpnErrorOpt startError;
    StartCompletion heldStart;
    std::function<void()> heldStop;
    bool holdStart = false;
    bool holdStop = false;
    bool answerTwice = false;
    // Each start, stop and message is ANDed in, so one call off the main thread leaves it false
    // for good; sleep and wake do not take part.
    bool allOnMain = true;
};

class ProviderHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        int fds[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        auto provider = std::make_unique<ScriptedProvider>();
        // The host takes ownership on the next line; this plain pointer is good for as long as
        // host_ lives.
        provider_ = provider.get();
        host_ = std::make_unique<ProviderHost>(fds[0], std::move(provider));
        host_->setOrphanStopLimit(std::chrono::milliseconds(200));
        // Every emission adds an entry, so comparing finished_ with {0} checks both the status and
        // that it came once.
        QObject::connect(host_.get(), &ProviderHost::finished, [this](int status) { finished_.push_back(status); });
        runnerFd_ = fds[1];
        // The link works on a duplicate and the fixture keeps runnerFd_ for raw writes. The host
        // sees the end of the stream only when both descriptors are closed.
        runner_ = std::make_unique<netext::FrameLink>(::dup(runnerFd_), QStringLiteral("the host"));
        runner_->setMessageHandler([this](const Json &header, const QByteArray &body) { frames_.emplace_back(header, body); });
    }
    // Dropping the host also destroys the provider and so joins its workers; provider_ must not be
    // used from then on. runnerFd_ is -1 when the runner has already left, which prevents a second
    // close of a number that may be in use again.
    void TearDown() override {
        runner_.reset();
        host_.reset();
        if (runnerFd_ >= 0) ::close(runnerFd_);
    }

    // Frames of the given type that the host sent so far.
    std::vector<std::pair<Json, QByteArray>> framesOf(const char *type) const {
        std::vector<std::pair<Json, QByteArray>> out;
        for (const auto &f : frames_)
            if (f.first["type"] == type) out.push_back(f);
        return out;
    }
    // The count covers frames since the test began, not new ones: waiting for a second reply after
    // a first takes 2.
    bool waitForFrame(const char *type, size_t count = 1) {
        return waitUntil([&] { return framesOf(type).size() >= count; });
    }
    // Gives up both descriptors of the runner's end, which is what the host notices. Afterwards
    // runner_ is null and raw writes have no descriptor, so a test can send nothing more.
    void runnerLeaves() {
        runner_.reset();
        ::close(runnerFd_);
        runnerFd_ = -1;
    }

    ScriptedProvider *provider_ = nullptr;
    std::unique_ptr<ProviderHost> host_;
    int runnerFd_ = -1;
    std::unique_ptr<netext::FrameLink> runner_;
    std::vector<std::pair<Json, QByteArray>> frames_;
    std::vector<int> finished_;
};

}  // namespace

// Walks one session from configure to the closing of the link; the provider's calls are compared
// as one list, so order and number are both checked.
TEST_F(ProviderHostTest, RelaysStartMessagesAndStopFromWorkerThreadsOnce) {
    LogCapture log;
    provider_->answerTwice = true;
    runner_->send(Json{{"type", "configure"},
                       {"protocol",
                        {{"providerBundleIdentifier", "org.orvo.test"},
                         {"serverAddress", "OrvoVPN"},
                         {"providerConfiguration", {{"config", "{}"}}}}}});
    runner_->send(Json{{"type", "start"}, {"options", {{"config", "text"}, {"n", 3}}}});
    ASSERT_TRUE(waitForFrame("started"));
    EXPECT_TRUE(framesOf("started")[0].first["error"].is_null());
    ASSERT_TRUE(provider_->protocolAtStart);
    EXPECT_EQ(provider_->protocolAtStart->serverAddress, QStringLiteral("OrvoVPN"));
    EXPECT_EQ(provider_->protocolAtStart->providerConfiguration->value(QStringLiteral("config")), QStringLiteral("{}"));
    ASSERT_TRUE(provider_->startOptions);
    EXPECT_EQ(provider_->startOptions->value(QStringLiteral("n")).toLongLong(), 3);

    // The id is the runner's own and comes back in the reply; it is what pairs an answer with its
    // message.
    runner_->send(Json{{"type", "message"}, {"id", 7}}, "hello");
    runner_->send(Json{{"type", "message"}, {"id", 8}}, "none");
    ASSERT_TRUE(waitForFrame("reply", 2));
    auto replies = framesOf("reply");
    // Each message is answered on a worker thread of its own, so the two replies may
    // arrive in either order; each must match its own message.
    ASSERT_EQ(replies.size(), 2u);
    if (replies[0].first["id"] == 8) std::swap(replies[0], replies[1]);
    EXPECT_EQ(replies[0].first["id"], 7);
    EXPECT_EQ(replies[0].first["hasData"], true);
    EXPECT_EQ(replies[0].second, "HELLO");
    EXPECT_EQ(replies[1].first["id"], 8);
    EXPECT_EQ(replies[1].first["hasData"], false);

    runner_->send(Json{{"type", "sleep"}, {"id", 9}});
    // wake has no answering frame here. That it ran between sleep and stop shows in the list of
    // calls compared after the stop.
    runner_->send(Json{{"type", "wake"}});
    ASSERT_TRUE(waitForFrame("slept"));
    EXPECT_EQ(framesOf("slept")[0].first["id"], 9);

    runner_->send(Json{{"type", "stop"}, {"reason", 1}});
    ASSERT_TRUE(waitForFrame("stopped"));
    EXPECT_EQ(provider_->callsSoFar(),
              (std::vector<std::string>{"start", "message:hello", "message:none", "sleep", "wake", "stop:1"}));
    EXPECT_TRUE(provider_->allOnMain);
    EXPECT_EQ(framesOf("started").size(), 1u);  // the second answer was dropped
    EXPECT_TRUE(log.contains(QStringLiteral("completed the start twice")));

    // Once the runner closes the link the host is done.
    EXPECT_TRUE(finished_.empty());
    runnerLeaves();
    ASSERT_TRUE(waitUntil([&] { return !finished_.empty(); }));
    EXPECT_EQ(finished_, std::vector<int>{0});
}

// The runner sends a start option that the saved provider configuration holds as it is
// only once, in the configuration; the provider still gets the whole options.
TEST_F(ProviderHostTest, StartOptionsLeftToTheProviderConfigurationAreTakenFromIt) {
    runner_->send(Json{{"type", "configure"},
                       {"protocol",
                        {{"providerBundleIdentifier", "org.orvo.test"},
                         {"serverAddress", "OrvoVPN"},
                         {"providerConfiguration", {{"config", "{\"big\":1}"}, {"other", "x"}}}}}});
    runner_->send(Json{{"type", "start"}, {"options", {{"n", 3}}}, {"optionsFromProtocol", {"config"}}});
    ASSERT_TRUE(waitForFrame("started"));
    EXPECT_TRUE(framesOf("started")[0].first["error"].is_null());
    ASSERT_TRUE(provider_->startOptions);
    // "other" is in the configuration as well but not named in optionsFromProtocol, so the map has
    // just two entries: "config" from the configuration and "n" from the frame, a JSON 3 that
    // arrives as qlonglong.
    EXPECT_EQ(*provider_->startOptions, (QVariantMap{{QStringLiteral("config"), QStringLiteral("{\"big\":1}")},
                                                     {QStringLiteral("n"), qlonglong(3)}}));
}

// A configuration of megabytes crosses in the frame's body; the provider may hand the
// bytes that came to its core rather than convert the string made of them back, and
// gets them only for that very text.
TEST_F(ProviderHostTest, TheProviderGetsTheLongTextsOfItsConfigurationAsTheyCame) {
    // Over 100 KiB, with one character of two UTF-8 bytes and one of three, so that the byte
    // comparison below also covers text outside ASCII.
    const std::string config = "{\"name\":\"\u00e9\u4e2d\",\"pad\":\"" + std::string(100 * 1024, 'p') + "\"}";
    const Json configure{{"type", "configure"},
                         {"protocol",
                          {{"providerBundleIdentifier", "org.orvo.test"},
                           {"serverAddress", "OrvoVPN"},
                           {"providerConfiguration", {{"config", config}, {"other", "x"}}}}}};
    const netext::HeaderAndBody parts = netext::moveLongTextsToBody(configure);
    ASSERT_FALSE(parts.body.isEmpty());
    ASSERT_TRUE(runner_->sendEncoded(netext::encodeFrame(QByteArray::fromStdString(parts.header), parts.body)));
    // nlohmann turns a list of bare strings into an array; only lists made of pairs that begin
    // with a string become objects.
    runner_->send(Json{{"type", "start"}, {"options", Json::object()}, {"optionsFromProtocol", {"config", "other"}}});
    ASSERT_TRUE(waitForFrame("started"));
    ASSERT_TRUE(provider_->startOptions);
    EXPECT_TRUE(provider_->startOptions->value(QStringLiteral("config")).toString() == QString::fromStdString(config));
    ASSERT_TRUE(provider_->sentConfig);
    EXPECT_TRUE(*provider_->sentConfig == QByteArray::fromStdString(config));
    // The bytes for "config" are there, yet asking with a text that differs from them must give
    // nothing.
    EXPECT_FALSE(provider_->sentForOther);
    EXPECT_FALSE(provider_->sentShort);  // short texts came in the header; nothing is kept of them
}

// The configuration has no values at all here, so "config" cannot be filled in. The host answers
// the start frame itself with an error, and the provider's call list stays empty.
TEST_F(ProviderHostTest, AStartNamingOptionsTheConfigurationLacksFailsWithoutStarting) {
    LogCapture log;
    runner_->send(Json{{"type", "configure"},
                       {"protocol", {{"providerBundleIdentifier", "org.orvo.test"}, {"providerConfiguration", nullptr}}}});
    runner_->send(Json{{"type", "start"}, {"options", Json::object()}, {"optionsFromProtocol", {"config"}}});
    ASSERT_TRUE(waitForFrame("started"));
    const Json error = framesOf("started")[0].first["error"];
    ASSERT_TRUE(error.is_object());
    EXPECT_EQ(error["description"], "The start options are incomplete: \"config\" is missing");
    EXPECT_TRUE(provider_->callsSoFar().empty());
    EXPECT_TRUE(log.contains(QStringLiteral("does not hold it")));
}

TEST_F(ProviderHostTest, ReportsAFailedStartWithTheProvidersError) {
    provider_->startError = VpnError{QStringLiteral("com.hestral.orvovpn"), -1, QStringLiteral("libvelkore Setup: denied")};
    runner_->send(Json{{"type", "start"}, {"options", nullptr}});
    ASSERT_TRUE(waitForFrame("started"));
    const Json error = framesOf("started")[0].first["error"];
    EXPECT_EQ(error, (Json{{"domain", "com.hestral.orvovpn"}, {"code", -1}, {"description", "libvelkore Setup: denied"}}));
    // Null options reach the provider as no map at all, not as an empty one.
    EXPECT_FALSE(provider_->startOptions);
}

TEST_F(ProviderHostTest, StopsTheTunnelWhenTheRunnerGoesAway) {
    runner_->send(Json{{"type", "start"}, {"options", nullptr}});
    ASSERT_TRUE(waitForFrame("started"));
    runnerLeaves();
    ASSERT_TRUE(waitUntil([&] { return !finished_.empty(); }));
    EXPECT_EQ(provider_->callsSoFar(), (std::vector<std::string>{"start", "stop:0"}));
}

TEST_F(ProviderHostTest, EndsWithoutAStopWhenNoTunnelWasStarted) {
    runnerLeaves();
    ASSERT_TRUE(waitUntil([&] { return !finished_.empty(); }));
    EXPECT_TRUE(provider_->callsSoFar().empty());
}

// Whether the start answered before the runner left or only while its stop was under
// way, the stop it leaves behind gets the whole limit, not the grace of a held start.
class OrphanedStopTest : public ProviderHostTest, public ::testing::WithParamInterface<bool> {};

TEST_P(OrphanedStopTest, EndsWithinTheLimitWhenTheOrphanedStopNeverFinishes) {
    const bool answeredBeforeLeaving = GetParam();
    LogCapture log;
    provider_->holdStart = !answeredBeforeLeaving;
    provider_->holdStop = true;
    // The times tell the two limits apart: the check after 1300 ms lies past the grace of 1000 and
    // short of the limit of 1600. A host that used the grace here would have finished by then.
    host_->setHeldStartGrace(std::chrono::milliseconds(1000));
    host_->setOrphanStopLimit(std::chrono::milliseconds(1600));
    runner_->send(Json{{"type", "start"}, {"options", nullptr}});
    // A held start sends no started frame, so the provider's call list is what shows that it was
    // reached; the frame is awaited only in the other case.
    ASSERT_TRUE(waitUntil([&] { return !provider_->callsSoFar().empty(); }));
    if (answeredBeforeLeaving) {
        ASSERT_TRUE(waitForFrame("started"));
    }
    runnerLeaves();
    ASSERT_TRUE(waitUntil([&] { return provider_->callsSoFar().size() == 2; }));
    if (!answeredBeforeLeaving) provider_->heldStart(std::nullopt);
    orvo::test::settle(std::chrono::milliseconds(1300));
    EXPECT_TRUE(finished_.empty());
    ASSERT_TRUE(waitUntil([&] { return !finished_.empty(); }, std::chrono::seconds(5)));
    EXPECT_EQ(finished_, std::vector<int>{0});
    EXPECT_EQ(provider_->callsSoFar(), (std::vector<std::string>{"start", "stop:0"}));
    EXPECT_TRUE(log.contains(QStringLiteral("did not stop in time")));
    EXPECT_FALSE(log.contains(QStringLiteral("still held")));
}

INSTANTIATE_TEST_SUITE_P(StartAnswered, OrphanedStopTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "BeforeTheRunnerLeft" : "DuringTheStop");
                         });

TEST_F(ProviderHostTest, ARunnerGoneDuringAHeldStartTakesTheSettingsDownAtOnceAndEndsWithoutTheStart) {
    LogCapture log;
    auto applier = std::make_shared<orvo::test::RecordingApplier>();
    provider_->setNetworkSettingsApplier(applier);
    // Blocks the calling thread until the completion runs, so the completion has to come from
    // another thread. The promise is a local taken by reference, which works because get() does
    // not return before the value is set.
    auto apply = [this] {
        std::promise<VpnErrorOpt> done;
        TunnelNetworkSettings settings;
        settings.tunnelRemoteAddress = "127.0.0.1";
        provider_->setTunnelNetworkSettings(settings, [&done](VpnErrorOpt e) { done.set_value(e); });
        return done.get_future().get();
    };
    // The start has put its settings in force and then sits in the core; its stop
    // can only come after it, long after the orphan limit.
    provider_->holdStart = true;
    provider_->holdStop = true;
    // The host must finish within the 10 s waited below, far short of the 60 s limit, so an end in
    // time can only be due to the grace of 300 ms.
    host_->setHeldStartGrace(std::chrono::milliseconds(300));
    host_->setOrphanStopLimit(std::chrono::seconds(60));
    runner_->send(Json{{"type", "start"}, {"options", nullptr}});
    ASSERT_TRUE(waitUntil([&] { return !provider_->callsSoFar().empty(); }));
    ASSERT_FALSE(apply());

    runnerLeaves();
    // The removal is awaited while both completions are still held, so it cannot depend on an
    // answer to either.
    ASSERT_TRUE(waitUntil([&] { return applier->removals() >= 1; }));
    EXPECT_FALSE(provider_->packetFlow().socketFileDescriptor());
    EXPECT_EQ(provider_->callsSoFar(), (std::vector<std::string>{"start", "stop:0"}));
    // The start goes on and tries again: nothing is put back.
    const VpnErrorOpt refused = apply();
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->description.contains(QLatin1String("shut down"))) << refused->description.toStdString();
    // RecordingApplier records a request before it decides on it, so a count still at 1 shows that
    // the refused one did not get as far as the applier.
    EXPECT_EQ(applier->applied().size(), 1u);
    EXPECT_FALSE(provider_->packetFlow().socketFileDescriptor());

    // Neither the start nor the stop ever answers, and the host is done anyway.
    ASSERT_TRUE(waitUntil([&] { return !finished_.empty(); }, std::chrono::seconds(10)));
    EXPECT_EQ(finished_, std::vector<int>{0});
    EXPECT_TRUE(log.contains(QStringLiteral("still held")));
    EXPECT_FALSE(log.contains(QStringLiteral("did not stop in time")));
    EXPECT_FALSE(provider_->packetFlow().socketFileDescriptor());
    EXPECT_EQ(applier->applied().size(), 1u);
}

TEST_F(ProviderHostTest, RejectsGarbageAndOversizedFramesAndKeepsServing) {
    LogCapture log;
    // The descriptor shares its non-blocking mode with the test's link: wait when full.
    auto raw = [this](const QByteArray &bytes) {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(runnerFd_, bytes.constData() + done, size_t(bytes.size() - done));
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                pollfd p{runnerFd_, POLLOUT, 0};
                ::poll(&p, 1, 1000);
                continue;
            }
            ASSERT_GT(n, 0);
            done += n;
        }
    };
    auto u32 = [](quint32 v) {
        QByteArray out(4, '\0');
        qToBigEndian(v, out.data());
        return out;
    };
    // Built by hand: the first number counts what follows it, the second the header alone. 4 bytes
    // for the second number and 8 for "garbage!" make 12, so the lengths agree and just the JSON
    // is bad.
    raw(u32(12) + u32(8) + "garbage!");
    raw(netext::encodeFrame(R"({"type":"unheard-of"})"));
    raw(netext::encodeFrame(R"({"type":"message"})", "no id"));
    // The host reads on this thread, so the big frame goes from another one; the next
    // frame follows once it is fully written.
    const quint32 over = quint32(netext::kFrameLimit) + 10;
    std::atomic<bool> written{false};
    std::thread writer([&] {
        raw(u32(over) + QByteArray(int(over), '\0'));
        written = true;
    });
    const bool bigWritten = waitUntil([&] { return written.load(); });
    // Joined before the check, as leaving the test with a joinable std::thread would end the
    // process.
    writer.join();
    ASSERT_TRUE(bigWritten);
    runner_->send(Json{{"type", "message"}, {"id", 1}}, "still there");
    ASSERT_TRUE(waitForFrame("reply"));
    EXPECT_EQ(framesOf("reply")[0].second, "STILL THERE");
    EXPECT_TRUE(log.contains(QStringLiteral("exceeds the limit")));
    EXPECT_TRUE(log.contains(QStringLiteral("not valid JSON")));
    EXPECT_TRUE(log.contains(QStringLiteral("unknown type \"unheard-of\"")));
    EXPECT_TRUE(log.contains(QStringLiteral("without an id")));

    // A provider that throws answers with no data and the host goes on.
    runner_->send(Json{{"type", "message"}, {"id", 2}}, "throw");
    // The first reply still counts, hence 2. The provider threw before it made a worker, so this
    // reply is the host's own.
    ASSERT_TRUE(waitForFrame("reply", 2));
    EXPECT_EQ(framesOf("reply")[1].first["hasData"], false);
    EXPECT_TRUE(finished_.empty());
}

// Works on the provider alone, without host or frames, through four steps on the same object: no
// applier, an applier that accepts, the same one refusing, and removal.
TEST(PacketTunnelProviderBaseTest, AppliesSettingsOnAWorkerAndExposesTheDescriptor) {
    ScriptedProvider provider;
    auto applier = std::make_shared<orvo::test::RecordingApplier>();
    TunnelNetworkSettings settings;
    settings.tunnelRemoteAddress = "127.0.0.1";
    settings.mtu = 1500;

    auto applyAndWait = [&](std::optional<TunnelNetworkSettings> s) {
        std::promise<std::pair<VpnErrorOpt, std::thread::id>> done;
        provider.setTunnelNetworkSettings(s, [&done](VpnErrorOpt error) {
            done.set_value({error, std::this_thread::get_id()});
        });
        // Blocking here is what the extension does; the completion must not need this thread.
        auto future = done.get_future();
        EXPECT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        return future.get();
    };

    // Without an applier nothing is applied.
    auto [missing, missingThread] = applyAndWait(settings);
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->description.contains(QLatin1String("no network settings applier")));
    EXPECT_FALSE(provider.packetFlow().socketFileDescriptor());

    provider.setNetworkSettingsApplier(applier);
    auto [ok, okThread] = applyAndWait(settings);
    EXPECT_FALSE(ok);
    EXPECT_NE(okThread, std::this_thread::get_id());
    ASSERT_EQ(applier->applied().size(), 1u);
    EXPECT_EQ(applier->applied()[0], settings);
    const auto fd = provider.packetFlow().socketFileDescriptor();
    ASSERT_TRUE(fd);
    EXPECT_EQ(*fd, applier->fileDescriptor());
    EXPECT_GE(*fd, 0);

    applier->refuseWith("the device is busy");
    auto [refused, refusedThread] = applyAndWait(settings);
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->description.contains(QLatin1String("the device is busy")));

    // No settings means take them out. The refusal set above is still in force, but only apply
    // looks at it, so the removal succeeds and the descriptor goes.
    auto [removed, removedThread] = applyAndWait(std::nullopt);
    EXPECT_FALSE(removed);
    EXPECT_EQ(applier->removals(), 1);
    EXPECT_FALSE(provider.packetFlow().socketFileDescriptor());
}

// The settings are applied before the start frame, straight through the provider. By the time the
// runner has the stopped frame they must have been removed once, though the scripted stopTunnel
// does nothing about them.
TEST_F(ProviderHostTest, TakesTheSettingsOutAfterTheStop) {
    auto applier = std::make_shared<orvo::test::RecordingApplier>();
    provider_->setNetworkSettingsApplier(applier);
    std::promise<VpnErrorOpt> applied;
    TunnelNetworkSettings settings;
    settings.tunnelRemoteAddress = "127.0.0.1";
    provider_->setTunnelNetworkSettings(settings, [&applied](VpnErrorOpt e) { applied.set_value(e); });
    ASSERT_FALSE(applied.get_future().get());
    ASSERT_TRUE(provider_->packetFlow().socketFileDescriptor());
    runner_->send(Json{{"type", "start"}, {"options", nullptr}});
    runner_->send(Json{{"type", "stop"}, {"reason", 1}});
    ASSERT_TRUE(waitForFrame("stopped"));
    EXPECT_EQ(applier->removals(), 1);
    EXPECT_FALSE(provider_->packetFlow().socketFileDescriptor());
}
