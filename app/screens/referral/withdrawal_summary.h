#pragma once

// The withdrawal form's summary card: the balance, the deductions, and roughly what
// arrives.

#include "app/screens/referral/wallet_widgets.h"

namespace orvo {

class AppLocalizations;
class GlyphIcon;
struct ThemeData;

class WithdrawalSummary : public wallet_ui::TintedBox {
public:
    WithdrawalSummary();

    void setTexts(const AppLocalizations &l10n);
    // balance and fee in minor units; feePercent the conversion fee; received in major
    // units of the wallet currency.
    void setValues(qint64 balance, qint64 fee, const QString &code, double feePercent, double received);
    void applyTheme(const ThemeData &t);

private:
    GlyphIcon *icon_;
    QLabel *title_;
    wallet_ui::AmountLine balance_;
    wallet_ui::AmountLine fee_;
    QLabel *badge_;
    wallet_ui::AmountLine conversion_;
    wallet_ui::Rule *rule_;
    wallet_ui::AmountLine received_;
    wallet_ui::TintedBox *note_;
    GlyphIcon *noteIcon_;
    QLabel *noteText_;
};

}  // namespace orvo
