#include "tests/gallery/gallery.h"

#include "tests/gallery/contrast_check.h"

#include "app/app_main.h"
#include "app/screens/account/account_screen.h"
#include "app/l10n/app_localizations.h"
#include "app/screens/account/devices_screen.h"
#include "app/shell/drawn_text_alignment.h"
#include "app/shell/legal_documents.h"
#include "app/screens/account/membership_page.h"
#include "app/screens/referral/bonus_section.h"
#include "app/screens/referral/share_bonus_dialog.h"
#include "app/screens/referral/share_for_bonus.h"
#include "app/screens/account/notice_compose_dialog.h"
#include "app/screens/account/logout_dialog.h"
#include "app/screens/account/profile_rows.h"
#include "app/screens/account/profile_screen.h"
#include "app/screens/account/profile_settings.h"
#include "app/screens/account/rate_speed_sheet.h"
#include "app/shell/settings_section.h"
#include "app/screens/account/support_screen.h"
#include "app/screens/connect/dashboard_panels.h"
#include "app/screens/connect/dashboard_screen.h"
#include "app/screens/connect/notice_bell.h"
#include "app/screens/connect/zone_picker.h"
#include "app/screens/connect/notice_popup_dialog.h"
#include "app/screens/connect/register_screen.h"
#include "app/screens/connect/sign_in_parts.h"
#include "app/screens/referral/referral_screen.h"
#include "app/screens/referral/wallet_screen.h"
#include "app/screens/referral/withdrawal_screen.h"
#include "app/service/api/user_profile.h"
#include "app/service/api/wallet.h"
#include "app/service/core/detached.h"
#include "app/service/core/messenger.h"
#include "app/service/core/timings.h"
#include "app/service/facade/api_service.h"
#include "app/service/holder/api_provider.h"
#include "app/service/holder/app_cache.h"
#include "app/service/transport/shared_http_client.h"
#include "app/service/storage/app_config.h"
#include "app/shell/app_dialog.h"
#include "app/shell/app_root.h"
#include "app/shell/app_router.h"
#include "app/shell/code_input_field.h"
#include "app/shell/entrance_animations.h"
#include "app/shell/floating_messenger.h"
#include "app/shell/loading_scene.h"
#include "app/shell/modal_panel.h"
#include "app/shell/session_expired_dialog.h"
#include "app/shell/settings_section.h"
#include "app/shell/tab_page_body.h"
#include "app/shell/text_label.h"
#include "platform/engine/engine.h"
#include "tests/support/run_task.h"
#include "tests/support/service_double.h"
#include "tools/demo/demo_service.h"

#include <QtCore/QDir>
#include <QtCore/QHash>
#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtCore/QVariantAnimation>
#include <QtCore/QAbstractAnimation>
#include <QtCore/QCoreApplication>
#include <QtWidgets/QGraphicsEffect>
#include <QtWidgets/QScrollArea>
#include <QtGui/QImage>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QLineEdit>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>

