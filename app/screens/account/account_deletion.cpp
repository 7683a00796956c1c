// The account page's way out: a guest's sign-out on this device, the deletion of a
// user-name account in one step, and of an e-mail account with a mailed code (its
// request, resend with the countdown, and check), and the way back between the steps.

#include "app/screens/account/account_screen.h"

#include "app/l10n/app_localizations.h"
#include "app/service/core/detached.h"
#include "app/service/core/messenger.h"
#include "app/service/core/timings.h"
#include "app/service/holder/api_provider.h"
#include "app/shell/app_router.h"
#include "app/screens/account/deletion_code_step.h"
#include "app/screens/account/deletion_password_step.h"
#include "app/shell/code_input_field.h"
#include "app/shell/screen_helpers.h"

#include <QtCore/QTimer>
#include <QtCore/QVariantAnimation>
#include <QtWidgets/QLineEdit>

#include <nlohmann/json.hpp>

#include <cmath>

namespace orvo {

namespace {

const QString kWhat = QStringLiteral("AccountScreen");

// The code request's answer {"success", "message"}.
struct CodeRequest {
    bool success = false;
    QString message;
};
CodeRequest codeRequestOf(const nlohmann::ordered_json &answer) {
    CodeRequest request;
    if (!answer.is_object()) return request;
    if (const auto it = answer.find("success"); it != answer.end() && it->is_boolean()) request.success = it->get<bool>();
    if (const auto it = answer.find("message"); it != answer.end() && it->is_string())
        request.message = QString::fromStdString(it->get<std::string>());
    return request;
}

}  // namespace

bool AccountScreen::isShown() const {
    const AppRouter *router = AppRouter::of(this);
    return router && router->currentPage() == this;
}

// ---- Entry

void AccountScreen::enterAccountDeletion(bool guest) {
    if (guest) {
        detached(kWhat, runGuestLogout());
        return;
    }
    isDeleting_ = true;
    rebuild();
    runView(true);
}

QCoro::Task<void> AccountScreen::runGuestLogout() {
    const QPointer<AccountScreen> self(this);
    const QPointer<ApiProvider> holder = ApiProvider::findAccountProvider(this);
    // A guest's sign-in is cleared on this device only: nothing is deleted on the service.
    if (holder) co_await holder->logout(true);
    if (self && self->isShown()) self->goTo(QStringLiteral("/profile"));
}

// ---- Password step

void AccountScreen::confirmAccountDeletion() {
    if (deletionPassword_.isEmpty()) {
        if (const auto l10n = strings()) DornMessenger::current().error(this, l10n->enterYourPassword());
        return;
    }
    detached(kWhat, runConfirm());
}

QCoro::Task<void> AccountScreen::runConfirm() {
    const QPointer<AccountScreen> self(this);
    const QPointer<ApiProvider> holder = ApiProvider::findAccountProvider(this);
    if (!holder) co_return;
    const QString password = deletionPassword_;
    if (readOptionalFlag(holder)) {
        const bool deleted = co_await holder->deleteUsernameAccount(password);
        if (!self || !self->isShown()) co_return;
        if (deleted) {
            self->deletionSucceeded();
            co_return;
        }
        const auto l10n = self->strings();
        const QString failure = holder ? holder->errorMessage().value_or(QString()) : QString();
        if (l10n) DornMessenger::current().error(self, failure.isEmpty() ? l10n->accountDeletionFailed() : failure);
        co_return;
    }
    const CodeRequest sent = codeRequestOf(co_await holder->requestAccountDeletionCode(password));
    if (!self || !self->isShown()) co_return;
    if (sent.success) {
        // The first code is sent without the countdown: a resend is available at once.
        self->openCodeStep();
        co_return;
    }
    if (const auto l10n = self->strings())
        DornMessenger::current().error(self, sent.message.isEmpty() ? l10n->accountDeletionFailed() : sent.message);
}

void AccountScreen::openCodeStep() {
    codeSent_ = true;
    setCodeError(QString());
    rebuild();
    viewValue_ = 0;
    applyView();
    runView(true);
    const QPointer<AccountScreen> self(this);
    QTimer::singleShot(Timings::current().codeFocusDelay, this, [self] {
        if (self && self->isShown() && self->codeSent_ && self->codeStep_) self->codeStep_->codeInput()->focusFirst();
    });
}

// ---- Code step

QString AccountScreen::enteredDeletionCode() const { return codeStep_ ? codeStep_->codeInput()->code() : QString(); }

void AccountScreen::verifyDeletionCode() {
    const QString code = enteredDeletionCode();
    if (code.size() != code_input::kLength) {
        if (const auto l10n = strings()) setCodeError(l10n->enterVerificationCode());
        return;
    }
    if (!ApiProvider::findAccountProvider(this)) return;
    detached(kWhat, runVerify(code));
}

QCoro::Task<void> AccountScreen::runVerify(QString code) {
    const QPointer<AccountScreen> self(this);
    const QPointer<ApiProvider> holder = ApiProvider::findAccountProvider(this);
    if (!holder) co_return;
    const QString password = deletionPassword_;
    // The code comes first.
    const bool deleted = co_await holder->deleteAccount(code, password);
    if (!self || !self->isShown()) co_return;
    if (deleted) {
        self->deletionSucceeded();
        co_return;
    }
    const auto l10n = self->strings();
    if (!l10n) co_return;
    const QString failure = holder ? holder->errorMessage().value_or(QString()) : QString();
    if (account_page::blamesTheCode(failure)) self->setCodeError(l10n->invalidVerificationCode());
    DornMessenger::current().error(self, failure.isEmpty() ? l10n->accountDeletionFailed() : failure);
}

void AccountScreen::resendDeletionCode() {
    if (!resendWait_->allowResendTap(QStringLiteral("resend_delete_code_button"))) return;
    detached(kWhat, runResend());
}

QCoro::Task<void> AccountScreen::runResend() {
    const QPointer<AccountScreen> self(this);
    const QPointer<ApiProvider> holder = ApiProvider::findAccountProvider(this);
    if (!holder) co_return;
    const CodeRequest sent = codeRequestOf(co_await holder->requestAccountDeletionCode(deletionPassword_));
    if (!self || !self->isShown()) co_return;
    const auto l10n = self->strings();
    if (!l10n) co_return;
    if (sent.success) {
        self->resendWait_->start();
        DornMessenger::current().info(self, l10n->verificationCodeSent());
        co_return;
    }
    DornMessenger::current().error(self, sent.message.isEmpty() ? l10n->accountDeletionFailed() : sent.message);
}

void AccountScreen::setCodeError(const QString &error) {
    codeError_ = error;
    refreshCodeError();
}

void AccountScreen::deletionSucceeded() {
    if (const auto l10n = strings()) DornMessenger::current().success(this, l10n->accountDeletedSuccessfully());
    clearPassword();
    // The sign-out has already told the page; it usually leaves for the profile tab first.
    const QPointer<AccountScreen> self(this);
    QTimer::singleShot(Timings::current().signInSuccessDelay, this, [self] {
        if (self && self->isShown()) self->goTo(QStringLiteral("/profile"));
    });
}

// ---- Leaving

void AccountScreen::cancelAccountDeletion() {
    isDeleting_ = false;
    clearPassword();
    rebuild();
    // Back to the start, so the next entry slides in again.
    runView(false);
}

void AccountScreen::returnToPasswordStep() {
    // A second tap while the step slides out changes nothing; a step still sliding in
    // turns round where it is.
    if (!codeSent_ || returning_) return;
    returning_ = true;
    const QPointer<AccountScreen> self(this);
    runView(false, [self] {
        if (!self) return;
        self->returning_ = false;
        self->codeSent_ = false;
        self->setCodeError(QString());
        self->codeStep_->codeInput()->clear();
        self->rebuild();
        // The password stays, so a new code can be asked for at once.
        self->runView(true);
    });
}

void AccountScreen::clearPassword() {
    deletionPassword_.clear();
    if (passwordStep_) passwordStep_->passwordField()->clear();
}

void AccountScreen::runView(bool forward, std::function<void()> done) {
    viewAnimation_->stop();
    viewDone_ = std::move(done);
    const qreal target = forward ? 1.0 : 0.0;
    const qreal from = viewValue_;
    // From where it stands: the rest of the way takes the rest of the time.
    const auto total = Timings::current().entranceSidePanel;
    const int duration = int(std::lround(double(total.count()) * std::abs(target - from)));
    if (duration <= 0) {
        viewValue_ = target;
        applyView();
        if (auto finished = std::exchange(viewDone_, {})) finished();
        return;
    }
    viewAnimation_->setStartValue(from);
    viewAnimation_->setEndValue(target);
    viewAnimation_->setDuration(duration);
    viewAnimation_->start();
}

}  // namespace orvo
