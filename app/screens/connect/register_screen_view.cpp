// The sign-up page's view: the backdrop, the form with its mode tiles, notice, fields
// and consents, the code step and the back button, their texts in the scope's language
// and their colours in the theme's.

#include "app/screens/connect/register_screen.h"

#include "app/l10n/app_localizations.h"
#include "app/screens/connect/register_parts.h"
#include "app/screens/connect/sign_in_parts.h"
#include "app/service/core/timings.h"
#include "app/service/holder/api_provider.h"
#include "app/shell/action_button.h"
#include "app/shell/code_input_field.h"
#include "app/shell/entrance_animations.h"
#include "app/shell/haptics.h"
#include "app/shell/kit_support.h"
#include "app/shell/screen_scale.h"
#include "app/shell/tap_debounce.h"
#include "app/shell/theme.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>

#include <algorithm>

namespace orvo {

namespace {

// Lays out, fills and styles the sign-up page, while the actions its controls trigger are defined
// elsewhere in the class. The constructor builds the form and the code step once; afterwards the
// refresh methods copy state (the mode, the code error, the countdown, the account's loading flag)
// into widgets that already exist. Texts, colours and sizes are set by retranslate(), applyTheme()
// and applyMetrics(), so none of them is final at build time. The terms sentence is the exception:
// its word labels are made anew on every retranslate(), which must therefore also style them.
constexpr int kUsernameMax = 20;
// Counted by the formatter before disallowed characters are filtered out, unlike the user name's
// limit; see the two EditFormatting lists in buildForm().
constexpr int kInviteMax = 32;

// A click on a consent's text ticks or clears its box, as on a check box's own label.
class TogglesBox : public QObject {
public:
    // The filter is a child of the text widget, so it is deleted with it. That matters for the
    // terms words, which retranslate() deletes and replaces: no separate clean-up of their filters
    // is needed.
    TogglesBox(QWidget *text, ConsentBox *box) : QObject(text), box_(box) {
        text->installEventFilter(this);
        text->setCursor(Qt::PointingHandCursor);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override {
        // Acts on the release of the left button only; a press or another button passes through to
        // the label. Returning true ends the handling of that release, so the label does not see
        // it.
        if (event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton && box_) {
            // click() rather than setChecked(), so the box behaves as if pressed itself: it flips,
            // emits toggled and gives the same haptic as a direct click.
            box_->click();
            return true;
        }
        return false;
    }

private:
    // Guarded because the filter belongs to the text, not to the box: if the box is destroyed
    // first, the pointer turns null and the release is left alone.
    QPointer<ConsentBox> box_;
};

// One source for the font of the terms words, used when retranslate() creates them and when
// applyMetrics() resizes them, so that both agree and the gap measured from it fits.
QFont termsFont() { return ScreenScale::pixelFont(ScreenScale::font(14)); }

}  // namespace

// The order matters. The countdown must exist before buildView(), which reads secondsLeft()
// through refreshResend(), and the animations need the finished form_ and codeStep_. attach()
// stands last, when every widget that the overrides use without a null check has been made.
RegisterScreen::RegisterScreen(QWidget *parent) : SignInPage(QStringLiteral("register-screen"), parent) {
    resendWait_ = new ResendCountdown(this);
    buildView();
    connect(resendWait_, &ResendCountdown::changed, this, &RegisterScreen::refreshResend);
    auto *animations = new EntranceAnimations(this);
    animations->initRegisterPageAnimations(form_, codeStep_);
    watchSidePanel(animations);
    attach();
}

RegisterScreen::~RegisterScreen() = default;

// Passes both builders and the back action to placeFormAndPanel(), and keeps the panel it returns
// as the code step. The calls after it touch widgets from both parts, so they can't move above it.
// With codeError_ still empty, refreshCodeError() starts with the error line hidden.
void RegisterScreen::buildView() {
    codeStep_ = placeFormAndPanel([this] { return buildForm(); }, [this] { return buildCodeStep(); },
                                  QStringLiteral("register-back"), [this] { goBackFromRegister(); });
    applyMetrics();
    showMode();
    refreshResend();
    refreshCodeError();
}

// Creates the controls without their texts, which retranslate() fills in. The object names are
// fixed keys and are not translated. Spacing is scaled here, at build time; applyMetrics() later
// changes fonts, the icon's diameter and the gap between the terms words, not these gaps.
QWidget *RegisterScreen::buildForm() {
    auto *form = new QWidget;
    form->setObjectName(QStringLiteral("register-form"));
    auto *layout = new QVBoxLayout(form);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto gap = [layout](qreal design) { layout->addSpacing(qRound(ScreenScale::scale(design))); };

    heading_.build(form, layout);
    gap(28);

    modeQuestion_ = signInLabel(form, Qt::AlignLeading | Qt::AlignVCenter);
    layout->addWidget(modeQuestion_);
    gap(12);
    auto *tiles = new QHBoxLayout;
    tiles->setSpacing(qRound(ScreenScale::scale(12)));
    usernameTile_ = new ModeTile(Glyph::person, form);
    usernameTile_->setObjectName(QStringLiteral("register-mode-username"));
    emailTile_ = new ModeTile(Glyph::email, form);
    emailTile_->setObjectName(QStringLiteral("register-mode-email"));
    // A tile does not select itself: the click goes through setMode(), and showMode() then sets
    // both tiles from mode_, so the two can't both look selected.
    connect(usernameTile_, &QAbstractButton::clicked, this, [this] { setMode(SignupMode::username); });
    connect(emailTile_, &QAbstractButton::clicked, this, [this] { setMode(SignupMode::email); });
    tiles->addWidget(usernameTile_, 1);
    tiles->addWidget(emailTile_, 1);
    layout->addLayout(tiles);
    gap(16);

    // Both notices sit in the layout, and showMode() leaves one visible. A hidden widget takes no
    // room in a box layout, so they share one place.
    usernameNotice_ = new NoticeBox(Glyph::warningAmber, form);
    usernameNotice_->setObjectName(QStringLiteral("register-notice-username"));
    emailNotice_ = new NoticeBox(Glyph::infoOutline, form);
    emailNotice_->setObjectName(QStringLiteral("register-notice-email"));
    layout->addWidget(usernameNotice_);
    layout->addWidget(emailNotice_);
    gap(20);

    auto *fields = new QVBoxLayout;
    fields->setSpacing(qRound(ScreenScale::scale(16)));
    username_ = new FormTextField(Glyph::person, false, form);
    username_->input()->setObjectName(QStringLiteral("register-username"));
    username_->input()->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText |
                                            Qt::ImhPreferLatin);
    // Static, so the formatter's lambdas can use it without a capture and it outlives every page
    // that holds them.
    static const QRegularExpression usernameCharacter(QStringLiteral("[A-Za-z0-9]"));
    // The character filter is listed before the length limit, so characters that are not allowed
    // don't use up any of the 20 places: with "ab cd" the limit is given the four letters, not
    // five characters.
    new EditFormatting(username_->input(),
                       {[](const EditValue &o, const EditValue &n) { return allowedOnly(o, n, usernameCharacter); },
                        [](const EditValue &o, const EditValue &n) { return lengthLimited(o, n, kUsernameMax); }});
    email_ = new FormTextField(Glyph::email, false, form);
    email_->input()->setObjectName(QStringLiteral("register-email"));
    email_->input()->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase |
                                         Qt::ImhNoPredictiveText);
    password_ = new FormTextField(Glyph::lock, true, form);
    password_->input()->setObjectName(QStringLiteral("register-password"));
    password_->setToggleKey(QStringLiteral("register-password-toggle"));
    confirm_ = new FormTextField(Glyph::lock, true, form);
    confirm_->input()->setObjectName(QStringLiteral("register-confirm"));
    confirm_->setToggleKey(QStringLiteral("register-confirm-toggle"));
    invite_ = new FormTextField(Glyph::cardGiftcard, false, form);
    invite_->input()->setObjectName(QStringLiteral("register-invite"));
    invite_->input()->setInputMethodHints(Qt::ImhPreferUppercase | Qt::ImhNoPredictiveText);
    static const QRegularExpression inviteCharacter(QStringLiteral("[A-Za-z0-9-]"));
    // Here the limit comes first and counts the raw input, so a pasted space takes one of the 32
    // places before the filter drops it. Upper-casing is last, which is why the filter must accept
    // lower-case letters too.
    new EditFormatting(invite_->input(),
                       {[](const EditValue &o, const EditValue &n) { return lengthLimited(o, n, kInviteMax); },
                        [](const EditValue &o, const EditValue &n) { return allowedOnly(o, n, inviteCharacter); },
                        upperCase});
    // This list sets the order on the page. The user name and e-mail fields stand next to each
    // other because showMode() hides one of them, so the visible one is always first.
    for (FormTextField *field : {username_, email_, password_, confirm_, invite_}) fields->addWidget(field);
    layout->addLayout(fields);
    // Return moves on through the fields and submits from the last one.
    connect(username_->input(), &QLineEdit::returnPressed, this, [this] { password_->input()->setFocus(); });
    // The e-mail field leads to the password just as the user name does, since only one of the two
    // is visible in either mode.
    connect(email_->input(), &QLineEdit::returnPressed, this, [this] { password_->input()->setFocus(); });
    connect(password_->input(), &QLineEdit::returnPressed, this, [this] { confirm_->input()->setFocus(); });
    connect(confirm_->input(), &QLineEdit::returnPressed, this, [this] { invite_->input()->setFocus(); });
    // Return on the last field calls the same submit() as the button, so both ways run the same
    // checks.
    connect(invite_->input(), &QLineEdit::returnPressed, this, &RegisterScreen::submit);
    gap(16);

