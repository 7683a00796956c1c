/*
 * Builds a scrolling form for withdrawing the whole wallet balance in a chosen currency, and
 * passes the checked account details to a callback. The widgets are created once; the index of the
 * selected currency then decides which inputs are shown, with which labels, and what the summary
 * says. Changes of currency or language go through redraw(), which derives the visible state from
 * the members again. Submitting validates the shown inputs, marks the form busy, awaits the
 * callback and frees the button again if the form is still there. The currency menu opens over the
 * window, so the room below the picker is measured again when something moves or resizes.
 */
#include "app/screens/referral/withdrawal_screen.h"

#include "app/screens/connect/sign_in_parts.h"
#include "app/screens/referral/currency_picker.h"
#include "app/screens/referral/money.h"
#include "app/screens/referral/unsupported_currency_panel.h"
#include "app/screens/referral/wallet_widgets.h"
#include "app/screens/referral/withdrawal_summary.h"

#include "app/l10n/app_localizations.h"
#include "app/service/api/wallet.h"
#include "app/service/core/detached.h"
#include "app/service/core/messenger.h"
#include "app/shell/action_button.h"
#include "app/shell/elided_label.h"
#include "app/shell/glyph.h"
#include "app/shell/haptics.h"
#include "app/shell/kit_support.h"
#include "app/shell/modal_panel.h"
#include "app/shell/screen_scale.h"
#include "app/shell/theme.h"
#include "app/shell/text_label.h"

#include <QtCore/QDebug>
#include <QtGui/QResizeEvent>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvo {

using namespace wallet_ui;

namespace {

const Glyph kBank{Glyph::materialIcons, 0xE84F};
const Glyph kCard{Glyph::materialIcons, 0xE870};
const Glyph kHome{Glyph::materialIcons, 0xE88A};
const Glyph kCity{Glyph::materialIcons, 0xE7F1};
const Glyph kMap{Glyph::materialIcons, 0xE55B};
const Glyph kMailbox{Glyph::materialIcons, 0xE554};

// Indexed by the numeric value of WithdrawalInput, as are fields_, errors_ and the icon table in
// buildDetails(). The order here must follow the enum, or an input gets the object name of
// another.
const char *const kFieldKeys[kWithdrawalInputCount] = {"withdraw-name",    "withdraw-bank-1", "withdraw-bank-2",
                                                       "withdraw-bank-3",  "withdraw-address", "withdraw-city",
                                                       "withdraw-region",  "withdraw-postcode"};

int px(qreal design) { return scaledPx(design); }

}  // namespace

WithdrawalScreen::WithdrawalScreen(qint64 availableBalance, JsonValue payoutConfig, OnSubmit onSubmit, QWidget *parent)
    : QWidget(parent), availableBalance_(availableBalance), payoutConfig_(std::move(payoutConfig)),
      onSubmit_(std::move(onSubmit)) {
    setObjectName(QStringLiteral("withdraw-form"));
    // Comes before the builders, which read fonts and icon sizes from ScreenScale while they
    // create the widgets. Without a parent the form itself serves as the reference.
    ScreenScale::init(parent ? parent : this);
    static const nlohmann::ordered_json emptyConfig = nlohmann::ordered_json::object();
    supportedCodes_ = supportedWithdrawalCodes(payoutConfig_ ? *payoutConfig_ : emptyConfig);
    currencies_ = orderedWithdrawalCurrencies();
    // The choice is kept as an index into currencies_, and selectedCurrency() uses it unchecked.
    // The list must therefore hold at least one entry and must not shrink later.
    const WithdrawalCurrency &first = preselectWithdrawalCurrency(currencies_, supportedCodes_);
    for (std::size_t i = 0; i < currencies_.size(); ++i) {
        if (currencies_[i].code == first.code) selected_ = i;
    }

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    divider_ = new Rule;
    column->addWidget(divider_);
    column->addWidget(buildBody(), 1);

    // Hooked up after the builders because both callbacks use the child widgets those create.
    new KitHooks(this, [this] { applyTheme(); }, [this] { retranslate(); });
    // retranslate() gives up when there are no localized strings, but visibility, amounts and the
    // button state still have to be set, so redraw() is also called directly.
    redraw();
}

