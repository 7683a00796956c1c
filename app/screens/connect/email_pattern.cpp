#include "app/screens/connect/email_pattern.h"

#include <QtCore/QRegularExpression>

namespace orvo {

// Anchored as a whole: "$" alone would also accept a text that ends with a line break.

const QRegularExpression &emailPattern() {
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral("^[A-Za-z0-9_.-]+@([A-Za-z0-9_-]+\\.)+[A-Za-z0-9_-]{2,63}$")));
    return pattern;
}

const QRegularExpression &usernamePattern() {
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("^[A-Za-z0-9]{8,20}$")));
    return pattern;
}

bool matchesEmailPattern(const QString &text) { return emailPattern().match(text).hasMatch(); }

bool matchesUsernamePattern(const QString &text) { return usernamePattern().match(text).hasMatch(); }

}  // namespace orvo
