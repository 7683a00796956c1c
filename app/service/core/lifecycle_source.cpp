#include "app/service/core/lifecycle_source.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QWindow>

namespace orvo {

namespace {

// Windows a user shows and minimizes; menus, tool tips and splash screens come and go
// on their own and say nothing about the application being in the background.
bool counts(const QWindow *window) {
    if (!window || !window->isTopLevel()) return false;
    const Qt::WindowType type = window->type();
    return type == Qt::Window || type == Qt::Dialog;
}

bool isAway(const QWindow *window) {
    const QWindow::Visibility visibility = window->visibility();
    return visibility == QWindow::Hidden || visibility == QWindow::Minimized;
}

}  // namespace

LifecycleSource &LifecycleSource::instance() {
    // Owned by the application object; a later application (tests) gets a new one.
    static QPointer<LifecycleSource> source;
    if (!source) source = new LifecycleSource(QCoreApplication::instance());
    return *source;
}

LifecycleSource::LifecycleSource(QObject *parent) : QObject(parent) {
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (!app) return;
    state_ = QGuiApplication::applicationState();
    connect(app, &QGuiApplication::applicationStateChanged, this, &LifecycleSource::onApplicationState);
    // New windows announce themselves only by being shown.
    app->installEventFilter(this);
    for (QWindow *window : QGuiApplication::topLevelWindows())
        if (window->isVisible()) track(window);
    reviewWindows();
}

bool LifecycleSource::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::Show && watched->isWindowType()) {
        auto *window = static_cast<QWindow *>(watched);
        if (counts(window) && !windows_.contains(window)) {
            track(window);
            // The window's visibility is settled once the show has run through.
            QMetaObject::invokeMethod(this, &LifecycleSource::reviewWindows, Qt::QueuedConnection);
        }
    }
    return false;
}

void LifecycleSource::track(QWindow *window) {
    if (!counts(window)) return;
    windows_.append(window);
    connect(window, &QWindow::visibilityChanged, this, &LifecycleSource::reviewWindows);
    connect(window, &QObject::destroyed, this, &LifecycleSource::reviewWindows);
}

void LifecycleSource::onApplicationState(Qt::ApplicationState state) {
    // Deactivation and activation while every window is away do not bring it back.
    if (allAway_) return;
    publish(state);
}

void LifecycleSource::reviewWindows() {
    windows_.removeAll(nullptr);
    // None shown yet, or every one gone with the application: nothing new to tell.
    if (windows_.isEmpty()) return;
    bool anyShown = false;
    for (const QPointer<QWindow> &window : windows_) {
        if (!isAway(window)) {
            anyShown = true;
            break;
        }
    }
    const bool away = !anyShown;
    if (away == allAway_) return;
    allAway_ = away;
    publish(away ? Qt::ApplicationHidden : Qt::ApplicationActive);
}

void LifecycleSource::publish(Qt::ApplicationState state) {
    if (state == state_) return;
    state_ = state;
    emit stateChanged(state);
}

}  // namespace orvo
