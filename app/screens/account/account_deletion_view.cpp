// The account page's deletion view: the red-tinted backdrop, the password step, the code
// step and the back button, and how they follow the account holder and the view's
// animation. The work behind the controls is in account_deletion.cpp.

#include "app/screens/account/account_screen.h"

#include "app/l10n/app_localizations.h"
#include "app/screens/connect/register_parts.h"
#include "app/service/holder/api_provider.h"
#include "app/shell/action_button.h"
#include "app/shell/code_input_field.h"
#include "app/shell/entrance_animations.h"
#include "app/shell/glyph.h"
#include "app/shell/kit_support.h"
#include "app/shell/screen_helpers.h"
#include "app/shell/screen_scale.h"
#include "app/shell/tap_debounce.h"
#include "app/shell/theme.h"
#include "app/shell/text_label.h"

#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>

#include <functional>

namespace orvo {

namespace {

const Glyph kTrash{Glyph::materialIcons, 0xE92E};    // delete_outline
const Glyph kEmail{Glyph::materialIcons, 0xE0BE};    // email
const Glyph kWarning{Glyph::materialIcons, 0xF083};  // warning_amber
const Glyph kInfo{Glyph::materialIcons, 0xE88F};     // info_outline
const Glyph kLock{Glyph::materialIcons, 0xE899};     // lock_outline

// Design sizes.
constexpr qreal kColumnMaxWidth = 480;
constexpr qreal kSideInset = 24;
constexpr qreal kTopRoom = 72;  // below the back button

QLabel *plainLabel(const QString &key = {}, Qt::Alignment alignment = Qt::AlignCenter) {
    TextLabel *label = wrappedLabel(key);
    label->setAlignment(alignment);
    return label;
}

// A rounded box tinted with a colour, with a border of the colour.
class TintBox : public QWidget {
public:
    using Colours = std::function<std::pair<QColor, QColor>(const ColorScheme &)>;
    TintBox(Colours colours, qreal radius) : colours_(std::move(colours)), radius_(radius) {
        new KitHooks(this, [this] { update(); });
    }

protected:
    void paintEvent(QPaintEvent *) override {
        const auto [fill, border] = colours_(kitTheme(this).scheme);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(border, 1));
        p.setBrush(fill);
        const qreal radius = ScreenScale::scale(radius_);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    }

private:
    Colours colours_;
    qreal radius_;
};

// The whole view: a diagonal red tint from corner to corner behind everything; the
// scrolling steps fill it and the back button stands in its top corner.
class DeletionBackdrop : public QWidget {
public:
    explicit DeletionBackdrop(std::function<void()> onResize) : onResize_(std::move(onResize)) {
        new KitHooks(this, [this] { update(); });
    }

protected:
    void paintEvent(QPaintEvent *) override {
        const bool dark = kitTheme(this).isDark();
        QPainter p(this);
        p.fillRect(rect(), dark ? Qt::black : Qt::white);
        QLinearGradient tint(rect().topLeft(), rect().bottomRight());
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
        if (event->type() == QEvent::LayoutDirectionChange && onResize_) onResize_();
    }

private:
    std::function<void()> onResize_;
};

// A text button that only colours its words.
class TextButton : public QPushButton {
public:
    TextButton() {
        setFlat(true);
        setCursor(Qt::PointingHandCursor);
        new KitHooks(this, [this] {
            // A style sheet takes the words' colour from itself, not from the palette.
            const QColor colour = withOpacity(kitTheme(this).scheme.onSurface, 0.6);
            setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; padding: %1px %2px; "
                                         "color: %3; }")
                              .arg(qRound(ScreenScale::scale(8)))
                              .arg(qRound(ScreenScale::scale(16)))
                              .arg(colour.name(QColor::HexArgb)));
        });
    }
};

}  // namespace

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

    steps_ = new QWidget;
    steps_->setObjectName(QStringLiteral("delete-steps"));
    steps_->setMaximumWidth(qRound(ScreenScale::scale(kColumnMaxWidth)));
    auto *stepsLayout = new QVBoxLayout(steps_);
    stepsLayout->setContentsMargins(0, 0, 0, 0);
    stepsLayout->setSpacing(0);
    passwordStep_ = buildPasswordStep();
    codeStep_ = buildCodeStep();
    stepsLayout->addWidget(passwordStep_);
    stepsLayout->addWidget(codeStep_);
    auto *centred = new QHBoxLayout;
    centred->setContentsMargins(0, 0, 0, 0);
    centred->addStretch(0);
    centred->addWidget(steps_, 1);
    centred->addStretch(0);
    scroll.layout->addLayout(centred);
    scroll.layout->addStretch(1);
    stepsEffect_ = new EntranceEffect(steps_);
    steps_->setGraphicsEffect(stepsEffect_);

    deletionBack_ = new RoundBackButton([this] {
        if (codeSent_) returnToPasswordStep();
        else cancelAccountDeletion();
    }, view);
    deletionBack_->setObjectName(QStringLiteral("delete-back"));
    deletionBack_->raise();
    return view;
}

