/*
 * Drives the tail reader of a log file with real bytes on disk: a test appends to or replaces the
 * file, runs one poll to its end and compares the lines that dorn then holds. The fixture's
 * constructor hands the log path to the runner, so it is in place before make() builds the holder.
 * start() builds the holder and lets its first read pass; tests that need a different setup call
 * make() themselves. File content, held lines and notification count carry over from one poll to
 * the next, so the order of appends and polls decides what is expected.
 */
#include "tests/vpn/dorn_fixture.h"

#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>

using namespace orvo;
using namespace orvo::test;
using namespace std::chrono_literals;

namespace {

struct ServiceLogTest : DornFixture {
    TempDir dir;
    // No file exists here until the first append() or replace(), so a test that calls start()
    // first begins with a missing log.
    QString path;

    ServiceLogTest() {
        path = dir.path() + QStringLiteral("/debug.log");
        runner->logPath = path;
    }

    // The QFile is closed when the call returns, which flushes its buffer; a poll() that follows
    // therefore sees the bytes on disk. WriteOnly with Append also creates a missing file.
    void append(const QByteArray &bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Append));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    void replace(const QByteArray &bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    // One poll, run to its end.
    void poll() { ASSERT_TRUE(runTask(dorn->readLogTail())); }
    // The holder with its first read done (the timer's next tick is an hour away).
    void start() {
        // Polling begins before the first read has ended, so the short spin lets that read finish.
        // The count is reset last, so that a test counts the notifications of its own polls.
        make();
        ASSERT_TRUE(waitUntil([&] { return dorn->isLogPolling(); }));
        spinFor(30ms);
        notifications = 0;
    }
};

QByteArray numbered(int from, int to) {
    QByteArray out;
    for (int i = from; i < to; ++i) out += "line " + QByteArray::number(i) + "\n";
    return out;
}

TEST_F(ServiceLogTest, PartialLinesWaitForTheirEnd) {
    start();
    // "a" has its line feed and is listed, while "b" is held back. The next append completes it to
    // "bc". Each of the two polls adds a line, hence two notifications.
    append("a\nb");
    poll();
    EXPECT_EQ(dorn->serviceLogLines(), QStringList{"a"});
    append("c\n");
    poll();
    EXPECT_EQ(dorn->serviceLogLines(), (QStringList{"a", "bc"}));
    EXPECT_EQ(notifications, 2);
}

TEST_F(ServiceLogTest, BlankPiecesAreDroppedAndLinesKeptAsWritten) {
    start();
    // The pieces are "", two spaces, " x " and "win\r". The first two are blank and dropped; the
    // others keep their outer spaces and the carriage return, since the line feed alone ends a
    // line.
    append("\n  \n x \nwin\r\n");
    poll();
    EXPECT_EQ(dorn->serviceLogLines(), (QStringList{" x ", "win\r"}));
    notifications = 0;
    append("\n \t\n");
    poll();
    EXPECT_EQ(notifications, 0);
    EXPECT_EQ(dorn->serviceLogLines().size(), 2);
}

TEST_F(ServiceLogTest, TheWholeFileIsReadAtStartAndThePollTimerFollowsIt) {
    append("before\n");
    // The interval has to be set before make(), which starts the timer. This test never calls
    // poll(), so "after" can arrive through the timer alone.
    timings.timings().serviceLogPoll = 20ms;
    make();
    ASSERT_TRUE(waitUntil([&] { return dorn->serviceLogLines() == QStringList{"before"}; }));
    append("after\n");
    ASSERT_TRUE(waitUntil([&] { return dorn->serviceLogLines().size() == 2; }));
    EXPECT_EQ(dorn->serviceLogLines().last(), QStringLiteral("after"));
}

TEST_F(ServiceLogTest, AFileThatShrinksIsReadAgainFromItsStart) {
    start();
    append("one\ntwo\nthree\n");
    poll();
    ASSERT_EQ(dorn->serviceLogLines().size(), 3);
    // The reader has taken 14 bytes and now finds a file of 4. A size below its position makes it
    // drop the three old lines and start again at the beginning.
    replace("new\n");
    poll();
    EXPECT_EQ(dorn->serviceLogLines(), QStringList{"new"});
}

TEST_F(ServiceLogTest, AMissingFileIsWaitedFor) {
    start();
    // Polling depends on having a path and not on the file being there, so a log created later is
    // picked up by the next poll.
    EXPECT_TRUE(dorn->isLogPolling());
    poll();
    EXPECT_TRUE(dorn->serviceLogLines().isEmpty());
    append("late\n");
    poll();
    EXPECT_EQ(dorn->serviceLogLines(), QStringList{"late"});
}

TEST_F(ServiceLogTest, TheNewest7000LinesAreKept) {
    start();
    append(numbered(0, 7000));
    poll();
    ASSERT_EQ(dorn->serviceLogLines().size(), 7000);
    append(numbered(7000, 7001));
    poll();
    auto lines = dorn->serviceLogLines();
    ASSERT_EQ(lines.size(), 7000);
    EXPECT_EQ(lines.first(), QStringLiteral("line 1"));
    EXPECT_EQ(lines.last(), QStringLiteral("line 7000"));
    append(numbered(7001, 7011));
    poll();
    lines = dorn->serviceLogLines();
    ASSERT_EQ(lines.size(), 7000);
    EXPECT_EQ(lines.first(), QStringLiteral("line 11"));
}

TEST_F(ServiceLogTest, CharactersSplitAcrossReadsStayWhole) {
    start();
    const QString texts[] = {QStringLiteral("héllo"), QStringLiteral("€uro"), QStringLiteral("a😀b")};
    QStringList expected;
    for (const QString &text : texts) {
        // Each text makes 7 bytes with its line feed, so there are 6 cuts per text. The last cut
        // leaves just the line feed for the second append.
        const QByteArray bytes = text.toUtf8() + "\n";
        // Every cut inside the line, also inside a character.
        for (int cut = 1; cut < bytes.size(); ++cut) {
            SCOPED_TRACE(text.toStdString() + " cut at " + std::to_string(cut));
            append(bytes.left(cut));
            poll();
            append(bytes.mid(cut));
            poll();
            expected << text;
            EXPECT_EQ(dorn->serviceLogLines(), expected);
        }
    }
    // Bytes that are no UTF-8 at all become replacement characters, without holding up the line.
    append("bad \xff\xfe end\n");
    poll();
    EXPECT_EQ(dorn->serviceLogLines().last(), QStringLiteral("bad \uFFFD\uFFFD end"));
}

TEST_F(ServiceLogTest, ALargeLogIsReadInStepsWithCharactersAcrossTheirBorders) {
    start();
    // A line that crosses the first step's border with a character cut in two.
    QByteArray big(DornProvider::kLogReadChunk - 1, 'x');
    // The "é" takes two bytes: the first is the last byte of the first step, the second opens the
    // next step.
    big += "é tail\n";
    // Of these 50000 lines the newest 7000 stay, from 43000 to 49999. The long line before them is
    // pushed out, which is why the second half of the test puts its border line last, where it can
    // be compared.
    big += numbered(0, 50000);
    append(big);
    poll();
    const auto lines = dorn->serviceLogLines();
    ASSERT_EQ(lines.size(), 7000);
    EXPECT_EQ(lines.last(), QStringLiteral("line 49999"));
    EXPECT_EQ(lines.first(), QStringLiteral("line 43000"));
    // Short lines up to the border, then a character across it.
    QByteArray upToBorder;
    while (upToBorder.size() + 100 <= DornProvider::kLogReadChunk - 1) upToBorder += QByteArray(99, 'y') + "\n";
    // The loop stops with fewer than 100 bytes to go, so 0 to 99 remain, and that many "z" place
    // the "é" exactly across the border. Expecting 7000 lines afterwards needs at least 6999 short
    // ones before it, so the chunk must not go below 699901 bytes.
    const qsizetype rest = DornProvider::kLogReadChunk - 1 - upToBorder.size();
    replace(upToBorder + QByteArray(rest, 'z') + "é\n");
    poll();
    ASSERT_EQ(dorn->serviceLogLines().size(), 7000);
    EXPECT_EQ(dorn->serviceLogLines().last(), QString(rest, QLatin1Char('z')) + QStringLiteral("é"));
}

TEST_F(ServiceLogTest, ALogThatNeverEndsItsLineIsHeldUpToTheCapAndKeptCut) {
    start();
    // The ellipsis comes on top of the cap, so a cut line is one character longer than
    // kMaxLogLineLength.
    const QString cut = QString(DornProvider::kMaxLogLineLength, QLatin1Char('x')) + QStringLiteral("\u2026");
    // 50 MB without a line feed: what is held never passes the cap.
    const QByteArray tenMegabytes(10 * 1024 * 1024, 'x');
    for (int i = 0; i < 5; ++i) {
        append(tenMegabytes);
        poll();
        EXPECT_LE(dorn->heldPartialLineLength(), DornProvider::kMaxLogLineLength);
    }
    // The cut line is listed although its line feed has not come yet, and the later appends add no
    // second entry for it.
    EXPECT_EQ(dorn->serviceLogLines(), QStringList{cut});
    // The rest of that line goes up to its line feed; reading goes on after it.
    append("still the long line\nnext\npart");
    poll();
    EXPECT_EQ(dorn->serviceLogLines(), (QStringList{cut, QStringLiteral("next")}));
    EXPECT_EQ(dorn->heldPartialLineLength(), 4);
}

TEST_F(ServiceLogTest, ALongLineIsCutAtTheCapOnACharacterBoundary) {
    // The cap counts UTF-16 units, and the emoji takes two of them. After cap - 1 letters it would
    // end at cap + 1 and is left out whole; after cap - 2 letters it ends exactly at the cap and
    // stays.
    const qsizetype cap = DornProvider::kMaxLogLineLength;
    struct Case {
        const char *name;
        QList<QByteArray> appends;  // one poll after each
        QString line;
    };
    const QString emoji = QStringLiteral("😀");
    // The last case expects 40000 "a" and then "b" up to the cap, so it holds for caps from 40000
    // to 79999.
    const std::vector<Case> cases = {
        {"exactly the cap is whole", {QByteArray(cap, 'a') + "\n"}, QString(cap, QLatin1Char('a'))},
        {"one more is cut", {QByteArray(cap + 1, 'a') + "\n"}, QString(cap, QLatin1Char('a')) + QStringLiteral("\u2026")},
        {"a pair across the cap stays out whole",
         {QByteArray(cap - 1, 'a') + emoji.toUtf8() + "tail\n"},
         QString(cap - 1, QLatin1Char('a')) + QStringLiteral("\u2026")},
        {"a pair just below the cap stays in",
         {QByteArray(cap - 2, 'a') + emoji.toUtf8() + "tail\n"},
         QString(cap - 2, QLatin1Char('a')) + emoji + QStringLiteral("\u2026")},
        {"a line held over two reads", {QByteArray(40000, 'a'), QByteArray(40000, 'b') + "\n"},
         QString(40000, QLatin1Char('a')) + QString(cap - 40000, QLatin1Char('b')) + QStringLiteral("\u2026")},
    };
    start();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing empties the file as well as the list, so each case starts at the beginning and
        // ends with exactly two lines.
        dorn->clearLogs();
        for (const QByteArray &bytes : c.appends) {
            append(bytes);
            poll();
        }
        // This line shows that the rest of a cut line is thrown away up to its line feed and does
        // not run into the next one.
        append("after\n");
        poll();
        const QStringList lines = dorn->serviceLogLines();
        ASSERT_EQ(lines.size(), 2);
        EXPECT_EQ(lines[0].size(), c.line.size());
        EXPECT_TRUE(lines[0] == c.line);
        EXPECT_EQ(lines[1], QStringLiteral("after"));
    }
}

