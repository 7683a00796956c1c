/*
 * Drives saving, loading and removing VPN configurations against a real JSON file in a temporary
 * directory, without starting an extension. A test builds services on that path, fills in a
 * manager and runs its calls through await, which turns a completion into a return value. A
 * restart is played by building a second VpnServices on the same path, so what it loads has come
 * from the file. The approver that makeServices installs notes whom it was asked about in asked_,
 * which shows whether a save went as far as asking for permission.
 */
#include "platform/netext/tunnel_connection.h"
#include "platform/netext/tunnel_provider_manager.h"
#include "platform/netext/vpn_preferences_store.h"
#include "platform/netext/vpn_services.h"
#include "tests/netext/log_capture.h"
#include "tests/support/run_task.h"
#include "tests/support/temp_dir.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QThread>
#include <QtCore/QTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace orvo::platform;
using orvo::test::waitUntil;

namespace {

using ManagerList = QList<std::shared_ptr<TunnelProviderManager>>;

// Runs one completion-taking call and waits for its outcome, checking that it arrives
// on the main thread and only after the call has returned.
template <typename Start>
VpnErrorOpt await(Start start) {
    // The thread is noted inside the completion and checked after the wait, while the order is
    // checked on the spot: returned is still false for a completion that runs before start has
    // come back.
    bool returned = false, done = false, mainThread = false;
    VpnErrorOpt outcome;
    start([&](VpnErrorOpt error) {
        done = true;
        mainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        EXPECT_TRUE(returned) << "completion ran inside the call";
        outcome = error;
    });
    returned = true;
    EXPECT_TRUE(waitUntil([&] { return done; }));
    EXPECT_TRUE(mainThread);
    return outcome;
}

// Returns an empty list both for a failed load and for a store without configurations. A caller
// that has to tell them apart passes error.
ManagerList loadAll(VpnServices &services, VpnErrorOpt *error = nullptr) {
    ManagerList out;
    bool done = false;
    services.loadAllFromPreferences([&](ManagerList managers, VpnErrorOpt e) {
        out = managers;
        if (error) *error = e;
        done = true;
    });
    EXPECT_TRUE(waitUntil([&] { return done; }));
    return out;
}

// The values are picked for their kinds: a whole number beside the same digits as text, a flag,
// and a list of mixed kinds inside a map. A store that flattened everything to text would be
// caught by the type checks after a reload.
TunnelProviderProtocol sampleProtocol() {
    TunnelProviderProtocol protocol;
    protocol.providerBundleIdentifier = QStringLiteral("com.hestral.orvovpn.direct.wayvane");
    protocol.serverAddress = QStringLiteral("OrvoVPN");
    protocol.providerConfiguration = QVariantMap{
        {QStringLiteral("config"), QStringLiteral("{\"outbounds\":[]}")},
        {QStringLiteral("count"), 42},
        {QStringLiteral("count text"), QStringLiteral("42")},
        {QStringLiteral("flag"), true},
        {QStringLiteral("nested"), QVariantMap{{QStringLiteral("list"), QVariantList{1, QStringLiteral("two"), 3.5}}}},
    };
    return protocol;
}

class VpnPreferencesTest : public ::testing::Test {
protected:
    // The config directory does not exist at first, so the first save has to create it as well as
    // the file.
    QString storePath() const { return dir_.filePath(QStringLiteral("config/vpn-configurations.json")); }

    // The answer is asked for at each decision and not fixed in advance. The approver captures the
    // fixture, so the services must not outlive the test; the tests hold them in local variables.
    std::unique_ptr<VpnServices> makeServices(std::function<bool()> answer) {
        auto services = std::make_unique<VpnServices>(storePath());
        services->setApprover([this, answer](const QString &description, std::function<void(bool)> decide) {
            asked_.append(description);
            decide(answer());
        });
        return services;
    }

    orvo::test::TempDir dir_;
    QStringList asked_;
};

}  // namespace

