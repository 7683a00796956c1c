/*
 * Shows the account's details as a titled card of rows, each with an icon, a label, a value cut to
 * one line and, where a callback is given, a copy button. The section builds its rows once;
 * showRows then refills them in place and hides the referral row when there is no code. Rows
 * recolour themselves through their own theme hook, while the section's applyTheme colours just
 * the dividers. The title's text comes from retranslate and the row labels from showRows, so a
 * change of language needs both calls.
 */
#include "app/screens/account/account_info_section.h"

#include "app/l10n/app_localizations.h"
#include "app/screens/account/account_parts.h"
#include "app/screens/account/account_values.h"
#include "app/screens/account/list_page.h"
#include "app/shell/cards.h"
#include "app/shell/copy_with_toast.h"
#include "app/shell/haptics.h"
#include "app/shell/kit_support.h"
#include "app/shell/screen_scale.h"
#include "app/shell/theme.h"
#include "app/shell/text_label.h"

#include <QtCore/QEvent>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>

namespace orvo {

namespace {

const Glyph kBadge{Glyph::materialIcons, 0xEA67};       // badge
const Glyph kFingerprint{Glyph::materialIcons, 0xE90D}; // fingerprint
const Glyph kCalendar{Glyph::materialIcons, 0xE935};    // calendar_today

// A value on one line, cut with an ellipsis, at the reading direction's start whatever
// the value's own script.
class OneLineValue : public QLabel {
public:
    OneLineValue() {
        setTextFormat(Qt::PlainText);
        setWordWrap(false);
        setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
        // The ignored width keeps a long value from widening the row and the card: the label takes
        // the room it is given and cuts its text to fit.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    void setFullText(const QString &text) {
        // The label's own text may be the cut one, so the whole value is kept here. It serves the
        // next cut, fullText and the accessible name.
        full_ = text;
        setAccessibleName(text);
        elide();
    }
    const QString &fullText() const { return full_; }

protected:
    void resizeEvent(QResizeEvent *event) override {
        QLabel::resizeEvent(event);
        elide();
    }
    void changeEvent(QEvent *event) override {
        QLabel::changeEvent(event);
        // A new font changes how much text fits, and a new direction changes the side it stands
        // on; neither needs to come with a resize.
        if (event->type() == QEvent::FontChange || event->type() == QEvent::LayoutDirectionChange) elide();
    }

private:
    // Starts from full_ and not from the text on show, so a label that grows wider gets its cut
    // characters back.
    void elide() {
        // A label aligns by its text's own direction: a Latin value would stand at the
        // left of a right-to-left page.
        const Qt::Alignment side = layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft;
        // AlignAbsolute stops Qt from mirroring the side chosen above; without it, AlignRight
        // could be turned into left for right-to-left content.
        setAlignment(side | Qt::AlignAbsolute | Qt::AlignVCenter);
        setText(fontMetrics().elidedText(full_, Qt::ElideRight, std::max(0, width())));
    }

