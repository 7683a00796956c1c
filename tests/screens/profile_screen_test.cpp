/*
 * Tests the account profile page from its plain helper functions up to the live screen. The helper
 * tests pass values straight in, and the refresh tests hand runRefresh a set of recorded steps, so
 * order and failures can be checked with no service behind them. The screen tests go through a
 * host that scripts service answers, restores a session and opens the page by its location. They
 * act on widgets found by object name, then read back widget text, the cache or the request log.
 * Session, cache seeds and scripted answers are mostly set before the page opens, because the
 * first build already reads them. The two closing tests build the widgets without any holders, to
 * pin what is shown then.
 */
#include "tests/screens/screen_host.h"

#include "app/l10n/app_localizations.h"
#include "app/screens/account/profile_screen.h"
#include "app/screens/account/profile_settings.h"
#include "app/screens/account/profile_values.h"
#include "app/service/core/timings.h"
#include "app/service/holder/api_provider.h"
#include "app/service/holder/app_cache.h"
#include "app/shell/app_router.h"
#include "app/shell/app_dialog.h"
#include "app/shell/app_root.h"
#include "app/shell/elided_label.h"
#include "app/shell/modal_panel.h"
#include "app/shell/responsive_pair.h"
#include "tests/support/log_capture.h"
#include "tests/support/recording_messenger.h"
#include "tests/support/run_task.h"

#include <QtCore/QPointer>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QPalette>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLayout>
#include <QtWidgets/QScrollBar>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cmath>

using namespace std::chrono_literals;

namespace orvo {
namespace {

using Json = nlohmann::ordered_json;

// --- the pure parts -------------------------------------------------------------------------

TEST(ProfileValues, MaskUserIdKeepsFirstAndFifthGroup) {
    // With five or more dash-separated groups the result is the first group, four stars and the
    // fifth group, so a sixth group is dropped from the text. With fewer groups, "g1-g2-g3-g4" for
    // example, the id comes back unchanged, as does an empty one.
    struct Case {
        const char *id;
        const char *shown;
    };
    const Case cases[] = {
        {"aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee", "aaaaaaaa-****-eeeeeeeeeeee"},
        {"g1-g2-g3-g4-g5-g6", "g1-****-g5"},  // the fifth group, not the last one
        {"g1-g2-g3-g4", "g1-g2-g3-g4"},
        {"plainid", "plainid"},
        {"", ""},
    };
    for (const Case &c : cases) EXPECT_EQ(maskUserId(QString::fromUtf8(c.id)), QString::fromUtf8(c.shown)) << c.id;
}

TEST(ProfileValues, StatusTextAndRegistration) {
    // membershipStatusText takes a shared pointer to the record, so a null pointer can stand for
    // having no membership at all.
    auto record = [](const char *json) { return std::make_shared<const Json>(Json::parse(json)); };
    // Without a record the flag decides: false reads "Expired", true gives an empty text. With a
    // record the status decides in these cases, and a record that has no status and an empty
    // expiry reads "Expired".
    EXPECT_EQ(profile::membershipStatusText(nullptr, false), QStringLiteral("Expired"));
    EXPECT_EQ(profile::membershipStatusText(nullptr, true), QString());
    EXPECT_EQ(profile::membershipStatusText(record(R"({"status": "trial"})"), true), QStringLiteral("Trial"));
    EXPECT_EQ(profile::membershipStatusText(record(R"({"status": "active"})"), false), QStringLiteral("Member"));
    EXPECT_EQ(profile::membershipStatusText(record(R"({"status": "inactive"})"), false), QStringLiteral("Expired"));
    EXPECT_EQ(profile::membershipStatusText(record(R"({"expired_at": ""})"), false), QStringLiteral("Expired"));

    EXPECT_EQ(profile::statusBadgeGradient(QStringLiteral("Member")).first, QColor(0x13, 0x79, 0x5B));
    EXPECT_EQ(profile::statusBadgeGradient(QStringLiteral("Trial")).first, QColor(0x15, 0x9E, 0x9A));
    EXPECT_EQ(profile::statusBadgeGradient(QStringLiteral("Expired")).second, QColor(0x54, 0x6E, 0x7A));

    // The text is the date part of the timestamp, cut before the "T". A missing value and a null
    // string both end as a dash.
    EXPECT_EQ(profile::registrationText(QStringLiteral("2023-05-06T07:08:09Z")), QStringLiteral("2023-05-06"));
    EXPECT_EQ(profile::registrationText(std::nullopt), QStringLiteral("-"));
    EXPECT_EQ(profile::registrationText(QString()), QStringLiteral("-"));
}

// The steps record their names; the ticket step answers what the case gives.
struct StepRecorder {
    // The names land here in the order the steps start, so one list comparison checks both which
    // steps ran and their order.
    QStringList calls;
    bool signedIn = true;
    // Left untouched, this means that no list came back, which is not the same as a list with
    // nothing in it. The failure tests below use both.
    profile::RefreshSteps::Tickets tickets;
    bool ticketsThrow = false;
    bool shown = true;
    // Stays empty until storeTickets is called, so a test can tell "nothing was stored" from "an
    // empty list was stored".
    std::optional<Json> stored;