TEST_F(ServiceLogTest, AClearDuringAReadDropsTheReadAndEmptiesTheFile) {
    start();
    append("kept\n");
    poll();
    append("read while clearing\n");
    bool done = false;
    spawn([&]() -> QCoro::Task<void> {
        co_await dorn->readLogTail();
        done = true;
    });
    // The read has its bytes and waits for its turn to take them.
    EXPECT_FALSE(done);
    dorn->clearLogs();
    EXPECT_TRUE(dorn->serviceLogLines().isEmpty());
    EXPECT_EQ(QFile(path).size(), 0);
    // The list is checked again once the read has finished, because a late read could put its
    // lines back after the clear.
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_TRUE(dorn->serviceLogLines().isEmpty());
    // The next poll starts at the beginning of the emptied file.
    append("fresh\n");
    poll();
    EXPECT_EQ(dorn->serviceLogLines(), QStringList{"fresh"});
}

TEST_F(ServiceLogTest, ExportShowsTheLast1000Lines) {
    start();
    // One total lies just above the limit and one exactly on it; the note about shown entries
    // appears for 1001 alone and moves the blank row from index 3 to 4.
    for (const int total : {1001, 1000}) {
        SCOPED_TRACE(total);
        dorn->clearLogs();
        append(numbered(0, total));
        poll();
        const QString exported = dorn->exportServiceLogs();
        const QStringList rows = exported.split('\n');
        ASSERT_GE(rows.size(), 5);
        EXPECT_EQ(rows[0], QStringLiteral("=== Service Logs ==="));
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^Exported at: \\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3}$"))
                        .match(rows[1])
                        .hasMatch())
            << rows[1].toStdString();
        EXPECT_EQ(rows[2], QStringLiteral("Total entries: %1").arg(total));
        int first = 3;
        if (total > 1000) {
            EXPECT_EQ(rows[3], QStringLiteral("(showing last 1000 of 1001 entries)"));
            first = 4;
        }
        EXPECT_EQ(rows[first], QString());
        const QStringList body = rows.mid(first + 1);
        ASSERT_EQ(body.size(), 1001);  // every line ends with a line break
        EXPECT_EQ(body.first(), QStringLiteral("line %1").arg(total - 1000));
        EXPECT_EQ(body[999], QStringLiteral("line %1").arg(total - 1));
        EXPECT_EQ(body.last(), QString());
    }
}