WithdrawalScreen::~WithdrawalScreen() = default;

// The labels stay empty here: retranslate() fills in the title and redraw() the available balance.
QWidget *WithdrawalScreen::buildHeader() {
    auto *header = new QWidget;
    header->setObjectName(QStringLiteral("withdraw-header"));
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(px(24), px(20), px(16), px(16));
    row->setSpacing(px(12));
    auto *titles = new QVBoxLayout;
    titles->setSpacing(px(4));
    title_ = plainLabel(22, 700);
    title_->setObjectName(QStringLiteral("withdraw-title"));
    availableLine_ = plainLabel(14);
    availableLine_->setObjectName(QStringLiteral("withdraw-available"));
    titles->addWidget(title_);
    titles->addWidget(availableLine_);
    row->addLayout(titles, 1);
    close_ = new QToolButton;
    close_->setObjectName(QStringLiteral("withdraw-close"));
    close_->setAutoRaise(true);
    close_->setCursor(Qt::PointingHandCursor);
    close_->setText(Glyph::close.text());
    close_->setFont(ScreenScale::pixelFont(QFont(QString(Glyph::materialIcons)), ScreenScale::icon(22)));
    close_->setFixedSize(px(40), px(40));
    connect(close_, &QToolButton::clicked, this, [this] {
        lightHaptic();
        // The menu is not part of the panel's own area, so it is closed before the panel that
        // holds the form.
        setMenuOpen(false);
        closePanel(this);
    });
    row->addWidget(close_, 0, Qt::AlignTop);
    return header;
}

QWidget *WithdrawalScreen::buildBody() {
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(px(24), px(16), px(24), px(24));
    column->setSpacing(px(8));
    targetLabel_ = plainLabel(14, 600);
    column->addWidget(targetLabel_);
    // The height limit is passed as a function, not a number, because it changes as the form
    // scrolls or the window is resized.
    picker_ = new CurrencyPicker([this] { return menuHeightLimit(); }, [this](const QString &code) { selectCurrency(code); });
    // Layout changes can move the picker while the form itself stays in place; eventFilter()
    // catches those moves.
    picker_->installEventFilter(this);
    connect(picker_, &QAbstractButton::clicked, this, [this] {
        selectionHaptic();
        setMenuOpen(!isMenuOpen());
    });
    column->addWidget(picker_);
    column->addSpacing(px(12));
    // This panel and the details built next exclude each other: redraw() shows one and hides the
    // other, depending on whether the selected currency is supported.
    unsupported_ = new UnsupportedCurrencyPanel;
    column->addWidget(unsupported_);
    column->addWidget(buildDetails());
    column->addStretch(1);
    scroll_ = seeThroughScroll(content);
    scroll_->setObjectName(QStringLiteral("withdraw-body"));
    // Scrolling moves the whole content widget, so the picker gets no move event of its own
    // although its place in the window changes.
    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { measureMenuRoom(); });
    return scroll_;
}

