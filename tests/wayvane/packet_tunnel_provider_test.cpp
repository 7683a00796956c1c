// The provider in this process, against a scripted core: the start's steps and
// their order, the attempts and their waits, the stop, sleep and wake.

#include "wayvane/packet_tunnel_provider.h"

#include "tests/netext/recording_applier.h"
#include "tests/support/run_task.h"
#include "tests/support/temp_dir.h"
#include "wayvane/file_logger.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <future>
#include <mutex>
#include <set>

namespace orvo::wayvane {
namespace {

using namespace std::chrono_literals;
using platform::VpnErrorOpt;

// What one attempt of the core does.
enum class Fail { None, OptionsError, NoOptions, BadOptions, NewServiceWithReason, NewServiceNoReason, StartError };

// A core whose answers a test scripts, and which records every call.
struct FakeCore {
    // Guards the state below, since the provider runs a start on a thread other than the test's.
    // It is not recursive: a function that holds it must not call record or text, which lock it
    // themselves.
    std::mutex mutex;
    // One entry per call: the function's name, then a space and its arguments if it records any.
    // callNames and count depend on this form.
    std::vector<std::string> calls;
    // Empty means that the call succeeds; a text is returned as its error.
    std::optional<std::string> setupError;
    std::optional<std::string> redirectError;
    std::optional<std::string> closeError;
    std::deque<Fail> attempts;  // one per GetTunnelOptions; none left: success
    // The outcome taken by the latest GetTunnelOptions. NewService, the last-error call and
    // ServiceStart read it to decide whether to fail, so an attempt has to begin with
    // GetTunnelOptions.
    Fail current = Fail::None;
    // Goes into the error text, so a test can tell which attempt an error came from, as in "no
    // options #10".
    int attemptNumber = 0;
    bool needWifi = false;
    // Starts at 1 because 0 from NewService stands for failure.
    std::int64_t nextId = 1;
    // Services created and not yet closed. TearDown expects none left.
    std::set<std::int64_t> open;
    std::vector<std::int32_t> descriptors;
    PlatformInterface *lastTable = nullptr;
    std::string lastConfiguration;
    int outstanding = 0;  // texts handed out and not yet released
    // When set, ServiceStart waits until it is released.
    bool holdStart = false;
    // Set once the core is inside ServiceStart, so a test can wait for that moment before it acts.
    bool startEntered = false;
    std::condition_variable startGate;

