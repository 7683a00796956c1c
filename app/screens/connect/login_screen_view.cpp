// The sign-in page's view: the backdrop, the sign-in form, the reset panel and the back
// button, their texts in the scope's language and their colours in the theme's.

#include "app/screens/connect/login_screen.h"

#include "app/l10n/app_localizations.h"
#include "app/screens/connect/sign_in_parts.h"
#include "app/service/holder/api_provider.h"
#include "app/shell/action_button.h"
#include "app/shell/app_style.h"
#include "app/shell/code_input_field.h"
#include "app/shell/entrance_animations.h"
#include "app/shell/kit_support.h"
#include "app/shell/screen_scale.h"
#include "app/shell/theme.h"

#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

#include <algorithm>
#include <cmath>

namespace orvo {

namespace {

const Glyph kLockReset{Glyph::materialIcons, 0xEADE};  // lock_reset

// The divider's word is the same in every language.
const QString kOr = QStringLiteral("OR");

// A hairline of the divider.
QWidget *makeLine(QWidget *parent) {
    // With autoFillBackground the widget paints the Window colour of its palette, which applyTheme
    // sets to the theme's divider colour.
    auto *line = new QWidget(parent);
    line->setAutoFillBackground(true);
    line->setFixedHeight(1);
    line->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return line;
}

}  // namespace

// The order matters: the animations take the form and the panel, so buildView comes first, and
// attach comes last, once each widget that the texts, colours and busy state are written to
// exists.
LoginScreen::LoginScreen(QWidget *parent) : SignInPage(QStringLiteral("login-screen"), parent) {
    buildView();
    auto *animations = new EntranceAnimations(this);
    animations->initLoginPageAnimations(form_, panel_);
    watchSidePanel(animations);
    attach();
}

LoginScreen::~LoginScreen() = default;

void LoginScreen::buildView() {
    // The builders are handed over as callbacks and the finished panel comes back. The two calls
    // after this use the widgets made by the builders without a null test, so they cannot move
    // above it.
    panel_ = placeFormAndPanel([this] { return buildSignInForm(); }, [this] { return buildResetPanel(); },
                               QStringLiteral("login-back"), [this] { goBackFromLogin(); });
    showResetStep();
    applyMetrics();
}

// The form is created without a parent, for the caller to place, while its children belong to it
// and are deleted with it. Labels and button texts stay empty until retranslate, apart from the
// divider's word.
QWidget *LoginScreen::buildSignInForm() {
    auto *form = new QWidget;
    form->setObjectName(QStringLiteral("login-form"));
    auto *layout = new QVBoxLayout(form);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    heading_.build(form, layout);
    layout->addSpacing(qRound(ScreenScale::scale(32)));

    identifier_ = new FormTextField(Glyph::person, false, form);
    identifier_->input()->setObjectName(QStringLiteral("login-identifier"));
    // These hints shape an on-screen keyboard and keep it from capitalising or completing a user
    // name or an address. They do not check the text; identifierError does that on submit.
    identifier_->input()->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase |
                                              Qt::ImhNoPredictiveText);
    layout->addWidget(identifier_);
    layout->addSpacing(qRound(ScreenScale::scale(16)));
    password_ = new FormTextField(Glyph::lock, true, form);
    password_->input()->setObjectName(QStringLiteral("login-password"));
    password_->setToggleKey(QStringLiteral("login-password-toggle"));
    layout->addWidget(password_);
    layout->addSpacing(qRound(ScreenScale::scale(24)));
    // Return moves on from the identifier and signs in from the password.
    connect(identifier_->input(), &QLineEdit::returnPressed, this, [this] { password_->input()->setFocus(); });
    connect(password_->input(), &QLineEdit::returnPressed, this, &LoginScreen::submitLogin);

    signIn_ = new ActionButton(QString(), 56, form);
    signIn_->setObjectName(QStringLiteral("login-submit"));
    signIn_->setGlyph(Glyph::signIn);
    connect(signIn_, &ActionButton::triggered, this, &LoginScreen::submitLogin);
    layout->addWidget(signIn_);
    layout->addSpacing(qRound(ScreenScale::scale(8)));

    forgot_ = new QPushButton(form);
    forgot_->setObjectName(QStringLiteral("login-forgot"));
    forgot_->setProperty(AppStyle::kindProperty, QStringLiteral("text"));
    forgot_->setCursor(Qt::PointingHandCursor);
    connect(forgot_, &QPushButton::clicked, this, &LoginScreen::openResetPanel);
    layout->addWidget(forgot_, 0, Qt::AlignHCenter);
    layout->addSpacing(qRound(ScreenScale::scale(16)));

