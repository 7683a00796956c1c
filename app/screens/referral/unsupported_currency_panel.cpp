/*
 * Lays out a centred icon above three lines of text in a tinted box, as a notice about one
 * currency. The constructor creates the labels without text or colours; setCurrency(), setTexts()
 * and applyTheme() fill them independently, so the owner can call them in any order and repeat one
 * when only its part changes.
 */
#include "app/screens/referral/unsupported_currency_panel.h"

#include "app/screens/referral/withdrawal_currencies.h"

#include "app/l10n/app_localizations.h"
#include "app/shell/glyph.h"
#include "app/shell/kit_support.h"
#include "app/shell/screen_scale.h"
#include "app/shell/text_label.h"
#include "app/shell/theme.h"

#include <QtWidgets/QVBoxLayout>

namespace orvo {

using namespace wallet_ui;

UnsupportedCurrencyPanel::UnsupportedCurrencyPanel() : TintedBox(16) {
    setObjectName(QStringLiteral("withdraw-unsupported"));
    auto *column = new QVBoxLayout(this);
    const int pad = scaledPx(24);
    column->setContentsMargins(pad, pad, pad, pad);
    column->setSpacing(scaledPx(10));
    icon_ = new GlyphIcon(Glyph::info, ScreenScale::icon(40));
    column->addWidget(icon_, 0, Qt::AlignHCenter);
    currency_ = plainLabel(16, 700, true);
    currency_->setObjectName(QStringLiteral("withdraw-unsupported-currency"));
    title_ = plainLabel(15, 600, true);
    title_->setObjectName(QStringLiteral("withdraw-unsupported-title"));
    text_ = plainLabel(13, 400, true);
    text_->setObjectName(QStringLiteral("withdraw-unsupported-text"));
    // The labels share alignment and are added in the order listed, which is their order from top
    // to bottom below the icon.
    for (QLabel *label : {currency_, title_, text_}) {
        label->setAlignment(Qt::AlignHCenter);
        column->addWidget(label);
    }
}

// Only the first line depends on the currency; a code "ABC" with the name "Example" reads "ABC -
// Example".
void UnsupportedCurrencyPanel::setCurrency(const WithdrawalCurrency &currency) {
    currency_->setText(currency.code + QStringLiteral(" - ") + currency.currencyName);
}

void UnsupportedCurrencyPanel::setTexts(const AppLocalizations &l10n) {
    title_->setText(l10n.comingSoon());
    text_->setText(l10n.wereWorkingToSupportThis());
}

void UnsupportedCurrencyPanel::applyTheme(const ThemeData &t) {
    const ColorScheme &s = t.scheme;
    // Fill and border are both faint tints of the text colour, so they follow the theme without
    // colours of their own.
    setColours(withOpacity(s.onSurface, 0.04), withOpacity(s.onSurface, 0.10));
    icon_->setColour(t.mutedText);
    setTextColour(currency_, s.onSurface);
    setTextColour(title_, s.primary);
    setTextColour(text_, t.mutedText);
}

}  // namespace orvo
