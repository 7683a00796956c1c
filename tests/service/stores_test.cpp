/*
 * Exercises preference files on disk, then the session store that divides values between such a
 * file and a credential store, and last the startup trace log. The file tests plant raw bytes in a
 * temporary folder, open IniPreferences on them, and judge by what remains on disk: the rewritten
 * file, its set-aside copies and the captured log text. The session tests write through
 * SessionStore and then look into both backing stores directly to see where a value landed. Order
 * matters in several tests: log capture starts before the store under test, and changed clock
 * offsets or environment variables are put back before later checks.
 */
#include "app/service/storage/credential_store.h"
#include "app/service/storage/preferences.h"
#include "app/service/storage/session_store.h"
#include "app/service/core/clock.h"
#include "app/service/core/startup_trace.h"
#include "tests/support/log_capture.h"
#include "tests/support/run_task.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace orvo {
namespace {

// The key whose value belongs in the credential store. The other session keys used in these tests,
// such as the device id and the timestamp, are expected in the preferences.
const QString kToken = SessionStore::kAuthToken;

// The first store lives in an inner block, so it is destroyed before the second one opens the same
// path and the values can come from nowhere but the disk. The target folder does not exist
// beforehand, so the store has to create it too.
TEST(PreferencesTest, ValuesSurviveReopeningAndTheFileAndFolderAreOwnerOnly) {
    test::TempDir dir;
    const QString path = dir.filePath(QStringLiteral("conf/OrvoVPN/preferences.ini"));
    {
        IniPreferences prefs(path);
        EXPECT_TRUE(prefs.setString(QStringLiteral("hestral.orvovpn.v1.current_user"), QStringLiteral("{\"id\":1}")));
        // 1700000000123 is far above the 32-bit limit of 2147483647, so this fails if the number
        // is narrowed anywhere on its way to the file and back.
        EXPECT_TRUE(prefs.setInt(QStringLiteral("hestral.orvovpn.v1.auth_token_timestamp"), 1700000000123));
        // The slash in the key and the quotes in the value are characters an INI writer may treat
        // as structure, so both must come back unchanged.
        EXPECT_TRUE(prefs.setString(QStringLiteral("ruleset_etag_a/b.srs"), QStringLiteral("W/\"x\"")));
        EXPECT_TRUE(prefs.setString(QStringLiteral("gone"), QStringLiteral("1")));
        EXPECT_TRUE(prefs.remove(QStringLiteral("gone")));
    }
    IniPreferences prefs(path);
    EXPECT_EQ(prefs.getString(QStringLiteral("hestral.orvovpn.v1.current_user")), QStringLiteral("{\"id\":1}"));
    EXPECT_EQ(prefs.getInt(QStringLiteral("hestral.orvovpn.v1.auth_token_timestamp")), 1700000000123);
    EXPECT_EQ(prefs.getString(QStringLiteral("ruleset_etag_a/b.srs")), QStringLiteral("W/\"x\""));
    EXPECT_FALSE(prefs.contains(QStringLiteral("gone")));
    EXPECT_EQ(prefs.getString(QStringLiteral("missing")), std::nullopt);

    const auto owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    // Qt reports the current user's rights as extra ReadUser and WriteUser flags beside the owner
    // flags. They are masked out so that the rest can be compared exactly: owner read and write,
    // with no bit for group or others.
    EXPECT_EQ(QFileInfo(path).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser), owner);
    const auto dirPerms = QFileInfo(QFileInfo(path).absolutePath()).permissions();
    EXPECT_FALSE(dirPerms & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::ExeOther));
}

// Name order is also age order here: the UTC stamp sorts by time, and within one second the bare
// name comes before the one ending in "-2". QDir::Files leaves out folders, so the blockers made
// by takeEveryCopyName are not counted as copies.
QStringList damagedCopies(const QDir &dir) {
    return dir.entryList({QStringLiteral("p.ini.damaged-*")}, QDir::Files, QDir::Name);
}

