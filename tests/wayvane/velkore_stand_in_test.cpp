// The stand-in core, driven through the extension's loader as the extension drives it.

#include "tests/wayvane/core_test_helpers.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QtCore/QFile>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace orvo::wayvane {
namespace {

using test::CallbackRecord;
using test::eventually;
using Json = nlohmann::json;

// Loads the core for each test and gives it a temporary folder, a recording callback table and
// socket pairs in place of a tunnel. Setup is left to the tests, because some of them check what
// happens without it.
class StandIn : public ::testing::Test {
protected:
    void SetUp() override {
        // The record is one instance shared by the tests, so events left by an earlier one would
        // otherwise show up in this one.
        CallbackRecord::instance().clear();
        core = test::loadStandIn();
        // A fatal failure here keeps the next line from using a null core, and the framework then
        // skips the test body.
        ASSERT_TRUE(core);
        api = &core->api();
        ASSERT_TRUE(dir.isValid());
    }

    void TearDown() override {
        // The core leaves the tunnel descriptor to its caller, so both ends of each pair are
        // closed here.
        for (int fd : fds) ::close(fd);
    }

    // NewService refuses to work until Setup has succeeded. A failed ASSERT returns from this
    // helper only, and the calling test carries on.
    void setUpCore() {
        std::string base = dir.path().toStdString();
        ASSERT_EQ(core->takeText(api->Setup(base.c_str(), (base + "/working").c_str(), "/tmp", 0, 0)), "");
    }

    // A datagram pair: each write on `feed` arrives as one packet on the tunnel end.
    int tunnelPair(int *feed) {
        int pair[2];
        // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function that
        // returns void.
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, pair), 0);
        fds.push_back(pair[0]);
        fds.push_back(pair[1]);
        *feed = pair[1];
        return pair[0];
    }

    // GetTunnelOptions as the extension calls it: the error and the options, both
    // copied and released.
    std::pair<std::string, std::string> tunnelOptions(const std::string &configuration, bool *gotOptions = nullptr) {
        // A non-null marker: a core that left the pointer untouched would be seen as having given
        // options.
        char *options = reinterpret_cast<char *>(1);  // the core must reset it
        std::string error = core->takeText(api->GetTunnelOptions(configuration.c_str(), 1, &options));
        // Noted before the pointer becomes a std::string, which has no null state; a test for
        // omitted options needs the difference.
        if (gotOptions) *gotOptions = options != nullptr;
        return {error, core->takeText(options)};
    }

    std::string lastError() { return core->takeText(api->LibvelkoreGetLastError()); }

    std::shared_ptr<CoreLibrary> core;
    // Refers to what `core` handed out, so it is good only while `core` is held.
    const VelkoreFunctions *api = nullptr;
    orvo::test::TempDir dir;
    // NewService gets the address of this table. As a member it outlives the calls made in the
    // test body.
    PlatformInterface table = test::recordingTable();
    std::vector<int> fds;
};

const char *kConfiguration = R"({"inbounds":[{"type":"tun","address":["172.19.0.1/30"]}]})";

