/*
 * Checks the profile page's rows from the click on a row to what follows from it: a message, a
 * request, a new location, a dialog or a sheet. The pure helpers for the site address and the
 * logout result are tested first, without a page. The page tests share one fixture, and the rating
 * sheet's fixture builds on it. A test restores a session, or leaves it out to stay signed out,
 * registers the answers needed, opens the page and then acts through widget keys. Tests that tap
 * the logout row first move the clock on, because the guard against double taps outlives a single
 * test.
 */
#include "tests/screens/screen_host.h"

#include "app/l10n/app_localizations.h"
#include "app/shell/legal_documents.h"
#include "app/screens/account/logout_dialog.h"
#include "app/screens/account/profile_rows.h"
#include "app/screens/account/profile_screen.h"
#include "app/screens/account/rate_speed_sheet.h"
#include "app/service/core/timings.h"
#include "app/service/holder/api_provider.h"
#include "app/service/holder/app_cache.h"
#include "app/service/storage/app_config.h"
#include "app/service/storage/session_store.h"
#include "app/shell/app_root.h"
#include "app/shell/app_router.h"
#include "app/shell/modal_panel.h"
#include "app/shell/paragraph_text.h"
#include "app/shell/settings_section.h"
#include "app/shell/url_launcher.h"
#include "tests/support/recording_messenger.h"
#include "tests/support/run_task.h"
#include "tests/support/scoped_timings.h"

#include <QtCore/QUrl>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace orvo {
namespace {

using Json = nlohmann::ordered_json;
using Message = test::RecordingMessenger::Message;

// --- the pure parts -------------------------------------------------------------------------

TEST(ProfileRowValues, DemoSiteAndLogoutOutcome) {
    // An empty configuration falls back to the demo address, the same one the first row below
    // expects to be recognised as the demo.
    EXPECT_EQ(AppConfig::load({}).siteUrl, QStringLiteral("https://orvovpn.example.invalid"));
    // Any host name under example.invalid in these rows counts as the demo, with or without a
    // path. Ending in .invalid is not enough, as the third row shows.
    for (const auto &[site, demo] : {std::pair{"https://orvovpn.example.invalid", true},
                                     std::pair{"https://shop.example.invalid/path", true},
                                     std::pair{"https://orvovpn.invalid", false},
                                     std::pair{"https://www.orvo.test", false}})
        EXPECT_EQ(profile::isDemoSiteUrl(QString::fromLatin1(site)), demo) << site;

    const auto en = AppLocalizations::forLocale(Locale(QStringLiteral("en")));
    struct Case {
        const char *result;
        bool success;
        const char *text;
    };
    // Only code 0 is a success, and then the fixed text replaces whatever the server said.
    // Otherwise the server's message is shown if it holds more than spaces, even when the code is
    // missing. A blank message, or a result that is no object, gives the general failure text.
    const Case cases[] = {
        {R"({"code": 0, "message": "Logged out locally; Server session could not be revoked"})", true,
         "Logged out successfully"},
        {R"({"code": 500, "message": "Session store locked"})", false, "Session store locked"},
        {R"({"code": 401, "message": "  "})", false, "Logout failed"},
        {R"({"message": "no code"})", false, "no code"},
        {R"([])", false, "Logout failed"},
        {"null", false, "Logout failed"},  // the sign-out threw
    };
    for (const Case &c : cases) {
        const auto outcome = profile::logoutOutcome(Json::parse(c.result), *en);
        EXPECT_EQ(outcome.success, c.success) << c.result;
        EXPECT_EQ(outcome.text, QString::fromUtf8(c.text)) << c.result;
    }
}

// --- the rows on the page -------------------------------------------------------------------

const char *kUser = R"({"uuid": "u-1", "email": "ann@b.test", "name": "Ann"})";
// The status value makes this session a guest, which the logout dialog and the sign-out treat
// differently from an account.
const char *kGuest = R"({"id": "g1", "status": "guest", "email": "g@b.test"})";

// Stands in for the launcher while it is in scope: it installs itself when built and takes itself
// out when destroyed, so no pointer to a dead object stays behind. Build it before the click whose
// address it should catch.
struct RecordingLauncher : UrlLauncher {
    RecordingLauncher() { UrlLauncher::install(this); }
    ~RecordingLauncher() override { UrlLauncher::install(nullptr); }
    // Returning true reports a successful launch, so the page has no reason to show an error, and
    // no browser opens.
    bool open(const QUrl &url) override {
        opened << url.toString();
        return true;
    }
    QStringList opened;
};

struct ProfileRowsTest : test::ScreenHost {
    void SetUp() override {
        ScreenHost::SetUp();
        registerPage(QStringLiteral("profile"), &ProfileScreen::build);
    }

