#include "app/screens/referral/referral_tiers.h"

#include "app/l10n/app_localizations.h"
#include "app/screens/referral/money.h"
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

const Glyph kPersonOutline{Glyph::materialIcons, 0xE7FF};
const Glyph kPeople{Glyph::materialIcons, 0xE7FB};
const Glyph kGroups{Glyph::materialIcons, 0xF233};
const Glyph kHandshake{Glyph::materialIcons, 0xEBCB};
const Glyph kGlobe{Glyph::materialIcons, 0xE80B};
const Glyph kMedal{Glyph::materialIcons, 0xE7AF};

std::optional<qint64> wholeNumber(const Json &value) {
    if (value.is_number_integer()) return value.get<qint64>();
    if (value.is_number_float()) {
        const double d = value.get<double>();
        if (std::isfinite(d) && d == std::trunc(d)) return qint64(d);
    }
    return std::nullopt;
}

std::optional<qint64> wholeText(const std::string &text) {
    bool ok = false;
    const qint64 n = QString::fromStdString(text).toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

const Json *field(const JsonValue &map, const char *key) {
    if (!map || !map->is_object()) return nullptr;
    const auto it = map->find(key);
    return it == map->end() ? nullptr : &*it;
}

const Json *field(const Json &map, const char *key) {
    if (!map.is_object()) return nullptr;
    const auto it = map.find(key);
    return it == map.end() ? nullptr : &*it;
}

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
    case 0: return kPersonOutline;
    case 1: return kPeople;
    case 2: return kGroups;
    case 3: return kHandshake;
    default: return kGlobe;
    }
}

}  // namespace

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
    if (iconName == QLatin1String("workspace_premium")) return {Glyph::materialIcons, 0xE7AF};
    if (iconName == QLatin1String("military_tech")) return {Glyph::materialIcons, 0xEA3F};
    if (iconName == QLatin1String("emoji_events")) return {Glyph::materialIcons, 0xEA65};
    if (iconName == QLatin1String("stars")) return {Glyph::materialIcons, 0xE8D0};
    if (iconName == QLatin1String("diamond")) return {Glyph::materialIcons, 0xEAD3};
    return {Glyph::materialIcons, 0xE838 /* star as a medal */};
}

QString localizedTierName(const QString &name, const AppLocalizations &s) {
    if (name == QLatin1String("Bronze")) return s.tierBronze();
    if (name == QLatin1String("Silver")) return s.tierSilver();
    if (name == QLatin1String("Gold")) return s.tierGold();
    if (name == QLatin1String("Platinum")) return s.tierPlatinum();
    if (name == QLatin1String("Diamond")) return s.tierDiamond();
    return name;
}

TierView buildTierView(const TierInputs &in, const AppLocalizations &strings) {
    TierView view;
    for (int v : in.membersByLevel) view.totalMembers += v;
    if (const Json *earned = field(in.stats, "total_earned")) view.totalEarned = wholeNumber(*earned).value_or(0);
    view.empty = in.rows.empty();
    if (view.empty) return view;

    const int tierIndex = std::clamp(in.tier - 1, 0, 4);
    const JsonValue &current = tierIndex < int(in.rows.size()) ? in.rows[std::size_t(tierIndex)] : in.rows.back();
    std::vector<int> rates;
    const Json *direct = field(current, "direct_commission");
    rates.push_back(direct ? int(wholeNumber(*direct).value_or(0)) : 0);
    if (const Json *indirect = field(current, "indirect_commission"); indirect && indirect->is_array())
        for (const Json &rate : *indirect) rates.push_back(int(wholeNumber(rate).value_or(0)));

    // A key or value that is not a whole number cannot name a distance or an amount; it is
    // left out rather than blanking the statistics.
    QMap<qint64, qint64> byDistance;
    if (const Json *map = field(in.stats, "by_distance"); map && map->is_object())
        for (auto it = map->begin(); it != map->end(); ++it) {
            const auto key = wholeText(it.key());
            const auto value = it.value().is_null() ? std::optional<qint64>(0) : wholeNumber(it.value());
            if (key && value) byDistance.insert(*key, *value);
        }

    for (int i = 0; i < int(rates.size()) && i < in.tier; ++i) {
        LevelEntry entry;
        entry.index = i;
        entry.name = levelName(i, strings);
        entry.members = in.membersByLevel.value(i, 0);
        entry.newThisMonth = in.newByLevel.value(i, 0);
        entry.commissionCents = byDistance.value(i + 1, 0);
        entry.commissionRate = rates[std::size_t(i)];
        entry.icon = levelIcon(i);
        entry.color = ReferralScreen::levelColor(i + 1);
        view.levels.push_back(entry);
    }

    const JsonValue next =
        tierIndex + 1 < int(in.rows.size()) ? in.rows[std::size_t(tierIndex + 1)] : JsonValue();
    if (next) {
        if (const Json *name = field(next, "name"); name && name->is_string())
            view.nextName = QString::fromStdString(name->get<std::string>());
        const Json *threshold = field(next, "threshold");
        if (threshold && threshold->is_object()) {
            const Json *member = field(*threshold, "member");
            const Json *commission = field(*threshold, "commission");
            view.requiredMembers = member ? int(wholeNumber(*member).value_or(50)) : 50;
            view.requiredCommission = commission && commission->is_number() ? commission->get<double>() : 50000;
        } else if (threshold) {
            view.requiredMembers = int(wholeNumber(*threshold).value_or(50));
        }
    }
    view.showProgress = in.tier > 1 && in.tier < int(in.rows.size()) && bool(next);
    view.presentation = std::min(tierIndex + 1, 4);
    view.membersMet = view.totalMembers >= view.requiredMembers;
    view.commissionMet = view.requiredCommission <= double(view.totalEarned);
    view.membersFill =
        view.requiredMembers <= 0 ? 1.0 : std::clamp(double(view.totalMembers) / view.requiredMembers, 0.0, 1.0);
    view.commissionFill = view.requiredCommission <= 0
                              ? 1.0
                              : std::clamp(double(view.totalEarned) / view.requiredCommission, 0.0, 1.0);
    return view;
}

