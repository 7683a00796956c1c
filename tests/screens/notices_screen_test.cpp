// The notices page: header actions by role and count, the silent first load and the
// reported pull (also one started while a load runs), read marks, the compose dialog's
// rules and sending, and the local date line.

#include "tests/screens/screen_host.h"

#include "app/l10n/app_localizations.h"
#include "app/l10n/locale.h"
#include "app/screens/account/notice_compose_dialog.h"
#include "app/shell/notice_time.h"
#include "app/screens/account/notices_screen.h"
#include "app/service/core/detached.h"
#include "app/service/holder/api_provider.h"
#include "app/shell/app_router.h"
#include "tests/support/recording_messenger.h"
#include "tests/support/run_task.h"
#include "tests/support/scoped_env.h"

#include <QtCore/QByteArray>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>


using namespace std::chrono_literals;

namespace orvo {
namespace {

using Json = nlohmann::ordered_json;

// The paths are byte arrays because the request counters take them as they are; calls that
// register an answer convert them with fromLatin1.
const QByteArray kNoticesPath = "/v1/notices";
const QByteArray kPublishPath = "/v1/admin/notices";
const char *kAdmin = R"({"id": "u1", "email": "a@b.test", "role": "admin"})";

// The id drives the other fields: notice("a", true) is titled "Title a" with the text "Content of
// a". The page's widget keys end in the same id, so that notice is looked up as notice-card-a, and
// its badge as notice-unread-a.
Json notice(const char *id, bool read, const char *createdAt = "2025-03-01T10:00:00Z") {
    return Json{{"id", id}, {"title", std::string("Title ") + id}, {"content", std::string("Content of ") + id},
                {"created_at", createdAt}, {"is_read", read}};
}

using test::ScopedTimeZone;

// Each test registers its answers first and then calls open(), since the page starts loading by
// itself once it is built. After that the test works through widget keys, the recorded messages
// and the recorded requests.
struct NoticesPage : test::ScreenHost {
    // A QPointer turns null when the page is destroyed, so a wait that reads it never follows a
    // dangling pointer.
    QPointer<NoticesScreen> screen;