    void record(std::string call) {
        std::lock_guard lock(mutex);
        calls.push_back(std::move(call));
    }
    // Returns a malloc'd copy, as strdup does, which fakeFreeString releases with free.
    // outstanding goes up here and down there, so a text that is never released leaves it above 0.
    char *text(const std::string &value) {
        std::lock_guard lock(mutex);
        ++outstanding;
        return ::strdup(value.c_str());
    }
    // Returns a copy, so the caller can look through it without the lock while further calls come
    // in.
    std::vector<std::string> recorded() {
        std::lock_guard lock(mutex);
        return calls;
    }
    // Matches the start of an entry: "ServiceClose" counts closes of any service, "ServiceClose 1"
    // those whose id begins with 1.
    int count(const std::string &prefix) {
        std::lock_guard lock(mutex);
        return int(std::count_if(calls.begin(), calls.end(), [&](const std::string &c) { return c.rfind(prefix, 0) == 0; }));
    }
    // The flag changes under the mutex that the waiter checks it with, so the wake-up cannot be
    // lost between its check and its wait.
    void releaseStart() {
        std::lock_guard lock(mutex);
        holdStart = false;
        startGate.notify_all();
    }
};

// The core's interface is plain C functions without a context argument, so the fakes reach the
// current test's core through this pointer. It is set in SetUp and cleared in TearDown, and no
// fake may run outside that span.
FakeCore *g_core = nullptr;

extern "C" {
static void fakeClearServiceError() { g_core->record("ClearServiceError"); }
// Null means success. The arguments are joined with "|", so a test can compare all five in one
// string.
static char *fakeSetup(const char *base, const char *working, const char *temporary, int32_t a, int32_t b) {
    g_core->record(std::string("Setup ") + base + "|" + working + "|" + temporary + "|" + std::to_string(a) + "|" +
                   std::to_string(b));
    return g_core->setupError ? g_core->text(*g_core->setupError) : nullptr;
}
static char *fakeRedirectStderr(const char *path) {
    g_core->record(std::string("RedirectStderr ") + path);
    return g_core->redirectError ? g_core->text(*g_core->redirectError) : nullptr;
}
static void fakeSetMemoryLimit(int32_t value) { g_core->record("SetMemoryLimit " + std::to_string(value)); }
// Takes the next scripted outcome and plays the part of it that belongs to this call. Outcomes
// that fail later, in NewService or ServiceStart, look like success here.
static char *fakeGetTunnelOptions(const char *configuration, int32_t mode, char **options) {
    g_core->record("GetTunnelOptions " + std::to_string(mode));
    Fail fail = Fail::None;
    int number = 0;
    {
        // The lock is held just for this block, because text() below takes the same mutex and
        // would deadlock.
        std::lock_guard lock(g_core->mutex);
        g_core->lastConfiguration = configuration;
        if (!g_core->attempts.empty()) {
            fail = g_core->attempts.front();
            g_core->attempts.pop_front();
        }
        g_core->current = fail;
        number = ++g_core->attemptNumber;
    }
    *options = nullptr;
    // There are three ways to fail here: an error text, neither error nor options, and options
    // that are a JSON array where an object is expected. In the last case the call itself succeeds
    // and the failure comes when the tunnel is set up.
    switch (fail) {
    case Fail::OptionsError: return g_core->text("no options #" + std::to_string(number));
    case Fail::NoOptions: return nullptr;
    case Fail::BadOptions: *options = g_core->text("[]"); return nullptr;
    default: *options = g_core->text("{}"); return nullptr;
    }
}
// A failing call returns 0 and uses up no id, so ids count the services really made. The
// descriptor is noted before the failure check, so failed attempts are in the list too.
static int64_t fakeNewService(const char *, int32_t fd, PlatformInterface *table) {
    g_core->record("NewService");
    std::lock_guard lock(g_core->mutex);
    g_core->descriptors.push_back(fd);
    g_core->lastTable = table;
    if (g_core->current == Fail::NewServiceWithReason || g_core->current == Fail::NewServiceNoReason) return 0;
    const std::int64_t id = g_core->nextId++;
    g_core->open.insert(id);
    return id;
}
// Gives a reason for just one of the two NewService failures. For the other it returns null, and
// the provider has to fall back to "unknown error".
static char *fakeLastError() {
    g_core->record("LibvelkoreGetLastError");
    Fail current;
    {
        std::lock_guard lock(g_core->mutex);
        current = g_core->current;
    }
    return current == Fail::NewServiceWithReason ? g_core->text("no room for a service") : nullptr;
}
// Can be held inside the call to imitate a slow core. While it waits the condition variable gives
// up the mutex, so other calls and the test can still use the core.
static char *fakeServiceStart(int64_t id) {
    g_core->record("ServiceStart " + std::to_string(id));
    Fail current;
    {
        std::unique_lock lock(g_core->mutex);
        g_core->startEntered = true;
        g_core->startGate.wait(lock, [] { return !g_core->holdStart; });
        current = g_core->current;
    }
    return current == Fail::StartError ? g_core->text("service would not start") : nullptr;
}
static bool fakeNeedWifi(int64_t id) {
    g_core->record("ServiceNeedWIFIState " + std::to_string(id));
    return g_core->needWifi;
}
// The service leaves the open set even when an error is returned, so a failing close does not trip
// the check in TearDown.
static char *fakeServiceClose(int64_t id) {
    g_core->record("ServiceClose " + std::to_string(id));
    {
        std::lock_guard lock(g_core->mutex);
        g_core->open.erase(id);
    }
    return g_core->closeError ? g_core->text(*g_core->closeError) : nullptr;
}
static void fakeServicePause(int64_t id) { g_core->record("ServicePause " + std::to_string(id)); }
static void fakeServiceWake(int64_t id) { g_core->record("ServiceWake " + std::to_string(id)); }
static int32_t fakeUpdateDefaultInterface(int64_t, const char *, int32_t, bool, bool) { return 0; }
// Null was never counted by text(), so it must not lower the count.
static void fakeFreeString(char *text) {
    if (!text) return;
    {
        std::lock_guard lock(g_core->mutex);
        --g_core->outstanding;
    }
    std::free(text);
}
}

// The braces zero every entry first, so a function not assigned below is a null pointer and not a
// stray one.
VelkoreFunctions fakeFunctions() {
    VelkoreFunctions f{};
    f.ClearServiceError = fakeClearServiceError;
    f.Setup = fakeSetup;
    f.RedirectStderr = fakeRedirectStderr;
    f.SetMemoryLimit = fakeSetMemoryLimit;
    f.GetTunnelOptions = fakeGetTunnelOptions;
    f.NewService = fakeNewService;
    f.LibvelkoreGetLastError = fakeLastError;
    f.ServiceStart = fakeServiceStart;
    f.ServiceNeedWIFIState = fakeNeedWifi;
    f.ServiceClose = fakeServiceClose;
    f.ServicePause = fakeServicePause;
    f.ServiceWake = fakeServiceWake;
    f.LibvelkoreUpdateDefaultInterface = fakeUpdateDefaultInterface;
    f.FreeString = fakeFreeString;
    return f;
}

// Lines from any thread.
struct Lines {
    // The logger and the provider add lines from their own threads while the test reads.
    std::mutex mutex;
    QStringList lines;
    void add(const QString &line) {
        std::lock_guard lock(mutex);
        lines.append(line);
    }
    QStringList all() {
        std::lock_guard lock(mutex);
        return lines;
    }
    // Matches a whole line exactly, not a part of one. The search runs on a copy, outside the
    // lock.
    bool has(const QString &line) { return all().contains(line); }
};

// The two configurations differ, so the text that reaches the core shows whether it came from the
// handoff or from the stored defaults.
const QString kConfig = QStringLiteral(R"({"inbounds":[{"type":"tun"}]})");
const QString kStored = QStringLiteral(R"({"stored":true})");

// Options with a "config" entry make a start a handoff start; starting with nullopt is the other
// mode.
QVariantMap handoffOptions(const QVariant &config = kConfig) { return {{QStringLiteral("config"), config}}; }

// Runs a real provider and a real FileLogger over a scripted core, a recording applier and a
// temporary directory. Everything the provider would ask of the system comes through the
// environment built in makeProvider, so a test changes a member here and then starts or stops the
// provider.
class ProviderTest : public ::testing::Test {
public:
    // The order matters: the fakes need g_core, and makeProvider hands the logger's address to the
    // provider, so the logger has to exist first.
    void SetUp() override {
        g_core = &core;
        ASSERT_TRUE(QDir().mkpath(containerPath()));
        logger = std::make_unique<FileLogger>(loggerOptions());
        makeProvider();
    }