QWidget *AccountScreen::buildPasswordStep() {
    const ScreenMetrics &m = ScreenScale::current();
    auto *step = new QWidget;
    step->setObjectName(QStringLiteral("delete-password-step"));
    auto *layout = new QVBoxLayout(step);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto gap = [&](qreal design) { layout->addSpacing(qRound(m.scale(design))); };

    warningDisc_ = new AccountIconDisc(kTrash, 80, 40);
    layout->addWidget(warningDisc_, 0, Qt::AlignHCenter);
    gap(24);
    deleteTitle_ = plainLabel(QStringLiteral("delete-title"));
    deleteTitle_->setFont(ScreenScale::pixelFont(m.font(24), 700));
    layout->addWidget(deleteTitle_);
    gap(12);
    deleteLead_ = plainLabel(QStringLiteral("delete-lead"));
    deleteLead_->setFont(ScreenScale::pixelFont(m.font(15)));
    layout->addWidget(deleteLead_);
    gap(32);

    // The warning.
    warningBox_ = new TintBox([](const ColorScheme &s) { return std::pair{withOpacity(s.error, 0.1), withOpacity(s.error, 0.3)}; }, 12);
    warningBox_->setObjectName(QStringLiteral("delete-warning"));
    auto *warning = new QVBoxLayout(warningBox_);
    const int pad = qRound(m.scale(16));
    warning->setContentsMargins(pad, pad, pad, pad);
    warning->setSpacing(qRound(m.scale(12)));
    auto *warningHead = new QHBoxLayout;
    warningHead->setSpacing(qRound(m.scale(8)));
    warningIcon_ = new GlyphIcon(kWarning, m.icon(20));
    warningHead->addWidget(warningIcon_, 0, Qt::AlignVCenter);
    warningTitle_ = plainLabel({}, Qt::AlignLeading | Qt::AlignVCenter);
    warningTitle_->setFont(ScreenScale::pixelFont(m.font(15), 700));
    warningHead->addWidget(warningTitle_, 1);
    warning->addLayout(warningHead);
    warningText_ = plainLabel(QStringLiteral("delete-warning-text"), Qt::AlignLeading | Qt::AlignTop);
    warningText_->setFont(ScreenScale::pixelFont(m.font(14)));
    warning->addWidget(warningText_);
    layout->addWidget(warningBox_);

    // Only a user-name account: no code will come.
    usernameNotice_ = new QWidget;
    usernameNotice_->setObjectName(QStringLiteral("delete-username-notice"));
    auto *noticeColumn = new QVBoxLayout(usernameNotice_);
    noticeColumn->setContentsMargins(0, qRound(m.scale(12)), 0, 0);
    auto *noticeBox = new TintBox([](const ColorScheme &s) { return std::pair{withOpacity(s.primary, 0.08), withOpacity(s.primary, 0.3)}; }, 12);
    auto *notice = new QHBoxLayout(noticeBox);
    const int noticePad = qRound(m.scale(12));
    notice->setContentsMargins(noticePad, noticePad, noticePad, noticePad);
    notice->setSpacing(qRound(m.scale(10)));
    usernameNoticeIcon_ = new GlyphIcon(kInfo, m.icon(18));
    notice->addWidget(usernameNoticeIcon_, 0, Qt::AlignTop);
    usernameNoticeText_ = plainLabel(QStringLiteral("delete-username-notice-text"), Qt::AlignLeading | Qt::AlignTop);
    usernameNoticeText_->setFont(ScreenScale::pixelFont(m.font(13)));
    notice->addWidget(usernameNoticeText_, 1);
    noticeColumn->addWidget(noticeBox);
    layout->addWidget(usernameNotice_);
    gap(24);

    // The password, obscured; it lives only in the field and the page's state.
    passwordBox_ = new TintBox([](const ColorScheme &s) { return std::pair{withOpacity(s.surface, 0.8), withOpacity(s.outline, 0.1)}; }, 12);
    passwordBox_->setObjectName(QStringLiteral("delete-password-box"));
    auto *field = new QHBoxLayout(passwordBox_);
    field->setContentsMargins(qRound(m.scale(14)), qRound(m.scale(8)), qRound(m.scale(14)), qRound(m.scale(8)));
    field->setSpacing(qRound(m.scale(12)));
    passwordIcon_ = new GlyphIcon(kLock, m.icon(20));
    field->addWidget(passwordIcon_, 0, Qt::AlignVCenter);
    auto *fieldTexts = new QVBoxLayout;
    fieldTexts->setSpacing(qRound(m.scale(2)));
    passwordLabel_ = plainLabel({}, Qt::AlignLeading | Qt::AlignVCenter);
    passwordLabel_->setFont(ScreenScale::pixelFont(m.font(12)));
    fieldTexts->addWidget(passwordLabel_);
    password_ = new QLineEdit;
    password_->setObjectName(QStringLiteral("delete-password"));
    password_->setEchoMode(QLineEdit::Password);
    followReadingStart(password_);
    password_->setFrame(false);
    password_->setAttribute(Qt::WA_MacShowFocusRect, false);
    password_->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText |
                                   Qt::ImhNoAutoUppercase);
    password_->setContextMenuPolicy(Qt::NoContextMenu);
    password_->setFont(ScreenScale::pixelFont(m.font(16)));
    fieldTexts->addWidget(password_);
    field->addLayout(fieldTexts, 1);
    connect(password_, &QLineEdit::textChanged, this, [this](const QString &text) {
        deletionPassword_ = text;
        refreshDeletion();
    });
    connect(password_, &QLineEdit::returnPressed, this, [this] { continue_->click(); });
    layout->addWidget(passwordBox_);
    gap(32);

    continue_ = new DangerButton;
    continue_->setObjectName(QStringLiteral("delete-continue"));
    connect(continue_, &DangerButton::triggered, this, [this] {
        if (allowTap(QStringLiteral("delete_account_continue"))) confirmAccountDeletion();
    });
    layout->addWidget(continue_);
    gap(16);
    auto *cancel = new TextButton;
    cancel_ = cancel;
    cancel->setObjectName(QStringLiteral("delete-cancel"));
    cancel->setFont(ScreenScale::pixelFont(m.font(15), 500));
    connect(cancel, &QPushButton::clicked, this, [this] { cancelAccountDeletion(); });
    layout->addWidget(cancel, 0, Qt::AlignHCenter);
    gap(24);
    return step;
}

