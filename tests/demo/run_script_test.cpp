// tools/run.sh as a user meets it: killed in any way, it leaves no process behind; and
// an install of the client carries nothing of the demo.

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

struct ProcessInfo {
    qint64 pid = 0;
    qint64 parent = 0;
    char state = '?';
    QString exe;
};

std::optional<ProcessInfo> readProcess(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0) return std::nullopt;
    const QList<QByteArray> rest = text.mid(close + 2).split(' ');
    ProcessInfo info;
    info.pid = pid;
    info.state = rest.value(0).isEmpty() ? '?' : rest.value(0).at(0);
    info.parent = rest.value(1).toLongLong();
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
        if (auto info = readProcess(pid)) all << *info;
    }
    QList<ProcessInfo> out;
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
    return !info || info->state == 'Z' || info->state == 'X';
}

class RunScript : public ::testing::TestWithParam<int> {};

TEST_P(RunScript, KilledItLeavesNoProcessWithinFiveSeconds) {
    QProcess script;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("BUILD_DIR"), test::buildRoot());
    env.insert(QStringLiteral("ORVO_RUN_PREBUILT"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    script.setProcessEnvironment(env);
    script.setProcessChannelMode(QProcess::MergedChannels);
    script.start(QStringLiteral("bash"), {test::sourceRoot() + QStringLiteral("/tools/run.sh")});
    ASSERT_TRUE(script.waitForStarted(5000));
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
    const QList<ProcessInfo> children = descendants(pid);

    ASSERT_EQ(::kill(pid_t(pid), GetParam()), 0);
    ASSERT_TRUE(script.waitForFinished(5000));
    for (const ProcessInfo &child : children) {
        EXPECT_TRUE(waitUntil([&] { return gone(child.pid); }, 5s))
            << child.exe.toStdString() << " (" << child.pid << ") is still running";
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, RunScript, ::testing::Values(SIGTERM, SIGKILL),
                         [](const auto &info) { return info.param == SIGTERM ? "TERM" : "KILL"; });

TEST(DemoInstall, NothingOfTheDemoIsInstalled) {
    test::TempDir prefix;
    QProcess install;
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(QStringLiteral("cmake"), {QStringLiteral("--install"), test::buildRoot(), QStringLiteral("--prefix"),
                                           prefix.path()});
    ASSERT_TRUE(install.waitForFinished(120000) && install.exitCode() == 0) << install.readAll().toStdString();
    int files = 0;
    QDirIterator it(prefix.path(), QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        ++files;
        EXPECT_FALSE(QFileInfo(path).fileName().contains(QStringLiteral("demo"), Qt::CaseInsensitive)) << path.toStdString();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_FALSE(file.readAll().contains("demo.example.invalid")) << path.toStdString() << " names the demo";
    }
    EXPECT_GT(files, 0);
}

}  // namespace
}  // namespace orvo
