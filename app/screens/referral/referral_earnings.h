#pragma once

#include "app/screens/referral/referral_cards.h"
#include "app/screens/referral/referral_page.h"

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <memory>
#include <vector>

namespace orvo {

class AppLocalizations;
using JsonValue = std::shared_ptr<const nlohmann::ordered_json>;

// The downline's members of all levels, each with "distance" = its level + 1 (whatever
// distance it carried), by commission from the highest, at most ten. Members of equal
// commission keep their order (level first, then their place in it).
struct DownlineRanking : std::vector<nlohmann::ordered_json> {};
DownlineRanking rankDownline(const JsonValue &downline);

// "5 Mar 2025": the day, the language's month abbreviation and the year of the date as
// written; a time with a zone gives its UTC date. A text that is no date comes back as is.
QString formatCommissionDate(const QString &text, const AppLocalizations &strings);

// "D1" … "D3" from the catalogue, "D<n>" for any other distance.
QString commissionDistanceLabel(qint64 distance, const AppLocalizations &strings);

// "month" gives "Month", "year" "Year".
QString commissionPeriodLabel(const QString &period, const AppLocalizations &strings);

// One member of the ranking ("referral-downline-row-<position>"): the position in a circle
// of its level's colour, its referrals and its commission.
class DownlineRow : public QWidget {
public:
    DownlineRow(std::size_t position, const nlohmann::ordered_json &member, const ColorScheme &scheme);
};

// The commission of this month or in total, by the period picker ("referral-stats");
// picking a period runs onPeriod with "month" or "year".
class CommissionStatsCard : public CardBox {
public:
    CommissionStatsCard(qint64 amount, bool month, const AppLocalizations &strings,
                        std::function<void(const QString &period)> onPeriod);
};

// One commission of the history ("referral-history-row-<n>"): its distance, date and amount.
class CommissionEntryRow : public CardBox {
public:
    CommissionEntryRow(std::size_t index, const nlohmann::ordered_json &entry, const ColorScheme &scheme,
                       const AppLocalizations &strings);
};

// The commission history ("referral-history"): its count and the first ten entries, or a
// note that there are none.
class CommissionHistoryCard : public CardBox {
public:
    CommissionHistoryCard(const std::vector<JsonValue> &history, const ColorScheme &scheme,
                          const AppLocalizations &strings);
};

// The network tab: the top of the downline by commission.
class DownlineTab : public ReferralPage {
    Q_OBJECT

public:
    explicit DownlineTab(ReferralScreenState *screen, QWidget *parent = nullptr);
    void redraw() override;
};

// The earnings tab: the statistics card with its period picker and the history.
class CommissionsTab : public ReferralPage {
    Q_OBJECT

public:
    explicit CommissionsTab(ReferralScreenState *screen, QWidget *parent = nullptr);
    void redraw() override;
};

}  // namespace orvo
