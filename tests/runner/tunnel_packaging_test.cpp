// Packaging detection from the install layout, and the core-channel methods that
// report the shared locations.

#include "platform/engine/messenger.h"
#include "runner/tunnel_packaging.h"
#include "tests/runner/bridge_test.h"
#include "tests/runner/core_caller.h"

#include <QtCore/QFileInfo>

#include <gtest/gtest.h>

using orvo::platform::Messenger;
using orvo::platform::MethodResult;

namespace {

// Checks what follows from the presence of the bundle folder and from the two bundle texts. The
// extension's identifier is the application's plus ".wayvane", and a missing or empty one falls
// back to "com.hestral.orvovpn".
TEST(TunnelPackaging, TheInstallLayoutDecidesEverythingThatDiffers) {
    struct Case {
        const char *name;
        Packaging packaging;
        std::optional<QString> bundleId;
        std::optional<QString> displayName;
        // Worked out from the bundle identifier whether or not the bundle is installed. The
        // provider equals it only in system-extension mode, so the "build tree" row has two
        // different values.
        const char *sysexId;
        const char *provider;
        const char *group;
        const char *channel;
        const char *vpnName;
    };
    // The bundle's display name counts only in system-extension mode: "build tree" has "OrvoVPN
    // Direct" but is still called "OrvoVPN". In the other mode an empty or missing name gives
    // "OrvoVPN" as well.
    const Case cases[] = {
        {"build tree", Packaging::AppExtension, QStringLiteral("com.hestral.orvovpn.direct"), QStringLiteral("OrvoVPN Direct"),
         "com.hestral.orvovpn.direct.wayvane", "com.hestral.orvovpn.service", "group.com.hestral.orvovpn", "appstore",
         "OrvoVPN"},
        {"direct install", Packaging::SystemExtension, QStringLiteral("com.hestral.orvovpn.direct"),
         QStringLiteral("OrvoVPN Direct"), "com.hestral.orvovpn.direct.wayvane", "com.hestral.orvovpn.direct.wayvane",
         "Q7MD2KX9RB.group.com.hestral.orvovpn", "direct", "OrvoVPN Direct"},
        {"no identifier", Packaging::SystemExtension, std::nullopt, QStringLiteral("OrvoVPN Direct"),
         "com.hestral.orvovpn.wayvane", "com.hestral.orvovpn.wayvane", "Q7MD2KX9RB.group.com.hestral.orvovpn", "direct",
         "OrvoVPN Direct"},
        {"empty identifier", Packaging::SystemExtension, QString(), QStringLiteral("OrvoVPN Direct"),
         "com.hestral.orvovpn.wayvane", "com.hestral.orvovpn.wayvane", "Q7MD2KX9RB.group.com.hestral.orvovpn", "direct",
         "OrvoVPN Direct"},
        {"empty display name", Packaging::SystemExtension, QStringLiteral("com.hestral.orvovpn.direct"), QString(),
         "com.hestral.orvovpn.direct.wayvane", "com.hestral.orvovpn.direct.wayvane",
         "Q7MD2KX9RB.group.com.hestral.orvovpn", "direct", "OrvoVPN"},
        {"no display name", Packaging::SystemExtension, QStringLiteral("com.hestral.orvovpn.direct"), std::nullopt,
         "com.hestral.orvovpn.direct.wayvane", "com.hestral.orvovpn.direct.wayvane",
         "Q7MD2KX9RB.group.com.hestral.orvovpn", "direct", "OrvoVPN"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Made without the bundle in every case, so that the display name is in place before
        // installSystemExtension() builds its probe.
        BridgeWorld world(Packaging::AppExtension, c.bundleId);
        world.environment.bundleDisplayName = c.displayName;
        if (c.packaging == Packaging::SystemExtension) world.installSystemExtension();
        // Starts after the install, whose probe is a TunnelPackaging too, so the single line
        // counted below belongs to the object under test.
        LogCapture logs;
        TunnelPackaging packaging(world.environment);
        EXPECT_EQ(packaging.sysexProviderBundleId(), QString::fromLatin1(c.sysexId));
        EXPECT_EQ(packaging.sysexBundlePath(), world.environment.bundleRoot + QStringLiteral("/libexec/orvovpn/SystemExtensions/") +
                                                   QString::fromLatin1(c.sysexId) + QStringLiteral(".systemextension"));
        EXPECT_EQ(packaging.isSystemExtensionMode(), c.packaging == Packaging::SystemExtension);
        EXPECT_EQ(packaging.providerBundleId(), QString::fromLatin1(c.provider));
        EXPECT_EQ(packaging.appGroupId(), QString::fromLatin1(c.group));
        EXPECT_EQ(packaging.distributionChannel(), QString::fromLatin1(c.channel));
        EXPECT_EQ(packaging.vpnDisplayName(), QString::fromLatin1(c.vpnName));
        EXPECT_EQ(packaging.providerExecutable(),
                  c.packaging == Packaging::SystemExtension ? packaging.sysexBundlePath() + QStringLiteral("/wayvane")
                                                            : QStringLiteral(ORVO_FAKE_EXTENSION));
        // Decided and logged once; the layout changing later does not matter for the run.
        EXPECT_EQ(logs.count(QStringLiteral("[VeneerBridge] tunnel packaging: ")), 1);
        EXPECT_TRUE(logs.contains(QStringLiteral("[VeneerBridge] tunnel packaging: ") +
                                  QLatin1String(orvo::test::packagingName(c.packaging))));
        // Turns the layout into its opposite; a packaging that looked at the disk again would now
        // report the other mode.
        if (c.packaging == Packaging::SystemExtension)
            QDir(packaging.sysexBundlePath()).removeRecursively();
        else
            world.installSystemExtension();
        EXPECT_EQ(packaging.isSystemExtensionMode(), c.packaging == Packaging::SystemExtension);
    }
}

// The display name wins if it is a string, even an empty one, which then gives the fallback and
// not the bundle name. Only a display name that is missing or not a string lets the bundle name
// count. The fallback is the VPN display name plus " Tunnel".
TEST(TunnelPackaging, ExtensionDisplayNameFromItsBundleOrTheFallback) {
    struct Case {
        const char *name;
        QByteArray info;  // null: no information file
        const char *expected;
    };
    // The "far too large" text is valid JSON of 102,419 bytes, so its size alone keeps the name
    // from being used.
    const Case cases[] = {
        {"display name", R"({"CFBundleDisplayName":"Wayvane Tunnel","CFBundleName":"Wayvane"})", "Wayvane Tunnel"},
        {"only a bundle name", R"({"CFBundleName":"Wayvane"})", "Wayvane"},
        {"empty display name beats the bundle name", R"({"CFBundleDisplayName":"","CFBundleName":"Wayvane"})",
         "OrvoVPN Direct Tunnel"},
        {"display name not a string", R"({"CFBundleDisplayName":7,"CFBundleName":"Wayvane"})", "Wayvane"},
        {"neither is a string", R"({"CFBundleDisplayName":null,"CFBundleName":["Wayvane"]})", "OrvoVPN Direct Tunnel"},
        {"not an object", R"(["Wayvane"])", "OrvoVPN Direct Tunnel"},
        {"not JSON", "CFBundleName=Wayvane", "OrvoVPN Direct Tunnel"},
        {"far too large", "{\"CFBundleName\":\"" + QByteArray(100 * 1024, 'x') + "\"}", "OrvoVPN Direct Tunnel"},
        {"no information file", QByteArray(), "OrvoVPN Direct Tunnel"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts without the bundle because the constructor's own install would pass no
        // information; the next line installs it with the case's text.
        BridgeWorld world(Packaging::AppExtension);
        world.installSystemExtension(c.info);
        EXPECT_EQ(TunnelPackaging(world.environment).sysexDisplayName(), QString::fromUtf8(c.expected));
    }
    // Without a bundle at all, the name follows the app-extension display name.
    BridgeWorld plain(Packaging::AppExtension);
    // The environment still says "OrvoVPN Direct" here, but app-extension mode ignores it, which
    // leaves "OrvoVPN" plus " Tunnel".
    EXPECT_EQ(TunnelPackaging(plain.environment).sysexDisplayName(), QStringLiteral("OrvoVPN Tunnel"));
}

// Runs its tests once for each packaging against a bridge that is reached only through the core
// channel. setup() is called in the body, when all members exist, and the channel calls need no
// wait for a manager.
struct Locations : ::testing::TestWithParam<Packaging> {
    Locations() : world(GetParam()), bridge(world.services.get(), world.environment) { bridge.setup(&messenger); }
    MethodResult call(const char *method) {
        return orvo::test::CoreCaller(&messenger, QString::fromLatin1(kCoreChannel)).call(QString::fromLatin1(method));
    }
    // Built from the group constants and not from the bridge's answer, so the comparisons do not
    // check the bridge against itself.
    QString container() const {
        return world.container(GetParam() == Packaging::SystemExtension ? kSystemExtensionAppGroup : kExtensionAppGroup);
    }

    // Declared first, so it also catches what the world and the bridge log while they are being
    // built.
    LogCapture logs;
    BridgeWorld world;
    Messenger messenger;
    // Declared last, so it is destroyed before the messenger and the services it was given.
    VeneerBridge bridge;
};

TEST_P(Locations, PathsLieInThePackagingsContainer) {
    const auto channel = call("getDistributionChannel");
    ASSERT_TRUE(channel.isSuccess());
    EXPECT_EQ(channel.value(),
              QVariant(GetParam() == Packaging::SystemExtension ? QStringLiteral("direct") : QStringLiteral("appstore")));

    // The world only names the containers' root and makes no folder there, so the container found
    // below was made by the code under test.
    const auto log = call("getLogFilePath");
    ASSERT_TRUE(log.isSuccess());
    EXPECT_EQ(log.value(), QVariant(container() + QStringLiteral("/debug.log")));
    // Only the path: the log file itself is never made here.
    EXPECT_TRUE(QFileInfo(container()).isDir());
    EXPECT_FALSE(QFileInfo::exists(container() + QStringLiteral("/debug.log")));

    const auto rules = call("getRuleSetDir");
    ASSERT_TRUE(rules.isSuccess());
    EXPECT_EQ(rules.value(), QVariant(container() + QStringLiteral("/working/rules")));
    EXPECT_TRUE(QFileInfo(rules.value().toString()).isDir());
    // A marker file: if the second call emptied or rebuilt the folder, it would be gone.
    QFile seeded(rules.value().toString() + QStringLiteral("/geoip-cn.srs"));
    ASSERT_TRUE(seeded.open(QIODevice::WriteOnly));
    seeded.close();
    // The second call finds the folder in place and keeps what is in it.
    const auto again = call("getRuleSetDir");
    ASSERT_TRUE(again.isSuccess());
    EXPECT_EQ(again.value(), rules.value());
    EXPECT_TRUE(seeded.exists());
    EXPECT_FALSE(QFileInfo::exists(container() + QStringLiteral("/debug.log")));
    EXPECT_FALSE(logs.contains(QStringLiteral("getRuleSetDir: failed")));

    // The services run the extension this packaging carries.
    EXPECT_EQ(world.services->providerExecutable(bridge.packaging().providerBundleId()),
              bridge.packaging().providerExecutable());
}

TEST_P(Locations, WithoutAContainerThereIsNoLogPathAndNoRuleSetFolder) {
    // The containers' root cannot be made: a plain file is in its way.
    QFile blocker(world.path(QStringLiteral("not-a-folder")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The bridge is already set up, so this works only because the root is read when the call
    // comes in. A file as a parent folder stops the creation whatever rights the tests run with.
    // The world's destructor restores the variable.
    BridgeWorld::setGroupRoot(blocker.fileName() + QStringLiteral("/groups"));

    const auto log = call("getLogFilePath");
    ASSERT_TRUE(log.isError());
    EXPECT_EQ(log.error().code, QStringLiteral("NO_APP_GROUP"));
    EXPECT_EQ(log.error().message, QStringLiteral("Failed to get App Group container"));
    EXPECT_FALSE(log.error().details.isValid());

    // The two methods report the same trouble differently: the log path gives an error, while the
    // rule-set folder gives a success without a value.
    const auto rules = call("getRuleSetDir");
    ASSERT_TRUE(rules.isSuccess());
    EXPECT_FALSE(rules.value().isValid());
}

TEST_P(Locations, ARuleSetFolderThatCannotBeMadeIsLoggedAndAnswersNothing) {
    QDir().mkpath(container());
    // The container itself is fine, but a file named "working" stands where the parent of "rules"
    // has to be. The blocker must exist before the call, which would otherwise make the folder.
    QFile blocker(container() + QStringLiteral("/working"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    const auto rules = call("getRuleSetDir");
    ASSERT_TRUE(rules.isSuccess());
    EXPECT_FALSE(rules.value().isValid());
    // The caller gets the same empty answer as without a container, so the log entry is what tells
    // the two apart. The match stops at the colon and leaves the reason after it open.
    EXPECT_TRUE(logs.contains(QStringLiteral("[VeneerBridge] getRuleSetDir: failed to create ") + container() +
                              QStringLiteral("/working/rules: ")));
}

INSTANTIATE_TEST_SUITE_P(BothPackagings, Locations,
                         ::testing::Values(Packaging::AppExtension, Packaging::SystemExtension),
                         [](const auto &info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // suffixes, so packagingName(), whose texts contain a space, cannot
                             // be used here.
                             return info.param == Packaging::SystemExtension ? "SystemExtension" : "AppExtension";
                         });

}  // namespace