TEST_F(StandIn, SetupCreatesAPrivateWorkingFolderAndRefusesMissingPaths) {
    std::string base = dir.path().toStdString();
    // None of these three levels exists yet, so Setup has to create the whole chain.
    std::string working = base + "/a/b/working";
    EXPECT_EQ(core->takeText(api->Setup(base.c_str(), working.c_str(), "/tmp", 0, 0)), "");
    struct stat info {};
    ASSERT_EQ(::stat(working.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    // The mask drops the file type bits; what is left must be exactly owner read, write and
    // search, with nothing for group or others.
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // A null and an empty base path get the same answer. /proc/version is a regular file, so a
    // folder below it fails with "Not a directory" whatever rights the test runs with.
    const struct {
        const char *base, *working, *temp;
        const char *error;
    } cases[] = {
        {"", "/tmp/x", "/tmp", "base path is empty"},
        {nullptr, "/tmp/x", "/tmp", "base path is empty"},
        {"/tmp", "", "/tmp", "working path is empty"},
        {"/tmp", "/tmp/x", nullptr, "temporary path is missing"},
        {"/tmp", "/proc/version/working", "/tmp", "cannot create working folder /proc/version/working: Not a directory"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(core->takeText(api->Setup(c.base, c.working, c.temp, 0, 0)), c.error) << c.error;
}

TEST_F(StandIn, RedirectStderrSendsDescriptorTwoToTheFile) {
    std::string path = dir.filePath("stderr.log").toStdString();
    // Keeps the real stderr open under another number, so that it can be put back on descriptor 2
    // afterwards.
    int saved = ::dup(STDERR_FILENO);
    ASSERT_GE(saved, 0);
    std::string error = core->takeText(api->RedirectStderr(path.c_str()));
    // The array is 14 bytes with its terminator and 13 are written, so no zero byte ends up in the
    // file.
    const char line[] = "core trouble\n";
    (void)!::write(STDERR_FILENO, line, sizeof line - 1);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    // Checked only now that descriptor 2 is restored, so output written to stderr for a failure
    // does not land in the file under test.
    EXPECT_EQ(error, "");
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll().toStdString(), "core trouble\n");

    // The message is the path followed by the system's error text, so a caller can log it as it
    // stands.
    EXPECT_EQ(core->takeText(api->RedirectStderr("/nonexistent-folder/stderr.log")),
              "/nonexistent-folder/stderr.log: No such file or directory");
}

// Pins how a tun inbound becomes tunnel options. The first tun entry of the top-level "inbounds"
// is used: in the "everything" row the later one with mtu 1 is ignored, and so are tun objects
// nested in other members.
TEST_F(StandIn, DerivesTunnelOptionsFromTheTunInbound) {
    const struct {
        const char *name;
        // Values of the wrong type count as absent: the mtu "1500" is a text, so the result has
        // the default 9000. A single address may be a plain text or a list, and addresses are
        // sorted into IPv4 and IPv6 when they share one key.
        const char *configuration;
        const char *options;
    } cases[] = {
        {"defaults", R"({"inbounds":[{"type":"tun"}]})",
         R"({"mtu":9000,"autoRoute":false,"inet4Address":["172.19.0.1/30"],"httpProxyEnabled":false})"},
        {"long texts with escapes and letters beyond ASCII",
         R"({"note":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbé\\cccccccccccccccc\u00e9ddd",
             "inbounds":[{"type":"tun"}]})",
         R"({"mtu":9000,"autoRoute":false,"inet4Address":["172.19.0.1/30"],"httpProxyEnabled":false})"},
        {"everything",
         R"({"inbounds":[{"type":"mixed","listen_port":2080},
            {"type":"tun","mtu":1400,"auto_route":true,
             "address":["172.18.0.1/30","fdfe:dcba:9876::1/126"],
             "route_address":["10.0.0.0/8","2000::/3"],
             "platform":{"http_proxy":{"enabled":true,"server":"127.0.0.1","server_port":2080}}},
            {"type":"tun","mtu":1}]})",
         R"({"mtu":1400,"autoRoute":true,"dnsServerAddress":"172.18.0.2",
             "inet4Address":["172.18.0.1/30"],"inet6Address":["fdfe:dcba:9876::1/126"],
             "inet4RouteAddress":["10.0.0.0/8"],"inet6RouteAddress":["2000::/3"],
             "httpProxyEnabled":true,"httpProxyServer":"127.0.0.1","httpProxyServerPort":2080})"},
        {"per-family keys, texts as lists",
         R"({"inbounds":[{"type":"tun","inet4_address":"10.1.0.1/24","inet6_address":"fd00::1/64",
            "inet4_route_address":"1.0.0.0/8","mtu":"1500"}]})",
         R"({"mtu":9000,"autoRoute":false,"inet4Address":["10.1.0.1/24"],"inet6Address":["fd00::1/64"],
             "inet4RouteAddress":["1.0.0.0/8"],"httpProxyEnabled":false})"},
        {"among other members, nested and deep in the ones it does not use",
         R"({"log":{"level":"warn"},"outbounds":[{"type":"tun","mtu":1},{"inbounds":[{"type":"tun","mtu":2}]}],
            "inbounds":[{"type":"tun","mtu":1300,"platform":{"other":[[[{"type":"tun"}]]]}}],
            "route":{"inbounds":null},"final":[1,2.5,-3e2,true,false,null,"\u00e9"]})",
         R"({"mtu":1300,"autoRoute":false,"inet4Address":["172.19.0.1/30"],"httpProxyEnabled":false})"},
        {"a byte order mark first, the member's name written with an escape",
         "\xEF\xBB\xBF{\"inb\\u006funds\":[{\"type\":\"tun\",\"mtu\":1280,\"note\":\"\\ud83d\\ude42\"}]}",
         R"({"mtu":1280,"autoRoute":false,"inet4Address":["172.19.0.1/30"],"httpProxyEnabled":false})"},
        {"a repeated member: the last one counts",
         R"({"inbounds":[{"type":"tun","mtu":1}],"x":1,"inbounds":[{"type":"tun","mtu":1280}]})",
         R"({"mtu":1280,"autoRoute":false,"inet4Address":["172.19.0.1/30"],"httpProxyEnabled":false})"},
        {"proxy switched off, auto route without IPv4",
         R"({"inbounds":[{"type":"tun","auto_route":true,"address":"fd00::1/64",
            "platform":{"http_proxy":{"enabled":false,"server":"x"}}}]})",
         R"({"mtu":9000,"autoRoute":true,"inet6Address":["fd00::1/64"],"httpProxyEnabled":false})"},
    };
    for (const auto &c : cases) {
        auto [error, options] = tunnelOptions(c.configuration);
        EXPECT_EQ(error, "") << c.name;
        // Both sides are compared as parsed values, so member order and spacing do not matter. The
        // `false` stops the parser from throwing: unreadable options become a discarded value,
        // which is unequal to the expected object, and the failure then prints the raw text.
        EXPECT_EQ(Json::parse(options, nullptr, false), Json::parse(c.options)) << c.name << ": " << options;
    }
}

