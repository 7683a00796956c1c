/*
 * Builds the password step and hands each edit and accepted press to its owner through callbacks.
 * The button does not react to typing by itself: an edit leaves through onPasswordChanged, and the
 * owner answers with showState, which sets the button's readiness, progress and words. Enter in
 * the field goes through the same button as a click. The constructor leaves most words and colours
 * unset, so retranslate, applyTheme and showState all have to run before the step is complete.
 */
#include "app/screens/account/deletion_password_step.h"

#include "app/l10n/app_localizations.h"
#include "app/screens/account/account_parts.h"
#include "app/screens/account/list_page.h"
#include "app/screens/connect/register_parts.h"
#include "app/shell/glyph.h"
#include "app/shell/kit_support.h"
#include "app/shell/screen_helpers.h"
#include "app/shell/screen_scale.h"
#include "app/shell/tap_debounce.h"
#include "app/shell/theme.h"
#include "app/shell/text_label.h"

#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

namespace orvo {

namespace {

// A rounded box tinted with a colour, with a border of the colour.
class TintBox : public QWidget {
public:
    using Colours = std::function<std::pair<QColor, QColor>(const ColorScheme &)>;
    // The colours come from a function of the scheme instead of fixed values, so a repaint picks
    // up the current theme and applyTheme need not touch the boxes. The radius stays in design
    // units until it is painted.
    TintBox(Colours colours, qreal radius) : colours_(std::move(colours)), radius_(radius) {
        new KitHooks(this, [this] { update(); });
    }

protected:
    void paintEvent(QPaintEvent *) override {
        // The function's pair is the fill first, then the border; swapping them would still
        // compile.
        const auto [fill, border] = colours_(kitTheme(this).scheme);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(border, 1));
        p.setBrush(fill);
        const qreal radius = ScreenScale::scale(radius_);
        // Half a pixel in on each side keeps the one-pixel border inside the widget and on whole
        // pixels.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    }

private:
    Colours colours_;
    qreal radius_;
};

// A text button that only colours its words.
class TextButton : public QPushButton {
public:
    TextButton() {
        setFlat(true);
        setCursor(Qt::PointingHandCursor);
        // The sheet holds a finished colour and padding, so the hook builds it anew from the
        // current theme and scale each time it runs.
        new KitHooks(this, [this] {
            // A style sheet takes the words' colour from itself, not from the palette.
            const QColor colour = withOpacity(kitTheme(this).scheme.onSurface, 0.6);
            // The colour is written with its alpha, since the plain form of name() would drop the
            // opacity. The first two values are the vertical and the horizontal padding.
            setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; padding: %1px %2px; "
                                         "color: %3; }")
                              .arg(qRound(ScreenScale::scale(8)))
                              .arg(qRound(ScreenScale::scale(16)))
                              .arg(colour.name(QColor::HexArgb)));
        });
    }
};

}  // namespace