// A failed ASSERT leaves just this helper, not the calling test, which runs on with the failure
// recorded. The file is closed when the helper returns, so the bytes are on disk before a store
// opens the path.
void writeFile(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Puts folders (so they are no copies) at every name a copy of "p.ini" could take
// in the next seconds.
QStringList takeEveryCopyName(const test::TempDir &dir) {
    QStringList taken;
    // The time comes from Clock, which tests can shift, and is turned to UTC because the copy
    // names carry a UTC stamp.
    const QDateTime now = Clock::now().toUTC();
    // Three seconds are covered because the clock may tick between this call and the write that
    // looks for a name. With nine names per second that makes 27 folders.
    for (int second = 0; second < 3; ++second) {
        const QString stamp = now.addSecs(second).toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
        for (int n = 1; n <= 9; ++n) {
            // The first name of a second has no number and the following ones count from 2: for
            // the stamp 20240501T100000Z these are that stamp alone, then "-2" up to "-9".
            taken << dir.filePath(QStringLiteral("p.ini.damaged-") + stamp + (n > 1 ? QStringLiteral("-%1").arg(n) : QString()));
            EXPECT_TRUE(QDir().mkpath(taken.last()));
        }
    }
    return taken;
}

// One store goes through a string write, a number write and a removal, and the folder is checked
// before and after. A damaged file must yield one copy at the first change and none at the later
// ones; a clean file must yield none at all.
TEST(PreferencesTest, ADamagedFileIsCopiedOnceBeforeItIsFirstWrittenOver) {
    struct Case {
        const char *name;
        QByteArray content;
        bool damaged;
    };
    // The clean case packs in what the check has to tolerate: a ";" comment, empty and space-only
    // lines, spaces around "=", a two-byte UTF-8 letter, a CRLF ending and an empty value. Among
    // the damaged ones, the byte FF cannot occur in valid UTF-8.
    const std::vector<Case> cases = {
        {"clean, with comments and blanks",
         "[General]\n; comment\n\n  \nkey=value\nother = caf\xC3\xA9\r\n[more]\nx=\n", false},
        {"bytes that are no UTF-8", "[General]\nkey=caf\xFF\n", true},
        {"a stray line", "[General]\nkey=value\nhalf a line\n", true},
        {"a value without a key", "[General]\n=value\n", true},
        // The reader drops both; only ";" starts a comment for it.
        {"a comment after #", "[General]\n# note\nkey=value\n", true},
        {"a byte-order mark", "\xEF\xBB\xBF[General]\nkey=value\n", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const QString path = dir.filePath(QStringLiteral("p.ini"));
        writeFile(path, c.content);
        // Capture begins before the store is built, so messages from its constructor are seen too.
        // For a clean file even those would fail the check for "[Preferences]".
        test::LogCapture log;
        IniPreferences prefs(path);
        EXPECT_TRUE(damagedCopies(QDir(dir.path())).isEmpty());  // reading alone changes nothing
        EXPECT_TRUE(prefs.setString(QStringLiteral("first"), QStringLiteral("1")));
        EXPECT_TRUE(prefs.setInt(QStringLiteral("second"), 2));
        EXPECT_TRUE(prefs.remove(QStringLiteral("first")));
        const QStringList copies = damagedCopies(QDir(dir.path()));
        if (!c.damaged) {
            EXPECT_TRUE(copies.isEmpty()) << copies.join(' ').toStdString();
            EXPECT_FALSE(log.contains(QStringLiteral("[Preferences]")));
            continue;
        }
        ASSERT_EQ(copies.size(), 1);
        // The folder is new in each round, so the copy gets the unnumbered name, for instance
        // p.ini.damaged-20240501T100000Z.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^p\\.ini\\.damaged-\\d{8}T\\d{6}Z$")).match(copies[0]).hasMatch())
            << copies[0].toStdString();
        const QString copy = dir.filePath(copies[0]);
        QFile kept(copy);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        // The copy must match byte for byte, including the invalid byte or the byte-order mark,
        // since it is what remains of the original once the file is rewritten.
        EXPECT_EQ(kept.readAll(), c.content);
        EXPECT_EQ(QFileInfo(copy).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
                  QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        EXPECT_TRUE(log.contains(QStringLiteral("the original is kept as ") + copy));
        EXPECT_EQ(prefs.getInt(QStringLiteral("second")), 2);
        // What was written is on disk in a clean file, which needs no copy of its own.
        IniPreferences reopened(path);
        EXPECT_EQ(reopened.getInt(QStringLiteral("second")), 2);
        EXPECT_TRUE(reopened.setString(QStringLiteral("third"), QStringLiteral("3")));
        EXPECT_EQ(damagedCopies(QDir(dir.path())).size(), 1);
    }
}

// Four damaged files are replaced in turn. Rounds 1 and 2 take a stamp T and its "-2" name, rounds
// 3 and 4 do the same one second later, and the copy of round 1 is the one dropped. Age must
// therefore be judged by stamp and number together.
TEST(PreferencesTest, TheNewestThreeDamagedCopiesAreKept) {
    test::TempDir dir;
    const QString path = dir.filePath(QStringLiteral("p.ini"));
    for (int i = 1; i <= 4; ++i) {
        // The line without "=" is what makes the file damaged, and its number tells the copies
        // apart later. A new store is opened each round because a store that has already made its
        // copy would not make another for the same file.
        writeFile(path, "[General]\nstray " + QByteArray::number(i) + "\n");
        IniPreferences prefs(path);
        ASSERT_TRUE(prefs.setString(QStringLiteral("k"), QStringLiteral("v")));
        if (i == 2) Clock::advance(std::chrono::seconds(1));  // the others share a second
    }
    // The shifted clock is process-wide state, so the offset is cleared before the size check
    // below, which ends the test when it fails.
    Clock::resetOffset();
    const QStringList copies = damagedCopies(QDir(dir.path()));
    ASSERT_EQ(copies.size(), 3) << copies.join(' ').toStdString();
    QStringList contents;
    for (const QString &name : copies) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        contents << QString::fromUtf8(file.readAll());
    }
    EXPECT_EQ(contents, (QStringList{"[General]\nstray 2\n", "[General]\nstray 3\n", "[General]\nstray 4\n"}));
}

// Losing the new value is preferred to losing the damaged original: when no copy can be made, the
// write returns false and the file keeps its bytes.
TEST(PreferencesTest, NoWriteGoesOverADamagedFileWhoseCopyCannotBeMade) {
    test::TempDir dir;
    const QString path = dir.filePath(QStringLiteral("p.ini"));
    const QByteArray damaged = "[General]\nkey=caf\xFF\n";
    writeFile(path, damaged);
    IniPreferences prefs(path);
    // The folders are made just before the write because they block three seconds of names. The
    // store can be opened earlier, since opening a damaged file of normal size makes no copy yet.
    const QStringList taken = takeEveryCopyName(dir);
    test::LogCapture log;
    EXPECT_FALSE(prefs.setString(QStringLiteral("k"), QStringLiteral("v")));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), damaged);
    EXPECT_TRUE(log.contains(QStringLiteral("it is not written over")));
    // Once a copy can be made, writing goes on.
    for (const QString &folder : taken) QDir(folder).removeRecursively();
    // The same store object is used again, which shows that a failed attempt is not remembered as
    // a copy already made: this write makes the copy first and then succeeds.
    EXPECT_TRUE(prefs.setString(QStringLiteral("k"), QStringLiteral("v")));
    EXPECT_EQ(damagedCopies(QDir(dir.path())).size(), 1);
    EXPECT_EQ(prefs.getString(QStringLiteral("k")), QStringLiteral("v"));
}

