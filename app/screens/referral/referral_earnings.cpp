/*
 * Turns the account's referral data into two tab pages: a ranking of the downline, and the
 * commission totals with their history. On redraw a tab empties its column through beginRebuild,
 * reads the account afresh and builds new cards, so no view is updated in place. The chosen period
 * lives in the screen: a pick is passed there, and the next redraw reads it back. Numbers are read
 * leniently and dates fall back to their own text, so an odd record still gets a row.
 */
#include "app/screens/referral/referral_earnings.h"

#include "app/l10n/app_localizations.h"
#include "app/screens/referral/money.h"
#include "app/screens/referral/referral_cards.h"
#include "app/service/holder/api_provider.h"
#include "app/shell/glyph.h"
#include "app/shell/pill_picker.h"
#include "app/shell/screen_scale.h"
#include "app/shell/theme.h"

#include <nlohmann/json.hpp>

#include <QtCore/QDateTime>
#include <QtCore/QRegularExpression>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace orvo {

namespace {

using Json = nlohmann::ordered_json;

// Amounts and counts are whole numbers; a fraction is cut toward zero, anything else is 0.
qint64 whole(const Json &map, const char *key, qint64 fallback) {
    // The caller picks the fallback for a missing key, a value that is not a number or a fraction
    // that is not finite: amounts use 0, a distance uses 1. A fraction loses its decimals, so 12.9
    // gives 12 and -12.9 gives -12, while the text "12" gives the fallback.
    if (!map.is_object()) return fallback;
    const auto it = map.find(key);
    if (it == map.end() || !it->is_number()) return fallback;
    if (it->is_number_integer()) return it->get<qint64>();
    const double d = it->get<double>();
    return std::isfinite(d) ? qint64(std::trunc(d)) : fallback;
}

}  // namespace

// Flattens the levels into one list, sorts out the ten highest commissions and returns copies with
// their distance added. With a first level of 50 and 90 and a second level of 90, the result is 90
// at distance 1, 90 at distance 2, then 50 at distance 1. Missing or misshapen data gives an empty
// ranking.
DownlineRanking rankDownline(const JsonValue &downline) {
    constexpr std::size_t kShown = 10;
    DownlineRanking ranking;
    if (!downline || !downline->is_object()) return ranking;
    const auto levels = downline->find("downline");
    if (levels == downline->end() || !levels->is_array()) return ranking;
    // Only ten are shown out of a downline of any size: the members are ranked by
    // reference, partly, and only the ten shown are copied. The running order breaks
    // ties, so equal commissions keep their order (level first, then their place in it).
    struct Ranked {
        qint64 commission;
        std::size_t order;
        std::size_t level;
        // Points into the downline passed in, which must stay unchanged until the copies are made
        // below.
        const Json *member;
    };
    std::vector<Ranked> members;
    for (std::size_t level = 0; level < levels->size(); ++level) {
        const Json &list = (*levels)[level];
        // A level that is not a list is skipped but still counts, so the levels after it keep
        // their distance.
        if (!list.is_array()) continue;
        for (const Json &member : list)
            if (member.is_object()) members.push_back({whole(member, "commission", 0), members.size(), level, &member});
    }
    // With fewer than ten members the bound is the end of the list, and the partial sort becomes a
    // full one.
    const auto shown = members.begin() + std::ptrdiff_t(std::min(kShown, members.size()));
    std::partial_sort(members.begin(), shown, members.end(), [](const Ranked &a, const Ranked &b) {
        return a.commission != b.commission ? a.commission > b.commission : a.order < b.order;
    });
    ranking.reserve(std::size_t(shown - members.begin()));
    for (auto it = members.begin(); it != shown; ++it) {
        Json copy = *it->member;
        // The distance is the level's index plus one and replaces any value of that key in the
        // member; DownlineRow takes its colour from it.
        copy["distance"] = qint64(it->level + 1);
        ranking.push_back(std::move(copy));
    }
    return ranking;
}