    auto *divider = new QHBoxLayout;
    divider->setSpacing(qRound(ScreenScale::scale(16)));
    orLines_[0] = makeLine(form);
    orLabel_ = signInLabel(form);
    orLabel_->setWordWrap(false);
    orLabel_->setText(kOr);
    orLines_[1] = makeLine(form);
    // Both lines have stretch 1 and the label has none, so the label keeps its own width and the
    // lines share the rest equally. In a row 300 wide with gaps of 16 and a label of 28, 300 - 32
    // - 28 = 240 is left, 120 for each line.
    divider->addWidget(orLines_[0], 1, Qt::AlignVCenter);
    divider->addWidget(orLabel_);
    divider->addWidget(orLines_[1], 1, Qt::AlignVCenter);
    layout->addLayout(divider);
    layout->addSpacing(qRound(ScreenScale::scale(16)));

    noAccount_ = signInLabel(form);
    layout->addWidget(noAccount_);
    layout->addSpacing(qRound(ScreenScale::scale(12)));
    createAccount_ = new QPushButton(form);
    createAccount_->setObjectName(QStringLiteral("login-create-account"));
    createAccount_->setProperty(AppStyle::kindProperty, QStringLiteral("outlined"));
    createAccount_->setCursor(Qt::PointingHandCursor);
    connect(createAccount_, &QPushButton::clicked, this, &LoginScreen::openRegistration);
    layout->addWidget(createAccount_);
    return form;
}

// Holds the widgets of both steps at once. The icon, titles, step bars and submit button are
// shared, while showResetStep shows either the address form or the code input.
QWidget *LoginScreen::buildResetPanel() {
    auto *panel = new QWidget;
    panel->setObjectName(QStringLiteral("reset-panel"));
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    panelIcon_ = new GradientDisc(panel);
    layout->addWidget(panelIcon_, 0, Qt::AlignHCenter);
    layout->addSpacing(qRound(ScreenScale::scale(24)));
    panelTitle_ = signInLabel(panel);
    layout->addWidget(panelTitle_);
    layout->addSpacing(qRound(ScreenScale::scale(8)));
    panelSubtitle_ = signInLabel(panel);
    layout->addWidget(panelSubtitle_);
    deliveryHint_ = signInLabel(panel);
    deliveryHint_->setObjectName(QStringLiteral("reset-delivery-hint"));
    // Spacing added to a layout does not vanish with the label beside it. In the address step,
    // where the hint is hidden, the gap between the subtitle and the bars is therefore 8 + 24 = 32
    // design units.
    layout->addSpacing(qRound(ScreenScale::scale(8)));
    layout->addWidget(deliveryHint_);
    layout->addSpacing(qRound(ScreenScale::scale(24)));
    // Two bars for the two values of resetStep_, 0 and 1, which showResetStep passes on unchanged.
    // A further step would need this number raised too.
    steps_ = new StepBars(2, panel);
    layout->addWidget(steps_, 0, Qt::AlignHCenter);
    layout->addSpacing(qRound(ScreenScale::scale(24)));

    // The three fields sit in a container of their own, so one setVisible call switches them
    // together. A hidden widget takes no room in a Qt layout, so the code input moves up into
    // their place.
    resetForm_ = new QWidget(panel);
    auto *formLayout = new QVBoxLayout(resetForm_);
    formLayout->setContentsMargins(0, 0, 0, 0);
    formLayout->setSpacing(qRound(ScreenScale::scale(16)));
    resetEmail_ = new FormTextField(Glyph::email, false, resetForm_);
    resetEmail_->input()->setObjectName(QStringLiteral("reset-email"));
    resetEmail_->input()->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase |
                                              Qt::ImhNoPredictiveText);
    newPassword_ = new FormTextField(Glyph::lock, true, resetForm_);
    newPassword_->input()->setObjectName(QStringLiteral("reset-new-password"));
    newPassword_->setToggleKey(QStringLiteral("reset-new-password-toggle"));
    confirmPassword_ = new FormTextField(Glyph::lock, true, resetForm_);
    confirmPassword_->input()->setObjectName(QStringLiteral("reset-confirm"));
    confirmPassword_->setToggleKey(QStringLiteral("reset-confirm-toggle"));
    formLayout->addWidget(resetEmail_);
    formLayout->addWidget(newPassword_);
    formLayout->addWidget(confirmPassword_);
    layout->addWidget(resetForm_);

    // A completed code confirms itself, without the button's tap check.
    code_ = new CodeInputField([this](const QString &) { confirmCode(); }, {}, panel);
    code_->setObjectName(QStringLiteral("reset-code"));
    layout->addWidget(code_, 0, Qt::AlignHCenter);
    layout->addSpacing(qRound(ScreenScale::scale(32)));

    resetSubmit_ = new GradientButton(panel);
    resetSubmit_->setObjectName(QStringLiteral("reset-submit"));
    connect(resetSubmit_, &QAbstractButton::clicked, this, [this] {
        // The step is read at each press, not when the connection is made, because the same button
        // first asks for the code and later confirms it.
        if (resetStep_ == 0)
            requestResetCode();
        else
            confirmReset();
    });
    layout->addWidget(resetSubmit_);
    return panel;
}