TEST_F(ServiceLogTest, NoPathFromTheRunnerMeansNoPolling) {
    // The path is taken away before make(). start() cannot be used here, as it waits for polling
    // to begin.
    runner->logPath.reset();
    LogCapture log;
    make();
    spinFor(30ms);
    EXPECT_TRUE(log.contains(QStringLiteral("[DornProvider] Error: No log path returned from native")));
    EXPECT_FALSE(dorn->isLogPolling());
    EXPECT_TRUE(dorn->serviceLogLines().isEmpty());
    EXPECT_TRUE(dorn->exportServiceLogs().contains(QStringLiteral("\nTotal entries: 0\n\n")));
    dorn->clearLogs();  // nothing to truncate, still fine
}

TEST_F(ServiceLogTest, ThePathIsAnnouncedAndAReadFailureIsLoggedAndRetried) {
    LogCapture log;
    start();
    EXPECT_TRUE(log.contains(QStringLiteral("[DornProvider] Using native log path: ") + path));
    // Something the log cannot be read from stands at the path for a while.
    ASSERT_TRUE(QDir().mkpath(path + QStringLiteral("/in-the-way")));
    // The failing read needs a folder that reports a size above zero; with size 0 there may be
    // nothing to read and so no error to find.
    if (QFileInfo(path).size() == 0) GTEST_SKIP() << "this file system gives folders no size";
    poll();
    EXPECT_TRUE(log.contains(QStringLiteral("Error reading logs: ")));
    EXPECT_TRUE(dorn->serviceLogLines().isEmpty());
    ASSERT_TRUE(QDir(path).removeRecursively());
    append("one\n");
    // One poll is enough after the failure: polling has gone on and the position is still at the
    // start of the file.
    poll();
    EXPECT_EQ(dorn->serviceLogLines(), QStringList{"one"});
}

}  // namespace