    layout->addWidget(buildConsentRows(form));
    gap(24);

    submit_ = new ActionButton(QString(), 56, form);
    submit_->setObjectName(QStringLiteral("register-submit"));
    connect(submit_, &ActionButton::triggered, this, &RegisterScreen::submit);
    layout->addWidget(submit_);
    gap(20);

    auto *signInRow = new QHBoxLayout;
    signInRow->setSpacing(qRound(ScreenScale::scale(6)));
    signInRow->addStretch(1);
    haveAccount_ = signInLabel(form);
    haveAccount_->setWordWrap(false);
    signInRow->addWidget(haveAccount_);
    signIn_ = new LinkText(form);
    signIn_->setObjectName(QStringLiteral("register-sign-in"));
    connect(signIn_, &QAbstractButton::clicked, this, &RegisterScreen::goBackOnePage);
    signInRow->addWidget(signIn_);
    signInRow->addStretch(1);
    layout->addLayout(signInRow);
    return form;
}

// Builds two rows, each a box with clickable text beside it. The age text is a single label; the
// terms text is an empty wrapping row that retranslate() fills, because its words and their number
// depend on the language.
QWidget *RegisterScreen::buildConsentRows(QWidget *form) {
    auto *rows = new QWidget(form);
    auto *layout = new QVBoxLayout(rows);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(qRound(ScreenScale::scale(4)));

    auto *ageRow = new QHBoxLayout;
    ageRow->setSpacing(qRound(ScreenScale::scale(8)));
    ageBox_ = new ConsentBox(rows);
    ageBox_->setObjectName(QStringLiteral("register-age-check"));
    // Both consents start ticked; checkConsents() still tests them, since the user can clear them.
    ageBox_->setChecked(true);
    ageRow->addWidget(ageBox_, 0, Qt::AlignTop);
    ageLabel_ = signInLabel(rows, Qt::AlignLeading | Qt::AlignVCenter);
    ageLabel_->setObjectName(QStringLiteral("register-age-text"));
    // The box is aligned to the top of the row. Giving the label at least the box's height centres
    // a one-line text on the box, while a longer text grows downwards and leaves the box beside
    // its start.
    ageLabel_->setMinimumHeight(ageBox_->height());
    new TogglesBox(ageLabel_, ageBox_);
    ageRow->addWidget(ageLabel_, 1);
    layout->addLayout(ageRow);

    auto *termsRow = new QHBoxLayout;
    termsRow->setSpacing(qRound(ScreenScale::scale(8)));
    termsBox_ = new ConsentBox(rows);
    termsBox_->setObjectName(QStringLiteral("register-terms-check"));
    termsBox_->setChecked(true);
    termsRow->addWidget(termsBox_, 0, Qt::AlignTop);
    termsRow_ = new QWidget(rows);
    auto *wrap = new WrapLayout(termsRow_);
    // The words stand a line's height high, so they line up with the box's middle.
    wrap->setContentsMargins(0, qRound((ageBox_->height() - QFontMetrics(ScreenScale::pixelFont(ScreenScale::font(14))).height()) / 2.0),
                             0, 0);
    // The links are created once and kept across language changes, so their click connections
    // last. They are not put into the layout here: their place among the words is decided in
    // retranslate().
    termsLink_ = new LinkText(termsRow_);
    termsLink_->setObjectName(QStringLiteral("register-terms-entry"));
    privacyLink_ = new LinkText(termsRow_);
    privacyLink_->setObjectName(QStringLiteral("register-privacy-entry"));
    connect(termsLink_, &QAbstractButton::clicked, this, [this] { openLegal(true); });
    connect(privacyLink_, &QAbstractButton::clicked, this, [this] { openLegal(false); });
    termsRow->addWidget(termsRow_, 1);
    layout->addLayout(termsRow);

    // Connected after the setChecked(true) calls above, which would otherwise emit toggled and
    // give a haptic while the page is being built.
    for (ConsentBox *box : {ageBox_, termsBox_}) connect(box, &QAbstractButton::toggled, this, [] { selectionHaptic(); });
    return rows;
}