// Gives day, short month and year, such as "1 Mar 2024" with English month names. Text that does
// not parse comes back as it was, spaces included, so the row shows it rather than nothing.
QString formatCommissionDate(const QString &text, const AppLocalizations &s) {
    const QString trimmed = text.trimmed();
    QDateTime time = QDateTime::fromString(trimmed, Qt::ISODateWithMs);
    if (!time.isValid()) time = QDateTime::fromString(trimmed, Qt::ISODate);
    if (!time.isValid()) return text;
    // The "T" in the pattern is needed: without it the "-01" that ends a bare date like 2024-03-01
    // would pass for an offset.
    static const QRegularExpression zone(QStringLiteral("T.*(Z|[+-]\\d{2}(:?\\d{2})?)$"),
                                         QRegularExpression::CaseInsensitiveOption);
    // A time with a zone is dated in UTC, so 2024-03-01T00:30:00+02:00 becomes 29 February. One
    // without a zone keeps the day as written, since converting it would shift the day by the zone
    // of the machine.
    const QDate date = zone.match(trimmed).hasMatch() ? time.toUTC().date() : time.date();
    const QString months[12] = {s.monthJan(), s.monthFeb(), s.monthMar(), s.monthApr(), s.monthMay(), s.monthJun(),
                                s.monthJul(), s.monthAug(), s.monthSep(), s.monthOct(), s.monthNov(), s.monthDec()};
    return QStringLiteral("%1 %2 %3").arg(date.day()).arg(months[date.month() - 1]).arg(date.year(), 4, 10, QLatin1Char('0'));
}

// The first three distances have translated labels; any other is "D" and the number, so 4 gives
// "D4".
QString commissionDistanceLabel(qint64 distance, const AppLocalizations &s) {
    switch (distance) {
    case 1: return s.d1();
    case 2: return s.d2();
    case 3: return s.d3();
    default: return QStringLiteral("D") + QString::number(distance);
    }
}

QString commissionPeriodLabel(const QString &period, const AppLocalizations &s) {
    return period == QLatin1String("year") ? s.yearLabel() : s.monthLabel();
}

// ---- The pages

namespace {

QLabel *glyph(char32_t codePoint, const QColor &colour, qreal size) {
    return cardGlyph({Glyph::materialIcons, codePoint}, colour, size);
}

// A line of the ranking: the position's slot, the referrals and the commission.
QHBoxLayout *downlineLine(QWidget *first, QWidget *middle, QWidget *last) {
    // The header and the rows both come through here, which keeps their columns in line: a first
    // slot of fixed width, then two parts that share the rest equally.
    auto *row = new QHBoxLayout;
    setMargins(row, 12);
    first->setFixedWidth(int(ScreenScale::scale(32)));
    row->addWidget(first);
    row->addWidget(middle, 1);
    row->addWidget(last, 1);
    return row;
}

// The clamp comes before the narrowing to int, so a huge distance in the data cannot wrap to an
// unrelated value.
QColor distanceColour(qint64 distance) { return ReferralPage::levelColor(int(std::clamp<qint64>(distance, 0, 99))); }

}  // namespace

// One line of the ranking. The position counts from 1 and also names the row and its circle; the
// member is an entry from rankDownline, whose distance sets the circle's colour.
DownlineRow::DownlineRow(std::size_t position, const Json &member, const ColorScheme &scheme) {
    setObjectName(QStringLiteral("referral-downline-row-%1").arg(position));
    auto *circle = tintedTextCircle(QString::number(position), distanceColour(whole(member, "distance", 1)), 24, 12);
    circle->setObjectName(QStringLiteral("referral-downline-position-%1").arg(position));
    auto *countBox = new QWidget;
    auto *countLine = new QHBoxLayout(countBox);
    countLine->setContentsMargins(0, 0, 0, 0);
    countLine->setSpacing(int(ScreenScale::scale(4)));
    // The stretches on both sides keep the glyph and the count together in the middle of their
    // column, under the centred header text.
    countLine->addStretch();
    countLine->addWidget(glyph(0xE7FF, withOpacity(scheme.onSurface, 0.6), 16));
    countLine->addWidget(cardText(QString::number(whole(member, "count", 0)), scheme.onSurface, 14, 600));
    countLine->addStretch();
    auto *money = cardText(formatMoney(double(whole(member, "commission", 0))), ReferralPage::earningsGreen, 14, 700);
    money->setAlignment(Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter);
    // The circle has a fixed size of its own, and downlineLine sets the width of its first widget.
    // The box takes that width in its place, so the circle stays round.
    auto *slotBox = new QWidget;
    auto *slotLine = new QHBoxLayout(slotBox);
    slotLine->setContentsMargins(0, 0, 0, 0);
    slotLine->addWidget(circle);
    setLayout(downlineLine(slotBox, countBox, money));
}