    // The returned functions point back at this recorder through their captures, so the recorder
    // has to outlive the run that uses them.
    profile::RefreshSteps steps() {
        // Builds a step that records its name and succeeds. The inner lambda is a coroutine, and
        // its captures live in the lambda object and not in the coroutine's frame, so the stored
        // function must stay alive while its task runs.
        auto step = [this](const char *name) {
            return [this, name]() -> QCoro::Task<void> {
                calls << QString::fromLatin1(name);
                co_return;
            };
        };
        profile::RefreshSteps s;
        s.checkAuth = step("checkAuth");
        s.isLoggedIn = [this] { return signedIn; };
        s.refreshMembership = step("refreshMembership");
        s.loadDevices = step("loadDevices");
        s.loadReferralCode = [this]() -> QCoro::Task<void> {
            calls << QStringLiteral("loadReferralCode");
            // A failing step ends only itself.
            throw std::runtime_error("referral down");
            // Not reached, but the keyword makes the lambda a coroutine. The exception is
            // therefore kept in the task and surfaces where the task is awaited, as it would from
            // a real asynchronous load, and not at the call itself.
            co_return;
        };
        s.loadReferralStats = step("loadReferralStats");
        s.refreshConfig = step("refreshConfig");
        s.loadSupportTickets = [this]() -> QCoro::Task<profile::RefreshSteps::Tickets> {
            calls << QStringLiteral("loadSupportTickets");
            if (ticketsThrow) throw std::runtime_error("boom");
            co_return tickets;
        };
        s.stillShown = [this] { return shown; };
        // The step receives the whole list as one JSON value, so the separate shared records have
        // been joined into an array by then.
        s.storeTickets = [this](const Json &list) { stored = list; };
        return s;
    }
};

TEST(ProfileRefresh, RunsTheStepsInOrderAndStoresTickets) {
    StepRecorder r;
    // One shared record {"id": 7} goes in, and the array [{"id": 7}] is expected in the store.
    r.tickets = std::vector<std::shared_ptr<const Json>>{std::make_shared<const Json>(Json{{"id", 7}})};
    test::runTask(profile::runRefresh(r.steps()));
    // loadReferralCode throws in each run, yet loadReferralStats and the steps after it are still
    // expected here. That is the check that one failing step does not end the sequence.
    EXPECT_EQ(r.calls, (QStringList{"checkAuth", "refreshMembership", "loadDevices", "loadReferralCode",
                                    "loadReferralStats", "refreshConfig", "loadSupportTickets"}));
    ASSERT_TRUE(r.stored);
    EXPECT_EQ(*r.stored, Json::parse(R"([{"id": 7}])"));
}

TEST(ProfileRefresh, SignedOutChecksTheSessionAndTheConfigurationOnly) {
    StepRecorder r;
    r.signedIn = false;
    test::runTask(profile::runRefresh(r.steps()));
    // Of the seven steps, the five that need an account are left out. The configuration is still
    // refreshed for a signed-out user.
    EXPECT_EQ(r.calls, (QStringList{"checkAuth", "refreshConfig"}));
    EXPECT_FALSE(r.stored);
}

TEST(ProfileRefresh, TicketFailuresKeepTheCachedTickets) {
    {
        // No list: the load failed, the cached tickets stay.
        StepRecorder r;
        test::runTask(profile::runRefresh(r.steps()));
        EXPECT_FALSE(r.stored);
    }
    {
        // A list, but the screen has gone.
        StepRecorder r;
        r.tickets = std::vector<std::shared_ptr<const Json>>{};
        // The empty vector counts as a loaded list and would be stored, so the stillShown answer
        // is what holds the store back here.
        r.shown = false;
        test::runTask(profile::runRefresh(r.steps()));
        EXPECT_FALSE(r.stored);
    }
    {
        // The capture has to exist before the run starts, or the line logged during the run would
        // be missed.
        test::LogCapture log;
        StepRecorder r;
        r.ticketsThrow = true;
        test::runTask(profile::runRefresh(r.steps()));
        EXPECT_FALSE(r.stored);
        // The text of the exception ends the log line, so the reason for the skipped ticket step
        // can be read from the log.
        EXPECT_TRUE(log.contains(QStringLiteral("Support ticket cache refresh skipped: boom")));
    }
}

// --- the screen -------------------------------------------------------------------------------

const char *kUser = R"({"uuid": "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee-ffff", "email": "ann@b.test", "name": "Ann",
                        "registration_date": "2023-05-06T07:08:09Z"})";

// Registers the real page builder under the route name, so a test opens the screen by location,
// query part included, in the way the app does.
struct ProfileScreenTest : test::ScreenHost {
    void SetUp() override {
        ScreenHost::SetUp();
        registerPage(QStringLiteral("profile"), &ProfileScreen::build);
    }