// ---- The page

namespace {

QString css(const QColor &c) { return c.name(QColor::HexArgb); }

QLabel *text(const QString &content, const QColor &colour, qreal size, int weight, QWidget *parent = nullptr) {
    auto *label = new QLabel(content, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPixelSize(int(ScreenScale::font(size)));
    font.setWeight(QFont::Weight(weight));
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent; border: none;").arg(css(colour)));
    return label;
}

QLabel *glyph(const Glyph &g, const QColor &colour, qreal size) {
    auto *label = new QLabel(g.text());
    QFont font(g.family);
    font.setPixelSize(int(ScreenScale::icon(size)));
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent; border: none;").arg(css(colour)));
    return label;
}

QFrame *box(const QString &key, const QString &style) {
    auto *frame = new QFrame;
    frame->setObjectName(key);
    frame->setStyleSheet(QStringLiteral("QFrame#%1 { %2 }").arg(key, style));
    return frame;
}

QProgressBar *bar(double fill, const QColor &colour, const QColor &track) {
    auto *progress = new QProgressBar;
    progress->setRange(0, 1000);
    progress->setValue(int(std::lround(fill * 1000)));
    progress->setTextVisible(false);
    progress->setFixedHeight(int(ScreenScale::scale(8)));
    progress->setStyleSheet(QStringLiteral("QProgressBar { background: %1; border: none; border-radius: %3px; }"
                                           "QProgressBar::chunk { background: %2; border-radius: %3px; }")
                                .arg(css(track), css(colour))
                                .arg(int(ScreenScale::scale(4))));
    return progress;
}

}  // namespace

ReferralTiersTab::ReferralTiersTab(ReferralScreen *screen, QWidget *parent) : ReferralPage(screen, parent) {
    auto *layout = new QVBoxLayout(this);
    const QMarginsF m = ScreenScale::all(20);
    layout->setContentsMargins(int(m.left()), int(m.top()), int(m.right()), int(m.bottom()));
    layout->setSpacing(int(ScreenScale::scale(12)));
}

void ReferralTiersTab::redraw() {
    ApiProvider *account = screen_->account();
    const auto strings = AppLocalizations::of(this);
    auto *theme = ThemeController::find(this);
    if (!account || !strings || !theme) return;
    const ColorScheme &scheme = theme->theme().scheme;
    const QColor green = ReferralScreen::earningsGreen;

    QLayoutItem *item;
    while ((item = layout()->takeAt(0))) {
        if (QWidget *old = item->widget()) {
            // Out of the tree at once (a picker may be mid-signal, so it goes later).
            old->hide();
            old->setParent(nullptr);
            old->deleteLater();
        }
        delete item;
    }
    auto *column = static_cast<QVBoxLayout *>(layout());

    if (const auto percent = account->firstCommissionPercent()) {
        auto *banner = box(QStringLiteral("referral-first-payment"),
                           QStringLiteral("background: %1; border: 1px solid %2; border-radius: %3px;")
                               .arg(css(withOpacity(scheme.primary, 0.12)), css(withOpacity(scheme.primary, 0.35)))
                               .arg(int(ScreenScale::scale(16))));
        auto *row = new QHBoxLayout(banner);
        const int pad = int(ScreenScale::scale(16));
        row->setContentsMargins(pad, pad, pad, pad);
        row->setSpacing(int(ScreenScale::scale(14)));
        row->addWidget(glyph({Glyph::materialIcons, 0xEA65}, scheme.primary, 24), 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        auto *titleLine = new QHBoxLayout;
        titleLine->addWidget(text(strings->firstPaymentBonus(), scheme.onSurface, 15, 700), 1);
        auto *chip = text(QString::number(*percent) + QLatin1Char('%'), scheme.onPrimary, 12, 700);
        chip->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: %3px; padding: 2px 8px;")
                                .arg(css(scheme.onPrimary), css(scheme.primary))
                                .arg(int(ScreenScale::scale(8))));
        titleLine->addWidget(chip);
        texts->addLayout(titleLine);
        texts->addWidget(text(strings->earnUpTo(*percent), withOpacity(scheme.onSurface, 0.75), 13, 400));
        row->addLayout(texts, 1);
        column->addWidget(banner);
    }

    TierInputs inputs;
    inputs.tier = account->referralTier();
    inputs.rows = account->referralTiers();
    inputs.membersByLevel = account->downlineCountsByLevel();
    inputs.newByLevel = account->newDownlineThisMonth();
    inputs.stats = account->commissionStats();
    const TierView view = buildTierView(inputs, *strings);

    if (view.empty) {
        auto *empty = text(strings->serverReturnedEmptyResponse(), withOpacity(scheme.onSurface, 0.6), 14, 400);
        empty->setObjectName(QStringLiteral("referral-tiers-empty"));
        empty->setAlignment(Qt::AlignCenter);
        const int margin = int(ScreenScale::scale(32));
        empty->setContentsMargins(margin, margin, margin, margin);
        column->addWidget(empty);
        column->addStretch();
        return;
    }

    for (const LevelEntry &entry : view.levels) {
        const bool highlighted = entry.index == 0;
        const QString key = QStringLiteral("referral-level-%1").arg(entry.index + 1);
        auto *card = box(key, QStringLiteral("background: %1; border: %2px solid %3; border-radius: %4px;")
                                  .arg(css(scheme.surface))
                                  .arg(highlighted ? 2 : 1)
                                  .arg(css(highlighted ? withOpacity(entry.color, 0.3) : withOpacity(scheme.outline, 0.1)))
                                  .arg(int(ScreenScale::scale(16))));
        auto *inner = new QVBoxLayout(card);
        const int pad = int(ScreenScale::scale(20));
        inner->setContentsMargins(pad, pad, pad, pad);
        inner->setSpacing(int(ScreenScale::scale(16)));
        auto *top = new QHBoxLayout;
        top->setSpacing(int(ScreenScale::scale(12)));
        top->addWidget(glyph(entry.icon, entry.color, 22));
        top->addWidget(text(entry.name, scheme.onSurface, 15, 700), 1);
        auto *rate = text(QString::number(entry.commissionRate) + QLatin1Char('%'), entry.color, 13, 700);
        rate->setObjectName(key + QStringLiteral("-rate"));
        rate->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: %3px; padding: 2px 10px;")
                                .arg(css(entry.color), css(withOpacity(entry.color, 0.1)))
                                .arg(int(ScreenScale::scale(10))));
        top->addWidget(rate);
        inner->addLayout(top);
        auto *figures = new QHBoxLayout;
        const auto figure = [&](const Glyph &icon, const QString &value, const QColor &valueColour, const QString &label) {
            auto *col = new QVBoxLayout;
            col->setSpacing(2);
            col->addWidget(glyph(icon, withOpacity(scheme.onSurface, 0.5), 18), 0, Qt::AlignHCenter);
            col->addWidget(text(value, valueColour, 15, 700), 0, Qt::AlignHCenter);
            col->addWidget(text(label, withOpacity(scheme.onSurface, 0.5), 11, 400), 0, Qt::AlignHCenter);
            figures->addLayout(col, 1);
        };
        figure(kPeople, QString::number(entry.members), scheme.onSurface, strings->totalMembers());
        figure({Glyph::materialIcons, 0xE7FE}, QStringLiteral("\u200E+") + QString::number(entry.newThisMonth), green,
               strings->newThisMonth());
        figure({Glyph::materialIcons, 0xE227}, formatMoney(double(entry.commissionCents)), scheme.onSurface,
               strings->commissionLabel());
        inner->addLayout(figures);
        column->addWidget(card);
    }

