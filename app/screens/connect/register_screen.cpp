// The sign-up page's actions: the form checks and consents, registration by user name,
// the code request, the code step with its resend countdown, and the way back. The view
// is built in register_screen_view.cpp.

#include "app/screens/connect/register_screen.h"

#include "app/l10n/app_localizations.h"
#include "app/screens/connect/email_pattern.h"
#include "app/screens/connect/register_parts.h"
#include "app/screens/connect/sign_in_parts.h"
#include "app/service/core/detached.h"
#include "app/service/core/messenger.h"
#include "app/service/core/timings.h"
#include "app/service/holder/api_provider.h"
#include "app/shell/action_button.h"
#include "app/shell/app_root.h"
#include "app/shell/app_router.h"
#include "app/shell/code_input_field.h"
#include "app/shell/entrance_animations.h"
#include "app/shell/haptics.h"
#include "app/shell/legal_documents.h"
#include "app/shell/tap_debounce.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtCore/QVariantAnimation>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvo {

namespace {

const QString kWhat = QStringLiteral("RegisterScreen");
const QString kDashboard = QStringLiteral("/dashboard");

// The holder's failure text; empty when it left none.
QString failureText(const ApiProvider *account) {
    if (!account) return {};
    return account->errorMessage().value_or(QString());
}

}  // namespace

// ---- Form checks

QString RegisterScreen::usernameError(const QString &username, const AppLocalizations &strings) {
    const QString trimmed = username.trimmed();
    if (trimmed.isEmpty()) return strings.pleaseEnterAUsername();
    return matchesUsernamePattern(trimmed) ? QString() : strings.useEightToTwentyCharacters();
}

QString RegisterScreen::emailError(const QString &email, const AppLocalizations &strings) {
    // The text as typed: blanks around the address fail here, although the request would
    // carry it trimmed.
    return !email.isEmpty() && matchesEmailPattern(email) ? QString() : strings.pleaseEnterAValidEmail();
}

QString RegisterScreen::passwordError(const QString &password, const AppLocalizations &strings) {
    return password.size() >= kMinimumPasswordLength ? QString() : strings.passwordMustBeAtLeastAlt();
}

QString RegisterScreen::confirmationError(const QString &password, const QString &confirmation,
                                          const AppLocalizations &strings) {
    return !confirmation.isEmpty() && confirmation == password ? QString() : strings.passwordsDoNotMatchAlt();
}

std::optional<qint64> RegisterScreen::referBonusDays(const ApiProvider *account) {
    if (!account) return std::nullopt;
    for (const JsonValue &bonus : account->bonuses()) {
        if (!bonus || !bonus->is_object()) continue;
        const auto name = bonus->find("name");
        if (name == bonus->end() || !name->is_string() || name->get<std::string>() != "refer_bonus") continue;
        const auto days = bonus->find("days");
        if (days == bonus->end() || !days->is_number()) return std::nullopt;
        const double whole = std::trunc(days->get<double>());
        // The bonus records give a missing "days" as 0: no days, no hint. A figure no
        // count of days can be shows none either, rather than a wrapped one.
        if (!std::isfinite(whole) || whole < 1 || whole > double(std::numeric_limits<qint32>::max()))
            return std::nullopt;
        return qint64(whole);
    }
    return std::nullopt;
}

bool RegisterScreen::validateForm() {
    const auto text = strings();
    const bool byName = mode_ == SignupMode::username;
    FormTextField *identifier = byName ? username_ : email_;
    identifier->setError(byName ? usernameError(username_->text(), *text) : emailError(email_->text(), *text));
    password_->setError(passwordError(password_->text(), *text));
    confirm_->setError(confirmationError(password_->text(), confirm_->text(), *text));
    return identifier->error().isEmpty() && password_->error().isEmpty() && confirm_->error().isEmpty();
}

bool RegisterScreen::checkConsents() {
    if (!validateForm()) return false;
    const auto text = strings();
    if (!ageBox_->isChecked()) {
        DornMessenger::current().error(this, text->pleaseConfirmThatYouAre());
        return false;
    }
    if (!termsBox_->isChecked()) {
        DornMessenger::current().error(this, text->pleaseAcceptTheTermsOf());
        return false;
    }
    return true;
}

std::optional<QString> RegisterScreen::trimmedInvite() const {
    const QString invite = invite_->text().trimmed();
    if (invite.isEmpty()) return std::nullopt;
    return invite;
}

// ---- Submit

void RegisterScreen::submit() {
    if (!allowTap(QStringLiteral("register_continue_button"))) return;
    if (mode_ == SignupMode::username)
        registerWithUsername();
    else
        requestSignupCode();
}

void RegisterScreen::registerWithUsername() { detached(kWhat, runRegister(SignupMode::username)); }

