#include "app/service/core/lifecycle_source.h"

#include "platform/engine/system_prompt.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QWindow>

#include <algorithm>

namespace orvo {

namespace {

// Windows a user shows and minimizes; menus, tool tips and splash screens come and go
// on their own and say nothing about the application being in the background.
bool isSystemPrompt(const QWindow *window) {
    return window && window->property(platform::kSystemPromptProperty).toBool();
}

bool counts(const QWindow *window) {
    if (!window || !window->isTopLevel() || isSystemPrompt(window)) return false;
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
        if ((counts(window) && !windows_.contains(window)) || (isSystemPrompt(window) && !prompts_.contains(window))) {
            track(window);
            // The window's visibility is settled once the show has run through.
            QMetaObject::invokeMethod(this, &LifecycleSource::reviewWindows, Qt::QueuedConnection);
        }
    }
    return false;
}

void LifecycleSource::track(QWindow *window) {
    if (isSystemPrompt(window)) prompts_.append(window);
    else if (counts(window)) windows_.append(window);
    else return;
    connect(window, &QWindow::visibilityChanged, this, &LifecycleSource::reviewWindows);
    connect(window, &QObject::destroyed, this, &LifecycleSource::reviewWindows);
}

void LifecycleSource::onApplicationState(Qt::ApplicationState state) {
    // Deactivation and activation while every window is away do not bring it back, nor
    // the activation of a system prompt's own window.
    if (allAway_ || promptShown_) return;
    publish(state);
}

void LifecycleSource::reviewWindows() {
    windows_.removeAll(nullptr);
    prompts_.removeAll(nullptr);
    const auto anyShown = [](const QList<QPointer<QWindow>> &windows) {
        return std::any_of(windows.begin(), windows.end(), [](const QPointer<QWindow> &w) { return !isAway(w); });
    };
    // None shown yet, or every one gone with the application: not away.
    const bool away = windows_.isEmpty() ? allAway_ : !anyShown(windows_);
    const bool prompt = anyShown(prompts_);
    if (away == allAway_ && prompt == promptShown_) return;
    allAway_ = away;
    promptShown_ = prompt;
    publish(away ? Qt::ApplicationHidden : prompt ? Qt::ApplicationInactive : Qt::ApplicationActive);
}

void LifecycleSource::publish(Qt::ApplicationState state) {
    if (state == state_) return;
    state_ = state;
    emit stateChanged(state);
}

}  // namespace orvo
