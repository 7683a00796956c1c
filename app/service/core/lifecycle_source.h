#pragma once

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>

class QWindow;

namespace orvo {

// The application's lifecycle, one source for everything that reacts to it. Qt on X11
// and Wayland reports only active and inactive, never hidden: here the application is
// also hidden when every top-level window it has shown is minimized or hidden, and
// active again as soon as one of them is shown. Qt's own states pass through as they
// come while a window is out; while all are away they wait for one to come back.
// A window marked as a system prompt (platform/engine/system_prompt.h) is another
// application's: while one shows, the application is inactive, and it is active again
// once the last one has gone (the user answered and is back at the window).
class LifecycleSource : public QObject {
    Q_OBJECT
public:
    // The process's source, made on first use (it lives as long as the application
    // object; without a GUI application it reports nothing).
    static LifecycleSource &instance();

    Qt::ApplicationState state() const { return state_; }

signals:
    // Only real changes.
    void stateChanged(Qt::ApplicationState state);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit LifecycleSource(QObject *parent);
    void onApplicationState(Qt::ApplicationState state);
    // Follows a top-level window once it has been shown.
    void track(QWindow *window);
    void reviewWindows();
    void publish(Qt::ApplicationState state);

    QList<QPointer<QWindow>> windows_;
    QList<QPointer<QWindow>> prompts_;
    Qt::ApplicationState state_ = Qt::ApplicationActive;
    bool allAway_ = false;
    bool promptShown_ = false;
};

}  // namespace orvo
