#pragma once

// What the withdrawal form shows in place of its details for a currency that is not paid
// out yet: the currency, "Coming soon" and a word on choosing another.

#include "app/screens/referral/wallet_widgets.h"

namespace orvo {

class AppLocalizations;
class GlyphIcon;
struct ThemeData;
struct WithdrawalCurrency;

class UnsupportedCurrencyPanel : public wallet_ui::TintedBox {
public:
    UnsupportedCurrencyPanel();

    void setCurrency(const WithdrawalCurrency &currency);
    void setTexts(const AppLocalizations &l10n);
    void applyTheme(const ThemeData &t);

private:
    GlyphIcon *icon_;
    QLabel *currency_;
    QLabel *title_;
    QLabel *text_;
};

}  // namespace orvo