// Built together with the form, not when a code is requested, so the refresh methods can write to
// its widgets at any time, even while the form is showing.
QWidget *RegisterScreen::buildCodeStep() {
    auto *step = new QWidget;
    step->setObjectName(QStringLiteral("register-code-step"));
    auto *layout = new QVBoxLayout(step);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto gap = [layout](qreal design) { layout->addSpacing(qRound(ScreenScale::scale(design))); };

    codeIcon_ = new GradientDisc(step);
    codeIcon_->setGlyph(Glyph::markEmailRead);
    layout->addWidget(codeIcon_, 0, Qt::AlignHCenter);
    gap(24);
    codeTitle_ = signInLabel(step);
    layout->addWidget(codeTitle_);
    gap(12);
    codeSentLine_ = signInLabel(step);
    layout->addWidget(codeSentLine_);
    gap(4);
    codeAddress_ = signInLabel(step);
    codeAddress_->setObjectName(QStringLiteral("register-code-address"));
    // Lets the user select and copy the address the code went to.
    codeAddress_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(codeAddress_);
    gap(8);
    deliveryHint_ = signInLabel(step);
    layout->addWidget(deliveryHint_);
    gap(28);

    // The first callback runs the check as soon as the code is complete, with no press of the
    // button. The second clears an old error once the user edits the code; the test for an empty
    // error avoids a needless refresh when there is nothing to clear.
    code_ = new CodeInputField([this](const QString &) { verifySignupCode(); },
                               [this](const QString &) {
                                   if (!codeError_.isEmpty()) setCodeError(QString());
                               },
                               step);
    code_->setObjectName(QStringLiteral("register-code"));
    layout->addWidget(code_, 0, Qt::AlignHCenter);
    gap(8);
    codeErrorLabel_ = signInLabel(step);
    codeErrorLabel_->setObjectName(QStringLiteral("register-code-error"));
    layout->addWidget(codeErrorLabel_);
    gap(24);

    verify_ = new ActionButton(QString(), 56, step);
    verify_->setObjectName(QStringLiteral("register-verify"));
    // The tap check covers the button only. A completed code calls verifySignupCode() directly, so
    // it is not held back by a recent tap.
    connect(verify_, &ActionButton::triggered, this, [this] {
        if (allowTap(QStringLiteral("verify_code_button"))) verifySignupCode();
    });
    layout->addWidget(verify_);
    gap(20);
    resend_ = new LinkText(step);
    resend_->setObjectName(QStringLiteral("register-resend"));
    connect(resend_, &QAbstractButton::clicked, this, &RegisterScreen::resendSignupCode);
    layout->addWidget(resend_, 0, Qt::AlignHCenter);
    return step;
}

