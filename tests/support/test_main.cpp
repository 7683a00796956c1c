#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

// Every test binary runs inside one Qt application on the offscreen platform, so
// widgets, timers and sockets behave as in the product without a display.
int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Whatever runs the whole application (the runner's window starts it) keeps its
    // preferences in a folder of this run, and its deployment settings name only a
    // loopback endpoint, so no test reaches the user's files or another address.
    QTemporaryDir home;
    if (home.isValid()) {
        qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
        if (qEnvironmentVariableIsEmpty("ORVO_CONFIG")) {
            const QString path = home.filePath(QStringLiteral("orvovpn.conf"));
            QFile conf(path);
            if (conf.open(QIODevice::WriteOnly)) {
                conf.write("[api]\nendpoint_override=https://127.0.0.1:9/v1\ninitial_endpoint=https://127.0.0.1:9/v1\n");
                conf.close();
                qputenv("ORVO_CONFIG", path.toUtf8());
            }
        }
    }
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
