#pragma once

// The account page ("/user"): the signed-in user's details under a profile header, with
// the user id and the referral code to copy, and the way out of the account: a guest
// signs out on this device, anyone else deletes the account for good. The deletion view
// takes the page's place on the same route, so entering and leaving it never navigates.
// Everything shown comes from the account holder, redrawn whenever it changes.

#include "app/screens/account/account_info_section.h"
#include "app/screens/account/account_parts.h"
#include "app/screens/account/account_profile_header.h"
#include "app/screens/account/account_values.h"
#include "app/shell/resend_countdown.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

class QLabel;
class QVariantAnimation;
class QTimer;

namespace orvo {

class ApiProvider;
class AppLocalizations;
class DeleteAccountEntry;
class DeletionCodeStep;
class DeletionPasswordStep;
class EntranceEffect;
class PageScaffold;
class RoundBackButton;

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
    AccountAvatar *avatar() const;

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // The view (account_screen.cpp and account_deletion_view.cpp).
    QWidget *buildInformationView();
    QWidget *buildDeletionView();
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
    QWidget *unavailable_ = nullptr;

    // The information view.
    PageScaffold *information_ = nullptr;
    RoundBackButton *back_ = nullptr;
    QLabel *title_ = nullptr;
    AccountProfileHeader *profileHeader_ = nullptr;
    AccountInfoSection *infoSection_ = nullptr;
    DeleteAccountEntry *deleteEntry_ = nullptr;
    // The guest flag the entry acts on: read when the page was last drawn.
    bool entryGuest_ = false;

    // The deletion view.
    QWidget *deletion_ = nullptr;
    QWidget *steps_ = nullptr;
    EntranceEffect *stepsEffect_ = nullptr;
    RoundBackButton *deletionBack_ = nullptr;
    DeletionPasswordStep *passwordStep_ = nullptr;
    DeletionCodeStep *codeStep_ = nullptr;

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
