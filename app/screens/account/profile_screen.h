#pragma once

// The profile tab ("/profile"): who is signed in, or a card that invites the user to
// sign in (pulsing when another screen sent the user here), quick tiles into the wallet,
// devices and referral pages, and the settings; the about, privacy-and-support and
// logout rows go into the slots of its body.

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

class QLabel;
class QTimer;
class QToolButton;
class QVariantAnimation;

namespace orvo {

class AccountCard;
class ApiProvider;
class AppCache;
class LogoHeader;
class ProfilePageBody;
class ProfileRows;
class ResponsivePair;
class SectionStack;
class TabPageBody;
struct RouteState;

class ProfileScreen : public QWidget {
    Q_OBJECT

public:
    explicit ProfileScreen(bool showLoginGuide = false, QWidget *parent = nullptr);
    ~ProfileScreen() override;

    // The route's page: the guide shows for exactly showLoginGuide=true.
    static QWidget *build(const RouteState &state);

    bool showLoginGuide() const { return showLoginGuide_; }
    // Starts (true) or stops (false) the sign-in card's back-and-forth pulse.
    void setShowLoginGuide(bool show);
    bool isPulsing() const;
    // The pulse's current value, 0 to 1.
    qreal pulse() const;

    // The header button's and the pull's work.
    QCoro::Task<void> refreshProfileData();
    // The full user id to the clipboard, then the "copied" note for a while.
    QCoro::Task<void> copyUserId();

    // The page's body: its two columns with the slots the information rows and the logout
    // row fill (signed out, the logout slot is hidden).
    ResponsivePair *columns() const;
    ProfileRows *rows() const { return rows_; }

    // "about" while the About block is open, else empty.
    QString expandedSection() const;
    void toggleAboutSection();
    // Redraws from what the holders hold now (every change of either does it too).
    void rebuild();

protected:
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // The cards of the account block: none yet, the account card, or the sign-in card
    // with the tiles.
    enum class AccountShape { none, signedIn, signedOut };
    AccountShape accountShape() const;
    void attach();
    // Builds the account block anew (on a change of theme, language, guide or cards).
    void rebuildAccountBlock();
    // Gives the cards the holders' values; builds them anew only when they change.
    void updateAccountBlock();
    void retranslate();
    void applyTheme();
    void placeCopiedNote();

    bool showLoginGuide_;
    QPointer<ApiProvider> account_;
    QPointer<AppCache> cache_;
    QMetaObject::Connection accountConnection_;
    QMetaObject::Connection cacheConnection_;
    QVariantAnimation *pulse_ = nullptr;

    QWidget *unavailable_ = nullptr;
    TabPageBody *body_ = nullptr;
    SectionStack *content_ = nullptr;
    LogoHeader *header_ = nullptr;
    QToolButton *refresh_ = nullptr;
    ProfilePageBody *columns_ = nullptr;
    ProfileRows *rows_ = nullptr;
    AccountShape shownShape_ = AccountShape::none;
    QPointer<AccountCard> accountCard_;
    QLabel *copiedNote_ = nullptr;
    QTimer *copiedTimer_ = nullptr;
};

}  // namespace orvo