// Writes the texts that do not depend on the reset step and leaves the others to showResetStep, so
// the choice between the steps' texts is made in one place. A new label with a fixed text belongs
// here, one that changes with the step belongs there.
void LoginScreen::retranslate() {
    const auto text = strings();
    heading_.title->setText(text->welcomeBack());
    heading_.subtitle->setText(text->pleaseLoginToContinue());
    identifier_->setLabel(text->emailOrUsername());
    password_->setLabel(text->passwordLabel());
    signIn_->setText(text->signInAction());
    forgot_->setText(text->forgotPassword());
    noAccount_->setText(text->dontHaveAccount());
    createAccount_->setText(text->createAccount());
    resetEmail_->setLabel(text->emailLabel());
    newPassword_->setLabel(text->newPassword());
    confirmPassword_->setLabel(text->confirmPassword());
    deliveryHint_->setText(text->emailDeliveryHint());
    // Errors already shown stay in the language they were made in until the next check.
    showResetStep();
}

// Draws the panel from resetStep_ and the current strings and changes no state, so it can be
// repeated freely, even while the panel is hidden. Callers set resetStep_ first. Step 0 shows the
// three fields; step 1 shows the delivery hint and the code input in their place.
void LoginScreen::showResetStep() {
    const auto text = strings();
    const bool codeStep = resetStep_ == 1;
    panelIcon_->setGlyph(codeStep ? Glyph::markEmailRead : kLockReset);
    panelTitle_->setText(codeStep ? text->verifyEmail() : text->resetPasswordTitle());
    panelSubtitle_->setText(codeStep ? text->enterVerificationCode() : text->enterYourEmailAddressAnd());
    deliveryHint_->setVisible(codeStep);
    steps_->setCurrent(resetStep_);
    resetForm_->setVisible(!codeStep);
    code_->setVisible(codeStep);
    resetSubmit_->setText(codeStep ? text->resetPasswordTitle() : text->sendVerificationCode());
}

// Both buttons follow the holder's single loading flag, so work started from one form also shows
// on the other's button. Without a holder neither shows as loading.
void LoginScreen::refreshBusy() {
    const ApiProvider *account = ApiProvider::findAccountProvider(this);
    const bool busy = account && account->isLoading();
    signIn_->setLoading(busy);
    resetSubmit_->setLoading(busy);
}

void LoginScreen::applyTheme() {
    const ThemeData &theme = kitTheme(this);
    const ColorScheme &s = theme.scheme;
    heading_.applyTheme(s);
    setLabelColour(orLabel_, theme.mutedText);
    setLabelColour(noAccount_, withOpacity(s.onSurface, 0.7));
    setLabelColour(panelTitle_, s.onSurface);
    setLabelColour(panelSubtitle_, withOpacity(s.onSurface, 0.7));
    setLabelColour(deliveryHint_, theme.mutedText);
    for (QWidget *line : orLines_) {
        // palette() gives a read-only reference, so a copy is changed and set back. Window is the
        // role that the line's automatic background fill uses.
        QPalette p = line->palette();
        p.setColor(QPalette::Window, theme.divider);
        line->setPalette(p);
    }
    for (FormTextField *field : {identifier_, password_, resetEmail_, newPassword_, confirmPassword_})
        field->applyTheme(theme);
    // Mixed once from the primary and secondary colours, so that the disc and the submit button
    // end in the same colour.
    const QColor gradientEnd = lerpColour(s.primary, s.secondary, 0.45);
    panelIcon_->setColours(s.primary, gradientEnd, s.onPrimary);
    resetSubmit_->setColours(s.primary, gradientEnd, s.onPrimary, withOpacity(s.onSurface, 0.12));
    steps_->setColour(s.primary);
    back_->setColours(withOpacity(s.surface, 0.9), theme.fieldBorder, s.onSurface);
    // The calls above reach only the child widgets; this one asks for a repaint of the page
    // itself.
    update();
}

void LoginScreen::applyMetrics() {
    // Records the scale factor that the fonts and sizes below are computed from. The two belong
    // together: a size set without it would leave appliedFactor_ describing other sizes than the
    // ones on screen.
    appliedFactor_ = ScreenScale::current().factor();
    heading_.applyMetrics(devicePixelRatioF());
    orLabel_->setFont(ScreenScale::pixelFont(ScreenScale::font(13), 600));
    noAccount_->setFont(ScreenScale::pixelFont(ScreenScale::font(14)));
    forgot_->setFont(ScreenScale::pixelFont(ScreenScale::font(14), 600));
    createAccount_->setFixedHeight(qRound(ScreenScale::scale(48)));
    createAccount_->setFont(ScreenScale::pixelFont(ScreenScale::font(16), 700));
    panelIcon_->setDiameter(ScreenScale::scale(80));
    panelTitle_->setFont(ScreenScale::pixelFont(ScreenScale::font(26), 700));
    panelSubtitle_->setFont(ScreenScale::pixelFont(ScreenScale::font(15)));
    deliveryHint_->setFont(deliveryHintFont());
}

}  // namespace orvo