TEST_F(VpnPreferencesTest, DecliningTheFirstSaveIsAnErrorAndStoresNothing) {
    auto services = makeServices([] { return false; });
    auto manager = services->makeManager();
    manager->setEnabled(true);
    manager->setLocalizedDescription(QStringLiteral("OrvoVPN"));
    manager->setProtocolConfiguration(sampleProtocol());
    const auto error = await([&](auto done) { manager->saveToPreferences(done); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, int(VpnErrorCode::PermissionDenied));
    EXPECT_FALSE(error->description.isEmpty());
    // Asked exactly once, and by the description set on the manager.
    EXPECT_EQ(asked_, QStringList{QStringLiteral("OrvoVPN")});
    EXPECT_TRUE(loadAll(*services).isEmpty());
    // Declining must not leave even an empty file behind, and the connection stays Invalid as for
    // a configuration that was not saved.
    EXPECT_FALSE(QFile::exists(storePath()));
    EXPECT_EQ(manager->connection()->status(), VpnStatus::Invalid);
}

TEST_F(VpnPreferencesTest, SavedConfigurationsReloadAfterARestartOfTheStore) {
    // Kept outside the block so that it can be compared after the first services, their manager
    // and the connection are gone.
    QString identifier;
    {
        auto services = makeServices([] { return true; });
        auto manager = services->makeManager();
        identifier = manager->identifier();
        manager->setEnabled(true);
        manager->setLocalizedDescription(QStringLiteral("OrvoVPN"));
        manager->setProtocolConfiguration(sampleProtocol());
        TunnelConnection *connection = manager->connection();
        EXPECT_EQ(connection->status(), VpnStatus::Invalid);
        std::vector<VpnStatus> seen;
        QObject::connect(connection, &TunnelConnection::statusChanged, [&](VpnStatus s) { seen.push_back(s); });
        EXPECT_FALSE(await([&](auto done) { manager->saveToPreferences(done); }));
        EXPECT_EQ(connection->status(), VpnStatus::Disconnected);
        // status() may already give the new value before the signal arrives, so the signal is
        // waited for. The comparison below then allows exactly one change for the first save.
        EXPECT_TRUE(waitUntil([&] { return !seen.empty(); }));
        EXPECT_EQ(seen, std::vector<VpnStatus>{VpnStatus::Disconnected});
        // Saving an existing configuration asks nobody.
        manager->setLocalizedDescription(QStringLiteral("OrvoVPN renamed"));
        EXPECT_FALSE(await([&](auto done) { manager->saveToPreferences(done); }));
        // Still 1 after two saves: the approval belongs to the first save of a configuration, and
        // a rename does not repeat it.
        EXPECT_EQ(asked_.size(), 1);
    }
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(storePath()).constData(), &st), 0);
    // The mask drops the file type bits. The configuration is readable by its owner alone, and its
    // directory can be entered by its owner alone (0700).
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(dir_.filePath(QStringLiteral("config"))).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // This approver would decline, so the load succeeding shows that reading saved configurations
    // does not depend on approval.
    auto restarted = makeServices([] { return false; });
    VpnErrorOpt error;
    const ManagerList managers = loadAll(*restarted, &error);
    EXPECT_FALSE(error);
    ASSERT_EQ(managers.size(), 1);
    const auto &loaded = managers.front();
    EXPECT_EQ(loaded->identifier(), identifier);
    EXPECT_TRUE(loaded->isEnabled());
    EXPECT_EQ(loaded->localizedDescription(), QStringLiteral("OrvoVPN renamed"));
    ASSERT_TRUE(loaded->protocolConfiguration());
    const auto &config = *loaded->protocolConfiguration()->providerConfiguration;
    EXPECT_EQ(loaded->protocolConfiguration()->providerBundleIdentifier, sampleProtocol().providerBundleIdentifier);
    EXPECT_EQ(config.value(QStringLiteral("config")).toString(), QStringLiteral("{\"outbounds\":[]}"));
    // The 42 went in as an int and comes back as LongLong, the type whole numbers have after being
    // read from the file. Code that compares types after a reload has to expect the change.
    EXPECT_EQ(config.value(QStringLiteral("count")).metaType().id(), QMetaType::LongLong);
    EXPECT_EQ(config.value(QStringLiteral("count text")).metaType().id(), QMetaType::QString);
    EXPECT_EQ(config.value(QStringLiteral("flag")).metaType().id(), QMetaType::Bool);
    const QVariantList list = config.value(QStringLiteral("nested")).toMap().value(QStringLiteral("list")).toList();
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[2].toDouble(), 3.5);
    // A loaded configuration is ready to start straight away, without being saved again.
    EXPECT_EQ(loaded->connection()->status(), VpnStatus::Disconnected);
}

