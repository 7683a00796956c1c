#pragma once

#include "app/screens/referral/referral_screen.h"

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <vector>

namespace orvo {

class AppLocalizations;
using JsonValue = std::shared_ptr<const nlohmann::ordered_json>;

// The downline's members of all levels, each with "distance" = its level + 1 (whatever
// distance it carried), by commission from the highest, at most ten. Members of equal
// commission keep their order (level first, then their place in it).
std::vector<nlohmann::ordered_json> rankDownline(const JsonValue &downline);

// "5 Mar 2025": the day, the language's month abbreviation and the year of the date as
// written; a time with a zone gives its UTC date. A text that is no date comes back as is.
QString formatCommissionDate(const QString &text, const AppLocalizations &strings);

// "D1" … "D3" from the catalogue, "D<n>" for any other distance.
QString commissionDistanceLabel(qint64 distance, const AppLocalizations &strings);

// "month" gives "Month", "year" "Year".
QString commissionPeriodLabel(const QString &period, const AppLocalizations &strings);

// The network tab: the top of the downline by commission.
class DownlineTab : public ReferralPage {
    Q_OBJECT

public:
    explicit DownlineTab(ReferralScreen *screen, QWidget *parent = nullptr);
    void redraw() override;
};

// The earnings tab: the statistics card with its period picker and the history.
class CommissionsTab : public ReferralPage {
    Q_OBJECT

public:
    explicit CommissionsTab(ReferralScreen *screen, QWidget *parent = nullptr);
    void redraw() override;
};

}  // namespace orvo
