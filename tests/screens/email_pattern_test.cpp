#include "app/screens/connect/email_pattern.h"

#include <QtCore/QRegularExpression>

#include <gtest/gtest.h>

namespace orvo {
namespace {

TEST(EmailPattern, BothPatternsCompile) {
    // A pattern the engine refuses matches nothing, so every address would be refused.
    EXPECT_TRUE(emailPattern().isValid()) << emailPattern().errorString().toStdString();
    EXPECT_TRUE(usernamePattern().isValid()) << usernamePattern().errorString().toStdString();
}

TEST(EmailPattern, AddressesAndUserNamesAreMatchedAsWholeTexts) {
    struct Case {
        const char *text;
        bool email;
        bool username;
    };
    const Case cases[] = {
        {"user@example.online", true, false},   // endings longer than four letters
        {"first.last-x_y@mail.example.co", true, false},
        {"user@example.c", false, false},       // a one-letter ending
        {"user@example", false, false},         // no dot after the "@"
        {"us er@example.com", false, false},
        {" user@example.com", false, false},    // blanks are not trimmed here
        {"user@example.com\n", false, false},   // "$" would let a final line break through
        {"user@@example.com", false, false},
        {"@example.com", false, false},
        {"abcd1234", false, true},              // eight letters and digits
        {"abc1234", false, false},              // seven
        {"abcdefghij0123456789", false, true},  // twenty
        {"abcdefghij01234567890", false, false},
        {"abcd_1234", false, false},
        {"abcdéfgh1", false, false},            // letters outside A-Z
        {"abcd1234\n", false, false},
    };
    for (const Case &c : cases) {
        const QString text = QString::fromUtf8(c.text);
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(matchesEmailPattern(text), c.email);
        EXPECT_EQ(matchesUsernamePattern(text), c.username);
    }
}

}  // namespace
}  // namespace orvo
