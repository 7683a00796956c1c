#pragma once

#include "app/screens/connect/sign_in_parts.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <memory>

class QLabel;
class QPushButton;
class QScrollArea;

namespace orvo {

class ActionButton;
class AppLocalizations;
class CodeInputField;
class EntranceAnimations;
class FormTextField;
class GradientButton;
class GradientDisc;
class CircleBackButton;
class StepBars;
struct ThemeData;

// The page at "/login": the sign-in form (an e-mail address or a user name, and the
// password) and, in its place while shown, the password-reset panel, which slides in from
// the right and has two steps: ask for a mailed code with the new password, then enter
// the six-digit code. The account holder does the work; this page checks the input,
// hands it the texts its errors need and reports the outcome through the messenger.
class LoginScreen : public QWidget {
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
    EntranceAnimations *animations() const { return animations_; }

    // The form checks: the error text of each field, or empty when it passes.
    static QString identifierError(const QString &identifier, const AppLocalizations &strings);
    static QString passwordError(const QString &password, const AppLocalizations &strings);
    static QString resetEmailError(const QString &email, const AppLocalizations &strings);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // The view (login_screen_view.cpp).
    void buildView();
    QWidget *buildSignInForm();
    QWidget *buildResetPanel();
    void attach();
    void retranslate();
    void applyTheme();
    void relayout();
    void applyMetrics();
    void showResetStep();
    void refreshBusy();

    // The work behind the actions, each after its tap check.
    QCoro::Task<void> runLogin();
    QCoro::Task<void> runResetRequest();
    QCoro::Task<void> runResetConfirm();
    bool validateSignInForm();
    bool validateResetForm();
    void closeResetPanel();
    void finishClosingResetPanel();
    void openRegistration();
    void openLocation(const QString &location);
    std::shared_ptr<const AppLocalizations> strings() const;

    // View.
    QScrollArea *scroll_ = nullptr;
    QWidget *column_ = nullptr;
    CircleBackButton *back_ = nullptr;
    QWidget *form_ = nullptr;
    SignInHeading heading_;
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

    EntranceAnimations *animations_ = nullptr;

    // State.
    bool resetShown_ = false;
    int resetStep_ = 0;
    bool closing_ = false;
    qreal appliedFactor_ = 0;  // the scale the sizes were last set for
};

}  // namespace orvo
