/*
 * Checks the helpers that screens share: the tap debounce, the opening of external links, the
 * optional readers and the remembered device language. Three of the tests walk a table and trace
 * each row, so a failure names its input. Taps get their time as a number or from a clock the test
 * moves, and links end in a recording launcher, so nothing waits and no browser opens.
 */
#include "app/service/core/timings.h"
#include "app/shell/screen_helpers.h"
#include "app/shell/tap_debounce.h"
#include "app/shell/url_launcher.h"
#include "tests/support/log_capture.h"
#include "tests/support/scoped_timings.h"

#include <QtCore/QUrl>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

namespace orvo {
namespace {

using namespace std::chrono_literals;

// One debouncer takes the rows in order, so each result depends on the rows before it. The tap at
// 1500 is allowed and becomes the new mark: 1999 is 499 after it and refused, 2000 is 500 after it
// and allowed. Had the refused tap at 1999 moved the mark, 2000 would come 1 after it and be
// refused too.
TEST(TapDebounceTest, ATapWithinTheIntervalIsRefusedWithoutExtendingIt) {
    TapDebounce taps;
    struct Tap {
        const char *key;
        qint64 at;
        bool allowed;
    };
    const Tap taps_[] = {
        {"login_button", 1000, true},
        {"login_button", 1499, false},
        {"reset_password_button", 1499, true},  // another key is not blocked
        {"login_button", 1500, true},           // exactly the interval
        {"login_button", 1800, false},
        {"login_button", 1999, false},          // refused taps did not move the mark
        {"login_button", 2000, true},
    };
    for (const Tap &t : taps_) {
        SCOPED_TRACE(testing::Message() << t.key << " at " << t.at);
        EXPECT_EQ(taps.allow(QString::fromLatin1(t.key), t.at, 500ms), t.allowed);
    }
}

TEST(TapDebounceTest, AllowTapCountsOnTheMonotonicClock) {
    test::ScopedClockOffset clock;
    // allowTap is given no debouncer, so its marks outlive the call; keys named after this test
    // keep it apart from taps on real buttons.
    const QString key = QStringLiteral("allow_tap_test_button");
    const QString other = QStringLiteral("allow_tap_test_other");
    EXPECT_TRUE(allowTap(key));
    EXPECT_FALSE(allowTap(key));
    EXPECT_TRUE(allowTap(other));
    // Moving the clock by exactly the interval is enough, the same boundary as in the table above.
    clock.advance(Timings::current().tapDebounce);
    EXPECT_TRUE(allowTap(key));
    // A shorter interval of the caller's own.
    clock.advance(100ms);
    EXPECT_TRUE(allowTap(other, 100ms));
}

// Takes the launcher's place while it lives and empties it on destruction, so no later call
// reaches a dead object.
struct RecordingLauncher : UrlLauncher {
    RecordingLauncher() { UrlLauncher::install(this); }
    ~RecordingLauncher() override { UrlLauncher::install(nullptr); }
    bool open(const QUrl &url) override {
        opened << url.toString();
        return answer;
    }
    QStringList opened;
    bool answer = true;
};

TEST(OpenExternalUrlTest, OnlyWebAndMailLinksLeaveTheApplication) {
    RecordingLauncher launcher;
    struct Case {
        const char *url;
        bool opens;
    };
    const Case cases[] = {
        {"https://orvo.example/legal/terms", true},
        {"http://orvo.example/notice?id=4", true},
        {"HTTPS://orvo.example/", true},
        {"mailto:support@orvo.example?subject=Ticket", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"orvovpn://wallet/withdraw", false},
        {"", false},
        {"https://", false},  // no host
        {"mailto:", false},   // no address
        {"/relative/path", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        launcher.opened.clear();
        test::LogCapture log;
        EXPECT_EQ(openExternalUrl(QUrl(QString::fromLatin1(c.url))), c.opens);
        EXPECT_EQ(launcher.opened.size(), c.opens ? 1 : 0);
        // A refusal must leave a log line and an opened link must not.
        EXPECT_EQ(log.contains(QStringLiteral("[UrlLauncher] refused")), !c.opens);
    }
    // The launcher's answer is the answer.
    launcher.answer = false;
    EXPECT_FALSE(openExternalUrl(QUrl(QStringLiteral("https://orvo.example/"))));
}

TEST(ScreenHelpersTest, WithoutAHolderNothingIsRead) {
    EXPECT_FALSE(readOptionalFlag(nullptr));
    EXPECT_EQ(readOptionalText(nullptr), std::nullopt);
}

TEST(ScreenHelpersTest, TheDeviceLanguageIsRememberedUnlessEnglish) {
    struct Case {
        const char *locale;
        const char *before;
        const char *after;
    };
    const Case cases[] = {
        {"he_IL", "", "he"},
        {"zh_CN", "fr", "zh"},
        {"pt_BR", "pt", "pt"},
        {"en_US", "fr", "fr"},  // English is never noted
        {"C", "de", "de"},      // no language at all
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.locale);
        QWidget screen;
        // The locale is set on the widget, so the machine's own language does not decide the
        // result.
        screen.setLocale(QLocale(QString::fromLatin1(c.locale)));
        QString remembered = QString::fromLatin1(c.before);
        rememberDeviceLanguage(&screen, remembered);
        EXPECT_EQ(remembered, QString::fromLatin1(c.after));
    }
}

}  // namespace
}  // namespace orvo