DownlineTab::DownlineTab(ReferralScreenState *screen, QWidget *parent) : ReferralPage(screen, parent) {
    // beginRebuild needs this column; the cards wait for the first redraw.
    pageColumn(this, 16);
}

// Builds one card holding the header, the ranked rows and the dividers, or a placeholder when the
// ranking is empty. The card is filled before it joins the column.
void DownlineTab::redraw() {
    const auto in = beginRebuild(this, screen_->account());
    if (!in) return;
    const auto &strings = in->strings;
    const ColorScheme &scheme = *in->scheme;
    QVBoxLayout *column = in->column;

    auto *downline = card(QStringLiteral("referral-downline"), {scheme.surface, withOpacity(scheme.outline, 0.1), 1, 16});
    auto *inner = new QVBoxLayout(downline);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(0);
    CardLook headerLook{withOpacity(scheme.primary, 0.06), {}, 0, 16};
    // Only the upper corners are rounded, to follow the card's outline; the lower edge meets the
    // first row straight.
    headerLook.topOnly = true;
    auto *header = card(QStringLiteral("referral-downline-header"), headerLook);
    auto *referrals = cardText(strings->referrals(), scheme.onSurface, 13, 700);
    referrals->setAlignment(Qt::AlignCenter);
    auto *commission = cardText(strings->commissionLabel(), scheme.onSurface, 13, 700);
    // The column's end, or a mirrored table's reading start: the right edge either way.
    commission->setAlignment(Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter);
    header->setLayout(downlineLine(cardText(QStringLiteral("#"), scheme.onSurface, 13, 700), referrals, commission));
    inner->addWidget(header);

    const DownlineRanking ranking = rankDownline(in->account->downline());
    for (std::size_t p = 0; p < ranking.size(); ++p) {
        inner->addWidget(new DownlineRow(p + 1, ranking[p], scheme));
        // Dividers go between rows only: three rows get two, and none follows the last.
        if (p + 1 < ranking.size()) {
            auto *divider = new QFrame;
            divider->setFixedHeight(1);
            divider->setStyleSheet(QStringLiteral("background: %1;").arg(withOpacity(scheme.onSurface, 0.05).name(QColor::HexArgb)));
            inner->addWidget(divider);
        }
    }
    if (ranking.empty()) {
        auto *empty = new QWidget;
        empty->setObjectName(QStringLiteral("referral-downline-empty"));
        auto *col = new QVBoxLayout(empty);
        setMargins(col, 20);
        col->setSpacing(int(ScreenScale::scale(8)));
        col->addWidget(glyph(0xE7FB, withOpacity(scheme.onSurface, 0.3), 32), 0, Qt::AlignHCenter);
        col->addWidget(cardText(QStringLiteral("-"), withOpacity(scheme.onSurface, 0.5), 14, 400), 0, Qt::AlignHCenter);
        inner->addWidget(empty);
    }
    column->addWidget(downline);
    // The stretch takes the spare height, so the card stays at the top of a tall page. clearPage
    // removes it with the card, so rebuilds do not pile up stretches.
    column->addStretch();
}