// By user name after the form and consent checks, or by e-mail address with the code the
// code step holds.
QCoro::Task<void> RegisterScreen::runRegister(SignupMode way) {
    const bool byName = way == SignupMode::username;
    if (byName && !checkConsents()) co_return;
    const auto text = strings();
    const QPointer<ApiProvider> account = ApiProvider::findAccountProvider(this);
    if (!account) {
        DornMessenger::current().error(this, text->serviceUnavailable());
        co_return;
    }
    std::optional<QString> email, code, username;
    if (byName) {
        username = username_->text().trimmed();
    } else {
        email = email_->text().trimmed();
        code = code_->code();
    }
    const QPointer<RegisterScreen> self(this);
    const bool registered = co_await account->registerAccount(email, password_->text(), code, trimmedInvite(), username);
    if (!self) co_return;
    if (registered) {
        succeeded();
        co_return;
    }
    const QString failure = failureText(account);
    const QString lower = failure.toLower();
    if (byName && lower.contains(QStringLiteral("already taken"))) {
        DornMessenger::current().error(this, text->thisUsernameIsAlreadyTaken());
        co_return;
    }
    if (!byName && (lower.contains(QStringLiteral("verification")) || lower.contains(QStringLiteral("invalid")))) {
        setCodeError(text->invalidVerificationCode());
        DornMessenger::current().error(this, text->invalidVerificationCode());
        co_return;
    }
    DornMessenger::current().error(this, failure.isEmpty() ? text->registrationFailed() : failure);
}

void RegisterScreen::requestSignupCode() { detached(kWhat, runCodeRequest(false)); }

// The first request from the form, after its checks, opens the code step; one sent again
// from the code step restarts the countdown, and without the account holder says nothing.
QCoro::Task<void> RegisterScreen::runCodeRequest(bool again) {
    if (!again && !checkConsents()) co_return;
    const auto text = strings();
    const QPointer<ApiProvider> account = ApiProvider::findAccountProvider(this);
    if (!account) {
        if (!again) DornMessenger::current().error(this, text->serviceUnavailable());
        co_return;
    }
    const QPointer<RegisterScreen> self(this);
    const bool sent = co_await account->requestRegistrationCode(email_->text().trimmed(), password_->text());
    if (!self) co_return;
    if (sent && again) {
        resendWait_->start();
        DornMessenger::current().info(this, text->verificationCodeSent());
    } else if (sent) {
        openCodeStep();
    } else {
        const QString failure = failureText(account);
        DornMessenger::current().error(this, failure.isEmpty() ? text->registrationFailed() : failure);
    }
}

void RegisterScreen::succeeded() {
    DornMessenger::current().success(this, strings()->registrationSuccessful());
    // The timer belongs to the page: a page that goes first opens nothing.
    QTimer::singleShot(Timings::current().signInSuccessDelay, this, [this] { openLocation(kDashboard); });
}

// ---- Code step

void RegisterScreen::openCodeStep() {
    QVariantAnimation *side = animations_->sideController();
    if (closing_) {
        // Sent again while the step was sliding out: it turns round and comes back in.
        closing_ = false;
        side->setDirection(QAbstractAnimation::Forward);
        if (side->state() != QAbstractAnimation::Running) side->start();
    }
    codeShown_ = true;
    setCodeError(QString());
    codeAddress_->setText(email_->text());
    form_->hide();
    codeStep_->show();
    if (side->state() != QAbstractAnimation::Running) animations_->startSidePanel();
    QTimer::singleShot(Timings::current().codeFocusDelay, this, [this] {
        if (codeShown_ && !closing_) code_->focusFirst();
    });
    scroll_->ensureVisible(0, 0);
}

void RegisterScreen::verifySignupCode() {
    if (code_->code().size() == kCodeLength) {
        detached(kWhat, runRegister(SignupMode::email));
        return;
    }
    setCodeError(strings()->enterVerificationCode());
}

void RegisterScreen::setCodeError(const QString &error) {
    codeError_ = error;
    refreshCodeError();
}

void RegisterScreen::resendSignupCode() {
    if (!resendWait_->allowResendTap(QStringLiteral("resend_code_button"))) return;
    detached(kWhat, runCodeRequest(true));
}

// ---- Way back

void RegisterScreen::goBackFromRegister() {
    if (!codeShown_) {
        openLocation(QStringLiteral("/profile"));
        return;
    }
    slidePanelOut();
}

void RegisterScreen::panelClosed() {
    codeShown_ = false;
    setCodeError(QString());
    code_->clear();
    codeStep_->hide();
    form_->show();
    // The countdown runs on: a user who comes back within the minute still waits for it.
}

void RegisterScreen::setMode(SignupMode mode) {
    if (mode == mode_) return;
    selectionHaptic();
    mode_ = mode;
    showMode();
}

// ---- Helpers

void RegisterScreen::goBackOnePage() {
    lightHaptic();
    AppRouter *router = AppRouter::of(this);
    if (!router) router = AppRouter::rootNavigator();
    if (!router) return;
    // Opened directly (not pushed over the sign-in page), there is no page to go back to.
    if (router->canPop())
        router->pop();
    else
        router->go(QStringLiteral("/login"));
}

void RegisterScreen::openLegal(bool terms) {
    lightHaptic();
    ApiProvider *account = ApiProvider::findAccountProvider(this);
    AppCache *cache = findAppCache(this);
    detached(kWhat, terms ? showTermsOfUse(this, account, cache) : showPrivacyPolicy(this, account, cache));
}

}  // namespace orvo