// Two things on this page are read from the account: whether it is loading, and the bonus days
// named in the invite field's hint. A new value shown from the account needs its refresh added
// here.
void RegisterScreen::accountChanged() {
    refreshBusy();
    refreshInviteHint();
}

// Sets the texts that don't depend on state directly, then rebuilds the terms sentence, and leaves
// the submit button, the invite hint and the resend link to their refresh methods, which choose a
// text by state. codeAddress_ is left out because it holds an address, not a translated text.
void RegisterScreen::retranslate() {
    const auto text = strings();
    heading_.title->setText(text->createAccount());
    heading_.subtitle->setText(text->startJourneyWith(text->appNameLocalized()));
    modeQuestion_->setText(text->howDoYouWantTo());
    usernameTile_->setText(text->usernameLabel());
    emailTile_->setText(text->emailLabel());
    usernameNotice_->setText(text->weKeepNoReadableCopy());
    emailNotice_->setText(text->ifYouEverForgetYour());
    username_->setLabel(text->usernameLabel());
    username_->input()->setPlaceholderText(text->eightToTwentyCharactersLetters());
    email_->setLabel(text->emailLabel());
    password_->setLabel(text->passwordLabel());
    confirm_->setLabel(text->confirmPassword());
    invite_->setLabel(text->referralCodeOptionalLabel());
    ageLabel_->setText(text->iConfirmThatIAm());
    termsLink_->setText(text->termsOfUse());
    privacyLink_->setText(text->privacyPolicy());
    haveAccount_->setText(text->alreadyHaveAccount());
    signIn_->setText(text->signInAction());
    codeTitle_->setText(text->verifyEmail());
    codeSentLine_->setText(text->codeSentTo());
    deliveryHint_->setText(text->emailDeliveryHint());
    verify_->setText(text->verifyAction());

    // The terms sentence as words that wrap on their own, the two links among them.
    auto *wrap = static_cast<WrapLayout *>(termsRow_->layout());
    // Empties the row before refilling it. takeAt() hands over the layout item, which must be
    // deleted here, but deleting the item leaves its widget alive as a child of termsRow_. Old
    // words are therefore deleted too, while the two links are spared for reuse; deleting them
    // would leave termsLink_ and privacyLink_ dangling.
    while (QLayoutItem *item = wrap->takeAt(0)) {
        QWidget *widget = item->widget();
        delete item;
        if (widget && widget != termsLink_ && widget != privacyLink_) delete widget;
    }
    const QFont wordFont = termsFont();
    const QColor wordColour = withOpacity(kitTheme(this).scheme.onSurface, 0.8);
    // Makes one label per word, so a sentence of three words gives three labels and can break
    // between any of them. Skipping empty parts means doubled or trailing spaces make no blank
    // labels, and an empty sentence adds nothing.
    auto addWords = [&](const QString &sentence) {
        for (const QString &word : sentence.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            QLabel *label = signInLabel(termsRow_, Qt::AlignLeading | Qt::AlignVCenter);
            label->setWordWrap(false);
            // applyTheme() and applyMetrics() find the words by this name; if it changes here, it
            // must change there as well.
            label->setObjectName(QStringLiteral("register-terms-word"));
            label->setFont(wordFont);
            label->setText(word);
            setLabelColour(label, wordColour);
            // Each word gets its own filter, so a click on any plain word toggles the terms box,
            // while the links keep their own click action.
            new TogglesBox(label, termsBox_);
            wrap->addWidget(label);
            // A child added to a parent that is already on screen starts out hidden, as happens
            // when the language changes while the page is open.
            label->show();
        }
    };
    // The order of these calls is the order of reading: words, terms link, joining words, privacy
    // link.
    addWords(text->iAcceptThe());
    wrap->addWidget(termsLink_);
    addWords(text->andConjunction());
    wrap->addWidget(privacyLink_);
    // One space's width in the words' own font, so the separate labels read as a normal sentence.
    wrap->setHorizontalGap(QFontMetrics(wordFont).horizontalAdvance(QLatin1Char(' ')));
    wrap->invalidate();

    showMode();
    refreshInviteHint();
    refreshResend();
    // Errors already shown stay in the language they were made in until the next check.
}

