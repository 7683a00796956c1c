/*
 * Checks a key/value store kept in an INI-style file from both sides: what SharedDefaults gives
 * back, and what stands on disk. A test writes through one object, or puts raw bytes there itself,
 * and then reads through the same or a second object, since the file and not the object is the
 * shared state. Each test works in a temporary folder of its own. Messages caught by LogCapture
 * show which lines were skipped and why a write was refused. The last test adds other processes
 * that write to the same file.
 */
#include "platform/netext/process_privilege.h"
#include "platform/netext/shared_defaults.h"
#include "tests/netext/log_capture.h"
#include "tests/support/temp_dir.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QProcess>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

using namespace orvo::platform;

void writeRaw(const QString &path, const QByteArray &bytes);

namespace {
QString fakeExtension() { return QCoreApplication::applicationDirPath() + QStringLiteral("/netext_fake_extension"); }
}  // namespace

TEST(SharedDefaultsTest, KeepsValuesWithTheirTypes) {
    orvo::test::TempDir dir;
    SharedDefaults defaults(dir.filePath(QStringLiteral("defaults.ini")));
    // Newline, equals sign, quotes, brackets and semicolon can mean something in an INI file, so a
    // value written unescaped could be cut short or change the lines after it.
    const QString awkward = QStringLiteral("line one\nline two = \"quoted\" [x] ; not a comment \u4e2d\u6587");
    ASSERT_TRUE(defaults.setValue(QStringLiteral("com.hestral.orvovpn.config"), awkward));
    ASSERT_TRUE(defaults.setValue(QStringLiteral("ruleset_last_refresh_ms"), qint64(1734400000123)));
    ASSERT_TRUE(defaults.setValue(QStringLiteral("activated"), true));
    ASSERT_TRUE(defaults.setValue(QStringLiteral("ratio"), 0.25));
    ASSERT_TRUE(defaults.setValue(QStringLiteral("number text"), QStringLiteral("42")));

    // A second store on the same file reads it afresh.
    SharedDefaults other(dir.filePath(QStringLiteral("defaults.ini")));
    EXPECT_EQ(other.string(QStringLiteral("com.hestral.orvovpn.config")), awkward);
    EXPECT_EQ(other.integer(QStringLiteral("ruleset_last_refresh_ms")), qint64(1734400000123));
    EXPECT_EQ(other.boolean(QStringLiteral("activated")), true);
    EXPECT_DOUBLE_EQ(other.value(QStringLiteral("ratio")).toDouble(), 0.25);
    EXPECT_EQ(other.string(QStringLiteral("number text")), QStringLiteral("42"));
    EXPECT_FALSE(other.integer(QStringLiteral("number text")));  // "42" stays a text
    EXPECT_FALSE(other.value(QStringLiteral("absent")).isValid());

    ASSERT_TRUE(other.remove(QStringLiteral("activated")));
    // Removed through the other object, so this fails if the first one answers from memory instead
    // of the file.
    EXPECT_FALSE(defaults.boolean(QStringLiteral("activated")));
    EXPECT_TRUE(defaults.remove(QStringLiteral("never there")));
    EXPECT_EQ(defaults.keys(), (QStringList{QStringLiteral("com.hestral.orvovpn.config"),
                                            QStringLiteral("ruleset_last_refresh_ms"), QStringLiteral("ratio"),
                                            QStringLiteral("number text")}));

    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(defaults.filePath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Texts are written and read back without the JSON parser: the file holds what the JSON
// writer would have written, and every text comes back as it went in, also a text that
// another writer stored with \u escapes.
TEST(SharedDefaultsTest, TextsAreStoredAsTheJsonWriterWritesThemAndReadBackWhole) {
    orvo::test::TempDir dir;
    const QString path = dir.filePath(QStringLiteral("defaults.ini"));
    SharedDefaults defaults(path);
    const QString texts[] = {
        QString(),
        QStringLiteral("plain"),
        QStringLiteral("\"quoted\" \\back\\slash\\ /slash/"),
        QString::fromUtf8("\b\f\n\r\t \x01\x1f\x7f end"),
        QString::fromUtf8("\xe4\xb8\xad\xe6\x96\x87 \xf0\x9f\x99\x82 \xd8\xb9\xd8\xb1\xd8\xa8\xd9\x8a"),
        QStringLiteral("\\u0041 is not an escape here"),
        QString(QChar(0xd800)) + QStringLiteral(" lone surrogate"),
    };
    for (const QString &text : texts) {
        SCOPED_TRACE(text.toStdString());
        ASSERT_TRUE(defaults.setValue(QStringLiteral("k"), text));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray line = file.readAll().split('\n').value(1);
        EXPECT_EQ(line.toStdString(), "k=" + nlohmann::ordered_json(text.toStdString()).dump());
        // The expected text makes the same trip through UTF-8, because the lone surrogate comes
        // back as the replacement Qt puts in its place, not as it was.
        EXPECT_EQ(defaults.string(QStringLiteral("k")), QString::fromUtf8(text.toUtf8()));
    }
    writeRaw(path, "[defaults]\nk=\"\\u00e9\\\"\\n\\ud83d\\ude42\"\n");
    EXPECT_EQ(defaults.string(QStringLiteral("k")), QString::fromUtf8("\xc3\xa9\"\n\xf0\x9f\x99\x82"));
}

// Long texts are written and read many bytes at a time: escapes and runs of backslashes
// come back whole wherever they fall, and a line whose closing quote is escaped stays
// unreadable at any length.
TEST(SharedDefaultsTest, LongTextsComeBackWholeWhereverTheirEscapesFall) {
    orvo::test::TempDir dir;
    const QString path = dir.filePath(QStringLiteral("defaults.ini"));
    SharedDefaults defaults(path);
    const QString specials[] = {QStringLiteral("\""), QStringLiteral("\\"), QStringLiteral("\\\\\\"),
                                QStringLiteral("\n"), QString(QChar(0x01)), QStringLiteral("/"),
                                QStringLiteral("\\\""), QString::fromUtf8("\xc3\xa9")};
    // The leading run of 0 to 15 letters moves each escape through 16 different offsets in the
    // line.
    for (int shift = 0; shift < 16; ++shift) {
        QString text(shift, u'a');
        // Gaps of 0 to 4 letters against 8 specials: the pairing repeats after 40 steps, so 60
        // steps meet every gap before every special. For k = 7 it adds two letters and then the
        // two-byte character.
        for (int k = 0; k < 60; ++k) text += QString(k % 5, u'b') + specials[k % std::size(specials)];
        SCOPED_TRACE(shift);
        ASSERT_TRUE(defaults.setValue(QStringLiteral("k"), text));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll().split('\n').value(1).toStdString(),
                  "k=" + nlohmann::ordered_json(text.toStdString()).dump());
        EXPECT_EQ(defaults.string(QStringLiteral("k")), text);
    }

    QByteArray lines = "[defaults]\n";
    // Each of these 11 lines ends in an escaped quote, so its text is not closed and the line must
    // be dropped whole. The lengths lie around 64, 80 and 128.
    for (int length : {61, 62, 63, 64, 65, 78, 79, 80, 126, 127, 128})
        lines += "cut" + QByteArray::number(length) + "=\"" + QByteArray(length, 'a') + "\\\"\n";
    lines += "late=\"" + QByteArray(100, 'a') + "\\u0041\\\"\"\n";
    writeRaw(path, lines);
    orvo::test::LogCapture log;
    EXPECT_EQ(defaults.keys(), QStringList{QStringLiteral("late")});
    EXPECT_TRUE(log.contains(QStringLiteral("11 unreadable line(s) skipped")));
    EXPECT_EQ(defaults.string(QStringLiteral("late")), QString(100, u'a') + QStringLiteral("A\""));
}

// A text of megabytes (the configuration) lives in a file of its own beside the INI
// file: the status written next to it rewrites a few bytes, the same text stored again
// writes nothing, and the file goes with the text.
TEST(SharedDefaultsTest, ALargeTextLivesInAFileOfItsOwn) {
    orvo::test::TempDir dir;
    const QString path = dir.filePath(QStringLiteral("defaults.ini"));
    SharedDefaults defaults(path);
    const QString config = QStringLiteral("com.hestral.orvovpn.config");
    const QString status = QStringLiteral("com.hestral.orvovpn.status");
    const QString big = QStringLiteral("{\"n\":\"") + QString(100000, u'x') + QString::fromUtf8("\xc3\xa9\"}\n");
    ASSERT_TRUE(defaults.setValue(config, big));
    ASSERT_TRUE(defaults.setValue(status, QStringLiteral("STARTED")));
    // The text alone is over 100000 bytes, so a file below 1024 cannot contain it.
    EXPECT_LT(QFileInfo(path).size(), 1024);
    const QStringList own = QDir(dir.path()).entryList({QStringLiteral("defaults.ini.value-*")}, QDir::Files);
    ASSERT_EQ(own.size(), 1);
    const QString ownPath = dir.filePath(own[0]);
    // A replaced file has a new inode, so an equal number shows that storing the same text did not
    // replace it. Gives 0 when the file is missing.
    const auto inode = [&] {
        struct stat st {};
        return ::stat(QFile::encodeName(ownPath).constData(), &st) == 0 ? st.st_ino : ino_t(0);
    };
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(ownPath).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    SharedDefaults other(path);
    EXPECT_EQ(other.string(config), big);
    EXPECT_EQ(other.utf8Text(config), big.toUtf8());
    EXPECT_EQ(other.value(config), QVariant(big));
    EXPECT_EQ(other.string(status), QStringLiteral("STARTED"));
    EXPECT_EQ(other.keys(), (QStringList{config, status}));

    const auto first = inode();
    ASSERT_TRUE(defaults.setValue(config, big));
    EXPECT_EQ(inode(), first);
    ASSERT_TRUE(defaults.setValue(config, big + QStringLiteral("!")));
    EXPECT_NE(inode(), first);
    EXPECT_EQ(other.string(config), big + QStringLiteral("!"));
    const auto longer = inode();
    ASSERT_TRUE(defaults.setValue(config, big));  // what the file holds, but shorter
    EXPECT_NE(inode(), longer);
    EXPECT_EQ(other.string(config), big);

    // A text this short goes back into the INI file, and its former file must not be left behind.
    ASSERT_TRUE(defaults.setValue(config, QStringLiteral("small")));
    EXPECT_FALSE(QFile::exists(ownPath));
    EXPECT_EQ(other.string(config), QStringLiteral("small"));
    ASSERT_TRUE(defaults.setValue(config, big));
    ASSERT_TRUE(defaults.remove(config));
    EXPECT_FALSE(QFile::exists(ownPath));
    EXPECT_FALSE(other.string(config));

    // A line whose file is gone is an unreadable line; a file that holds no text reads
    // as nothing.
    orvo::test::LogCapture log;
    ASSERT_TRUE(defaults.setValue(config, big));
    ASSERT_TRUE(QFile::remove(ownPath));
    EXPECT_FALSE(other.string(config));
    EXPECT_TRUE(log.contains(QStringLiteral("1 unreadable line(s) skipped")));
    EXPECT_EQ(other.string(status), QStringLiteral("STARTED"));
    ASSERT_TRUE(defaults.setValue(config, big));
    // The bytes 0xff and 0xfe do not occur in UTF-8. The line in the INI file is still good, so
    // the message is about the file, not a skipped line.
    writeRaw(ownPath, "\xff\xfe not text");
    EXPECT_FALSE(other.string(config));
    EXPECT_TRUE(log.contains(QStringLiteral("holds no text")));
}

TEST(SharedDefaultsTest, RefusesKeysAndValuesItCannotStore) {
    orvo::test::TempDir dir;
    SharedDefaults defaults(dir.filePath(QStringLiteral("defaults.ini")));
    // Keys that an INI line cannot carry: no name, a split at the equals sign, a second line, a
    // section, a comment, outer spaces, a NUL. The length 5 is given because the conversion would
    // otherwise stop at the NUL and leave the plain key "nul".
    for (const QString &key : {QString(), QStringLiteral("a=b"), QStringLiteral("line\nbreak"), QStringLiteral("[section]"),
                               QStringLiteral(";comment"), QStringLiteral(" padded"), QString::fromUtf8("nul\0x", 5)}) {
        SCOPED_TRACE(key.toStdString());
        EXPECT_FALSE(defaults.setValue(key, QStringLiteral("v")));
    }
    EXPECT_FALSE(defaults.setValue(QStringLiteral("list"), QStringList{QStringLiteral("a")}));
    EXPECT_FALSE(defaults.setValue(QStringLiteral("bytes"), QByteArray("raw")));
    EXPECT_FALSE(defaults.setValue(QStringLiteral("nothing"), QVariant()));
    EXPECT_TRUE(defaults.keys().isEmpty());
}

TEST(SharedDefaultsTest, SkipsDamagedLinesAndKeepsTheRest) {
    orvo::test::TempDir dir;
    const QString path = dir.filePath(QStringLiteral("defaults.ini"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Four lines are damaged: a text without its closing quote, a line without an equals sign, an
    // object as value and an empty key. The count line ends in \r\n and still has to read as 7.
    file.write("[defaults]\ngood=\"yes\"\nbroken=\"unterminated\nnoequals\nnested={\"a\":1}\n=\"nokey\"\r\ncount=7\r\n");
    file.close();
    orvo::test::LogCapture log;
    SharedDefaults defaults(path);
    EXPECT_EQ(defaults.string(QStringLiteral("good")), QStringLiteral("yes"));
    EXPECT_EQ(defaults.integer(QStringLiteral("count")), 7);
    EXPECT_FALSE(defaults.value(QStringLiteral("nested")).isValid());
    EXPECT_TRUE(log.contains(QStringLiteral("4 unreadable line(s) skipped")));
    // A write keeps what was readable.
    ASSERT_TRUE(defaults.setValue(QStringLiteral("new"), QStringLiteral("v")));
    EXPECT_EQ(defaults.keys(), (QStringList{QStringLiteral("good"), QStringLiteral("count"), QStringLiteral("new")}));
}

// The names carry the UTC time, so sorting by name lists the oldest copy first; the comparison
// with the newest three texts relies on that order.
QStringList damagedCopies(const orvo::test::TempDir &dir) {
    return QDir(dir.path()).entryList({QStringLiteral("defaults.ini.damaged-*")}, QDir::Files, QDir::Name);
}

// Replaces the whole content without going through the store. A failed ASSERT returns from this
// helper only, not from the test that called it.
void writeRaw(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

TEST(SharedDefaultsTest, ADamagedFileIsKeptOwnerOnlyBeforeAWriteDropsItsLinesAndOnlyTheNewestThreeStay) {
    orvo::test::TempDir dir;
    const QString path = dir.filePath(QStringLiteral("defaults.ini"));
    SharedDefaults defaults(path);
    // Reading and writing a clean file keeps no copy.
    ASSERT_TRUE(defaults.setValue(QStringLiteral("clean"), true));
    ASSERT_TRUE(defaults.setValue(QStringLiteral("clean"), false));
    EXPECT_TRUE(damagedCopies(dir).isEmpty());

    QStringList written;
    for (int round = 1; round <= 4; ++round) {
        const QByteArray text = "[defaults]\ngood=1\nstray line " + QByteArray::number(round) + "\n";
        writeRaw(path, text);
        written << QString::fromUtf8(text);
        EXPECT_EQ(defaults.integer(QStringLiteral("good")), 1);
        // Before this round's write there is one copy for each earlier round, up to three: 0, 1, 2
        // and 3 in rounds 1 to 4.
        EXPECT_EQ(damagedCopies(dir).size(), std::min(round - 1, 3));  // reading alone keeps nothing
        orvo::test::LogCapture log;
        // Odd rounds store and even rounds remove, as both rewrite the file and would lose the
        // stray line.
        ASSERT_TRUE(round % 2 ? defaults.setValue(QStringLiteral("k"), round) : defaults.remove(QStringLiteral("good")));
        EXPECT_TRUE(log.contains(QStringLiteral("the original is kept as ")));
        // The rewritten file is clean: the next write keeps no second copy of it.
        ASSERT_TRUE(defaults.setValue(QStringLiteral("after"), round));
    }
    const QStringList copies = damagedCopies(dir);
    ASSERT_EQ(copies.size(), 3) << copies.join(' ').toStdString();
    QStringList kept;
    for (const QString &name : copies) {
        const QString copy = dir.filePath(name);
        // The optional digit tells apart copies made within the same second, which can happen in a
        // loop this short.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^defaults\\.ini\\.damaged-\\d{8}T\\d{6}Z(-\\d)?$"))
                        .match(name)
                        .hasMatch())
            << name.toStdString();
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(copy).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << name.toStdString();
        QFile file(copy);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        kept << QString::fromUtf8(file.readAll());
    }
    // Four damaged files were written and three copies stay, so mid(1) leaves out the text of
    // round 1, the oldest.
    EXPECT_EQ(kept, written.mid(1));
}

TEST(SharedDefaultsTest, ADamagedFileWhoseCopyCannotBeKeptIsNotWrittenOver) {
    orvo::test::TempDir dir;
    const QString path = dir.filePath(QStringLiteral("defaults.ini"));
    const QByteArray text = "[defaults]\ngood=1\nstray\n";
    writeRaw(path, text);
    // Folders stand at every name a copy could take in this second and the next.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The clock may pass to the next second before the write, hence two sets of folders: 9 names
    // each, the bare one and -2 to -9, make 18. A folder in the way cannot be opened as a file.
    for (const QDateTime &when : {now, now.addSecs(1)})
        for (int n = 1; n <= 9; ++n)
            ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("defaults.ini.damaged-") +
                                                   when.toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")) +
                                                   (n > 1 ? QStringLiteral("-%1").arg(n) : QString()))));
    SharedDefaults defaults(path);
    orvo::test::LogCapture log;
    // With no copy to fall back on, the write has to fail and leave the file byte for byte as it
    // was.
    EXPECT_FALSE(defaults.setValue(QStringLiteral("k"), 1));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), text);
    EXPECT_TRUE(log.contains(QStringLiteral("no copy of them could be kept")));
}

