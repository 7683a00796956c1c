#include "app/screens/app_lifecycle.h"

#include "app/service/core/lifecycle_source.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>

namespace orvo {

AppLifecycle &AppLifecycle::instance() {
    // Owned by the application object; a later application (tests) gets a new one.
    static QPointer<AppLifecycle> lifecycle;
    if (!lifecycle) lifecycle = new AppLifecycle(QCoreApplication::instance());
    return *lifecycle;
}

AppLifecycle::AppLifecycle(QObject *parent) : QObject(parent) {
    LifecycleSource &source = LifecycleSource::instance();
    last_ = source.state();
    // While a test holds the state, the source's changes wait behind it.
    connect(&source, &LifecycleSource::stateChanged, this, [this] { publish(); });
}

Qt::ApplicationState AppLifecycle::state() const {
    return forced_ ? *forced_ : LifecycleSource::instance().state();
}

void AppLifecycle::setStateForTesting(std::optional<Qt::ApplicationState> state) {
    forced_ = state;
    publish();
}

void AppLifecycle::publish() {
    const Qt::ApplicationState now = state();
    if (now == last_) return;
    last_ = now;
    emit stateChanged(now);
    if (now == Qt::ApplicationActive) emit resumed();
}

}  // namespace orvo
