/*
 * Checks where an app group's folder lies and how it is made private, and what a process with
 * raised privileges accepts from its environment and its file system. Each test points the code at
 * a temporary folder or a scale through scoped environment variables, then asks AppGroup or
 * ProcessPrivilege for the result. Whether the process counts as raised is decided by
 * RaisedForTest, which swaps static hooks shared by the whole process. Those hooks must be cleared
 * before the next test, so the object has to live exactly as long as the checks that need it.
 */
#include "platform/netext/app_group.h"
#include "platform/netext/process_privilege.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace orvo::platform;

namespace {

using orvo::test::ScopedEnv;

// Makes the process look raised (or not) for one test.
class RaisedForTest {
public:
    // The check is static state of ProcessPrivilege, not of this object: a second instance
    // replaces the first one's answer, and the end of either clears it. Keep their lifetimes from
    // overlapping.
    explicit RaisedForTest(bool raised) {
        ProcessPrivilege::setRaisedCheckForTesting([raised] { return raised; });
    }
    ~RaisedForTest() {
        // Both hooks get an empty function, although the constructor sets only the first. Tests
        // install path probes of their own, and this also clears them when an ASSERT leaves the
        // test early.
        ProcessPrivilege::setRaisedCheckForTesting({});
        ProcessPrivilege::setPathProbeForTesting({});
    }
};

// lstat reports a link itself and not what it points at. If it fails, the zeroed struct gives mode
// 0, which cannot match the 0700 the tests expect. The mask drops the file type and keeps the
// permission, setuid, setgid and sticky bits.
mode_t modeOf(const QString &path) {
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}

}  // namespace

TEST(AppGroupTest, ContainerIsAPrivateFolderUnderTheRoot) {
    orvo::test::TempDir dir;
    // The groups folder is only named here, so containerPath has to make two levels: the root and
    // the group's folder in it. Both must come out as 0700.
    ScopedEnv root(kAppGroupRootVariable, QFile::encodeName(dir.path() + QStringLiteral("/groups")));
    const auto container = AppGroup::containerPath(QStringLiteral("group.com.hestral.orvovpn"));
    ASSERT_TRUE(container);
    EXPECT_EQ(*container, dir.path() + QStringLiteral("/groups/group.com.hestral.orvovpn"));
    EXPECT_TRUE(QFileInfo(*container).isDir());
    EXPECT_EQ(modeOf(*container), 0700u);
    EXPECT_EQ(modeOf(dir.path() + QStringLiteral("/groups")), 0700u);
    // The same folder again, and a wider mode is narrowed.
    ::chmod(QFile::encodeName(*container).constData(), 0755);
    EXPECT_EQ(AppGroup::containerPath(QStringLiteral("group.com.hestral.orvovpn")), container);
    EXPECT_EQ(modeOf(*container), 0700u);
}

TEST(AppGroupTest, RefusesIdsThatAreNotPlainNamesAndFoldersThatAreNotOurs) {
    orvo::test::TempDir dir;
    ScopedEnv root(kAppGroupRootVariable, QFile::encodeName(dir.path()));
    // The ids cover an empty name, the two dot names, path separators, white space and letters
    // outside ASCII.
    for (const char *id : {"", ".", "..", "../escape", "a/b", "with space", "tab\tid", "ünï"}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(AppGroup::containerPath(QString::fromUtf8(id)));
    }
    // Joined to the root, "../escape" would name a folder beside the temporary one. Its absence
    // shows that the id was refused before anything was created.
    EXPECT_FALSE(QFileInfo::exists(dir.path() + QStringLiteral("/../escape")));
    // A container that is a link to somewhere else is not used.
    QDir().mkpath(dir.filePath(QStringLiteral("elsewhere")));
    // The target is a real folder, so a check that follows links would take it for a valid
    // container.
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("elsewhere")), dir.filePath(QStringLiteral("group.linked"))));
    EXPECT_FALSE(AppGroup::containerPath(QStringLiteral("group.linked")));
}

TEST(ProcessPrivilegeTest, TimeScaleTakesOnlyAFactorUpToOne) {
    // Pinned to an ordinary process, because a raised one ignores the variable and would give 1.0
    // in each case.
    RaisedForTest ordinary(false);
    // A number above 0 and up to 1 is taken as it is; zero, negatives, larger numbers and text
    // that is no number all fall back to 1.0. "nan" needs care, since it can parse as a double yet
    // fails every range comparison.
    const std::pair<const char *, double> cases[] = {
        {"0.5", 0.5}, {"0.01", 0.01}, {"1", 1.0}, {"0", 1.0}, {"-0.5", 1.0}, {"2", 1.0}, {"abc", 1.0}, {"nan", 1.0}, {"", 1.0},
    };
    for (const auto &[text, expected] : cases) {
        SCOPED_TRACE(text);
        ScopedEnv scale(kTimeScaleVariable, text);
        EXPECT_DOUBLE_EQ(ProcessPrivilege::timeScale(), expected);
    }
    ScopedEnv scale(kTimeScaleVariable, "0.01");
    // 4500 ms times 0.01 is 45 ms.
    EXPECT_EQ(ProcessPrivilege::scaled(std::chrono::milliseconds(4500)), std::chrono::milliseconds(45));
}

