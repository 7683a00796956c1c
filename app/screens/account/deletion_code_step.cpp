/*
 * Builds the column of the code step, reports the user's actions through four callbacks and is
 * told what to show through the show methods. It keeps no copy of the address, the busy flag, the
 * error or the countdown; each goes straight to the child that displays it. The constructor sets
 * neither words nor theme colours, so retranslate and applyTheme have to follow it. The resend
 * line gets its words and colour from showResend alone, so that call must be repeated after a
 * change of language or theme.
 */
#include "app/screens/account/deletion_code_step.h"

#include "app/l10n/app_localizations.h"
#include "app/screens/account/account_parts.h"
#include "app/screens/account/list_page.h"
#include "app/screens/connect/register_parts.h"
#include "app/shell/code_input_field.h"
#include "app/shell/glyph.h"
#include "app/shell/kit_support.h"
#include "app/shell/screen_scale.h"
#include "app/shell/tap_debounce.h"
#include "app/shell/theme.h"
#include "app/shell/text_label.h"

#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>

#include <algorithm>

namespace orvo {

// The callbacks are run without a test, so each must hold a function: calling an empty
// std::function throws.
DeletionCodeStep::DeletionCodeStep(std::function<void()> onComplete, std::function<void()> onEdited,
                                   std::function<void()> onVerify, std::function<void()> onResend, QWidget *parent)
    : QWidget(parent) {
    const ScreenMetrics &m = ScreenScale::current();
    setObjectName(QStringLiteral("delete-code-step"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto gap = [&](qreal design) { layout->addSpacing(qRound(m.scale(design))); };

    const DeletionStepHead head = addDeletionStepHead(layout, Glyph::email, QStringLiteral("delete-code-title"));
    mailDisc_ = head.disc;
    codeTitle_ = head.title;
    codeSentLine_ = head.lead;
    gap(4);
    // The address alone, as the service holds it: plain text in every language.
    codeAddress_ = stepLabel(QStringLiteral("delete-email"));
    codeAddress_->setFont(ScreenScale::pixelFont(m.font(15), 600));
    codeAddress_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(codeAddress_);
    gap(12);
    deliveryHint_ = stepLabel();
    QFont hint = ScreenScale::pixelFont(m.font(13));
    hint.setItalic(true);
    deliveryHint_->setFont(hint);
    layout->addWidget(deliveryHint_);
    gap(32);

    // The string the field passes to both callbacks is dropped here; the owner reaches the field
    // itself through codeInput().
    code_ = new CodeInputField([onComplete = std::move(onComplete)](const QString &) { onComplete(); },
                               [onEdited = std::move(onEdited)](const QString &) { onEdited(); });
    code_->setObjectName(QStringLiteral("delete-code"));
    layout->addWidget(code_, 0, Qt::AlignHCenter);
    codeErrorLabel_ = stepLabel(QStringLiteral("delete-code-error"));
    // The words may grow with the text scale, up to a fifth.
    const qreal textScale = std::min<qreal>(ScreenScale::current().textScale(), 1.2);
    // The text factor is applied by hand to keep its limit: a text scale of 1.5 counts as 1.2 and
    // gives 14 * 1.2 = 16.8 design units, while 1.1 passes and gives 15.4.
    codeErrorLabel_->setFont(ScreenScale::pixelFont(ScreenScale::scale(14) * textScale));
    // The gap above the words is the label's own margin, so it disappears with the label when
    // there is no error.
    codeErrorLabel_->setContentsMargins(0, qRound(m.scale(16)), 0, 0);
    layout->addWidget(codeErrorLabel_);
    gap(48);

    auto *verifyRow = new QHBoxLayout;
    const int side = qRound(m.scale(24));
    verifyRow->setContentsMargins(side, 0, side, 0);
    verify_ = new DangerButton;
    verify_->setObjectName(QStringLiteral("delete-verify"));
    connect(verify_, &DangerButton::triggered, this, [onVerify = std::move(onVerify)] {
        if (allowTap(QStringLiteral("delete_account_verify"))) onVerify();
    });
    verifyRow->addWidget(verify_);
    layout->addLayout(verifyRow);
    gap(16);
    resend_ = new LinkText;
    resend_->setObjectName(QStringLiteral("delete-resend"));
    resend_->setFont(ScreenScale::pixelFont(m.font(14), 700));
    // No tap check here: showResend disables the line during the countdown, and a disabled button
    // sends no clicks.
    connect(resend_, &QAbstractButton::clicked, this, [onResend = std::move(onResend)] { onResend(); });
    layout->addWidget(resend_, 0, Qt::AlignHCenter);
    gap(40);
}

void DeletionCodeStep::showState(const QString &email, bool busy) {
    verify_->setLoading(busy);
    codeAddress_->setText(email);
}

// One string drives the marking of the cells, the words and the visibility, so the three cannot
// disagree.
void DeletionCodeStep::showCodeError(const QString &error) {
    code_->setShowError(!error.isEmpty());
    codeErrorLabel_->setText(error);
    codeErrorLabel_->setVisible(!error.isEmpty());
}

void DeletionCodeStep::showResend(int secondsLeft, const AppLocalizations &strings) {
    const ColorScheme &s = kitTheme(this).scheme;
    // Zero and negative values count as run out: at 1 the line is still locked and shows "1", at 0
    // it can be tapped.
    const bool available = secondsLeft < 1;
    resend_->setEnabled(available);
    // A locked line reads in the on-surface colour, which the link fades to half.
    resend_->setColour(available ? s.error : s.onSurface);
    resend_->setText(available ? strings.resendCode() : strings.resendCodeIn(QString::number(secondsLeft)));
}

void DeletionCodeStep::retranslate(const AppLocalizations &strings) {
    codeTitle_->setText(strings.verifyEmail());
    codeSentLine_->setText(strings.codeSentTo());
    deliveryHint_->setText(strings.emailDeliveryHint());
    verify_->setText(strings.deleteMyAccount());
}

void DeletionCodeStep::applyTheme() {
    const ColorScheme &s = kitTheme(this).scheme;
    mailDisc_->setColours(withOpacity(s.error, 0.1), withOpacity(s.error, 0.3), ScreenScale::scale(2));
    mailDisc_->icon()->setColour(s.error);
    setTextColour(codeTitle_, s.onSurface);
    setTextColour(codeSentLine_, withOpacity(s.onSurface, 0.7));
    setTextColour(codeAddress_, s.error);
    setTextColour(deliveryHint_, withOpacity(s.onSurface, 0.5));
    // Coloured even while hidden, so the line is right as soon as an error shows it.
    setTextColour(codeErrorLabel_, s.error);
    code_->setAccentColor(s.error);
}

}  // namespace orvo