    // The default size is wide enough for the side-by-side layout. Tests about narrow layouts pass
    // their own size.
    ProfileScreen *open(const QString &location = QStringLiteral("/profile"), QSize size = QSize(1280, 900)) {
        return openPage<ProfileScreen>(location, size);
    }

    // Puts a membership into the account holder without a request. The notice is sent by hand and
    // the events are settled, so the badge can be read as soon as this returns.
    void applyMembership(const char *json) {
        account().applyMembership(Json::parse(json));
        emit account().changed();
        settle();
    }

    // Looked up from the open page at each call, so a page must be open first. Expected texts then
    // follow whatever language that page uses.
    std::shared_ptr<const AppLocalizations> l10n() { return AppLocalizations::of(page()); }
};

TEST_F(ProfileScreenTest, AccountCardShowsTheAccount) {
    // The session is restored before the page opens, so the screen starts out signed in.
    restoreSession(kUser);
    ProfileScreen *screen = open();
    ASSERT_NE(screen, nullptr);
    // Waiting for the card first gives the absence check after it a meaning: a page that is not
    // built yet would have no sign-in card either.
    ASSERT_NE(waitFor(QStringLiteral("profile-membership-card")), nullptr);
    EXPECT_EQ(find(QStringLiteral("profile-sign-in-card")), nullptr);
    EXPECT_EQ(textOf(QStringLiteral("profile-account-name")), QStringLiteral("Ann"));
    EXPECT_EQ(textOf(QStringLiteral("profile-identity")), QStringLiteral("Email: ann@b.test"));
    // The uuid in kUser has six groups, so this shows that the fifth is taken and not the last
    // one, "ffff".
    EXPECT_EQ(textOf(QStringLiteral("profile-uid")), QStringLiteral("UID: aaaaaaaa-****-eeeeeeeeeeee"));
    EXPECT_EQ(textOf(QStringLiteral("profile-registered")), QStringLiteral("Registered: 2023-05-06"));
    EXPECT_EQ(textOf(QStringLiteral("profile-wallet-entry-subtitle")), QStringLiteral("$*** AUD"));
    // No membership and no refresh: expired.
    EXPECT_EQ(textOf(QStringLiteral("profile-membership-badge")), QStringLiteral("EXPIRED"));
    // The slot exists when signed out too and is merely hidden then, so finding it proves nothing
    // and its visibility has to be asked for.
    QWidget *logout = find(QStringLiteral("profile-logout-slot"));
    EXPECT_TRUE(logout->isVisibleTo(screen));
    // The row takes its cap of the column's width, at the reading start.
    EXPECT_EQ(logout->width(), std::min(logout->maximumWidth(), logout->parentWidget()->width()));
    EXPECT_EQ(logout->x(), 0);

    // Copying takes the whole id, and the note goes after its time.
    timings().uidCopiedShow = 150ms;
    // The clipboard is shared by the whole process. Clearing it keeps an older copy of the same id
    // from satisfying the wait below.
    QGuiApplication::clipboard()->clear();
    ASSERT_TRUE(click(QStringLiteral("profile-uid-row")));
    EXPECT_TRUE(waitUntil([] {
        return QGuiApplication::clipboard()->text() == QStringLiteral("aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee-ffff");
    }));
    QWidget *note = find(QStringLiteral("profile-uid-copied"));
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->isVisible());
    EXPECT_EQ(textOf(QStringLiteral("profile-uid-copied")), l10n()->uidCopiedToClipboard());
    // The note is hidden and not deleted, so the pointer stays usable. The limit of 2 seconds
    // leaves ample room over the 150 ms set above.
    EXPECT_TRUE(waitUntil([&] { return !note->isVisible(); }, 2s));
    // The confirmation appears as a note on the page itself, so nothing may have gone through the
    // messenger as well.
    EXPECT_TRUE(messages().messages.isEmpty());
}