// Creates all the inputs at once, whatever the currency. Switching currencies then only shows,
// hides and relabels them, and no signal has to be connected again.
QWidget *WithdrawalScreen::buildDetails() {
    auto *details = new QWidget;
    details->setObjectName(QStringLiteral("withdraw-details"));
    details->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(details);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(px(16));

    summary_ = new WithdrawalSummary;
    column->addWidget(summary_);

    auto *box = new TintedBox(12);
    instructionsBox_ = box;
    box->setObjectName(QStringLiteral("withdraw-instructions-box"));
    auto *boxRow = new QHBoxLayout(box);
    const int pad = px(12);
    boxRow->setContentsMargins(pad, pad, pad, pad);
    boxRow->setSpacing(px(10));
    auto *boxIcon = new GlyphIcon(Glyph::infoOutline, ScreenScale::icon(20));
    boxIcon->setObjectName(QStringLiteral("withdraw-instructions-icon"));
    boxRow->addWidget(boxIcon, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(px(6));
    instructions_ = plainLabel(13, 400, true);
    instructions_->setObjectName(QStringLiteral("withdraw-instructions"));
    instructionsNote_ = plainLabel(11, 400, true);
    instructionsNote_->setObjectName(QStringLiteral("withdraw-instructions-note"));
    texts->addWidget(instructions_);
    texts->addWidget(instructionsNote_);
    boxRow->addLayout(texts, 1);
    column->addWidget(box);

    using In = WithdrawalInput;
    const Glyph leading[kWithdrawalInputCount] = {Glyph::person, kBank, kCard, kCard, kHome, kCity, kMap, kMailbox};
    for (int i = 0; i < kWithdrawalInputCount; ++i) {
        auto *field = new FormTextField(leading[i], false);
        field->input()->setObjectName(QString::fromLatin1(kFieldKeys[i]));
        field->input()->setMinimumHeight(px(48));
        // Runs on each text change, including those made by clear() in selectCurrency(). The
        // inputs are wired before the notice exists, hence the null check. The notice appears only
        // once all required inputs of a supported currency are filled.
        connect(field->input(), &QLineEdit::textChanged, this, [this] {
            if (notice_) notice_->setVisible(isSelectedSupported() && allRequiredFilled(selectedCurrency(), inputTexts()));
        });
        // Enter in any input submits, just like the button. The handler is an ordinary function
        // and cannot await, so the coroutine is handed to detached().
        connect(field->input(), &QLineEdit::returnPressed, this, [this] {
            if (!isSubmitting_) detached(QStringLiteral("WithdrawalScreen"), submitWithdrawalForm());
        });
        fields_[std::size_t(i)] = field;
    }
    const auto fieldOf = [this](In input) { return fields_[std::size_t(input)]; };
    column->addWidget(fieldOf(In::name));
    // Two bank inputs side by side, the second wider; a third on the line below.
    auto *bankRow = new QHBoxLayout;
    bankRow->setSpacing(px(12));
    // The stretch factors share the width left after the gap: at scale 1 a row of 312 leaves 300,
    // split into 120 and 180. If the currency hides one of the two, the box layout gives its space
    // to the other.
    bankRow->addWidget(fieldOf(In::bank1), 2, Qt::AlignTop);
    bankRow->addWidget(fieldOf(In::bank2), 3, Qt::AlignTop);
    column->addLayout(bankRow);
    column->addWidget(fieldOf(In::bank3));
    column->addWidget(fieldOf(In::address));
    column->addWidget(fieldOf(In::city));
    auto *regionRow = new QHBoxLayout;
    regionRow->setSpacing(px(12));
    regionRow->addWidget(fieldOf(In::region), 1, Qt::AlignTop);
    regionRow->addWidget(fieldOf(In::postcode), 1, Qt::AlignTop);
    column->addLayout(regionRow);

    auto *notice = new TintedBox(12);
    notice_ = notice;
    notice->setObjectName(QStringLiteral("withdraw-notice"));
    auto *noticeRow = new QHBoxLayout(notice);
    noticeRow->setContentsMargins(pad, pad, pad, pad);
    noticeRow->setSpacing(px(10));
    noticeIcon_ = new GlyphIcon(Glyph::warning, ScreenScale::icon(20));
    noticeRow->addWidget(noticeIcon_, 0, Qt::AlignTop);
    noticeText_ = plainLabel(13, 500, true);
    noticeRow->addWidget(noticeText_, 1);
    column->addWidget(notice);

    submit_ = new ActionButton;
    submit_->setObjectName(QStringLiteral("withdraw-submit"));
    submit_->setOnPressed([this] { detached(QStringLiteral("WithdrawalScreen"), submitWithdrawalForm()); });
    column->addWidget(submit_);
    return details;
}

// Sets colours only, never texts or visibility, so it can run without a redraw(). Widgets must
// already exist, since none of the pointers is checked.
void WithdrawalScreen::applyTheme() {
    const ThemeData &t = kitTheme(this);
    const ColorScheme &s = t.scheme;
    setTextColour(title_, s.onSurface);
    setTextColour(availableLine_, t.mutedText);
    // The radius of px(20) is half the fixed px(40) side of the button, which makes the hover
    // background a circle.
    close_->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; border-radius: %2px; }"
                                         "QToolButton:hover { background: %3; }")
                              .arg(withOpacity(s.onSurface, 0.7).name(QColor::HexArgb))
                              .arg(px(20))
                              .arg(withOpacity(s.onSurface, 0.08).name(QColor::HexArgb)));
    divider_->setColour(withOpacity(s.onSurface, 0.10));
    setTextColour(targetLabel_, withOpacity(s.onSurface, 0.8));
    unsupported_->applyTheme(t);
    summary_->applyTheme(t);
    // The member is declared as a plain QWidget; the cast holds because buildDetails() stores a
    // TintedBox in it. The same goes for notice_ below.
    static_cast<TintedBox *>(instructionsBox_)->setColours(withOpacity(s.primary, s.darkMode ? 0.12 : 0.07));
    instructionsBox_->findChild<GlyphIcon *>(QStringLiteral("withdraw-instructions-icon"))->setColour(s.primary);
    setTextColour(instructions_, withOpacity(s.onSurface, 0.85));
    setTextColour(instructionsNote_, t.mutedText);
    for (FormTextField *field : fields_) {
        field->applyTheme(t);
        // The boxes take the theme's text colours whatever the panel's parent passes down.
        QPalette palette = field->input()->palette();
        palette.setColor(QPalette::Text, s.onSurface);
        palette.setColor(QPalette::PlaceholderText, t.mutedText);
        field->input()->setPalette(palette);
    }
    const QColor warn = s.tertiary;
    static_cast<TintedBox *>(notice_)->setColours(withOpacity(warn, s.darkMode ? 0.16 : 0.10), withOpacity(warn, 0.3));
    noticeIcon_->setColour(warn);
    setTextColour(noticeText_, s.onSurface);
    update();
}