// Shows the amount, in minor units, twice: large, and again at the foot under the name of its
// period. The card does not work out the amount, so the caller must pick it by the same month flag
// that sets the labels here.
CommissionStatsCard::CommissionStatsCard(qint64 amount, bool month, const AppLocalizations &strings,
                                         std::function<void(const QString &period)> onPeriod)
    : CardBox({diagonalGradient(ReferralPage::levelColor(3), ReferralPage::levelColor(2)), {}, 0, 16}) {
    setObjectName(QStringLiteral("referral-stats"));
    auto *statsCol = new QVBoxLayout(this);
    setMargins(statsCol, 20);
    statsCol->setSpacing(int(ScreenScale::scale(16)));
    auto *top = new QHBoxLayout;
    top->addWidget(cardText(strings.totalEarnings(), withOpacity(Qt::white, 0.9), 14, 500), 1);
    auto *picker = new PillPicker;
    picker->setObjectName(QStringLiteral("referral-period"));
    // Each item carries its period key as data beside the translated label, so what a pick reports
    // does not depend on the language.
    picker->addItem(commissionPeriodLabel(QStringLiteral("month"), strings), QStringLiteral("month"));
    picker->addItem(commissionPeriodLabel(QStringLiteral("year"), strings), QStringLiteral("year"));
    picker->setCurrentIndex(month ? 0 : 1);
    picker->setLook({withOpacity(Qt::white, 0.2), Qt::white, QColor(0x38, 0x8E, 0x3C), Qt::white, 20, 12});
    // The activated signal comes from a choice by the user, not from setCurrentIndex, so building
    // the card never reports a period. The connection ends with the card, and the callback it
    // holds goes too.
    connect(picker, &QComboBox::activated, this, [picker, onPeriod = std::move(onPeriod)](int index) {
        onPeriod(picker->itemData(index).toString());
    });
    top->addWidget(picker);
    statsCol->addLayout(top);
    auto *big = cardText(formatMoney(double(amount)), Qt::white, 36, 700);
    big->setObjectName(QStringLiteral("referral-stats-amount"));
    statsCol->addWidget(big);
    auto *foot = new QVBoxLayout;
    foot->setSpacing(2);
    auto *footLabel = cardText(month ? strings.thisMonthLabel() : strings.totalEarnings(), withOpacity(Qt::white, 0.8), 12, 400);
    footLabel->setObjectName(QStringLiteral("referral-stats-period"));
    foot->addWidget(footLabel, 0, Qt::AlignRight);
    foot->addWidget(cardText(formatMoney(double(amount)), Qt::white, 14, 700), 0, Qt::AlignRight);
    statsCol->addLayout(foot);
}

// One commission as an outlined row: the distance in a circle, the title over the date, and the
// amount. Each field has its own fallback, so an entry without fields still gives a complete row
// at distance 1 with a zero amount.
CommissionEntryRow::CommissionEntryRow(std::size_t index, const Json &entry, const ColorScheme &scheme,
                                       const AppLocalizations &strings)
    : CardBox({Qt::NoBrush, withOpacity(scheme.outline, 0.1), 1, 12}) {
    setObjectName(QStringLiteral("referral-history-row-%1").arg(index));
    const qint64 distance = whole(entry, "distance", 1);
    auto *line = new QHBoxLayout(this);
    setMargins(line, 16);
    line->setSpacing(int(ScreenScale::scale(12)));
    line->addWidget(tintedTextCircle(commissionDistanceLabel(distance, strings), distanceColour(distance), 40, 13));
    auto *texts = new QVBoxLayout;
    texts->addWidget(cardText(strings.commissionEarned(), scheme.onSurface, 14, 600));
    // The entry is tested for being an object before the lookup and again before the iterator is
    // read. A missing or non-text date leaves the date line blank.
    const auto created = entry.is_object() ? entry.find("created_at") : entry.end();
    const QString createdText = entry.is_object() && created != entry.end() && created->is_string()
                                    ? QString::fromStdString(created->get<std::string>())
                                    : QString();
    texts->addWidget(cardText(formatCommissionDate(createdText, strings), withOpacity(scheme.onSurface, 0.5), 12, 400));
    line->addLayout(texts, 1);
    // The plus stands before the currency prefix: 1250 minor units read "+A$12.50" in English.
    line->addWidget(cardText(QLatin1Char('+') + formatMoney(double(whole(entry, "amount", 0))),
                             ReferralPage::earningsGreen, 15, 700));
}

