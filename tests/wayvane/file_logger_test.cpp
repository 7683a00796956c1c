/*
 * Runs a real FileLogger on a temporary directory and compares what each log call leaves in three
 * places: the debug.log file, the system log and the in-memory relay. The fixture hands the logger
 * closures for finding the container, writing to the system log and telling the time, so a test
 * can make the container vanish, read back the system lines and predict a line byte for byte. A
 * logger sets itself up during a log call, not at construction, so tests arrange the directory,
 * the locator and the relay before their first log. The closures point into the fixture, which
 * therefore has to outlive the logger.
 */
#include "wayvane/file_logger.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

namespace orvo::wayvane {
namespace {

class FileLoggerTest : public ::testing::Test {
protected:
    QString containerDir() const { return temp.filePath(QStringLiteral("groups/group.com.hestral.orvovpn")); }
    QString logPath() const { return containerDir() + QStringLiteral("/debug.log"); }

    // The default version gives a first line of "App version: 1.4.2 (87)"; passing std::nullopt
    // asks for a log without that line.
    FileLogger::Options options(std::optional<AppVersion> version = AppVersion{"1.4.2", "87"}) {
        FileLogger::Options o;
        o.container = [this](const QString &groupId) -> std::optional<QString> {
            // The request is recorded before availability is decided, so failed lookups count as
            // well as successful ones.
            groups.push_back(groupId);
            if (!containerAvailable) return std::nullopt;
            return containerDir();
        };
        o.systemLog = [this](int priority, const QString &text) {
            // Several threads may log at once in the concurrent test, and an unguarded push_back
            // could corrupt the vector.
            std::lock_guard guard(systemLock);
            systemLines.push_back({priority, text});
        };
        // A fixed clock turns the stamp into the constant 14:03:07.512, which is what allows exact
        // comparison of whole lines.
        o.now = [] { return QTime(14, 3, 7, 512); };
        o.version = std::move(version);
        return o;
    }

    // A missing file and an empty one both come back as an empty array, so tests that care about
    // absence ask QFile::exists instead.
    QByteArray fileContents() const {
        QFile file(logPath());
        if (!file.open(QIODevice::ReadOnly)) return {};
        return file.readAll();
    }

    QStringList systemTexts() {
        std::lock_guard guard(systemLock);
        QStringList texts;
        for (const auto &entry : systemLines) texts.append(entry.second);
        return texts;
    }

    void writeFileOfSize(qint64 size) {
        ASSERT_TRUE(QDir().mkpath(containerDir()));
        QFile file(logPath());
        // WriteOnly truncates, so nothing from an earlier case survives; resize then extends the
        // file with zero bytes up to the wanted size.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(size));
    }

