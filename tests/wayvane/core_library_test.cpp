// Choosing and loading the proxy core library, and what a privileged process trusts.

#include "tests/wayvane/core_test_helpers.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>

namespace orvo::wayvane {
namespace {

// The library that the build tree provides. The tests load it directly or copy it to the place
// where they need a loadable core.
std::string standInPath() { return CoreLibraryPolicy::defaults().buildTreePath; }

TEST(CoreLibrary, LoadsTheStandInByDefaultWithEveryFunction) {
    auto core = test::loadStandIn();
    ASSERT_TRUE(core);
    EXPECT_EQ(core->path(), standInPath());
    const auto &api = core->api();
    // Function pointers are cast to a common type so that one loop can check them. The list is
    // kept by hand, so a function added to the interface needs an entry here to be covered.
    const void *functions[] = {
        reinterpret_cast<const void *>(api.ClearServiceError), reinterpret_cast<const void *>(api.Setup),
        reinterpret_cast<const void *>(api.RedirectStderr), reinterpret_cast<const void *>(api.SetMemoryLimit),
        reinterpret_cast<const void *>(api.GetTunnelOptions), reinterpret_cast<const void *>(api.NewService),
        reinterpret_cast<const void *>(api.LibvelkoreGetLastError), reinterpret_cast<const void *>(api.ServiceStart),
        reinterpret_cast<const void *>(api.ServiceNeedWIFIState), reinterpret_cast<const void *>(api.ServiceClose),
        reinterpret_cast<const void *>(api.ServicePause), reinterpret_cast<const void *>(api.ServiceWake),
        reinterpret_cast<const void *>(api.LibvelkoreUpdateDefaultInterface),
        reinterpret_cast<const void *>(api.FreeString)};
    for (const void *f : functions) EXPECT_NE(f, nullptr);
    // A null text reads as an empty string, so a call that returns no error can be passed through
    // takeText() without a check.
    EXPECT_EQ(core->takeText(nullptr), "");
}

TEST(CoreLibrary, ChoosesThePathBySettingAndPrivilege) {
    orvo::test::TempDir dir;
    std::string present = dir.filePath("present.so").toStdString();
    // Creates an empty file, which is enough because choosePath() picks a path without loading it.
    // The temporary QFile closes it at the end of the statement.
    QFile(QString::fromStdString(present)).open(QIODevice::WriteOnly);
    const std::string installed = "/opt/orvovpn/lib/orvovpn/libvelkore.so";
    const struct {
        const char *name;
        bool privileged;
        // An empty string means that this source offers no path. The build tree's path counts only
        // if the file exists, as the second case shows, while a setting or environment path is
        // chosen even though nothing lies there.
        std::string configured, environment, buildTree, installed;
        std::string chosen;
        // True when a privileged process passed over a setting or an environment path. It stays
        // false if neither was given.
        bool ignored;
    } cases[] = {
        {"stand-in of the build tree", false, "", "", present, "", present, false},
        {"nothing outside an install without a build tree", false, "", "", "/nonexistent/libvelkore.so", "", "", false},
        {"an install's own core before the build tree", false, "", "", present, installed, installed, false},
        {"setting first", false, "/x/setting.so", "/x/env.so", present, installed, "/x/setting.so", false},
        {"environment next", false, "", "/x/env.so", present, installed, "/x/env.so", false},
        {"privileged ignores the setting", true, "/x/setting.so", "", present, installed, installed, true},
        {"privileged ignores the environment", true, "", "/x/env.so", present, installed, installed, true},
        {"privileged, nothing to ignore", true, "", "", present, installed, installed, false},
        {"privileged outside an install", true, "/x/setting.so", "", present, "", "", true},
    };
    for (const auto &c : cases) {
        CoreLibraryPolicy policy;
        policy.isPrivileged = [p = c.privileged] { return p; };
        policy.installedPath = c.installed;
        policy.configuredPath = c.configured;
        policy.environmentPath = [e = c.environment] { return e; };
        policy.buildTreePath = c.buildTree;
        // Starts as the opposite of the expected value, so the check below fails if choosePath()
        // leaves the flag unwritten.
        bool ignored = !c.ignored;
        EXPECT_EQ(CoreLibrary::choosePath(policy, &ignored), c.chosen) << c.name;
        EXPECT_EQ(ignored, c.ignored) << c.name;
    }
}

TEST(CoreLibrary, FindsTheCoreOfTheInstallTheExtensionLiesIn) {
    // The install folders are string literals without a leading slash, joined to "/" by the
    // compiler. The cases can then put any prefix in front of them.
    const std::string folder = "/" ORVO_WAYVANE_INSTALL_DIR;
    const std::string core = "/" ORVO_VELKORE_INSTALL_FILE;
    const struct {
        // The look-alike case drops the slash between prefix and folder. If the folder were
        // "/lib/w", the path would start with "/opt/orvovpnxlib/w", which ends in the right
        // letters but not at a folder border, so it is no install.
        std::string executable;
        std::string prefix;  // empty: no install
    } cases[] = {
        {"/opt/orvovpn" + folder + "/wayvane", "/opt/orvovpn"},
        {"/srv/a_b/orvo.vpn+2-x" + folder + "/wayvane", "/srv/a_b/orvo.vpn+2-x"},
        {"/usr/local" + folder + "/wayvane", "/usr/local"},
        {folder + "/wayvane", "/"},
        // Not an install: the build tree, a folder below the extension's, a look-alike name.
        {"/work/build/wayvane/wayvane", ""},
        {"/opt/orvovpn" + folder + "/bin/wayvane", ""},
        {"/opt/orvovpnx" + folder.substr(1) + "/wayvane", ""},
        {"wayvane", ""},
    };
    for (const auto &c : cases) {
        const CoreInstall install = coreInstallFor(c.executable);
        EXPECT_EQ(install.prefix, c.prefix) << c.executable;
        if (c.prefix.empty()) {
            EXPECT_EQ(install.library, "") << c.executable;
            // Without an install, the library is empty and the problem names the executable; with
            // one, the problem is empty. Callers can tell the two outcomes apart by either field.
            EXPECT_NE(install.problem.find(c.executable), std::string::npos) << install.problem;
        } else {
            // For an install at the root, the prefix "/" is left out of the expected path, since
            // joining it to the core's path would give two slashes.
            EXPECT_EQ(install.library, (c.prefix == "/" ? "" : c.prefix) + core) << c.executable;
            EXPECT_EQ(install.problem, "") << c.executable;
        }
    }
}

TEST(CoreLibrary, APrivilegedExtensionOutsideAnInstallLoadsNoCore) {
    CoreLibraryPolicy policy = CoreLibraryPolicy::defaults();
    // The test binary lies in the build tree, where no install is.
    EXPECT_EQ(policy.installedPath, "");
    EXPECT_NE(policy.installProblem, "");
    policy.isPrivileged = [] { return true; };
    // This library exists and can be loaded, so the refusal comes from the privilege and the
    // absent install, not from a bad file.
    policy.configuredPath = standInPath();
    const auto result = CoreLibrary::load(policy);
    EXPECT_FALSE(result.library);
    EXPECT_EQ(result.error, "no proxy core library: " + policy.installProblem);
}

TEST(CoreLibrary, TrustsOnlyAPrefixThatRootHoldsAllTheWayUp) {
    // A system library: root holds it and every folder above it.
    Dl_info info{};
    // dladdr() is asked about its own address and so names the system library that contains it,
    // whatever its path on this machine.
    ASSERT_NE(::dladdr(reinterpret_cast<void *>(&::dladdr), &info), 0);
    char system[PATH_MAX];
    // The path from dladdr() may lead through links, as where /lib points to /usr/lib. The prefix
    // is cut from the resolved path so that it matches the real folders.
    ASSERT_TRUE(::realpath(info.dli_fname, system));
    CoreLibraryPolicy policy;
    policy.isPrivileged = [] { return true; };
    const std::string systemPath = system;
    // Two steps up give the prefix: /usr/lib/x86_64-linux-gnu/libc.so.6 lies in
    // /usr/lib/x86_64-linux-gnu, and its prefix becomes /usr/lib. A library directly in /lib would
    // leave an empty prefix, which the assertion below stops.
    const std::string folder = systemPath.substr(0, systemPath.rfind('/'));
    policy.installPrefix = folder.substr(0, folder.rfind('/'));
    ASSERT_NE(policy.installPrefix, "");
    EXPECT_EQ(CoreLibrary::checkTrusted(systemPath, policy), "");

    // A prefix below a folder that others may write (the temporary folder, or one
    // owned by the user running the test) is refused whoever owns the prefix.
    orvo::test::TempDir dir;
    const std::string prefix = dir.path().toStdString();
    const std::string library = prefix + "/libvelkore.so";
    ASSERT_TRUE(QFile::copy(QString::fromStdString(standInPath()), QString::fromStdString(library)));
    policy.installPrefix = prefix;
    // The user running the test becomes the trusted owner, so ownership of the prefix itself is no
    // ground for refusal and the folders above it decide.
    policy.trustedOwner = ::getuid();
    const std::string problem = CoreLibrary::checkTrusted(library, policy);
    // The message begins with the path it blames, so the text up to the first space is that path.
    // With the prefix /tmp/abc, a blamed /tmp matches its first 4 characters and is shorter than
    // its 8, which places it above the prefix.
    const std::string blamed = problem.substr(0, problem.find(' '));
    EXPECT_EQ(prefix.compare(0, blamed.size(), blamed), 0) << problem;
    EXPECT_LT(blamed.size(), prefix.size()) << problem;
}

TEST(CoreLibrary, ReportsFilesThatAreNoCoreLibrary) {
    orvo::test::TempDir dir;
    std::string text = dir.filePath("notes.so").toStdString();
    QFile file(QString::fromStdString(text));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a library");
    // Closing writes out the buffered text before the loader opens the file.
    file.close();
    Dl_info info{};
    ASSERT_NE(::dladdr(reinterpret_cast<void *>(&::dladdr), &info), 0);  // some library without the interface
    const struct {
        std::string path;
        // The beginning of the expected message. What follows "cannot load ...: " is the loader's
        // own wording, which differs between systems, so the comparison stops at this length.
        std::string error;
    } cases[] = {
        {text, "cannot load " + text + ": "},
        {"/nonexistent/libvelkore.so", "cannot load /nonexistent/libvelkore.so: "},
        {info.dli_fname, std::string(info.dli_fname) + " is not a proxy core library: it lacks ClearServiceError"},
    };
    for (const auto &c : cases) {
        CoreLibraryPolicy policy = CoreLibraryPolicy::defaults();
        // Set explicitly so that the configured path is honoured even when the tests run as root.
        policy.isPrivileged = [] { return false; };
        policy.configuredPath = c.path;
        auto result = CoreLibrary::load(policy);
        EXPECT_FALSE(result.library) << c.path;
        EXPECT_EQ(result.error.substr(0, c.error.size()), c.error);
    }
}

// An install prefix of our own, owned by the user running the test, which plays the
// trusted owner; the stand-in is installed in it as a privileged process finds it.
class PrivilegedLoad : public ::testing::Test {
protected:
    // Builds the install first and the policy after it. Each test gets a fresh prefix, so changed
    // modes or added links do not reach the next one.
    void SetUp() override {
        ASSERT_TRUE(prefix.isValid());
        ASSERT_TRUE(QDir().mkpath(prefix.filePath("lib/orvovpn")));
        installed = prefix.filePath("lib/orvovpn/libvelkore.so").toStdString();
        // The copy takes over the permissions of its source, and the new folders follow the umask.
        // The modes are therefore set afterwards, so that neither leaves a group write bit behind.
        ASSERT_TRUE(QFile::copy(QString::fromStdString(standInPath()), QString::fromStdString(installed)));
        ::chmod(prefix.filePath("lib").toStdString().c_str(), 0755);
        ::chmod(prefix.filePath("lib/orvovpn").toStdString().c_str(), 0755);
        ::chmod(installed.c_str(), 0644);
        policy.isPrivileged = [] { return true; };
        policy.installPrefix = prefix.path().toStdString();
        policy.installedPath = installed;
        policy.trustedOwner = ::getuid();
        // (The prefix lies in the temporary folder, which others may write.)
        policy.checkAbovePrefix = [](const std::string &) { return std::string(); };
        policy.buildTreePath = standInPath();
        // An environment path is present in every test of this class, so a privileged load has an
        // override to pass over.
        policy.environmentPath = [] { return std::string("/tmp/elsewhere/libvelkore.so"); };
    }

