/*
 * Turns the account holder's loosely typed referral figures into the cards of the rewards tab.
 * redraw() gathers those figures in a TierInputs, buildTierView() reduces them to a TierView
 * without touching a widget, and the card constructors lay that view out, so the rules about tiers
 * and thresholds sit in one function and the cards take its results as they are. The JSON may lack
 * a key or hold another type; the helpers at the top turn such cases into empty results that the
 * callers replace with defaults or leave out. Levels count from 0 in the code but from 1 in object
 * names, colours and the statistics.
 */
#include "app/screens/referral/referral_tiers.h"

#include "app/l10n/app_localizations.h"
#include "app/screens/referral/money.h"
#include "app/screens/referral/referral_cards.h"
#include "app/service/holder/api_provider.h"
#include "app/shell/screen_scale.h"
#include "app/shell/theme.h"

#include <nlohmann/json.hpp>

#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace orvo {

namespace {

using Json = nlohmann::ordered_json;

const Glyph kPeople{Glyph::materialIcons, 0xE7FB};
const Glyph kGroups{Glyph::materialIcons, 0xF233};
const Glyph kHandshake{Glyph::materialIcons, 0xEBCB};
const Glyph kGlobe{Glyph::materialIcons, 0xE80B};

// Accepts an integer, or a float without a fraction, so 12 and 12.0 both give 12 while 12.5, a
// string or null gives nothing. The callers choose the fallback: 0 for rates and earnings, 50 for
// required members.
std::optional<qint64> wholeNumber(const Json &value) {
    if (value.is_number_integer()) return value.get<qint64>();
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // Infinity equals its own truncation, so the comparison alone would let it through to a
        // conversion that is undefined.
        if (std::isfinite(d) && d == std::trunc(d)) return qint64(d);
    }
    return std::nullopt;
}

// JSON object keys are text, so the level numbers in the statistics have to be parsed: "2" gives
// 2, while "2.5" or "total" gives nothing.
std::optional<qint64> wholeText(const std::string &text) {
    bool ok = false;
    const qint64 n = QString::fromStdString(text).toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

// Returns a pointer into the caller's document, not a copy, so it is valid only while that
// document lives. A null map, a value that is not an object and an absent key give nullptr. A key
// that is present with a JSON null gives a non-null pointer, so the type of the result still has
// to be checked.
const Json *field(const JsonValue &map, const char *key) {
    if (!map || !map->is_object()) return nullptr;
    const auto it = map->find(key);
    return it == map->end() ? nullptr : &*it;
}

// The same lookup for a value nested inside a document, as the threshold object is.
const Json *field(const Json &map, const char *key) {
    if (!map.is_object()) return nullptr;
    const auto it = map.find(key);
    return it == map.end() ? nullptr : &*it;
}

// Levels past the fifth have no wording of their own and reuse the direct-referral text with a
// number: index 5 ends in " L6".
QString levelName(int index, const AppLocalizations &s) {
    switch (index) {
    case 0: return s.directReferral();
    case 1: return s.secondaryReferral();
    case 2: return s.tertiaryReferral();
    case 3: return s.quaternaryReferral();
    case 4: return s.quinaryReferral();
    default: return s.directReferral() + QStringLiteral(" L") + QString::number(index + 1);
    }
}

Glyph levelIcon(int index) {
    switch (index) {
    case 0: return Glyph::personOutline;
    case 1: return kPeople;
    case 2: return kGroups;
    case 3: return kHandshake;
    default: return kGlobe;
    }
}

}  // namespace

// The position of a row matters: TierView::presentation indexes it, 0 for tier 1 up to 4 for tier
// 5. The icon strings have to match those tested in tierIcon(), or the tier falls back to the
// star. As a function-local static the table is built on first use, and the returned reference
// stays valid until the program ends.
const std::array<TierPresentation, 5> &tierPresentationTable() {
    static const std::array<TierPresentation, 5> table = {{
        {"Bronze", "workspace_premium", QColor(0x8B, 0x69, 0x14)},
        {"Silver", "military_tech", QColor(0x60, 0x7D, 0x8B)},
        {"Gold", "emoji_events", QColor(0xD4, 0xAF, 0x37)},
        {"Platinum", "stars", QColor(0x9C, 0x27, 0xB0)},
        {"Diamond", "diamond", QColor(0x00, 0xBC, 0xD4)},
    }};
    return table;
}