// Brings everything that depends on mode_ into line with it. It doesn't change mode_ and can be
// called repeatedly, as buildView() and retranslate() do. It ends with refreshBusy() because the
// submit button's loading state depends on the mode too.
void RegisterScreen::showMode() {
    const bool byName = mode_ == SignupMode::username;
    usernameTile_->setSelected(byName);
    emailTile_->setSelected(!byName);
    usernameNotice_->setVisible(byName);
    emailNotice_->setVisible(!byName);
    username_->setVisible(byName);
    email_->setVisible(!byName);
    const auto text = strings();
    // The user name way creates the account at once, but the e-mail way goes on to the code step,
    // so the button says "continue" there.
    submit_->setText(byName ? text->createAccount() : text->continueLabel());
    refreshBusy();
}

// Without an account provider the page counts as not busy. The submit button shows loading in user
// name mode only; the verify button follows the account in both modes.
void RegisterScreen::refreshBusy() {
    const ApiProvider *account = ApiProvider::findAccountProvider(this);
    const bool busy = account && account->isLoading();
    submit_->setLoading(busy && mode_ == SignupMode::username);
    verify_->setLoading(busy);
}

// Tests whether a bonus exists, not its size. With a bonus of 7 days the hint is the text for 7;
// with none the placeholder is cleared, which also removes a hint left from an earlier account
// state.
void RegisterScreen::refreshInviteHint() {
    const std::optional<qint64> days = referBonusDays(ApiProvider::findAccountProvider(this));
    invite_->input()->setPlaceholderText(days ? strings()->getExtraFreeDays(*days) : QString());
}

