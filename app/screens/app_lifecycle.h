#pragma once

#include <QtCore/QObject>

#include <optional>

namespace orvo {

// Whether the application is in front, as the screens see it: the process's one
// lifecycle source (a minimized or hidden window counts as hidden). Screens ask
// isResumed() before showing something that needs the user's eyes, and listen to
// resumed() for work due on every return to the front.
class AppLifecycle : public QObject {
    Q_OBJECT

public:
    // The process's instance, made on first use and owned by the application object.
    static AppLifecycle &instance();

    Qt::ApplicationState state() const;
    // In front and active ("resumed").
    bool isResumed() const { return state() == Qt::ApplicationActive; }

    // Tests: a state of their choosing, announced as a real change would be; none
    // follows the lifecycle source again.
    void setStateForTesting(std::optional<Qt::ApplicationState> state);

signals:
    // Only real changes of state().
    void stateChanged(Qt::ApplicationState state);
    // Every change to active from any other state.
    void resumed();

private:
    explicit AppLifecycle(QObject *parent);
    // Announces state() when it differs from what was announced last.
    void publish();

    std::optional<Qt::ApplicationState> forced_;
    Qt::ApplicationState last_ = Qt::ApplicationActive;
};

}  // namespace orvo