TEST_F(ProfileScreenTest, BadgeFollowsTheMembership) {
    restoreSession(kUser);
    ASSERT_NE(open(), nullptr);
    struct Case {
        const char *membership;
        const char *badge;
    };
    const Case cases[] = {
        {R"({"id": 1, "status": "trial", "expired_at": "2031-01-01T00:00:00Z"})", "TRIAL"},
        {R"({"id": 1, "status": "active", "expired_at": "2031-01-01T00:00:00Z"})", "MEMBER"},
        {R"({"id": 1, "status": "inactive", "expired_at": "2031-01-01T00:00:00Z"})", "EXPIRED"},
    };
    // The id and the expiry stay the same in all three cases, so the status alone moves the badge.
    // The page is not reopened, which means the badge has to follow the holder's notice.
    for (const Case &c : cases) {
        applyMembership(c.membership);
        EXPECT_EQ(textOf(QStringLiteral("profile-membership-badge")), QString::fromUtf8(c.badge)) << c.membership;
    }

    // While the membership refreshes a progress bar stands in the badge's place.
    const auto shown = [&](const char *key) {
        // A widget that does not exist and one that is hidden both count as not shown, so the
        // checks do not depend on how the screen swaps the two.
        QWidget *w = find(QString::fromLatin1(key));
        return w && w->isVisibleTo(page());
    };
    EXPECT_FALSE(shown("profile-membership-progress"));
    // The delay of 1500 ms keeps the request open long enough for the progress bar to be seen. The
    // answer has to be in place before the refresh starts.
    answer("GET", QStringLiteral("/v1/member"), 0, R"({"id": 1, "status": "active"})", 1500ms);
    // The refresh is started without waiting for its end. Running it to completion here would skip
    // the state in between that this part is about.
    test::spawn([this]() -> QCoro::Task<void> { co_await account().refreshMembership(); });
    ASSERT_TRUE(waitUntil([&] { return shown("profile-membership-progress"); }));
    EXPECT_FALSE(shown("profile-membership-badge"));
    // First the holder must finish, then the screen must catch up with it, so the two are waited
    // for separately.
    EXPECT_TRUE(waitUntil([&] { return !account().isRefreshingMembership(); }, 10s));
    EXPECT_TRUE(waitUntil([&] { return shown("profile-membership-badge"); }));
    EXPECT_FALSE(shown("profile-membership-progress"));
}

// A refresh makes the holders notify about fifteen times; a press and its release on
// either side of those notices is still a tap, and the card takes the new values.
TEST_F(ProfileScreenTest, ATapSurvivesTheHoldersNoticesAndTheCardTakesTheirValues) {
    restoreSession(kUser);
    const struct {
        const char *key;
        const char *location;
    } taps[] = {
        {"profile-manage-account", "/user"},
        {"profile-wallet-entry", "/wallet"},
        {"profile-devices-entry", "/device"},
        {"profile-referral-entry", "/referral"},
    };
    // A successful tap leaves the page, so each round opens it afresh.
    for (const auto &t : taps) {
        SCOPED_TRACE(t.key);
        ASSERT_NE(open(), nullptr);
        ASSERT_NE(waitFor(QString::fromLatin1(t.key)), nullptr);
        // A guarded pointer becomes null if the card is destroyed. Comparing it after the notices
        // shows that the card was updated in place; a rebuilt card would take the pressed widget
        // away and lose the tap.
        QPointer<QWidget> card = find(QStringLiteral("profile-membership-card"));
        // The callback runs between press and release. It sends fourteen account notices and one
        // cache notice by hand, with the new membership already applied.
        ASSERT_TRUE(pressAndRelease(QString::fromLatin1(t.key), [&] {
            account().applyMembership(Json::parse(R"({"id": 1, "status": "trial", "expired_at": "2031-01-01T00:00:00Z"})"));
            for (int i = 0; i < 14; ++i) emit account().changed();
            emit cache().changed();
        }));
        EXPECT_EQ(find(QStringLiteral("profile-membership-card")), card.data());
        EXPECT_EQ(textOf(QStringLiteral("profile-membership-badge")), QStringLiteral("TRIAL"));
        EXPECT_TRUE(waitForLocation(QString::fromLatin1(t.location)));
    }
}

// A narrow column once broke "Referral" inside the word; the tiles of a row also take
// one arrangement, texts beside the icon or below it.
TEST_F(ProfileScreenTest, QuickTilesBreakNoWordAndARowSharesItsArrangement) {
    restoreSession(kUser);
    ASSERT_NE(open(QStringLiteral("/profile"), QSize(836, 517)), nullptr);
    ASSERT_NE(waitFor(QStringLiteral("profile-referral-entry-title")), nullptr);
    auto label = [&](const char *key) { return qobject_cast<ElidedLabel *>(find(QString::fromLatin1(key))); };
    // Positions are relative to the label's parent: a left edge above 0 means something stands
    // before the text, and 0 means the text starts at the edge, below the icon. The label is not
    // checked for null, so the loop below asserts it before this is used.
    auto beside = [&](const char *key) { return label(key)->geometry().left() > 0; };
    for (const QSize size : {QSize(836, 517), QSize(1280, 900)}) {
        SCOPED_TRACE(size.width());
        // The open window is resized and the page is not reopened, so the same tiles have to
        // rearrange themselves in both directions.
        root().resize(size);
        settle();
        for (const char *key : {"profile-wallet-entry-title", "profile-devices-entry-title",
                                "profile-referral-entry-title", "profile-devices-entry-subtitle",
                                "profile-referral-entry-subtitle"}) {
            ElidedLabel *text = label(key);
            ASSERT_NE(text, nullptr) << key;
            // Each displayed word must be a whole word of the full text. If "Referral" were split
            // into "Refer" and "ral", neither part would be in this list and the check would fail.
            const QStringList words = text->text().split(QLatin1Char(' '), Qt::SkipEmptyParts);
            for (const QString &line : text->displayedLines())
                for (const QString &word : line.split(QLatin1Char(' '), Qt::SkipEmptyParts))
                    EXPECT_TRUE(words.contains(word)) << key << ": \"" << word.toStdString() << "\" is part of a word";
        }
        // Only these two tiles are compared, because the wallet tile can stand in a row of its own
        // on a narrow grid.
        EXPECT_EQ(beside("profile-devices-entry-title"), beside("profile-referral-entry-title"));
    }
    // Wide enough, the texts stand beside the icons.
    EXPECT_TRUE(beside("profile-devices-entry-title"));
    // The loop ended at 1280 x 900, so these last checks see the wide layout.
    EXPECT_TRUE(beside("profile-wallet-entry-title"));
}

