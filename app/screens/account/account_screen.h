#pragma once

// The account page ("/user"): the signed-in user's details under a profile header, with
// the user id and the referral code to copy, and the way out of the account: a guest
// signs out on this device, anyone else deletes the account for good. The deletion view
// takes the page's place on the same route, so entering and leaving it never navigates.
// Everything shown comes from the account holder, redrawn whenever it changes.

#include "app/shell/glyph.h"
#include "app/shell/resend_countdown.h"

#include <QtCore/QPointer>
#include <QtGui/QColor>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QWidget>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QVariantAnimation;
class QTimer;

namespace orvo {

class ApiProvider;
class AppLocalizations;
class CodeInputField;
class ElidedLabel;
class EntranceEffect;
class GlyphIcon;
class LinkText;
class PageScaffold;
class RoundBackButton;
class SectionTitle;

namespace account_page {

// The membership counts as active only for the status "active"; a missing status, and
// no membership at all, count as expired.
bool isMembershipActive(const std::shared_ptr<const nlohmann::ordered_json> &membership);

// The avatar's colours for the membership state: the gold ring, shadow and star of an
// active one, the grey ring and faint shadow of any other (trial included).
struct MembershipColours {
    QColor primary;
    QColor border;
    QColor shadow;
};
MembershipColours membershipColours(bool active);

// What the page reads of the account holder, as plain values.
struct AccountFacts {
    bool guest = false;
    bool usernameAccount = false;
    QString displayName;
    std::optional<QString> username;
    std::optional<QString> email;
    QString userId;
    std::optional<QString> registrationDate;
    QString referralCode;
    bool membershipActive = false;
};

// The rows of the information card as they read.
struct InfoRows {
    QString name;
    bool accountIsUsername = false;  // the account row's label and icon
    QString account;
    QString userIdShown;             // masked
    QString userIdCopied;            // whole
    QString registered;
    std::optional<QString> referral;  // no row without a code
    bool active = false;
};
InfoRows infoRowsFor(const AccountFacts &facts, const AppLocalizations &strings);

// The letter in a member's avatar: the name's first character upper-cased, "U" without one.
QString avatarInitial(const QString &name);

// Whether a refused deletion's text blames the code ("verification", "invalid" or "code"
// in any case), so the code cells are marked.
bool blamesTheCode(const QString &failure);

}  // namespace account_page

// A circle tinted with a colour, with an optional border, holding a glyph.
class AccountIconDisc : public QWidget {
    Q_OBJECT

public:
    AccountIconDisc(const Glyph &glyph, qreal side, qreal glyphSize, QWidget *parent = nullptr);
    GlyphIcon *icon() const { return icon_; }
    void setColours(const QColor &fill, const QColor &border = {}, qreal borderWidth = 0);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    GlyphIcon *icon_;
    QColor fill_;
    QColor border_;
    qreal borderWidth_ = 0;
};

// The round avatar of the profile header: the surface-container disc inside a ring of the
// membership's colour over its shadow, a person for a guest or the name's initial, and the
// gold star badge at the bottom-right for an active member.
class AccountAvatar : public QWidget {
    Q_OBJECT

public:
    explicit AccountAvatar(QWidget *parent = nullptr);
    void setState(bool guest, const QString &initial, bool active);
    bool isGuest() const { return guest_; }
    QString initial() const { return initial_; }
    bool isActive() const { return active_; }
    bool showsStar() const { return active_ && !guest_; }
    QColor ringColour() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool guest_ = false;
    bool active_ = false;
    QString initial_;
};

// One row of the information card: the icon in a tinted circle, the label over the value
// (one line, cut with an ellipsis) and, for a copyable value, a copy icon that alone takes
// the taps.
class AccountInfoRow : public QWidget {
    Q_OBJECT

public:
    AccountInfoRow(const QString &key, const Glyph &glyph, std::function<void()> onCopy = {},
                   QWidget *parent = nullptr);
    void setGlyph(const Glyph &glyph);
    void setLabel(const QString &label);
    void setValue(const QString &value, std::optional<QColor> colour = std::nullopt);
    QString value() const;
    QString label() const;
    void applyTheme();

private:
    GlyphIcon *icon_;
    QWidget *disc_;
    QLabel *label_;
    QLabel *value_;
    QAbstractButton *copy_ = nullptr;
    std::optional<QColor> valueColour_;
};

// A full-width button filled with the theme's error colour (at 30 % while it has nothing
// to act on), a bold label, or a progress circle while its work runs.
class DangerButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit DangerButton(QWidget *parent = nullptr);
    void setLoading(bool loading);
    bool isLoading() const { return loading_; }
    // Whether it acts on a press; a button that does not is drawn faded.
    void setReady(bool ready);
    bool isReady() const { return ready_; }
    // White, or the theme's on-error colour where the error colour is too pale for white.
    QColor labelColour() const;
    QSize sizeHint() const override;

signals:
    void triggered();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    bool loading_ = false;
    bool ready_ = true;
    QWidget *spinner_;
};

class AccountScreen : public QWidget {
    Q_OBJECT

public:
    explicit AccountScreen(QWidget *parent = nullptr);
    ~AccountScreen() override;