    test::TempDir temp;
    // Read at each lookup, so a test can flip it while a logger is alive.
    bool containerAvailable = true;
    std::vector<QString> groups;
    std::mutex systemLock;
    std::vector<std::pair<int, QString>> systemLines;
};

TEST_F(FileLoggerTest, CleansMessagesToOneLine) {
    // A bracketed run goes from an opening bracket to the first closing one: "[a [b] c]" loses "[a
    // [b]" and leaves "c]". Removal has to come before whitespace folding. If "[a\nb] tail" were
    // folded first, it would become "[a b] tail" and then lose its brackets, leaving just "tail".
    // Colour codes go even when their escape character is already lost, and an unclosed bracket
    // stays.
    const struct {
        QString message;
        QString cleaned;
    } cases[] = {
        {QStringLiteral("\x1B[36mINFO \x1B[0m [0042] [dns] query ok"), QStringLiteral("INFO query ok")},
        {QStringLiteral("line1\nline2\t\tend"), QStringLiteral("line1 line2 end")},
        {QStringLiteral("a [b"), QStringLiteral("a [b")},
        {QStringLiteral("[a [b] c]"), QStringLiteral("c]")},
        {QStringLiteral("[31mlost escape [38;5;208mcolour"), QStringLiteral("lost escape colour")},
        {QStringLiteral(" [x] \r\n [y]\t"), QString()},
        // A bracketed run never reaches over a line break.
        {QStringLiteral("[a\nb] tail"), QStringLiteral("[a b] tail")},
        {QStringLiteral("[a\u2028b]"), QStringLiteral("[a b]")},
        // Unicode separators fold too; VT and NEL, which the fold leaves, are trimmed.
        {QStringLiteral("x\u00A0\u00A0y\u2029z"), QStringLiteral("x y z")},
        {QStringLiteral("\u000B\u0085 ok \u0085\u000B"), QStringLiteral("ok")},
        {QStringLiteral("café [ünï] ✓"), QStringLiteral("café ✓")},
        {QString(), QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FileLogger::cleanMessage(c.message), c.cleaned) << c.message.toStdString();
}

TEST_F(FileLoggerTest, FirstLineOfAProcessIsTheVersionLine) {
    FileLogger logger(options());
    // Enabled ahead of the first log call, because the version line is produced inside that call
    // and is expected in the relay too.
    logger.relay().enable();
    logger.log(QStringLiteral("I"), QStringLiteral("Starting tunnel"));
    logger.log(QStringLiteral("E"), QStringLiteral("setUpTunnel: provider gone"));
    // This message cleans to nothing, yet it still yields a line: the stamp and level followed by
    // a single space.
    logger.log(QStringLiteral("I"), QStringLiteral("[only] [brackets]  \n"));

    const QByteArray expected =
        "[14:03:07.512] [I] App version: 1.4.2 (87)\n"
        "[14:03:07.512] [I] Starting tunnel\n"
        "[14:03:07.512] [E] setUpTunnel: provider gone\n"
        "[14:03:07.512] [I] \n";
    EXPECT_EQ(fileContents(), expected);
    // Relay lines carry no newline. SkipEmptyParts drops just the empty piece after the final
    // newline; the line with the empty message survives because its prefix is not empty.
    EXPECT_EQ(logger.relay().relaySince(0).lines, QString::fromUtf8(expected).split('\n', Qt::SkipEmptyParts));

    // Three log calls, one lookup: once the container has been found, later lines reuse the
    // result.
    EXPECT_EQ(groups, std::vector<QString>{QStringLiteral("group.com.hestral.orvovpn")});
    EXPECT_EQ(systemTexts(), (QStringList{QStringLiteral("[Velkore] [I] App version: 1.4.2 (87)"),
                                          QStringLiteral("[Velkore] [I] Starting tunnel"),
                                          QStringLiteral("[Velkore] [E] setUpTunnel: provider gone"),
                                          QStringLiteral("[Velkore] [I] ")}));
    // Index 0 holds the version line, so the caller's second message, the one with level E, sits
    // at index 2.
    EXPECT_EQ(systemLines[2].first, LOG_ERR);
    EXPECT_EQ(systemLines[1].first, LOG_INFO);
}

TEST_F(FileLoggerTest, WithoutAVersionTheFirstLineIsTheCallersOwn) {
    FileLogger logger(options(std::nullopt));
    logger.log(QStringLiteral("I"), QStringLiteral("Starting tunnel"));
    EXPECT_EQ(fileContents(), QByteArray("[14:03:07.512] [I] Starting tunnel\n"));
}

TEST_F(FileLoggerTest, EmptiesOnlyAFileLargerThanTheLimitAtInitialisation) {
    const struct {
        qint64 size;
        // The limit itself is still allowed: 1048576 bytes are kept and 1048577 are emptied.
        bool emptied;
    } cases[] = {{0, false}, {1048575, false}, {1048576, false}, {1048577, true}, {3 * 1048576, true}};
    for (const auto &c : cases) {
        writeFileOfSize(c.size);
        {
            // A fresh logger for each case makes the size check run again on the file just
            // prepared.
            FileLogger logger(options());
            logger.log(QStringLiteral("I"), QStringLiteral("Starting tunnel"));
            // The second message shows that size is not checked again after initialisation. In the
            // 1048576 case the file is already over the limit once the first lines are in, and it
            // must still keep everything.
            logger.log(QStringLiteral("I"), QStringLiteral("later"));
        }
        const QByteArray lines = "[14:03:07.512] [I] App version: 1.4.2 (87)\n"
                                 "[14:03:07.512] [I] Starting tunnel\n"
                                 "[14:03:07.512] [I] later\n";
        const QByteArray contents = fileContents();
        if (c.emptied) {
            EXPECT_EQ(contents, lines) << c.size;
        } else {
            // The three lines take 43 + 35 + 25 = 103 bytes, so the 1048576 case must end at
            // 1048679.
            EXPECT_EQ(contents.size(), c.size + lines.size()) << c.size;
            EXPECT_TRUE(contents.endsWith(lines)) << c.size;
        }
        EXPECT_FALSE(QFile::exists(logPath() + QStringLiteral(".new")));
        // System lines pile up over the cases, so this also covers the earlier ones: neither
        // emptying nor appending may report an error.
        EXPECT_FALSE(systemTexts().join('\n').contains(QStringLiteral("[FileLogger]")));
    }
}

TEST_F(FileLoggerTest, WithoutAContainerOnlyTheSystemLogHearsAndEveryLineTriesAgain) {
    containerAvailable = false;
    FileLogger logger(options());
    logger.relay().enable();
    // Holds an escape code, a bracketed run and a double space, all of which cleaning would
    // change. With no container the system log is expected to get the text untouched.
    const QString raw = QStringLiteral("\x1B[36mraw  [x] text");
    logger.log(QStringLiteral("I"), raw);
    logger.log(QStringLiteral("E"), QStringLiteral("second"));

    // Each failed call gives two diagnostics and then the message itself. The second call repeats
    // both, which shows that a failed lookup is not remembered.
    EXPECT_EQ(systemTexts(), (QStringList{QStringLiteral("[FileLogger] Failed to get App Group container"),
                                          QStringLiteral("[FileLogger] Failed to get log file path"),
                                          QStringLiteral("[Velkore] [I] ") + raw,
                                          QStringLiteral("[FileLogger] Failed to get App Group container"),
                                          QStringLiteral("[FileLogger] Failed to get log file path"),
                                          QStringLiteral("[Velkore] [E] second")}));
    // Lines that could not go to the file are not numbered in the relay either, so its next
    // position stays at 0.
    EXPECT_EQ(logger.relay().relaySince(0).next, 0);
    EXPECT_FALSE(QFile::exists(logPath()));

    // Once the container turns up, the next line initialises as a first line would.
    containerAvailable = true;
    logger.log(QStringLiteral("I"), QStringLiteral("third"));
    EXPECT_EQ(fileContents(), QByteArray("[14:03:07.512] [I] App version: 1.4.2 (87)\n"
                                         "[14:03:07.512] [I] third\n"));
    // The version line and "third" make two; the earlier two messages are not replayed.
    EXPECT_EQ(logger.relay().relaySince(0).next, 2);
}

TEST_F(FileLoggerTest, ALocatorSetLaterIsUsed) {
    auto o = options();
    // An empty std::function stands for a locator that has not been supplied yet; logging in that
    // state has to be harmless.
    o.container = {};
    FileLogger logger(std::move(o));
    logger.log(QStringLiteral("I"), QStringLiteral("early"));
    EXPECT_FALSE(QFile::exists(logPath()));

    logger.setContainerLocator([this](const QString &) { return std::optional<QString>(containerDir()); });
    logger.log(QStringLiteral("I"), QStringLiteral("late"));
    // "early" is gone for good, and the version line still comes first because initialisation had
    // not happened before.
    EXPECT_EQ(fileContents(), QByteArray("[14:03:07.512] [I] App version: 1.4.2 (87)\n"
                                         "[14:03:07.512] [I] late\n"));
}

TEST_F(FileLoggerTest, AFileRemovedAfterInitialisationIsMadeAgain) {
    FileLogger logger(options(std::nullopt));
    logger.log(QStringLiteral("I"), QStringLiteral("before"));
    // A descriptor kept open between calls would go on writing to the unlinked file, and the path
    // would stay missing. The next line therefore has to open by name and create the file.
    ASSERT_TRUE(QFile::remove(logPath()));
    logger.log(QStringLiteral("I"), QStringLiteral("after"));
    EXPECT_EQ(fileContents(), QByteArray("[14:03:07.512] [I] after\n"));
}

TEST_F(FileLoggerTest, AnUnusableContainerStillReachesSystemLogAndRelay) {
    // A file where the container folder should be: nothing can be created in it.
    ASSERT_TRUE(QDir().mkpath(temp.filePath(QStringLiteral("groups"))));
    QFile blocker(containerDir());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    FileLogger logger(options(std::nullopt));
    logger.relay().enable();
    logger.log(QStringLiteral("I"), QStringLiteral("kept elsewhere"));

    const QStringList texts = systemTexts();
    // Exactly one diagnostic and the message: the failure must not be reported a second time when
    // the line itself is written.
    ASSERT_EQ(texts.size(), 2);
    EXPECT_TRUE(texts[0].startsWith(QStringLiteral("[FileLogger] Error checking log file size: "))) << texts[0].toStdString();
    // The prefix check alone would pass with an empty reason, so some error text has to follow it.
    EXPECT_GT(texts[0].size(), QStringLiteral("[FileLogger] Error checking log file size: ").size());
    EXPECT_EQ(texts[1], QStringLiteral("[Velkore] [I] kept elsewhere"));
    EXPECT_EQ(logger.relay().relaySince(0).lines, QStringList{QStringLiteral("[14:03:07.512] [I] kept elsewhere")});
}

TEST_F(FileLoggerTest, ConcurrentWritersLeaveWholeLinesInOneOrder) {
    auto o = options();
    o.now = [] { return QTime::currentTime(); };
    FileLogger logger(std::move(o));
    logger.relay().enable();
    // The runner may open the file before the logger has done anything, and O_CREAT makes a file
    // but not its parent directories.
    ASSERT_TRUE(QDir().mkpath(containerDir()));

    constexpr int kThreads = 6;
    constexpr int kLines = 150;
    // A runner line is at most 133 bytes, so 4000 of them stay near 532000, well under 1048576.
    // Were the file emptied at initialisation, the line count below would fall short.
    constexpr int kRunnerLines = 4000;
    const QString payload(1500, QLatin1Char('x'));
    // Short enough that the runner's lines alone stay under the size limit, in
    // case they all land before the logger's first line initialises it.
    const QByteArray runnerPayload(100, 'y');
    // A starting gate: each thread counts itself in and spins until all seven have arrived, so
    // that their writes really overlap.
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value because the loop variable changes while the
        // threads run.
        threads.emplace_back([&, t] {
            ++ready;
            while (ready.load() < kThreads + 1) std::this_thread::yield();
            for (int n = 0; n < kLines; ++n)
                logger.log(QStringLiteral("I"), QStringLiteral("t%1 n%2 %3").arg(t).arg(n).arg(payload));
        });
    }
    // The runner appends relayed lines to the same file in one packaging.
    threads.emplace_back([&] {
        ++ready;
        while (ready.load() < kThreads + 1) std::this_thread::yield();
        const QByteArray path = QFile::encodeName(logPath());
        for (int n = 0; n < kRunnerLines; ++n) {
            const QByteArray line = "[00:00:00.000] [E] runner n" + QByteArray::number(n) + ' ' +
                                    runnerPayload + '\n';
            // O_APPEND makes the kernel place each write at the current end of file, so the two
            // writers cannot overwrite each other. The whole line goes out in one write call;
            // split in two, another line could land in between.
            const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::write(fd, line.constData(), size_t(line.size())), line.size());
            ::close(fd);
        }
    });
    for (auto &thread : threads) thread.join();