TEST_F(VpnPreferencesTest, LoadAndRemoveReportConfigurationsThatAreGone) {
    auto services = makeServices([] { return true; });
    auto manager = services->makeManager();
    manager->setEnabled(true);
    manager->setProtocolConfiguration(sampleProtocol());

    // A manager that was not saved has nothing to load, which is reported the same way as one
    // whose configuration was removed.
    const auto unsaved = await([&](auto done) { manager->loadFromPreferences(done); });
    ASSERT_TRUE(unsaved);
    EXPECT_EQ(unsaved->code, int(VpnErrorCode::ConfigurationStale));

    ASSERT_FALSE(await([&](auto done) { manager->saveToPreferences(done); }));
    manager->setLocalizedDescription(QStringLiteral("local edit"));
    ASSERT_FALSE(await([&](auto done) { manager->loadFromPreferences(done); }));
    // No description was set before the save, so the stored one is empty and replaces the local
    // edit.
    EXPECT_EQ(manager->localizedDescription(), QString());  // the saved copy wins

    ASSERT_FALSE(await([&](auto done) { manager->removeFromPreferences(done); }));
    EXPECT_EQ(manager->connection()->status(), VpnStatus::Invalid);
    EXPECT_TRUE(loadAll(*services).isEmpty());
    // Removing twice is an error and not a silent success: the second call finds its configuration
    // gone.
    const auto again = await([&](auto done) { manager->removeFromPreferences(done); });
    ASSERT_TRUE(again);
    EXPECT_EQ(again->code, int(VpnErrorCode::ConfigurationStale));
}