// The field's error look, the text and the label's visibility all follow codeError_, so an empty
// string is the one way to say "no error".
void RegisterScreen::refreshCodeError() {
    code_->setShowError(!codeError_.isEmpty());
    codeErrorLabel_->setText(codeError_);
    codeErrorLabel_->setVisible(!codeError_.isEmpty());
}

// Runs on each change of the countdown. At 42 seconds the link is disabled and its text carries
// "42"; at 0 it is enabled and offers a new code.
void RegisterScreen::refreshResend() {
    const auto text = strings();
    const int seconds = resendWait_->secondsLeft();
    resend_->setEnabled(seconds == 0);
    resend_->setText(seconds == 0 ? text->resendCode() : text->resendCodeIn(QString::number(seconds)));
}

// Sets colours only, and all from the current theme, so it can run again at each theme change. A
// new coloured widget must be added here, or it keeps its old colours when the theme switches.
void RegisterScreen::applyTheme() {
    const ThemeData &theme = kitTheme(this);
    const ColorScheme &s = theme.scheme;
    heading_.applyTheme(s);
    setLabelColour(modeQuestion_, withOpacity(s.onSurface, 0.8));
    setLabelColour(ageLabel_, withOpacity(s.onSurface, 0.8));
    setLabelColour(haveAccount_, withOpacity(s.onSurface, 0.7));
    setLabelColour(codeTitle_, s.onSurface);
    setLabelColour(codeSentLine_, withOpacity(s.onSurface, 0.7));
    setLabelColour(codeAddress_, s.primary);
    setLabelColour(deliveryHint_, theme.mutedText);
    setLabelColour(codeErrorLabel_, s.error);
    // Recolours the words that exist now; later ones get the same colour and opacity in
    // retranslate(), so the two places must stay equal.
    for (QLabel *word : termsRow_->findChildren<QLabel *>(QStringLiteral("register-terms-word")))
        setLabelColour(word, withOpacity(s.onSurface, 0.8));
    for (ModeTile *tile : {usernameTile_, emailTile_})
        tile->setColours(s.primary, s.onPrimary, withOpacity(s.surface, 0.9), withOpacity(s.onSurface, 0.85));
    usernameNotice_->setColours(s.error, withOpacity(s.onSurface, 0.85));
    emailNotice_->setColours(s.primary, withOpacity(s.onSurface, 0.85));
    for (FormTextField *field : {username_, email_, password_, confirm_, invite_}) field->applyTheme(theme);
    for (ConsentBox *box : {ageBox_, termsBox_}) box->setColours(s.primary, withOpacity(s.onSurface, 0.55), s.onPrimary);
    for (LinkText *link : {termsLink_, privacyLink_, signIn_, resend_}) link->setColour(s.primary);
    codeIcon_->setColours(s.primary, lerpColour(s.primary, s.secondary, 0.45), s.onPrimary);
    back_->setColours(withOpacity(s.surface, 0.9), theme.fieldBorder, s.onSurface);
    update();
}