TEST_F(StandIn, RefusesConfigurationsItCannotUse) {
    // One level more than the cap. Inside an object the braces count as well, so 63 brackets in
    // "outbounds" make exactly 64 levels and get as far as the missing tun inbound.
    std::string deep = std::string(65, '[') + std::string(65, ']');
    // The padding alone is 16 MiB, and the 10 bytes around it put the text just over the limit.
    std::string big = R"({"pad":")" + std::string(16 * 1024 * 1024, 'x') + R"("})";
    // Many of the malformed rows hold a usable tun inbound before the fault, so the core has to
    // check the whole text and may not stop once it has found what it needs. The faults include a
    // number beyond the range of a double, halves of surrogate pairs, overlong UTF-8, a leading
    // zero and a raw control character.
    const struct {
        std::string configuration;
        const char *error;
    } cases[] = {
        {"{not json", "configuration is not valid JSON"},
        {"[1,2]", "configuration is not a JSON object"},
        {R"({"inbounds":[{"type":"mixed"}]})", "configuration has no tun inbound"},
        {R"({"inbounds":{"type":"tun"}})", "configuration has no tun inbound"},
        {deep, "configuration is nested deeper than 64 levels"},
        {R"({"outbounds":)" + deep + "}", "configuration is nested deeper than 64 levels"},
        {R"({"outbounds":)" + std::string(63, '[') + std::string(63, ']') + "}", "configuration has no tun inbound"},
        {R"({"inbounds":[{"type":"tun"}]} x)", "configuration is not valid JSON"},
        {"{\"inbounds\":[{\"type\":\"tun\"}],\"tag\":\"\xff\"}", "configuration is not valid JSON"},
        {R"({"inbounds":[{"type":"tun"}],"outbounds":[1,]})", "configuration is not valid JSON"},
        {"", "configuration is not valid JSON"},
        {R"({"inbounds":[{"type":"tun"}],"big":1e400})", "configuration is not valid JSON"},
        {R"({"inbounds":[{"type":"tun"}],"half":"\udc00"})", "configuration is not valid JSON"},
        {R"({"inbounds":[{"type":"tun"}],"half":"\ud800 "})", "configuration is not valid JSON"},
        {"{\"inbounds\":[{\"type\":\"tun\"}],\"overlong\":\"\xC0\x80\"}", "configuration is not valid JSON"},
        {"{\"inbounds\":[{\"type\":\"tun\"}],\"surrogate\":\"\xED\xA0\x80\"}", "configuration is not valid JSON"},
        {R"({"inbounds":[{"type":"tun"}],"n":01})", "configuration is not valid JSON"},
        // Faults deep inside long strings, past the first stretches of plain text.
        {R"({"inbounds":[{"type":"tun"}],"tag":")" + std::string(37, 'a') + "\x01" + std::string(20, 'b') + "\"}",
         "configuration is not valid JSON"},
        {R"({"inbounds":[{"type":"tun"}],"tag":")" + std::string(20, 'a') + "\xC0\x80" + std::string(20, 'b') + "\"}",
         "configuration is not valid JSON"},
        {R"({"inbounds":[{"type":"tun"}],"tag":")" + std::string(40, 'a'), "configuration is not valid JSON"},
        {big, "configuration is larger than 16 MiB"},
    };
    for (const auto &c : cases) {
        bool gotOptions = true;
        auto [error, options] = tunnelOptions(c.configuration, &gotOptions);
        EXPECT_EQ(error, c.error);
        // The helper passed in a non-null marker, so this shows that the core writes null on a
        // refusal too.
        EXPECT_FALSE(gotOptions) << c.error;
    }
    char *options = nullptr;
    // Called directly, because the helper takes a std::string and cannot pass a null
    // configuration.
    EXPECT_EQ(core->takeText(api->GetTunnelOptions(nullptr, 1, &options)), "configuration is missing");
}

