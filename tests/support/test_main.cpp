#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

// Every test binary runs inside one Qt application on the offscreen platform, so
// widgets, timers and sockets behave as in the product without a display.
int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