// In contrast to a damaged file, one above the size limit is moved away while the store is being
// constructed, so the copy is there before the first write. The two sizes are one byte over the
// limit and 50 million bytes.
TEST(PreferencesTest, AFileTooLargeForPreferencesIsSetAsideUnreadAndTheStoreStartsFromDefaults) {
    // Valid settings at the start, then a hole: a whole read would find the key.
    for (const qint64 size : {IniPreferences::kLargestFile + 1, qint64(50) * 1000 * 1000}) {
        SCOPED_TRACE(size);
        test::TempDir dir;
        const QString path = dir.filePath(QStringLiteral("p.ini"));
        writeFile(path, "[General]\nkey=value\n");
        ASSERT_TRUE(QFile::resize(path, size));
        struct stat before {};
        // The inode and size have to be taken before the store exists, because its constructor
        // moves the file.
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &before), 0);

        test::LogCapture log;
        IniPreferences prefs(path);
        EXPECT_TRUE(prefs.isUsable());
        EXPECT_EQ(prefs.getString(QStringLiteral("key")), std::nullopt);
        const QStringList copies = damagedCopies(QDir(dir.path()));
        ASSERT_EQ(copies.size(), 1);
        const QString copy = dir.filePath(copies[0]);
        // The very file, moved: nothing of it was read or copied.
        struct stat kept {};
        ASSERT_EQ(::stat(QFile::encodeName(copy).constData(), &kept), 0);
        // A rename keeps the inode while a copy would get a new one, so equality shows that the
        // contents were not duplicated.
        EXPECT_EQ(kept.st_ino, before.st_ino);
        EXPECT_EQ(kept.st_size, size);
        // The mask strips the file-type bits. The file was created with the default mode of the
        // process, yet once set aside it must be readable and writable for its owner alone.
        EXPECT_EQ(kept.st_mode & 0777, 0600u);
        EXPECT_TRUE(log.contains(QStringLiteral("the original is kept as ") + copy));

        // The store goes on in a fresh file, and later writes leave the copy alone.
        EXPECT_TRUE(prefs.setString(QStringLiteral("key"), QStringLiteral("new")));
        // A size below 1024 bytes shows that the write began a new file with a single key instead
        // of carrying on in the huge one.
        EXPECT_LT(QFileInfo(path).size(), 1024);
        EXPECT_EQ(IniPreferences(path).getString(QStringLiteral("key")), QStringLiteral("new"));
        EXPECT_EQ(damagedCopies(QDir(dir.path())), copies);
    }
}