QWidget *AccountScreen::buildCodeStep() {
    const ScreenMetrics &m = ScreenScale::current();
    auto *step = new QWidget;
    step->setObjectName(QStringLiteral("delete-code-step"));
    auto *layout = new QVBoxLayout(step);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto gap = [&](qreal design) { layout->addSpacing(qRound(m.scale(design))); };

    mailDisc_ = new AccountIconDisc(kEmail, 80, 40);
    layout->addWidget(mailDisc_, 0, Qt::AlignHCenter);
    gap(24);
    codeTitle_ = plainLabel(QStringLiteral("delete-code-title"));
    codeTitle_->setFont(ScreenScale::pixelFont(m.font(24), 700));
    layout->addWidget(codeTitle_);
    gap(12);
    codeSentLine_ = plainLabel();
    codeSentLine_->setFont(ScreenScale::pixelFont(m.font(15)));
    layout->addWidget(codeSentLine_);
    gap(4);
    // The address alone, as the service holds it: plain text in every language.
    codeAddress_ = plainLabel(QStringLiteral("delete-email"));
    codeAddress_->setFont(ScreenScale::pixelFont(m.font(15), 600));
    codeAddress_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(codeAddress_);
    gap(12);
    deliveryHint_ = plainLabel();
    QFont hint = ScreenScale::pixelFont(m.font(13));
    hint.setItalic(true);
    deliveryHint_->setFont(hint);
    layout->addWidget(deliveryHint_);
    gap(32);

    code_ = new CodeInputField([this](const QString &) { verifyDeletionCode(); },
                               [this](const QString &) {
                                   if (!codeError_.isEmpty()) setCodeError(QString());
                               });
    code_->setObjectName(QStringLiteral("delete-code"));
    layout->addWidget(code_, 0, Qt::AlignHCenter);
    codeErrorLabel_ = plainLabel(QStringLiteral("delete-code-error"));
    // The words may grow with the text scale, up to a fifth.
    const qreal textScale = std::min<qreal>(ScreenScale::current().textScale(), 1.2);
    codeErrorLabel_->setFont(ScreenScale::pixelFont(ScreenScale::scale(14) * textScale));
    codeErrorLabel_->setContentsMargins(0, qRound(m.scale(16)), 0, 0);
    layout->addWidget(codeErrorLabel_);
    gap(48);

    auto *verifyRow = new QHBoxLayout;
    const int side = qRound(m.scale(24));
    verifyRow->setContentsMargins(side, 0, side, 0);
    verify_ = new DangerButton;
    verify_->setObjectName(QStringLiteral("delete-verify"));
    connect(verify_, &DangerButton::triggered, this, [this] {
        if (allowTap(QStringLiteral("delete_account_verify"))) verifyDeletionCode();
    });
    verifyRow->addWidget(verify_);
    layout->addLayout(verifyRow);
    gap(16);
    resend_ = new LinkText;
    resend_->setObjectName(QStringLiteral("delete-resend"));
    resend_->setFont(ScreenScale::pixelFont(m.font(14), 700));
    connect(resend_, &QAbstractButton::clicked, this, [this] { resendDeletionCode(); });
    layout->addWidget(resend_, 0, Qt::AlignHCenter);
    gap(40);
    return step;
}

