#pragma once

#include <QtCore/QString>

class QRegularExpression;

namespace orvo {

// The address and user-name rules of the sign-in and sign-up forms. Both patterns are
// matched against the whole text: nothing before or after, not even a line break.

// Letters, digits, "_", "." and "-" before the "@"; dot-separated labels after it; a
// last label of 2 to 63 characters (so "user@example.online" passes, "user@example.c"
// does not).
const QRegularExpression &emailPattern();
// 8 to 20 ASCII letters and digits.
const QRegularExpression &usernamePattern();

bool matchesEmailPattern(const QString &text);
bool matchesUsernamePattern(const QString &text);

// The forms and the account holder read an identifier as an e-mail address exactly when
// it contains "@".
inline bool looksLikeEmail(const QString &identifier) { return identifier.contains(u'@'); }

}  // namespace orvo