Glyph tierIcon(const QString &iconName) {
    if (iconName == QLatin1String("workspace_premium")) return Glyph::workspacePremium;
    if (iconName == QLatin1String("military_tech")) return {Glyph::materialIcons, 0xEA3F};
    if (iconName == QLatin1String("emoji_events")) return {Glyph::materialIcons, 0xEA23};
    if (iconName == QLatin1String("stars")) return {Glyph::materialIcons, 0xE8D0};
    if (iconName == QLatin1String("diamond")) return {Glyph::materialIcons, 0xEAD3};
    return Glyph::star;  // as a medal
}

// Case counts, so "gold" is shown as it came. The empty name that buildTierView() leaves when the
// next row has no text under "name" passes through as well.
QString localizedTierName(const QString &name, const AppLocalizations &s) {
    if (name == QLatin1String("Bronze")) return s.tierBronze();
    if (name == QLatin1String("Silver")) return s.tierSilver();
    if (name == QLatin1String("Gold")) return s.tierGold();
    if (name == QLatin1String("Platinum")) return s.tierPlatinum();
    if (name == QLatin1String("Diamond")) return s.tierDiamond();
    return name;
}

// in.tier counts from 1 and tierIndex from 0. With tier 3 and five filled rows, the current row is
// rows[2], the next one is rows[3], at most three levels are listed and the progress card is
// shown.
TierView buildTierView(const TierInputs &in, const AppLocalizations &strings) {
    TierView view;
    // The sum covers every level in the map, also those above the user's tier, so it can exceed
    // the sum of the rows shown.
    for (int v : in.membersByLevel) view.totalMembers += v;
    if (const Json *earned = field(in.stats, "total_earned")) view.totalEarned = wholeNumber(*earned).value_or(0);
    view.empty = in.rows.empty();
    // Without rows there is no last row to fall back on, and rows.back() on an empty vector is
    // undefined. The two totals are already set by now; the rest keeps the defaults of TierView.
    if (view.empty) return view;

    // A tier outside 1 to 5 is pulled to the nearest end, and a list shorter than the tier falls
    // back to its last row: tier 5 with three rows gives index 4, which is not below 3, so rows[2]
    // is used.
    const int tierIndex = std::clamp(in.tier - 1, 0, 4);
    const JsonValue &current = tierIndex < int(in.rows.size()) ? in.rows[std::size_t(tierIndex)] : in.rows.back();
    std::vector<int> rates;
    const Json *direct = field(current, "direct_commission");
    // The direct rate is pushed even when it is absent, because the position in this list is the
    // level. The indirect rates follow from rates[1], and one that cannot be read becomes 0
    // instead of moving the later ones down a level.
    rates.push_back(direct ? int(wholeNumber(*direct).value_or(0)) : 0);
    if (const Json *indirect = field(current, "indirect_commission"); indirect && indirect->is_array())
        for (const Json &rate : *indirect) rates.push_back(int(wholeNumber(rate).value_or(0)));

    // A key or value that is not a whole number cannot name a distance or an amount; it is
    // left out rather than blanking the statistics.
    QMap<qint64, qint64> byDistance;
    if (const Json *map = field(in.stats, "by_distance"); map && map->is_object())
        for (auto it = map->begin(); it != map->end(); ++it) {
            const auto key = wholeText(it.key());
            // A null amount is stored as 0, while a text or fractional amount drops the entry. The
            // rows show 0 for both, since a distance that is not in the map also reads as 0.
            const auto value = it.value().is_null() ? std::optional<qint64>(0) : wholeNumber(it.value());
            if (key && value) byDistance.insert(*key, *value);
        }

    // Both limits apply: four rates at tier 2 give two rows, and two rates at tier 4 give two as
    // well. in.tier is used unclamped here, so tier 0 lists no level.
    for (int i = 0; i < int(rates.size()) && i < in.tier; ++i) {
        LevelEntry entry;
        entry.index = i;
        entry.name = levelName(i, strings);
        entry.members = in.membersByLevel.value(i, 0);
        entry.newThisMonth = in.newByLevel.value(i, 0);
        // Members are keyed from 0 but the statistics from 1: the row with index 2 reads its
        // members under 2 and its commission under 3.
        entry.commissionCents = byDistance.value(i + 1, 0);
        entry.commissionRate = rates[std::size_t(i)];
        entry.icon = levelIcon(i);
        entry.color = ReferralPage::levelColor(i + 1);
        view.levels.push_back(entry);
    }

    // Stays null when the current row is the last one; the requirements then keep their defaults
    // and the progress card stays hidden.
    const JsonValue next =
        tierIndex + 1 < int(in.rows.size()) ? in.rows[std::size_t(tierIndex + 1)] : JsonValue();
    if (next) {
        if (const Json *name = field(next, "name"); name && name->is_string())
            view.nextName = QString::fromStdString(name->get<std::string>());
        const Json *threshold = field(next, "threshold");
        // The threshold is either an object with a member count and a commission, or a bare
        // number. A bare number is read as the member count and leaves requiredCommission at its
        // default of 50000. Inside the object, an entry that is absent or unreadable falls back to
        // 50 members or 50000.
        if (threshold && threshold->is_object()) {
            const Json *member = field(*threshold, "member");
            const Json *commission = field(*threshold, "commission");
            view.requiredMembers = member ? int(wholeNumber(*member).value_or(50)) : 50;
            view.requiredCommission = commission && commission->is_number() ? commission->get<double>() : 50000;
        } else if (threshold) {
            view.requiredMembers = int(wholeNumber(*threshold).value_or(50));
        }
    }
    // Tier 1 gets no card, and neither does a tier at or past the number of rows. With five filled
    // rows the card appears for tiers 2, 3 and 4.
    view.showProgress = in.tier > 1 && in.tier < int(in.rows.size()) && bool(next);
    // tierIndex + 1 is the table position of the next tier. The cap matters at tier 5, where the
    // sum is 5 and would lie outside the five entries.
    view.presentation = std::min(tierIndex + 1, 4);
    view.membersMet = view.totalMembers >= view.requiredMembers;
    // The two amounts are compared without conversion, so the threshold and total_earned have to
    // be in the same unit.
    view.commissionMet = view.requiredCommission <= double(view.totalEarned);
    // The division is done in double, since in whole numbers 30 of 50 would give 0 instead of 0.6.
    // A requirement of 0 or less counts as full, which also avoids dividing by zero, and 80 of 50
    // stops at 1.0.
    view.membersFill =
        view.requiredMembers <= 0 ? 1.0 : std::clamp(double(view.totalMembers) / view.requiredMembers, 0.0, 1.0);
    view.commissionFill = view.requiredCommission <= 0
                              ? 1.0
                              : std::clamp(double(view.totalEarned) / view.requiredCommission, 0.0, 1.0);
    return view;
}

