// Handoff resolution and the seeding of the bundled rule sets.

#include "wayvane/system_extension_handoff.h"

#include "tests/support/temp_dir.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <gtest/gtest.h>

namespace orvo::wayvane {
namespace {

using platform::TunnelProviderProtocol;

// Takes an optional map so that a case can tell a protocol with no provider configuration from one
// whose configuration is an empty map. The other two fields are the same for each case.
TunnelProviderProtocol protocolWith(std::optional<QVariantMap> configuration) {
    return TunnelProviderProtocol{QStringLiteral("com.hestral.orvovpn.direct.wayvane"), QStringLiteral("OrvoVPN"),
                                  std::move(configuration)};
}

// The options are looked at before the provider configuration, and the first map with a "config"
// key settles the result even when its value is unusable. There are three outcomes: a handoff, an
// error, or neither when no map has the key.
TEST(SystemExtensionHandoff, TheFirstCandidateHoldingConfigDecides) {
    const QString empty = QStringLiteral("System extension handoff: handoff carries an empty config");
    const QVariantMap good{{QStringLiteral("config"), QStringLiteral("{\"a\":1}")}};
    const QVariantMap other{{QStringLiteral("config"), QStringLiteral("{\"b\":2}")}};
    struct Case {
        const char *name;
        std::optional<QVariantMap> options;
        std::optional<TunnelProviderProtocol> protocol;
        std::optional<QString> config;  // the handoff's text
        std::optional<QString> error;
    };
    // Values that are not text count as empty: the number 42 gives the error and is not turned
    // into the text "42". A key that is present with a null value also decides, unlike a key that
    // is absent.
    const std::vector<Case> cases = {
        {"neither", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"a protocol without provider configuration", std::nullopt, protocolWith(std::nullopt), std::nullopt,
         std::nullopt},
        {"options first", good, protocolWith(other), QStringLiteral("{\"a\":1}"), std::nullopt},
        {"options without config fall to the provider configuration",
         QVariantMap{{QStringLiteral("other"), 1}}, protocolWith(other), QStringLiteral("{\"b\":2}"), std::nullopt},
        {"an empty options map counts as absent", QVariantMap{}, protocolWith(other), QStringLiteral("{\"b\":2}"),
         std::nullopt},
        {"only the provider configuration", std::nullopt, protocolWith(good), QStringLiteral("{\"a\":1}"), std::nullopt},
        {"an empty config in the options is not passed over", QVariantMap{{QStringLiteral("config"), QString()}},
         protocolWith(good), std::nullopt, empty},
        {"a number", QVariantMap{{QStringLiteral("config"), 42}}, std::nullopt, std::nullopt, empty},
        {"a list", QVariantMap{{QStringLiteral("config"), QVariantList{QStringLiteral("x")}}}, std::nullopt,
         std::nullopt, empty},
        {"null", QVariantMap{{QStringLiteral("config"), QVariant()}}, std::nullopt, std::nullopt, empty},
        {"an empty config in the provider configuration", std::nullopt,
         protocolWith(QVariantMap{{QStringLiteral("config"), QString()}}), std::nullopt, empty},
        {"no candidate holds config", QVariantMap{{QStringLiteral("x"), 1}},
         protocolWith(QVariantMap{{QStringLiteral("y"), 2}}), std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto resolution = SystemExtensionHandoff::resolve(c.options, c.protocol);
        // Presence is compared first and with ASSERT, because the checks below dereference the
        // optional, which is undefined when it is empty.
        ASSERT_EQ(resolution.handoff.has_value(), c.config.has_value());
        if (c.config) {
            EXPECT_EQ(resolution.handoff->config(), *c.config);
        }
        ASSERT_EQ(resolution.error.has_value(), c.error.has_value());
        if (c.error) {
            EXPECT_EQ(resolution.error->description, *c.error);
            EXPECT_EQ(resolution.error->domain, QStringLiteral("com.hestral.orvovpn"));
            EXPECT_EQ(resolution.error->code, -1);
        }
    }
}

// Lays out a source folder and a working folder side by side in a fresh temporary folder. Neither
// exists until a test puts a file there, which lets the tests cover missing folders too.
class RuleSetSeeding : public ::testing::Test {
protected:
    QString resources() const { return temp.filePath(QStringLiteral("resources")); }
    QString working() const { return temp.filePath(QStringLiteral("working")); }
    QString destination(const QString &name) const { return working() + QStringLiteral("/rules/") + name; }

    // The result of making the folder is not looked at, since a missing parent makes the open
    // below fail. Comparing the written count catches a short write, which matters here because
    // seeding judges files by size.
    void put(const QString &path, const QByteArray &contents) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(contents), contents.size());
    }
    void bundle(const QString &name, const QByteArray &contents) {
        put(resources() + QStringLiteral("/rules/") + name, contents);
    }
    // A file that cannot be opened reads as "<missing>", so a comparison tells it apart from a
    // file that exists but is empty.
    static QByteArray read(const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    // Returns the number of rule sets in place afterwards, counting those kept as well as those
    // copied. Log lines pile up in the fixture, so a test that seeds more than once clears them
    // between calls.
    int seed(const QString &resourcesPath) {
        return SystemExtensionHandoff::seedBundledRuleSets(
            working(), [this](const QString &line) { lines.append(line); }, resourcesPath);
    }

    test::TempDir temp;
    QStringList lines;
};

// Size alone decides whether a file is replaced. "SRS old cn" and "SRS new cn" are both 10 bytes,
// so the old one stays; "SRS old" has 7 bytes against 19 in the bundle, so it is replaced.
TEST_F(RuleSetSeeding, CopiesMissingFilesReplacesOtherSizesAndKeepsEqualSizes) {
    bundle(QStringLiteral("geoip-cn.srs"), "SRS new cn");
    bundle(QStringLiteral("geosite-ads.srs"), "SRS new ads, longer");
    bundle(QStringLiteral("fresh.srs"), "SRS fresh");
    bundle(QStringLiteral("notes.txt"), "not a rule set");
    bundle(QStringLiteral("UPPER.SRS"), "SRS but not by name");
    put(destination(QStringLiteral("geoip-cn.srs")), "SRS old cn");    // same size, other content
    put(destination(QStringLiteral("geosite-ads.srs")), "SRS old");    // another size

    // The three are the kept geoip-cn, the replaced geosite-ads and the new fresh. The text file
    // and the upper-case suffix are neither counted nor logged, as the name match is
    // case-sensitive.
    EXPECT_EQ(seed(resources()), 3);
    EXPECT_TRUE(lines.isEmpty()) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(read(destination(QStringLiteral("geoip-cn.srs"))), QByteArray("SRS old cn"));
    EXPECT_EQ(read(destination(QStringLiteral("geosite-ads.srs"))), QByteArray("SRS new ads, longer"));
    EXPECT_EQ(read(destination(QStringLiteral("fresh.srs"))), QByteArray("SRS fresh"));
    EXPECT_FALSE(QFileInfo::exists(destination(QStringLiteral("notes.txt"))));
    EXPECT_FALSE(QFileInfo::exists(destination(QStringLiteral("UPPER.SRS"))));
    // A copy is written under the name with ".new" added and then takes the real name, so nothing
    // may be left under the temporary one.
    EXPECT_FALSE(QFileInfo::exists(destination(QStringLiteral("fresh.srs.new"))));

    // A second start finds everything in place and copies nothing.
    put(destination(QStringLiteral("fresh.srs")), "SRS FRESH");  // same size: kept
    // The count is still 3 although nothing is written: "SRS FRESH" and "SRS fresh" are both 9
    // bytes, and the changed letters below prove that the file was left alone.
    EXPECT_EQ(seed(resources()), 3);
    EXPECT_EQ(read(destination(QStringLiteral("fresh.srs"))), QByteArray("SRS FRESH"));
}

TEST_F(RuleSetSeeding, AMissingSourceFolderIsLoggedAnEmptyOneIsNot) {
    EXPECT_EQ(seed(resources()), 0);
    EXPECT_EQ(lines, QStringList{QStringLiteral("[PacketTunnelProvider] no bundled rule-sets found in ") + resources()});

    lines.clear();
    // A null path is treated like a missing folder, with a question mark in the log where the path
    // would stand.
    EXPECT_EQ(seed(QString()), 0);
    EXPECT_EQ(lines, QStringList{QStringLiteral("[PacketTunnelProvider] no bundled rule-sets found in ?")});

    lines.clear();
    // Adding this file creates the rules folder. It now exists but holds no rule set, which gives
    // a count of 0 without a log line.
    bundle(QStringLiteral("readme.md"), "nothing to seed");
    EXPECT_EQ(seed(resources()), 0);
    EXPECT_TRUE(lines.isEmpty());
}

TEST_F(RuleSetSeeding, WithoutADestinationFolderEveryCopyFailsOnItsOwnLine) {
    bundle(QStringLiteral("a.srs"), "SRS a");
    bundle(QStringLiteral("b.srs"), "SRS b");
    // A plain file under the working folder's name makes it impossible to create the rules folder
    // inside it.
    put(working(), "a file where the working folder should be");

    EXPECT_EQ(seed(resources()), 0);
    ASSERT_EQ(lines.size(), 2);
    // The order in which files are seeded is not part of what is tested, so the lines are sorted
    // before they are matched by name.
    lines.sort();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("[PacketTunnelProvider] seeding a.srs failed: "))) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("[PacketTunnelProvider] seeding b.srs failed: "))) << lines[1].toStdString();
    // A line longer than its fixed prefix shows that some reason follows, without tying the test
    // to the wording.
    EXPECT_GT(lines[0].size(), QStringLiteral("[PacketTunnelProvider] seeding a.srs failed: ").size());
}