// Sets the texts that do not depend on the currency, then leaves the rest to redraw(). Without
// localized strings it returns early and the old texts stay.
void WithdrawalScreen::retranslate() {
    const auto l10n = AppLocalizations::of(this);
    if (!l10n) return;
    title_->setText(l10n->withdrawFunds());
    close_->setToolTip(l10n->close());
    targetLabel_->setText(l10n->targetCurrencyLabel());
    unsupported_->setTexts(*l10n);
    summary_->setTexts(*l10n);
    noticeText_->setText(l10n->thisWillWithdrawYourEntire());
    submit_->setText(l10n->withdrawAction());
    submit_->update();
    redraw();
}

// Brings the widgets in line with the selected currency, the balance and the submitting flag. It
// may be called repeatedly, as it only reads the form's state and leaves typed text alone. Call it
// after changing selected_, because the rate, the rules and the support check all depend on it.
void WithdrawalScreen::redraw() {
    const WithdrawalCurrency &currency = selectedCurrency();
    const bool supported = isSelectedSupported();
    picker_->setCurrency(currency);
    unsupported_->setVisible(!supported);
    unsupported_->setCurrency(currency);
    // The container from buildDetails() has no member of its own, so it is reached as the parent
    // of the summary. Hiding it hides the inputs, the notice and the submit button together.
    QWidget *details = summary_->parentWidget();
    details->setVisible(supported);
    summary_->setValues(availableBalance_, withdrawalFee(), currency.code, conversionFeePercent(),
                        withdrawalReceivedAmount());

    const auto l10n = AppLocalizations::of(this);
    if (l10n) {
        availableLine_->setText(l10n->available() + QStringLiteral(": ") + formatMoney(double(availableBalance_)));
        instructions_->setText(withdrawalInstructions(currency, *l10n));
        const QString note = withdrawalInstructionsNote(currency, *l10n);
        instructionsNote_->setText(note);
        // An empty label would still take up a line and the spacing before it, so it is hidden.
        instructionsNote_->setVisible(!note.isEmpty());
        // Collects the inputs that have a rule for this currency; the loop after the rules hides
        // all others.
        std::array<bool, kWithdrawalInputCount> shown{};
        for (const WithdrawalInputRule &rule : withdrawalInputRules(currency, *l10n)) {
            FormTextField *field = fields_[std::size_t(rule.input)];
            shown[std::size_t(rule.input)] = true;
            field->setLabel(rule.label);
            field->input()->setPlaceholderText(rule.hint);
            // These hints only steer on-screen keyboards. They do not restrict what can be typed,
            // so validation stays with the rules.
            field->input()->setInputMethodHints(rule.keyboard == WithdrawalKeyboard::number  ? Qt::ImhPreferNumbers
                                                : rule.keyboard == WithdrawalKeyboard::email ? Qt::ImhNoAutoUppercase
                                                                                             : Qt::ImhNone);
        }
        for (int i = 0; i < kWithdrawalInputCount; ++i) fields_[std::size_t(i)]->setVisible(shown[std::size_t(i)]);
        // errors_ stores the kind of error, not its text, so the messages can be looked up again
        // here in the current language and for the current currency.
        showErrors();
    }
    notice_->setVisible(supported && allRequiredFilled(currency, inputTexts()));
    submit_->setLoading(isSubmitting_);
    submit_->setEnabled(!isSubmitting_);
    // The panel sizes itself to the form's height, which follows what is shown.
    if (layout()) layout()->invalidate();
    updateGeometry();
}

