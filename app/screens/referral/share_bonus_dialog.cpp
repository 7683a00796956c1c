/*
 * Builds the body of a bonus dialog and opens it with a Share action. The constructor lays out a
 * package card and a feature card with empty texts; retranslate() fills these in and applyTheme()
 * recolours them, both handed to KitHooks. open() wraps the body in a dialog titled and coloured
 * after the bonus's name. Its Share button closes that dialog first and then opens the target
 * sheet over the page the dialog came from.
 */
#include "app/screens/referral/share_bonus_dialog.h"

#include "app/l10n/app_localizations.h"
#include "app/screens/referral/bonus_display.h"
#include "app/screens/referral/referral_cards.h"
#include "app/screens/referral/share_for_bonus.h"
#include "app/shell/app_dialog.h"
#include "app/shell/cards.h"
#include "app/shell/haptics.h"
#include "app/shell/kit_support.h"
#include "app/shell/modal_panel.h"
#include "app/shell/screen_scale.h"
#include "app/shell/text_label.h"
#include "app/shell/theme.h"

#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>

#include <nlohmann/json.hpp>

namespace orvo {

namespace {

// Sizes both the row loop in the constructor and the text array in retranslate(). Raising it
// without adding a text there leaves the new row blank.
constexpr int kFeatureCount = 6;

// The bonus's name; a record without one is the share bonus all the same.
QString nameOf(const JsonValue &bonus) {
    // A null bonus is never dereferenced and ends in the same fallback as an empty name.
    const QString name = bonus ? bonusRecordOf(*bonus).name : QString();
    return name.isEmpty() ? QStringLiteral("share_bonus") : name;
}

}  // namespace

// A null bonus counts as 0 days, and the body is still built in full.
ShareBonusDialog::ShareBonusDialog(const JsonValue &bonus, QWidget *parent)
    : QWidget(parent), days_(bonus ? bonusRecordOf(*bonus).days : 0) {
    setObjectName(QStringLiteral("share-bonus-body"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    package_ = new TitledCard({}, Glyph::infoOutline, this);
    package_->setObjectName(QStringLiteral("share-bonus-package"));
    price_ = new InfoRow({}, {}, nullptr, package_);
    price_->setObjectName(QStringLiteral("share-bonus-price"));
    duration_ = new InfoRow({}, {}, nullptr, package_);
    duration_->setObjectName(QStringLiteral("share-bonus-duration"));
    package_->addChild(price_);
    package_->addChild(duration_);
    column->addWidget(package_);
    column->addSpacing(int(ScreenScale::scale(20)));

    features_ = new TitledCard({}, Glyph::checkCircle, this);
    features_->setObjectName(QStringLiteral("share-bonus-features"));
    // Each pass appends one mark and one line, so both lists hold kFeatureCount entries in row
    // order, which retranslate() relies on when it indexes its texts.
    for (int i = 0; i < kFeatureCount; ++i) {
        auto *row = new QWidget(features_);
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, int(ScreenScale::scale(8)));
        layout->setSpacing(int(ScreenScale::scale(12)));
        // The marks take the theme's primary: the bonus colour reads too faintly on the
        // light theme's cards.
        QLabel *mark = cardGlyph(Glyph::check, kitTheme(this).scheme.primary, 18);
        layout->addWidget(mark, 0, Qt::AlignVCenter);
        marks_.append(mark);
        TextLabel *line = wrappedLabel(QStringLiteral("share-bonus-feature-%1").arg(i), row);
        line->setFont(ScreenScale::pixelFont(ScreenScale::font(14)));
        layout->addWidget(line, 1);
        features_->addChild(row);
        lines_.append(line);
    }
    column->addWidget(features_);

    // Comes last because both callbacks use the cards, the rows and the lists filled above.
    new KitHooks(this, [this] { applyTheme(); }, [this] { retranslate(); });
}

void ShareBonusDialog::applyTheme() {
    const ColorScheme &s = kitTheme(this).scheme;
    // One palette, copied from the first line, serves all the lines, so there must be at least one
    // feature row.
    QPalette palette = lines_.first()->palette();
    palette.setColor(QPalette::WindowText, s.onSurface);
    for (QLabel *line : lines_) line->setPalette(palette);
    for (QLabel *mark : marks_) setCardGlyphColour(mark, s.primary);
}

void ShareBonusDialog::retranslate() {
    const auto l = AppLocalizations::of(this);
    // Without localizations the texts stay as they were.
    if (!l) return;
    package_->setTitle(l->packageDetails());
    price_->setLabel(l->priceLabel());
    price_->setValue(l->freeBadge());
    duration_->setLabel(l->durationLabel());
    duration_->setValue(formatBonusDuration(*l, days_));
    features_->setTitle(l->features());
    // The order here is the order of the rows on the card: text 0 goes to share-bonus-feature-0.
    const QString texts[kFeatureCount] = {l->unlimitedBandwidth(),      l->accessToAllPremiumServers(),
                                          l->priorityCustomerSupport(), l->noSpeedLimits(),
                                          l->multipleDeviceSupport(),   l->advancedSecurityFeatures()};
    for (int i = 0; i < lines_.size(); ++i) lines_[i]->setText(texts[i]);
}

ModalPanel *ShareBonusDialog::open(QWidget *context, const JsonValue &bonus) {
    if (!context) return nullptr;
    ScreenScale::init(context);
    const QString name = nameOf(bonus);
    const QColor colour = bonusColor(name);
    // The page may be destroyed while the dialog is open, so the action holds it weakly. The bonus
    // is captured by value, which keeps the record alive until the press.
    QPointer<QWidget> origin(context);
    DialogAction action;
    action.label = LocalizedText::Lookup([](const AppLocalizations &l) { return l.shareAction(); });
    action.color = colour;
    action.isPrimary = true;
    action.onPressed = [origin, bonus](QWidget *dialogContext) {
        mediumHaptic();
        // The sheet opens from the original page, not from dialogContext, which belongs to the
        // dialog being closed.
        closePanel(dialogContext);
        if (origin) openShareTargetSheet(origin, bonus);
    };
    const LocalizedText title =
        LocalizedText::Lookup([name](const AppLocalizations &l) { return bonusLabel(l, name); });
    ModalPanel *panel = openAppDialog(context, title, Glyph::share, new DialogBody(new ShareBonusDialog(bonus)),
                                      std::move(action), colour);
    if (panel && panel->content()) panel->content()->setObjectName(QStringLiteral("share-bonus-dialog"));
    return panel;
}

}  // namespace orvo