    const QStringList fileLines = QString::fromUtf8(fileContents()).split('\n');
    // One version line, 6 * 150 = 900 logger lines, 4000 runner lines and the empty piece after
    // the last newline: 4902.
    ASSERT_EQ(fileLines.size(), 1 + kThreads * kLines + kRunnerLines + 1);
    EXPECT_TRUE(fileLines.last().isEmpty());

    // Anchored at both ends with an exact payload length, so a cut, merged or interleaved line
    // fails to match.
    const QRegularExpression own(QStringLiteral(R"(^\[\d\d:\d\d:\d\d\.\d{3}\] \[I\] t(\d+) n(\d+) x{1500}$)"));
    const QRegularExpression runner(QStringLiteral(R"(^\[00:00:00\.000\] \[E\] runner n(\d+) y{100}$)"));
    // Holds the next number expected from each thread. Order is required within a thread, while
    // threads may interleave freely.
    std::vector<int> nextOf(kThreads, 0);
    int nextRunner = 0;
    int versionLines = 0;
    QStringList ownLines;
    for (qsizetype i = 0; i + 1 < fileLines.size(); ++i) {
        const QString &line = fileLines[i];
        if (line.contains(QStringLiteral("App version: 1.4.2 (87)"))) {
            ++versionLines;
            ownLines.append(line);
            continue;
        }
        if (const auto m = own.match(line); m.hasMatch()) {
            const int t = m.captured(1).toInt();
            // Stops before a garbled thread number could index past the end of nextOf.
            ASSERT_LT(t, kThreads);
            EXPECT_EQ(m.captured(2).toInt(), nextOf[t]++) << "thread " << t;
            ownLines.append(line);
        } else if (const auto r = runner.match(line); r.hasMatch()) {
            EXPECT_EQ(r.captured(1).toInt(), nextRunner++);
        } else {
            ADD_FAILURE() << "torn line " << i << ": " << line.left(80).toStdString();
        }
    }
    // Six threads race to make the first call, yet initialisation must happen once. The version
    // line leads the logger's own lines, though runner lines may stand before it in the file.
    EXPECT_EQ(versionLines, 1);
    EXPECT_TRUE(ownLines.first().contains(QStringLiteral("App version")));
    // The ring holds the extension's own lines in the order the file has them.
    EXPECT_EQ(logger.relay().relaySince(0).lines, ownLines);
}

}  // namespace
}  // namespace orvo::wayvane