TEST_F(ProfileScreenTest, GuestCardAndDeviceCount) {
    // The guest record does carry an email address, yet the card is expected to show it as not
    // available: the guest status outweighs the field.
    restoreSession(R"({"id": "g1", "status": "guest", "email": "g@b.test"})");
    ASSERT_NE(open(), nullptr);
    ASSERT_NE(waitFor(QStringLiteral("profile-membership-card")), nullptr);
    EXPECT_EQ(textOf(QStringLiteral("profile-account-name")), l10n()->guest());
    EXPECT_EQ(textOf(QStringLiteral("profile-identity")), l10n()->emailLabel() + ": " + l10n()->notAvailable());
    EXPECT_EQ(textOf(QStringLiteral("profile-devices-entry-subtitle")), l10n()->viewDetails());

    answer("POST", QStringLiteral("/v1/device"), 0,
           R"({"devices": [{"id": 1, "name": "a", "serial": "s1"}, {"id": 2, "name": "b", "serial": "s2"},
                           {"id": 3, "name": "c", "serial": "s3"}]})");
    // The devices are loaded through the account holder and not by the screen, so the tile changes
    // from the details text to the count "3" by following the holder.
    test::spawn([this]() -> QCoro::Task<void> { co_await account().loadDevices(); });
    EXPECT_TRUE(waitUntil([&] { return textOf(QStringLiteral("profile-devices-entry-subtitle")) == "3"; }));
}

TEST_F(ProfileScreenTest, SignedOutShowsTheSignInCardAndTiles) {
    ProfileScreen *screen = open();
    ASSERT_NE(screen, nullptr);
    ASSERT_NE(waitFor(QStringLiteral("profile-sign-in-card")), nullptr);
    EXPECT_EQ(find(QStringLiteral("profile-membership-card")), nullptr);
    for (const char *key : {"profile-wallet-entry", "profile-devices-entry", "profile-referral-entry"})
        EXPECT_EQ(textOf(QString::fromLatin1(key) + "-subtitle"), l10n()->viewDetails()) << key;
    EXPECT_FALSE(find(QStringLiteral("profile-logout-slot"))->isVisibleTo(screen));

    // The tiles: one row from 600, two rows below.
    QWidget *grid = find(QStringLiteral("profile-quick-tiles"));
    ASSERT_NE(grid, nullptr);
    // Gives the grid a width directly, together with the height that belongs to it, and activates
    // the layout so that the positions are current at once. Devices and referral must share a top
    // edge; the wallet tile at that same edge means one row, otherwise two.
    auto rows = [&](int width) {
        grid->resize(width, grid->heightForWidth(width));
        grid->layout()->activate();
        const int wallet = find(QStringLiteral("profile-wallet-entry"))->geometry().top();
        const int devices = find(QStringLiteral("profile-devices-entry"))->geometry().top();
        const int referral = find(QStringLiteral("profile-referral-entry"))->geometry().top();
        EXPECT_EQ(devices, referral);
        return wallet == devices ? 1 : 2;
    };
    EXPECT_EQ(rows(599), 2);
    EXPECT_EQ(rows(600), 1);

    // The columns: stacked below 680, side by side from there, 5 : 6.
    ResponsivePair *columns = screen->columns();
    EXPECT_EQ(columns->firstFlex(), 5);
    EXPECT_EQ(columns->secondFlex(), 6);
    // The arrangement is read straight after each resize with no settling in between, so it has to
    // switch during the resize itself.
    columns->resize(679, columns->height());
    EXPECT_TRUE(columns->isStacked());
    columns->resize(680, columns->height());
    EXPECT_FALSE(columns->isStacked());

    // The sign-in card opens the sign-in page.
    ASSERT_TRUE(click(QStringLiteral("profile-sign-in-card")));
    EXPECT_TRUE(waitForLocation(QStringLiteral("/login")));
}