// ---- The cards

namespace {

const Glyph kPersonAdd{Glyph::materialIcons, 0xE7FE};
const Glyph kDollar{Glyph::materialIcons, 0xE227};
const Glyph kCelebration{Glyph::materialIcons, 0xEA65};

// QProgressBar takes whole steps, so a fill from 0 to 1 is spread over 1000 of them: 0.6 becomes
// 600.
QProgressBar *bar(double fill, const QColor &colour, const QColor &track) {
    auto *progress = new QProgressBar;
    progress->setRange(0, 1000);
    progress->setValue(int(std::lround(fill * 1000)));
    progress->setTextVisible(false);
    progress->setFixedHeight(int(ScreenScale::scale(8)));
    // The first arg() call fills %1 and %2 together and the second fills both uses of %3. HexArgb
    // keeps the alpha, without which a translucent track would be drawn solid.
    progress->setStyleSheet(QStringLiteral("QProgressBar { background: %1; border: none; border-radius: %3px; }"
                                           "QProgressBar::chunk { background: %2; border-radius: %3px; }")
                                .arg(track.name(QColor::HexArgb), colour.name(QColor::HexArgb))
                                .arg(int(ScreenScale::scale(4))));
    return progress;
}

CardLook levelLook(const LevelEntry &entry, bool highlighted, const ColorScheme &scheme) {
    CardLook look{scheme.surface, highlighted ? withOpacity(entry.color, 0.3) : withOpacity(scheme.outline, 0.1),
                  highlighted ? 2.0 : 1.0, 16};
    look.shadow = true;
    return look;
}

// TierProgressCard calls this in its initializer list, before its body runs. The index is not
// checked here; for a view with rows, buildTierView() keeps it between 1 and 4.
QColor nextTierColour(const TierView &view) { return tierPresentationTable()[std::size_t(view.presentation)].color; }

}  // namespace

