#pragma once

// The withdrawal form's currency picker: the anchor that shows the selected currency, and
// the menu of all currencies that floats over the window under it while it is open.

#include "app/screens/referral/wallet_widgets.h"
#include "app/screens/referral/withdrawal_currencies.h"

#include <QtCore/QPointer>

#include <functional>
#include <vector>

namespace orvo {

class CurrencyMenu;

class CurrencyPicker : public wallet_ui::HoverButton {
public:
    // heightLimit gives the height the open menu may take now; onPick runs when a row of
    // the menu is tapped, with its code.
    CurrencyPicker(std::function<int()> heightLimit, std::function<void(const QString &code)> onPick);
    ~CurrencyPicker() override;

    // The anchor's text: the code and the name of the selection.
    void setCurrency(const WithdrawalCurrency &currency);

    bool isMenuOpen() const { return !menu_.isNull(); }
    // Opens the menu over the window, listing the currencies in order with the one whose
    // code is selected highlighted and scrolled into view.
    void openMenu(const std::vector<WithdrawalCurrency> &currencies, const QString &selected);
    void closeMenu();
    // Puts the open menu back under the anchor, as high as the limit now allows.
    void placeMenu();

    int menuHeightLimit() const { return heightLimit_(); }
    void pick(const QString &code) { onPick_(code); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::function<int()> heightLimit_;
    std::function<void(const QString &)> onPick_;
    QPointer<CurrencyMenu> menu_;
};

}  // namespace orvo