// The callbacks are run without a test for emptiness, so each must hold a function.
DeletionPasswordStep::DeletionPasswordStep(std::function<void(const QString &)> onPasswordChanged,
                                           std::function<void()> onContinue, std::function<void()> onCancel,
                                           QWidget *parent)
    : QWidget(parent) {
    const ScreenMetrics &m = ScreenScale::current();
    setObjectName(QStringLiteral("delete-password-step"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Takes design units and adds them scaled and rounded to whole pixels. It refers to locals of
    // the constructor, so it must not be kept beyond it.
    auto gap = [&](qreal design) { layout->addSpacing(qRound(m.scale(design))); };

    // The pieces the helper returns are kept because retranslate and applyTheme set their words
    // and colours later.
    const DeletionStepHead head =
        addDeletionStepHead(layout, Glyph::deleteOutline, QStringLiteral("delete-title"), QStringLiteral("delete-lead"));
    warningDisc_ = head.disc;
    deleteTitle_ = head.title;
    deleteLead_ = head.lead;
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
    warningIcon_ = new GlyphIcon(Glyph::warningAmber, m.icon(20));
    warningHead->addWidget(warningIcon_, 0, Qt::AlignVCenter);
    // AlignLeading follows the reading direction, so the words start at the right in a
    // right-to-left language.
    warningTitle_ = stepLabel({}, Qt::AlignLeading | Qt::AlignVCenter);
    warningTitle_->setFont(ScreenScale::pixelFont(m.font(15), 700));
    warningHead->addWidget(warningTitle_, 1);
    warning->addLayout(warningHead);
    warningText_ = stepLabel(QStringLiteral("delete-warning-text"), Qt::AlignLeading | Qt::AlignTop);
    warningText_->setFont(ScreenScale::pixelFont(m.font(14)));
    warning->addWidget(warningText_);
    // Adding the box to the layout makes this step its parent, which then owns and deletes it.
    layout->addWidget(warningBox_);

    // Only a user-name account: no code will come.
    usernameNotice_ = new QWidget;
    usernameNotice_->setObjectName(QStringLiteral("delete-username-notice"));
    auto *noticeColumn = new QVBoxLayout(usernameNotice_);
    // The space above the notice belongs to this outer widget and not to the column. Hiding the
    // notice therefore closes the gap too, where a separate spacer would leave 12 units behind.
    noticeColumn->setContentsMargins(0, qRound(m.scale(12)), 0, 0);
    auto *noticeBox = new TintBox([](const ColorScheme &s) { return std::pair{withOpacity(s.primary, 0.08), withOpacity(s.primary, 0.3)}; }, 12);
    auto *notice = new QHBoxLayout(noticeBox);
    const int noticePad = qRound(m.scale(12));
    notice->setContentsMargins(noticePad, noticePad, noticePad, noticePad);
    notice->setSpacing(qRound(m.scale(10)));
    // Kept as a member because applyTheme colours it; the box around it reads the theme by itself
    // and stays a local.
    usernameNoticeIcon_ = new GlyphIcon(Glyph::infoOutline, m.icon(18));
    notice->addWidget(usernameNoticeIcon_, 0, Qt::AlignTop);
    usernameNoticeText_ = stepLabel(QStringLiteral("delete-username-notice-text"), Qt::AlignLeading | Qt::AlignTop);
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
    passwordIcon_ = new GlyphIcon(Glyph::lockOutline, m.icon(20));
    field->addWidget(passwordIcon_, 0, Qt::AlignVCenter);
    auto *fieldTexts = new QVBoxLayout;
    fieldTexts->setSpacing(qRound(m.scale(2)));
    passwordLabel_ = stepLabel({}, Qt::AlignLeading | Qt::AlignVCenter);
    passwordLabel_->setFont(ScreenScale::pixelFont(m.font(12)));
    fieldTexts->addWidget(passwordLabel_);
    password_ = new QLineEdit;
    password_->setObjectName(QStringLiteral("delete-password"));
    password_->setEchoMode(QLineEdit::Password);
    followReadingStart(password_);
    // The box around the field already draws the border, so the field's own frame and the macOS
    // focus ring are turned off.
    password_->setFrame(false);
    password_->setAttribute(Qt::WA_MacShowFocusRect, false);
    // The hints ask an on-screen keyboard not to show or store what is typed, nor to suggest words
    // or capitalise the first letter, which would alter the password.
    password_->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText |
                                   Qt::ImhNoAutoUppercase);
    // Removes the edit menu from the field; the keyboard shortcuts keep working.
    password_->setContextMenuPolicy(Qt::NoContextMenu);
    password_->setFont(ScreenScale::pixelFont(m.font(16)));
    fieldTexts->addWidget(password_);
    field->addLayout(fieldTexts, 1);
    // textChanged also fires when code sets or clears the text, unlike textEdited, so the owner
    // hears of a field emptied through passwordField().
    connect(password_, &QLineEdit::textChanged, this,
            [onPasswordChanged = std::move(onPasswordChanged)](const QString &text) { onPasswordChanged(text); });
    // Enter presses the button instead of calling onContinue, so the tap check below applies to it
    // as well. The button is created further down; the lambda reads the member only when Enter
    // arrives.
    connect(password_, &QLineEdit::returnPressed, this, [this] { continue_->click(); });
    layout->addWidget(passwordBox_);
    gap(32);

    continue_ = new DangerButton;
    continue_->setObjectName(QStringLiteral("delete-continue"));
    // The key differs from that of the code step's verify button, so the two presses are named
    // apart in the tap check.
    connect(continue_, &DangerButton::triggered, this, [onContinue = std::move(onContinue)] {
        if (allowTap(QStringLiteral("delete_account_continue"))) onContinue();
    });
    layout->addWidget(continue_);
    gap(16);
    auto *cancel = new TextButton;
    // The member has the base type because TextButton is known only inside this source file;
    // setting the words needs no more.
    cancel_ = cancel;
    cancel->setObjectName(QStringLiteral("delete-cancel"));
    cancel->setFont(ScreenScale::pixelFont(m.font(15), 500));
    connect(cancel, &QPushButton::clicked, this, [onCancel = std::move(onCancel)] { onCancel(); });
    layout->addWidget(cancel, 0, Qt::AlignHCenter);
    gap(24);
}

// The main button's words depend on the kind of account and are set here, not in retranslate. A
// change of language therefore needs both calls, or this button keeps the old language.
void DeletionPasswordStep::showState(bool usernameAccount, bool hasPassword, bool busy,
                                     const AppLocalizations &strings) {
    usernameNotice_->setVisible(usernameAccount);
    continue_->setText(usernameAccount ? strings.deleteMyAccount() : strings.continueLabel());
    // Readiness and progress are set separately, so a filled password stays ready while the
    // account is busy.
    continue_->setReady(hasPassword);
    continue_->setLoading(busy);
}

void DeletionPasswordStep::retranslate(const AppLocalizations &strings) {
    deleteTitle_->setText(strings.deleteAccountLabel());
    deleteLead_->setText(strings.thisActionWillPermanentlyDelete());
    warningTitle_->setText(strings.warning());
    warningText_->setText(strings.thisActionCannotBeUndone());
    usernameNoticeText_->setText(strings.thisAccountWasRegisteredWith());
    passwordLabel_->setText(strings.passwordLabel());
    password_->setPlaceholderText(strings.enterYourPasswordToConfirm());
    cancel_->setText(strings.cancelAction());
}

// Covers the children with fixed colours. The tinted boxes and "Cancel" are left out, since they
// take theirs from the theme through their own hooks.
void DeletionPasswordStep::applyTheme() {
    const ThemeData &theme = kitTheme(this);
    const ColorScheme &s = theme.scheme;
    warningDisc_->setColours(withOpacity(s.error, 0.1), withOpacity(s.error, 0.3), ScreenScale::scale(2));
    warningDisc_->icon()->setColour(s.error);
    setTextColour(deleteTitle_, s.error);
    setTextColour(deleteLead_, withOpacity(s.onSurface, 0.7));
    warningIcon_->setColour(s.error);
    setTextColour(warningTitle_, s.error);
    setTextColour(warningText_, withOpacity(s.onSurface, 0.8));
    usernameNoticeIcon_->setColour(s.primary);
    setTextColour(usernameNoticeText_, withOpacity(s.onSurface, 0.85));
    passwordIcon_->setColour(withOpacity(s.onSurface, 0.6));
    setTextColour(passwordLabel_, theme.mutedText);
    // Obscured with "•", on a transparent ground; a style sheet takes the text colour
    // from itself.
    password_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; color: %1; "
                                            "lineedit-password-character: 8226; }")
                                 .arg(s.onSurface.name(QColor::HexArgb)));
    // Starts from the field's present palette so that its other roles stay as they are. It also
    // carries the placeholder's fainter colour, which the style sheet does not name.
    QPalette palette = password_->palette();
    palette.setColor(QPalette::Text, s.onSurface);
    palette.setColor(QPalette::PlaceholderText, withOpacity(s.onSurface, 0.4));
    password_->setPalette(palette);
}

}  // namespace orvo
