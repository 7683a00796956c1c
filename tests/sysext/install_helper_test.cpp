// The install helper refuses anything but its own, root-owned bundle. The bundles
// here live in a temporary folder that other users could write to, so the helper
// must leave them alone even when the test runs as root.

#include "tests/support/temp_dir.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>

#include <gtest/gtest.h>

namespace {

struct HelperRun {
    int exitCode = -1;
    QByteArray errors;
};

TEST(InstallHelper, RefusesArgumentsAndBundlesOthersCouldChange) {
    orvo::test::TempDir dir;
    const QString bundle = dir.filePath(QStringLiteral("com.hestral.orvovpn.direct.wayvane.systemextension"));
    ASSERT_TRUE(QDir().mkpath(bundle));
    for (const char *name : {"wayvane", "Info.json"}) {
        QFile file(bundle + QLatin1Char('/') + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("{}");
    }
    QFile source(QStringLiteral(ORVO_HELPER_TEMPLATE));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    QByteArray script = source.readAll();
    script.replace("@ORVO_HELPER_BUNDLE@", bundle.toUtf8());
    const QString helper = dir.filePath(QStringLiteral("orvovpn-sysext-helper"));
    QFile out(helper);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(script);
    out.close();

    struct Case {
        const char *name;
        QStringList arguments;
        int exitCode;
    };
    const Case cases[] = {
        {"an argument", {bundle}, 2},
        {"a bundle in a shared folder", {}, 4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QProcess process;
        process.start(QStringLiteral("/bin/sh"), QStringList{helper} + c.arguments);
        ASSERT_TRUE(process.waitForFinished(10000));
        EXPECT_EQ(process.exitCode(), c.exitCode) << process.readAllStandardError().constData();
        EXPECT_FALSE(QFile::exists(bundle + QStringLiteral("/Activated.json")));
    }
}

}  // namespace
