#pragma once

#include "platform/engine/plugin_registry.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <map>
#include <memory>

namespace orvo::platform {

class Messenger;
class Engine;

// The application code's entry point as the engine finds it in the process: an
// exported C function of this name taking the engine.
inline constexpr const char *kDefaultEntryPointSymbol = "orvo_app_main";
using EntryPoint = void (*)(Engine *);

// Hosts the application code: owns the messenger its channels talk over and keeps the
// root view that the application code installs.
class Engine : public QObject {
    Q_OBJECT
public:
    explicit Engine(QString name, QObject *parent = nullptr);
    ~Engine() override;

    const QString &name() const { return name_; }
    Messenger *messenger() const { return messenger_; }
    bool isRunning() const { return running_; }

    // Runs the exported default entry point; false when the process has none.
    bool run();
    // Runs the given entry point (tests, and hosts that link the code differently).
    bool runWithEntryPoint(EntryPoint entry);

    // Called by the application code: the widget shown in the engine's view.
    void setRootView(QWidget *view);
    QWidget *rootView() const { return rootView_; }

signals:
    void rootViewChanged(QWidget *view);

private:
    QString name_;
    Messenger *messenger_;
    QPointer<QWidget> rootView_;
    bool running_ = false;
};

// The engine's view: shows the root view and is the plugin registry of the window.
class EngineViewController : public QWidget, public PluginRegistry {
    Q_OBJECT
public:
    explicit EngineViewController(Engine *engine, QWidget *parent = nullptr);
    ~EngineViewController() override;

    Engine *engine() const { return engine_; }

    PluginRegistrar *registrarForPlugin(const QString &pluginName) override;
    QStringList registeredPlugins() const override;

private:
    void adopt(QWidget *view);
    Engine *engine_;
    QStringList order_;
    std::map<QString, std::unique_ptr<PluginRegistrar>> registrars_;
};

}  // namespace orvo::platform
