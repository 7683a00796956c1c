#pragma once

// The account page's information: a section title over a card of rows (name, account,
// user id, registration, referral code, membership), each with its icon, label and value,
// the user id and the referral code with a copy icon.

#include "app/shell/glyph.h"

#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QLabel;

namespace orvo {

class AppLocalizations;
class GlyphIcon;
class SectionTitle;

namespace account_page {
struct InfoRows;
}

// One row of the information card: the icon in a tinted circle, the label over the value
// (one line, cut with an ellipsis) and, for a copyable value, a copy icon that alone takes
// the taps.
class AccountInfoRow : public QWidget {
    Q_OBJECT

public:
    AccountInfoRow(const QString &key, const Glyph &glyph, std::function<void()> onCopy = {},
                   QWidget *parent = nullptr);
    void setGlyph(const Glyph &glyph);
    void setLabel(const QString &label);
    void setValue(const QString &value, std::optional<QColor> colour = std::nullopt);
    QString value() const;
    QString label() const;
    void applyTheme();

private:
    GlyphIcon *icon_;
    QWidget *disc_;
    QLabel *label_;
    QLabel *value_;
    QAbstractButton *copy_ = nullptr;
    std::optional<QColor> valueColour_;
};

class AccountInfoSection : public QWidget {
    Q_OBJECT

public:
    // The copy icons of the user id and the referral code run these.
    AccountInfoSection(std::function<void()> copyUserId, std::function<void()> copyReferralCode,
                       QWidget *parent = nullptr);

    // The rows as they read now; without a referral code its row goes.
    void showRows(const account_page::InfoRows &rows, const AppLocalizations &strings);
    void retranslate(const AppLocalizations &strings);
    void applyTheme();

private:
    SectionTitle *title_;
    AccountInfoRow *nameRow_;
    AccountInfoRow *accountRow_;
    AccountInfoRow *uidRow_;
    AccountInfoRow *registeredRow_;
    AccountInfoRow *referralRow_;
    QWidget *referralDivider_;
    AccountInfoRow *membershipRow_;
};

}  // namespace orvo
