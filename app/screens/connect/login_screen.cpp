// The sign-in page's actions: the form checks, sign-in, the password reset's two steps
// and the way back. The view is built in login_screen_view.cpp.

#include "app/screens/connect/login_screen.h"

#include "app/l10n/app_localizations.h"
#include "app/screens/connect/email_pattern.h"
#include "app/screens/connect/sign_in_parts.h"
#include "app/service/core/detached.h"
#include "app/service/core/messenger.h"
#include "app/service/core/timings.h"
#include "app/service/holder/api_provider.h"
#include "app/shell/app_router.h"
#include "app/shell/entrance_animations.h"
#include "app/shell/haptics.h"
#include "app/shell/sign_in_texts.h"
#include "app/shell/tap_debounce.h"
#include "app/shell/code_input_field.h"

#include <QtCore/QTimer>
#include <QtWidgets/QLineEdit>

#include <nlohmann/json.hpp>

namespace orvo {

namespace {

const QString kWhat = QStringLiteral("LoginScreen");
const QString kDashboard = QStringLiteral("/dashboard");

// The holder's failure text, when it left one that says something.
std::optional<QString> shownError(const ApiProvider *account) {
    // A null holder counts as no message, so a caller can pass a pointer that was cleared during
    // its wait and still reach its own text through value_or.
    if (!account) return std::nullopt;
    const std::optional<QString> &error = account->errorMessage();
    if (!error || error->isEmpty()) return std::nullopt;
    return error;
}

// A text field of the reset answer, when it is one.
std::optional<QString> answerText(const nlohmann::ordered_json &answer, const char *key) {
    // An answer that is no object, lacks the key, or holds a non-string or an empty string there
    // ends as nullopt, so the caller's general text is shown.
    if (!answer.is_object()) return std::nullopt;
    const auto it = answer.find(key);
    if (it == answer.end() || !it->is_string()) return std::nullopt;
    QString text = QString::fromStdString(it->get<std::string>());
    if (text.isEmpty()) return std::nullopt;
    return text;
}

// Only the JSON boolean true counts as success: a missing field, the string "true" or the number 1
// reads as failure. The type is tested first because get<bool> throws on another type.
bool answerSucceeded(const nlohmann::ordered_json &answer) {
    if (!answer.is_object()) return false;
    const auto it = answer.find("success");
    return it != answer.end() && it->is_boolean() && it->get<bool>();
}

// Awaits a pushed page's result that nobody reads, so the push's task has an owner.
QCoro::Task<void> awaitPushed(QCoro::Task<QVariant> pushed) { co_await std::move(pushed); }

}  // namespace

// ---- Form checks

QString LoginScreen::identifierError(const QString &identifier, const AppLocalizations &strings) {
    // Works on a trimmed copy, as runLogin sends the identifier trimmed too. looksLikeEmail then
    // picks the one pattern that applies, so text taken for an address is not tried again as a
    // user name.
    const QString trimmed = identifier.trimmed();
    if (trimmed.isEmpty()) return strings.pleaseEnterYourEmailOr();
    const bool valid = looksLikeEmail(trimmed) ? matchesEmailPattern(trimmed) : matchesUsernamePattern(trimmed);
    return valid ? QString() : strings.enterAValidEmailAddress();
}

QString LoginScreen::passwordError(const QString &password, const AppLocalizations &strings) {
    // No length rule at sign-in: accounts made under older rules still sign in.
    return password.isEmpty() ? strings.enterYourPassword() : QString();
}

QString LoginScreen::resetEmailError(const QString &email, const AppLocalizations &strings) {
    const QString trimmed = email.trimmed();
    if (trimmed.isEmpty()) return strings.enterYourEmail();
    // A valid user name gets the same message here as in openResetPanel, because the reset needs
    // an address. Other text is left to the address pattern.
    if (!looksLikeEmail(trimmed) && matchesUsernamePattern(trimmed)) return strings.anAccountRegisteredWithA();
    // The text as typed: blanks around the address fail here, although the request
    // would carry it trimmed.
    return matchesEmailPattern(email) ? QString() : strings.pleaseEnterAValidEmail();
}

bool LoginScreen::validateSignInForm() {
    const auto text = strings();
    // Both fields are checked before the result is read, so one press marks each field that fails,
    // and a field that passes has its earlier error cleared by the empty text.
    identifier_->setError(identifierError(identifier_->text(), *text));
    password_->setError(passwordError(password_->text(), *text));
    return identifier_->error().isEmpty() && password_->error().isEmpty();
}

bool LoginScreen::validateResetForm() {
    // Only the address is marked at its field. The two passwords are compared and measured in
    // runResetRequest, which reports through the messenger.
    resetEmail_->setError(resetEmailError(resetEmail_->text(), *strings()));
    return resetEmail_->error().isEmpty();
}

// ---- Sign-in

void LoginScreen::submitLogin() {
    // The button and the Return key in the password field both end here, so they share one tap
    // check.
    if (!allowTap(QStringLiteral("login_button"))) return;
    detached(kWhat, runLogin());
}

QCoro::Task<void> LoginScreen::runLogin() {
    if (!validateSignInForm()) co_return;
    const auto text = strings();
    const QPointer<ApiProvider> account = ApiProvider::findAccountProvider(this);
    if (!account) {
        DornMessenger::current().error(this, text->serviceUnavailable());
        co_return;
    }
    LoginOptions options = signInOptions(*text);
    options.fallbackText = text->loginFailed();
    const QString identifier = identifier_->text().trimmed();
    // The password goes as typed, blanks included, unlike the identifier.
    const QString password = password_->text();
    // The page can be destroyed while the sign-in runs, so the guard is taken before the co_await
    // and tested after it, before any member is touched.
    const QPointer<LoginScreen> self(this);
    const bool signedIn = co_await account->login(identifier, password, options);
    if (!self) co_return;
    if (signedIn) {
        DornMessenger::current().success(this, text->welcomeBack());
        // The timer belongs to the page: a page that goes first opens nothing.
        QTimer::singleShot(Timings::current().signInSuccessDelay, this, [this] { openLocation(kDashboard); });
        co_return;
    }
    DornMessenger::current().error(this, shownError(account).value_or(text->loginFailed()));
}

// ---- Password reset

void LoginScreen::openResetPanel() {
    // A second call while the panel is up must not overwrite the address being typed there.
    if (resetShown_) return;
    lightHaptic();
    const QString identifier = identifier_->text().trimmed();
    if (!identifier.isEmpty() && !looksLikeEmail(identifier) && matchesUsernamePattern(identifier)) {
        // A user-name account has no address to mail a code to.
        DornMessenger::current().info(this, strings()->anAccountRegisteredWithA());
        resetEmail_->setText(QString());
    } else {
        resetEmail_->setText(identifier);
    }
    // The step is set before showResetStep, which reads it. The panel is shown before the last
    // line because Qt gives keyboard focus only to a visible widget.
    resetShown_ = true;
    resetStep_ = 0;
    showResetStep();
    form_->hide();
    panel_->show();
    animations_->startSidePanel();
    resetEmail_->input()->setFocus();
}

void LoginScreen::requestResetCode() {
    // The same key as in confirmReset: one button serves both steps, so presses on it count
    // against one check even when the step has just changed.
    if (!allowTap(QStringLiteral("reset_password_button"))) return;
    mediumHaptic();
    detached(kWhat, runResetRequest());
}

QCoro::Task<void> LoginScreen::runResetRequest() {
    if (!validateResetForm()) co_return;
    const auto text = strings();
    const QString password = newPassword_->text();
    // The mismatch first: a short confirmation of a long password is a typing slip.
    if (password != confirmPassword_->text()) {
        DornMessenger::current().error(this, text->passwordsDoNotMatch());
        co_return;
    }
    // A password of exactly kMinimumPasswordLength passes. size() counts UTF-16 units, so a
    // character outside the basic plane counts as two.
    if (password.size() < kMinimumPasswordLength) {
        DornMessenger::current().error(this, text->passwordMustBeAtLeast());
        co_return;
    }
    const QPointer<ApiProvider> account = ApiProvider::findAccountProvider(this);
    if (!account) {
        DornMessenger::current().error(this, text->serviceUnavailable());
        co_return;
    }
    const QString email = resetEmail_->text().trimmed();
    const QPointer<LoginScreen> self(this);
    // The new password already goes with this request, and runResetConfirm reads it again from the
    // same field, so the hidden fields must keep their text during the code step.
    const nlohmann::ordered_json answer = co_await account->requestPasswordReset(email, password);
    if (!self) co_return;
    if (answerSucceeded(answer)) {
        DornMessenger::current().success(this, text->verificationCodeSent());
        // Moves on only after a successful answer; on failure the form stays as it was for another
        // try. showResetStep makes the code input visible, so it comes before focusFirst.
        resetStep_ = 1;
        showResetStep();
        code_->focusFirst();
        co_return;
    }
    DornMessenger::current().error(this, answerText(answer, "message").value_or(text->somethingWentWrong()));
}

void LoginScreen::confirmReset() {
    if (!allowTap(QStringLiteral("reset_password_button"))) return;
    mediumHaptic();
    confirmCode();
}

void LoginScreen::confirmCode() { detached(kWhat, runResetConfirm()); }

QCoro::Task<void> LoginScreen::runResetConfirm() {
    const auto text = strings();
    const QString code = code_->code();
    // The button can be pressed with a half-filled code, so the length is checked before anything
    // is sent.
    if (code.size() != kCodeLength) {
        DornMessenger::current().error(this, text->enterVerificationCode());
        co_return;
    }
    const QPointer<ApiProvider> account = ApiProvider::findAccountProvider(this);
    if (!account) co_return;
    const QString email = resetEmail_->text().trimmed();
    const QString password = newPassword_->text();
    const QPointer<LoginScreen> self(this);
    const bool reset = co_await account->resetPassword(email, code, password);
    if (!self) co_return;
    if (reset) {
        DornMessenger::current().success(this, text->passwordResetSuccessfully());
        openLocation(kDashboard);
        co_return;
    }
    DornMessenger::current().error(this, shownError(account).value_or(text->somethingWentWrong()));
}

// ---- Way back

void LoginScreen::goBackFromLogin() {
    // Each call goes back one level: from the code step to the address step, from there out of the
    // panel, and from the sign-in form to "/profile".
    if (!resetShown_) {
        openLocation(QStringLiteral("/profile"));
        return;
    }
    if (resetStep_ == 1) {
        // The address and passwords stay: the user may only want to send the code again.
        resetStep_ = 0;
        showResetStep();
        return;
    }
    // resetShown_ and the fields are left alone here; panelClosed resets them.
    slidePanelOut();
}

// Returns the panel to its first state, so the next opening starts at step 0 without old
// passwords, code or errors. The sign-in fields keep their text.
void LoginScreen::panelClosed() {
    resetShown_ = false;
    resetStep_ = 0;
    for (FormTextField *field : {resetEmail_, newPassword_, confirmPassword_}) {
        field->setText(QString());
        field->setError(QString());
    }
    code_->clear();
    panel_->hide();
    form_->show();
    showResetStep();
}

// ---- Helpers

void LoginScreen::openRegistration() {
    lightHaptic();
    // The router around this page comes first and the root one is the fallback. With neither, the
    // press opens nothing.
    AppRouter *router = AppRouter::of(this);
    if (!router) router = AppRouter::rootNavigator();
    if (router) detached(kWhat, awaitPushed(router->push(QStringLiteral("/register"))));
}

}  // namespace orvo