void WithdrawalScreen::showErrors() {
    const auto l10n = AppLocalizations::of(this);
    if (!l10n) return;
    std::array<const WithdrawalInputRule *, kWithdrawalInputCount> ruleOf{};
    // Kept in a named local because ruleOf points into this vector; the pointers are valid only as
    // long as it lives and is not changed.
    const std::vector<WithdrawalInputRule> rules = withdrawalInputRules(selectedCurrency(), *l10n);
    for (const WithdrawalInputRule &rule : rules) ruleOf[std::size_t(rule.input)] = &rule;
    for (int i = 0; i < kWithdrawalInputCount; ++i) {
        const WithdrawalInputRule *rule = ruleOf[std::size_t(i)];
        QString message;
        if (rule && errors_[std::size_t(i)] == InputError::empty) message = rule->emptyMessage;
        else if (rule && errors_[std::size_t(i)] == InputError::tooLong) message = rule->tooLongMessage;
        // Also called with an empty message, which clears an earlier error on inputs that now pass
        // or have no rule.
        fields_[std::size_t(i)]->setError(message);
    }
}

bool WithdrawalScreen::isSelectedSupported() const { return supportedCodes_.contains(selectedCurrency().code); }

// The menu closes even for an unknown code. Choosing the current currency again takes the same
// path as a new one and empties the account inputs too.
void WithdrawalScreen::selectCurrency(const QString &code) {
    setMenuOpen(false);
    for (std::size_t i = 0; i < currencies_.size(); ++i) {
        if (currencies_[i].code != code) continue;
        // Set before the inputs are cleared, since clearing a filled input fires its textChanged
        // handler, which already reads the selected currency.
        selected_ = i;
        // The account details belong to the currency; the holder's name does not.
        for (int input = int(WithdrawalInput::bank1); input < kWithdrawalInputCount; ++input)
            fields_[std::size_t(input)]->input()->clear();
        redraw();
        return;
    }
}

qint64 WithdrawalScreen::withdrawalFee() const {
    if (!payoutConfig_ || !payoutConfig_->is_object()) return 0;
    const auto found = payoutConfig_->find("withdrawal_fee_config");
    if (found == payoutConfig_->end() || !found->is_number()) return 0;
    // The fraction is cut, not rounded: 250.9 becomes 250. A number given as a JSON string, such
    // as "250", fails the check above and counts as 0. Clamping comes before the cast because
    // converting a double outside the range of qint64 is undefined.
    const double fee = std::trunc(found->get<double>());
    constexpr double limit = 9.0e15;  // far beyond any balance, and exact in a double
    return qint64(std::clamp(fee, -limit, limit));
}

// Looks up the factor by the code of the selected currency, so the result changes with the
// selection. The default of 1 means no conversion fee: conversionFeePercent() is then 0 and only
// the fixed fee is deducted.
double WithdrawalScreen::conversionRate() const {
    if (!payoutConfig_ || !payoutConfig_->is_object()) return 1.0;
    const auto rates = payoutConfig_->find("rate_fee_config");
    if (rates == payoutConfig_->end() || !rates->is_object()) return 1.0;
    const auto rate = rates->find(selectedCurrency().code.toStdString());
    if (rate == rates->end() || !rate->is_number()) return 1.0;
    return rate->get<double>();
}

