#include "runner/main_veneer_window.h"

#include "platform/engine/engine.h"
#include "platform/engine/method_channel.h"
#include "runner/generated_plugin_registrant.h"
#include "runner/veneer_bridge.h"
#include "runner/window_sizing.h"

#include <QtCore/QPointer>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtGui/QWindow>

namespace orvo::runner {

std::optional<ScreenGeometry> screenGeometry(QScreen *screen) {
    if (!screen) return std::nullopt;
    return ScreenGeometry{QRectF(screen->geometry()), QRectF(screen->availableGeometry())};
}

MainVeneerWindow::MainVeneerWindow(std::optional<QString> bundleDisplayName, QWidget *parent)
    : QMainWindow(parent), bundleDisplayName_(std::move(bundleDisplayName)) {}

MainVeneerWindow::~MainVeneerWindow() {
    if (screenChangeObserver_) disconnect(screenChangeObserver_);
}

QScreen *MainVeneerWindow::currentScreen() const {
    if (auto *s = screen()) return s;
    return QGuiApplication::primaryScreen();
}

QSize MainVeneerWindow::quarterScreenContentMinSize(QScreen *screen) {
    return runner::quarterScreenContentMinSize(screenGeometry(screen));
}

void MainVeneerWindow::awakeFromNib() {
    if (awoken_) return;
    awoken_ = true;

    veneerEngine_ = new platform::Engine(QString::fromLatin1(kEngineName), this);

    // The bridge's channels must exist before the application code makes its first call.
    veneerBridge_ = new VeneerBridge(this);
    veneerBridge_->setup(veneerEngine_->messenger());

    veneerEngine_->run();

    contentViewController_ = new platform::EngineViewController(veneerEngine_);
    setCentralWidget(contentViewController_);

    sizeWindow();

    if (bundleDisplayName_) setWindowTitle(*bundleDisplayName_);

    brandingChannel_ = std::make_unique<platform::MethodChannel>(contentViewController_->engine()->messenger(),
                                                                 QString::fromLatin1(kBrandingChannel));
    QPointer<MainVeneerWindow> weakWindow(this);
    brandingChannel_->setMethodCallHandler([weakWindow](const platform::MethodCall &call, platform::MethodReply reply) {
        if (call.method != QLatin1String("setTitle")) {
            reply.notImplemented();
            return;
        }
        const QVariant &arg = call.arguments;
        if (arg.typeId() != QMetaType::QString || arg.toString().isEmpty()) {
            reply.error(QStringLiteral("invalid_title"), QStringLiteral("A title is required"));
            return;
        }
        if (weakWindow) weakWindow->setWindowTitle(arg.toString());
        reply.success();
    });

    registerGeneratedPlugins(contentViewController_);
}

void MainVeneerWindow::sizeWindow() {
    QScreen *screen = currentScreen();
    const auto sizing = initialContentSizing(screenGeometry(screen));
    if (sizing.minimumSize) {
        // Qt cannot ask the window manager for a fixed content aspect ratio; the launch
        // size and the minimum size keep the golden ratio instead.
        quarterScreenMinSizeEnabled_ = true;
        setMinimumSize(*sizing.minimumSize);
        installScreenChangeObserver();
        setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    }
    resize(sizing.contentSize);

    if (QScreen *s = currentScreen()) {
        const QRect visible = s->availableGeometry();
        const QPointF centre = QRectF(visible).center();
        move(roundHalfAway(centre.x() - sizing.contentSize.width() / 2.0),
             roundHalfAway(centre.y() - sizing.contentSize.height() / 2.0));
    }
}

void MainVeneerWindow::installScreenChangeObserver() {
    if (screenChangeObserver_) return;
    winId();  // the native window carries the screen-change signal
    QWindow *handle = windowHandle();
    if (!handle) return;
    screenChangeObserver_ = connect(handle, &QWindow::screenChanged, this, &MainVeneerWindow::onScreenChanged);
}

void MainVeneerWindow::onScreenChanged() {
    if (!quarterScreenMinSizeEnabled_) return;
    setMinimumSize(quarterScreenContentMinSize(currentScreen()));
}

}  // namespace orvo::runner
