/*
 * Builds a row of three checkable chips and reports the tapped chip's filter value to the owner.
 * The bar does not keep the current filter itself: a tap only runs the callback, and the owner
 * answers with setFilter(), which sets the checked state of every chip. Texts and colours also
 * come from outside, through setTexts() and applyTheme().
 */
#include "app/screens/referral/transaction_filter_bar.h"

#include "app/l10n/app_localizations.h"
#include "app/shell/haptics.h"
#include "app/shell/kit_support.h"
#include "app/shell/screen_scale.h"
#include "app/shell/theme.h"

#include <QtWidgets/QHBoxLayout>

#include <cmath>

namespace orvo {

namespace {

const QColor kDarkGreen(0x07, 0x5A, 0x4C);
const QColor kLightTeal(0x3B, 0xBF, 0xB2);

// The order is shared with setTexts(), which labels the chips by index; a change here needs the
// same change there.
const char *const kFilters[3] = {"all", "credit", "debit"};

int px(qreal design) { return int(std::lround(ScreenScale::scale(design))); }

}  // namespace

TransactionFilterChip::TransactionFilterChip(const QString &value, std::function<void(const QString &)> onSelected)
    : value_(value) {
    setObjectName(QStringLiteral("wallet-filter-") + value);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(px(36));
    // Qt toggles a checkable button before it emits clicked, so tapping the selected "credit" chip
    // unchecks it. It looks selected again only once the owner calls setFilter("credit").
    connect(this, &QPushButton::clicked, this, [this, onSelected = std::move(onSelected)] {
        selectionHaptic();
        onSelected(value_);
    });
}

void TransactionFilterChip::setColours(const ThemeData &t, const QColor &accent, const QColor &selectedBackground) {
    const ColorScheme &s = t.scheme;
    // Each arg() call fills the lowest numbered places left, so the calls must follow the
    // numbering: colours %1 to %3, sizes %4 to %6, then the checked state's %7 and %8. At a scale
    // of 1 the radius is 36 / 2 - 1 = 17.
    setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background: %2; border: 1px solid %3; border-radius: %4px;"
                       " padding: 0 %5px; font-size: %6px; font-weight: 400; }"
                       "QPushButton:checked { color: %7; background: %8; border: 1.5px solid %7; font-weight: 600; }")
            .arg(s.onSurface.name(QColor::HexArgb), s.surface.name(QColor::HexArgb),
                 withOpacity(s.outline, 0.3).name(QColor::HexArgb))
            .arg(px(36) / 2 - 1)
            .arg(px(16))
            .arg(int(ScreenScale::font(14)))
            .arg(accent.name(QColor::HexArgb), selectedBackground.name(QColor::HexArgb)));
}

TransactionFilterBar::TransactionFilterBar(std::function<void(const QString &)> onSelected) {
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(px(8));
    for (std::size_t i = 0; i < chips_.size(); ++i) {
        chips_[i] = new TransactionFilterChip(QString::fromLatin1(kFilters[i]), onSelected);
        row->addWidget(chips_[i]);
    }
    row->addStretch(1);
}

void TransactionFilterBar::setTexts(const AppLocalizations &l10n) {
    chips_[0]->setText(l10n.all());
    chips_[1]->setText(l10n.income());
    chips_[2]->setText(l10n.expense());
}

void TransactionFilterBar::applyTheme(const ThemeData &t) {
    // The dark look's accent is the light teal: the dark green would not read on it.
    const QColor accent = t.scheme.darkMode ? kLightTeal : kDarkGreen;
    for (TransactionFilterChip *chip : chips_) chip->setColours(t, accent, withOpacity(kLightTeal, 0.16));
}

void TransactionFilterBar::setFilter(const QString &filter) {
    // Every chip is set, so the earlier selection is cleared in the same pass; a value that
    // matches no chip leaves none checked.
    for (TransactionFilterChip *chip : chips_) chip->setSelected(chip->value() == filter);
}

}  // namespace orvo
