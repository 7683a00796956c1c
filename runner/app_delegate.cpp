/*
 * Hands the application object the rule that closing the last window quits.
 */
#include "runner/app_delegate.h"

#include <QtGui/QGuiApplication>

namespace orvo::runner {

void AppDelegate::attach(QGuiApplication &app) {
    app.setQuitOnLastWindowClosed(applicationShouldTerminateAfterLastWindowClosed());
}

}  // namespace orvo::runner