// The new a.srs is 18 bytes and the old one 9, so a replacement is due. It fails at the temporary
// file, before the old file is touched, and b.srs is still seeded after it.
TEST_F(RuleSetSeeding, AFailedReplacementLeavesTheEarlierFileWhole) {
    bundle(QStringLiteral("a.srs"), "SRS a, the new one");
    bundle(QStringLiteral("b.srs"), "SRS b");
    put(destination(QStringLiteral("a.srs")), "SRS a old");
    // The temporary name is taken by a folder, so the copy cannot be written.
    ASSERT_TRUE(QDir().mkpath(destination(QStringLiteral("a.srs.new")) + QStringLiteral("/x")));

    // Only b.srs counts. The old a.srs is still there and readable, but a failed refresh is not
    // counted as in place.
    EXPECT_EQ(seed(resources()), 1);
    EXPECT_EQ(read(destination(QStringLiteral("a.srs"))), QByteArray("SRS a old"));
    EXPECT_EQ(read(destination(QStringLiteral("b.srs"))), QByteArray("SRS b"));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("[PacketTunnelProvider] seeding a.srs failed: ")));
}

TEST_F(RuleSetSeeding, TheExtensionsOwnResourcesAreSeeded) {
    // The tests carry a small bundle under the extension's resource folder.
    EXPECT_EQ(seed(SystemExtensionHandoff::kBundledResources), 2);
    EXPECT_TRUE(lines.isEmpty());
    // Just the first bytes are compared, so the contents of the small bundle can change without
    // breaking this test.
    EXPECT_TRUE(read(destination(QStringLiteral("alpha.srs"))).startsWith("SRS"));
    EXPECT_TRUE(read(destination(QStringLiteral("beta.srs"))).startsWith("SRS"));
    EXPECT_FALSE(QFileInfo::exists(destination(QStringLiteral("readme.txt"))));
    // Copies are the user's own files, writable for a later refresh.
    EXPECT_TRUE(QFileInfo(destination(QStringLiteral("alpha.srs"))).isWritable());
}

}  // namespace
}  // namespace orvo::wayvane
