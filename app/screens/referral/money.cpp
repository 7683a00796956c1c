#include "app/screens/referral/money.h"

#include "app/shell/currency.h"

#include <cmath>

namespace orvo {

QString currencyPrefix() { return Currency::audPrefix; }

QString currencyLabel() { return Currency::audLabel; }

QString formatMoney(double amount) {
    if (!std::isfinite(amount)) amount = 0;
    // Whole minor units first, half away from zero, so no binary fraction of the
    // quotient can round a half the wrong way.
    const double cents = std::round(amount);
    const bool negative = std::signbit(amount) && amount != 0;
    const double magnitude = std::fabs(cents);
    const double whole = std::floor(magnitude / 100);
    const int fraction = int(magnitude - whole * 100);
    QString text = currencyPrefix();
    if (negative) text += QLatin1Char('-');
    text += QString::number(whole, 'f', 0);
    text += QLatin1Char('.');
    text += QStringLiteral("%1").arg(fraction, 2, 10, QLatin1Char('0'));
    return text;
}

}  // namespace orvo
