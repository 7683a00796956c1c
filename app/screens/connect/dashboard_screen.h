#pragma once

#include "app/screens/connect/connect_button.h"
#include "app/screens/connect/zone_probe_stats.h"

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QTimer;
class QToolButton;

namespace orvo {

class ApiProvider;
class AppCache;
class BrandScenePanel;
class CancelToken;
class DornProvider;
class GuestCard;
class LogoHeader;
class ModalPanel;
class RouteModeControl;
class SectionStack;
class SectionTitle;
class ServiceLogPanel;
class TabPageBody;
class UsageNote;
class ZoneButton;

namespace dashboard {

// What the dashboard reads of the tunnel holder, with its texts in the view's language.
struct TunnelView {
    QString status;
    bool busy = false;
    bool canToggle = false;
    QString statusText;
    QString buttonLabel;
};

// The connect button's inputs: busy while the holder is busy or the screen's own
// connect is pending, enabled only when the holder can toggle and nothing is busy; while
// the screen's connect is pending before the holder took it up, the button already says
// it is connecting. `connecting` is the localized "Connecting...".
ConnectButtonInputs connectButtonInputs(const TunnelView &tunnel, bool connectPending, const QString &connecting);

// The status card's headline and hint; the caption is the fixed "Status".
struct StatusCardTexts {
    QString headline;
    QString hint;
    bool operator==(const StatusCardTexts &) const = default;
};
StatusCardTexts statusCardTexts(const TunnelView &tunnel, bool connectPending, const QString &connecting,
                                const QString &disconnecting);

// The header says "Dashboard" from this window width on, else the application's name.
inline constexpr qreal kWideTitleWidth = 820;
bool showsDashboardTitle(qreal windowWidth);

// The account data the refresh reloads, in this order. A failing membership refresh is
// logged ("[Dashboard] Error refreshing membership status: <error>") and the refresh goes
// on; the other two report their failures themselves.
struct RefreshSteps {
    std::function<QCoro::Task<void>()> loadServers;
    std::function<QCoro::Task<void>()> refreshConfig;
    std::function<QCoro::Task<void>()> refreshMembership;
};
QCoro::Task<void> refreshAccountData(RefreshSteps steps);

}  // namespace dashboard

// The home tab at "/dashboard": a header with the application's name, its brand line, the
// notice bell and a refresh button; the connection stage with the connect button, the
// status card, the routing-mode control and the usage note; the guest card; and, while
// the developer switch is on, the service log.
// It finds the three state holders above it once it is placed below the root, follows the
// tunnel holder for the button and the card and the cache for the rest, and keeps the
// tunnel consistent with the account through the connect flow's watchers: the pending
// watcher on the tunnel holder, and the membership-expiry check on every account change,
// on a periodic timer and on every return to the foreground. All of them end with the
// screen.
class DashboardScreen : public QWidget {
    Q_OBJECT

public:
    explicit DashboardScreen(QWidget *parent = nullptr);
    ~DashboardScreen() override;

    // The refresh button's and the pull-to-refresh's work: servers, configuration and
    // membership, then the latency sweep again.
    QCoro::Task<void> refreshDashboard();

    // The connect flow's own connecting flag; the button and the card show it.
    bool connectPending() const { return connectPending_; }
    // A connect attempt waits for its check 5 s after the start.
    bool attemptActive() const { return attemptActive_; }

    // Prepares the account's configuration again for a zone (none: automatic) or, with
    // useStoredZone, for the saved one, and restarts a started tunnel with it. forceFresh
    // fetches it from the service first. A restart that cannot complete is reported.
    QCoro::Task<void> applyConfig(std::optional<QString> zone = std::nullopt, bool forceFresh = false,
                                  bool useStoredZone = false, bool restartIfRunning = true);
    // The expiry notice was shown for the current expiry.
    bool expiryWarned() const { return expiryWarned_; }

    // Stores the routing choice and prepares a configuration for it; a started tunnel
    // switches to it. Nothing happens when the choice is already in force. Never throws.
    QCoro::Task<void> changeRouteMode(bool global);
    // A routing change is under way; the routing control is disabled meanwhile.
    bool routeModeChanging() const { return routeModeChanging_; }
    // Opens the routing dialog: the two modes, the current one marked.
    ModalPanel *showRouteModeDialog();
    // The key of the open collapsible section ("logs"), or none.
    const std::optional<QString> &expandedSection() const { return expandedSection_; }
    // A tap on a collapsible section's header: it opens, or closes when it was open.
    void toggleSection(const QString &key);

    // The latency sweep over all servers (once unless forced), after the server list
    // was loaded again; each sweep cancels the one before.
    QCoro::Task<void> probeServers(bool force = false);
    QCoro::Task<void> refreshServerList();
    // The zone picker as a dialog over the context, on the list held (refreshed meanwhile)
    // or, without one, on the list loaded first.
    QCoro::Task<void> showZonePicker(QPointer<QWidget> context);
    const std::optional<ZoneProbeStats> &overallProbeStats() const { return overallProbeStats_; }
    ZoneButton *zoneButton() const { return zoneButton_; }

    ConnectButton *connectButton() const { return button_; }
    ServiceLogPanel *serviceLogPanel() const { return serviceLog_; }
    TabPageBody *body() const { return body_; }
    BrandScenePanel *stage() const { return stage_; }
    QTimer *expiryTimer() const { return expiryTimer_; }
    bool isStarted() const { return started_; }

signals:
    // The work after the first frame has run.
    void started();

protected:
    // The connect flow's and the latency sweep's members; the screen calls them at the
    // moments below and nothing else.
    // Runs on every change of the tunnel holder and once after the first frame.
    virtual void watchPendingConnection();
    // Runs after the first frame, on every account change, on the expiry timer and on
    // every return to the foreground.
    virtual void checkMembershipExpiry();
    // The connect button's tap: the button's context, the two holders found with it and
    // whether the tunnel was started when the button was built.
    virtual void onConnectPressed(QPointer<QWidget> context, QPointer<DornProvider> dorn,
                                  QPointer<ApiProvider> account, bool wasStarted);
    // The dashboard's latency sweep: after the first frame, again after a refresh, and
    // cancelled when the screen goes.
    virtual void startLatencySweep();
    virtual void refreshLatencySweep();
    void cancelLatencySweep();