TEST_F(StandIn, ServiceReadsTheTunnelAndCallsBackAsACoreWould) {
    setUpCore();
    int feed = -1;
    int tunnel = tunnelPair(&feed);
    int64_t id = api->NewService(kConfiguration, tunnel, &table);
    ASSERT_GT(id, 0) << lastError();
    EXPECT_EQ(core->takeText(api->ServiceStart(id)), "");
    // Polled, because the start event may arrive after ServiceStart has returned.
    EXPECT_TRUE(eventually([&] { return CallbackRecord::instance().hasEvent("start " + std::to_string(id)); }));
    EXPECT_FALSE(api->ServiceNeedWIFIState(id));

    // Each write is one datagram, so these make three packets however late the worker reads them;
    // the closing log line counts them.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(::write(feed, "packet", 6), 6);
    EXPECT_EQ(api->LibvelkoreUpdateDefaultInterface(id, "eth0", 2, true, false), 0);
    // An empty name with index -1 reports that there is no default interface, which is logged as
    // "none".
    EXPECT_EQ(api->LibvelkoreUpdateDefaultInterface(id, "", -1, false, false), 0);
    api->ServicePause(id);
    api->ServiceWake(id);
    // Give the worker the packets before closing, so the count is whole.
    EXPECT_TRUE(eventually([&] {
        char byte;
        // MSG_PEEK leaves a waiting packet for the worker, and MSG_DONTWAIT turns an empty queue
        // into EAGAIN instead of blocking. EAGAIN therefore means that the worker has taken
        // everything.
        return ::recv(tunnel, &byte, 1, MSG_PEEK | MSG_DONTWAIT) < 0 && errno == EAGAIN;
    }));
    EXPECT_EQ(core->takeText(api->ServiceClose(id)), "");

    const std::string sid = std::to_string(id);
    auto logs = CallbackRecord::instance().logs();
    std::vector<std::string> expected = {
        "INFO velkore: service " + sid + " started on tunnel descriptor " + std::to_string(tunnel),
        "DEBUG velkore: service " + sid + " worker polling",
        "INFO velkore: default interface: eth0 (index 2, expensive)",
        "INFO velkore: default interface: none",
        "INFO velkore: service " + sid + " paused",
        "INFO velkore: service " + sid + " woke",
        "INFO velkore: service " + sid + " closed after 3 packet(s)",
    };
    // Compares order as well as text, so an extra, missing or swapped line fails.
    EXPECT_EQ(logs, expected);
    EXPECT_EQ(CallbackRecord::instance().events(), (std::vector<std::string>{"start " + sid, "stop " + sid}));

    // Once closed, the service is gone and nothing calls back any more.
    EXPECT_EQ(api->LibvelkoreUpdateDefaultInterface(id, "eth0", 2, false, false), -1);
    EXPECT_EQ(core->takeText(api->ServiceClose(id)), "unknown service " + sid);
    EXPECT_EQ(core->takeText(api->ServiceStart(id)), "unknown service " + sid);
    EXPECT_FALSE(api->ServiceNeedWIFIState(id));
    api->ServicePause(id);
    // ServicePause returns nothing, so the unchanged number of log lines is what shows that a
    // closed id has no effect.
    EXPECT_EQ(CallbackRecord::instance().logs().size(), expected.size());

    // The descriptor stays the caller's.
    EXPECT_EQ(::write(feed, "x", 1), 1);
}