    // The page is opened signed out unless restoreSession() was called before.
    ProfileScreen *open(const QString &location = QStringLiteral("/profile")) {
        return openPage<ProfileScreen>(location, QSize(1280, 900));
    }

    // The strings come from the page now showing, so a page must be open. The shared pointer keeps
    // them usable after that page has gone.
    std::shared_ptr<const AppLocalizations> l10n() { return AppLocalizations::of(page()); }

    // The About header takes the developer taps.
    void tapAbout() {
        // The click goes to the header because a click without a position lands in the middle of
        // the widget, and in an open section the middle may be the body. A failed assertion here
        // ends only this helper, not the test that called it.
        auto *section = find<SettingsSection>(QStringLiteral("profile-about-entry"));
        ASSERT_NE(section, nullptr);
        QTest::mouseClick(section->header(), Qt::LeftButton);
    }

    // The tap guards are process-wide and measured on the clock: each test taps in a later
    // hour than any test before it, so none is refused for another test's tap.
    void freeTheTapGuards() {
        // The counter lives as long as the process, so the first caller moves on by one hour, the
        // second by two and the third by three. That puts each caller later than the last even if
        // the clock starts afresh for each test.
        static int hours = 0;
        clock().advance(std::chrono::hours(++hours));
    }

    // Compares the whole text and returns copies, which stay valid while further messages are
    // recorded. The const_cast is there only because the accessor is not const; nothing is changed
    // through it.
    QList<Message> messagesWith(const QString &text) const {
        QList<Message> found;
        for (const Message &m : const_cast<ProfileRowsTest *>(this)->messages().messages)
            if (m.text == text) found << m;
        return found;
    }