    void setConnectPending(bool pending);
    void setAttemptActive(bool active);
    DornProvider *dornProvider() const;
    ApiProvider *accountProvider() const;
    AppCache *appCache() const;

    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // The connect flow (connect_flow.cpp). A press binds its build context and the
    // holders found with it; the press's checks use the same ones.
    struct PressBinding {
        QPointer<QWidget> context;
        QPointer<DornProvider> dorn;
        QPointer<ApiProvider> account;
        QPointer<AppCache> cache;
    };
    QCoro::Task<void> runConnectPress(PressBinding press, bool wasStarted);
    QCoro::Task<void> onFirstStartCheck(PressBinding press, int attempt);
    QCoro::Task<void> onRetryStartCheck(PressBinding press, int attempt);
    // A start still under way at its check: its end is heard from the tunnel holder.
    void watchLateStart();
    // Ends the attempt of the press in flight: its checks no longer run, nothing is
    // saved for it.
    void dropAttempt();
    void cancelStartChecks();
    void armStartCheck(QTimer *&timer, const char *key, bool retry);
    // Selector defaults, node order and rule sets for the saved zone and routing mode.
    QCoro::Task<QString> prepareForStart(QString config, QPointer<AppCache> cache);
    QCoro::Task<QString> prepareWith(QString config, bool global, std::optional<QString> zone);
    std::optional<QString> membershipExpiryText() const;

    // The pending watcher and the membership-expiry watch (running_tunnel.cpp).
    void onPendingTimer();
    QCoro::Task<void> showPendingDialog();
    void armPendingTimer(std::chrono::milliseconds delay);
    QCoro::Task<void> disconnectOnExpiry(QPointer<DornProvider> dorn);
    QCoro::Task<void> refreshAfterExpiry();

    void attach();
    void afterFirstFrame();
    void onResumed();
    void retranslate();
    void applyTheme();
    void applyMetrics();
    void updateTitle();
    void rebuildFromCache();
    void updateConnection();
    dashboard::TunnelView tunnelView() const;
    // The routing control, the usage note, the guest card and the service log.
    void setRouteModeChanging(bool changing);
    void updateRouteMode();
    void updateAccountPieces();
    void updateZoneButton();

    QPointer<AppCache> cache_;
    QPointer<DornProvider> dorn_;
    QPointer<ApiProvider> account_;
    // The holders the watchers listen to, attached after the first frame.
    QPointer<DornProvider> watchedDornProvider_;
    QPointer<ApiProvider> watchedAccountProvider_;
    QTimer *expiryTimer_ = nullptr;
    QMetaObject::Connection lifecycleConnection_;
    QMetaObject::Connection cacheConnection_;
    QMetaObject::Connection dornConnection_;
    QMetaObject::Connection pendingConnection_;
    QMetaObject::Connection accountConnection_;
    // The usage note and the guest card follow the account holder.
    QMetaObject::Connection accountViewConnection_;
    QMetaObject::Connection languageConnection_;
    QMetaObject::Connection themeConnection_;

    bool connectPending_ = false;
    // The connect flow's fields. lastConfig_ is the configuration last handed to
    // preparation as obtained (not the prepared text).
    std::optional<QString> lastConfig_;
    bool attemptActive_ = false;
    std::optional<QString> configToSave_;
    std::optional<QString> retryConfigToSave_;
    QTimer *firstCheckTimer_ = nullptr;
    QTimer *retryCheckTimer_ = nullptr;
    PressBinding checkBinding_;
    // Counts attempts, so a check or retry already under way when a newer press or a
    // stop ended its attempt leaves everything alone.
    int attempt_ = 0;
    // The attempt whose check found the tunnel still starting (0: none).
    int lateStartAttempt_ = 0;
    QTimer *pendingTimer_ = nullptr;
    bool pendingDialogShown_ = false;
    bool lastPending_ = false;
    bool expiryDisconnectRunning_ = false;
    bool expiryWarned_ = false;

    bool routeModeChanging_ = false;
    std::optional<QString> expandedSection_;
    // The latency sweep's result, whether it ran, and the token of the running one.
    std::optional<ZoneProbeStats> overallProbeStats_;
    bool probeStarted_ = false;
    std::shared_ptr<CancelToken> probeCancelToken_;

    bool framed_ = false;
    bool started_ = false;

    TabPageBody *body_ = nullptr;
    SectionStack *content_ = nullptr;
    LogoHeader *header_ = nullptr;
    QToolButton *refresh_ = nullptr;
    QWidget *bell_ = nullptr;
    ConnectButton *button_ = nullptr;
    SectionStack *statusCard_ = nullptr;
    QLabel *caption_ = nullptr;
    QLabel *headline_ = nullptr;
    QLabel *hint_ = nullptr;
    BrandScenePanel *stage_ = nullptr;
    ZoneButton *zoneButton_ = nullptr;
    RouteModeControl *routeMode_ = nullptr;
    UsageNote *usageNote_ = nullptr;
    GuestCard *guestCard_ = nullptr;
    SectionStack *serviceLogSection_ = nullptr;
    SectionTitle *serviceLogTitle_ = nullptr;
    ServiceLogPanel *serviceLog_ = nullptr;
};

}  // namespace orvo
