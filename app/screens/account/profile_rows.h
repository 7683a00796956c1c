#pragma once

// The profile's information rows and what they open: the terms, the privacy policy and
// support; rating the speed, the homepage and the About block, whose header also counts
// the taps of the hidden service-log switch; and the logout row with its confirmation.

#include "app/shell/filled_circle.h"
#include "app/shell/glyph.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <nlohmann/json_fwd.hpp>

#include <qcoro/qcorotask.h>

#include <functional>

class QLabel;

namespace orvo {

class AppCache;
class AppLocalizations;
class ElidedLabel;
class EndChevron;
class GlyphIcon;
class IconBadge;
class ParagraphText;
class ProfilePageBody;
class SettingsSection;

namespace profile {

// Whether the site address is the local demo's placeholder: such a build has no web site.
bool isDemoSiteUrl(const QString &siteUrl);

// Whether the support row shows its dot: a cached ticket with a staff reply the user has
// not seen. No cache, no list, or a list that cannot be read shows none.
bool showsSupportDot(const AppCache *cache);

// What a finished sign-out reports: success for code 0 with "Logged out successfully";
// otherwise the result's message, else "Logout failed" (also for a sign-out that threw,
// given as a null result).
struct LogoutOutcome {
    bool success = false;
    QString text;
};
LogoutOutcome logoutOutcome(const nlohmann::ordered_json &result, const AppLocalizations &strings);

}  // namespace profile

// One row of the profile's sections: the icon in a tinted box, the title on one line and,
// at the end, the trailing view or a faint chevron. A tap runs onTap.
class SettingsRow : public QWidget {
    Q_OBJECT

public:
    SettingsRow(const QString &key, const Glyph &icon, std::function<void()> onTap, QWidget *trailing = nullptr,
                QWidget *parent = nullptr);

    void setTitle(const QString &title);
    QString title() const;
    // Icon and title in this colour instead of the theme's primary and text colours.
    void setAccent(const QColor &colour);
    QWidget *trailing() const { return trailing_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool event(QEvent *event) override;

private:
    void applyTheme();
    void tap();

    std::function<void()> onTap_;
    QColor accent_;
    IconBadge *badge_;
    ElidedLabel *title_;
    QWidget *trailing_;
    EndChevron *chevron_;
    bool pressed_ = false;
};

// The rows of the profile page: it fills the three slots of the page's body and keeps
// them in step with the holders (the page calls refresh on every change).
class ProfileRows : public QObject {
    Q_OBJECT

public:
    ProfileRows(QWidget *page, ProfilePageBody *body);

    QWidget *page() const { return page_; }

    // Shows what the holders hold now: the rows for a signed-in user, the support dot,
    // the version, the About block's state.
    void refresh();

    SettingsSection *aboutSection() const { return about_; }
    // The About block: open or closed.
    bool isAboutOpen() const { return aboutOpen_; }
    void toggleAbout();
    QWidget *supportDot() const { return supportDot_; }

signals:
    // A sign-out has run from the rows: the page shows the account anew.
    void accountChanged();

private:
    void retranslate();
    void applyTheme();

    QWidget *page_;
    bool aboutOpen_ = false;
    SettingsRow *terms_;
    SettingsRow *privacy_;
    SettingsRow *support_;
    FilledCircle *supportDot_;
    EndChevron *supportChevron_;
    SettingsRow *rate_;
    SettingsRow *homepage_;
    SettingsSection *about_;
    QWidget *aboutLogo_;
    QLabel *aboutName_;
    QLabel *aboutVersion_;
    ParagraphText *aboutStatement_;
    SettingsRow *logout_;
};

// The row actions. Each takes a widget of the calling page.
// Signed in: the support tickets; signed out: the warning and the profile's sign-in guide.
void openSupport(QWidget *context);
// The service's web site in the browser; a demo build says it has none.
void openHomepage(QWidget *context);
// The hidden switch's tap: counts it, greets the fifth, and opens or closes the About block.
void onAboutTap(ProfileRows *rows);
// Asks whether to sign out (a guest is told what is lost); the caller has let the tap through.
void showLogoutDialog(ProfileRows *rows);
// The dialog's "Logout": signs out (a guest only on this device), then reports and goes to
// the profile. A second press within 1 s does nothing.
QCoro::Task<void> confirmLogout(QPointer<ProfileRows> rows, bool isGuest, QPointer<QWidget> dialog);

}  // namespace orvo
