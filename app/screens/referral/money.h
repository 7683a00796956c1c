#pragma once

#include <QtCore/QString>

namespace orvo {

// An amount of minor units (hundredths of the wallet currency) as the screens show it:
// the process-wide prefix of the language in force, then the amount in major units with
// exactly two decimals and no grouping. The prefix is read at every call, so a text made
// before a change of language keeps the old prefix until it is made again.
QString formatMoney(double amount);

// The prefix formatMoney puts in front ("A$" for English).
QString currencyPrefix();
// The label of the wallet currency in the language in force ("AUD" for English).
QString currencyLabel();

}  // namespace orvo