    // The provider goes first, while g_core still points at the core, because its destruction may
    // still call the fakes. After that the counts are final. A test that leaves a service running
    // fails here if nothing closed it.
    void TearDown() override {
        provider.reset();
        std::lock_guard lock(core.mutex);
        EXPECT_EQ(core.outstanding, 0) << "every text of the core is released";
        EXPECT_TRUE(core.open.empty()) << "no service is left open";
        g_core = nullptr;
    }

    QString containerPath() const { return temp.filePath(QStringLiteral("group")); }
    QString resourcesPath() const { return temp.filePath(QStringLiteral("bundle")); }
    // Opens the same ini file each time, so a value set by the test is seen by the provider and
    // the other way round.
    platform::SharedDefaults defaults() const { return platform::SharedDefaults(temp.filePath(QStringLiteral("defaults.ini"))); }

    FileLogger::Options loggerOptions() {
        FileLogger::Options options;
        // Looks at containerAvailable on each call, so a test can take the container away after
        // the logger was made.
        options.container = [this](const QString &) -> std::optional<QString> {
            if (!containerAvailable) return std::nullopt;
            return containerPath();
        };
        // Sorts the logger's output by its prefix: "[Velkore] [I] Starting tunnel" is kept in
        // service as "Starting tunnel", and anything without the prefix goes to loggerSystem
        // unchanged.
        options.systemLog = [this](int, const QString &text) {
            static const QString echo = QStringLiteral("[Velkore] [I] ");
            if (text.startsWith(echo)) service.add(text.mid(echo.size()));
            else loggerSystem.add(text);
        };
        options.now = [] { return QTime(12, 0); };
        options.version = std::nullopt;
        return options;
    }

    // Builds a new provider over the members below. Tests with several cases call it again after
    // provider.reset(). The callbacks hold this, so the provider must not outlive the fixture.
    void makeProvider() {
        PacketTunnelProvider::Environment env;
        env.loadCore = [](std::string &) { return std::optional<CoreFunctions>(CoreFunctions{fakeFunctions(), nullptr}); };
        env.container = [this](const QString &groupId) -> std::optional<QString> {
            groupsAsked.add(groupId);
            if (!containerAvailable) return std::nullopt;
            return containerPath();
        };
        env.sharedDefaults = [this](const QString &groupId) -> std::optional<platform::SharedDefaults> {
            groupsAsked.add(groupId);
            return defaults();
        };
        env.temporaryPath = [this] { return temp.filePath(QStringLiteral("tmp")); };
        env.systemLog = [this](const QString &line) { system.add(line); };
        // A plain pointer: the logger stays owned by the fixture and must live longer than the
        // provider.
        env.serviceLog = logger.get();
        env.bundleResources = resourcesPath();
        // Notes the wait the provider asked for and gives back the one it is to use. The nine
        // waits of a start that keeps failing add up to 22.5 s, but take about 9 ms at the default
        // scale.
        env.scale = [this](std::chrono::milliseconds wait) {
            std::lock_guard lock(waitsLock);
            waits.push_back(wait);
            return waitScale;
        };
        env.settingsApplyLimit = 5s;
        env.makeMonitor = [] { return std::unique_ptr<PathMonitor>(); };
        env.scanForTunnel = [] { return -1; };
        // Just notes the status and returns, so the test process lives on where a real one would
        // end.
        env.exitProcess = [this](int status) { exitStatus = status; };
        provider = PacketTunnelProvider::create(std::move(env));
        // The same applier serves each provider of a test, so its counts run on across calls of
        // makeProvider.
        provider->setNetworkSettingsApplier(applier);
    }

    // Starts and waits for the outcome. An empty result means success, which is why tests write
    // EXPECT_FALSE(start(...)) for a start that works. The promise is shared with the completion
    // because that may still come after this function has given up.
    VpnErrorOpt start(const std::optional<QVariantMap> &options) {
        auto done = std::make_shared<std::promise<VpnErrorOpt>>();
        provider->startTunnel(options, [done](VpnErrorOpt error) { done->set_value(error); });
        auto future = done->get_future();
        // On a timeout the returned nullopt looks like success; the failure recorded here is what
        // makes the test fail.
        if (future.wait_for(20s) != std::future_status::ready) {
            ADD_FAILURE() << "the start did not complete";
            return std::nullopt;
        }
        return future.get();
    }

    // Starts without waiting; the future gives the start's outcome.
    std::future<VpnErrorOpt> startLater(const std::optional<QVariantMap> &options) {
        // The promise is shared because this function returns before the completion has been
        // called.
        auto done = std::make_shared<std::promise<VpnErrorOpt>>();
        provider->startTunnel(options, [done](VpnErrorOpt error) { done->set_value(error); });
        return done->get_future();
    }