    // Counts deletions for whatever device id, so that zero means no device was revoked at all.
    int revokeRequests() const {
        int count = 0;
        for (const auto &r : const_cast<ProfileRowsTest *>(this)->service().requests())
            if (r.method == "DELETE" && r.path.startsWith("/v1/device")) ++count;
        return count;
    }
};

TEST_F(ProfileRowsTest, RowsFollowTheSignIn) {
    ProfileScreen *screen = open();
    ASSERT_NE(screen, nullptr);
    // isVisibleTo() asks whether the row would show if the page did, so a row hidden by the page
    // fails while the state of the window around it plays no part.
    for (const char *key : {"profile-terms-entry", "profile-privacy-entry", "profile-support-entry",
                            "profile-homepage-entry", "profile-about-entry"})
        EXPECT_TRUE(find(QString::fromLatin1(key)) && find(QString::fromLatin1(key))->isVisibleTo(screen)) << key;
    // Signed out there is nothing to rate and nothing to log out of.
    EXPECT_FALSE(find(QStringLiteral("profile-rate-speed-entry"))->isVisibleTo(screen));
    // The two rows stay in the widget tree while signed out and are merely hidden, so find() still
    // returns them.
    EXPECT_FALSE(find(QStringLiteral("profile-logout-entry"))->isVisibleTo(screen));
    EXPECT_EQ(find<SettingsRow>(QStringLiteral("profile-support-entry"))->title(), l10n()->support());
    EXPECT_EQ(find<SettingsSection>(QStringLiteral("profile-about-entry"))->title(),
              l10n()->aboutApp(l10n()->appName()));
    EXPECT_NE(find(QStringLiteral("profile-about-icon-box")), nullptr);
}

TEST_F(ProfileRowsTest, TheLegalRowsOpenTheirDocuments) {
    // One answer holds both documents, and each row has to pick its own field from it.
    answer("GET", QStringLiteral("/v1/public/legal"), 0,
           R"({"legal": {"id": 1, "hash": "h", "user_agreement": "The terms", "privacy_policy": "The policy"}})");
    ASSERT_NE(open(), nullptr);
    for (const auto &[key, text] : {std::pair{"profile-terms-entry", "The terms"},
                                    std::pair{"profile-privacy-entry", "The policy"}}) {
        ASSERT_TRUE(click(QString::fromLatin1(key)));
        QPointer<ModalPanel> panel;
        // The panel is looked up anew on each turn of the wait, as it may not exist yet right
        // after the click.
        ASSERT_TRUE(waitUntil([&] { return bool(panel = root().findChild<ModalPanel *>()); })) << key;
        auto *view = panel->findChild<LegalDocumentView *>();
        ASSERT_NE(view, nullptr) << key;
        EXPECT_EQ(view->text(), QString::fromLatin1(text)) << key;
        panel->close();
        // close() starts an animation and this jumps to its end. The wait that follows matters for
        // the next round, where findChild could otherwise return the old panel.
        panel->finishAnimation();
        EXPECT_TRUE(waitUntil([&] { return panel.isNull(); }));
    }
}

TEST_F(ProfileRowsTest, FiveQuickAboutTapsSwitchTheServiceLogsOn) {
    // Shortened so that the pause below stays brief, yet long enough for several taps in a row to
    // fall within one window.
    timings().devTapWindow = 400ms;
    restoreSession(kUser);
    ProfileScreen *screen = open();
    ASSERT_NE(screen, nullptr);
    const QString activated = l10n()->developerModeActivated();

    // Four taps, then a pause longer than the window: the count starts again.
    for (int i = 0; i < 4; ++i) tapAbout();
    // Four taps open, close, open and close the block, so it ends closed while the count stands at
    // 4.
    EXPECT_EQ(cache().devTapCount(), 4);
    EXPECT_EQ(screen->expandedSection(), QString());  // every tap opens or closes the block
    // No tap is made here; the count must fall back to 0 by itself once the window has passed.
    ASSERT_TRUE(waitUntil([&] { return cache().devTapCount() == 0; }, 3s));
    tapAbout();
    EXPECT_EQ(cache().devTapCount(), 1);
    EXPECT_EQ(screen->expandedSection(), QStringLiteral("about"));
    EXPECT_TRUE(find<SettingsSection>(QStringLiteral("profile-about-entry"))->isExpanded());
    // This is the fifth tap in all but the first of a new run, so the logs must stay off.
    EXPECT_FALSE(cache().showServiceLogs());
    EXPECT_TRUE(messagesWith(activated).isEmpty());

    // Four more within the window: the fifth switches the logs on and says so.
    for (int i = 0; i < 4; ++i) tapAbout();
    // One tap from before and four now make five, which is the threshold.
    EXPECT_TRUE(cache().showServiceLogs());
    EXPECT_EQ(cache().devTapCount(), 5);
    // A copy of the messages as they are now; the action is taken from it further down, after more
    // have been recorded.
    auto said = messagesWith(activated);
    ASSERT_EQ(said.size(), 1);
    EXPECT_EQ(said[0].type, DornMessengerType::info);
    EXPECT_EQ(said[0].duration, timings().devModeNoticeShow);
    ASSERT_TRUE(said[0].action.has_value());
    EXPECT_EQ(said[0].action->label, l10n()->goToDashboard());

    // A sixth tap of the same run says it again.
    tapAbout();
    // The total is now two, one from the fifth tap and one from the sixth.
    EXPECT_EQ(messagesWith(activated).size(), 2);

    // The message's action opens the dashboard.
    said[0].action->callback();
    // The callback is called directly, as the recorded message has no button to press.
    EXPECT_TRUE(waitForLocation(QStringLiteral("/dashboard")));

    // A sign-out switches the logs off but keeps the count: the next tap switches them on
    // again, silently.
    test::runTask(account().logout());
    ASSERT_FALSE(cache().showServiceLogs());
    // The count still reads 5 after six taps in the run, and the tap below takes it to 6. The
    // message total stays at 2, which is what shows that the logs came back without a word.
    EXPECT_EQ(cache().devTapCount(), 5);
    // The message's action has led to the dashboard, so the profile page must be opened again
    // before its header can be tapped.
    screen = open();
    ASSERT_NE(screen, nullptr);
    tapAbout();
    EXPECT_TRUE(cache().showServiceLogs());
    EXPECT_EQ(cache().devTapCount(), 6);
    EXPECT_EQ(messagesWith(activated).size(), 2);
}

TEST_F(ProfileRowsTest, SupportSendsTheSignedOutToTheGuide) {
    ASSERT_NE(open(), nullptr);
    ASSERT_TRUE(click(QStringLiteral("profile-support-entry")));
    // The page stays the profile, but the query in the location asks it to point out the login.
    EXPECT_TRUE(waitForLocation(QStringLiteral("/profile?showLoginGuide=true")));
    const auto warned = messagesWith(l10n()->pleaseLoginToContinue());
    ASSERT_EQ(warned.size(), 1);
    EXPECT_EQ(warned[0].type, DornMessengerType::warning);
    // Taken from the router's current page and not from open() above, since the change of location
    // may have built a new one.
    auto *guided = qobject_cast<ProfileScreen *>(page());
    ASSERT_NE(guided, nullptr);
    EXPECT_TRUE(guided->isPulsing());
}

TEST_F(ProfileRowsTest, SupportOpensTheTicketsForAGuestAndShowsTheUnreadDot) {
    // A guest has a session, so Support leads to the tickets and not to the login guide.
    restoreSession(kGuest);
    ProfileScreen *screen = open();
    ASSERT_NE(screen, nullptr);
    // The dot is always part of the row, so its presence proves nothing and only its visibility is
    // checked.
    QWidget *dot = find(QStringLiteral("profile-support-dot"));
    ASSERT_NE(dot, nullptr);
    EXPECT_FALSE(dot->isVisibleTo(screen));  // no cached tickets

    // The staff reply of 2 May, 10:00, is the newest entry, and the marks in the cases below are
    // chosen around it. The ticket's id is the number 7, while marks are stored under the text
    // "7".
    const Json answered = Json::parse(R"([{"id": 7, "status": "admin_responded", "responses": [
        {"from": "user", "time": "2024-05-01T09:00:00Z", "txt": "Help"},
        {"from": "admin", "time": "2024-05-02T10:00:00Z", "txt": "Try again"}]}])");
    struct Case {
        const char *what;
        Json tickets;
        const char *seenAt;  // the mark stored for ticket 7 before the case, if any
        bool dot;
    };
    // A full copy, so changing its status leaves the answered ticket as it was.
    Json waiting = answered;
    waiting[0]["status"] = "open";
    // Marks only move forward, so the cases go from none to the latest.
    const Case cases[] = {
        {"an unseen staff reply", answered, nullptr, true},
        {"a ticket not awaiting the user", waiting, nullptr, false},
        {"seen before the reply", answered, "2024-05-01T00:00:00Z", true},
        {"seen after the reply", answered, "2024-05-03T00:00:00Z", false},
        {"an empty list", Json::array(), nullptr, false},
    };
    // The mark is stored before the tickets are set, so the row sees both when it updates. A mark
    // of 1 May lies before the reply and keeps the dot; one of 3 May lies after it and removes it.
    // Cases without a mark keep the one stored earlier.
    for (const Case &c : cases) {
        if (c.seenAt) cache().markTicketSeen(QStringLiteral("7"), QString::fromLatin1(c.seenAt));
        cache().setSupportTickets(c.tickets);
        settle();
        EXPECT_EQ(dot->isVisibleTo(screen), c.dot) << c.what;
    }

    ASSERT_TRUE(click(QStringLiteral("profile-support-entry")));
    EXPECT_TRUE(waitForLocation(QStringLiteral("/support")));
}