// Colours and texts are taken once, at construction. redraw() makes new cards instead of updating
// existing ones, and the same holds for the two cards below.
FirstPaymentBonusBanner::FirstPaymentBonusBanner(int percent, const ColorScheme &scheme, const AppLocalizations &strings)
    : CardBox({diagonalGradient(withOpacity(scheme.primary, 0.18), withOpacity(scheme.primary, 0.06)),
               withOpacity(scheme.primary, 0.35), 1, 16}) {
    setObjectName(QStringLiteral("referral-first-payment"));
    auto *row = new QHBoxLayout(this);
    setMargins(row, 16);
    row->setSpacing(int(ScreenScale::scale(14)));
    auto *iconSquare = card(QStringLiteral("referral-first-payment-icon"), {withOpacity(scheme.primary, 0.18), {}, 0, 12});
    auto *iconRow = new QHBoxLayout(iconSquare);
    setMargins(iconRow, 10);
    iconRow->addWidget(cardGlyph(kCelebration, scheme.primary, 24), 0, Qt::AlignCenter);
    row->addWidget(iconSquare, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    auto *titleLine = new QHBoxLayout;
    titleLine->addWidget(cardText(strings.firstPaymentBonus(), scheme.onSurface, 15, 700, true), 1);
    titleLine->addWidget(chip(QString::number(percent) + QLatin1Char('%'), scheme.onPrimary, scheme.primary, 12, 8, 8));
    texts->addLayout(titleLine);
    texts->addWidget(cardText(strings.earnUpTo(percent), withOpacity(scheme.onSurface, 0.75), 13, 400, true));
    row->addLayout(texts, 1);
}

ReferralLevelRow::ReferralLevelRow(const LevelEntry &entry, bool highlighted, const ColorScheme &scheme,
                                   const AppLocalizations &strings)
    : CardBox(levelLook(entry, highlighted, scheme)) {
    // The index counts from 0 and the object names from 1, so the first row is "referral-level-1"
    // and its chip "referral-level-1-rate".
    const QString key = QStringLiteral("referral-level-%1").arg(entry.index + 1);
    setObjectName(key);
    auto *inner = new QVBoxLayout(this);
    setMargins(inner, 20);
    inner->setSpacing(int(ScreenScale::scale(16)));
    auto *top = new QHBoxLayout;
    top->setSpacing(int(ScreenScale::scale(12)));
    top->addWidget(tintedGlyphCircle(entry.icon, entry.color, 22, 42));
    top->addWidget(cardText(entry.name, scheme.onSurface, 15, 700, true), 1);
    auto *rate = chip(QString::number(entry.commissionRate) + QLatin1Char('%'), entry.color,
                      withOpacity(entry.color, 0.1), 13, 10, 10);
    rate->setObjectName(key + QStringLiteral("-rate"));
    top->addWidget(rate);
    inner->addLayout(top);
    auto *figures = new QHBoxLayout;
    // Appends one column to the figures row. The equal stretch lets the three columns share the
    // width whatever the length of their numbers.
    const auto figure = [&](const Glyph &icon, const QString &value, const QColor &valueColour, const QString &label) {
        auto *col = new QVBoxLayout;
        col->setSpacing(2);
        col->addWidget(cardGlyph(icon, withOpacity(scheme.onSurface, 0.5), 18), 0, Qt::AlignHCenter);
        col->addWidget(cardText(value, valueColour, 15, 700, true), 0, Qt::AlignHCenter);
        col->addWidget(cardText(label, withOpacity(scheme.onSurface, 0.5), 11, 400, true), 0, Qt::AlignHCenter);
        figures->addLayout(col, 1);
    };
    figure(kPeople, QString::number(entry.members), scheme.onSurface, strings.totalMembers());
    figure(kPersonAdd, QLatin1Char('+') + QString::number(entry.newThisMonth), ReferralPage::earningsGreen,
           strings.newThisMonth());
    figure(kDollar, formatMoney(double(entry.commissionCents)), scheme.onSurface, strings.commissionLabel());
    inner->addLayout(figures);
}

TierProgressCard::TierProgressCard(const TierView &view, const ColorScheme &scheme, const AppLocalizations &strings)
    : CardBox({scheme.surface, withOpacity(nextTierColour(view), 0.3), 1, 16}) {
    setObjectName(QStringLiteral("referral-tier-progress"));
    const TierPresentation &p = tierPresentationTable()[std::size_t(view.presentation)];
    const QColor c = p.color;
    const QColor green = ReferralPage::earningsGreen;
    auto *inner = new QVBoxLayout(this);
    setMargins(inner, 20);
    inner->setSpacing(int(ScreenScale::scale(12)));
    auto *head = new QHBoxLayout;
    head->setSpacing(int(ScreenScale::scale(12)));
    head->addWidget(tintedGlyphCircle(tierIcon(QString::fromLatin1(p.icon)), c, 26, 48));
    auto *titles = new QVBoxLayout;
    auto *name = cardText(localizedTierName(view.nextName, strings), c, 16, 700, true);
    name->setObjectName(QStringLiteral("referral-next-tier"));
    titles->addWidget(name);
    titles->addWidget(cardText(strings.upgradeTierForMoreLevels(), withOpacity(scheme.onSurface, 0.5), 12, 400, true));
    head->addLayout(titles, 1);
    inner->addLayout(head);
    // Builds one box and appends it to the card, so the order of the calls is the order on screen.
    // The key names the box and, with "-value" added, its figure. met adds the check and turns the
    // box and label green, while the caller picks the colours of the figure and the bar; the
    // commission bar is green even before it is met.
    const auto requirement = [&](const QString &key, const QString &label, const QString &value, bool met,
                                 const QColor &valueColour, double fill, const QColor &fillColour) {
        auto *b = card(key, met ? CardLook{withOpacity(green, 0.1), withOpacity(green, 0.3), 1, 12}
                                : CardLook{withOpacity(scheme.surfaceContainer, 0.05), {}, 0, 12});
        auto *col = new QVBoxLayout(b);
        setMargins(col, 12);
        col->setSpacing(int(ScreenScale::scale(8)));
        auto *line = new QHBoxLayout;
        if (met) line->addWidget(cardGlyph(Glyph::checkCircle, green, 16));
        line->addWidget(cardText(label, met ? green : withOpacity(scheme.onSurface, 0.7), 13, 600, true), 1);
        auto *v = cardText(value, valueColour, 13, 700);
        v->setObjectName(key + QStringLiteral("-value"));
        line->addWidget(v);
        col->addLayout(line);
        col->addWidget(bar(fill, fillColour, withOpacity(scheme.surfaceContainer, 0.1)));
        inner->addWidget(b);
    };
    requirement(QStringLiteral("referral-members-box"), strings.membersLabel(),
                QString::number(view.totalMembers) + QStringLiteral(" / ") + QString::number(view.requiredMembers),
                view.membersMet, view.membersMet ? green : c, view.membersFill,
                view.membersMet ? green : withOpacity(c, 0.7));
    auto *orLine = new QHBoxLayout;
    const auto rule = [&] {
        auto *r = new QFrame;
        r->setFixedHeight(1);
        r->setStyleSheet(QStringLiteral("background: %1;").arg(withOpacity(scheme.surfaceContainer, 0.2).name(QColor::HexArgb)));
        return r;
    };
    orLine->addWidget(rule(), 1);
    orLine->addWidget(cardText(QStringLiteral("OR"), withOpacity(scheme.onSurface, 0.5), 12, 700, true));
    orLine->addWidget(rule(), 1);
    inner->addLayout(orLine);
    requirement(QStringLiteral("referral-commission-box"), strings.commissionLabel(),
                formatMoney(double(view.totalEarned)) + QStringLiteral(" / ") + formatMoney(view.requiredCommission),
                view.commissionMet, view.commissionMet ? green : ReferralPage::earningsGreenDark, view.commissionFill,
                green);
}

// ---- The page

ReferralTiersTab::ReferralTiersTab(ReferralScreenState *screen, QWidget *parent) : ReferralPage(screen, parent) {
    pageColumn(this, 20, 12);
}

void ReferralTiersTab::redraw() {
    const auto in = beginRebuild(this, screen_->account());
    if (!in) return;
    ApiProvider *account = in->account;
    const auto &strings = in->strings;
    const ColorScheme &scheme = *in->scheme;
    QVBoxLayout *column = in->column;

    // The banner goes in ahead of the check for tier rows, so it is shown even when the list of
    // tiers is empty.
    if (const auto percent = account->firstCommissionPercent())
        column->addWidget(new FirstPaymentBonusBanner(*percent, scheme, *strings));

    TierInputs inputs;
    inputs.tier = account->referralTier();
    inputs.rows = account->referralTiers();
    inputs.membersByLevel = account->downlineCountsByLevel();
    inputs.newByLevel = account->newDownlineThisMonth();
    inputs.stats = account->commissionStats();
    const TierView view = buildTierView(inputs, *strings);

    if (view.empty) {
        auto *empty = cardText(strings->serverReturnedEmptyResponse(), withOpacity(scheme.onSurface, 0.6), 14, 400, true);
        empty->setObjectName(QStringLiteral("referral-tiers-empty"));
        empty->setAlignment(Qt::AlignCenter);
        const int margin = int(ScreenScale::scale(32));
        empty->setContentsMargins(margin, margin, margin, margin);
        column->addWidget(empty);
        column->addStretch();
        return;
    }

    for (const LevelEntry &entry : view.levels)
        column->addWidget(new ReferralLevelRow(entry, entry.index == 0, scheme, *strings));

    if (view.showProgress) column->addWidget(new TierProgressCard(view, scheme, *strings));
    // The stretch takes up the height left over, which keeps the cards at the top at their own
    // height.
    column->addStretch();
}

}  // namespace orvo