    if (view.showProgress) {
        const TierPresentation &p = tierPresentationTable()[std::size_t(view.presentation)];
        const QColor c = p.color;
        auto *card = box(QStringLiteral("referral-tier-progress"),
                         QStringLiteral("background: %1; border: 1px solid %2; border-radius: %3px;")
                             .arg(css(scheme.surface), css(withOpacity(c, 0.3)))
                             .arg(int(ScreenScale::scale(16))));
        auto *inner = new QVBoxLayout(card);
        const int pad = int(ScreenScale::scale(20));
        inner->setContentsMargins(pad, pad, pad, pad);
        inner->setSpacing(int(ScreenScale::scale(12)));
        auto *head = new QHBoxLayout;
        head->setSpacing(int(ScreenScale::scale(12)));
        head->addWidget(glyph(tierIcon(QString::fromLatin1(p.icon)), c, 26));
        auto *titles = new QVBoxLayout;
        auto *name = text(localizedTierName(view.nextName, *strings), c, 16, 700);
        name->setObjectName(QStringLiteral("referral-next-tier"));
        titles->addWidget(name);
        titles->addWidget(text(strings->upgradeTierForMoreLevels(), withOpacity(scheme.onSurface, 0.5), 12, 400));
        head->addLayout(titles, 1);
        inner->addLayout(head);
        const auto requirement = [&](const QString &key, const QString &label, const QString &value, bool met,
                                     const QColor &valueColour, double fill, const QColor &fillColour) {
            auto *b = box(key, met ? QStringLiteral("background: %1; border: 1px solid %2; border-radius: %3px;")
                                         .arg(css(withOpacity(green, 0.1)), css(withOpacity(green, 0.3)))
                                         .arg(int(ScreenScale::scale(12)))
                                   : QStringLiteral("background: %1; border: none; border-radius: %2px;")
                                         .arg(css(withOpacity(scheme.surfaceContainer, 0.05)))
                                         .arg(int(ScreenScale::scale(12))));
            auto *col = new QVBoxLayout(b);
            const int p12 = int(ScreenScale::scale(12));
            col->setContentsMargins(p12, p12, p12, p12);
            col->setSpacing(int(ScreenScale::scale(8)));
            auto *line = new QHBoxLayout;
            if (met) line->addWidget(glyph({Glyph::materialIcons, 0xE86C}, green, 16));
            line->addWidget(text(label, met ? green : withOpacity(scheme.onSurface, 0.7), 13, 600), 1);
            auto *v = text(value, valueColour, 13, 700);
            v->setObjectName(key + QStringLiteral("-value"));
            line->addWidget(v);
            col->addLayout(line);
            col->addWidget(bar(fill, fillColour, withOpacity(scheme.surfaceContainer, 0.1)));
            inner->addWidget(b);
        };
        requirement(QStringLiteral("referral-members-box"), strings->membersLabel(),
                    QString::number(view.totalMembers) + QStringLiteral(" / ") + QString::number(view.requiredMembers),
                    view.membersMet, view.membersMet ? green : c, view.membersFill,
                    view.membersMet ? green : withOpacity(c, 0.7));
        auto *orLine = new QHBoxLayout;
        const auto rule = [&] {
            auto *r = new QFrame;
            r->setFixedHeight(1);
            r->setStyleSheet(QStringLiteral("background: %1;").arg(css(withOpacity(scheme.surfaceContainer, 0.2))));
            return r;
        };
        orLine->addWidget(rule(), 1);
        orLine->addWidget(text(QStringLiteral("OR"), withOpacity(scheme.onSurface, 0.5), 12, 700));
        orLine->addWidget(rule(), 1);
        inner->addLayout(orLine);
        requirement(QStringLiteral("referral-commission-box"), strings->commissionLabel(),
                    formatMoney(double(view.totalEarned)) + QStringLiteral(" / ") + formatMoney(view.requiredCommission),
                    view.commissionMet, view.commissionMet ? green : ReferralScreen::earningsGreenDark,
                    view.commissionFill, green);
        column->addWidget(card);
    }
    column->addStretch();
}

}  // namespace orvo