    orvo::test::TempDir prefix;
    // A second folder that does not lie below the prefix, for a library that is sound except for
    // its place.
    orvo::test::TempDir outside;
    std::string installed;
    // The policy under which the installed library is accepted. Tests change one thing in it or in
    // the files to get a refusal.
    CoreLibraryPolicy policy;
};

TEST_F(PrivilegedLoad, LoadsOnlyTheTrustedInstalledLibrary) {
    policy.configuredPath = standInPath();
    auto result = CoreLibrary::load(policy);
    ASSERT_TRUE(result.library) << result.error;
    // The configured library is the one the installed copy was made from, so both would work the
    // same; the path is what tells which was loaded.
    EXPECT_EQ(result.path, installed);
    EXPECT_TRUE(result.ignoredOverride);
    char *options = nullptr;
    // Calls into the loaded library to show that it works and is not merely open. The error comes
    // back as the return value and the options through the pointer, and both are read with
    // takeText().
    std::string error = result.library->takeText(
        result.library->api().GetTunnelOptions(R"({"inbounds":[{"type":"tun"}]})", 1, &options));
    EXPECT_EQ(error, "");
    EXPECT_NE(result.library->takeText(options), "");
}

TEST_F(PrivilegedLoad, RefusesWhatSomeoneElseCouldHaveWritten) {
    std::string lib = prefix.filePath("lib").toStdString();
    std::string elsewhere = outside.filePath("libvelkore.so").toStdString();
    ASSERT_TRUE(QFile::copy(QString::fromStdString(standInPath()), QString::fromStdString(elsewhere)));
    ::chmod(elsewhere.c_str(), 0644);
    // The link lies inside the prefix but its target does not, so a check of the unresolved path
    // would accept it.
    std::string link = prefix.filePath("lib/orvovpn/libother.so").toStdString();
    ASSERT_EQ(::symlink(elsewhere.c_str(), link.c_str()), 0);

    const struct {
        const char *name;
        // Changes either the files on disk or the trial policy. Changes to the policy end with the
        // trial copy, which is why undo has work to do just for the two cases that alter modes.
        std::function<void(CoreLibraryPolicy &)> arrange;
        std::function<void()> undo;
        // For the link, the problem names the resolved target. For another owner it names the
        // prefix and not the library, although both have the same owner, because the prefix is
        // looked at first.
        std::string problem;
    } cases[] = {
        {"library writable by the group", [&](auto &) { ::chmod(installed.c_str(), 0664); },
         [&] { ::chmod(installed.c_str(), 0644); }, installed + " is writable by group or others"},
        {"folder writable by others", [&](auto &) { ::chmod(lib.c_str(), 0757); }, [&] { ::chmod(lib.c_str(), 0755); },
         lib + " is writable by group or others"},
        {"another owner", [&](auto &p) { p.trustedOwner = ::getuid() + 1; }, [] {},
         prefix.path().toStdString() + " is owned by uid " + std::to_string(::getuid())},
        {"outside the prefix", [&](auto &p) { p.installedPath = elsewhere; }, [] {},
         elsewhere + " is outside the install prefix " + prefix.path().toStdString()},
        {"a link out of the prefix", [&](auto &p) { p.installedPath = link; }, [] {},
         elsewhere + " is outside the install prefix " + prefix.path().toStdString()},
        {"a folder", [&](auto &p) { p.installedPath = lib; }, [] {}, lib + " is not a regular file"},
        {"missing", [&](auto &p) { p.installedPath = lib + "/none.so"; }, [] {},
         lib + "/none.so: No such file or directory"},
    };
    for (const auto &c : cases) {
        CoreLibraryPolicy trial = policy;
        c.arrange(trial);
        EXPECT_EQ(CoreLibrary::checkTrusted(trial.installedPath, trial), c.problem) << c.name;
        // load() has to reach the same verdict as checkTrusted(). Its message starts with the path
        // that was asked for, so for the link it shows the link first and then the target in the
        // reason.
        auto result = CoreLibrary::load(trial);
        EXPECT_FALSE(result.library) << c.name;
        EXPECT_EQ(result.error, "refusing to load " + trial.installedPath + ": " + c.problem) << c.name;
        // Runs before the next case, which would otherwise meet the mode left by this one and
        // report the wrong problem. The checks above are EXPECT and not ASSERT, so a failed one
        // does not skip it.
        c.undo();
    }
    // With everything put back, the library is accepted again, so the refusals came from the
    // arranged changes.
    EXPECT_EQ(CoreLibrary::checkTrusted(installed, policy), "");
}

}  // namespace
}  // namespace orvo::wayvane