TEST_F(ProfileRowsTest, HomepageOpensTheSiteUnlessItIsTheDemo) {
    // The configuration belongs to the whole process, so the address is put back in a destructor,
    // which also runs when an ASSERT leaves the test early.
    struct SiteGuard {
        QString saved = AppConfig::current().siteUrl;
        ~SiteGuard() { AppConfig::current().siteUrl = saved; }
    } guard;
    RecordingLauncher launcher;
    ASSERT_NE(open(), nullptr);

    // Sets the demo address explicitly, so the first part does not depend on how the test run was
    // configured.
    AppConfig::current().siteUrl = AppConfig::load({}).siteUrl;
    ASSERT_TRUE(click(QStringLiteral("profile-homepage-entry")));
    const auto demo = messagesWith(l10n()->localDemoNoWebsite());
    ASSERT_EQ(demo.size(), 1);
    EXPECT_EQ(demo[0].text, QStringLiteral("Local demo only — no Hestral website is configured."));
    EXPECT_EQ(demo[0].type, DornMessengerType::info);
    EXPECT_TRUE(launcher.opened.isEmpty());

    AppConfig::current().siteUrl = QStringLiteral("https://www.orvo.test/");
    ASSERT_TRUE(click(QStringLiteral("profile-homepage-entry")));
    EXPECT_EQ(launcher.opened, QStringList{QStringLiteral("https://www.orvo.test/")});
    // Still only the demo's message: opening a real site adds none.
    EXPECT_EQ(messages().messages.size(), 1);

    // An address that is no URL at all is reported, and nothing is launched.
    AppConfig::current().siteUrl = QStringLiteral("https://exa mple.test:port/");
    // The host contains a space and the port is not a number, so QUrl cannot accept the address.
    // The count of opened addresses must stay at 1, the launch from the step before.
    ASSERT_TRUE(click(QStringLiteral("profile-homepage-entry")));
    EXPECT_EQ(launcher.opened.size(), 1);
    EXPECT_EQ(messagesWith(l10n()->serviceUnavailable()).size(), 1);
}

