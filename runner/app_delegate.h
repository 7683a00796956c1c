#pragma once

class QGuiApplication;

namespace orvo::runner {

// The application's answers to the questions the window system asks about its life.
class AppDelegate {
public:
    // Closing the main window quits the application: there is no menu-bar life without it.
    static bool applicationShouldTerminateAfterLastWindowClosed() { return true; }

    // Gives the answers to the application object; called once, before the window shows.
    static void attach(QGuiApplication &app);
};

}  // namespace orvo::runner
