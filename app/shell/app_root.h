#pragma once

#include "app/shell/languages.h"

#include <QtCore/QLocale>
#include <QtWidgets/QWidget>

#include <map>
#include <memory>

namespace orvo::platform {
class Messenger;
}

namespace orvo {

class ApiProvider;
class ApiService;
class AppCache;
class CatalogueTunnelTexts;
class AppRouter;
class ConfigHelper;
class CoreChannel;
class DornProvider;
class LocalizationScope;
class NetworkChangeWatcher;
class NodeSelection;
class Preferences;
class RuleSetHelper;
class FloatingMessenger;
class ThemeController;
class WindowTitleSync;

// The root view: creates the three state holders in order (cache, tunnel, account),
// wires them to each other and to the node selection, the network-change watcher and the
// rule-set refresh, offers them to every view below ("appCache", "dornProvider",
// "accountProvider" properties, read by the holders' find functions) together with the
// localization scope ("localizationScope", read by AppLocalizations::of), and turns the
// service's session-expired callback into at most one pending session check. The tunnel
// holder's texts follow the language of the view that asks for them.
//
// Its content is the router's page host with an overlay layer above it for dialogs. It
// is the messenger's root view and installs the messenger for the whole process. It
// keeps the theme (offered as "themeController") and the language in step with the
// cache's choices and the platform: the palette is set on the root, not the application,
// so the platform's own palette still tells whether "system" is dark.
class AppRoot : public QWidget {
    Q_OBJECT

public:
    // The messenger carries the window-title channel (null: the title is never sent).
    AppRoot(ApiService &service, CoreChannel &core, Preferences &preferences, NodeSelection &selection,
            platform::Messenger *messenger, QWidget *parent = nullptr);
    ~AppRoot() override;

    AppCache *cache() const { return cache_; }
    DornProvider *dornProvider() const { return dorn_; }
    ApiProvider *accountProvider() const { return account_; }
    ConfigHelper *configHelper() const { return configHelper_.get(); }
    RuleSetHelper *ruleSets() const { return ruleSets_; }
    NetworkChangeWatcher *networkWatcher() const { return watcher_; }
    // The interface language of every view below; English until a language is chosen.
    LocalizationScope *localizationScope() const { return localization_; }
    ThemeController *themeController() const { return theme_; }
    AppRouter *router() const { return router_; }
    // Dialogs go here: the layer shows while it has a visible child.
    QWidget *overlay() const { return overlay_; }
    FloatingMessenger *messenger() const { return messenger_.get(); }
    // The language in force.
    const LocaleCode &locale() const { return locale_; }

    // The session-expired callback's only effect: one check per episode. After the next
    // frame the session-expired dialog is asked for when the account holder is there;
    // until the dialog ends (sessionCheckDone) further calls do nothing.
    void scheduleSessionCheck();
    bool isSessionCheckPending() const { return sessionCheckPending_; }
    void sessionCheckDone();

signals:
    // The language in force changed (texts and direction are applied already).
    void languageChanged();
    // The shell shows the session-expired dialog and calls sessionCheckDone when it closes.
    void sessionExpiredDialogRequested();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Acts only when the effective theme or language differs from the one in force.
    void applyPreferences(bool animate);
    void applyLanguage(const LocaleCode &locale);
    // Shows the session-expired dialog over the root's page, or ends the episode when
    // there is no page yet.
    void showSessionExpired();

    ApiService &service_;
    AppCache *cache_ = nullptr;
    DornProvider *dorn_ = nullptr;
    ApiProvider *account_ = nullptr;
    RuleSetHelper *ruleSets_ = nullptr;
    std::unique_ptr<ConfigHelper> configHelper_;
    NetworkChangeWatcher *watcher_ = nullptr;
    LocalizationScope *localization_ = nullptr;
    // One set of tunnel texts per language asked for so far, by locale name.
    std::map<QString, std::unique_ptr<CatalogueTunnelTexts>> tunnelTexts_;
    bool sessionCheckPending_ = false;
    ThemeController *theme_ = nullptr;
    AppRouter *router_ = nullptr;
    QWidget *overlay_ = nullptr;
    std::unique_ptr<FloatingMessenger> messenger_;
    LocaleCode locale_;
    QLocale previousDefaultLocale_;  // Qt's default before the root set its own
    WindowTitleSync *titleSync_ = nullptr;
};

// The cache offered at or above the context, or null.
AppCache *findAppCache(const QObject *context);

}  // namespace orvo