void AccountScreen::refreshDeletion() {
    const auto l10n = strings();
    if (!l10n) return;
    const ApiProvider *holder = holder_;
    const bool usernameAccount = readOptionalFlag(holder);
    const bool busy = holder && holder->isLoading();
    passwordStep_->setVisible(!codeSent_);
    codeStep_->setVisible(codeSent_);
    usernameNotice_->setVisible(usernameAccount);
    continue_->setText(usernameAccount ? l10n->deleteMyAccount() : l10n->continueLabel());
    continue_->setReady(!deletionPassword_.isEmpty());
    continue_->setLoading(busy);
    verify_->setLoading(busy);
    const std::optional<QString> email = holder ? holder->email() : std::nullopt;
    codeAddress_->setText(email.value_or(QString()));
    deletionBack_->setAccessibleName(codeSent_ ? l10n->verifyEmail() : l10n->cancelAction());
    refreshCodeError();
}

void AccountScreen::refreshCodeError() {
    code_->setShowError(!codeError_.isEmpty());
    codeErrorLabel_->setText(codeError_);
    codeErrorLabel_->setVisible(!codeError_.isEmpty());
}

void AccountScreen::refreshResend() {
    const auto l10n = strings();
    if (!l10n) return;
    const ColorScheme &s = kitTheme(this).scheme;
    const int seconds = resendWait_->secondsLeft();
    const bool available = seconds < 1;
    resend_->setEnabled(available);
    // A locked line reads in the on-surface colour, which the link fades to half.
    resend_->setColour(available ? s.error : s.onSurface);
    resend_->setText(available ? l10n->resendCode() : l10n->resendCodeIn(QString::number(seconds)));
}

void AccountScreen::placeDeletionBack() {
    if (!deletion_ || !deletionBack_) return;
    const int edge = qRound(ScreenScale::scale(16));
    deletionBack_->resize(deletionBack_->sizeHint());
    const int x = layoutDirection() == Qt::RightToLeft ? deletion_->width() - edge - deletionBack_->width() : edge;
    deletionBack_->move(x, edge);
    deletionBack_->raise();
}

void AccountScreen::applyView() {
    const qreal t = viewValue_;
    stepsEffect_->setOpacity(EntranceAnimations::fadeInAt(t));
    stepsEffect_->setShift(EntranceAnimations::sideSlideAt(t));
}

}  // namespace orvo