// The part of the amount that the factor takes away: 0.9 gives about 10. Floating point can land
// just below the whole number, and the summary rounds it for display.
double WithdrawalScreen::conversionFeePercent() const { return (1 - conversionRate()) * 100; }

// Both amounts go from minor to major units, and the fixed fee comes off before the factor
// applies. With a balance of 10000, a fee of 250 and a factor of 0.9 this is (100 - 2.5) * 0.9 =
// 87.75.
double WithdrawalScreen::withdrawalReceivedAmount() const {
    return (double(availableBalance_) / 100 - double(withdrawalFee()) / 100) * conversionRate();
}

QString WithdrawalScreen::inputText(WithdrawalInput input) const { return fields_[std::size_t(input)]->text(); }

QString WithdrawalScreen::inputError(WithdrawalInput input) const { return fields_[std::size_t(input)]->error(); }

// Includes the hidden inputs; the array always has one entry per WithdrawalInput value, so it can
// be indexed by rule.input.
WithdrawalInputTexts WithdrawalScreen::inputTexts() const {
    WithdrawalInputTexts texts;
    for (int i = 0; i < kWithdrawalInputCount; ++i) texts[std::size_t(i)] = fields_[std::size_t(i)]->text();
    return texts;
}

// Keeps the flag and the button in step. The flag is what stops a second submission, as Enter in
// an input does not go through the button.
void WithdrawalScreen::setSubmitting(bool submitting) {
    isSubmitting_ = submitting;
    submit_->setLoading(submitting);
    submit_->setEnabled(!submitting);
}

// A form outside a ModalPanel has nothing that could be closing and counts as shown.
bool WithdrawalScreen::isStillShown() const {
    const ModalPanel *panel = ModalPanel::of(this);
    return !(panel && panel->isClosing());
}

// Returns without effect while a submission is running, for an unsupported currency, or without
// localized strings. Otherwise it checks, awaits the callback and reports a failure. It does not
// close the panel on success.
QCoro::Task<void> WithdrawalScreen::submitWithdrawalForm() {
    if (isSubmitting_ || !isSelectedSupported()) co_return;
    const auto l10n = AppLocalizations::of(this);
    if (!l10n) co_return;
    const WithdrawalCurrency currency = selectedCurrency();
    const WithdrawalInputTexts texts = inputTexts();
    bool valid = true;
    // Starts from a clean slate, so an input corrected since the last attempt loses its message in
    // showErrors().
    errors_.fill(InputError::none);
    for (const WithdrawalInputRule &rule : withdrawalInputRules(currency, *l10n)) {
        const QString message = rule.validate(texts[std::size_t(rule.input)]);
        if (message.isEmpty()) continue;
        valid = false;
        // A rule's message only says that the text failed, so the kind is worked out from the text
        // itself. Three spaces trim to nothing and count as empty; any other rejected text is
        // filed as tooLong.
        errors_[std::size_t(rule.input)] =
            texts[std::size_t(rule.input)].trimmed().isEmpty() ? InputError::empty : InputError::tooLong;
    }
    showErrors();
    if (!valid) co_return;

    setSubmitting(true);
    // The widget can be destroyed during the await. From there on members may be reached only
    // through this pointer, after testing it.
    QPointer<WithdrawalScreen> self(this);
    // The callback is held here: the form may be gone before it ends.
    const OnSubmit callback = onSubmit_;
    // co_await aside, the catch block must not touch the form either, since it may be gone; the
    // failure is only noted here and shown after the check below.
    bool failed = false;
    try {
        if (callback) co_await callback(composeWithdrawal(currency, texts));
    } catch (...) {
        // A button started this; an exception would end the process or vanish unseen.
        qWarning().noquote() << "[WithdrawalScreen] submit failed:" << exceptionText(std::current_exception());
        failed = true;
    }
    // A destroyed or closing form is left alone: its button is not freed and no failure message is
    // shown, though the log line above is still written.
    if (!self || !self->isStillShown()) co_return;
    self->setSubmitting(false);
    if (failed) {
        if (const auto strings = AppLocalizations::of(self.data()))
            DornMessenger::current().error(self.data(), strings->somethingWentWrong());
    }
}