TEST(ProcessPrivilegeTest, RaisedProcessIgnoresEveryOverride) {
    orvo::test::TempDir dir;
    ScopedEnv scale(kTimeScaleVariable, "0.01");
    ScopedEnv root(kAppGroupRootVariable, QFile::encodeName(dir.path()));
    {
        // The ordinary case comes first to show that both variables are readable, so the refusals
        // below can only come from the raised state. The inner block ends this object before the
        // raised one is made; its destructor would otherwise clear the other's check.
        RaisedForTest ordinary(false);
        EXPECT_EQ(ProcessPrivilege::environmentOverride(kTimeScaleVariable), QStringLiteral("0.01"));
        EXPECT_EQ(AppGroup::containerRoot(), dir.path());
    }
    RaisedForTest raised(true);
    EXPECT_FALSE(ProcessPrivilege::environmentOverride(kTimeScaleVariable));
    EXPECT_FALSE(ProcessPrivilege::environmentOverride(kAppGroupRootVariable));
    EXPECT_DOUBLE_EQ(ProcessPrivilege::timeScale(), 1.0);
    // The expected root is built from the account entry of the real user id, so the home folder is
    // the one the system records for that user.
    const struct passwd *me = ::getpwuid(::getuid());
    ASSERT_NE(me, nullptr);
    EXPECT_EQ(AppGroup::containerRoot(),
              QDir::cleanPath(QFile::decodeName(me->pw_dir) + QStringLiteral("/.local/share/orvovpn/app-groups")));
}

TEST(ProcessPrivilegeTest, RaisedProcessAcceptsOnlyRootOwnedPaths) {
    orvo::test::TempDir dir;
    const QString lib = dir.filePath(QStringLiteral("libcore.so"));
    QFile(lib).open(QIODevice::WriteOnly);
    char resolved[PATH_MAX];
    // The probes compare against the resolved path, because the temporary folder may itself be
    // reached through a link.
    ASSERT_NE(::realpath(QFile::encodeName(lib).constData(), resolved), nullptr);
    const QByteArray target(resolved);

    // A probe answers for one path with its owner and mode, or with nothing when the path cannot
    // be read. It lets the test describe root-owned trees without being root.
    struct Case {
        const char *name;
        std::function<std::optional<ProcessPrivilege::PathInfo>(const QByteArray &)> probe;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"every folder root's and closed", [](const QByteArray &) { return ProcessPrivilege::PathInfo{0, 0755}; }, true},
        {"the file is a user's",
         [target](const QByteArray &p) { return ProcessPrivilege::PathInfo{p == target ? uid_t(1000) : 0, 0755}; }, false},
        {"a folder on the way is a user's",
         [target](const QByteArray &p) {
             // Picks the folders strictly between "/" and the file. For /tmp/x/libcore.so these
             // are /tmp and /tmp/x. The added slash keeps a name that is merely a prefix of a
             // folder's name from matching.
             return ProcessPrivilege::PathInfo{p != target && p != "/" && target.startsWith(p + "/") ? uid_t(1000) : 0, 0755};
         },
         false},
        {"a folder on the way is group-writable",
         [](const QByteArray &p) { return ProcessPrivilege::PathInfo{0, mode_t(p == "/" ? 0775 : 0755)}; }, false},
        {"the file is world-writable",
         [target](const QByteArray &p) { return ProcessPrivilege::PathInfo{0, mode_t(p == target ? 0666 : 0755)}; }, false},
        {"a folder cannot be read", [](const QByteArray &) { return std::optional<ProcessPrivilege::PathInfo>(); }, false},
    };
    RaisedForTest raised(true);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ProcessPrivilege::setPathProbeForTesting(c.probe);
        EXPECT_EQ(ProcessPrivilege::isAcceptablePath(lib), c.accepted);
    }
    // This probe approves of everything, so the two refusals below cannot come from owner or mode:
    // one path does not exist and the other is empty.
    ProcessPrivilege::setPathProbeForTesting([](const QByteArray &) { return ProcessPrivilege::PathInfo{0, 0755}; });
    EXPECT_FALSE(ProcessPrivilege::isAcceptablePath(dir.filePath(QStringLiteral("missing.so"))));
    EXPECT_FALSE(ProcessPrivilege::isAcceptablePath(QString()));

    // An ordinary process takes any path.
    ProcessPrivilege::setRaisedCheckForTesting([] { return false; });
    // Owner 1000 with mode 0777 would fail on both counts in a raised process.
    ProcessPrivilege::setPathProbeForTesting([](const QByteArray &) { return ProcessPrivilege::PathInfo{1000, 0777}; });
    EXPECT_TRUE(ProcessPrivilege::isAcceptablePath(lib));
}
