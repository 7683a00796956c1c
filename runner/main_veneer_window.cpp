#include "runner/main_veneer_window.h"

#include "platform/engine/engine.h"
#include "platform/engine/method_channel.h"
#include "platform/engine/system_prompt.h"
#include "platform/netext/vpn_services.h"
#include "runner/generated_plugin_registrant.h"
#include "runner/veneer_bridge.h"
#include "runner/window_sizing.h"

#include <QtCore/QPointer>
#include <QtGui/QGuiApplication>
#include <QtGui/QIconEngine>
#include <QtGui/QPainter>
#include <QtGui/QScreen>
#include <QtGui/QWindow>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStyle>

#include <optional>

namespace orvo::runner {

std::optional<ScreenGeometry> screenGeometry(QScreen *screen) {
    if (!screen) return std::nullopt;
    return ScreenGeometry{QRectF(screen->geometry()), QRectF(screen->availableGeometry())};
}

MainVeneerWindow::MainVeneerWindow(std::optional<QString> bundleDisplayName, QWidget *parent)
    : MainVeneerWindow(bundleDisplayName, RunnerEnvironment::installed(bundleDisplayName), parent) {}

MainVeneerWindow::MainVeneerWindow(std::optional<QString> bundleDisplayName, RunnerEnvironment environment,
                                   QWidget *parent)
    : QMainWindow(parent), bundleDisplayName_(std::move(bundleDisplayName)), environment_(std::move(environment)) {}

MainVeneerWindow::~MainVeneerWindow() {
    if (screenChangeObserver_) disconnect(screenChangeObserver_);
    // The bridge holds configurations of the services: it goes first.
    delete veneerBridge_;
    veneerBridge_ = nullptr;
    delete vpnServices_;
    vpnServices_ = nullptr;
}

namespace {
// The icon's picture is drawn from its SVG file, whose icon engine Qt loads as a plugin
// (with its SVG library) as soon as an icon is made from such a file. The window and the
// application take their icon at start-up, before the first frame, while a window system
// asks for its pixels later or never (offscreen, and Wayland in this Qt): this engine
// opens the file on the first question about the picture.
class DeferredSvgIconEngine : public QIconEngine {
public:
    explicit DeferredSvgIconEngine(QString file) : file_(std::move(file)) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override {
        return icon().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        return icon().pixmap(size, scale, mode, state);
    }
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override {
        return icon().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return icon().availableSizes(mode, state);
    }
    // The file is one of the program's own resources; asking must not load it.
    bool isNull() override { return false; }
    QString key() const override { return QStringLiteral("orvo-deferred-svg"); }
    QIconEngine *clone() const override { return new DeferredSvgIconEngine(file_); }

private:
    const QIcon &icon() {
        if (!icon_) icon_.emplace(file_);
        return *icon_;
    }

    QString file_;
    std::optional<QIcon> icon_;
};
}  // namespace

QIcon applicationIcon() {
    static const QIcon icon(new DeferredSvgIconEngine(QStringLiteral(":/runner/orvovpn.svg")));
    return icon;
}

namespace {
// The system's question before the application adds its first VPN configuration. It
// stands in for the system's own prompt: marked as one, so the application counts as not
// in front while it waits for the answer, centred over the window and showing the
// application's icon as the system's prompt does.
void askToAddVpnConfiguration(QPointer<QWidget> window, const QString &description,
                              std::function<void(bool)> decide) {
    // A hidden window would keep the question out of sight and the start waiting.
    QWidget *over = window && window->isVisible() ? window.data() : nullptr;
    auto *box = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("Add VPN Configuration"),
                                QStringLiteral("\"%1\" wants to add a VPN configuration to this computer.")
                                    .arg(description),
                                QMessageBox::NoButton, over);
    box->setAttribute(Qt::WA_DeleteOnClose);
    const QIcon icon = applicationIcon();
    box->setWindowIcon(icon);
    const int side = box->style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, box);
    box->setIconPixmap(icon.pixmap(QSize(side, side), box->devicePixelRatioF()));
    QPushButton *allow = box->addButton(QStringLiteral("Allow"), QMessageBox::AcceptRole);
    box->addButton(QStringLiteral("Don't Allow"), QMessageBox::RejectRole);
    QObject::connect(box, &QMessageBox::finished, box, [box, allow, decide] { decide(box->clickedButton() == allow); });
    box->winId();
    box->windowHandle()->setProperty(platform::kSystemPromptProperty, true);
    box->open();
    // Centred once shown: the box takes its final size as it shows.
    if (over) {
        QRect frame = box->frameGeometry();
        frame.moveCenter(over->frameGeometry().center());
        box->move(frame.topLeft());
    }
}
}  // namespace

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
    setWindowIcon(applicationIcon());

    veneerEngine_ = new platform::Engine(QString::fromLatin1(kEngineName), this);

    vpnServices_ = new platform::VpnServices(environment_.vpnPreferencesPath, this);
    QPointer<QWidget> weakSelf(this);
    vpnServices_->setApprover([weakSelf](const QString &description, std::function<void(bool)> decide) {
        askToAddVpnConfiguration(weakSelf, description, std::move(decide));
    });

    // The bridge's channels must exist before the application code makes its first call.
    veneerBridge_ = new VeneerBridge(vpnServices_, environment_, this);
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

    RegisterGeneratedPlugins(contentViewController_);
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