TEST_F(StandIn, NewServiceFailuresLeaveTheirReason) {
    int feed = -1;
    int tunnel = tunnelPair(&feed);
    // The arguments are valid, so the only thing left to refuse is that this core has had no
    // Setup.
    EXPECT_EQ(api->NewService(kConfiguration, tunnel, &table), 0);
    EXPECT_EQ(lastError(), "Setup has not been called");
    setUpCore();

    const struct {
        const char *configuration;
        int descriptor;
        bool withTable;
        const char *reason;
    } cases[] = {
        {kConfiguration, tunnel, false, "no platform interface"},
        {kConfiguration, -1, true, "invalid tunnel descriptor -1"},
        {"]", tunnel, true, "configuration is not valid JSON"},
    };
    for (const auto &c : cases) {
        // Zero and below both mean failure; the reason has to be fetched through the last error.
        EXPECT_LE(api->NewService(c.configuration, c.descriptor, c.withTable ? &table : nullptr), 0);
        EXPECT_EQ(lastError(), c.reason);
    }
    api->ClearServiceError();
    // The raw pointer is compared, since null is how the core says that there is no error; there
    // is no text to release.
    EXPECT_EQ(api->LibvelkoreGetLastError(), nullptr);

    int64_t first = api->NewService(kConfiguration, tunnel, &table);
    // A second service may use the same descriptor while the first exists, and it gets a higher
    // id.
    int64_t second = api->NewService(kConfiguration, tunnel, &table);
    EXPECT_GT(first, 0);
    EXPECT_GT(second, first);
    EXPECT_EQ(core->takeText(api->ServiceClose(first)), "");  // never started: nothing to stop
    EXPECT_EQ(core->takeText(api->ServiceClose(second)), "");
    EXPECT_TRUE(CallbackRecord::instance().events().empty());
}