TEST_F(ProfileRowsTest, AGuestLogsOutOnThisDeviceOnlyAfterTheWarning) {
    // Has to come before the logout row is clicked, or a tap made by an earlier test could cause
    // this one to be refused.
    freeTheTapGuards();
    restoreSession(kGuest);
    ProfileScreen *screen = open();
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(click(QStringLiteral("profile-logout-entry")));
    auto *dialog = qobject_cast<LogoutDialog *>(waitFor(QStringLiteral("logout-dialog")));
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isGuest());
    auto *message = find<ParagraphText>(QStringLiteral("logout-dialog-message"));
    ASSERT_NE(message, nullptr);
    // A guest is told about the data stored on the device and not asked the usual logout question.
    EXPECT_EQ(message->text(), l10n()->yourDataIsStoredOn());

    // Two presses in a row: only the first signs out.
    auto *confirm = find<QAbstractButton>(QStringLiteral("logout-confirm"));
    ASSERT_NE(confirm, nullptr);
    // The second click follows at once, before the event loop has had a chance to finish the
    // sign-out begun by the first.
    confirm->click();
    confirm->click();
    ASSERT_TRUE(waitUntil([&] { return !messagesWith(l10n()->loggedOutSuccessfully()).isEmpty(); }));
    // Waits for a multiple of the logout's own settling time, so a second sign-out would have
    // shown its message before the count below.
    settle(timings().logoutSettle * 3);
    EXPECT_EQ(messagesWith(l10n()->loggedOutSuccessfully()).size(), 1);
    EXPECT_FALSE(account().isLoggedIn());
    // The guest is signed out without a request to revoke a device.
    EXPECT_EQ(revokeRequests(), 0);
    EXPECT_EQ(location(), QStringLiteral("/profile"));
    EXPECT_TRUE(waitUntil([&] { return find(QStringLiteral("logout-dialog")) == nullptr; }));
}

TEST_F(ProfileRowsTest, AMemberLogsOutRevokingThisDevice) {
    freeTheTapGuards();
    // The device id must be stored before the logout, as it names the device to revoke: DEV-1 here
    // becomes the last part of the DELETE path.
    ASSERT_TRUE(test::runTask(api().sessionStore()->setString(SessionStore::kCurrentDeviceId, QStringLiteral("DEV-1"))));
    restoreSession(kUser);
    answer("DELETE", QStringLiteral("/v1/device/DEV-1"), 0);
    ASSERT_NE(open(), nullptr);
    // Held from before the logout, because l10n() reads from the current page and the sign-out may
    // change it.
    const auto strings = l10n();
    ASSERT_TRUE(click(QStringLiteral("profile-logout-entry")));
    ASSERT_NE(waitFor(QStringLiteral("logout-dialog")), nullptr);
    ASSERT_TRUE(click(QStringLiteral("logout-confirm")));
    ASSERT_TRUE(waitUntil([&] { return !messagesWith(strings->loggedOutSuccessfully()).isEmpty(); }));
    EXPECT_EQ(requests("DELETE", "/v1/device/DEV-1"), 1);
    // Together with the line above this shows that exactly one device was revoked, and that it was
    // this one.
    EXPECT_EQ(revokeRequests(), 1);
    EXPECT_FALSE(account().isLoggedIn());
    EXPECT_EQ(location(), QStringLiteral("/profile"));
}

