// The callback table the core calls back through, the object behind it, and its
// interface monitor.

#include "wayvane/service_platform_interface.h"

#include "wayvane/file_logger.h"
#include "wayvane/tunnel_setup.h"

#include "tests/wayvane/core_test_helpers.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <QtCore/QFile>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <mutex>
#include <thread>
#include <tuple>

namespace orvo::wayvane {
namespace {

using test::eventually;

// Keeps what the object logs. The lock is needed because the callbacks may run on the core's
// threads. Despite its name, taken() returns a copy and clears nothing, so later counts include
// earlier lines.
class RecordingProvider : public PlatformProvider {
public:
    void writeLog(const QString &message) override {
        std::lock_guard lock(mutex);
        lines.append(message);
    }
    QStringList taken() {
        std::lock_guard lock(mutex);
        return lines;
    }

    std::mutex mutex;
    QStringList lines;
};

// One report of the default interface as the core would receive it. The defaulted comparison lets
// tests compare whole lists of reports, order included.
struct Update {
    std::int64_t serviceId;
    std::string name;
    std::int32_t index;
    bool isExpensive, isConstrained;
    bool operator==(const Update &) const = default;
};

struct UpdateRecord {
    std::mutex mutex;
    std::vector<Update> updates;

    // The returned function keeps a pointer to this record, so the record must outlive every
    // object that was given it. Here it is a fixture member and the objects live in the test
    // bodies.
    ServicePlatformInterface::DefaultInterfaceUpdate updater() {
        return [this](std::int64_t id, const std::string &name, std::int32_t index, bool e, bool c) {
            std::lock_guard lock(mutex);
            updates.push_back({id, name, index, e, c});
        };
    }
    std::vector<Update> taken() {
        std::lock_guard lock(mutex);
        return updates;
    }
};

// A monitor that writes down what happens to it and reports when told.
struct MonitorJournal {
    // Guards the two lists below, which monitors on several threads append to. The report for the
    // start is set by a test before any monitor starts and is read without the lock.
    std::mutex mutex;
    std::vector<std::string> entries;
    // Handlers are copied here so that a test can call one after its monitor has been destroyed,
    // as a late report would.
    std::vector<PathMonitor::Handler> handlers;
    std::optional<NetworkPath> reportOnStart;

    void note(const std::string &entry) {
        std::lock_guard lock(mutex);
        entries.push_back(entry);
    }
    std::vector<std::string> taken() {
        std::lock_guard lock(mutex);
        return entries;
    }
};

// Writes start, cancel and destroy with its number into the journal, so the order across several
// monitors can be checked. It holds the journal by reference, also in its destructor, so the
// journal must live longer.
class FakeMonitor : public PathMonitor {
public:
    FakeMonitor(MonitorJournal &journal, int number) : journal_(journal), number_(number) {}
    ~FakeMonitor() override { journal_.note("destroy " + std::to_string(number_)); }
    void start(Handler handler) override {
        journal_.note("start " + std::to_string(number_));
        {
            std::lock_guard lock(journal_.mutex);
            journal_.handlers.push_back(handler);
        }
        // The handler is called after the lock is released, since it runs code outside this class
        // and the mutex is not recursive. It runs within start(), so a report given here has
        // arrived by the time start() returns and tests need not wait for it.
        if (journal_.reportOnStart) handler(*journal_.reportOnStart);
    }
    void cancel() override { journal_.note("cancel " + std::to_string(number_)); }

private:
    MonitorJournal &journal_;
    int number_;
};

class PlatformInterfaceTest : public ::testing::Test {
protected:
    // Builds an object whose reports go to the record and whose monitors are fakes numbered from
    // 1. An empty or expired owner falls back to the fixture's provider. No tunnel step is set,
    // which the set-up test relies on.
    std::shared_ptr<ServicePlatformInterface> make(std::weak_ptr<PlatformProvider> owner = {}) {
        ServicePlatformInterface::Dependencies deps;
        deps.updateDefaultInterface = updates.updater();
        deps.makeMonitor = [this] { return std::make_unique<FakeMonitor>(journal, ++monitors); };
        return ServicePlatformInterface::create(owner.expired() ? provider : owner, deps);
    }