// Here the store must refuse everything: it reports itself unusable, reads find no value and
// writes return false. Going on with defaults would mean writing over the original.
TEST(PreferencesTest, AFileTooLargeThatCannotBeSetAsideIsNeitherReadNorUsed) {
    test::TempDir dir;
    const QString path = dir.filePath(QStringLiteral("p.ini"));
    writeFile(path, "[General]\nkey=value\n");
    ASSERT_TRUE(QFile::resize(path, IniPreferences::kLargestFile + 1));
    // The names must be taken before the store is constructed, because the constructor is what
    // tries to move the file.
    const QStringList taken = takeEveryCopyName(dir);
    test::LogCapture log;
    {
        IniPreferences prefs(path);
        EXPECT_FALSE(prefs.isUsable());
        EXPECT_EQ(prefs.getString(QStringLiteral("key")), std::nullopt);
        EXPECT_FALSE(prefs.setString(QStringLiteral("key"), QStringLiteral("new")));
    }
    // The store has been destroyed by now, so a late write on its way out would show up here as a
    // changed size.
    EXPECT_EQ(QFileInfo(path).size(), IniPreferences::kLargestFile + 1);
    EXPECT_TRUE(log.contains(QStringLiteral("it could not be set aside")));
}

// A preferences store whose writes can be made to fail.
class FlakyPreferences : public IniPreferences {
public:
    using IniPreferences::IniPreferences;
    // Tests switch this while the session store is already using the object. Reads are not
    // affected.
    bool failWrites = false;
    // With the flag set the base class is not called at all, so a failed write leaves the stored
    // value as it was. Tests that must plant a value regardless call the IniPreferences version by
    // its qualified name.
    bool setString(const QString &k, const QString &v) override { return !failWrites && IniPreferences::setString(k, v); }
    bool setInt(const QString &k, qint64 v) override { return !failWrites && IniPreferences::setInt(k, v); }
    bool remove(const QString &k) override { return !failWrites && IniPreferences::remove(k); }
};

// The order of the members matters: the preferences need the folder's path, and the session store
// needs both backing stores. Destruction runs in reverse, so the session store goes first and the
// folder last.
struct SessionFixture : ::testing::Test {
    test::TempDir dir;
    FlakyPreferences prefs{dir.filePath(QStringLiteral("preferences.ini"))};
    MemoryCredentialStore secure;
    SessionStore store{prefs, secure};

    // The call to value() unwraps the result of runTask. The optional that remains belongs to the
    // store, where nullopt means that the key has no value.
    std::optional<QString> get(const QString &key) { return test::runTask(store.getString(key)).value(); }
};

TEST_F(SessionFixture, TheTokenReachesOnlyTheCredentialStore) {
    ASSERT_TRUE(test::runTask(store.setString(kToken, QStringLiteral("tok-123"))));
    ASSERT_TRUE(test::runTask(store.setInt(SessionStore::kAuthTokenTimestamp, 42)));
    ASSERT_TRUE(test::runTask(store.setString(SessionStore::kCurrentDeviceId, QStringLiteral("d-1"))));

    EXPECT_EQ(secure.values().value(kToken), QStringLiteral("tok-123"));
    EXPECT_FALSE(prefs.contains(kToken));
    // The raw file is searched as well, because contains() checks the key alone and would miss the
    // token being stored under another name.
    QFile file(prefs.filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("tok-123"));
    EXPECT_EQ(secure.values().size(), 1);  // nothing else goes to the secure store

    EXPECT_EQ(get(kToken), QStringLiteral("tok-123"));
    EXPECT_EQ(get(SessionStore::kCurrentDeviceId), QStringLiteral("d-1"));
    EXPECT_EQ(prefs.getInt(SessionStore::kAuthTokenTimestamp), 42);
}