    QString full_;
};


}  // namespace

// --- a row of the card ----------------------------------------------------------------------

AccountInfoRow::AccountInfoRow(const QString &key, const Glyph &glyph, std::function<void()> onCopy, QWidget *parent)
    : QWidget(parent) {
    // The key is the stem of the object names: "account-row-uid" gives "account-row-uid-label",
    // "account-row-uid-value" and "account-row-uid-copy".
    setObjectName(key);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, qRound(ScreenScale::scale(6)), 0, qRound(ScreenScale::scale(6)));
    row->setSpacing(qRound(ScreenScale::scale(12)));
    auto *disc = new AccountIconDisc(glyph, 36, 16, this);
    disc_ = disc;
    icon_ = disc->icon();
    row->addWidget(disc_, 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(qRound(ScreenScale::scale(2)));
    label_ = textLabel(key + QStringLiteral("-label"));
    label_->setFont(ScreenScale::pixelFont(ScreenScale::font(12)));
    value_ = new OneLineValue;
    value_->setObjectName(key + QStringLiteral("-value"));
    value_->setFont(ScreenScale::pixelFont(ScreenScale::font(15), 500));
    texts->addWidget(label_);
    texts->addWidget(value_);
    row->addLayout(texts, 1);
    // A row without a callback gets no button, so other methods must test copy_ before using it.
    if (onCopy) {
        // The side is the icon plus room on both sides: 16 + 2 * 8 = 32 before scaling.
        copy_ = new CopyIconButton(qRound(ScreenScale::icon(16) + 2 * ScreenScale::scale(8)), this);
        copy_->setObjectName(key + QStringLiteral("-copy"));
        connect(copy_, &QAbstractButton::clicked, this, [onCopy] {
            selectionHaptic();
            onCopy();
        });
        row->addWidget(copy_, 0, Qt::AlignVCenter);
    }
    // Comes after the label, the value and the icon exist, since applyTheme uses all three without
    // a check.
    new KitHooks(this, [this] { applyTheme(); });
}

void AccountInfoRow::setGlyph(const Glyph &glyph) { icon_->setGlyph(glyph); }
void AccountInfoRow::setLabel(const QString &label) {
    label_->setText(label);
    // The copy button takes the row's label as its accessible name, so a screen reader can tell
    // one row's button from another's.
    if (copy_) copy_->setAccessibleName(label);
}
QString AccountInfoRow::label() const { return label_->text(); }
// Gives the whole value even when the row shows it cut. The cast holds because the constructor
// puts nothing but a OneLineValue here.
QString AccountInfoRow::value() const { return static_cast<OneLineValue *>(value_)->fullText(); }

// Leaving the colour out drops an earlier one and returns the value to the theme's text colour. A
// colour that is passed is stored as it is: applyTheme repaints with it after a theme change, so
// one taken from the old scheme stays until the next setValue.
void AccountInfoRow::setValue(const QString &value, std::optional<QColor> colour) {
    static_cast<OneLineValue *>(value_)->setFullText(value);
    valueColour_ = colour;
    applyTheme();
}

void AccountInfoRow::applyTheme() {
    const ColorScheme &s = kitTheme(this).scheme;
    static_cast<AccountIconDisc *>(disc_)->setColours(withOpacity(s.primary, 0.1));
    icon_->setColour(s.primary);
    setTextColour(label_, withOpacity(s.onSurface, 0.6));
    setTextColour(value_, valueColour_.value_or(s.onSurface));
}

// --- the section ------------------------------------------------------------------------------

AccountInfoSection::AccountInfoSection(std::function<void()> copyUserId, std::function<void()> copyReferralCode,
                                       QWidget *parent)
    : QWidget(parent) {
    const ScreenMetrics &m = ScreenScale::current();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    title_ = new SectionTitle;
    title_->setObjectName(QStringLiteral("account-information-title"));
    column->addWidget(title_);
    column->addSpacing(qRound(m.scale(12)));
    auto *rows = new QWidget;
    auto *rowsLayout = new QVBoxLayout(rows);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    rowsLayout->setSpacing(qRound(m.scale(4)));
    // Adds a line at the current end of the card, so the order of the calls below is the order on
    // screen. It returns the line for the one caller that has to hide it later.
    auto divider = [&] {
        auto *line = new QWidget;
        // applyTheme finds the lines by this name; a line named otherwise would not get its
        // colour.
        line->setObjectName(QStringLiteral("account-row-divider"));
        line->setFixedHeight(1);
        // The line has no painting of its own: the filled background shows the palette's Window
        // colour, which applyTheme sets.
        line->setAutoFillBackground(true);
        rowsLayout->addWidget(line);
        return line;
    };
    nameRow_ = new AccountInfoRow(QStringLiteral("account-row-name"), kBadge);
    accountRow_ = new AccountInfoRow(QStringLiteral("account-row-account"), Glyph::email);
    uidRow_ = new AccountInfoRow(QStringLiteral("account-row-uid"), kFingerprint, std::move(copyUserId));
    registeredRow_ = new AccountInfoRow(QStringLiteral("account-row-registered"), kCalendar);
    referralRow_ = new AccountInfoRow(QStringLiteral("account-row-referral"), Glyph::cardGiftcard, std::move(copyReferralCode));
    membershipRow_ = new AccountInfoRow(QStringLiteral("account-row-membership"), Glyph::workspacePremium);
    rowsLayout->addWidget(nameRow_);
    divider();
    rowsLayout->addWidget(accountRow_);
    divider();
    rowsLayout->addWidget(uidRow_);
    divider();
    rowsLayout->addWidget(registeredRow_);
    // Kept so that it can be hidden along with the referral row. Otherwise two dividers would
    // stand together between the registration and membership rows.
    referralDivider_ = divider();
    rowsLayout->addWidget(referralRow_);
    divider();
    rowsLayout->addWidget(membershipRow_);
    auto *card = new SurfaceCard(rows);
    card->setObjectName(QStringLiteral("account-information-card"));
    column->addWidget(card);
}

// Can be called again at any time after construction, since it only refills existing rows. It
// reads the scheme at the call, so calling it after a theme change also renews the referral and
// membership colours.
void AccountInfoSection::showRows(const account_page::InfoRows &rows, const AppLocalizations &strings) {
    const ColorScheme &s = kitTheme(this).scheme;
    nameRow_->setLabel(strings.nameFieldLabel());
    nameRow_->setValue(rows.name);
    // One row serves both kinds of account: the flag picks the icon and the label together,
    // replacing the e-mail icon the constructor starts with.
    accountRow_->setGlyph(rows.accountIsUsername ? Glyph::person : Glyph::email);
    accountRow_->setLabel(rows.accountIsUsername ? strings.usernameLabel() : strings.emailLabel());
    accountRow_->setValue(rows.account);
    uidRow_->setLabel(strings.userIdLabel());
    // This is only the text on show; what the button copies is decided by the callback given to
    // the constructor.
    uidRow_->setValue(rows.userIdShown);
    registeredRow_->setLabel(strings.registered());
    registeredRow_->setValue(rows.registered);
    referralRow_->setLabel(strings.referralTitle());
    // A missing code leaves an empty value, so no earlier code lingers in the hidden row. A code
    // that is present but empty still shows the row.
    referralRow_->setValue(rows.referral.value_or(QString()), s.primary);
    referralRow_->setVisible(rows.referral.has_value());
    referralDivider_->setVisible(rows.referral.has_value());
    membershipRow_->setLabel(strings.membershipStatus());
    // There are just two outcomes: whatever is not active reads as expired, in a faded text
    // colour. Both colours are passed explicitly, so neither is the row's default.
    if (rows.active) membershipRow_->setValue(strings.active(), s.primary);
    else membershipRow_->setValue(strings.expired(), withOpacity(s.onSurface, 0.48));
}

void AccountInfoSection::retranslate(const AppLocalizations &strings) { title_->setTitle(strings.accountInformation()); }

void AccountInfoSection::applyTheme() {
    const ColorScheme &s = kitTheme(this).scheme;
    // The search goes through nested children, which it must, as the lines sit inside the card and
    // not directly under the section. It includes the referral divider while that is hidden, so
    // the line has the right colour when it reappears.
    for (QWidget *line : findChildren<QWidget *>(QStringLiteral("account-row-divider"))) {
        QPalette palette = line->palette();
        palette.setColor(QPalette::Window, withOpacity(s.outline, 0.1));
        line->setPalette(palette);
    }
}

}  // namespace orvo