// The badge counts the whole history, while the list below stops at ten rows: 25 entries show "25"
// above ten. The rows keep the order the account gives; nothing is sorted here.
CommissionHistoryCard::CommissionHistoryCard(const std::vector<JsonValue> &history, const ColorScheme &scheme,
                                             const AppLocalizations &strings)
    : CardBox({scheme.surface, withOpacity(scheme.outline, 0.1), 1, 16}) {
    setObjectName(QStringLiteral("referral-history"));
    const QColor green = ReferralPage::earningsGreen;
    auto *historyCol = new QVBoxLayout(this);
    historyCol->setContentsMargins(0, 0, 0, int(ScreenScale::scale(12)));
    historyCol->setSpacing(int(ScreenScale::scale(8)));
    auto *title = new QHBoxLayout;
    setMargins(title, 20);
    title->addWidget(cardText(strings.earningsHistory(), scheme.onSurface, 16, 700), 1);
    auto *badge = chip(QString::number(history.size()), green, withOpacity(green, 0.1), 12, 12, 10);
    badge->setObjectName(QStringLiteral("referral-history-count"));
    title->addWidget(badge);
    historyCol->addLayout(title);
    for (std::size_t i = 0; i < history.size() && i < 10; ++i) {
        // An absent entry becomes an empty object, so it still takes a row and the row numbers
        // match the places in the history.
        const Json entry = history[i] ? *history[i] : Json::object();
        // The side margins sit on a layout around each row, so its outline stands clear of the
        // card's edges. The layouts belong to the card and go with it.
        auto *wrap = new QHBoxLayout;
        const int h = int(ScreenScale::scale(20));
        wrap->setContentsMargins(h, 0, h, 0);
        wrap->addWidget(new CommissionEntryRow(i + 1, entry, scheme, strings));
        historyCol->addLayout(wrap);
    }
    if (history.empty()) {
        auto *empty = cardText(strings.noTransactionsFound(), withOpacity(scheme.onSurface, 0.5), 14, 400);
        empty->setObjectName(QStringLiteral("referral-history-empty"));
        empty->setAlignment(Qt::AlignCenter);
        const int m = int(ScreenScale::scale(20));
        empty->setContentsMargins(m, m, m, m);
        historyCol->addWidget(empty);
    }
}

CommissionsTab::CommissionsTab(ReferralScreenState *screen, QWidget *parent) : ReferralPage(screen, parent) {
    pageColumn(this, 20, 20);
}

// Reads the period from the screen and the figures from the account, then builds both cards. A
// pick in the first card goes to the screen, not to the card, so the cards change when the page is
// drawn again.
void CommissionsTab::redraw() {
    const auto in = beginRebuild(this, screen_->account());
    if (!in) return;
    ApiProvider *account = in->account;
    const bool month = screen_->commissionPeriod() == QLatin1String("month");
    const JsonValue &stats = account->commissionStats();
    // One flag picks both the figure read here and the labels in the card, so they cannot
    // disagree. Absent stats, or stats without that key, show zero.
    const qint64 amount = stats ? whole(*stats, month ? "this_month" : "total_earned", 0) : 0;
    // The page is the screen's child: while the card takes a pick, the screen is there.
    in->column->addWidget(new CommissionStatsCard(amount, month, *in->strings, [this](const QString &period) {
        screen_->setCommissionPeriod(period);
    }));
    in->column->addWidget(new CommissionHistoryCard(account->commissions(), *in->scheme, *in->strings));
    in->column->addStretch();
}

}  // namespace orvo