TEST_F(ProfileScreenTest, PulsesOnlyForTheGuideValueTrue) {
    // No session is restored, so the sign-in card, which carries the glow, is on the page.
    ProfileScreen *screen = open(QStringLiteral("/profile?showLoginGuide=true"));
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(screen->showLoginGuide());
    EXPECT_TRUE(screen->isPulsing());
    EXPECT_NE(find(QStringLiteral("profile-sign-in-glow")), nullptr);
    screen->setShowLoginGuide(false);
    EXPECT_FALSE(screen->isPulsing());
    // The glow widget exists only while the card pulses, and it is gone as soon as the setter
    // returns.
    EXPECT_EQ(find(QStringLiteral("profile-sign-in-glow")), nullptr);

    // The guide needs the exact word "true". Neither "1" nor a missing parameter turns it on.
    for (const char *location : {"/profile?showLoginGuide=1", "/profile"}) {
        ProfileScreen *other = open(QString::fromLatin1(location));
        ASSERT_NE(other, nullptr);
        EXPECT_FALSE(other->showLoginGuide()) << location;
        EXPECT_FALSE(other->isPulsing()) << location;
    }
}

TEST_F(ProfileScreenTest, RefreshOnTheServiceStoresTicketsAndKeepsThemOnFailure) {
    restoreSession(kUser);
    answer("GET", QStringLiteral("/v1/ticket"), 0, R"([{"id": 4, "subject": "Help", "status": "open"}])");
    ProfileScreen *screen = open();
    ASSERT_NE(screen, nullptr);
    // Runs the refresh to its end, so the cache and the request log can be read right away.
    test::runTask(screen->refreshProfileData());
    ASSERT_NE(cache().cachedSupportTickets(), nullptr);
    EXPECT_EQ((*cache().cachedSupportTickets())[0]["id"], 4);
    // The account's loads went out, the tickets last.
    EXPECT_GT(requestsTo("/v1/device"), 0);
    EXPECT_GT(requestsTo("/v1/affiliate"), 0);
    const auto log = service().requests();
    // Takes the last device request and the first ticket request, the strictest pair for this
    // order. With requests device, affiliate, ticket it compares 0 with 2. If no ticket request
    // went out, firstTicket stays -1 and the comparison fails as it should.
    int lastDevice = -1, firstTicket = -1;
    for (int i = 0; i < log.size(); ++i) {
        if (log[i].path == "/v1/device") lastDevice = i;
        if (log[i].path == "/v1/ticket" && firstTicket < 0) firstTicket = i;
    }
    EXPECT_LT(lastDevice, firstTicket);

    // A refused ticket load leaves the cached list alone.
    answer("GET", QStringLiteral("/v1/ticket"), 500, "null");
    test::runTask(screen->refreshProfileData());
    ASSERT_NE(cache().cachedSupportTickets(), nullptr);
    EXPECT_EQ(cache().cachedSupportTickets()->size(), 1u);
}

TEST_F(ProfileScreenTest, RefreshSignedOutAsksForNoAccountData) {
    ProfileScreen *screen = open();
    ASSERT_NE(screen, nullptr);
    test::runTask(screen->refreshProfileData());
    // The counts cover opening the page as well as the refresh. The configuration request is left
    // out of the list, since it is made signed out too.
    for (const char *path : {"/v1/device", "/v1/affiliate", "/v1/ticket", "/v1/member"})
        EXPECT_EQ(requestsTo(path), 0) << path;
}

// --- settings -------------------------------------------------------------------------------

TEST_F(ProfileScreenTest, ThemeSwitchTogglesAndKeepsTheCurrentLabelInert) {
    // A stored choice of light makes the starting point independent of the platform's own theme.
    seedCache([](AppCache &c) { c.setThemeMode(ThemeMode::light); });
    ASSERT_NE(open(), nullptr);
    auto *sw = qobject_cast<ThemeSwitch *>(waitFor(QStringLiteral("profile-theme-switch")));
    ASSERT_NE(sw, nullptr);
    EXPECT_FALSE(sw->isDarkShown());
    // The labels set a theme and do not toggle it: pressing the one in force changes nothing, here
    // for light and further down for dark.
    ASSERT_TRUE(click(QStringLiteral("profile-theme-light")));
    EXPECT_EQ(cache().themeMode(), ThemeMode::light);
    ASSERT_TRUE(click(QStringLiteral("profile-theme-dark")));
    EXPECT_EQ(cache().themeMode(), ThemeMode::dark);
    EXPECT_TRUE(sw->isDarkShown());
    ASSERT_TRUE(click(QStringLiteral("profile-theme-dark")));
    EXPECT_EQ(cache().themeMode(), ThemeMode::dark);
    // The track between the labels is what toggles, so from dark it goes back to light.
    ASSERT_TRUE(click(QStringLiteral("profile-theme-track")));
    EXPECT_EQ(cache().themeMode(), ThemeMode::light);
    EXPECT_FALSE(sw->isDarkShown());
}