TEST(SharedDefaultsTest, ProcessesWritingAtOnceLoseNoKeys) {
    orvo::test::TempDir dir;
    const QString group = QStringLiteral("group.org.orvo.test");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The root goes into the children's environment and into this process's own, so that the same
    // group name leads all of them to the same file.
    env.insert(QString::fromLatin1(kAppGroupRootVariable), dir.path());
    qputenv(kAppGroupRootVariable, QFile::encodeName(dir.path()));
    const int perWriter = 40;
    std::vector<std::unique_ptr<QProcess>> writers;
    for (const char *prefix : {"a", "b", "c"}) {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(env);
        process->setProcessChannelMode(QProcess::ForwardedChannels);
        // start() does not wait for the child to end, so the children and the loop below can write
        // at the same time.
        process->start(fakeExtension(), {QStringLiteral("--defaults-writer"), group, QString::fromLatin1(prefix),
                                         QString::number(perWriter)});
        writers.push_back(std::move(process));
    }
    auto defaults = SharedDefaults::forGroup(group);
    ASSERT_TRUE(defaults);
    for (int i = 0; i < perWriter; ++i) ASSERT_TRUE(defaults->setValue(QStringLiteral("main%1").arg(i), qint64(i)));
    for (auto &process : writers) {
        ASSERT_TRUE(process->waitForFinished(30000));
        EXPECT_EQ(process->exitCode(), 0);
    }
    // The variable belongs to the whole process, so it is taken back for tests that run after this
    // one; defaults was opened while it was set.
    qunsetenv(kAppGroupRootVariable);
    // Three children and this process store 40 keys each, 160 in all. A writer that saved an old
    // reading of the file over another's newer one would leave fewer.
    EXPECT_EQ(defaults->keys().size(), 4 * perWriter);
    for (const char *prefix : {"a", "b", "c", "main"})
        EXPECT_EQ(defaults->integer(QStringLiteral("%1%2").arg(QLatin1String(prefix)).arg(perWriter - 1)), perWriter - 1);
}
