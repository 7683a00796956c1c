#pragma once

// What the account page decides from plain values: whether the membership counts as
// active, the avatar's colours, the rows of the information card, the avatar's letter and
// whether a refused deletion blames the code.

#include <QtCore/QString>
#include <QtGui/QColor>

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <optional>

namespace orvo {

class AppLocalizations;

namespace account_page {

// The membership counts as active only for the status "active"; a missing status, and
// no membership at all, count as expired.
bool isMembershipActive(const std::shared_ptr<const nlohmann::ordered_json> &membership);

// The avatar's colours for the membership state: the gold ring, shadow and star of an
// active one, the grey ring and faint shadow of any other (trial included).
struct MembershipColours {
    QColor primary;
    QColor border;
    QColor shadow;
};
MembershipColours membershipColours(bool active);

// What the page reads of the account holder, as plain values.
struct AccountFacts {
    bool guest = false;
    bool usernameAccount = false;
    QString displayName;
    std::optional<QString> username;
    std::optional<QString> email;
    QString userId;
    std::optional<QString> registrationDate;
    QString referralCode;
    bool membershipActive = false;
};

// The rows of the information card as they read.
struct InfoRows {
    QString name;
    bool accountIsUsername = false;  // the account row's label and icon
    QString account;
    QString userIdShown;             // masked
    QString userIdCopied;            // whole
    QString registered;
    std::optional<QString> referral;  // no row without a code
    bool active = false;
};
InfoRows infoRowsFor(const AccountFacts &facts, const AppLocalizations &strings);

// The letter in a member's avatar: the name's first character upper-cased, "U" without one.
QString avatarInitial(const QString &name);

// Whether a refused deletion's text blames the code ("verification", "invalid" or "code"
// in any case), so the code cells are marked.
bool blamesTheCode(const QString &failure);

}  // namespace account_page

}  // namespace orvo
