// The account page's deletion view: the red-tinted backdrop behind the current step and
// the back button, and how the steps follow the account holder and the view's animation.
// The work behind the controls is in account_deletion.cpp.

#include "app/screens/account/account_screen.h"

#include "app/l10n/app_localizations.h"
#include "app/screens/account/deletion_code_step.h"
#include "app/screens/account/deletion_password_step.h"
#include "app/service/holder/api_provider.h"
#include "app/shell/action_button.h"
#include "app/shell/entrance_animations.h"
#include "app/shell/kit_support.h"
#include "app/shell/screen_helpers.h"
#include "app/shell/screen_scale.h"
#include "app/shell/theme.h"

#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QScrollArea>

#include <functional>

namespace orvo {

namespace {

// Design sizes.
constexpr qreal kColumnMaxWidth = 480;
constexpr qreal kSideInset = 24;
constexpr qreal kTopRoom = 72;  // below the back button

// The whole view: a diagonal red tint from corner to corner behind everything; the
// scrolling steps fill it and the back button stands in its top corner.
class DeletionBackdrop : public QWidget {
public:
    // onResize runs after a resize and after a change of layout direction, and may be empty. The
    // page uses it to place the back button, which no layout holds. The KitHooks callback only
    // repaints, because paintEvent reads the theme afresh.
    explicit DeletionBackdrop(std::function<void()> onResize) : onResize_(std::move(onResize)) {
        new KitHooks(this, [this] { update(); });
    }

protected:
    void paintEvent(QPaintEvent *) override {
        const bool dark = kitTheme(this).isDark();
        QPainter p(this);
        p.fillRect(rect(), dark ? Qt::black : Qt::white);
        QLinearGradient tint(rect().topLeft(), rect().bottomRight());
        // The bool dark is the row index, so the light row must stay first and the dark one
        // second. The three columns land at the start, the middle and the end of the diagonal.
        const QColor stops[2][3] = {{QColor(0xFF, 0xF5, 0xF5), QColor(0xFF, 0xEB, 0xEE), QColor(0xFF, 0xCD, 0xD2)},
                                    {QColor(0x1E, 0x0F, 0x0F), QColor(0x2E, 0x1A, 0x1A), QColor(0x3E, 0x2E, 0x2E)}};
        tint.setColorAt(0, stops[dark][0]);
        tint.setColorAt(0.5, stops[dark][1]);
        tint.setColorAt(1, stops[dark][2]);
        p.fillRect(rect(), tint);
    }
    void resizeEvent(QResizeEvent *event) override {
        QWidget::resizeEvent(event);
        if (onResize_) onResize_();
    }
    void changeEvent(QEvent *event) override {
        QWidget::changeEvent(event);
        // A change of direction leaves the size as it is, so no resize event would follow from it,
        // yet the back button has to change sides.
        if (event->type() == QEvent::LayoutDirectionChange && onResize_) onResize_();
    }

private:
    std::function<void()> onResize_;
};

}  // namespace

// Builds both steps at once; refreshDeletion later shows one and hides the other. The view is
// returned and deletion_ is not set in here, which is why placeDeletionBack has to tolerate a
// resize that comes before deletion_ is set.
QWidget *AccountScreen::buildDeletionView() {
    auto *view = new DeletionBackdrop([this] { placeDeletionBack(); });
    view->setObjectName(QStringLiteral("delete-view"));
    const ScrollColumn scroll = transparentScrollColumn(view);
    scroll.scroll->setObjectName(QStringLiteral("delete-scroll"));
    auto *fill = new QVBoxLayout(view);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(scroll.scroll);
    const int inset = qRound(ScreenScale::scale(kSideInset));
    scroll.layout->setContentsMargins(inset, qRound(ScreenScale::scale(kTopRoom)), inset, 0);
    scroll.layout->setSpacing(0);

    // One wrapper for both steps: it carries the width limit and the single effect through which
    // applyView fades and shifts whichever step is visible.
    steps_ = new QWidget;
    steps_->setObjectName(QStringLiteral("delete-steps"));
    steps_->setMaximumWidth(qRound(ScreenScale::scale(kColumnMaxWidth)));
    auto *stepsLayout = new QVBoxLayout(steps_);
    stepsLayout->setContentsMargins(0, 0, 0, 0);
    stepsLayout->setSpacing(0);
    passwordStep_ = new DeletionPasswordStep(
        [this](const QString &text) {
            // The page keeps its own copy of the password, because the later code check and the
            // resend send it again after this step is hidden. The refresh then tells the step
            // whether the field is empty.
            deletionPassword_ = text;
            refreshDeletion();
        },
        [this] { confirmAccountDeletion(); }, [this] { cancelAccountDeletion(); });
    codeStep_ = new DeletionCodeStep([this] { verifyDeletionCode(); },
                                     [this] {
                                         if (!codeError_.isEmpty()) setCodeError(QString());
                                     },
                                     [this] { verifyDeletionCode(); }, [this] { resendDeletionCode(); });
    stepsLayout->addWidget(passwordStep_);
    stepsLayout->addWidget(codeStep_);
    auto *centred = new QHBoxLayout;
    centred->setContentsMargins(0, 0, 0, 0);
    centred->addStretch(0);
    // The steps take all the width up to their maximum and the side stretches share what is left.
    // With unscaled sizes, a column 800 wide leaves 752 inside the insets: 480 for the steps and
    // 136 on each side.
    centred->addWidget(steps_, 1);
    centred->addStretch(0);
    scroll.layout->addLayout(centred);
    scroll.layout->addStretch(1);
    stepsEffect_ = new EntranceEffect(steps_);
    steps_->setGraphicsEffect(stepsEffect_);

    deletionBack_ = new RoundBackButton([this] {
        // codeSent_ is read at the tap, so one button serves both steps. It stays true while the
        // code step slides out, so a second tap then reaches returnToPasswordStep, which ignores
        // it, and does not cancel the deletion.
        if (codeSent_) returnToPasswordStep();
        else cancelAccountDeletion();
    }, view);
    deletionBack_->setObjectName(QStringLiteral("delete-back"));
    deletionBack_->raise();
    return view;
}

// Brings both steps in line with the page's fields and the holder. Without strings it changes
// nothing, not even which step is visible.
void AccountScreen::refreshDeletion() {
    const auto l10n = strings();
    if (!l10n) return;
    const ApiProvider *holder = holder_;
    const bool busy = holder && holder->isLoading();
    passwordStep_->setVisible(!codeSent_);
    codeStep_->setVisible(codeSent_);
    // The flag is the one runConfirm reads to choose between deleting in one step and asking for a
    // mailed code, so the step and the action follow the same condition.
    passwordStep_->showState(readOptionalFlag(holder), !deletionPassword_.isEmpty(), busy, *l10n);
    const std::optional<QString> email = holder ? holder->email() : std::nullopt;
    codeStep_->showState(email.value_or(QString()), busy);
    deletionBack_->setAccessibleName(codeSent_ ? l10n->verifyEmail() : l10n->cancelAction());
    refreshCodeError();
}

void AccountScreen::refreshCodeError() { codeStep_->showCodeError(codeError_); }

void AccountScreen::refreshResend() {
    if (const auto l10n = strings()) codeStep_->showResend(resendWait_->secondsLeft(), *l10n);
}

void AccountScreen::placeDeletionBack() {
    if (!deletion_ || !deletionBack_) return;
    const int edge = qRound(ScreenScale::scale(16));
    // No layout sizes the button, so it takes its hint first; the right-to-left position below
    // depends on that width. In a view 400 wide with an edge of 16 and a button 40 wide, x is 344,
    // against 16 from left to right.
    deletionBack_->resize(deletionBack_->sizeHint());
    const int x = layoutDirection() == Qt::RightToLeft ? deletion_->width() - edge - deletionBack_->width() : edge;
    deletionBack_->move(x, edge);
    deletionBack_->raise();
}

// Expects buildDeletionView to have created the effect. viewValue_ runs towards 1 as a step enters
// and back towards 0 as it leaves, so both directions use the same two curves.
void AccountScreen::applyView() {
    const qreal t = viewValue_;
    stepsEffect_->setOpacity(EntranceAnimations::fadeInAt(t));
    stepsEffect_->setShift(EntranceAnimations::sideSlideAt(t));
}

}  // namespace orvo
