// A process with raised capabilities takes no logging configuration from its user:
// the extension started without a link says so on its standard error, a line a user's
// rules could silence or reshape.

#include "tests/support/temp_dir.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>

#include <gtest/gtest.h>

#include <functional>

namespace {

// The raised run must begin with this text and the ordinary run must not contain it, so a prefix
// added by a message pattern fails the raised check as surely as silence does.
const QString kLine = QStringLiteral("[Netext] no link from the runner on descriptor 3");

// A failed ASSERT leaves this helper but not the test that called it. The bytes are flushed when
// the file closes on return, before the child process is started.
void writeFile(const QString &path, const QByteArray &bytes) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Runs the extension to its end and returns its standard error. A child that fails to start gives
// an empty string, which passes the ordinary check, so the raised check is the one that shows the
// child ran and spoke.
QString runExtension(const QProcessEnvironment &env) {
    QProcess extension;
    extension.setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/wayvane_test_extension"));
    extension.setProcessEnvironment(env);
    extension.start();
    extension.closeWriteChannel();
    if (!extension.waitForFinished(30000)) {
        extension.kill();
        extension.waitForFinished();
    }
    return QString::fromUtf8(extension.readAllStandardError());
}

TEST(RaisedLogging, TheUsersLoggingSettingsApplyOnlyWithoutRaisedCapabilities) {
    orvo::test::TempDir dir;
    const QByteArray silence = "[Rules]\n*.critical=false\n";
    const struct {
        const char *name;
        std::function<void(QProcessEnvironment &)> arrange;
    } cases[] = {
        {"rules in the environment", [](auto &env) { env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*.critical=false")); }},
        {"a rules file the environment names",
         [&](auto &env) {
             writeFile(dir.filePath(QStringLiteral("rules.ini")), silence);
             env.insert(QStringLiteral("QT_LOGGING_CONF"), dir.filePath(QStringLiteral("rules.ini")));
         }},
        {"the user's configuration folder",
         [&](auto &env) {
             writeFile(dir.filePath(QStringLiteral("home-config/QtProject/qtlogging.ini")), silence);
             env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("home-config")));
         }},
        {"a configuration folder the user lists",
         [&](auto &env) {
             writeFile(dir.filePath(QStringLiteral("listed/QtProject/qtlogging.ini")), silence);
             env.insert(QStringLiteral("XDG_CONFIG_DIRS"), dir.filePath(QStringLiteral("listed")));
         }},
        {"a message pattern", [](auto &env) { env.insert(QStringLiteral("QT_MESSAGE_PATTERN"), QStringLiteral("[user] %{type}")); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Settings inherited from the shell would mix with the one under test. They are removed,
        // and the configuration home points at a folder nobody creates, until the case puts its
        // own value in.
        for (const char *name : {"QT_LOGGING_RULES", "QT_LOGGING_CONF", "QT_MESSAGE_PATTERN", "XDG_CONFIG_DIRS"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("empty-config")));
        c.arrange(env);
        // The user's setting works on an ordinary process (else this proves nothing) …
        EXPECT_FALSE(runExtension(env).contains(kLine));
        // … and not on a raised one.
        env.insert(QStringLiteral("ORVO_TEST_RAISED"), QStringLiteral("1"));
        // The environment differs from the ordinary run by this one variable, so a different
        // result comes from it alone. With the pattern case the ordinary run prints "[user]
        // critical" without the message text.
        const QString raised = runExtension(env);
        EXPECT_TRUE(raised.startsWith(kLine)) << raised.toStdString();
    }
}

}  // namespace
