/*
 * Checks that the sign-in's discovery messages agree between the service's built-in English, the
 * loaded catalogue and the options handed to the login. One table pairs failure reasons with
 * catalogue members, and both tests walk it, comparing each text with what the member returns for
 * the same address.
 */
#include "app/shell/sign_in_texts.h"

#include "app/l10n/app_localizations.h"
#include "app/service/storage/app_config.h"

#include <gtest/gtest.h>

namespace orvo {
namespace {

std::unique_ptr<AppLocalizations> load(const char *tag) { return AppLocalizations::forLocale(Locale::fromTag(tag)); }

using Member = QString (AppLocalizations::*)(const QString &) const;

// Each failure reason with the message the sign-in shows for it.
struct ReasonRow {
    DiscoveryFailureReason reason;
    Member member;
};
// A reason left out of this table goes unchecked in both tests, so a new one needs its row here.
const ReasonRow kReasons[] = {
    {DiscoveryFailureReason::noNetwork, &AppLocalizations::discoveryNoNetworkError},
    {DiscoveryFailureReason::cloudflareBlocked, &AppLocalizations::discoveryCloudflareBlockedError},
    {DiscoveryFailureReason::bitlyBlocked, &AppLocalizations::discoveryUrlShortenerBlockedError},
    {DiscoveryFailureReason::githubBlocked, &AppLocalizations::discoveryContentDeliveryBlockedError},
    {DiscoveryFailureReason::serverUnreachable, &AppLocalizations::discoveryServerUnreachableError},
    {DiscoveryFailureReason::unknown, &AppLocalizations::discoveryUnknownError},
};

// The service's own fallback says what the English catalogue says, reason by reason.
TEST(SignInTexts, TheServiceFallbackIsTheEnglishCatalogue) {
    const QString address = QStringLiteral("help@orvo.test");
    const auto english = load("en");
    const DiscoveryErrorTexts fallback = DiscoveryErrorTexts::english(address);
    const DiscoveryErrorTexts catalogue = discoveryErrorTexts(*english, address);
    for (const ReasonRow &row : kReasons) {
        // The plain pointer is needed because unique_ptr has no ->* operator.
        const QString expected = (english.get()->*row.member)(address);
        EXPECT_EQ(fallback.forReason(row.reason), expected) << int(row.reason);
        EXPECT_EQ(catalogue.forReason(row.reason), expected) << int(row.reason);
    }
}

// The options the sign-in screen passes carry the language's texts and the configured address.
TEST(SignInTexts, OptionsSpeakTheLanguageAndGiveTheConfiguredAddress) {
    // The configuration is shared by the whole process. The old address is saved when this object
    // is made, before the change below, and put back on leaving the test, also when an ASSERT
    // returns early.
    struct SavedAddress {
        QString saved = AppConfig::current().supportEmail;
        ~SavedAddress() { AppConfig::current().supportEmail = saved; }
    } restore;
    AppConfig::current().supportEmail = QStringLiteral("hilfe@orvo.test");

    const auto german = load("de");
    const LoginOptions options = signInOptions(*german);
    EXPECT_EQ(options.discoveringText, german->connectingToServerWait());
    // Stops the test before the loop would dereference an empty optional.
    ASSERT_TRUE(options.reasonTexts.has_value());
    for (const ReasonRow &row : kReasons) {
        const QString text = options.reasonTexts->forReason(row.reason);
        EXPECT_EQ(text, (german.get()->*row.member)(QStringLiteral("hilfe@orvo.test"))) << int(row.reason);
        // The literal German ending pins the language itself; the comparison above would also hold
        // if both sides had come from another catalogue.
        EXPECT_TRUE(text.endsWith(QStringLiteral("wenden Sie sich an: hilfe@orvo.test"))) << text.toStdString();
    }
}

}  // namespace
}  // namespace orvo