    // The user's actions, as the controls run them.
    void enterAccountDeletion(bool guest);
    void confirmAccountDeletion();   // the password step's button, after its tap check
    void verifyDeletionCode();       // the verify button after its tap check, or a sixth digit
    void resendDeletionCode();
    void cancelAccountDeletion();
    void returnToPasswordStep();
    // Shows the code step as a successful code request does.
    void openCodeStep();

    bool isDeleting() const { return isDeleting_; }
    bool isCodeStepShown() const { return codeSent_; }
    QString codeError() const { return codeError_; }
    int resendSecondsLeft() const { return resendWait_->secondsLeft(); }
    QString enteredDeletionCode() const;
    // The deletion view's animation value, 0 (out) to 1 (in place).
    qreal viewValue() const { return viewValue_; }
    QVariantAnimation *viewAnimation() const { return viewAnimation_; }
    // Ticks the resend countdown down.
    QTimer *resendTimer() const { return resendWait_->timer(); }
    AccountAvatar *avatar() const { return avatar_; }

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // The view (account_screen.cpp and account_deletion_view.cpp).
    QWidget *buildInformationView();
    QWidget *buildDeletionView();
    QWidget *buildPasswordStep();
    QWidget *buildCodeStep();
    void attach();
    void rebuild();
    void refreshInformation();
    void refreshDeletion();
    void refreshCodeError();
    void refreshResend();
    void retranslate();
    void applyTheme();
    void placeDeletionBack();
    void closeScreen();
    void goTo(const QString &location);
    // Still the router's top page: not removed, not covered.
    bool isShown() const;

    // The deletion's work (account_deletion.cpp).
    QCoro::Task<void> runGuestLogout();
    QCoro::Task<void> runConfirm();
    QCoro::Task<void> runVerify(QString code);
    QCoro::Task<void> runResend();
    void deletionSucceeded();
    void setCodeError(const QString &error);
    void clearPassword();
    void runView(bool forward, std::function<void()> done = {});
    void applyView();
    std::shared_ptr<const AppLocalizations> strings() const;

    QPointer<ApiProvider> holder_;
    QMetaObject::Connection holderConnection_;
    bool redirectPending_ = false;

    // Without a holder.
    PageScaffold *unavailable_ = nullptr;
    QLabel *unavailableText_ = nullptr;

    // The information view.
    PageScaffold *information_ = nullptr;
    RoundBackButton *back_ = nullptr;
    QLabel *title_ = nullptr;
    AccountAvatar *avatar_ = nullptr;
    QLabel *name_ = nullptr;
    SectionTitle *sectionTitle_ = nullptr;
    AccountInfoRow *nameRow_ = nullptr;
    AccountInfoRow *accountRow_ = nullptr;
    AccountInfoRow *uidRow_ = nullptr;
    AccountInfoRow *registeredRow_ = nullptr;
    AccountInfoRow *referralRow_ = nullptr;
    QWidget *referralDivider_ = nullptr;
    AccountInfoRow *membershipRow_ = nullptr;
    QWidget *card_ = nullptr;
    QAbstractButton *deleteEntry_ = nullptr;
    QLabel *deleteEntryText_ = nullptr;
    GlyphIcon *deleteEntryIcon_ = nullptr;
    // The guest flag the entry acts on: read when the page was last drawn.
    bool entryGuest_ = false;

    // The deletion view.
    QWidget *deletion_ = nullptr;
    QWidget *steps_ = nullptr;
    EntranceEffect *stepsEffect_ = nullptr;
    RoundBackButton *deletionBack_ = nullptr;
    QWidget *passwordStep_ = nullptr;
    AccountIconDisc *warningDisc_ = nullptr;
    QLabel *deleteTitle_ = nullptr;
    QLabel *deleteLead_ = nullptr;
    QWidget *warningBox_ = nullptr;
    GlyphIcon *warningIcon_ = nullptr;
    QLabel *warningTitle_ = nullptr;
    QLabel *warningText_ = nullptr;
    QWidget *usernameNotice_ = nullptr;
    GlyphIcon *usernameNoticeIcon_ = nullptr;
    QLabel *usernameNoticeText_ = nullptr;
    QWidget *passwordBox_ = nullptr;
    GlyphIcon *passwordIcon_ = nullptr;
    QLabel *passwordLabel_ = nullptr;
    QLineEdit *password_ = nullptr;
    DangerButton *continue_ = nullptr;
    QAbstractButton *cancel_ = nullptr;

    QWidget *codeStep_ = nullptr;
    AccountIconDisc *mailDisc_ = nullptr;
    QLabel *codeTitle_ = nullptr;
    QLabel *codeSentLine_ = nullptr;
    QLabel *codeAddress_ = nullptr;
    QLabel *deliveryHint_ = nullptr;
    CodeInputField *code_ = nullptr;
    QLabel *codeErrorLabel_ = nullptr;
    DangerButton *verify_ = nullptr;
    LinkText *resend_ = nullptr;

    QVariantAnimation *viewAnimation_ = nullptr;
    std::function<void()> viewDone_;
    qreal viewValue_ = 0;
    ResendCountdown *resendWait_ = nullptr;

    // State.
    bool isDeleting_ = false;
    bool codeSent_ = false;
    bool returning_ = false;  // the code step slides out
    QString codeError_;
    // The typed password, in step with its field; never logged or stored.
    QString deletionPassword_;
};

}  // namespace orvo
