/*
 * Shows a card that breaks a withdrawal down into balance, fixed fee, conversion fee and the
 * approximate amount received. It calculates none of these: the form passes finished numbers to
 * setValues(), and the card only formats them. Texts, values and colours are set by three separate
 * calls that do not depend on each other's order. Until they have run, the labels created in the
 * constructor carry no content from them.
 */
#include "app/screens/referral/withdrawal_summary.h"

#include "app/screens/referral/money.h"

#include "app/l10n/app_localizations.h"
#include "app/shell/glyph.h"
#include "app/shell/kit_support.h"
#include "app/shell/screen_scale.h"
#include "app/shell/text_label.h"
#include "app/shell/theme.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

namespace orvo {

using namespace wallet_ui;

namespace {

int px(qreal design) { return scaledPx(design); }

// The value with the count of decimals, half away from zero; a negative value keeps its
// sign; no grouping.
QString fixedDecimals(double value, int decimals) {
    // Infinity and NaN have no digits to print and are shown as 0.
    if (!std::isfinite(value)) value = 0;
    const double factor = std::pow(10.0, decimals);
    // Rounding happens before the split, so a carry reaches the whole part: 9.999 with two
    // decimals gives 1000, then 10 and 0, printed as 10.00.
    const double scaled = std::round(std::fabs(value) * factor);
    const bool negative = std::signbit(value) && value != 0;
    const double whole = std::floor(scaled / factor);
    QString text = negative ? QStringLiteral("-") : QString();
    text += QString::number(whole, 'f', 0);
    if (decimals > 0) {
        // Padded with zeros to the full count of decimals: 5.04 becomes 504, leaving a fraction of
        // 4, which must print as 04 and not as 4.
        const qint64 fraction = qint64(scaled - whole * factor);
        text += QLatin1Char('.') + QStringLiteral("%1").arg(fraction, decimals, 10, QLatin1Char('0'));
    }
    return text;
}

}  // namespace

WithdrawalSummary::WithdrawalSummary() : TintedBox(16) {
    setObjectName(QStringLiteral("withdraw-summary"));
    auto *column = new QVBoxLayout(this);
    const int pad = px(16);
    column->setContentsMargins(pad, pad, pad, pad);
    column->setSpacing(px(10));
    auto *header = new QHBoxLayout;
    header->setSpacing(px(8));
    icon_ = new GlyphIcon(Glyph::receipt, ScreenScale::icon(20));
    header->addWidget(icon_);
    title_ = plainLabel(16, 700);
    header->addWidget(title_, 1);
    column->addLayout(header);

    balance_ = addAmountLine(column, "withdraw-summary-balance", 400, 500, 14);
    fee_ = addAmountLine(column, "withdraw-summary-fee", 400, 500, 14);
    // Created ahead of its line because addAmountLine() takes it as an argument.
    badge_ = plainLabel(11, 600);
    badge_->setObjectName(QStringLiteral("withdraw-summary-code"));
    conversion_ = addAmountLine(column, "withdraw-summary-conversion", 400, 500, 14, badge_);
    rule_ = new Rule;
    column->addWidget(rule_);
    received_ = addAmountLine(column, "withdraw-summary-received", 400, 500, 14);
    // Replaces the fonts requested in the call above, so that the final amount stands out from the
    // deductions.
    received_.label->setFont(ScreenScale::pixelFont(ScreenScale::font(15), 600));
    received_.amount->setFont(ScreenScale::pixelFont(ScreenScale::font(18), 700));

    note_ = new TintedBox(8);
    auto *noteRow = new QHBoxLayout(note_);
    const int notePad = px(10);
    noteRow->setContentsMargins(notePad, notePad, notePad, notePad);
    noteRow->setSpacing(px(8));
    noteIcon_ = new GlyphIcon(Glyph::info, ScreenScale::icon(16));
    noteRow->addWidget(noteIcon_, 0, Qt::AlignTop);
    noteText_ = plainLabel(12, 400, true);
    noteText_->setObjectName(QStringLiteral("withdraw-summary-note"));
    noteRow->addWidget(noteText_, 1);
    column->addWidget(note_);
}

void WithdrawalSummary::setTexts(const AppLocalizations &l10n) {
    title_->setText(l10n.withdrawalSummary());
    balance_.label->setText(l10n.walletBalance());
    fee_.label->setText(l10n.processingFee());
    conversion_.label->setText(l10n.conversionFee());
    received_.label->setText(l10n.youllReceive());
    noteText_->setText(l10n.finalAmountMayVaryBased());
}

// The first two amounts arrive in minor units and go through formatMoney(); received is already in
// major units and must not be scaled again. Passing it in minor units would show it a hundred
// times too large.
void WithdrawalSummary::setValues(qint64 balance, qint64 fee, const QString &code, double feePercent, double received) {
    balance_.amount->setText(formatMoney(double(balance)));
    fee_.amount->setText(QStringLiteral("- ") + formatMoney(double(fee)));
    badge_->setText(QStringLiteral(" %1 ").arg(code));
    // Shown without decimals, which also hides floating point noise: a factor of 0.9 yields a
    // value just under 10 and appears as 10%.
    conversion_.amount->setText(fixedDecimals(feePercent, 0) + QLatin1Char('%'));
    received_.amount->setText(QStringLiteral("\u2248 ") + fixedDecimals(received, 2) + QStringLiteral(" AUD"));
}

// Deductions take the error colour and the received amount the primary one. The badge is coloured
// through a style sheet because it also needs a background, rounded corners and padding.
void WithdrawalSummary::applyTheme(const ThemeData &t) {
    const ColorScheme &s = t.scheme;
    setColours(withOpacity(s.primary, s.darkMode ? 0.10 : 0.05), withOpacity(s.primary, 0.18));
    icon_->setColour(s.primary);
    setTextColour(title_, s.onSurface);
    for (QLabel *label : {balance_.label, fee_.label, conversion_.label}) setTextColour(label, withOpacity(s.onSurface, 0.7));
    setTextColour(received_.label, s.onSurface);
    setTextColour(balance_.amount, s.onSurface);
    for (QLabel *value : {fee_.amount, conversion_.amount}) setTextColour(value, withOpacity(s.error, 0.8));
    setTextColour(received_.amount, s.primary);
    badge_->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: %3px; padding: 1px 4px; }")
                              .arg(s.primary.name(QColor::HexArgb), withOpacity(s.primary, 0.12).name(QColor::HexArgb))
                              .arg(px(4)));
    rule_->setColour(withOpacity(s.onSurface, 0.12));
    note_->setColours(withOpacity(s.onSurface, 0.05));
    noteIcon_->setColour(withOpacity(s.onSurface, 0.6));
    setTextColour(noteText_, t.mutedText);
}

}  // namespace orvo