bool WithdrawalScreen::isMenuOpen() const { return picker_->isMenuOpen(); }

// The picker's own state is compared, so no second flag can drift from it and repeated calls do
// nothing. The room is measured before opening, so that the menu starts with a current limit.
void WithdrawalScreen::setMenuOpen(bool open) {
    if (open == isMenuOpen()) return;
    if (open) {
        measureMenuRoom();
        picker_->openMenu(currencies_, selectedCurrency().code);
    } else {
        picker_->closeMenu();
    }
}

// menuMaxHeight_ is 0 until a measurement succeeds; until then half the window's height serves as
// the limit.
int WithdrawalScreen::menuHeightLimit() const {
    if (menuMaxHeight_ > 0) return int(menuMaxHeight_);
    return window()->height() / 2;
}

void WithdrawalScreen::measureMenuRoom() {
    // A hidden picker has no useful position. A form that is its own window is not measured
    // either, so the limit of half the window stays in force.
    if (!picker_ || !picker_->isVisible() || window() == this) return;
    const QPoint top = picker_->mapTo(window(), QPoint(0, 0));
    // The space from the picker's lower edge to the bottom of the window, less a small margin. In
    // a window 800 high, with the picker at 300 and 48 high, scale 1 leaves 800 - 348 - 8 = 444.
    const qreal room = window()->height() - (top.y() + picker_->height()) - ScreenScale::scale(8);
    // With 80 or less the last good limit is kept, so the menu does not shrink to a sliver.
    // Differences of up to 1 are ignored, which spares placing the menu again for rounding noise.
    if (room > 80 && std::fabs(room - menuMaxHeight_) > 1) {
        menuMaxHeight_ = room;
        picker_->placeMenu();
    }
}

// Adds up the parts outside the scroll area and the full height of the content within it, as if
// nothing had to scroll. In a host window the result is capped at 85 percent of its height, so
// 1000 allows 850 and the rest scrolls. As its own window the form is not capped, since the limit
// would then depend on its own height.
int WithdrawalScreen::heightForWidth(int width) const {
    auto *column = static_cast<QBoxLayout *>(layout());
    int chrome = 0;
    for (int i = 0; i < column->count(); ++i) {
        QLayoutItem *item = column->itemAt(i);
        // The scroll area's own size hint does not give the full height of its content, so the
        // body is measured separately below.
        if (item->widget() == scroll_) continue;
        chrome += item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
    }
    QLayout *body = scroll_->widget()->layout();
    const int bodyHeight = body->hasHeightForWidth() ? body->totalHeightForWidth(width) : body->totalSizeHint().height();
    const int total = chrome + bodyHeight;
    if (window() == this) return total;
    return std::min(total, int(std::floor(window()->height() * 0.85)));
}

QSize WithdrawalScreen::sizeHint() const {
    // Before the first layout there may be no width yet, so the panel's maximum stands in for it.
    const int w = width() > 0 ? width() : ModalPanel::kMaxWidth;
    return {w, heightForWidth(w)};
}

void WithdrawalScreen::paintEvent(QPaintEvent *) { paintPanelSheet(this); }

void WithdrawalScreen::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (ModalPanel *panel = ModalPanel::of(this)) {
        // The menu lives over the window; it goes when the panel starts to close.
        if (!panelHooked_) connect(panel, &ModalPanel::closed, this, [this] { setMenuOpen(false); });
        panelHooked_ = true;
    }
    measureMenuRoom();
}

// When the form moves, the picker keeps its position within its parent and sends no event, so the
// measurement is started from here.
void WithdrawalScreen::moveEvent(QMoveEvent *event) {
    QWidget::moveEvent(event);
    measureMenuRoom();
}

void WithdrawalScreen::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    measureMenuRoom();
}

bool WithdrawalScreen::eventFilter(QObject *watched, QEvent *event) {
    // Only watches: the event goes on to the base class and is not consumed, so the picker still
    // handles its own move or resize.
    if (watched == picker_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) measureMenuRoom();
    return QWidget::eventFilter(watched, event);
}

}  // namespace orvo