// A save comes before every start, with megabytes of configuration in it: one that would
// write the same file again leaves it alone, and any save that would write it otherwise
// does, down to a number's kind.
TEST_F(VpnPreferencesTest, ASaveWritesTheFileOnlyWhenItWouldComeOutOtherwise) {
    auto services = makeServices([] { return true; });
    auto manager = services->makeManager();
    manager->setEnabled(true);
    manager->setProtocolConfiguration(sampleProtocol());
    ASSERT_FALSE(await([&](auto done) { manager->saveToPreferences(done); }));
    // The inode number tells whether the file was replaced: a save that writes puts a new file in
    // place, while one that leaves it alone keeps the number. A missing file gives 0, so in the
    // last case the number goes from 0 to a real one and counts as written.
    const auto inode = [&] {
        struct stat st {};
        return ::stat(QFile::encodeName(storePath()).constData(), &st) == 0 ? st.st_ino : ino_t(0);
    };
    struct Case {
        const char *name;
        std::function<void(QVariantMap &)> change;
        bool written;
    };
    // Each case builds on the file the one before it left. "The same text again" changes nothing
    // because "{}" was stored just before, and the double 42.0 differs from the stored 42 in kind
    // though not in value.
    const Case cases[] = {
        {"nothing", [](QVariantMap &) {}, false},
        {"the configuration text", [](QVariantMap &c) { c.insert(QStringLiteral("config"), QStringLiteral("{}")); }, true},
        {"the same text again", [](QVariantMap &) {}, false},
        {"a whole number as a double", [](QVariantMap &c) { c.insert(QStringLiteral("count"), 42.0); }, true},
        {"the file gone meanwhile", [&](QVariantMap &) { QFile::remove(storePath()); }, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Works on a copy: the change takes effect through setProtocolConfiguration, so a case
        // without a change still hands the same protocol over again.
        TunnelProviderProtocol protocol = *manager->protocolConfiguration();
        c.change(*protocol.providerConfiguration);
        manager->setProtocolConfiguration(protocol);
        const auto before = inode();
        ASSERT_FALSE(await([&](auto done) { manager->saveToPreferences(done); }));
        EXPECT_EQ(inode() != before, c.written);
    }
    auto restarted = makeServices([] { return false; });
    const ManagerList managers = loadAll(*restarted);
    ASSERT_EQ(managers.size(), 1);
    const QVariantMap saved = *managers.front()->protocolConfiguration()->providerConfiguration;
    EXPECT_EQ(saved.value(QStringLiteral("config")), QVariant(QStringLiteral("{}")));
    // Confirms that the double survived as such in the file; read back as a whole number it would
    // be LongLong.
    EXPECT_EQ(saved.value(QStringLiteral("count")).metaType().id(), QMetaType::Double);
}

TEST_F(VpnPreferencesTest, RefusesConfigurationsItCannotRunOrStore) {
    auto services = makeServices([] { return true; });
    struct Case {
        const char *name;
        std::optional<TunnelProviderProtocol> protocol;
    };
    TunnelProviderProtocol noProvider = sampleProtocol();
    noProvider.providerBundleIdentifier.clear();
    TunnelProviderProtocol bytes = sampleProtocol();
    // JSON has no form for raw bytes, so such a value is refused rather than stored as something
    // else.
    bytes.providerConfiguration->insert(QStringLiteral("raw"), QByteArray("\x01\x02"));
    const std::vector<Case> cases = {{"no protocol", std::nullopt}, {"no provider", noProvider}, {"bytes", bytes}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new manager for each case, so that no case inherits a protocol from the one before it.
        auto manager = services->makeManager();
        manager->setProtocolConfiguration(c.protocol);
        const auto error = await([&](auto done) { manager->saveToPreferences(done); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code, int(VpnErrorCode::ConfigurationInvalid));
    }
    // The configuration is checked before permission is asked, so nobody is asked to approve
    // something that could not be saved anyway.
    EXPECT_TRUE(asked_.isEmpty());
}

TEST_F(VpnPreferencesTest, ApprovalThatNeverAnswersOrIsMissingDeclines) {
    // Built directly and not with makeServices, which would install an approver.
    auto services = std::make_unique<VpnServices>(storePath());
    auto manager = services->makeManager();
    manager->setProtocolConfiguration(sampleProtocol());
    // No approver at all.
    auto error = await([&](auto done) { manager->saveToPreferences(done); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, int(VpnErrorCode::PermissionDenied));
    // An approver that drops the decision (a dialog closed by other means).
    services->setApprover([](const QString &, std::function<void(bool)>) {});
    // The approver lets go of decide without calling it. The save still has to finish, with the
    // same error as a refusal, or its caller would wait for ever.
    error = await([&](auto done) { manager->saveToPreferences(done); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, int(VpnErrorCode::PermissionDenied));
    // An approver that answers later, from the loop.
    services->setApprover([](const QString &, std::function<void(bool)> decide) {
        // The timer keeps its own copy of decide, so the decision can arrive 20 ms after the
        // approver has returned. It also shows that earlier refusals do not stop the same manager
        // from being saved later.
        QTimer::singleShot(20, [decide] { decide(true); });
    });
    EXPECT_FALSE(await([&](auto done) { manager->saveToPreferences(done); }));
}

TEST_F(VpnPreferencesTest, ADamagedStoreIsKeptAsideAndANewConfigurationCanBeSaved) {
    const QDir config(dir_.filePath(QStringLiteral("config")));
    // The damaged file is written by hand before any save has run, so the directory has to be
    // created here.
    QDir().mkpath(config.path());
    const QString name = QFileInfo(storePath()).fileName();
    const auto copies = [&] {
        // Sorted by name, which for these time-stamped names also means by age; the checks below
        // rely on the newest being last.
        return config.entryList({name + QStringLiteral(".corrupt-*")}, QDir::Files, QDir::Name);
    };
    // Each damage in turn, one after the other: every copy stays until there are more
    // than three, however quickly they come.
    const QByteArray damaged = "{\"configurations\": [ {\"identifier\": ";
    // Four kinds of damage: JSON cut off in the middle, an array where an object belongs, a number
    // where the list belongs, and no JSON at all. Valid JSON of the wrong shape must be treated
    // like a syntax error.
    const QList<QByteArray> contents = {damaged, QByteArray("[]"), QByteArray("{\"configurations\": 5}"),
                                        QByteArray("not json")};
    for (qsizetype i = 0; i < contents.size(); ++i) {
        const QByteArray &content = contents[i];
        SCOPED_TRACE(content.toStdString());
        QFile file(storePath());
        // From the second round on, the file holds the configuration saved at the end of the round
        // before. Truncating replaces it with nothing but the damage.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        file.close();
        // A damaged file readable by others is no reason for its copy to be.
        ASSERT_EQ(::chmod(QFile::encodeName(storePath()).constData(), 0644), 0);
        orvo::test::LogCapture log;
        auto services = makeServices([] { return true; });
        VpnErrorOpt error;
        EXPECT_TRUE(loadAll(*services, &error).isEmpty());
        // Damage is not passed on as a load error: the caller sees an empty store, and the details
        // go to the log.
        EXPECT_FALSE(error);
        const QStringList kept = copies();
        // The count grows 1, 2, 3 and then stays: in the fourth round i + 1 is 4, and the limit of
        // three wins.
        ASSERT_EQ(kept.size(), std::min<qsizetype>(i + 1, VpnPreferencesStore::kKeptCorruptCopies));
        // The newest sorts last.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^%1\\.corrupt-\\d{8}T\\d{6}Z(-\\d)?$")
                                           .arg(QRegularExpression::escape(name)))
                        .match(kept.last())
                        .hasMatch())
            << kept.last().toStdString();
        // The name ends in a time stamp to the second, with a dash and a digit allowed after it to
        // keep apart copies from the same second. A name without that ending is a prefix of one
        // with it, so it sorts first and the last entry is still the newest.
        QFile aside(config.filePath(kept.last()));
        ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
        // The copy must hold the damaged bytes unchanged, so that something can still be recovered
        // from it.
        EXPECT_EQ(aside.readAll(), content);
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(aside.fileName()).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        EXPECT_TRUE(log.contains(QStringLiteral("unreadable")));
        EXPECT_TRUE(log.contains(QStringLiteral("kept as ") + aside.fileName()));
        // Setting the file aside clears the way for a normal save. Finding exactly one
        // configuration afterwards shows that nothing from the damaged file was carried over.
        auto manager = services->makeManager();
        manager->setProtocolConfiguration(sampleProtocol());
        EXPECT_FALSE(await([&](auto done) { manager->saveToPreferences(done); }));
        EXPECT_EQ(loadAll(*services).size(), 1);
    }
    // The oldest went: the first damage is no longer among the copies.
    for (const QString &copy : copies()) {
        QFile aside(config.filePath(copy));
        ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
        // Four damaged files and three places: the copy of the cut-off JSON from the first round
        // is the one that had to go.
        EXPECT_NE(aside.readAll(), damaged);
    }
}