TEST_F(ProfileRowsTest, TheDialogTellsAnAccountWhatLogoutMeansAndCancelKeepsIt) {
    freeTheTapGuards();
    restoreSession(kUser);
    ASSERT_NE(open(), nullptr);
    ASSERT_TRUE(click(QStringLiteral("profile-logout-entry")));
    auto *dialog = qobject_cast<LogoutDialog *>(waitFor(QStringLiteral("logout-dialog")));
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->isGuest());
    // The same label carries another text for an account than for a guest.
    EXPECT_EQ(find<ParagraphText>(QStringLiteral("logout-dialog-message"))->text(), l10n()->logoutConfirmation());
    ASSERT_TRUE(click(QStringLiteral("logout-cancel")));
    EXPECT_TRUE(waitUntil([&] { return find(QStringLiteral("logout-dialog")) == nullptr; }));
    EXPECT_TRUE(account().isLoggedIn());

    // The row's own guard: a second tap at once opens no second dialog.
    ASSERT_TRUE(click(QStringLiteral("profile-logout-entry")));
    // The clock has not been moved on since the first tap, so the guard is still in force. The
    // click itself reaches the row, which ignores it.
    EXPECT_EQ(find(QStringLiteral("logout-dialog")), nullptr);
}

// --- the rating sheet -------------------------------------------------------------------------

struct RateSheetTest : ProfileRowsTest {
    // Needs an open page and a signed-in user, since the row is hidden otherwise. Gives null if
    // the row could not be clicked or no sheet appeared.
    RateSpeedSheet *openSheet() {
        if (!click(QStringLiteral("profile-rate-speed-entry"))) return nullptr;
        return qobject_cast<RateSpeedSheet *>(waitFor(QStringLiteral("rate-speed-sheet")));
    }
    // Signed in with no stored rating: the sheet, open with its stars shown.
    QPointer<RateSpeedSheet> openUnratedSheet() {
        restoreSession(kUser);
        answer("GET", QStringLiteral("/v1/review"), 404, "null");
        if (!open()) return nullptr;
        QPointer<RateSpeedSheet> sheet = openSheet();
        if (!sheet || !waitUntil([&] { return !sheet->isLoadingRating(); })) return nullptr;
        return sheet;
    }
    // The widget must exist, so call this only for stars 1 to 5 while the sheet is open.
    bool filled(int star) { return find(QStringLiteral("rate-star-%1").arg(star))->property("filled").toBool(); }
    // Read from left to right: a rating of 3 gives true, true, true, false, false.
    QList<bool> stars() {
        QList<bool> row;
        for (int i = 1; i <= 5; ++i) row << filled(i);
        return row;
    }
};

TEST_F(RateSheetTest, ShowsTheStoredRatingAndSendsATappedOne) {
    restoreSession(kUser);
    // The delay keeps the sheet in its loading state while the checks below look at it.
    answer("GET", QStringLiteral("/v1/review"), 0, R"({"stars": 3})", 300ms);
    ASSERT_NE(open(), nullptr);
    QPointer<RateSpeedSheet> sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    // Until the rating has come: the spinner, no stars, an enabled close button.
    EXPECT_TRUE(sheet->isLoadingRating());
    EXPECT_TRUE(find(QStringLiteral("rate-loading"))->isVisible());
    EXPECT_FALSE(find(QStringLiteral("rate-stars"))->isVisible());
    EXPECT_TRUE(find(QStringLiteral("rate-close"))->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return !sheet->isLoadingRating(); }));
    EXPECT_EQ(stars(), (QList<bool>{true, true, true, false, false}));

    answer("POST", QStringLiteral("/v1/review"), 0, R"({"stars": 4})", 300ms);
    ASSERT_TRUE(click(QStringLiteral("rate-star-4")));
    // The tapped count shows at once; nothing can be tapped while it is on its way.
    EXPECT_EQ(stars(), (QList<bool>{true, true, true, true, false}));
    EXPECT_TRUE(sheet->isSubmittingRating());
    EXPECT_TRUE(find(QStringLiteral("rate-submitting"))->isVisible());
    EXPECT_FALSE(find(QStringLiteral("rate-close"))->isEnabled());
    EXPECT_FALSE(find(QStringLiteral("rate-star-2"))->isEnabled());
    // Calls the method directly, past the disabled stars, to show that it refuses a second rating
    // by itself while the first is being sent: the choice stays at 4.
    test::runTask(sheet->submitRatingStars(2));
    EXPECT_EQ(sheet->selectedStars(), 4);

    // After the answer the sheet closes without a further click, and the QPointer turns null once
    // it is deleted.
    ASSERT_TRUE(waitUntil([&] { return sheet.isNull(); }));
    // A single request, so the refused rating of 2 was never sent; the body is checked for the 4.
    EXPECT_EQ(requests("POST", "/v1/review"), 1);
    for (const auto &r : service().requests()) {
        if (r.method == "POST" && r.path == "/v1/review") {
            EXPECT_EQ(Json::parse(r.body.toStdString())["stars"], 4);
        }
    }
    const auto thanks = messagesWith(l10n()->thanksForYourRating());
    ASSERT_EQ(thanks.size(), 1);
    EXPECT_EQ(thanks[0].type, DornMessengerType::success);
    EXPECT_FALSE(thanks[0].hadContext);  // the sheet has gone: the root shows it
}