namespace orvo::gallery {
namespace {

using namespace std::chrono_literals;

QStringList &warningsSeen() {
    static QStringList seen;
    return seen;
}

QtMessageHandler &previousHandler() {
    static QtMessageHandler handler = nullptr;
    return handler;
}

void recordMessage(QtMsgType type, const QMessageLogContext &context, const QString &text) {
    // Information lines of the client are its own diagnostics: not shown, not judged.
    if (type == QtDebugMsg || type == QtInfoMsg) return;
    for (const AllowedWarning &allowed : allowedWarnings()) {
        if (QRegularExpression(QString::fromLatin1(allowed.pattern)).match(text).hasMatch()) return;
    }
    warningsSeen() << text;
    if (previousHandler()) previousHandler()(type, context, text);
}

// The shell's animations and the page transitions end at once; messages stay up.
void shortenTimings() {
    Timings &t = Timings::current();
    for (auto *d : {&t.entranceLong, &t.entranceShort, &t.entranceSidePanel, &t.pageTransition, &t.themeChange,
                    &t.dialogFade, &t.messengerFade, &t.deviceCardEntrance, &t.threadScroll, &t.replySendTint, &t.panelOpen,
                    &t.panelClose, &t.sectionExpand, &t.pullReturn, &t.themeSwitchSlide, &t.connectButtonResize,
                    &t.connectLabelFade, &t.poseSwitchIn, &t.poseSwitchOut, &t.landingCheckChange})
        *d = 1ms;
    // The landing holds its last look instead of fading out into the dashboard, so that
    // its picture is of the landing.
    t.landingFade = std::chrono::minutes(10);
    t.messengerShow = std::chrono::minutes(10);
    t.messengerInfoShow = std::chrono::minutes(10);
    t.request = 5s;
    t.quickRequest = 5s;
    t.discoveryRequest = 5s;
}

// What still keeps the page from its final picture: a request of the service client in
// flight, or an animation that ends still running (looping ones, as the dashboard's
// background and the spinners, never end and do not count). Empty when there is none.
// An animation longer than this is held on purpose (the landing's fade) or could not
// end within the wait anyway; it is not waited for.
constexpr int kLongestAwaited = 2'000;
const QString kDecoding = QStringLiteral("a picture still decoding");

// A dialog on the page whose barrier is not at its full strength yet: a panel still
// sliding up or a card still fading in. Empty when every dialog shown is fully in.
QString dialogComingIn(const QWidget *root) {
    for (const DialogLayer *layer : root->findChildren<DialogLayer *>()) {
        if (!layer->isVisible()) continue;
        const QString name = layer->objectName().isEmpty() ? QString::fromLatin1(layer->metaObject()->className())
                                                           : layer->objectName();
        if (const auto *panel = qobject_cast<const ModalPanel *>(layer); panel && !panel->isClosing() && panel->position() < 1)
            return QStringLiteral("%1 sliding up").arg(name);
        if (const auto *fade = qobject_cast<const QGraphicsOpacityEffect *>(layer->graphicsEffect());
            fade && fade->isEnabled() && fade->opacity() < 1)
            return QStringLiteral("%1 fading in").arg(name);
    }
    return {};
}

QString stillMoving(QWidget *root) {
    if (const int requests = SharedHttpClient::current()->inFlight(); requests > 0)
        return QStringLiteral("%1 request(s) in flight").arg(requests);
    // A load may pause between its requests (the device list waits before it marks the
    // current device); its page shows a spinner in place of its refresh button until then.
    if (const auto *app = qobject_cast<const AppRoot *>(root); app && app->accountProvider() &&
                                                              app->accountProvider()->isLoading())
        return QStringLiteral("the account holder busy");
    // The landing decodes its pictures one per turn, starting from its first frame.
    for (const StagedPictureView *picture : root->findChildren<StagedPictureView *>())
        if (picture->isVisible() && picture->hasPendingDecode()) return kDecoding;
    // The sign-in guide's pulse turns round on its own at each end: it never ends either.
    static const QStringList endless = {QStringLiteral("profile-login-pulse")};
    for (const QAbstractAnimation *animation : root->findChildren<QAbstractAnimation *>()) {
        if (animation->state() == QAbstractAnimation::Running && animation->loopCount() >= 0 &&
            !endless.contains(animation->objectName()) &&
            animation->totalDuration() >= 0 && animation->totalDuration() <= kLongestAwaited)
            return QStringLiteral("animation %1 of %2 running")
                .arg(animation->objectName(),
                     QString::fromLatin1(animation->parent() ? animation->parent()->metaObject()->className() : "-"));
    }
    // Its animation may be over while the barrier has not caught up yet.
    return dialogComingIn(root);
}

// Waits until the page has settled: nothing moving (see stillMoving) and the layouts
// flushed, over a few turns of the event loop in a row, so that a reply's follow-up
// (the page rebuilt, a row switching its layout and its parents catching up) is in the
// picture. A busy machine only makes this take longer; past the limit the picture is
// taken anyway and the line says what was still moving.
void settlePage(QWidget *root, const QString &what) {
    constexpr int quietTurns = 4;
    constexpr auto limit = 2s;
    int quiet = 0;
    QString moving;
    const bool settled = test::waitUntil(
        [&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            moving = stillMoving(root);
            // Offscreen, nothing paints until the picture is taken: a page that starts
            // work on its first frame gets that frame now.
            if (moving == kDecoding) root->repaint();
            quiet = moving.isEmpty() ? quiet + 1 : 0;
            return quiet >= quietTurns;
        },
        limit);
    if (settled) return;
    std::fprintf(stderr, "screen_gallery: %s: not settled within %lld ms (%s); taken as it is\n", qUtf8Printable(what),
                 static_cast<long long>(std::chrono::milliseconds(limit).count()),
                 qUtf8Printable(moving.isEmpty() ? QStringLiteral("layouts still changing") : moving));
}

// In a right-to-left page, every text shown that is not centred starts at the right edge
// of its box. Read from each view's alignment as it resolves, not from the pixels; a widget
// that paints its own text is read from where the kit's drawReadingText drew it, so this
// runs after the picture is taken. Empty when every one does.
QString leftStartingTexts(QWidget *root) {
    if (root->layoutDirection() != Qt::RightToLeft) return {};
    QStringList left;
    for (const QWidget *view : root->findChildren<QWidget *>()) {
        if (!view->isVisible()) continue;
        const std::optional<Qt::Alignment> alignment = drawnTextAlignment(view);
        if (alignment && *alignment == Qt::AlignLeft) left << viewName(view);
    }
    if (left.isEmpty()) return {};
    left.removeDuplicates();
    return QStringLiteral("text starting at the left in a right-to-left page: ") + left.join(QStringLiteral(", "));
}

}  // namespace

const QList<AllowedWarning> &allowedWarnings() {
    static const QList<AllowedWarning> allowed = {
        {"^QStandardPaths: XDG_RUNTIME_DIR not set",
         "Qt's note in a session without a runtime folder (containers, CI); nothing of the client's"},
        {"^\\[SessionStore\\] No system keyring is available",
         "the gallery runs without a keyring on purpose: the session stays in memory"},
        {"^\\[DornProvider\\] Error: No log path returned from native",
         "no runner stands behind the gallery's engine: the core channel answers its defaults"},
    };
    return allowed;
}

QString pictureProblem(const QImage &image, QSize size) {
    if (image.isNull()) return QStringLiteral("no picture");
    if (image.size() != size)
        return QStringLiteral("%1x%2 instead of %3x%4")
            .arg(image.width())
            .arg(image.height())
            .arg(size.width())
            .arg(size.height());
    const QImage pixels = image.convertToFormat(QImage::Format_ARGB32);
    const QRgb first = pixels.pixel(0, 0);
    for (int y = 0; y < pixels.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(pixels.constScanLine(y));
        for (int x = 0; x < pixels.width(); ++x)
            if (line[x] != first) return {};
    }
    return QStringLiteral("a single colour");
}

QString subjectOf(const QString &shot) {
    // What each picture is for; a shot that is added names its subject here.
    static const QHash<QString, QString> subjects = {
        {QStringLiteral("landing"), QStringLiteral("landing-hero-image")},
        {QStringLiteral("about"), QStringLiteral("dashboard-screen")},
        {QStringLiteral("login"), QStringLiteral("login-form")},
        {QStringLiteral("register"), QStringLiteral("register-screen")},
        {QStringLiteral("wallet"), QStringLiteral("wallet-breakdown")},
        {QStringLiteral("wallet-transactions"), QStringLiteral("wallet-row-2")},
        {QStringLiteral("wallet-transaction"), QStringLiteral("wallet-details")},
        {QStringLiteral("device"), QStringLiteral("devices-screen")},
        {QStringLiteral("referral"), QStringLiteral("referral-page-0")},
        {QStringLiteral("notices"), QStringLiteral("notice-card-3")},
        {QStringLiteral("support"), QStringLiteral("support-list")},
        {QStringLiteral("user"), QStringLiteral("account-screen")},
        {QStringLiteral("dashboard"), QStringLiteral("dashboard-screen")},
        {QStringLiteral("shop"), QStringLiteral("shop-membership-card")},
        {QStringLiteral("profile"), QStringLiteral("profile-screen")},
        {QStringLiteral("login-guide"), QStringLiteral("profile-sign-in-glow")},
        {QStringLiteral("not-found"), QStringLiteral("not-found-page")},
        {QStringLiteral("session-expired-2-buttons"), QStringLiteral("session-expired-card")},
        {QStringLiteral("session-expired-3-buttons"), QStringLiteral("session-expired-card")},
        {QStringLiteral("message-info"), QStringLiteral("floating-message")},
        {QStringLiteral("message-success"), QStringLiteral("floating-message")},
        {QStringLiteral("message-warning"), QStringLiteral("floating-message")},
        {QStringLiteral("message-error"), QStringLiteral("floating-message")},
        {QStringLiteral("code-error"), QStringLiteral("code-cell-0")},
        {QStringLiteral("notice-popup"), QStringLiteral("notice-popup-card")},
        {QStringLiteral("support-thread"), QStringLiteral("support-thread")},
        {QStringLiteral("withdrawal-form"), QStringLiteral("withdraw-form")},
        {QStringLiteral("withdrawal-menu"), QStringLiteral("withdraw-currency-list")},
        {QStringLiteral("withdrawal-coming-soon"), QStringLiteral("withdraw-unsupported")},
        {QStringLiteral("language-picker"), QStringLiteral("modal-panel")},
        {QStringLiteral("profile-about"), QStringLiteral("profile-about-section")},
        {QStringLiteral("rate-speed"), QStringLiteral("rate-speed-sheet")},
        {QStringLiteral("logout-dialog"), QStringLiteral("logout-dialog-card")},
        {QStringLiteral("referral-rewards"), QStringLiteral("referral-page-1")},
        {QStringLiteral("referral-network"), QStringLiteral("referral-page-2")},
        {QStringLiteral("referral-earnings"), QStringLiteral("referral-page-3")},
        {QStringLiteral("route-mode-dialog"), QStringLiteral("modal-panel")},
        {QStringLiteral("zone-picker"), QStringLiteral("modal-panel")},
        {QStringLiteral("dashboard-over-quota"), QStringLiteral("usage-note")},
        {QStringLiteral("dashboard-service-logs"), QStringLiteral("service-log-panel")},
        {QStringLiteral("panels"), QStringLiteral("modal-panel")},
        {QStringLiteral("device-details"), QStringLiteral("modal-panel")},
        {QStringLiteral("account-delete-password"), QStringLiteral("delete-password-step")},
        {QStringLiteral("account-delete-code"), QStringLiteral("delete-code-step")},
        {QStringLiteral("notice-compose"), QStringLiteral("notice-compose-card")},
        {QStringLiteral("shop-trial"), QStringLiteral("shop-membership-card")},
        {QStringLiteral("shop-expired"), QStringLiteral("shop-membership-card")},
        {QStringLiteral("shop-signed-out"), QStringLiteral("shop-membership-signed-out-state")},
        {QStringLiteral("share-bonus-dialog"), QStringLiteral("share-bonus-body")},
        {QStringLiteral("share-bonus-targets"), QStringLiteral("share-target-0")},
        {QStringLiteral("register-email"), QStringLiteral("register-form")},
        {QStringLiteral("register-code-step"), QStringLiteral("code-cell-0")},
        {QStringLiteral("legal-terms"), QStringLiteral("legal-document-text")},
    };
    return subjects.value(shot);
}

namespace {

// How much of the widget shows, as a share of what could show of it: its rectangle cut
// by every widget above it up to the root, against the smaller of its own area and the
// area those leave open (a page taller than its viewport that fills it counts whole).
double shownShare(const QWidget *widget, const QWidget *root) {
    if (!widget->isVisible() || widget->width() <= 0 || widget->height() <= 0) return 0;
    const auto area = [](const QRect &r) { return r.isEmpty() ? 0.0 : double(r.width()) * r.height(); };
    QRect open = root->rect();
    for (const QWidget *above = widget->parentWidget(); above && above != root; above = above->parentWidget())
        open &= QRect(above->mapTo(root, QPoint(0, 0)), above->size());
    const QRect own(widget->mapTo(root, QPoint(0, 0)), widget->size());
    const double possible = std::min(area(own), area(open));
    return possible > 0 ? area(own & open) / possible : 0;
}

}  // namespace

QString subjectProblem(const QWidget *root, const QString &subject) {
    if (subject.isEmpty()) return QStringLiteral("the shot names no subject");
    double best = 0;
    bool found = root->objectName() == subject;
    if (found) best = 1;
    QString undrawn;
    for (const QWidget *widget : root->findChildren<QWidget *>(subject)) {
        found = true;
        // A widget whose updates are off is left out when its parent draws, and a picture
        // view with nothing decoded shows only what lies behind it.
        if (!widget->updatesEnabled()) {
            undrawn = QStringLiteral("\"%1\" is not drawn (its updates are off)").arg(subject);
            continue;
        }
        if (const auto *picture = qobject_cast<const StagedPictureView *>(widget); picture && picture->image().isNull()) {
            undrawn = QStringLiteral("\"%1\" has no picture decoded").arg(subject);
            continue;
        }
        best = std::max(best, shownShare(widget, root));
    }
    if (!found) return QStringLiteral("no \"%1\" in the picture").arg(subject);
    if (best == 0 && !undrawn.isEmpty()) return undrawn;
    if (best < 0.5)
        return QStringLiteral("\"%1\" is not in the picture (%2% of it shows)").arg(subject).arg(int(best * 100));
    return {};
}

struct Gallery::World {
    QTemporaryDir profile;
    test::ServiceDouble server;
    std::unique_ptr<demo::DemoService> demo;
    std::unique_ptr<platform::Engine> engine;
    QPointer<AppRoot> root;
};

Gallery::Gallery(Options options) : options_(std::move(options)), world_(std::make_unique<World>()) {
    previousHandler() = qInstallMessageHandler(recordMessage);
}

Gallery::~Gallery() {
    world_.reset();
    qInstallMessageHandler(previousHandler());
}

QStringList Gallery::unexpectedWarnings() const { return warningsSeen(); }

QString Gallery::start() {
    World &w = *world_;
    if (!w.profile.isValid()) return QStringLiteral("no temporary folder");
    // A profile of the gallery's own, and no keyring: nothing of the user's is read or written.
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        qputenv(name, (w.profile.path() + QLatin1Char('/') + QString::fromLatin1(name).toLower()).toUtf8());
    qputenv("ORVO_APP_GROUP_ROOT", (w.profile.path() + QStringLiteral("/app-groups")).toUtf8());
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");

    if (!w.server.error().isEmpty()) return w.server.error();
    w.demo = std::make_unique<demo::DemoService>(w.server, demo::DemoService::Options{options_.dataFolder, {}, {}});
    if (!w.demo->error().isEmpty()) return w.demo->error();
    w.server.install();
    AppConfig &config = AppConfig::current();
    config.apiLeadingLabel = QStringLiteral("api");
    config.apiTopLevelDomain = QStringLiteral("example.invalid");
    config.initialEndpoint = QStringLiteral("https://api.demo.example.invalid/v1");
    config.fallbackSeeds = {QStringLiteral("ZGVtbw==")};
    config.supportEmail = QStringLiteral("support@demo.example.invalid");
    config.pingDomain = QStringLiteral("ping.demo.example.invalid");
    config.keychainService = QStringLiteral("OrvoVPN Gallery");
    shortenTimings();

    w.engine = std::make_unique<platform::Engine>(QStringLiteral("gallery"));
    if (!w.engine->runWithEntryPoint(orvo_app_main)) return QStringLiteral("the entry point did not run");
    if (!test::waitUntil([&] { return qobject_cast<AppRoot *>(w.engine->rootView()) != nullptr; }, 10s))
        return QStringLiteral("no root view within 10 s");
    w.root = qobject_cast<AppRoot *>(w.engine->rootView());
    w.root->resize(options_.sizes.value(0, QSize(836, 517)));
    w.root->show();

    // The landing screen makes the guest; without it, the gallery does what it would.
    ApiProvider *account = w.root->accountProvider();
    test::waitUntil([&] { return account->isLoggedIn(); }, 3s);
    if (!account->isLoggedIn()) {
        test::runTask(account->ensureServiceStarted());
        test::runTask(account->bootstrapGuestSession(true));
    }
    if (!test::waitUntil([&] { return account->isLoggedIn(); }, 10s)) return QStringLiteral("no guest session");
    test::runTask(account->refreshMembership());
    test::runTask(account->loadServers());
    // The demo's account has unread notices: the dashboard's bell pops the newest up once.
    // It is closed here, so it stands over no picture but its own.
    w.root->router()->go(QStringLiteral("/dashboard"));
    w.root->router()->finishTransition();
    QPointer<NoticePopupDialog> popup;
    test::waitUntil([&] {
        popup = w.root->findChild<NoticePopupDialog *>();
        return !popup.isNull();
    }, 5s);
    if (popup) popup->close();
    test::waitUntil([&] { return !NoticePopupHost::isPopupInProgress(); }, 2s);
    return {};
}

namespace {

QList<Shot> shotsOf(AppRoot *root) {
    QList<Shot> shots;
    for (const Route &route : routeTable()) shots.append({route.name, route.path, {}});
    // The sign-in guide is for a signed-out user: the session is put aside for the picture.
    shots.append({QStringLiteral("login-guide"), {}, [root]() -> std::function<void()> {
                      ApiProvider *account = root->accountProvider();
                      ApiService &service = account->service();
                      const std::optional<QString> token = service.token();
                      service.setToken(std::nullopt);
                      emit account->changed();
                      AppRouter *router = root->router();
                      router->go(QStringLiteral("/profile?showLoginGuide=true"));
                      router->finishTransition();
                      return [root, account, token] {
                          account->service().setToken(token);
                          emit account->changed();
                          root->router()->go(QStringLiteral("/dashboard"));
                          root->router()->finishTransition();
                      };
                  }});
    shots.append({QStringLiteral("not-found"), QStringLiteral("/no-such-page"), {}});

    auto sessionExpired = [root](bool withConfig) {
        return [root, withConfig]() -> std::function<void()> {
            QPointer<SessionExpiredDialog> dialog =
                showSessionExpiredDialog(root->overlay(), withConfig, SessionExpiredActions{});
            root->overlay()->show();
            root->overlay()->raise();
            return [root, dialog] {
                delete dialog.data();
                root->overlay()->hide();
            };
        };
    };
    shots.append({QStringLiteral("session-expired-2-buttons"), {}, sessionExpired(false)});
    shots.append({QStringLiteral("session-expired-3-buttons"), {}, sessionExpired(true)});

    using Text = QString (AppLocalizations::*)() const;
    const std::pair<const char *, std::pair<DornMessengerType, Text>> messages[] = {
        {"message-info", {DornMessengerType::info, &AppLocalizations::copiedToClipboard}},
        {"message-success", {DornMessengerType::success, &AppLocalizations::bonusClaimedSuccessfully}},
        {"message-warning", {DornMessengerType::warning, &AppLocalizations::connectionFailed}},
        {"message-error", {DornMessengerType::error, &AppLocalizations::invalidVerificationCode}},
    };
    for (const auto &[name, message] : messages) {
        const auto [type, text] = message;
        shots.append({QString::fromLatin1(name), {}, [root, type, text]() -> std::function<void()> {
                          const auto l10n = AppLocalizations::of(root);
                          root->messenger()->show(root, ((*l10n).*text)(), type, std::chrono::minutes(10), std::nullopt);
                          return [root] {
                              if (FloatingMessage *shown = root->messenger()->currentMessage()) shown->dismiss();
                          };
                      }});
    }
    // The unseen-notice popup over the dashboard: the newest notice and two more unread.
    shots.append({QStringLiteral("notice-popup"), {}, [root]() -> std::function<void()> {
                      Notice notice;
                      notice.id = QStringLiteral("gallery");
                      notice.title = QStringLiteral("Scheduled maintenance on Saturday");
                      notice.content = QStringLiteral(
                          "Some zones will restart between 02:00 and 03:00 UTC. Connections move to another node "
                          "on their own; nothing needs to be done on your side.");
                      notice.createdAt = QDateTime(QDate(2025, 3, 9), QTime(23, 30), Qt::UTC);
                      QPointer<NoticePopupDialog> dialog =
                          NoticePopupDialog::open(root->router()->currentPage(), {notice}, 2, {});
                      root->overlay()->show();
                      root->overlay()->raise();
                      return [root, dialog] {
                          delete dialog.data();
                          root->overlay()->hide();
                      };
                  }});
    // The demo's ticket with the staff's answers, opened.
    shots.append({QStringLiteral("support-thread"), {}, [root]() -> std::function<void()> {
                      AppRouter *router = root->router();
                      router->go(QStringLiteral("/support"));
                      router->finishTransition();
                      QPointer<SupportTicketsScreen> screen = qobject_cast<SupportTicketsScreen *>(router->currentPage());
                      const auto tickets = test::runTask(root->accountProvider()->loadSupportTickets());
                      if (screen && tickets && *tickets && !(*tickets)->empty()) screen->openTicket(*(*tickets)->front());
                      return [screen] {
                          if (screen) screen->closeOpenTicket();
                      };
                  }});
    // The withdrawal form over the page, filled in part, and with its currency menu open.
    for (const bool menu : {false, true}) {
        shots.append({QString::fromLatin1(menu ? "withdrawal-menu" : "withdrawal-form"), {},
                      [root, menu]() -> std::function<void()> {
                          auto config = std::make_shared<const nlohmann::ordered_json>(nlohmann::ordered_json::parse(
                              R"({"withdrawal_fee_config": 200, "rate_fee_config": {"AUD": 0.97},)"
                              R"( "supported_currencies": ["AUD", "HKD", "CNY"]})"));
                          auto *form = new WithdrawalScreen(102000, config, [](WithdrawalAccount) -> QCoro::Task<void> {
                              co_return;
                          });
                          QPointer<ModalPanel> panel = ModalPanel::open(root->router()->currentPage(), form);
                          if (panel) panel->finishAnimation();
                          form->field(WithdrawalInput::name)->input()->setText(QStringLiteral("Jo Citizen"));
                          form->field(WithdrawalInput::bank1)->input()->setText(QStringLiteral("062000"));
                          if (menu) {
                              test::settle(20ms);
                              form->setMenuOpen(true);
                          }
                          return [panel] { delete panel.data(); };
                      }});
    }
    // The form on the demo's wallet and rules, in a currency not paid out yet: its end,
    // with the "Coming soon" panel.
    shots.append({QStringLiteral("withdrawal-coming-soon"), {}, [root]() -> std::function<void()> {
                      ApiProvider *account = root->accountProvider();
                      test::runTask(account->loadWallet());
                      if (!account->payoutConfig()) test::runTask(account->loadReferralRules());
                      if (!account->payoutConfig()) return {};
                      auto *form = new WithdrawalScreen(account->availableBalance(), account->payoutConfig(),
                                                        [](WithdrawalAccount) -> QCoro::Task<void> { co_return; });
                      QPointer<ModalPanel> panel = ModalPanel::open(root->router()->currentPage(), form);
                      if (panel) panel->finishAnimation();
                      form->selectCurrency(QStringLiteral("USD"));
                      if (auto *body = form->findChild<QScrollArea *>(QStringLiteral("withdraw-body"))) {
                          for (int turn = 0; turn < 4; ++turn) {
                              test::settle(20ms);
                              body->verticalScrollBar()->setValue(body->verticalScrollBar()->maximum());
                          }
                      }
                      return [panel] { delete panel.data(); };
                  }});
    // The wallet's transactions scrolled to a debit, and one transaction's details.
    const auto openWallet = [root]() -> WalletScreen * {
        AppRouter *router = root->router();
        router->go(QStringLiteral("/wallet"));
        router->finishTransition();
        auto *screen = qobject_cast<WalletScreen *>(router->currentPage());
        if (!screen) return nullptr;
        QPointer<WalletScreen> alive(screen);
        // Its first load redraws the rows when it ends.
        test::waitUntil([&] {
            return !alive || (alive->findChild<QWidget *>(QStringLiteral("wallet-row-0")) &&
                              SharedHttpClient::current()->inFlight() == 0);
        }, 10s);
        return alive.data();
    };
    shots.append({QStringLiteral("wallet-transactions"), {}, [openWallet]() -> std::function<void()> {
                      QPointer<WalletScreen> screen = openWallet();
                      // The rows take their heights over some turns of the layouts, and a
                      // reload draws them anew: keep scrolling until the row has stayed in
                      // view for a few polls, however long a busy machine takes for it.
                      const QString subject = QStringLiteral("wallet-row-2");
                      int steady = 0;
                      test::waitUntil([&] {
                          if (!screen) return true;
                          auto *row = screen->findChild<QWidget *>(subject);
                          QScrollArea *scroll = nullptr;
                          for (QWidget *w = row; w && !scroll; w = w->parentWidget()) scroll = qobject_cast<QScrollArea *>(w);
                          if (scroll) scroll->ensureWidgetVisible(row, 0, 0);
                          const bool shown = row && SharedHttpClient::current()->inFlight() == 0 &&
                                             subjectProblem(screen->window(), subject).isEmpty();
                          steady = shown ? steady + 1 : 0;
                          return steady >= 4;
                      }, 10s);
                      return {};
                  }});
    shots.append({QStringLiteral("wallet-transaction"), {}, [root, openWallet]() -> std::function<void()> {
                      WalletScreen *screen = openWallet();
                      const auto &transactions = root->accountProvider()->transactions();
                      if (!screen || transactions.empty()) return {};
                      screen->showTransactionDetails(transactions.front());
                      QPointer<ModalPanel> panel = screen->findChild<ModalPanel *>();
                      if (!panel) panel = root->findChild<ModalPanel *>();
                      if (panel) panel->finishAnimation();
                      return [panel] { delete panel.data(); };
                  }});
    // The profile's language picker over the page, the current language marked.
    shots.append({QStringLiteral("language-picker"), {}, [root]() -> std::function<void()> {
                      QPointer<ModalPanel> panel = openLanguagePicker(root->router()->currentPage());
                      if (panel) panel->finishAnimation();
                      return [panel] { delete panel.data(); };
                  }});
    // The profile's About block open, scrolled into view.
    shots.append({QStringLiteral("profile-about"), {}, [root]() -> std::function<void()> {
                      AppRouter *router = root->router();
                      router->go(QStringLiteral("/profile"));
                      router->finishTransition();
                      test::settle(40ms);
                      QPointer<ProfileScreen> page = qobject_cast<ProfileScreen *>(router->currentPage());
                      if (!page || !page->rows()) return [] {};
                      page->toggleAboutSection();
                      SettingsSection *about = page->rows()->aboutSection();
                      about->finishAnimation();
                      QScrollArea *scroll = nullptr;
                      for (QWidget *w = about->parentWidget(); w && !scroll; w = w->parentWidget())
                          scroll = qobject_cast<QScrollArea *>(w);
                      // The opened block takes its height over a few turns of the layouts.
                      for (int turn = 0; scroll && turn < 4; ++turn) {
                          test::settle(20ms);
                          scroll->ensureWidgetVisible(about, 0, 0);
                      }
                      return [page] {
                          if (page && page->expandedSection() == QLatin1String("about")) page->toggleAboutSection();
                      };
                  }});
    // The speed-rating sheet over the profile, once its (absent) rating has loaded.
    shots.append({QStringLiteral("rate-speed"), {}, [root]() -> std::function<void()> {
                      AppRouter *router = root->router();
                      router->go(QStringLiteral("/profile"));
                      router->finishTransition();
                      test::settle(40ms);
                      auto *sheet = new RateSpeedSheet;
                      QPointer<ModalPanel> panel = ModalPanel::open(router->currentPage(), sheet);
                      if (panel) panel->finishAnimation();
                      QPointer<RateSpeedSheet> shown = sheet;
                      test::waitUntil([&] { return !shown || !shown->isLoadingRating(); }, 10s);
                      return [panel] { delete panel.data(); };
                  }});
    // The logout question over the profile (the demo's account is a guest).
    shots.append({QStringLiteral("logout-dialog"), {}, [root]() -> std::function<void()> {
                      AppRouter *router = root->router();
                      router->go(QStringLiteral("/profile"));
                      router->finishTransition();
                      test::settle(40ms);
                      auto *account = root->accountProvider();
                      QPointer<LogoutDialog> dialog =
                          LogoutDialog::open(router->currentPage(), account && account->isGuest(), [] {});
                      test::settle(20ms);
                      return [root, dialog] {
                          delete dialog.data();
                          root->overlay()->hide();
                      };
                  }});
    // The referral screen's other tabs, each once its data has come in.
    const std::pair<const char *, int> referralTabs[] = {
        {"referral-rewards", 1}, {"referral-network", 2}, {"referral-earnings", 3}};
    for (const auto &[name, tab] : referralTabs) {
        shots.append({QString::fromLatin1(name), {}, [root, tab = tab]() -> std::function<void()> {
                          AppRouter *router = root->router();
                          router->go(QStringLiteral("/referral"));
                          router->finishTransition();
                          QWidget *page = router->currentPage();
                          auto *screen = qobject_cast<ReferralScreen *>(page);
                          if (!screen && page) screen = page->findChild<ReferralScreen *>();
                          if (!screen) return {};
                          screen->selectTab(tab);
                          QPointer<ReferralScreen> alive(screen);
                          test::waitUntil([&] { return !alive || alive->loadedTabs().contains(tab); }, 10s);
                          return {};
                      }});
    }
    // The routing dialog over the dashboard, the mode in force marked.
    shots.append({QStringLiteral("route-mode-dialog"), {}, [root]() -> std::function<void()> {
                      auto *screen = qobject_cast<DashboardScreen *>(root->router()->currentPage());
                      if (!screen) return {};
                      QPointer<ModalPanel> panel = screen->showRouteModeDialog();
                      if (panel) panel->finishAnimation();
                      return [panel] { delete panel.data(); };
                  }});
    // The zone picker over the dashboard, on the demo's server list.
    shots.append({QStringLiteral("zone-picker"), {}, [root]() -> std::function<void()> {
                      auto *screen = qobject_cast<DashboardScreen *>(root->router()->currentPage());
                      if (!screen) return {};
                      detached(QStringLiteral("Gallery"), screen->showZonePicker(screen->zoneButton()));
                      QPointer<ModalPanel> panel;
                      test::waitUntil([&] { return (panel = root->findChild<ModalPanel *>()) != nullptr; }, 5s);
                      if (panel) panel->finishAnimation();
                      test::settle(40ms);
                      return [panel] { delete panel.data(); };
                  }});
    // The dashboard over its monthly limit: the usage note in the error colour.
    shots.append({QStringLiteral("dashboard-over-quota"), {}, [root]() -> std::function<void()> {
                      ApiProvider *account = root->accountProvider();
                      account->applyMembership(nlohmann::ordered_json{
                          {"status", "active"},
                          {"usage",
                           {{"month_bytes", 52'400'000'000LL},
                            {"cap_bytes", 50'000'000'000LL},
                            {"show_warning", true},
                            {"over_quota", true}}}});
                      emit account->changed();
                      return [account] {
                          test::runTask(account->refreshMembership());
                          emit account->changed();
                      };
                  }});
    // The service log as the developer switch shows it (five taps on the version), opened,
    // at the end of the dashboard.
    Shot serviceLogs{QStringLiteral("dashboard-service-logs"), {}, [root]() -> std::function<void()> {
                         auto *screen = qobject_cast<DashboardScreen *>(root->router()->currentPage());
                         if (!screen) return {};
                         screen->toggleSection(QStringLiteral("logs"));
                         screen->serviceLogPanel()->section()->finishAnimation();
                         // The opened section takes its height over a few turns of the layouts.
                         QScrollBar *bar = screen->body()->scrollArea()->verticalScrollBar();
                         for (int turn = 0; turn < 4; ++turn) {
                             test::settle(20ms);
                             bar->setValue(bar->maximum());
                         }
                         QPointer<DashboardScreen> alive(screen);
                         return [alive] {
                             if (!alive) return;
                             alive->toggleSection(QStringLiteral("logs"));
                             alive->serviceLogPanel()->section()->finishAnimation();
                             alive->body()->scrollArea()->verticalScrollBar()->setValue(0);
                         };
                     }};
    serviceLogs.afterDeveloperSwitch = true;
    shots.append(serviceLogs);
    // The kit's bottom panel: an app dialog over the page area, slid fully up.
    shots.append({QStringLiteral("panels"), {}, [root]() -> std::function<void()> {
                      QPointer<ModalPanel> panel = openInfoDialog(
                          root->router()->currentPage(), [](const AppLocalizations &l) { return l.aboutLabel(); },
                          [](const AppLocalizations &l) {
                              return l.aboutAppStatement(l.appName());
                          });
                      if (panel) panel->finishAnimation();
                      return [panel] { delete panel.data(); };
                  }});
    // A device's details over the devices page, with a masked serial and the remove action.
    shots.append({QStringLiteral("device-details"), {}, [root]() -> std::function<void()> {
                      AppRouter *router = root->router();
                      router->go(QStringLiteral("/device"));
                      router->finishTransition();
                      test::settle(40ms);
                      auto *page = qobject_cast<DevicesScreen *>(router->currentPage());
                      if (!page) return [] {};
                      const nlohmann::ordered_json device{{"name", "Work laptop"},
                                                          {"system", "windows"},
                                                          {"serial", "7F3A2C9D10B4E6"},
                                                          {"created_at", "2025-03-01T10:00:00Z"},
                                                          {"updated_at", "2025-03-09T23:30:00Z"}};
                      QPointer<ModalPanel> panel = page->showDeviceDetails(device);
                      if (panel) panel->finishAnimation();
                      return [panel] {
                          if (panel) {
                              panel->close();
                              panel->finishAnimation();
                          }
                      };
                  }});
    // The account page's deletion view: the password step, typed in, and the code step.
    for (const bool codeStep : {false, true}) {
        shots.append({QString::fromLatin1(codeStep ? "account-delete-code" : "account-delete-password"), {},
                      [root, codeStep]() -> std::function<void()> {
                          AppRouter *router = root->router();
                          router->go(QStringLiteral("/user"));
                          router->finishTransition();
                          test::settle(20ms);
                          QPointer<AccountScreen> page = qobject_cast<AccountScreen *>(router->currentPage());
                          if (!page) return [] {};
                          page->enterAccountDeletion(false);
                          if (auto *field = page->findChild<QLineEdit *>(QStringLiteral("delete-password")))
                              field->setText(QStringLiteral("correct-horse"));
                          if (codeStep) page->openCodeStep();
                          test::waitUntil([page] { return !page || page->viewValue() >= 1.0; }, 2s);
                          return [page] {
                              if (page) page->cancelAccountDeletion();
                          };
                      }});
    }
    // The compose form over the notices page.
    shots.append({QStringLiteral("notice-compose"), {}, [root]() -> std::function<void()> {
                      AppRouter *router = root->router();
                      router->go(QStringLiteral("/notices"));
                      router->finishTransition();
                      test::settle(40ms);
                      QPointer<NoticeComposeDialog> dialog = NoticeComposeDialog::open(
                          router->currentPage(), [](QString, QString) -> QCoro::Task<bool> { co_return false; });
                      root->overlay()->show();
                      root->overlay()->raise();
                      return [root, dialog] {
                          delete dialog.data();
                          root->overlay()->hide();
                      };
                  }});
    // The sign-up page in its e-mail way, and its code step after a real code request to
    // the demo (which mails nothing).
    auto signUp = [root](bool codeStep) {
        return [root, codeStep]() -> std::function<void()> {
            AppRouter *router = root->router();
            router->go(QStringLiteral("/register"));
            router->finishTransition();
            test::settle(20ms);
            auto *page = qobject_cast<RegisterScreen *>(router->currentPage());
            if (!page) return [] {};
            page->setMode(SignupMode::email);
            if (codeStep) {
                for (const auto &[key, value] : {std::pair{"register-email", "new.user@demo.example.invalid"},
                                                 std::pair{"register-password", "correct-horse"},
                                                 std::pair{"register-confirm", "correct-horse"}})
                    page->findChild<QLineEdit *>(QString::fromLatin1(key))->setText(QString::fromLatin1(value));
                page->requestSignupCode();
                test::waitUntil([page] { return page->isCodeStepShown(); }, 5s);
                page->animations()->sideController()->setCurrentTime(
                    page->animations()->sideController()->totalDuration());
            }
            return [] {};
        };
    };
    // The membership tab's other cards: a trial in its last days, an expired membership,
    // and the card of a signed-out user. The demo's membership is put back afterwards.
    auto membershipShot = [root](std::optional<nlohmann::ordered_json> map) {
        return [root, map]() -> std::function<void()> {
            AppRouter *router = root->router();
            router->go(QStringLiteral("/shop"));
            router->finishTransition();
            test::settle(20ms);
            ApiProvider *account = root->accountProvider();
            auto *page = qobject_cast<MembershipPage *>(router->currentPage());
            if (!page || !account) return [] {};
            const std::shared_ptr<const nlohmann::ordered_json> before = account->membership();
            if (map) {
                account->applyMembership(*map);
                emit account->changed();
            } else {
                page->membershipSection()->setAccount(account, false);
                page->bonusSection()->setAccount(account, false);
            }
            return [page = QPointer<MembershipPage>(page), map, account, before] {
                if (page && !map) page->bonusSection()->setAccount(account);
                if (!before) return;
                account->applyMembership(*before);
                emit account->changed();
            };
        };
    };
    const auto days = [](int n) { return formatServerTime(nowUtc().addSecs(qint64(n) * 86400 + 3600)).toStdString(); };
    shots.append({QStringLiteral("shop-trial"), {},
                  membershipShot(nlohmann::ordered_json{
                      {"id", 1}, {"status", "trial"}, {"expired_at", days(5)}, {"updated_at", days(-2)}})});
    shots.append({QStringLiteral("shop-expired"), {},
                  membershipShot(nlohmann::ordered_json{
                      {"id", 1}, {"status", "active"}, {"expired_at", days(-3)}, {"updated_at", days(-33)}})});
    shots.append({QStringLiteral("shop-signed-out"), {}, membershipShot(std::nullopt)});
    // The share bonus's dialog, and the target sheet it leads to, over the membership tab.
    auto shareShot = [root](bool sheet) {
        return [root, sheet]() -> std::function<void()> {
            AppRouter *router = root->router();
            router->go(QStringLiteral("/shop"));
            router->finishTransition();
            test::settle(20ms);
            QWidget *page = router->currentPage();
            const auto bonus = std::make_shared<const nlohmann::ordered_json>(
                nlohmann::ordered_json{{"name", "share_bonus"}, {"days", 3}, {"available", true}});
            QPointer<ModalPanel> panel = sheet ? openShareTargetSheet(page, bonus) : ShareBonusDialog::open(page, bonus);
            if (panel) panel->finishAnimation();
            return [panel] {
                if (!panel) return;
                panel->close();
                panel->finishAnimation();
            };
        };
    };
    shots.append({QStringLiteral("share-bonus-dialog"), {}, shareShot(false)});
    shots.append({QStringLiteral("share-bonus-targets"), {}, shareShot(true)});
    shots.append({QStringLiteral("register-email"), {}, signUp(false)});
    shots.append({QStringLiteral("register-code-step"), {}, signUp(true)});
    // The verification code refused on the sign-up's code step, where a user meets it: the
    // field's error border under the error message.
    shots.append({QStringLiteral("code-error"), {}, [root, codeStep = signUp(true)]() -> std::function<void()> {
                      codeStep();
                      QWidget *page = root->router()->currentPage();
                      if (auto *field = page ? page->findChild<CodeInputField *>() : nullptr) {
                          for (int i = 0; i < 6; ++i) field->cell(i)->setText(QString::number((i * 7 + 1) % 10));
                          field->setShowError(true);
                      }
                      const auto l10n = AppLocalizations::of(root);
                      root->messenger()->show(root, l10n->invalidVerificationCode(), DornMessengerType::error,
                                              std::chrono::minutes(10), std::nullopt);
                      return [root] {
                          if (FloatingMessage *message = root->messenger()->currentMessage()) message->dismiss();
                      };
                  }});
    // The terms of use as the demo serves them, opened from the sign-up page.
    shots.append({QStringLiteral("legal-terms"), {}, [root]() -> std::function<void()> {
                      AppRouter *router = root->router();
                      router->go(QStringLiteral("/register"));
                      router->finishTransition();
                      test::settle(20ms);
                      QWidget *page = router->currentPage();
                      detached(QStringLiteral("Gallery"), showTermsOfUse(page, root->accountProvider(), root->cache()));
                      QPointer<ModalPanel> panel;
                      test::waitUntil([&] { return (panel = page->findChild<ModalPanel *>()) ||
                                                   (panel = root->findChild<ModalPanel *>()); }, 5s);
                      if (panel) panel->finishAnimation();
                      return [panel] {
                          if (!panel) return;
                          panel->close();
                          panel->finishAnimation();
                      };
                  }});
    return shots;
}

}  // namespace

QList<ShotResult> Gallery::takeAll() {
    World &w = *world_;
    QList<ShotResult> results;
    AppRoot *root = w.root;
    AppRouter *router = root->router();
    const QList<Shot> shots = shotsOf(root);
    struct Variant {
        QString language;
        QString theme;
        QSize size;
    };
    QList<Variant> variants;
    for (const QString &language : options_.languages + options_.lightOnlyLanguages) {
        const bool lightOnly = options_.lightOnlyLanguages.contains(language);
        for (const QString &theme : options_.themes) {
            if (lightOnly && theme != QLatin1String("light")) continue;
            for (const QSize &size : options_.sizes) variants.append({language, theme, size});
        }
    }
    const auto take = [&](const Variant &v, bool afterSwitch) {
        root->cache()->setLanguage(v.language);
        root->cache()->setThemeMode(v.theme == QLatin1String("dark") ? ThemeMode::dark : ThemeMode::light);
        root->resize(v.size);
        test::settle(20ms);
        const QString variant =
            QStringLiteral("%1-%2-%3x%4").arg(v.language, v.theme).arg(v.size.width()).arg(v.size.height());
        const QString folder = options_.outFolder + QLatin1Char('/') + variant;
        QDir().mkpath(folder);
        for (const Shot &shot : shots) {
            if (shot.afterDeveloperSwitch != afterSwitch) continue;
            ShotResult result{variant, shot.name, folder + QLatin1Char('/') + shot.name + QStringLiteral(".png"), {}, false,
                              {}};
            QFile::remove(result.file);
            std::function<void()> takeDown;
            if (!shot.location.isEmpty()) {
                router->go(shot.location);
                router->finishTransition();
                settlePage(root, variant + QLatin1Char(' ') + shot.name);

                result.landedAs = router->location();
                // A route without its screen's builder shows a plain page; a
                // location outside the table shows the not-found page.
                const Route *route = findRoute(pathOf(result.landedAs));
                result.notLanded = !router->currentPage() || (route && !AppRouter::hasBuilder(route->name));
            } else if (shot.show) {
                router->go(QStringLiteral("/dashboard"));
                router->finishTransition();
                takeDown = shot.show();
                settlePage(root, variant + QLatin1Char(' ') + shot.name);
            } else {
                result.notLanded = true;
                results << result;
                continue;
            }
            const QImage picture = root->grab().toImage();
            // Light compression: the pictures are for looking at, and encoding is most of a shot.
            if (!picture.save(result.file, "PNG", 80)) result.failure = QStringLiteral("the picture could not be written");
            else if (!result.notLanded) result.failure = pictureProblem(picture, v.size);
            if (result.failure.isEmpty() && !result.notLanded) {
                if (const QString coming = dialogComingIn(root); !coming.isEmpty())
                    result.failure = QStringLiteral("taken before its barrier was in: ") + coming;
            }
            if (result.failure.isEmpty() && !result.notLanded) result.failure = subjectProblem(root, subjectOf(shot.name));
            if (result.failure.isEmpty() && !result.notLanded) result.failure = leftStartingTexts(root);
            if (result.failure.isEmpty() && !result.notLanded) result.failure = lowContrastViews(picture, root);
            if (takeDown) {
                takeDown();
                test::settle(10ms);
            }
            results << result;
        }
    };
    for (const Variant &v : variants) take(v, false);
    // Five taps on the version turn the developer switch on, as a user does.
    for (int tap = 0; tap < 5; ++tap) root->cache()->registerDevTap();
    if (!root->cache()->showServiceLogs()) {
        for (const Shot &shot : shots)
            if (shot.afterDeveloperSwitch)
                results << ShotResult{{}, shot.name, {}, {}, false, QStringLiteral("the developer switch did not turn on")};
        return results;
    }
    for (const Variant &v : variants) take(v, true);
    return results;
}

}  // namespace orvo::gallery
