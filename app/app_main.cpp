#include "app/app_main.h"

#include "platform/engine/engine.h"

#include <QtCore/QDebug>
#include <QtWidgets/QWidget>

extern "C" void orvo_app_main(orvo::platform::Engine *engine) {
    qInfo("[App] application entry");
    auto *root = new QWidget;
    root->setObjectName(QStringLiteral("app-root"));
    engine->setRootView(root);
}