// A script of calls against one configuration carrying a test block.
TEST_F(StandIn, TestBlockInjectsFaults) {
    setUpCore();
    int feed = -1;
    int tunnel = tunnelPair(&feed);
    // Puts the block beside a plain tun inbound, so the configuration is valid and a failure can
    // come only from the block.
    auto configuration = [](const char *block) {
        return std::string(R"({"inbounds":[{"type":"tun"}],"velkore_test":)") + block + "}";
    };

    {  // GetTunnelOptions fails N times, then answers; the same block again does not re-arm.
        // The count of 2 is used up by the first two calls and the third succeeds, although each
        // call passes the same block again.
        std::string c = configuration(R"({"fail_get_tunnel_options":2})");
        EXPECT_EQ(tunnelOptions(c).first, "injected GetTunnelOptions failure");
        EXPECT_EQ(tunnelOptions(c).first, "injected GetTunnelOptions failure");
        EXPECT_EQ(tunnelOptions(c).first, "");
    }
    {  // no error and no options
        bool gotOptions = true;
        std::string c = configuration(R"({"omit_tunnel_options":1})");
        EXPECT_EQ(tunnelOptions(c, &gotOptions).first, "");
        EXPECT_FALSE(gotOptions);
        // The count of 1 is spent, so the same configuration now yields options.
        EXPECT_EQ(tunnelOptions(c, &gotOptions).first, "");
        EXPECT_TRUE(gotOptions);
    }
    {  // NewService with and without a last error
        std::string with = configuration(R"({"fail_new_service":1})");
        EXPECT_EQ(api->NewService(with.c_str(), tunnel, &table), 0);
        EXPECT_EQ(lastError(), "injected NewService failure");
        // The changed block arms a new failure, this time one that leaves no text behind. The null
        // below also shows that the earlier NewService error does not linger.
        std::string without = configuration(R"({"fail_new_service":1,"new_service_last_error":false})");
        EXPECT_EQ(api->NewService(without.c_str(), tunnel, &table), 0);
        EXPECT_EQ(api->LibvelkoreGetLastError(), nullptr);
        // The single failure is used up, so the same configuration now creates a service.
        int64_t id = api->NewService(without.c_str(), tunnel, &table);
        EXPECT_GT(id, 0);
        EXPECT_EQ(core->takeText(api->ServiceClose(id)), "");
    }
    {  // ServiceStart and ServiceClose; a failed close still ends the worker
        std::string c = configuration(R"({"fail_service_start":1,"fail_service_close":1,"need_wifi_state":true})");
        int64_t id = api->NewService(c.c_str(), tunnel, &table);
        ASSERT_GT(id, 0);
        EXPECT_TRUE(api->ServiceNeedWIFIState(id));
        EXPECT_EQ(core->takeText(api->ServiceStart(id)), "injected ServiceStart failure");
        // A failed start leaves the service in place and not started, so it can be tried again;
        // only a start after a successful one is refused.
        EXPECT_EQ(core->takeText(api->ServiceStart(id)), "");
        EXPECT_EQ(core->takeText(api->ServiceStart(id)), "service " + std::to_string(id) + " already started");
        EXPECT_TRUE(eventually([&] { return CallbackRecord::instance().hasEvent("start " + std::to_string(id)); }));
        EXPECT_EQ(core->takeText(api->ServiceClose(id)), "injected ServiceClose failure");
        // Not polled: the stop event has to be there by the time ServiceClose returns, even when
        // it reports a failure.
        EXPECT_TRUE(CallbackRecord::instance().hasEvent("stop " + std::to_string(id)));
        EXPECT_TRUE(CallbackRecord::instance().hasLog("INFO velkore: service " + std::to_string(id) +
                                                      " closed after 0 packet(s)"));
    }
    {  // Setup and RedirectStderr fail after a configuration armed them
        // Setup and RedirectStderr take no configuration, so their failures are armed through a
        // call that does.
        EXPECT_EQ(tunnelOptions(configuration(R"({"fail_setup":1,"fail_redirect_stderr":1})")).first, "");
        std::string base = dir.path().toStdString();
        std::string working = base + "/working";
        EXPECT_EQ(core->takeText(api->Setup(base.c_str(), working.c_str(), "/tmp", 0, 0)), "injected Setup failure");
        // The path could not be opened anyway; the injected text shows that the planned failure is
        // answered in place of the system's error.
        EXPECT_EQ(core->takeText(api->RedirectStderr("/nonexistent/x")), "injected RedirectStderr failure");
        EXPECT_EQ(core->takeText(api->Setup(base.c_str(), working.c_str(), "/tmp", 0, 0)), "");
    }
    {  // a slow start blocks the caller; a configuration without a block clears the plan
        std::string slow = configuration(R"({"start_delay_ms":150})");
        int64_t id = api->NewService(slow.c_str(), tunnel, &table);
        auto began = std::chrono::steady_clock::now();
        EXPECT_EQ(core->takeText(api->ServiceStart(id)), "");
        // Only a lower bound is checked, so a slow machine cannot fail the test.
        EXPECT_GE(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(150));
        EXPECT_EQ(core->takeText(api->ServiceClose(id)), "");

        EXPECT_EQ(tunnelOptions(configuration(R"({"fail_get_tunnel_options":5})")).first,
                  "injected GetTunnelOptions failure");
        // Four of the five armed failures are still open; a configuration without a block drops
        // them.
        EXPECT_EQ(tunnelOptions(R"({"inbounds":[{"type":"tun"}]})").first, "");
        EXPECT_EQ(tunnelOptions(configuration(R"({"need_wifi_state":false})")).first, "");
    }
}

}  // namespace
}  // namespace orvo::wayvane
