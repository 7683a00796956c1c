// tools/run.sh as a user meets it: its arguments, the session that survives a restart of
// the client, and killed in any way, it leaves no process behind; and an install of the
// client carries nothing of the demo.

#include "tests/demo/demo_paths.h"
#include "tests/support/run_task.h"
#include "tests/support/temp_dir.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>

#include <gtest/gtest.h>

#include <csignal>

namespace orvo {
namespace {

using namespace std::chrono_literals;
using test::waitUntil;

// A snapshot of one process as /proc showed it. The process may have ended since, and its number
// may then belong to another.
struct ProcessInfo {
    qint64 pid = 0;
    qint64 parent = 0;
    char state = '?';
    QString exe;
};

// Returns nothing when the process has ended or its entry cannot be read, which is normal while
// walking /proc.
std::optional<ProcessInfo> readProcess(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray text = stat.readAll();
    // The program name stands in brackets and may itself hold blanks and brackets, so the last
    // closing one is the only sure mark. For "42 (a) b) S 7 ..." the text after it is "S 7 ...",
    // which gives state S and parent 7.
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0) return std::nullopt;
    const QList<QByteArray> rest = text.mid(close + 2).split(' ');
    ProcessInfo info;
    info.pid = pid;
    // `value` returns an empty array for a missing field, so a cut line gives '?' and parent 0
    // instead of reading out of bounds.
    info.state = rest.value(0).isEmpty() ? '?' : rest.value(0).at(0);
    info.parent = rest.value(1).toLongLong();
    // The link cannot be read for a zombie or for another user's process; `exe` is then empty and
    // matches no program name.
    info.exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
    return info;
}

// Every living process below `root`.
QList<ProcessInfo> descendants(qint64 root) {
    QList<ProcessInfo> all;
    for (const QString &name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const qint64 pid = name.toLongLong(&ok);
        if (!ok) continue;
        // A process can end between the listing of /proc and this read; it is then left out.
        if (auto info = readProcess(pid)) all << *info;
    }
    QList<ProcessInfo> out;
    // Walks the tree level by level from the root, which is not in the result itself. With 10 the
    // parent of 11 and 11 the parent of 12, it returns 11, then 12. A process whose parent has
    // ended hangs below another one and is not found.
    QList<qint64> frontier{root};
    while (!frontier.isEmpty()) {
        const qint64 parent = frontier.takeFirst();
        for (const ProcessInfo &p : all) {
            if (p.parent != parent) continue;
            out << p;
            frontier << p.pid;
        }
    }
    return out;
}

bool gone(qint64 pid) {
    const auto info = readProcess(pid);
    // A zombie has ended and only waits for its parent to collect it. It counts as gone, or a slow
    // parent would look like a process left running.
    return !info || info->state == 'Z' || info->state == 'X';
}

// The script on what is built, headless, without a session bus or a runtime folder, its
// demo folder in `demoFolder` (empty: the build's).
void startScript(QProcess &script, const QString &demoFolder = {}, const QStringList &arguments = {}) {
    // Starts from the environment of the test, so PATH and the like stay; only the named variables
    // differ.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("BUILD_DIR"), test::buildRoot());
    env.insert(QStringLiteral("ORVO_RUN_PREBUILT"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    if (!demoFolder.isEmpty()) env.insert(QStringLiteral("ORVO_DEMO_DIR"), demoFolder);
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    script.setProcessEnvironment(env);
    // Errors and normal output arrive in one stream, so the tests search a single text and print
    // all of it on a failure.
    script.setProcessChannelMode(QProcess::MergedChannels);
    script.start(QStringLiteral("bash"), QStringList{test::sourceRoot() + QStringLiteral("/tools/run.sh")} + arguments);
}

// One argument and the exit code it must give: 0 for a request for help, 2 for what the script
// does not know.
struct ArgumentCase {
    const char *argument;
    int exitCode;
};

void PrintTo(const ArgumentCase &c, std::ostream *os) { *os << c.argument; }

class RunScriptArgument : public ::testing::TestWithParam<ArgumentCase> {};

// Before anything is installed, built or started.
TEST_P(RunScriptArgument, HelpShowsTheUsageAndAnythingUnknownEndsWithItAndExitTwo) {
    QProcess script;
    startScript(script, {}, {QString::fromLatin1(GetParam().argument)});
    ASSERT_TRUE(script.waitForFinished(10000));
    EXPECT_EQ(script.exitCode(), GetParam().exitCode);
    const QByteArray output = script.readAll();
    EXPECT_TRUE(output.contains("Usage: bash tools/run.sh [--no-demo]")) << output.toStdString();
    // The word stands for the build step; its absence shows that the script ended before that.
    EXPECT_FALSE(output.contains("Configuring")) << output.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Arguments, RunScriptArgument,
                         ::testing::Values(ArgumentCase{"--help", 0}, ArgumentCase{"-h", 0}, ArgumentCase{"--bogus", 2},
                                           ArgumentCase{"extra", 2}),
                         [](const auto &info) {
                             // GoogleTest allows only letters, digits and underscores in such a
                             // name, so "--help" becomes "help" and "-h" becomes "h". The results
                             // must stay distinct.
                             const QString name = QString::fromLatin1(info.param.argument).remove(QLatin1Char('-'));
                             return name.toStdString();
                         });

// Without a Secret Service on the session, the script brings its own keyring: the
// second start of the client finds the guest of the first and makes no new one.
TEST(RunScriptSession, TheGuestSurvivesARestartOfTheClient) {
    test::TempDir demo;
    const QString accountsPath = demo.path() + QStringLiteral("/service/accounts.json");
    // Counts guest accounts by their exact text in the file, blank after the colon included. An
    // unreadable file gives -1, so it is never taken for a file without guests.
    const auto guests = [&] {
        QFile file(accountsPath);
        return file.open(QIODevice::ReadOnly) ? file.readAll().count("\"status\": \"guest\"") : -1;
    };
    QByteArray first;
    {
        QProcess script;
        startScript(script, demo.path());
        // Each read empties the process's buffer, so the output is gathered in `first`. This also
        // finds a phrase that arrives split over two reads.
        ASSERT_TRUE(waitUntil([&] { return (first += script.readAll()).contains("Guest account created"); }, 90s))
            << first.toStdString();
        // The block with the account comes once the client runs.
        ASSERT_TRUE(waitUntil([&] { return (first += script.readAll()).contains("| Password:"); }, 10s))
            << first.toStdString();
        script.terminate();
        // Waits for the end, because the second start uses the same folder and must not meet the
        // first one still running there.
        ASSERT_TRUE(script.waitForFinished(10000));
    }
    EXPECT_EQ(guests(), 1);
    // Both files may be readable and writable by their owner alone. Masking those bits must leave
    // nothing: mode 0600 passes, while 0644 leaves the read bits of group and others.
    for (const char *secret : {"/service/password", "/keyring-password"}) {
        const QFileInfo file(demo.path() + QLatin1String(secret));
        EXPECT_TRUE(file.exists()) << secret;
        EXPECT_EQ(file.permissions() & ~(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                                         QFileDevice::WriteUser),
                  QFileDevice::Permissions())
            << secret;
    }
    QFile passwordFile(demo.path() + QStringLiteral("/service/password"));
    ASSERT_TRUE(passwordFile.open(QIODevice::ReadOnly));
    // The file is compared with what the script prints, so the line break at its end has to go.
    const QByteArray password = passwordFile.readAll().trimmed();
    EXPECT_TRUE(first.contains("| Password:     " + password)) << first.toStdString();

    QProcess script;
    startScript(script, demo.path());
    QByteArray second;
    // The dashboard comes once the start-up has restored its session, or made a guest. The
    // limits are generous: a loaded machine can take half a minute to start the demo.
    ASSERT_TRUE(waitUntil([&] { return (second += script.readAll()).contains("dashboard first frame"); }, 90s))
        << second.toStdString();
    ASSERT_TRUE(waitUntil([&] { return (second += script.readAll()).contains("| Password:"); }, 10s))
        << second.toStdString();
    script.terminate();
    script.waitForFinished(10000);
    // The log and the count of accounts are both checked: the dashboard alone would also appear
    // after a new guest was made.
    EXPECT_FALSE(second.contains("Guest account created")) << second.toStdString();
    EXPECT_FALSE(second.contains("No system keyring")) << second.toStdString();
    EXPECT_TRUE(second.contains("| Password:     " + password)) << "the password changed";
    EXPECT_EQ(guests(), 1);
}

// The parameter is the number of the signal sent to the script.
class RunScript : public ::testing::TestWithParam<int> {};

TEST_P(RunScript, KilledItLeavesNoProcessWithinFiveSeconds) {
    QProcess script;
    startScript(script);
    ASSERT_TRUE(script.waitForStarted(5000));
    // Taken while the script runs; QProcess reports 0 once it has ended.
    const qint64 pid = script.processId();

    auto running = [&](const char *program) {
        for (const ProcessInfo &p : descendants(pid))
            if (p.exe.endsWith(QLatin1Char('/') + QLatin1String(program))) return true;
        return false;
    };
    ASSERT_TRUE(waitUntil([&] { return running("orvo_demo_service") && running("orvovpn"); }, 20s))
        << script.readAll().toStdString();
    // Let the client get into its start-up work before the script goes.
    test::settle(500ms);
    // Must be taken before the signal: once the script is dead, its children get another parent
    // and can no longer be found below its number.
    const QList<ProcessInfo> children = descendants(pid);

    ASSERT_EQ(::kill(pid_t(pid), GetParam()), 0);
    // Also collects the script itself, which would otherwise remain as a zombie.
    ASSERT_TRUE(script.waitForFinished(5000));
    for (const ProcessInfo &child : children) {
        EXPECT_TRUE(waitUntil([&] { return gone(child.pid); }, 5s))
            << child.exe.toStdString() << " (" << child.pid << ") is still running";
    }
}

// SIGTERM lets the script clean up. SIGKILL cannot be caught, so there the children have to end
// without any help from the script.
INSTANTIATE_TEST_SUITE_P(Signals, RunScript, ::testing::Values(SIGTERM, SIGKILL),
                         [](const auto &info) { return info.param == SIGTERM ? "TERM" : "KILL"; });

TEST(DemoInstall, NothingOfTheDemoIsInstalled) {
    test::TempDir prefix;
    QProcess install;
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(QStringLiteral("cmake"), {QStringLiteral("--install"), test::buildRoot(), QStringLiteral("--prefix"),
                                           prefix.path()});
    // Short-circuits on a timeout, so the exit code is read only from a finished install. The two
    // minutes leave room for a large build.
    ASSERT_TRUE(install.waitForFinished(120000) && install.exitCode() == 0) << install.readAll().toStdString();
    int files = 0;
    QDirIterator it(prefix.path(), QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        ++files;
        EXPECT_FALSE(QFileInfo(path).fileName().contains(QStringLiteral("demo"), Qt::CaseInsensitive)) << path.toStdString();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // Searches the bytes of every installed file, programs included, so a demo address
        // compiled into a binary is found as well.
        EXPECT_FALSE(file.readAll().contains("demo.example.invalid")) << path.toStdString() << " names the demo";
    }
    // An install that copied nothing would pass each check in the loop without running it once.
    EXPECT_GT(files, 0);
}

}  // namespace
}  // namespace orvo
