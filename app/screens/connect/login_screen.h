#pragma once

#include "app/screens/connect/sign_in_page.h"

#include <qcoro/qcorotask.h>

class QLabel;
class QPushButton;

namespace orvo {

class ActionButton;
class AppLocalizations;
class CodeInputField;
class FormTextField;
class GradientButton;
class GradientDisc;
class StepBars;

// The page at "/login": the sign-in form (an e-mail address or a user name, and the
// password) and, in its place while shown, the password-reset panel, which slides in from
// the right and has two steps: ask for a mailed code with the new password, then enter
// the six-digit code. The account holder does the work; this page checks the input,
// hands it the texts its errors need and reports the outcome through the messenger.
class LoginScreen : public SignInPage {
    Q_OBJECT

public:
    explicit LoginScreen(QWidget *parent = nullptr);
    ~LoginScreen() override;

    // The user's actions, as the buttons run them.
    void submitLogin();
    void openResetPanel();
    void requestResetCode();
    // The step-1 button (guarded); the code input's completion calls confirmCode.
    void confirmReset();
    void confirmCode();
    void goBackFromLogin();

    bool isResetPanelShown() const { return resetShown_; }
    int resetStep() const { return resetStep_; }

    // The form checks: the error text of each field, or empty when it passes.
    static QString identifierError(const QString &identifier, const AppLocalizations &strings);
    static QString passwordError(const QString &password, const AppLocalizations &strings);
    static QString resetEmailError(const QString &email, const AppLocalizations &strings);

private:
    // The view (login_screen_view.cpp).
    void buildView();
    QWidget *buildSignInForm();
    QWidget *buildResetPanel();
    void retranslate() override;
    void applyTheme() override;
    void applyMetrics() override;
    void showResetStep();
    void refreshBusy() override;

    // The work behind the actions, each after its tap check.
    QCoro::Task<void> runLogin();
    QCoro::Task<void> runResetRequest();
    QCoro::Task<void> runResetConfirm();
    bool validateSignInForm();
    bool validateResetForm();
    void panelClosed() override;
    void openRegistration();

    // View.
    FormTextField *identifier_ = nullptr;
    FormTextField *password_ = nullptr;
    ActionButton *signIn_ = nullptr;
    QPushButton *forgot_ = nullptr;
    QLabel *orLabel_ = nullptr;
    QWidget *orLines_[2] = {};
    QLabel *noAccount_ = nullptr;
    QPushButton *createAccount_ = nullptr;

    QWidget *panel_ = nullptr;
    GradientDisc *panelIcon_ = nullptr;
    QLabel *panelTitle_ = nullptr;
    QLabel *panelSubtitle_ = nullptr;
    QLabel *deliveryHint_ = nullptr;
    StepBars *steps_ = nullptr;
    QWidget *resetForm_ = nullptr;
    FormTextField *resetEmail_ = nullptr;
    FormTextField *newPassword_ = nullptr;
    FormTextField *confirmPassword_ = nullptr;
    CodeInputField *code_ = nullptr;
    GradientButton *resetSubmit_ = nullptr;

    // State.
    bool resetShown_ = false;
    int resetStep_ = 0;
};

}  // namespace orvo