// Reading is what triggers the move: the first get finds the plain token, puts it into the
// credential store, removes it from the preferences and still returns it.
TEST_F(SessionFixture, ALegacyPlainTokenMovesToTheCredentialStore) {
    prefs.IniPreferences::setString(kToken, QStringLiteral("old-token"));
    EXPECT_EQ(get(kToken), QStringLiteral("old-token"));
    EXPECT_EQ(secure.values().value(kToken), QStringLiteral("old-token"));
    EXPECT_FALSE(prefs.contains(kToken));
    EXPECT_EQ(get(kToken), QStringLiteral("old-token"));  // now from the secure store
}

// The plain copy may be removed only after the secure write has succeeded; in the other order a
// failing credential store would lose the token and sign the user out. The caller still gets the
// token either way.
TEST_F(SessionFixture, ALegacyPlainTokenStaysWhenTheSecureWriteFails) {
    prefs.IniPreferences::setString(kToken, QStringLiteral("old-token"));
    secure.setFailWrites(true);
    EXPECT_EQ(get(kToken), QStringLiteral("old-token"));
    EXPECT_EQ(prefs.getString(kToken), QStringLiteral("old-token"));
    EXPECT_TRUE(secure.values().isEmpty());
    // The next read, with a working store, finishes the move.
    secure.setFailWrites(false);
    EXPECT_EQ(get(kToken), QStringLiteral("old-token"));
    EXPECT_FALSE(prefs.contains(kToken));
}

// Both places must be cleared. A plain token left in the preferences would be picked up by the
// next read as a legacy one and moved back, undoing the removal.
TEST_F(SessionFixture, RemovingTheTokenAlsoRemovesAPlainCopy) {
    prefs.IniPreferences::setString(kToken, QStringLiteral("old-token"));
    ASSERT_TRUE(test::runTask(store.setString(kToken, QStringLiteral("new"))));
    ASSERT_TRUE(test::runTask(store.remove(kToken)));
    EXPECT_FALSE(prefs.contains(kToken));
    EXPECT_TRUE(secure.values().isEmpty());
    EXPECT_EQ(get(kToken), std::nullopt);
}

TEST_F(SessionFixture, FailedWritesFailTheAwaitingOperation) {
    // Turns a StorageError into its text, with an empty string for success. The task is taken by
    // value so that it lives in the coroutine's own frame while awaited, and the lambda captures
    // nothing, so the frame does not depend on the lambda object.
    auto attempt = [](QCoro::Task<void> task) -> QCoro::Task<QString> {
        try {
            co_await std::move(task);
        } catch (const StorageError &e) {
            co_return QString::fromUtf8(e.what());
        }
        co_return QString();
    };
    prefs.failWrites = true;
    // The error text has to name the key, so that a failed write can be traced from the message
    // alone.
    EXPECT_TRUE(test::runTask(attempt(store.setString(SessionStore::kCurrentUser, QStringLiteral("{}")))).value().contains(
        SessionStore::kCurrentUser));
    EXPECT_FALSE(test::runTask(attempt(store.setInt(SessionStore::kAuthTokenTimestamp, 1))).value().isEmpty());
    // Preferences work again while the credential store fails, so a fallback to plain text would
    // succeed if it were tried, and the last check would catch it.
    prefs.failWrites = false;
    secure.setFailWrites(true);
    EXPECT_FALSE(test::runTask(attempt(store.setString(kToken, QStringLiteral("t")))).value().isEmpty());
    EXPECT_FALSE(prefs.contains(kToken));  // never a clear-text fallback
}

namespace {
// Looks for the library among the files mapped into this process, as Linux lists them. If the list
// cannot be opened the answer is false.
bool keyringClientLoaded() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libsecret");
}
}  // namespace

