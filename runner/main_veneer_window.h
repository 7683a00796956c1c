#pragma once

#include "runner/runner_environment.h"

#include <QtCore/QMetaObject>
#include <QtGui/QIcon>
#include <QtWidgets/QMainWindow>

#include <memory>
#include <optional>

class QScreen;

namespace orvo::platform {
class Engine;
class EngineViewController;
class MethodChannel;
class VpnServices;
}  // namespace orvo::platform

namespace orvo::runner {

class VeneerBridge;
struct ScreenGeometry;

inline constexpr const char *kBrandingChannel = "hestral/branding";
inline constexpr const char *kEngineName = "main engine";

// The application's icon (the desktop entry's), for its window and the prompts it shows.
QIcon applicationIcon();

class MainVeneerWindow : public QMainWindow {
    Q_OBJECT
public:
    // bundleDisplayName: the display name set at build time; none when it is not a string.
    // The window runs from the install it was started from.
    explicit MainVeneerWindow(std::optional<QString> bundleDisplayName, QWidget *parent = nullptr);
    // The window runs from the given environment (tests).
    MainVeneerWindow(std::optional<QString> bundleDisplayName, RunnerEnvironment environment,
                     QWidget *parent = nullptr);
    ~MainVeneerWindow() override;

    // Builds the window's contents: engine, bridge, application code, sizing, title
    // channel and plugins. Called once, by whoever creates the window.
    void awakeFromNib();

    static QSize quarterScreenContentMinSize(QScreen *screen);
    void installScreenChangeObserver();

    platform::MethodChannel *brandingChannel() const { return brandingChannel_.get(); }
    platform::Engine *veneerEngine() const { return veneerEngine_; }
    VeneerBridge *veneerBridge() const { return veneerBridge_; }
    platform::VpnServices *vpnServices() const { return vpnServices_; }
    platform::EngineViewController *contentViewController() const { return contentViewController_; }
    bool quarterScreenMinSizeEnabled() const { return quarterScreenMinSizeEnabled_; }

private:
    void sizeWindow();
    void onScreenChanged();
    QScreen *currentScreen() const;

    std::unique_ptr<platform::MethodChannel> brandingChannel_;
    platform::Engine *veneerEngine_ = nullptr;
    VeneerBridge *veneerBridge_ = nullptr;
    bool quarterScreenMinSizeEnabled_ = false;
    QMetaObject::Connection screenChangeObserver_;

    std::optional<QString> bundleDisplayName_;
    RunnerEnvironment environment_;
    platform::VpnServices *vpnServices_ = nullptr;
    platform::EngineViewController *contentViewController_ = nullptr;
    bool awoken_ = false;
};

std::optional<ScreenGeometry> screenGeometry(QScreen *screen);

}  // namespace orvo::runner
