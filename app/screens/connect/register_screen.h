#pragma once

#include "app/screens/connect/sign_in_page.h"
#include "app/shell/resend_countdown.h"

#include <qcoro/qcorotask.h>

#include <optional>

class QLabel;

namespace orvo {

class ActionButton;
class AppLocalizations;
class CodeInputField;
class ConsentBox;
class FormTextField;
class GradientDisc;
class LinkText;
class ModeTile;
class NoticeBox;

enum class SignupMode { email, username };

// The page at "/register": a new account by user name and password (the default, no
// code), or by e-mail address and password confirmed with a six-digit code that the
// service mails; an optional invite code in both ways; the age and terms consents. In
// e-mail mode the code step replaces the form, sliding in from the right. The account
// holder does the work; this page checks the input and reports the outcome through the
// messenger.
class RegisterScreen : public SignInPage {
    Q_OBJECT

public:
    explicit RegisterScreen(QWidget *parent = nullptr);
    ~RegisterScreen() override;

    // The user's actions, as the controls run them.
    void submit();                // the submit button, after its tap check
    void requestSignupCode();
    void registerWithUsername();
    void verifySignupCode();      // the verify button after its tap check, or a completed code
    void resendSignupCode();
    void goBackFromRegister();
    void setMode(SignupMode mode);

    // Validates the fields shown, then the age and terms boxes (age first); true when the
    // sign-up may go on. A refused consent is reported through the messenger.
    bool checkConsents();

    SignupMode mode() const { return mode_; }
    bool isCodeStepShown() const { return codeShown_; }
    QString codeError() const { return codeError_; }
    int resendSecondsLeft() const { return resendWait_->secondsLeft(); }

    // The field checks: the error text, or empty when the field passes.
    static QString usernameError(const QString &username, const AppLocalizations &strings);
    static QString emailError(const QString &email, const AppLocalizations &strings);
    static QString passwordError(const QString &password, const AppLocalizations &strings);
    static QString confirmationError(const QString &password, const QString &confirmation,
                                     const AppLocalizations &strings);
    // The days of the first "refer_bonus" of the bonus list, truncated; none without one.
    static std::optional<qint64> referBonusDays(const class ApiProvider *account);

private:
    // The view (register_screen_view.cpp).
    void buildView();
    QWidget *buildForm();
    QWidget *buildCodeStep();
    QWidget *buildConsentRows(QWidget *form);
    void retranslate() override;
    void applyTheme() override;
    void applyMetrics() override;
    void showMode();
    void refreshBusy() override;
    void accountChanged() override;
    void refreshInviteHint();
    void refreshCodeError();
    void refreshResend();

    // The work behind the actions.
    bool validateForm();
    QCoro::Task<void> runRegister(SignupMode way);
    QCoro::Task<void> runCodeRequest(bool again);
    void openCodeStep();
    void panelClosed() override;
    void setCodeError(const QString &error);
    void succeeded();
    void goBackOnePage();
    void openLegal(bool terms);
    std::optional<QString> trimmedInvite() const;

    // View.
    QLabel *modeQuestion_ = nullptr;
    ModeTile *usernameTile_ = nullptr;
    ModeTile *emailTile_ = nullptr;
    NoticeBox *usernameNotice_ = nullptr;
    NoticeBox *emailNotice_ = nullptr;
    FormTextField *username_ = nullptr;
    FormTextField *email_ = nullptr;
    FormTextField *password_ = nullptr;
    FormTextField *confirm_ = nullptr;
    FormTextField *invite_ = nullptr;
    ConsentBox *ageBox_ = nullptr;
    QLabel *ageLabel_ = nullptr;
    ConsentBox *termsBox_ = nullptr;
    QWidget *termsRow_ = nullptr;  // the words of the terms sentence and its two links
    LinkText *termsLink_ = nullptr;
    LinkText *privacyLink_ = nullptr;
    ActionButton *submit_ = nullptr;
    QLabel *haveAccount_ = nullptr;
    LinkText *signIn_ = nullptr;

    QWidget *codeStep_ = nullptr;
    GradientDisc *codeIcon_ = nullptr;
    QLabel *codeTitle_ = nullptr;
    QLabel *codeSentLine_ = nullptr;
    QLabel *codeAddress_ = nullptr;
    QLabel *deliveryHint_ = nullptr;
    CodeInputField *code_ = nullptr;
    QLabel *codeErrorLabel_ = nullptr;
    ActionButton *verify_ = nullptr;
    LinkText *resend_ = nullptr;

    ResendCountdown *resendWait_ = nullptr;

    // State.
    SignupMode mode_ = SignupMode::username;
    bool codeShown_ = false;
    QString codeError_;
};

}  // namespace orvo