TEST(KeychainCredentialStoreTest, WithNoSessionBusAtAllNoKeyringIsAskedAndTheSecretStaysInMemory) {
    test::TempDir runtime;  // a runtime folder without a bus socket
    test::ScopedEnv env;
    // A D-Bus client can find a session bus through this variable, through a socket in the runtime
    // folder or by launching one by way of the X display, so all three routes are closed.
    env.unset("DBUS_SESSION_BUS_ADDRESS");
    env.unset("DISPLAY");
    env.set("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    // A library loaded by an earlier test stays mapped in the process, so its presence afterwards
    // proves something only if it was absent before.
    const bool loadedBefore = keyringClientLoaded();
    test::LogCapture log;
    test::TempDir dir;
    IniPreferences prefs(dir.filePath(QStringLiteral("p.ini")));
    KeychainCredentialStore keychain(QStringLiteral("OrvoVPN-test"));
    SessionStore store(prefs, keychain);
    ASSERT_TRUE(test::runTask(store.setString(kToken, QStringLiteral("mem-token"))));
    EXPECT_TRUE(keychain.memoryOnly());
    EXPECT_EQ(log.count(QStringLiteral("kept in memory only")), 1);
    EXPECT_EQ(test::runTask(store.getString(kToken)).value(), QStringLiteral("mem-token"));
    EXPECT_FALSE(prefs.contains(kToken));
    if (!loadedBefore) {
        EXPECT_FALSE(keyringClientLoaded()) << "the keyring client was loaded to ask a bus that is not there";
    }
}

// Unlike the test above, a bus address is set here but leads to no socket, so the keyring may be
// tried and has to fail. The write must still complete, with the secret held in memory.
TEST(KeychainCredentialStoreTest, WithoutAKeyringTheSecretIsKeptInMemoryOnlyAndSaysSo) {
    // No session bus here: the keyring cannot answer.
    const QByteArray saved = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/orvo-test-bus");
    test::LogCapture log;
    test::TempDir dir;
    IniPreferences prefs(dir.filePath(QStringLiteral("p.ini")));
    KeychainCredentialStore keychain(QStringLiteral("OrvoVPN-test"));
    SessionStore store(prefs, keychain);
    const bool wrote = test::runTask(store.setString(kToken, QStringLiteral("mem-token")), std::chrono::seconds(30));
    // The environment is restored before the first ASSERT, which could end the test. A null array
    // stands for a variable that was not set, so it is removed again instead of being left empty.
    if (saved.isNull()) qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    else qputenv("DBUS_SESSION_BUS_ADDRESS", saved);
    ASSERT_TRUE(wrote);
    // If a keyring answered in spite of the bad address, the secret is not in memory only and the
    // checks below do not apply.
    if (!keychain.memoryOnly()) GTEST_SKIP() << "a keyring answered on this machine";
    EXPECT_TRUE(log.contains(QStringLiteral("kept in memory only")));
    EXPECT_EQ(test::runTask(store.getString(kToken)).value(), QStringLiteral("mem-token"));
    EXPECT_FALSE(prefs.contains(kToken));
    EXPECT_FALSE(log.contains(QStringLiteral("mem-token")));
}

// The trace is shared by the whole process, so it is reset first in case a label was marked
// earlier. The first mark of a label wins: the repeat with "HTTP 500" adds no line and leaves
// "HTTP 200" in place.
TEST(StartupTraceTest, EachLabelIsLoggedOnceWithTheExactFormat) {
    test::LogCapture log;
    StartupTrace::reset();
    StartupTrace::mark(QStringLiteral("main()"));
    StartupTrace::mark(QStringLiteral("first response"), QStringLiteral("HTTP 200"));
    StartupTrace::mark(QStringLiteral("first response"), QStringLiteral("HTTP 500"));
    StartupTrace::mark(QStringLiteral("main()"));
    const QStringList lines = log.texts(QStringLiteral("StartupTrace"));
    ASSERT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
    // Two spaces separate the time from the label, and two more stand before a detail in brackets,
    // as in "+12 ms  first response  (HTTP 200)".
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\+\\d+ ms  main\\(\\)$")).match(lines[0]).hasMatch()) << lines[0].toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\+\\d+ ms  first response  \\(HTTP 200\\)$")).match(lines[1]).hasMatch())
        << lines[1].toStdString();
    // Both marks may fall within the same millisecond, so equal times are accepted.
    EXPECT_LE(*StartupTrace::elapsedAt(QStringLiteral("main()")), *StartupTrace::elapsedAt(QStringLiteral("first response")));

    StartupTrace::reset();  // a reset starts over
    StartupTrace::mark(QStringLiteral("main()"));
    // The capture keeps its lines across the reset: two from before and one from now make three.
    EXPECT_EQ(log.texts(QStringLiteral("StartupTrace")).size(), 3);
}

}  // namespace
}  // namespace orvo
