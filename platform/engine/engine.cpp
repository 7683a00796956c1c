/*
 * Finds and starts the application's entry point, and shows the root widget that code installs.
 * The entry point receives the Engine and may call setRootView; the signal from there leads to
 * EngineViewController::adopt, which swaps the widget in its layout. The controller also hands out
 * plugin registrars that share the engine's messenger.
 */
#include "platform/engine/engine.h"

#include "platform/engine/messenger.h"

#include <QtCore/QLoggingCategory>
#include <QtWidgets/QVBoxLayout>

#include <dlfcn.h>

namespace orvo::platform {

Engine::Engine(QString name, QObject *parent) : QObject(parent), name_(std::move(name)), messenger_(new Messenger(this)) {}

Engine::~Engine() = default;

bool Engine::run() {
    // Searches the symbols already loaded in the process, so an entry point linked into the
    // executable must be exported to be found.
    auto entry = reinterpret_cast<EntryPoint>(dlsym(RTLD_DEFAULT, kDefaultEntryPointSymbol));
    if (!entry) {
        qWarning("[Engine] no entry point \"%s\" in the process", kDefaultEntryPointSymbol);
        return false;
    }
    return runWithEntryPoint(entry);
}

bool Engine::runWithEntryPoint(EntryPoint entry) {
    if (running_ || !entry) return false;
    // Set before the entry point runs, so a nested call is refused. It is not reset afterwards: an
    // engine runs once.
    running_ = true;
    entry(this);
    return true;
}

void Engine::setRootView(QWidget *view) {
    if (rootView_ == view) return;
    rootView_ = view;
    emit rootViewChanged(view);
}

namespace {
class Registrar : public PluginRegistrar {
public:
    explicit Registrar(Messenger *messenger) : messenger_(messenger) {}
    Messenger *messenger() const override { return messenger_; }

private:
    Messenger *messenger_;
};
}  // namespace

EngineViewController::EngineViewController(Engine *engine, QWidget *parent) : QWidget(parent), engine_(engine) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Picks up a view installed before this controller existed; the connection below handles later
    // ones.
    adopt(engine->rootView());
    connect(engine, &Engine::rootViewChanged, this, &EngineViewController::adopt);
}

EngineViewController::~EngineViewController() = default;

void EngineViewController::adopt(QWidget *view) {
    if (!view) return;
    auto *box = static_cast<QVBoxLayout *>(layout());
    while (auto *item = box->takeAt(0)) {
        // Deleting the layout item does not delete its widget, so the old view is only hidden.
        if (auto *old = item->widget()) old->hide();
        delete item;
    }
    view->setParent(this);
    box->addWidget(view);
    view->show();
}

PluginRegistrar *EngineViewController::registrarForPlugin(const QString &pluginName) {
    auto it = registrars_.find(pluginName);
    if (it == registrars_.end()) {
        // Records the order of first requests, which the map, sorted by name, would lose.
        order_.append(pluginName);
        it = registrars_.emplace(pluginName, std::make_unique<Registrar>(engine_->messenger())).first;
    }
    return it->second.get();
}

QStringList EngineViewController::registeredPlugins() const { return order_; }

}  // namespace orvo::platform