// Recomputes the fonts and sizes that follow the screen scale, and notes the factor they were made
// for in appliedFactor_. New text widgets need their font set here, since the builders set none.
void RegisterScreen::applyMetrics() {
    appliedFactor_ = ScreenScale::current().factor();
    heading_.applyMetrics(devicePixelRatioF());
    modeQuestion_->setFont(ScreenScale::pixelFont(ScreenScale::font(15), 600));
    ageLabel_->setFont(ScreenScale::pixelFont(ScreenScale::font(14)));
    const QFont words = termsFont();
    // While the sentence has no words yet, this loop finds nothing and does no harm; retranslate()
    // gives new words the same font itself.
    for (QLabel *word : termsRow_->findChildren<QLabel *>(QStringLiteral("register-terms-word"))) word->setFont(words);
    if (auto *wrap = static_cast<WrapLayout *>(termsRow_->layout()))
        wrap->setHorizontalGap(QFontMetrics(words).horizontalAdvance(QLatin1Char(' ')));
    // Only the two links inside the sentence are underlined, to set them apart from the words
    // around them; the sign-in and resend links stand alone and get a plain font below.
    QFont link = ScreenScale::pixelFont(ScreenScale::font(14), 600);
    link.setUnderline(true);
    termsLink_->setFont(link);
    privacyLink_->setFont(link);
    haveAccount_->setFont(ScreenScale::pixelFont(ScreenScale::font(14)));
    signIn_->setFont(ScreenScale::pixelFont(ScreenScale::font(14), 700));
    codeIcon_->setDiameter(ScreenScale::scale(80));
    codeTitle_->setFont(ScreenScale::pixelFont(ScreenScale::font(26), 700));
    codeSentLine_->setFont(ScreenScale::pixelFont(ScreenScale::font(15)));
    codeAddress_->setFont(ScreenScale::pixelFont(ScreenScale::font(15), 600));
    deliveryHint_->setFont(deliveryHintFont());
    codeErrorLabel_->setFont(ScreenScale::pixelFont(ScreenScale::font(13)));
    resend_->setFont(ScreenScale::pixelFont(ScreenScale::font(14), 600));
}

}  // namespace orvo