TEST_F(RateSheetTest, AFailedRatingKeepsTheTappedCountAndTheSheet) {
    QPointer<RateSpeedSheet> sheet = openUnratedSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(stars(), (QList<bool>{false, false, false, false, false}));

    answer("POST", QStringLiteral("/v1/review"), 500, "null");
    ASSERT_TRUE(click(QStringLiteral("rate-star-4")));
    // A longer limit than the usual one, for a failure that may take its time to be reported.
    ASSERT_TRUE(waitUntil([&] { return !sheet->isSubmittingRating(); }, 10s));
    ASSERT_FALSE(sheet.isNull());
    EXPECT_EQ(stars(), (QList<bool>{true, true, true, true, false}));
    EXPECT_TRUE(find(QStringLiteral("rate-star-1"))->isEnabled());
    EXPECT_TRUE(find(QStringLiteral("rate-close"))->isEnabled());
    // The panel can be dismissed again, so a failure does not leave the user locked in the sheet.
    EXPECT_TRUE(ModalPanel::of(sheet)->isDismissible());
    const auto failed = messagesWith(l10n()->failedToSubmitRatingPlease());
    ASSERT_EQ(failed.size(), 1);
    EXPECT_EQ(failed[0].type, DornMessengerType::error);
    EXPECT_TRUE(messagesWith(l10n()->thanksForYourRating()).isEmpty());

    // The close button closes it.
    ASSERT_TRUE(click(QStringLiteral("rate-close")));
    EXPECT_TRUE(waitUntil([&] { return sheet.isNull(); }));
}

TEST_F(RateSheetTest, WhileSendingNoWayOfClosingTakesTheSheetAway) {
    QPointer<RateSpeedSheet> sheet = openUnratedSheet();
    ASSERT_NE(sheet, nullptr);
    QPointer<ModalPanel> panel = ModalPanel::of(sheet);
    ASSERT_NE(panel, nullptr);
    // Ends the opening animation, so that the clicks and the drag meet a panel at rest in its
    // final place.
    panel->finishAnimation();

    // The actions hold references to the local panel pointer and run only in the loop below, while
    // it is in scope. The point (2, 2) is in the corner of the panel, away from the sheet, and the
    // drag covers the panel's full height, so it cannot fail for being too short.
    const std::pair<const char *, std::function<void()>> ways[] = {
        {"a press on the barrier", [&] { QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(2, 2)); }},
        {"Escape", [&] { QTest::keyClick(panel, Qt::Key_Escape); }},
        {"the handle dragged down", [&] {
             panel->dragTo(panel->height());
             panel->endDrag();
         }},
    };
    // The answer is held back long enough for all three attempts to happen while the rating is
    // still being sent.
    answer("POST", QStringLiteral("/v1/review"), 0, R"({"stars": 5})", 800ms);
    ASSERT_TRUE(click(QStringLiteral("rate-star-5")));
    ASSERT_TRUE(sheet->isSubmittingRating());
    for (const auto &[name, close] : ways) {
        SCOPED_TRACE(name);
        close();
        settle();
        // An ASSERT, because the next lines use the panel. isClosing() is checked as well, since a
        // panel that has begun to close would still exist at this point.
        ASSERT_FALSE(panel.isNull());
        EXPECT_FALSE(panel->isClosing());
        EXPECT_TRUE(sheet->isSubmittingRating());
    }
    // The answer still finds the sheet: it closes and thanks.
    ASSERT_TRUE(waitUntil([&] { return sheet.isNull(); }));
    EXPECT_EQ(messagesWith(l10n()->thanksForYourRating()).size(), 1);
}

}  // namespace
}  // namespace orvo
