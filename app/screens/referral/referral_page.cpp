/*
 * Holds the colours shared by the referral pages and maps levels 1 to 5 to greens that grow
 * lighter with each level.
 */
#include "app/screens/referral/referral_page.h"

namespace orvo {

const std::array<QColor, 5> ReferralPage::levelColors = {QColor(0x07, 0x5A, 0x4C), QColor(0x13, 0x79, 0x5B),
                                                         QColor(0x15, 0x9E, 0x9A), QColor(0x3B, 0xBF, 0xB2),
                                                         QColor(0x79, 0xD7, 0xCC)};
const QColor ReferralPage::earningsGreen(0x4C, 0xAF, 0x50);
const QColor ReferralPage::earningsGreenDark(0x38, 0x8E, 0x3C);
const QColor ReferralPage::levelGrey(0x9E, 0x9E, 0x9E);

QColor ReferralPage::levelColor(int level) {
    // Level 1 reads index 0 and level 5 index 4.
    if (level >= 1 && level <= int(levelColors.size())) return levelColors[std::size_t(level - 1)];
    return levelGrey;
}

}  // namespace orvo