TEST_F(ProfileScreenTest, DarkPlatformWithoutChoiceShowsDarkAndTheFirstToggleStoresDark) {
    // The platform's palette turns dark for this test only.
    struct PaletteGuard {
        // The palette is saved when the guard is created, before anything changes it. The
        // destructor puts it back even when a failed assertion leaves the test early, so later
        // tests do not inherit the dark one.
        QPalette saved = QGuiApplication::palette();
        ~PaletteGuard() { QApplication::setPalette(saved); }
    } guard;
    QPalette dark = guard.saved;
    dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
    dark.setColor(QPalette::WindowText, QColor(0xF0, 0xF0, 0xF0));
    // Has to happen before the page opens, so the switch already meets a dark platform at its
    // first build.
    QApplication::setPalette(dark);
    ASSERT_NE(open(), nullptr);
    auto *sw = qobject_cast<ThemeSwitch *>(waitFor(QStringLiteral("profile-theme-switch")));
    ASSERT_NE(sw, nullptr);
    EXPECT_EQ(cache().themeMode(), ThemeMode::system);
    EXPECT_TRUE(sw->isDarkShown());
    // The toggle goes by the stored mode and not by what is shown. From "system" it stores dark,
    // so the first press changes nothing to the eye, and the second one moves on to light.
    ASSERT_TRUE(click(QStringLiteral("profile-theme-track")));
    EXPECT_EQ(cache().themeMode(), ThemeMode::dark);
    EXPECT_TRUE(sw->isDarkShown());
    ASSERT_TRUE(click(QStringLiteral("profile-theme-track")));
    EXPECT_EQ(cache().themeMode(), ThemeMode::light);
}

TEST_F(ProfileScreenTest, LanguagePickerMarksPicksAndCloses) {
    seedCache([](AppCache &c) { c.setLanguage(QStringLiteral("de")); });
    ASSERT_NE(open(), nullptr);
    auto *tile = qobject_cast<LanguageTile *>(waitFor(QStringLiteral("profile-language-entry")));
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->shownName(), QStringLiteral("Deutsch"));

    // Returns null when a step fails, so the caller's assertion stops the test. The panel is
    // reached from a row inside it, since the click itself hands nothing back.
    auto openPicker = [&]() -> ModalPanel * {
        if (!click(QStringLiteral("profile-language-entry"))) return nullptr;
        if (!waitFor(QStringLiteral("language-row-system"))) return nullptr;
        return ModalPanel::of(find(QStringLiteral("language-row-system")));
    };
    // Finds a row only while a picker is open, so the results are asserted or the panel is checked
    // before they are used.
    auto row = [&](const QString &tag) { return find<LanguagePickerRow>(QStringLiteral("language-row-") + tag); };

    // The guarded pointer turns null when the panel is deleted, and that is how the waits below
    // recognise a closed picker.
    QPointer<ModalPanel> panel = openPicker();
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(row(QStringLiteral("de")), nullptr);
    EXPECT_TRUE(row(QStringLiteral("de"))->isMarked());
    EXPECT_FALSE(row(QStringLiteral("system"))->isMarked());
    EXPECT_FALSE(row(QStringLiteral("fr"))->isMarked());
    // The count includes the "system" row, which leaves 27 languages.
    EXPECT_EQ(panel->content()->findChildren<LanguagePickerRow *>().size(), 28);

    // The same language again still closes the picker.
    ASSERT_TRUE(click(QStringLiteral("language-row-de")));
    EXPECT_TRUE(waitUntil([&] { return panel.isNull(); }));
    EXPECT_EQ(cache().localeTag(), QStringLiteral("de"));

    // "System Default" forgets the choice; the device's own tag is then marked when the
    // table has it.
    panel = openPicker();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(click(QStringLiteral("language-row-system")));
    EXPECT_TRUE(waitUntil([&] { return panel.isNull(); }));
    EXPECT_FALSE(cache().chosenLocale().has_value());
    settle();
    panel = openPicker();
    ASSERT_NE(panel, nullptr);
    // The tag depends on the machine the test runs on, so it is read from the cache, and the
    // marked row is checked only if the language table knows it.
    const QString device = cache().localeTag();
    const auto name = profile::nativeLanguageName(device);
    // With a cache present, the "system" row stays unmarked even though no language is chosen.
    // Without a cache it is the marked one, as the last test shows.
    EXPECT_FALSE(row(QStringLiteral("system"))->isMarked());
    if (name) {
        EXPECT_TRUE(row(device)->isMarked());
        EXPECT_EQ(tile->shownName(), *name);
    }

    // Another language: stored, and the picker closes.
    ASSERT_TRUE(click(QStringLiteral("language-row-zh_SG")));
    EXPECT_TRUE(waitUntil([&] { return panel.isNull(); }));
    EXPECT_EQ(cache().localeTag(), QStringLiteral("zh_SG"));
    EXPECT_TRUE(waitUntil([&] { return tile->shownName() == QStringLiteral("简体中文(新加坡)"); }));
}