    // True when the stop called its completion; false when it ended the process instead.
    bool stop(platform::ProviderStopReason reason = platform::ProviderStopReason::UserInitiated) {
        // Shared, since the wait below can end through exitStatus while the provider still holds
        // the completion.
        auto completed = std::make_shared<std::atomic<bool>>(false);
        provider->stopTunnel(reason, [completed] { *completed = true; });
        // Ends on whichever comes first: the completion, an exit status, or ten seconds. A status
        // left by an earlier stop would end it at once, so a test that goes on after such a stop
        // sets exitStatus back to -1.
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (!*completed && exitStatus < 0 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
        EXPECT_TRUE(*completed || exitStatus >= 0) << "the stop finished";
        return *completed;
    }

    // Empty when no status has been written, which is how tests see that a failed start left none.
    std::optional<QString> storedStatus() const { return defaults().string(PacketTunnelProvider::kStatusKey); }

    // Puts two files where the provider looks for bundled rule sets; the log line "2 bundled
    // rule-set(s) in place" counts them.
    void addBundledRuleSets() {
        ASSERT_TRUE(QDir().mkpath(resourcesPath() + QStringLiteral("/rules")));
        for (const char *name : {"one.srs", "two.srs"}) {
            QFile file(resourcesPath() + QStringLiteral("/rules/") + QLatin1String(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("SRS rules");
        }
    }

    // Taken under the lock, since the provider asks for its waits from the thread that runs the
    // start.
    std::vector<std::chrono::milliseconds> waitsAsked() {
        std::lock_guard lock(waitsLock);
        return waits;
    }

    // Members are destroyed in reverse order. The directory is declared first, so it is removed
    // only after the logger and the provider that use it are gone.
    test::TempDir temp;
    FakeCore core;
    bool containerAvailable = true;
    // service: the service log as the logger echoes it; system: the provider's own system-log
    // lines; loggerSystem: the logger's other system-log lines.
    Lines service, system, loggerSystem, groupsAsked;
    std::mutex waitsLock;
    std::vector<std::chrono::milliseconds> waits;
    // Read when a wait begins, so a test has to set it before the start.
    std::chrono::milliseconds waitScale = 1ms;
    std::atomic<int> exitStatus{-1};  // the status the process would end with; -1 while it runs
    std::unique_ptr<FileLogger> logger;
    std::shared_ptr<test::RecordingApplier> applier = std::make_shared<test::RecordingApplier>();
    std::unique_ptr<PacketTunnelProvider> provider;
};

// Keeps the part before the first space: "Setup a|b" becomes "Setup". For a call without arguments
// find gives npos, and substr then returns the whole text.
std::vector<std::string> callNames(const std::vector<std::string> &calls) {
    std::vector<std::string> names;
    for (const auto &call : calls) names.push_back(call.substr(0, call.find(' ')));
    return names;
}

using Names = std::vector<std::string>;

TEST_F(ProviderTest, StartWithoutHandoffUsesTheStoredConfigurationAndSetsAMemoryLimit) {
    // With no handoff the configuration comes from the shared defaults, so it must be there before
    // the start.
    ASSERT_TRUE(defaults().setValue(PacketTunnelProvider::kConfigKey, kStored));
    // The files are offered although this mode must not copy them; the check near the end would
    // prove nothing without them.
    addBundledRuleSets();

    EXPECT_FALSE(start(std::nullopt));

    // Compares the full list, so a missing, repeated or reordered call fails the test. It also
    // means that the last-error function is not called when NewService succeeds.
    const auto calls = core.recorded();
    EXPECT_EQ(callNames(calls), (Names{"ClearServiceError", "Setup", "RedirectStderr", "SetMemoryLimit",
                                       "GetTunnelOptions", "NewService", "ServiceStart", "ServiceNeedWIFIState"}));
    const std::string base = containerPath().toStdString();
    EXPECT_EQ(calls[1], "Setup " + base + "|" + base + "/working|" + temp.filePath("tmp").toStdString() + "|0|0");
    EXPECT_EQ(calls[2], "RedirectStderr " + base + "/stderr.log");
    EXPECT_EQ(calls[3], "SetMemoryLimit 1");
    EXPECT_EQ(calls[4], "GetTunnelOptions 1");
    EXPECT_EQ(core.lastConfiguration, kStored.toStdString());
    ASSERT_EQ(core.descriptors.size(), 1u);
    EXPECT_GE(core.descriptors[0], 0);  // the applier's descriptor, through the packet flow
    // The tunnel's settings are applied once for the single attempt.
    EXPECT_EQ(applier->applied().size(), 1u);

    EXPECT_EQ(provider->serviceId(), 1);
    EXPECT_TRUE(provider->hasPlatformInterface());
    // The table handed to NewService must belong to the platform interface that is current, as the
    // core calls back through it.
    EXPECT_EQ(core.lastTable, ServicePlatformInterface::current()->table());
    EXPECT_FALSE(provider->handoff());
    EXPECT_EQ(storedStatus(), QStringLiteral("STARTED"));
    EXPECT_EQ(system.all().value(0), QStringLiteral("[PacketTunnelProvider] startTunnel called"));
    EXPECT_TRUE(service.has(QStringLiteral("Starting tunnel")));
    EXPECT_TRUE(service.has(QStringLiteral("Service started successfully after 1 attempt(s)")));
    // Without a handoff: no relay, no rule sets, and the extension's own group.
    EXPECT_FALSE(logger->relay().isEnabled());
    EXPECT_FALSE(QFileInfo::exists(containerPath() + QStringLiteral("/working/rules")));
    for (const QString &group : groupsAsked.all()) EXPECT_EQ(group, QStringLiteral("group.com.hestral.orvovpn"));

    // Without a handoff the stop calls its completion and the process goes on. It is also needed
    // to close the service before TearDown looks for open ones.
    EXPECT_TRUE(stop());
}

TEST_F(ProviderTest, StartWithHandoffSeedsRuleSetsTurnsTheRelayOnAndIgnoresTheStoredConfiguration) {
    // A stored configuration is present as well, so the check on lastConfiguration shows that the
    // handoff wins.
    ASSERT_TRUE(defaults().setValue(PacketTunnelProvider::kConfigKey, kStored));
    addBundledRuleSets();
    // The provider has to ask for this after the service has started, and answers with the WiFi
    // line expected below.
    core.needWifi = true;

    EXPECT_FALSE(start(handoffOptions()));

    // The same sequence as without a handoff, except that SetMemoryLimit is not called.
    EXPECT_EQ(callNames(core.recorded()), (Names{"ClearServiceError", "Setup", "RedirectStderr", "GetTunnelOptions",
                                                 "NewService", "ServiceStart", "ServiceNeedWIFIState"}));
    EXPECT_EQ(core.lastConfiguration, kConfig.toStdString());
    ASSERT_TRUE(provider->handoff());
    EXPECT_EQ(provider->handoff()->config(), kConfig);
    EXPECT_TRUE(logger->relay().isEnabled());
    const QString working = containerPath() + QStringLiteral("/working");
    EXPECT_TRUE(QFileInfo::exists(working + QStringLiteral("/rules/one.srs")));
    EXPECT_TRUE(QFileInfo::exists(working + QStringLiteral("/rules/two.srs")));

    const QStringList lines = service.all();
    const QStringList expected = {
        QStringLiteral("Starting tunnel"),
        QStringLiteral("System extension mode: working dir ") + working,
        QStringLiteral("System extension mode: 2 bundled rule-set(s) in place"),
        QStringLiteral("Service started successfully after 1 attempt(s)"),
        QStringLiteral("WiFi state requested but not available"),
    };
    // These checks must come before the order checks: indexOf gives -1 for a missing line, and
    // that would pass as earlier than any other.
    for (const QString &line : expected) EXPECT_TRUE(lines.contains(line)) << line.toStdString();
    EXPECT_LT(lines.indexOf(expected[0]), lines.indexOf(expected[1]));
    EXPECT_LT(lines.indexOf(expected[1]), lines.indexOf(expected[2]));
    // The relay holds the start from its first line on.
    const LogRelay::Slice held = logger->relay().relaySince(0);
    // Asserted because first() must not be called on an empty list.
    ASSERT_FALSE(held.lines.isEmpty());
    EXPECT_TRUE(held.lines.first().endsWith(QStringLiteral("Starting tunnel")));
    EXPECT_EQ(storedStatus(), QStringLiteral("STARTED"));

    // With a handoff the stop ends the process and never completes; the tunnel's
    // settings are taken down before it ends.
    EXPECT_FALSE(stop());
    EXPECT_EQ(exitStatus, 0);
    EXPECT_EQ(applier->removals(), 1);
    EXPECT_EQ(storedStatus(), QStringLiteral("STOPPED"));
    EXPECT_TRUE(service.has(QStringLiteral("System extension mode: exiting the extension process with the session")));
}

// Runs the start into each of its early failures in turn. The list of recorded calls shows where
// it stopped, so a step moved before or after another changes the expected names.
TEST_F(ProviderTest, AFailedStepEndsTheStartWithItsErrorAndGoesNoFurther) {
    struct Case {
        const char *name;
        // Receives the fixture, so a case can change the core or the container before the new
        // provider is made.
        std::function<void(ProviderTest &)> arrange;
        std::optional<QVariantMap> options;
        QString error;
        Names calls;
        // True just for the missing configuration: the platform interface is made after the steps
        // that the other cases fail in.
        bool platformInterface;
        QString serviceLine;  // logged to the service log, or empty
        QString systemLine;   // logged to the system log, or empty
    };
    const QString rejected = QStringLiteral("System extension handoff: handoff carries an empty config");
    // The calls grow from case to case in the order of the steps: handoff and container are
    // checked before Setup, Setup before RedirectStderr, and the stored configuration is looked up
    // after the memory limit.
    const std::vector<Case> cases = {
        {"the handoff carries an empty config", [](ProviderTest &) {}, handoffOptions(QString()), rejected,
         Names{"ClearServiceError"}, false, {},
         QStringLiteral("[PacketTunnelProvider] rejected system extension handoff: ") + rejected},
        {"no app-group container", [](ProviderTest &t) { t.containerAvailable = false; }, handoffOptions(),
         QStringLiteral("Failed to get App Group container"), Names{"ClearServiceError"}, false, {}, {}},
        {"Setup fails", [](ProviderTest &t) { t.core.setupError = "disk full"; }, handoffOptions(),
         QStringLiteral("libvelkore Setup: disk full"), Names{"ClearServiceError", "Setup"}, false, {}, {}},
        {"RedirectStderr fails", [](ProviderTest &t) { t.core.redirectError = "read-only"; }, std::nullopt,
         QStringLiteral("libvelkore RedirectStderr: read-only"), Names{"ClearServiceError", "Setup", "RedirectStderr"},
         false, {}, {}},
        {"no handoff and no stored configuration", [](ProviderTest &) {}, std::nullopt,
         QStringLiteral("No configuration found"), Names{"ClearServiceError", "Setup", "RedirectStderr", "SetMemoryLimit"},
         true, QStringLiteral("Error: No configuration found"), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The old provider is destroyed before the records are cleared, so nothing of the previous
        // case can add to them.
        provider.reset();
        core.calls.clear();
        core.setupError.reset();
        core.redirectError.reset();
        // Undoes what the container case changed; the errors above are cleared for the same
        // reason.
        containerAvailable = true;
        service.lines.clear();
        loggerSystem.lines.clear();
        system.lines.clear();
        c.arrange(*this);
        makeProvider();

        const VpnErrorOpt error = start(c.options);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain, QStringLiteral("com.hestral.orvovpn"));
        EXPECT_EQ(error->code, -1);
        EXPECT_EQ(error->description, c.error);
        EXPECT_EQ(callNames(core.recorded()), c.calls);
        EXPECT_EQ(provider->hasPlatformInterface(), c.platformInterface);
        if (!c.serviceLine.isEmpty()) {
            EXPECT_TRUE(service.has(c.serviceLine));
        }
        if (!c.systemLine.isEmpty()) {
            EXPECT_TRUE(system.has(c.systemLine));
        }
        // The defaults are not cleared between cases, so a status written by one case would also
        // be found in the later ones.
        EXPECT_FALSE(storedStatus()) << "a failed start writes no status";
    }
}

// The same message has to appear twice by different routes: as the logger's own complaint, in
// loggerSystem, and as the provider's error line, in service.
TEST_F(ProviderTest, WithoutAContainerTheErrorLineReachesOnlyTheSystemLog) {
    containerAvailable = false;
    const VpnErrorOpt error = start(handoffOptions());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description, QStringLiteral("Failed to get App Group container"));
    // The logger echoes every line to the system log; without a container that is all.
    EXPECT_TRUE(loggerSystem.has(QStringLiteral("[FileLogger] Failed to get App Group container")));
    EXPECT_TRUE(service.has(QStringLiteral("Error: Failed to get App Group container")));
    EXPECT_FALSE(QFileInfo::exists(containerPath() + QStringLiteral("/debug.log")));
    EXPECT_TRUE(logger->relay().relaySince(0).lines.isEmpty());
    EXPECT_EQ(callNames(core.recorded()), Names{"ClearServiceError"});
}

TEST_F(ProviderTest, TenFailedAttemptsWaitLongerEachTimeAndEndWithTheTenthError) {
    // Exactly ten failures are scripted, and an eleventh attempt would succeed. A start that went
    // on too long would therefore return no error.
    for (int i = 0; i < 10; ++i) core.attempts.push_back(Fail::OptionsError);

    const VpnErrorOpt error = start(handoffOptions());

    ASSERT_TRUE(error);
    EXPECT_EQ(error->description, QStringLiteral("GetTunnelOptions: no options #10"));
    EXPECT_EQ(core.count("GetTunnelOptions"), 10);
    EXPECT_EQ(core.count("NewService"), 0);
    std::vector<std::chrono::milliseconds> expectedWaits;
    // 500, 1000 and so on up to 4500 ms. There is no tenth wait, as nothing follows the tenth
    // attempt.
    for (int k = 1; k <= 9; ++k) expectedWaits.push_back(std::chrono::milliseconds(500 * k));
    EXPECT_EQ(waitsAsked(), expectedWaits);

    QStringList expected;
    for (int k = 1; k <= 9; ++k) {
        // The first text has %1 twice, and arg() replaces both. For k = 1 the lines are "Attempt
        // 1/10 failed: GetTunnelOptions: no options #1, retrying..." and "Waiting 500ms before
        // attempt 2/10".
        expected << QStringLiteral("Attempt %1/10 failed: GetTunnelOptions: no options #%1, retrying...").arg(k)
                 << QStringLiteral("Waiting %1ms before attempt %2/10").arg(500 * k).arg(k + 1);
    }
    expected << QStringLiteral("All 10 attempts failed");
    // Keeps just the lines about attempts, so the other lines of a start can change without
    // breaking the exact comparison.
    QStringList attemptLines;
    for (const QString &line : service.all())
        if (line.startsWith(QLatin1String("Attempt")) || line.startsWith(QLatin1String("Waiting")) ||
            line.startsWith(QLatin1String("All ")))
            attemptLines << line;
    EXPECT_EQ(attemptLines, expected);
    EXPECT_EQ(provider->serviceId(), 0);
    EXPECT_FALSE(storedStatus());
    // Though no service ever ran, the stop after a handoff start still ends the process and must
    // close nothing.
    EXPECT_FALSE(stop(platform::ProviderStopReason::ProviderFailed));
    EXPECT_EQ(exitStatus, 0);
}

TEST_F(ProviderTest, EachKindOfFailedAttemptIsRetriedWithItsOwnDescription) {
    struct Case {
        const char *name;
        std::vector<Fail> failures;
        QString firstFailure;
    };
    // When the scripted failures are used up the core succeeds, so a list of n failures means n +
    // 1 attempts. The last case, with two, succeeds at the third.
    const std::vector<Case> cases = {
        {"the core gives an error", {Fail::OptionsError}, QStringLiteral("GetTunnelOptions: no options #1")},
        {"the core gives no options", {Fail::NoOptions}, QStringLiteral("GetTunnelOptions returned no options")},
        {"the tunnel cannot be set up", {Fail::BadOptions}, QStringLiteral("setUpTunnel returned -1")},
        {"NewService fails with a reason", {Fail::NewServiceWithReason},
         QStringLiteral("NewService returned 0: no room for a service")},
        {"NewService fails without a reason", {Fail::NewServiceNoReason},
         QStringLiteral("NewService returned 0: unknown error")},
        {"the service does not start", {Fail::StartError}, QStringLiteral("ServiceStart: service would not start")},
        {"success at the third attempt", {Fail::StartError, Fail::NoOptions},
         QStringLiteral("ServiceStart: service would not start")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        provider.reset();
        {
            // attemptNumber goes back to 0 so that each case can expect "#1". nextId runs on,
            // which is why the open service is compared with serviceId() and not with a fixed
            // number.
            std::lock_guard lock(core.mutex);
            core.calls.clear();
            core.attempts.assign(c.failures.begin(), c.failures.end());
            core.attemptNumber = 0;
        }
        service.lines.clear();
        // The stop of the previous case left a status behind; without it, the STARTED found below
        // has to come from this start.
        defaults().remove(PacketTunnelProvider::kStatusKey);
        makeProvider();

        EXPECT_FALSE(start(handoffOptions()));

        const int attempts = int(c.failures.size()) + 1;
        EXPECT_TRUE(service.has(QStringLiteral("Attempt 1/10 failed: %1, retrying...").arg(c.firstFailure)));
        EXPECT_TRUE(service.has(QStringLiteral("Service started successfully after %1 attempt(s)").arg(attempts)));
        EXPECT_EQ(core.count("GetTunnelOptions"), attempts);
        EXPECT_EQ(storedStatus(), QStringLiteral("STARTED"));
        // A service made by a failed attempt is closed before the next attempt.
        {
            std::lock_guard lock(core.mutex);
            // One service exactly: one from a failed attempt that was still open would be a second
            // entry.
            EXPECT_EQ(core.open, (std::set<std::int64_t>{provider->serviceId()}));
        }
        EXPECT_FALSE(stop());  // a handoff: the process would end here
        // Otherwise the stop of the next case would see the old status and return before the
        // provider had finished.
        exitStatus = -1;
    }
}

TEST_F(ProviderTest, StopClosesTheServiceDropsTheTableAndRecordsStopped) {
    // No handoff here, so the stop completes and the same provider can be started again further
    // down.
    ASSERT_TRUE(defaults().setValue(PacketTunnelProvider::kConfigKey, kStored));
    EXPECT_FALSE(start(std::nullopt));
    const std::int64_t id = provider->serviceId();
    ASSERT_GT(id, 0);
    // A weak pointer, so that the test does not keep the table alive itself and can see it being
    // destroyed.
    std::weak_ptr<ServicePlatformInterface> table = ServicePlatformInterface::current();
    ASSERT_FALSE(table.expired());

    EXPECT_TRUE(stop(platform::ProviderStopReason::UserInitiated));
    EXPECT_TRUE(service.has(QStringLiteral("Stopping tunnel, reason: 1")));
    EXPECT_EQ(core.count("ServiceClose"), 1);
    EXPECT_EQ(provider->serviceId(), 0);
    EXPECT_FALSE(provider->hasPlatformInterface());
    EXPECT_TRUE(table.expired());
    EXPECT_EQ(storedStatus(), QStringLiteral("STOPPED"));
    // The process was not asked to end, unlike after a handoff.
    EXPECT_EQ(exitStatus, -1);

    // A second stop in the same process closes nothing.
    EXPECT_TRUE(stop(platform::ProviderStopReason::ConfigurationRemoved));
    EXPECT_TRUE(service.has(QStringLiteral("Stopping tunnel, reason: 10")));
    // Still 1: the first stop set the service id to 0, so the second has nothing to close.
    EXPECT_EQ(core.count("ServiceClose"), 1);

    // The process may serve a later start, with a new table.
    EXPECT_FALSE(start(std::nullopt));
    EXPECT_TRUE(provider->hasPlatformInterface());
    EXPECT_EQ(storedStatus(), QStringLiteral("STARTED"));
    EXPECT_TRUE(stop());
}

TEST_F(ProviderTest, AFailingCloseIsLoggedAndTheStopGoesOn) {
    EXPECT_FALSE(start(handoffOptions()));
    // Set after the start, so just the close at the stop meets it. The rest of the stop must still
    // be done: table dropped, status written, process ended.
    core.closeError = "still busy";
    EXPECT_FALSE(stop());
    EXPECT_TRUE(service.has(QStringLiteral("Error closing service: ServiceClose: still busy")));
    EXPECT_EQ(provider->serviceId(), 0);
    EXPECT_FALSE(provider->hasPlatformInterface());
    EXPECT_EQ(storedStatus(), QStringLiteral("STOPPED"));
    EXPECT_EQ(exitStatus, 0);
}

TEST_F(ProviderTest, AStopAfterAFailedStartClosesNothingAndStillEndsTheProcess) {
    core.setupError = "no";
    // An error is expected here. The handoff is read before Setup, so the provider already knows
    // that a stop has to end the process.
    ASSERT_TRUE(start(handoffOptions()));
    EXPECT_FALSE(stop());
    EXPECT_EQ(core.count("ServiceClose"), 0);
    EXPECT_EQ(storedStatus(), QStringLiteral("STOPPED"));
    EXPECT_EQ(exitStatus, 0);
}

TEST_F(ProviderTest, AStopDuringTheWaitsEndsTheStartAtOnceAndLeavesNothingRunning) {
    // Fails after NewService, so by the time of the wait a service was made, and TearDown checks
    // that it was closed.
    for (int i = 0; i < 10; ++i) core.attempts.push_back(Fail::StartError);
    // Has to be set before the start. With a minute for the first wait, a stop that did not
    // interrupt it would run into the limits below.
    waitScale = 60s;  // far longer than the test may take
    auto started = startLater(handoffOptions());
    // Waits for the line that announces the wait, so that the stop falls between the first and the
    // second attempt.
    ASSERT_TRUE(test::waitUntil([&] { return service.has(QStringLiteral("Waiting 500ms before attempt 2/10")); }));

    const auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE(stop());
    EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
    ASSERT_EQ(started.wait_for(5s), std::future_status::ready);
    const VpnErrorOpt error = started.get();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description, QStringLiteral("The tunnel was stopped while it was starting"));
    // No second attempt may begin after the stop; its failure line must be missing as well.
    EXPECT_EQ(core.count("GetTunnelOptions"), 1);
    EXPECT_FALSE(service.has(QStringLiteral("Attempt 2/10 failed: ServiceStart: service would not start, retrying...")));
    EXPECT_FALSE(provider->hasPlatformInterface());
    EXPECT_EQ(storedStatus(), QStringLiteral("STOPPED"));
}

TEST_F(ProviderTest, AStopDuringAnAttemptWaitsForItAndClosesWhatItMade) {
    // Set before the start, so that the first ServiceStart is certain to block.
    core.holdStart = true;
    auto started = startLater(handoffOptions());
    // Until this is true the stop could arrive before the core is called, which would be a
    // different case.
    ASSERT_TRUE(test::waitUntil([&] {
        std::lock_guard lock(core.mutex);
        return core.startEntered;
    }));
    std::weak_ptr<ServicePlatformInterface> table = ServicePlatformInterface::current();

    // The stop() helper cannot be used here: it waits for the end, which cannot come until the
    // test itself releases the core below.
    auto completed = std::make_shared<std::atomic<bool>>(false);
    provider->stopTunnel(platform::ProviderStopReason::UserInitiated, [completed] { *completed = true; });
    // The core is inside ServiceStart with the table: the stop must not drop it yet.
    std::this_thread::sleep_for(50ms);
    // Still alive although the stop was asked for 50 ms ago. Dropping it now would leave the core
    // with a pointer to a destroyed table.
    EXPECT_FALSE(table.expired());
    EXPECT_EQ(exitStatus, -1);

    core.releaseStart();
    ASSERT_EQ(started.wait_for(5s), std::future_status::ready);
    // ServiceStart itself succeeded, yet the start reports that it was stopped, so the caller does
    // not take the tunnel for running.
    const VpnErrorOpt error = started.get();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description, QStringLiteral("The tunnel was stopped while it was starting"));
    ASSERT_TRUE(test::waitUntil([&] { return exitStatus >= 0; }));
    // The service made by the interrupted attempt has id 1 and must be closed once.
    EXPECT_EQ(core.count("ServiceClose 1"), 1);
    EXPECT_TRUE(table.expired());
    // Passes for STOPPED as well as for no status; just STARTED would be wrong after the stop.
    EXPECT_FALSE(storedStatus() == QStringLiteral("STARTED"));
}

// Covers three states: before a start, with a running service, and after a stop. The completion of
// sleep must be called even when there is nothing to pause.
TEST_F(ProviderTest, SleepAndWakeReachTheCoreOnlyWithARunningService) {
    bool slept = false;
    provider->sleep([&] { slept = true; });
    provider->wake();
    EXPECT_TRUE(slept);
    // Not a single call of any kind may reach the core yet.
    EXPECT_TRUE(core.recorded().empty());

    EXPECT_FALSE(start(handoffOptions()));
    slept = false;
    provider->sleep([&] { slept = true; });
    provider->wake();
    EXPECT_TRUE(slept);
    EXPECT_EQ(core.count("ServicePause 1"), 1);
    EXPECT_EQ(core.count("ServiceWake 1"), 1);

    EXPECT_FALSE(stop());
    provider->sleep([] {});
    provider->wake();
    // The counts are those from before the stop, so the last sleep and wake did not use the id of
    // the closed service.
    EXPECT_EQ(core.count("ServicePause"), 1);
    EXPECT_EQ(core.count("ServiceWake"), 1);
}

TEST_F(ProviderTest, ASecondStartKeepsThePlatformInterfaceOfAFailedFirst) {
    // Fails in the attempts, after the table was made.
    EXPECT_TRUE(start(std::nullopt));
    ASSERT_TRUE(provider->hasPlatformInterface());
    // A strong reference, so the first table stays alive and its address cannot be reused; an
    // equal pointer afterwards really means the same object.
    const auto first = ServicePlatformInterface::current();
    ASSERT_TRUE(first);

    // Supplying the configuration is the one change between the two starts.
    ASSERT_TRUE(defaults().setValue(PacketTunnelProvider::kConfigKey, kStored));
    EXPECT_FALSE(start(std::nullopt));
    EXPECT_EQ(ServicePlatformInterface::current(), first);
    // The core has to be given the table that the failed start left behind.
    EXPECT_EQ(core.lastTable, first->table());
    EXPECT_TRUE(stop());
}

// The provider passes app messages on to the logger's relay. The handoff start is needed because
// it turns the relay on. The replies are read right after each call, so the answer has to come
// before handleAppMessage returns.
TEST_F(ProviderTest, TheLogMessageIsAnsweredFromTheRelay) {
    EXPECT_FALSE(start(handoffOptions()));
    std::optional<QByteArray> reply;
    provider->handleAppMessage("log:0", [&](std::optional<QByteArray> data) { reply = data; });
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->contains("Starting tunnel"));
    provider->handleAppMessage("hello", [&](std::optional<QByteArray> data) { reply = data; });
    EXPECT_EQ(reply, QByteArray("hello"));
    EXPECT_FALSE(stop());
}

}  // namespace
}  // namespace orvo::wayvane