    void SetUp() override {
        ScreenHost::SetUp();
        // The clock format is pinned so that expected times such as 08:30 do not depend on the
        // settings of the machine. TearDown passes nullopt to drop the override, or it would leak
        // into later tests of the process.
        setNoticeUses24HourClockForTesting(true);
        registerPage(QStringLiteral("notices"), [this](const RouteState &) {
            auto *page = new NoticesScreen;
            screen = page;
            return page;
        });
    }
    void TearDown() override {
        ScreenHost::TearDown();
        setNoticeUses24HourClockForTesting(std::nullopt);
    }
    // Code 0 marks a successful answer. A delay keeps the load in flight long enough for a test to
    // act during it. Calling this or failNotices again changes what later requests for the same
    // path receive.
    void serveNotices(const Json &list, int unread, std::chrono::milliseconds delay = 0ms) {
        answer("GET", QString::fromLatin1(kNoticesPath), 0,
               QByteArray::fromStdString(Json{{"notices", list}, {"unread_count", unread}}.dump()), delay);
    }
    void failNotices(std::chrono::milliseconds delay = 0ms) {
        answer("GET", QString::fromLatin1(kNoticesPath), 1, "null", delay);
    }
    // The session is restored before start(), so the app comes up with this user. The default user
    // has no role and therefore no compose button; pass kAdmin to get it. The wait uses EXPECT
    // because ASSERT cannot be used in a function that returns a value, so after a timeout the
    // result may be null.
    NoticesScreen *open(const char *user = R"({"id": "u1", "email": "a@b.test"})") {
        restoreSession(user);
        start();
        router().go(QStringLiteral("/dashboard"));
        router().go(QStringLiteral("/notices"));
        EXPECT_TRUE(waitUntil([&] { return screen && screen->isVisible(); }));
        return screen;
    }
    // New items show on the next turn of the event loop.
    bool shown(const QString &key) { return waitFor(key, std::chrono::seconds(2)) != nullptr; }
    // Waits for the widget to exist before clicking, which plain click() is not relied on to do
    // for items that appear after a load.
    bool press(const QString &key) { return waitFor(key) && click(key); }
    // Looks once without waiting and gives false for a missing widget as well as a hidden one,
    // which makes it fit for use inside waitUntil.
    bool visibleNow(const QString &key) const {
        QWidget *w = find(key);
        return w && w->isVisible();
    }
    QStringList errors() {
        QStringList texts;
        for (const auto &m : messages().messages)
            if (m.type == DornMessengerType::error) texts << m.text;
        return texts;
    }
    QStringList successes() {
        QStringList texts;
        for (const auto &m : messages().messages)
            if (m.type == DornMessengerType::success) texts << m.text;
        return texts;
    }
    // The search goes through the children of all top-level windows, so it does not matter which
    // window the dialog hangs under. Only a visible dialog counts: null means that none is open,
    // and tests wait for that to see it close.
    NoticeComposeDialog *compose() const {
        for (QWidget *top : QApplication::topLevelWidgets())
            for (auto *d : top->findChildren<NoticeComposeDialog *>())
                if (d->isVisible()) return d;
        return nullptr;
    }
};

// A validator returns nullopt for an accepted text and the rule's wording for a refused one.
// Lengths are measured after trimming.
TEST(NoticesRules, ComposeRulesAndContent) {
    const auto strings = AppLocalizations::forLocale(Locale(QStringLiteral("en")));
    const QString rule = strings->use5To100Characters();
    // The padded rows show the trimming: "  1234  " has eight characters but only four that count,
    // so it is refused, while "  12345  " passes with exactly five.
    const struct {
        const char *title;
        bool ok;
    } titles[] = {{"12345", true}, {"1234", false}, {"  1234  ", false}, {"  12345  ", true}, {"     ", false}};
    for (const auto &c : titles)
        EXPECT_EQ(notices::validateNoticeTitle(QString::fromLatin1(c.title), *strings), c.ok ? std::nullopt : std::optional(rule))
            << c.title;
    // The upper limit is inclusive: 100 characters pass and 101 do not.
    EXPECT_EQ(notices::validateNoticeTitle(QString(100, u'x'), *strings), std::nullopt);
    EXPECT_EQ(notices::validateNoticeTitle(QString(101, u'x'), *strings), std::optional(rule));
    // Twelve characters with the spaces, ten without, which is just enough for a message.
    EXPECT_EQ(notices::validateNoticeMessage(QStringLiteral(" 1234567890 "), *strings), std::nullopt);
    EXPECT_EQ(notices::validateNoticeMessage(QStringLiteral("123456789"), *strings), std::optional(rule));

    // The first argument says whether a load is running, the second whether the list is empty. The
    // loading view appears only when both hold.
    EXPECT_EQ(notices::contentFor(true, true), notices::Content::loading);
    EXPECT_EQ(notices::contentFor(true, false), notices::Content::list) << "a load with notices listed shows them";
    EXPECT_EQ(notices::contentFor(false, true), notices::Content::empty);
}

TEST_F(NoticesPage, HeaderActionsFollowRoleAndCount) {
    serveNotices(Json::array({notice("a", true)}), 0);
    open();
    // The card must be there before the absence checks below, because before the load ends those
    // buttons would be missing anyway.
    ASSERT_TRUE(waitUntil([&] { return visibleNow(QStringLiteral("notice-card-a")); }));
    EXPECT_FALSE(find(QStringLiteral("notice-compose-button"))) << "not an administrator";
    EXPECT_FALSE(find(QStringLiteral("notice-mark-all-read"))) << "nothing unread";
    EXPECT_FALSE(find(QStringLiteral("notice-unread-a")));
    EXPECT_TRUE(shown(QStringLiteral("notice-back-button")));
}

TEST_F(NoticesPage, SilentFirstLoadAndReportedPull) {
    failNotices();
    open();
    // The request count is part of the condition because isLoadingNotices() is also false before
    // the load has begun.
    ASSERT_TRUE(waitUntil([&] { return requestsTo(kNoticesPath) == 1 && !account().isLoadingNotices(); }));
    // Gives an unwanted error message time to appear, so that the empty list below means
    // something.
    settle(50ms);
    EXPECT_TRUE(shown(QStringLiteral("notice-empty-state")));
    EXPECT_TRUE(errors().isEmpty()) << "the first load says nothing";

    // The argument true asks for failures to be reported. runTask returns once the refresh has
    // ended, so the message can be checked straight away.
    test::runTask(screen->refreshNotices(true));
    EXPECT_EQ(errors(), QStringList{QStringLiteral("Unable to refresh notices.")});
}

TEST_F(NoticesPage, PullDuringALoadWaitsAndLoadsAgain) {
    serveNotices(Json::array({notice("a", false)}), 1, 300ms);
    open();
    // The pull has to start while the delayed first load is still in flight, otherwise this would
    // be an ordinary refresh.
    ASSERT_TRUE(waitUntil([&] { return account().isLoadingNotices(); }));
    test::runTask(screen->refreshNotices(true));
    EXPECT_EQ(requestsTo(kNoticesPath), 2) << "the running load, then one more";
    EXPECT_TRUE(errors().isEmpty()) << "nothing failed";
    EXPECT_TRUE(waitUntil([&] { return visibleNow(QStringLiteral("notice-card-a")); }));

    // Only the pull's own load is reported.
    failNotices(300ms);
    // Started without waiting for it, and silent because of the false argument. It is the third
    // request, after the two above.
    detached(QStringLiteral("test"), screen->refreshNotices(false));
    ASSERT_TRUE(waitUntil([&] { return account().isLoadingNotices() && requestsTo(kNoticesPath) == 3; }));
    // The answer is switched only once the third request is out, so the failure belongs to the
    // silent load and the list to the fourth request, which the pull makes after waiting.
    serveNotices(Json::array({notice("a", false)}), 1);
    test::runTask(screen->refreshNotices(true));
    EXPECT_EQ(requestsTo(kNoticesPath), 4);
    EXPECT_TRUE(errors().isEmpty()) << "the pull's own load succeeded";
}

TEST_F(NoticesPage, TapsMarkOnlyUnreadNoticesRead) {
    serveNotices(Json::array({notice("u", false), notice("r", true)}), 1);
    answer("POST", QStringLiteral("/v1/notices/u/read"), 0, "null");
    answer("POST", QStringLiteral("/v1/notices/r/read"), 0, "null");
    open();
    ASSERT_TRUE(waitUntil([&] { return visibleNow(QStringLiteral("notice-unread-u")); }));
    EXPECT_TRUE(shown(QStringLiteral("notice-mark-all-read")));
    EXPECT_EQ(find<QLabel>(QStringLiteral("notice-unread-u"))->text(), QStringLiteral("Unread"));

    ASSERT_TRUE(press(QStringLiteral("notice-card-r")));
    // A request that should not happen cannot be waited for, so the test leaves time for one and
    // then counts.
    settle(100ms);
    EXPECT_EQ(requestsTo("/v1/notices/r/read"), 0) << "a read notice sends nothing";

    ASSERT_TRUE(press(QStringLiteral("notice-card-u")));
    // Reading the only unread notice takes the count from 1 to 0, which is why the mark-all button
    // has to go as well.
    ASSERT_TRUE(waitUntil([&] { return requestsTo("/v1/notices/u/read") == 1 && !find(QStringLiteral("notice-unread-u")); }));
    EXPECT_TRUE(waitUntil([&] { return !find(QStringLiteral("notice-mark-all-read")); })) << "nothing unread any more";
}

TEST_F(NoticesPage, MarkAllReadClearsTheBadges) {
    serveNotices(Json::array({notice("u1", false), notice("u2", false)}), 2);
    answer("POST", QStringLiteral("/v1/notices/read-all"), 0, "null");
    open();
    ASSERT_TRUE(waitUntil([&] { return visibleNow(QStringLiteral("notice-mark-all-read")); }));
    ASSERT_TRUE(press(QStringLiteral("notice-mark-all-read")));
    EXPECT_TRUE(waitUntil([&] { return !find(QStringLiteral("notice-unread-u1")) && !find(QStringLiteral("notice-unread-u2")); }));
    // Two unread notices are cleared by one call, not by one call each.
    EXPECT_EQ(requestsTo("/v1/notices/read-all"), 1);
    EXPECT_TRUE(errors().isEmpty());
}

TEST_F(NoticesPage, ComposeChecksTheRulesAndSendsTrimmedTexts) {
    serveNotices(Json::array(), 0);
    answer("POST", QString::fromLatin1(kPublishPath), 0, "null");
    open(kAdmin);
    ASSERT_TRUE(waitFor(QStringLiteral("notice-compose-button")));
    ASSERT_TRUE(press(QStringLiteral("notice-compose-button")));
    ASSERT_TRUE(waitUntil([&] { return compose() != nullptr; }));
    NoticeComposeDialog *dialog = compose();

    // One row breaks the title rule, one the message rule and one both. The same dialog is used
    // throughout, so the second row also shows that the title error left by the first goes away.
    const struct {
        const char *title;
        const char *message;
        bool titleRefused, messageRefused;
    } refused[] = {
        {"1234", "1234567890", true, false},
        {"12345", "123456789", false, true},
        {"     ", "          ", true, true},
    };
    for (const auto &c : refused) {
        dialog->titleField()->setText(QString::fromLatin1(c.title));
        dialog->messageField()->setPlainText(QString::fromLatin1(c.message));
        ASSERT_TRUE(press(QStringLiteral("notice-compose-submit")));
        settle(30ms);
        EXPECT_EQ(visibleNow(QStringLiteral("notice-compose-title-error")), c.titleRefused) << c.title;
        EXPECT_EQ(visibleNow(QStringLiteral("notice-compose-content-error")), c.messageRefused) << c.message;
        if (c.titleRefused) {
            EXPECT_EQ(find<QLabel>(QStringLiteral("notice-compose-title-error"))->text(),
                          QStringLiteral("Use 5–100 characters for the title and at least 10 for the message."));
        }
    }
    // None of the three refused attempts reached the server.
    EXPECT_EQ(requestsTo(kPublishPath), 0);
    EXPECT_EQ(dialog->titleField()->maxLength(), 100);
    // Five characters over the limit, set from code and not typed; the field still cuts them off.
    dialog->messageField()->setPlainText(QString(5005, u'm'));
    EXPECT_EQ(dialog->messageField()->toPlainText().size(), 5000) << "input stops at 5000";

    dialog->titleField()->setText(QStringLiteral("  Maintenance  "));
    dialog->messageField()->setPlainText(QStringLiteral("\n  Tonight from 2 to 3.  \n"));
    ASSERT_TRUE(press(QStringLiteral("notice-compose-submit")));
    ASSERT_TRUE(waitUntil([&] { return successes().contains(QStringLiteral("Notice sent to all users.")); }));
    EXPECT_TRUE(waitUntil([&] { return compose() == nullptr; })) << "closed after sending";
    const auto sent = service().requestsTo(kPublishPath);
    ASSERT_EQ(sent.size(), 1);
    // The outer spaces and line breaks are gone from the sent texts, while those between words
    // stay. value() falls back to an empty string, so a missing field fails the comparison instead
    // of throwing.
    const Json body = Json::parse(sent.first().body.toStdString());
    EXPECT_EQ(body.value("title", ""), "Maintenance");
    EXPECT_EQ(body.value("content", ""), "Tonight from 2 to 3.");
}

TEST_F(NoticesPage, FailedPublishKeepsTheTexts) {
    serveNotices(Json::array(), 0);
    // The delay makes the busy state last long enough to be seen.
    answer("POST", QString::fromLatin1(kPublishPath), 1, "null", 200ms);
    open(kAdmin);
    ASSERT_TRUE(waitFor(QStringLiteral("notice-compose-button")));
    NoticeComposeDialog *dialog = screen->composeNotice();
    ASSERT_TRUE(dialog);
    dialog->titleField()->setText(QStringLiteral("Maintenance"));
    dialog->messageField()->setPlainText(QStringLiteral("Tonight from 2 to 3."));
    ASSERT_TRUE(press(QStringLiteral("notice-compose-submit")));
    ASSERT_TRUE(waitUntil([&] { return dialog->isBusy(); }));
    EXPECT_TRUE(dialog->titleField()->isReadOnly());
    ASSERT_TRUE(waitUntil([&] { return errors().contains(QStringLiteral("Unable to send notice.")); }));
    EXPECT_FALSE(dialog->isBusy());
    // Compares the pointer, so a dialog that closed and was replaced by a new one would not pass.
    EXPECT_TRUE(compose() == dialog) << "still open";
    EXPECT_EQ(dialog->titleField()->text(), QStringLiteral("Maintenance"));
    EXPECT_EQ(dialog->messageField()->toPlainText(), QStringLiteral("Tonight from 2 to 3."));
    ASSERT_TRUE(press(QStringLiteral("notice-compose-cancel")));
    EXPECT_TRUE(waitUntil([&] { return compose() == nullptr; }));
}

TEST_F(NoticesPage, DateLineIsLocal) {
    // Tokyo is nine hours ahead of UTC all year, so 23:30 on 9 March becomes 08:30 on 10 March:
    // both the day and the hour must move. The zone is set before the page formats the date.
    ScopedTimeZone tokyo("Asia/Tokyo");
    serveNotices(Json::array({notice("late", true, "2025-03-09T23:30:00Z")}), 0);
    open();
    ASSERT_TRUE(waitUntil([&] { return visibleNow(QStringLiteral("notice-card-late")); }));
    auto *card = find<NoticeCard>(QStringLiteral("notice-card-late"));
    ASSERT_TRUE(card);
    EXPECT_EQ(card->dateLine()->text(), QStringLiteral("3/10/25 · 08:30"));
    // Plain text keeps markup in a title from being interpreted; it is shown as typed.
    EXPECT_EQ(card->titleLabel()->textFormat(), Qt::PlainText);
}

}  // namespace
}  // namespace orvo