    std::shared_ptr<RecordingProvider> provider = std::make_shared<RecordingProvider>();
    UpdateRecord updates;
    MonitorJournal journal;
    // Atomic because callbacks on several threads can make monitors at the same moment, and each
    // needs its own number.
    std::atomic<int> monitors{0};
};

// The core reads the table by position, so a field added, moved or resized would make it call the
// wrong function without any compile error. The test pins the offsets first and then the answers
// that do not depend on state.
TEST_F(PlatformInterfaceTest, TableHoldsTheFlagsAndCallbacksInOrderWithFixedAnswers) {
    // Field order of the table, as the core reads it.
    const std::size_t offsets[] = {
        offsetof(PlatformInterface, underNetworkExtension),
        offsetof(PlatformInterface, includeAllNetworks),
        offsetof(PlatformInterface, useProcFS),
        offsetof(PlatformInterface, usePlatformAutoDetectInterfaceControl),
        offsetof(PlatformInterface, writeLog),
        offsetof(PlatformInterface, findConnectionOwner),
        offsetof(PlatformInterface, packageNameByUid),
        offsetof(PlatformInterface, uidByPackageName),
        offsetof(PlatformInterface, startInterfaceMonitor),
        offsetof(PlatformInterface, stopInterfaceMonitor),
        offsetof(PlatformInterface, autoDetectInterfaceControl),
        offsetof(PlatformInterface, sendNotification),
        offsetof(PlatformInterface, readWifiState),
        offsetof(PlatformInterface, clearDnsCache),
        offsetof(PlatformInterface, getInterfaces),
    };
    EXPECT_EQ(offsets[0], 0u);
    for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(offsets[i], 4 * i);
    // Four 4-byte flags fill bytes 0 to 15, then eleven 8-byte pointers follow: writeLog at 16,
    // getInterfaces at 16 + 8 * 10 = 96, and 104 bytes in total. This holds where pointers have 64
    // bits.
    for (std::size_t i = 4; i < std::size(offsets); ++i) EXPECT_EQ(offsets[i], 16 + 8 * (i - 4)) << i;
    EXPECT_EQ(sizeof(PlatformInterface), 16 + 8 * 11u);

    auto object = make();
    PlatformInterface *table = object->table();
    // The same address must come back on each call, since the core is handed a pointer to the
    // table and not a copy.
    EXPECT_EQ(object->table(), table);
    EXPECT_EQ(std::tie(table->underNetworkExtension, table->includeAllNetworks, table->useProcFS,
                       table->usePlatformAutoDetectInterfaceControl),
              std::make_tuple(1, 0, 0, 1));
    EXPECT_NE(table->writeLog, nullptr);
    EXPECT_NE(table->startInterfaceMonitor, nullptr);
    EXPECT_NE(table->stopInterfaceMonitor, nullptr);
    // This is the one entry left null; the other callbacks checked here must be set, even those
    // with nothing to tell.
    EXPECT_EQ(table->getInterfaces, nullptr);

    ASSERT_NE(table->findConnectionOwner, nullptr);
    EXPECT_EQ(table->findConnectionOwner(6, "10.0.0.1", 5000, "1.1.1.1", 443), -1);
    // Null addresses must be accepted too, with the same answer.
    EXPECT_EQ(table->findConnectionOwner(17, nullptr, 0, nullptr, 0), -1);
    ASSERT_NE(table->packageNameByUid, nullptr);
    EXPECT_EQ(table->packageNameByUid(501), nullptr);
    ASSERT_NE(table->uidByPackageName, nullptr);
    EXPECT_EQ(table->uidByPackageName("com.example"), -1);
    ASSERT_NE(table->autoDetectInterfaceControl, nullptr);
    ASSERT_NE(table->readWifiState, nullptr);
    EXPECT_EQ(table->readWifiState(), nullptr);
    ASSERT_NE(table->sendNotification, nullptr);
    table->sendNotification("hello");
    table->sendNotification(nullptr);
    ASSERT_NE(table->clearDnsCache, nullptr);
    table->clearDnsCache();
    // None of the fixed answers may log a line or start a monitor as a side effect.
    EXPECT_TRUE(provider->taken().isEmpty());
    EXPECT_TRUE(journal.taken().empty());
}

TEST_F(PlatformInterfaceTest, AutoDetectMarksTheCoresSocketOrLogsWhyNot) {
    auto object = make();
    const auto control = object->table()->autoDetectInterfaceControl;
    const int socketFd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(socketFd, 0);
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    // A number that was valid a moment ago and is closed again. The test opens nothing more before
    // using it, because a new descriptor could take the same number.
    const int closedFd = ::dup(pipeFds[0]);
    ::close(closedFd);

    // Setting a mark takes CAP_NET_ADMIN, which the extension holds.
    if (control(socketFd) == 0) {
        std::uint32_t mark = 0;
        socklen_t length = sizeof mark;
        // Reading the mark back from the kernel shows that it was really set, not just that the
        // callback returned 0.
        ASSERT_EQ(::getsockopt(socketFd, SOL_SOCKET, SO_MARK, &mark, &length), 0);
        EXPECT_EQ(mark, 0x4f56u);
        EXPECT_TRUE(provider->taken().isEmpty());
    } else {
        // Without the capability the kernel refuses, which must leave exactly one log line ending
        // in the system's error text. Either branch lets the test pass, so it runs with and
        // without privileges.
        EXPECT_EQ(provider->taken().size(), 1);
        EXPECT_TRUE(provider->taken().value(0).endsWith(QStringLiteral(": Operation not permitted")));
    }

    struct Case {
        const char *name;
        int fd;
        QString logged;
    };
    // The kernel looks up the descriptor and checks that it is a socket before it considers the
    // option, so these two errors are the same with or without the capability.
    const Case cases[] = {
        {"a pipe", pipeFds[1],
         QStringLiteral("autoDetectInterfaceControl: cannot mark descriptor %1: Socket operation on non-socket").arg(pipeFds[1])},
        {"a closed descriptor", closedFd,
         QStringLiteral("autoDetectInterfaceControl: cannot mark descriptor %1: Bad file descriptor").arg(closedFd)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The provider's list is never cleared here and may already hold a line from the branch
        // above, so growth by one is checked instead of a fixed size.
        const qsizetype before = provider->taken().size();
        EXPECT_EQ(control(c.fd), -1);
        ASSERT_EQ(provider->taken().size(), before + 1);
        EXPECT_EQ(provider->taken().last(), c.logged);
    }
    ::close(socketFd);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
}

// The callbacks are plain functions without an argument that names an object, so they find theirs
// through current(). That is why a table copied from one object works on whichever object is
// newest.
TEST_F(PlatformInterfaceTest, CallbacksReachTheNewestLiveObjectOnly) {
    // The temporary object dies at the end of this statement. Copying the table by value keeps the
    // function pointers usable, while a pointer to it would dangle.
    PlatformInterface table = *make()->table();  // the object is gone at once
    EXPECT_EQ(ServicePlatformInterface::current(), nullptr);
    // With no live object both calls answer -1. With a live one, stopping answers 0 even if no
    // monitor runs, so the two states can be told apart.
    EXPECT_EQ(table.startInterfaceMonitor(1), -1);
    EXPECT_EQ(table.stopInterfaceMonitor(1), -1);
    table.writeLog("dropped");
    table.writeLog(nullptr);
    EXPECT_TRUE(provider->taken().isEmpty());

    auto older = make();
    auto otherProvider = std::make_shared<RecordingProvider>();
    // A provider of its own shows which object received a line logged through the shared table.
    auto newer = make(otherProvider);
    EXPECT_EQ(ServicePlatformInterface::current(), newer);
    older.reset();  // the older one going does not take the newer one's place away
    EXPECT_EQ(ServicePlatformInterface::current(), newer);

    EXPECT_EQ(table.stopInterfaceMonitor(3), 0);  // no monitor yet: still 0
    EXPECT_EQ(table.startInterfaceMonitor(3), 0);
    EXPECT_TRUE(newer->isMonitoring());
    table.writeLog("to the newer one");
    EXPECT_EQ(otherProvider->taken(), QStringList{"to the newer one"});
    EXPECT_TRUE(provider->taken().isEmpty());
    EXPECT_EQ(table.stopInterfaceMonitor(3), 0);
    EXPECT_FALSE(newer->isMonitoring());

    newer.reset();
    EXPECT_EQ(ServicePlatformInterface::current(), nullptr);
    EXPECT_EQ(table.startInterfaceMonitor(3), -1);
}

// Text is split at line breaks, each piece is trimmed, and pieces left empty are dropped. In the
// first case the pieces are "a", "", " b " and "", which leaves "a" and "b". Spaces and tabs
// inside a line stay as they are.
TEST_F(PlatformInterfaceTest, CoreTextIsLoggedLineByLineTrimmed) {
    const struct {
        const char *text;
        QStringList lines;
    } cases[] = {
        {"a\r\n\r\n b \r\n", {"a", "b"}},
        {"one line", {"one line"}},
        {"\t lead and trail \t", {"lead and trail"}},
        {"x\vy\fz\rw", {"x", "y", "z", "w"}},
        {"p\xC2\x85q\xE2\x80\xA8r\xE2\x80\xA9s", {"p", "q", "r", "s"}},          // NEL, LS, PS break lines
        {"\xC2\xA0\xE3\x80\x80wide\xE2\x80\x83", {"wide"}},                        // no-break, ideographic, em spaces
        {"in  side\t kept", {"in  side\t kept"}},
        {"bad \xFF byte", {QStringLiteral("bad \uFFFD byte")}},
        {" \r\n\t\n", {}},
        {"", {}},
        {"\x1B[", {"\x1B["}},
    };
    auto object = make();
    for (const auto &c : cases) {
        // The list is touched without its lock, which is fine while this test runs on a single
        // thread.
        provider->lines.clear();
        object->table()->writeLog(c.text);
        EXPECT_EQ(provider->taken(), c.lines) << c.text;
    }

    provider.reset();  // the provider is gone: lines are dropped, nothing breaks
    object->table()->writeLog("nobody listens");
    // Splitting needs neither a provider nor an object, so it still works after the reset above.
    EXPECT_EQ(ServicePlatformInterface::splitLines(QStringLiteral("a\nb")), (QStringList{"a", "b"}));
}

// The provider's own log route: the core's chatter is dropped, the rest reaches the
// service log at level "I".
TEST_F(PlatformInterfaceTest, CoreLinesReachTheServiceLogWithoutVerboseOnes) {
    orvo::test::TempDir container;
    // Overrides the service log and not writeLog, so lines pass through the base class's own
    // writeLog, which is the route under test.
    class LoggingProvider : public PlatformProvider {
    public:
        explicit LoggingProvider(const QString &folder) {
            FileLogger::Options options;
            options.container = [folder](const QString &) { return std::optional<QString>(folder); };
            options.systemLog = [](int, const QString &) {};
            // A fixed clock makes the time prefix exact, 09:08:07.006 with its padding, so whole
            // lines can be compared.
            options.now = [] { return QTime(9, 8, 7, 6); };
            options.version = std::nullopt;
            logger = std::make_unique<FileLogger>(options);
        }
        FileLogger &serviceLog() override { return *logger; }
        std::unique_ptr<FileLogger> logger;
    };
    auto owner = std::make_shared<LoggingProvider>(container.path());
    auto object = make(owner);
    // Five lines go in and three come out. DEBUG is recognised behind its colour code and TRACE
    // without one, and both are dropped. INFO is kept with the colour code removed, small-letter
    // "debug" is no level, and the unfinished escape at the end passes unchanged.
    object->table()->writeLog("\x1B[36mDEBUG dns: cache hit\r\n\x1B[36mINFO dns: lookup\r\nTRACE conn\n"
                              "debug in small letters\n\x1B[");
    QFile file(container.filePath(QStringLiteral("debug.log")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file ends with a line break, so splitting leaves an empty last part that has to be
    // skipped.
    EXPECT_EQ(QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts),
              (QStringList{"[09:08:07.006] [I] INFO dns: lookup", "[09:08:07.006] [I] debug in small letters",
                           "[09:08:07.006] [I] \x1B["}));
}

TEST_F(PlatformInterfaceTest, TunnelSetUpGoesThroughTheNetworkSettingsStep) {
    auto object = make();
    // Without a step the call must fail with -1 and say so through the provider, not call an empty
    // function.
    EXPECT_EQ(object->setUpTunnel("{}"), -1);  // no step given
    EXPECT_EQ(provider->taken(), QStringList{"setUpTunnel: no network settings applier"});

    std::vector<std::string> errors;
    TunnelSetUp::Options options;
    options.logError = [&](const std::string &line) { errors.push_back(line); };
    // The empty weak pointer plays a settings host that has already gone, so the step fails before
    // it needs any real network settings.
    auto step = std::make_shared<TunnelSetUp>(std::weak_ptr<TunnelSettingsHost>(), options);
    ServicePlatformInterface::Dependencies deps;
    deps.setUpTunnel = ServicePlatformInterface::tunnelSetUpVia(step);
    auto wired = ServicePlatformInterface::create(provider, deps);
    EXPECT_EQ(wired->setUpTunnel("{}"), -1);
    // The message arrives through the step's own error log, which proves that the call was passed
    // on to the step and that its -1 came back.
    EXPECT_EQ(errors, std::vector<std::string>{"setUpTunnel: provider gone"});
}

// An unsatisfied path reports an empty name, index -1 and both flags false, even if it lists
// interfaces and has its flags set. Other paths report their first interface with the path's
// flags: of en0 and en1, just en0 is sent. With no interface to name, nothing is sent at all.
TEST_F(PlatformInterfaceTest, PathsBecomeDefaultInterfaceReports) {
    using Status = NetworkPath::Status;
    const struct {
        const char *name;
        NetworkPath path;
        std::vector<Update> reports;
    } cases[] = {
        {"unsatisfied", {Status::unsatisfied, {{"en0", 4}}, true, true}, {{9, "", -1, false, false}}},
        {"satisfied, expensive and constrained",
         {Status::satisfied, {{"en0", 4}, {"en1", 5}}, true, true},
         {{9, "en0", 4, true, true}}},
        {"satisfied, plain", {Status::satisfied, {{"eth0", 2}}, false, false}, {{9, "eth0", 2, false, false}}},
        {"requires a connection", {Status::requiresConnection, {{"ppp0", 7}}, false, true},
         {{9, "ppp0", 7, false, true}}},
        {"satisfied without interfaces", {Status::satisfied, {}, false, false}, {}},
    };
    auto object = make();
    for (const auto &c : cases) {
        updates.updates.clear();
        // Called directly, without a monitor, so the translation is tested alone. The 9 is the
        // service id that has to reappear in each report.
        object->pushDefaultInterface(9, c.path);
        EXPECT_EQ(updates.taken(), c.reports) << c.name;
    }
}

TEST_F(PlatformInterfaceTest, MonitorReportsForTheServiceItWasStartedFor) {
    journal.reportOnStart = NetworkPath{NetworkPath::Status::satisfied, {{"wlan0", 3}}, false, false};
    auto object = make();
    // The id given at the start must come back with the report, since the path itself does not say
    // which service it is for.
    EXPECT_EQ(object->table()->startInterfaceMonitor(42), 0);
    EXPECT_EQ(updates.taken(), (std::vector<Update>{{42, "wlan0", 3, false, false}}));

    // A report that arrives after the object is gone is ignored.
    PathMonitor::Handler handler = journal.handlers.back();
    // The copied handler outlives the object it was made for. It has to notice this and do
    // nothing, which leaves the count at 1.
    object.reset();
    handler(NetworkPath{NetworkPath::Status::unsatisfied, {}, false, false});
    EXPECT_EQ(updates.taken().size(), 1u);
}

// The first monitor is cancelled and destroyed before the second one starts, so two never run side
// by side. Stopping twice adds no entry, and dropping the object cancels its monitor before
// destroying it.
TEST_F(PlatformInterfaceTest, ReplacedAndOrphanedMonitorsAreCancelled) {
    auto object = make();
    EXPECT_EQ(object->startInterfaceMonitor(1), 0);
    EXPECT_EQ(object->startInterfaceMonitor(2), 0);  // replaces the first
    object->stopInterfaceMonitor();
    object->stopInterfaceMonitor();  // nothing left to stop
    EXPECT_EQ(object->startInterfaceMonitor(3), 0);
    object.reset();  // the object goes with its monitor running
    EXPECT_EQ(journal.taken(), (std::vector<std::string>{"start 1", "cancel 1", "destroy 1", "start 2", "cancel 2",
                                                         "destroy 2", "start 3", "cancel 3", "destroy 3"}));
}

// Four threads call through tables while the main thread creates and drops objects, so a callback
// can meet an object at any point of its life. The test looks for crashes, hangs and monitors that
// are lost or cancelled twice.
TEST_F(PlatformInterfaceTest, CallbacksFromManyThreadsWhileObjectsComeAndGo) {
    std::atomic<bool> done{false};
    std::atomic<int> answered{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < 4; ++t) {
        callers.emplace_back([&, t] {
            // Each thread copies the table from an object that is gone at once, so its calls land
            // on whatever object is current at that moment, or on none.
            PlatformInterface table = *make()->table();
            while (!done) {
                table.writeLog("line from a core thread\nand another");
                // The object may change between these two calls, so each can answer 0 or -1
                // regardless of the other.
                int32_t started = table.startInterfaceMonitor(t);
                int32_t stopped = table.stopInterfaceMonitor(t);
                EXPECT_TRUE(started == 0 || started == -1);
                EXPECT_TRUE(stopped == 0 || stopped == -1);
                ++answered;
            }
        });
    }
    for (int i = 0; i < 200; ++i) {
        auto object = make();
        // The object goes out of scope with its monitor still running, so its destruction races
        // with the callers' start and stop.
        object->startInterfaceMonitor(i);
    }
    // Waits until the callers have finished more than 100 rounds, so the test cannot pass with
    // threads that hardly ran.
    EXPECT_TRUE(eventually([&] { return answered > 100; }));
    done = true;
    // Joining comes before the checks below, because a caller may be holding the last reference to
    // an object or still be adding to the journal.
    for (auto &caller : callers) caller.join();
    EXPECT_EQ(ServicePlatformInterface::current(), nullptr);
    // Every monitor that was started was cancelled once.
    auto entries = journal.taken();
    auto count = [&](const char *prefix) {
        // A match at position 0 means that the entry begins with the prefix, so the monitor's
        // number after it does not matter.
        return std::count_if(entries.begin(), entries.end(),
                             [&](const std::string &e) { return e.rfind(prefix, 0) == 0; });
    };
    EXPECT_EQ(count("start "), count("cancel "));
    EXPECT_EQ(count("start "), count("destroy "));
}

// The stand-in core, calling back through a real table: its worker starts the
// monitor, the path reaches the core through LibvelkoreUpdateDefaultInterface, and
// the core's log comes back through writeLog.
TEST_F(PlatformInterfaceTest, StandInCoreTalksThroughTheTable) {
    auto core = test::loadStandIn();
    ASSERT_TRUE(core);
    const auto &api = core->api();
    journal.reportOnStart = NetworkPath{NetworkPath::Status::satisfied, {{"eth0", 2}}, false, false};
    ServicePlatformInterface::Dependencies deps;
    // Reports go into the loaded core here and not into the fixture's record, so the core's own
    // log is what shows that they arrived.
    deps.updateDefaultInterface = ServicePlatformInterface::coreUpdater(core);
    deps.makeMonitor = [this] { return std::make_unique<FakeMonitor>(journal, ++monitors); };
    auto object = ServicePlatformInterface::create(provider, deps);

    orvo::test::TempDir dir;
    std::string base = dir.path().toStdString();
    // These calls return their error as text, and an empty text means success.
    ASSERT_EQ(core->takeText(api.Setup(base.c_str(), (base + "/working").c_str(), "/tmp", 0, 0)), "");
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, pair), 0);
    // The service gets one end of the pair as its tunnel device. The test sends nothing from the
    // other end, which is why the closing line speaks of 0 packets.
    int64_t id = api.NewService(R"({"inbounds":[{"type":"tun"}]})", pair[0], object->table());
    ASSERT_GT(id, 0);
    ASSERT_EQ(core->takeText(api.ServiceStart(id)), "");
    // The core starts the monitor on its own worker thread, so the line may appear some time after
    // ServiceStart has returned. The name and index are those set in the journal above.
    EXPECT_TRUE(eventually([&] { return provider->taken().contains("INFO velkore: default interface: eth0 (index 2)"); }))
        << provider->taken().join('|').toStdString();
    EXPECT_TRUE(object->isMonitoring());
    ASSERT_EQ(core->takeText(api.ServiceClose(id)), "");
    // No waiting here: by the time ServiceClose returns, the core must already have stopped the
    // monitor.
    EXPECT_FALSE(object->isMonitoring());
    EXPECT_EQ(journal.taken(), (std::vector<std::string>{"start 1", "cancel 1", "destroy 1"}));
    QStringList lines = provider->taken();
    // Looks for this one line and not for an exact list, since the core logs other lines around
    // it.
    EXPECT_TRUE(lines.contains(QStringLiteral("INFO velkore: service %1 closed after 0 packet(s)").arg(id)));
    // The core was given a raw pointer to the object's table, so the object is released only after
    // the service has been closed.
    object.reset();
    ::close(pair[0]);
    ::close(pair[1]);
}

}  // namespace
}  // namespace orvo::wayvane