// The picker opens at the language in force, however far down the list it stands, and
// shows as many rows as its height cap lets it: eight or more in a roomy window, and in
// the smallest window the whole cap filled with rows.
TEST_F(ProfileScreenTest, LanguagePickerOpensAtTheCurrentRowAndFillsItsRoom) {
    ASSERT_NE(open(QStringLiteral("/profile"), QSize(836, 517)), nullptr);
    for (const QSize size : {QSize(836, 517), QSize(1280, 900)}) {
        root().resize(size);
        settle();
        for (const char *tag : {"de", "ru", "zh_SG"}) {
            SCOPED_TRACE(QStringLiteral("%1 at %2x%3").arg(QString::fromLatin1(tag)).arg(size.width()).arg(size.height()).toStdString());
            cache().setLanguage(QString::fromLatin1(tag));
            settle();
            auto *tile = waitFor(QStringLiteral("profile-language-entry"));
            ASSERT_NE(tile, nullptr);
            QPointer<ModalPanel> panel = openLanguagePicker(tile);
            ASSERT_NE(panel, nullptr);
            // The checks below measure positions, so the opening animation must be over first.
            panel->finishAnimation();
            settle();
            auto *row = panel->findChild<LanguagePickerRow *>(QStringLiteral("language-row-") + QString::fromLatin1(tag));
            auto *body = panel->findChild<DialogBody *>();
            ASSERT_NE(row, nullptr);
            ASSERT_NE(body, nullptr);
            EXPECT_TRUE(row->isMarked());
            // If the list fitted without scrolling, each row would be in view whatever the picker
            // did, and the next check would prove nothing.
            ASSERT_GT(body->verticalScrollBar()->maximum(), 0) << "the list fits: nothing to look for";
            // The row's rectangle in the coordinates of the visible area. It must lie inside
            // completely, so a row cut off at the top or bottom edge does not pass.
            const QRect inView(row->mapTo(body->viewport(), QPoint(0, 0)), row->size());
            EXPECT_TRUE(body->viewport()->rect().contains(inView))
                << inView.y() << " in a view " << body->viewport()->height() << " high";

            // Counts rows that are fully visible; one that is cut at an edge does not count.
            int whole = 0;
            for (LanguagePickerRow *r : panel->findChildren<LanguagePickerRow *>()) {
                const QRect shown(r->mapTo(body->viewport(), QPoint(0, 0)), r->size());
                if (body->viewport()->rect().contains(shown)) ++whole;
            }
            // The list is longer than any window: the picker takes its whole cap.
            EXPECT_EQ(panel->content()->height(), int(std::floor(size.height() * 0.7)));
            EXPECT_GE(whole, size.height() >= 900 ? 8 : 3) << "whole rows in a view " << body->viewport()->height() << " high";
            panel->close();
            // The old panel has to be gone before the next round changes the language and opens
            // another one.
            ASSERT_TRUE(waitUntil([&] { return panel.isNull(); }));
        }
    }
}

TEST(ProfileSettings, WithoutHoldersTheScreenShowsOnlyTheUnavailablePage) {
    // Built directly and not through the host, so the screen finds no account or cache holder
    // around it.
    ProfileScreen screen;
    screen.resize(800, 600);
    screen.show();
    QWidget *unavailable = screen.findChild<QWidget *>(QStringLiteral("profile-service-unavailable"));
    ASSERT_NE(unavailable, nullptr);
    EXPECT_TRUE(unavailable->isVisibleTo(&screen));
    // The header is built all the same and merely hidden, so it can be found here.
    EXPECT_FALSE(screen.findChild<QWidget *>(QStringLiteral("profile-header"))->isVisibleTo(&screen));
    // Nothing to refresh without an account holder.
    test::runTask(screen.refreshProfileData());
}

TEST(ProfileSettings, WithoutACacheEverythingIsInert) {
    QWidget host;
    host.resize(600, 700);
    // Both widgets belong to the host and are deleted with it. The tile is moved down so that it
    // does not cover the switch.
    auto *sw = new ThemeSwitch(&host);
    auto *tile = new LanguageTile(&host);
    tile->move(0, 100);
    host.show();
    EXPECT_FALSE(sw->isDarkShown());
    EXPECT_EQ(tile->shownName(), QStringLiteral("System Default"));
    EXPECT_EQ(profile::currentLanguageTag(nullptr), QStringLiteral("system"));

    // The picker still opens with its full list, so the missing cache shows in the rows and not in
    // a picker that fails to appear.
    ModalPanel *panel = openLanguagePicker(tile);
    ASSERT_NE(panel, nullptr);
    const auto rows = panel->content()->findChildren<LanguagePickerRow *>();
    ASSERT_EQ(rows.size(), 28);
    // Without a cache there is nowhere to store a choice, so each row is disabled, and the mark
    // falls on "system", the tag that currentLanguageTag gives for a null cache.
    for (LanguagePickerRow *r : rows) {
        EXPECT_FALSE(r->isEnabled()) << r->tag().toStdString();
        EXPECT_EQ(r->isMarked(), r->tag() == QStringLiteral("system")) << r->tag().toStdString();
    }
    panel->close();
}

}  // namespace
}  // namespace orvo

