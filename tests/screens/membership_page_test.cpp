/*
 * Checks how a membership record turns into the texts, colour and progress of a card, and how the
 * page keeps that card in step with the account holder. The first part calls the decision
 * functions directly at the fixed instant kNow, gathered by show(), and needs no window. The
 * second part runs the page in a test host: a record is applied to the account, changed() is
 * emitted, events run, and the labels are read by object name. There the time comes from nowUtc(),
 * so expiries are worked out from that clock and not from kNow. The flag returnedFromShareForBonus
 * is shared with the application and is therefore reset around the page tests.
 */
#include "tests/screens/screen_host.h"

#include "app/l10n/app_localizations.h"
#include "app/screens/account/membership_card.h"
#include "app/screens/account/membership_page.h"
#include "app/screens/app_lifecycle.h"
#include "app/screens/referral/share_for_bonus.h"
#include "app/service/api/member_api.h"
#include "app/service/api/user_profile.h"
#include "app/service/holder/api_provider.h"
#include "app/shell/app_router.h"
#include "app/shell/cards.h"
#include "app/shell/kit_support.h"
#include "app/shell/logo_header.h"
#include "app/shell/theme.h"
#include "tests/screens/english_texts.h"
#include "tests/support/run_task.h"
#include "tests/support/scoped_timings.h"

#include <QtCore/QPointer>
#include <QtWidgets/QLabel>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace orvo {
namespace {

using Json = nlohmann::ordered_json;

// --- the decisions ----------------------------------------------------------------------------

const QDateTime kNow = QDateTime(QDate(2030, 6, 15), QTime(12, 0), Qt::UTC);

// Gives a server time as text, counted from noon UTC on 15 June 2030. at(5 * kHour + 59 * kMinute)
// is thus still on 15/6/2030, while at(kDay + 3 * kHour) is 15:00 on 16/6/2030.
QString at(qint64 secondsFromNow) { return formatServerTime(kNow.addSecs(secondsFromNow)); }

// Lengths in seconds, the unit at() and addSecs() take.
constexpr qint64 kMinute = 60;
constexpr qint64 kHour = 60 * kMinute;
constexpr qint64 kDay = 24 * kHour;

using test::english;

// The value none covers two cases: a card without a remaining line, and a colour that is not one
// of the three known ones.
enum class Tint { none, error, orange, primary };

// Matches exact colours of the light scheme, so the colour under test has to be worked out from
// that scheme too, as show() does.
Tint tintOf(const QColor &colour) {
    const ColorScheme s = ColorScheme::light();
    if (colour == s.error) return Tint::error;
    if (colour == QColor(0xFF, 0x98, 0x00)) return Tint::orange;
    if (colour == s.primary) return Tint::primary;
    return Tint::none;
}

// Everything the card shows of a membership map at kNow, worked out by the decisions.
struct Shown {
    // The defaults below describe an expired card, for which show() returns early: no remaining
    // line, no tint, no progress, no border. The state has no default and is set before anything
    // depends on it.
    MembershipDisplayState state;
    QString title;
    QString label;  // the running card's label line; empty for the expired card
    QString expiryLine;
    QString remaining;  // empty: no line
    Tint tint = Tint::none;
    qreal progress = 0;
    qreal border = 0;
};

Shown show(const Json &map) {
    const AppLocalizations &l = english();
    const Membership record = membershipRecordOf(map);
    Shown s;
    s.state = membershipDisplayState(record, kNow);
    s.title = membershipStatusTitle(l, map);
    const QString date = formatDayMonthYear(membershipExpiryDate(record));
    // An expired card has a title and a date only. Leaving here keeps the other values at their
    // defaults, which the expired rows of the table expect.
    if (s.state == MembershipDisplayState::expired) {
        s.expiryLine = l.expiredOnDate(date);
        return s;
    }
    s.label = membershipStatusLabel(l, map, s.state);
    s.expiryLine = l.expiresOnDate(date);
    // The span runs from the last update to the expiry. Updated 10 days ago with 20 days to go, 20
    // of 30 days are left, which gives 2/3.
    s.progress = remainingFraction(record.updatedAt, record.expiredAt, kNow);
    s.border = membershipBorderWidth(s.state);
    const qint64 days = remainingDays(record, kNow);
    // Below one whole minute all three counts are 0 and the line is dropped: with 30 seconds left
    // the card still runs but shows no remaining time.
    if (days > 0 || remainingHours(record, kNow) > 0 || remainingMinutes(record, kNow) > 0) {
        s.remaining = remainingTimeText(l, record, kNow);
        // The colour follows from whole days alone, so 14 days and 23 hours are judged as 14.
        s.tint = tintOf(remainingTimeColour(days, ColorScheme::light()));
    }
    return s;
}

TEST(MembershipCardValues, WhatTheCardShows) {
    using S = MembershipDisplayState;
    const QString since = at(-10 * kDay);
    // A null status leaves the key out of the map. Without a third argument the record was updated
    // ten days before kNow; an empty string passed there is kept as it is, because value_or()
    // fills in only for a missing optional.
    auto map = [&](const char *status, const QString &expiry, std::optional<QString> updated = std::nullopt) {
        Json m = Json::object();
        if (status) m["status"] = status;
        m["expired_at"] = expiry.toStdString();
        m["updated_at"] = updated.value_or(since).toStdString();
        return m;
    };
    struct Case {
        const char *what;
        Json map;
        S state;
        const char *title;
        const char *label;
        const char *expiry;
        const char *remaining;
        Tint tint;
        qreal progress;
    };
    Json labelled = map("trial", at(20 * kDay));
    labelled["status_label"] = "Gift month";
    // Has an expiry and nothing else, not even updated_at, so there is no start to measure from
    // and its progress is expected to be 0.
    Json bare = Json::object();
    bare["expired_at"] = at(40 * kDay).toStdString();
    Json labelOnly = map(nullptr, at(40 * kDay));
    labelOnly["status_label"] = "Gold";
    // A number where text belongs: the title still prints it as "7 Membership", while the label
    // falls back to "Active".
    Json badStatus = map(nullptr, at(40 * kDay));
    badStatus["status"] = 7;
    // Rows come in pairs around a limit: 15 days are primary and 14 days 23 hours orange, 8 days
    // orange and 7 days error. Progress is time left over the whole span; 14 d 23 h is 359 h after
    // 240 h passed, so 359/599, written as 1 - 240/599. The expiry outranks the status: "EXPIRED"
    // or "inactive" with a future date still gives an active card, and a trial one second past its
    // date is expired. An expiry that cannot be read counts as 1/1/1970.
    const Case cases[] = {
        {"at the very instant of expiry", map("active", at(0)), S::active, "Active Membership", "Active",
         "Expires on 15/6/2030", "", Tint::none, 0},
        {"a trial past its expiry", map("trial", at(-1)), S::expired, "Trial Membership", "", "Expired on 15/6/2030",
         "", Tint::none, 0},
        {"a running trial", map("trial", at(20 * kDay)), S::trial, "Trial Membership", "Trial", "Expires on 5/7/2030",
         "20 days remaining", Tint::primary, 2.0 / 3},
        {"the service's label", labelled, S::trial, "Trial Membership", "Gift month", "Expires on 5/7/2030",
         "20 days remaining", Tint::primary, 2.0 / 3},
        {"14 d 23 h", map("active", at(14 * kDay + 23 * kHour)), S::active, "Active Membership", "Active",
         "Expires on 30/6/2030", "14 days remaining", Tint::orange, 1 - 240.0 / 599},
        {"15 d", map("active", at(15 * kDay)), S::active, "Active Membership", "Active", "Expires on 30/6/2030",
         "15 days remaining", Tint::primary, 0.6},
        {"8 d", map("active", at(8 * kDay)), S::active, "Active Membership", "Active", "Expires on 23/6/2030",
         "8 days remaining", Tint::orange, 1 - 10.0 / 18},
        {"7 d", map("active", at(7 * kDay)), S::active, "Active Membership", "Active", "Expires on 22/6/2030",
         "7 days remaining", Tint::error, 1 - 10.0 / 17},
        {"1 d 3 h", map("active", at(kDay + 3 * kHour)), S::active, "Active Membership", "Active",
         "Expires on 16/6/2030", "1 day remaining", Tint::error, 1 - 240.0 / 267},
        {"5 h 59 min", map("active", at(5 * kHour + 59 * kMinute)), S::active, "Active Membership", "Active",
         "Expires on 15/6/2030", "5h remaining", Tint::error, 1 - 14400.0 / 14759},
        {"59 min", map("active", at(59 * kMinute)), S::active, "Active Membership", "Active", "Expires on 15/6/2030",
         "59m remaining", Tint::error, 1 - 14400.0 / 14459},
        {"30 s", map("active", at(30)), S::active, "Active Membership", "Active", "Expires on 15/6/2030", "",
         Tint::none, 1 - 864000.0 / 864030},
        {"no updated_at", map("active", at(30 * kDay), QString()), S::active, "Active Membership", "Active",
         "Expires on 15/7/2030", "30 days remaining", Tint::primary, 0},
        {"now before updated_at", map("active", at(30 * kDay), at(kDay)), S::active, "Active Membership", "Active",
         "Expires on 15/7/2030", "30 days remaining", Tint::primary, 1},
        {"no status and no label", bare, S::active, "Membership Status", "Active", "Expires on 25/7/2030",
         "40 days remaining", Tint::primary, 0},
        {"a label and no status", labelOnly, S::active, "Gold Membership", "Gold", "Expires on 25/7/2030",
         "40 days remaining", Tint::primary, 0.8},
        {"a status that is no text", badStatus, S::active, "7 Membership", "Active", "Expires on 25/7/2030",
         "40 days remaining", Tint::primary, 0.8},
        {"inactive with a future expiry", map("inactive", at(40 * kDay)), S::active, "inactive Membership", "Active",
         "Expires on 25/7/2030", "40 days remaining", Tint::primary, 0.8},
        {"upper-case status", map("EXPIRED", at(40 * kDay)), S::active, "Expired Membership", "Active",
         "Expires on 25/7/2030", "40 days remaining", Tint::primary, 0.8},
        // 2030-06-16T04:00Z: the offset is read, not cut off.
        {"a time with a zone offset", map("active", QStringLiteral("2030-06-16T12:00:00+08:00")), S::active,
         "Active Membership", "Active", "Expires on 16/6/2030", "16h remaining", Tint::error, 16.0 / (16 + 240)},
        {"an unreadable expiry", map("active", QStringLiteral("next Tuesday")), S::expired, "Active Membership", "",
         "Expired on 1/1/1970", "", Tint::none, 0},
        {"an empty expiry", map("active", QString()), S::expired, "Active Membership", "", "Expired on 1/1/1970", "",
         Tint::none, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Shown s = show(c.map);
        EXPECT_EQ(s.state, c.state);
        EXPECT_EQ(s.title, QString::fromUtf8(c.title));
        EXPECT_EQ(s.label, QString::fromUtf8(c.label));
        EXPECT_EQ(s.expiryLine, QString::fromUtf8(c.expiry));
        EXPECT_EQ(s.remaining, QString::fromUtf8(c.remaining));
        EXPECT_EQ(s.tint, c.tint);
        // Fractions such as 2/3 have no exact binary form, so the progress is compared within a
        // tolerance.
        EXPECT_NEAR(s.progress, c.progress, 1e-9);
        // The border follows from the state alone and needs no column in the table: 1.5 for a
        // trial, 1 for active, and the untouched default of 0 for expired.
        EXPECT_EQ(s.border, c.state == S::trial ? 1.5 : c.state == S::active ? 1.0 : 0.0);
    }
}

TEST(MembershipCardValues, RemainingCountsTheWholeInterval) {
    Membership m;
    // Each count covers the whole interval in its own unit, not the rest left by the larger one: 2
    // days and 5 hours are 2 * 24 + 5 = 53 hours, and 53 * 60 + 10 = 3190 minutes. The 59 seconds
    // are dropped, not rounded up.
    m.expiredAt = at(2 * kDay + 5 * kHour + 10 * kMinute + 59);
    EXPECT_EQ(remainingDays(m, kNow), 2);
    EXPECT_EQ(remainingHours(m, kNow), 53);
    EXPECT_EQ(remainingMinutes(m, kNow), 3190);
    // Past, empty or unreadable: nothing left.
    for (const char *expiry : {"2030-06-15T11:59:59Z", "", "soon"}) {
        m.expiredAt = QString::fromLatin1(expiry);
        EXPECT_EQ(remainingMinutes(m, kNow), 0) << expiry;
    }
    // The comparison is strict: an expiry equal to now has not passed yet, one a millisecond
    // earlier has.
    EXPECT_FALSE(isExpiryPassed(at(0), kNow));
    EXPECT_TRUE(isExpiryPassed(formatServerTime(kNow.addMSecs(-1)), kNow));
}

TEST(MembershipCardValues, TextsAndFraction) {
    // Day and month carry no leading zero, and the day comes first.
    EXPECT_EQ(formatDayMonthYear(QDateTime(QDate(2026, 3, 5), QTime(23, 59), Qt::UTC)), QStringLiteral("5/3/2026"));
    EXPECT_EQ(formatDayMonthYear(QDateTime(QDate(2031, 12, 31), QTime(0, 0), Qt::UTC)), QStringLiteral("31/12/2031"));
    // The date is the expiry's own UTC day, also just before midnight.
    Membership m;
    // At two hours behind UTC, 23:30 on 31 January is 01:30 UTC on 1 February, so both day and
    // month move on.
    m.expiredAt = QStringLiteral("2030-01-31T23:30:00-02:00");
    EXPECT_EQ(formatDayMonthYear(membershipExpiryDate(m)), QStringLiteral("1/2/2030"));

    const AppLocalizations &l = english();
    // Known statuses are matched in whatever case they come and take the localized word; one that
    // is not known, such as "Premium", comes back as the service sent it.
    EXPECT_EQ(localizedMembershipStatus(l, QStringLiteral("ACTIVE")), QStringLiteral("Active"));
    EXPECT_EQ(localizedMembershipStatus(l, QStringLiteral("Trial")), QStringLiteral("Trial"));
    EXPECT_EQ(localizedMembershipStatus(l, QStringLiteral("Premium")), QStringLiteral("Premium"));
    // Arabic digits stay ASCII in the date.
    const auto ar = AppLocalizations::forLocale(Locale(QStringLiteral("ar")));
    EXPECT_TRUE(ar->expiresOnDate(formatDayMonthYear(kNow)).contains(QStringLiteral("15/6/2030")));

    // A straight line from 1 at the start to 0 at the end.
    const QString start = at(-10 * kDay), end = at(30 * kDay);
    // Ten days have passed and thirty are left, so 30/40 = 0.75.
    EXPECT_NEAR(remainingFraction(start, end, kNow), 0.75, 1e-9);
    // Moves the clock to the end and then to the start of the span, where exactly 0 and 1 are
    // expected, so no tolerance is used.
    EXPECT_EQ(remainingFraction(start, end, kNow.addSecs(30 * kDay)), 0);
    EXPECT_EQ(remainingFraction(start, end, kNow.addSecs(-10 * kDay)), 1);
    // A start or an end that cannot be read gives an empty bar, not a full one.
    EXPECT_EQ(remainingFraction(start, QString(), kNow), 0);
    EXPECT_EQ(remainingFraction(QStringLiteral("x"), end, kNow), 0);

    EXPECT_NE(membershipStatusIcon(MembershipDisplayState::active), membershipStatusIcon(MembershipDisplayState::trial));
}

// --- the page --------------------------------------------------------------------------------

TEST(MembershipPageAlone, WithoutAHolderOnlyASpinner) {
    MembershipPage page;
    page.resize(800, 600);
    QWidget *spinner = page.findChild<QWidget *>(QStringLiteral("shop-unavailable"));
    ASSERT_NE(spinner, nullptr);
    // The page itself is not shown, so isVisible() would be false for any child. isVisibleTo()
    // asks whether the child would appear once its page does.
    EXPECT_TRUE(spinner->isVisibleTo(&page));
    EXPECT_FALSE(page.findChild<QWidget *>(QStringLiteral("shop-membership-section"))->isVisibleTo(&page));
}

struct MembershipPageTest : test::ScreenHost {
    void SetUp() override {
        ScreenHost::SetUp();
        // Cleared before the page exists and again in TearDown(), because a flag left set would
        // cause an extra reload of the bonuses in whichever test returns to the front next.
        returnedFromShareForBonus = false;
        registerPage(QStringLiteral("shop"), [](const RouteState &) { return new MembershipPage; });
        answer("GET", QStringLiteral("/v1/bonus"), 0, R"([])");
    }
    void TearDown() override {
        returnedFromShareForBonus = false;
        ScreenHost::TearDown();
    }

    MembershipPage *open() { return openPage<MembershipPage>(QStringLiteral("/shop")); }

    // Leaves the front and comes back, so that Active is entered as a change and not merely set a
    // second time.
    void resumeApplication() {
        AppLifecycle::instance().setStateForTesting(Qt::ApplicationInactive);
        AppLifecycle::instance().setStateForTesting(Qt::ApplicationActive);
    }
};

TEST_F(MembershipPageTest, SignedOutInvitesToSignInAndComesBack) {
    MembershipPage *screen = open();
    ASSERT_NE(screen, nullptr);
    // Waiting for the signed-out card first gives the next check its meaning: before the page has
    // filled itself, a membership card would be absent in any case.
    ASSERT_NE(waitFor(QStringLiteral("shop-membership-signed-out-state")), nullptr);
    EXPECT_EQ(find(QStringLiteral("shop-membership-card")), nullptr);
    EXPECT_EQ(screen->findChild<LogoHeader *>()->title(), QStringLiteral("Membership"));
    EXPECT_EQ(textOf(QStringLiteral("shop-membership-signed-out-title")),
              QStringLiteral("Authentication required for full access"));
    EXPECT_EQ(screen->findChild<SectionTitle *>(QStringLiteral("shop-bonus-title"))->title(),
              QStringLiteral("Available Bonuses"));
    EXPECT_NE(find(QStringLiteral("shop-bonus-slot")), nullptr);

    // A notice of the holder leaves the signed-out card as it is.
    emit account().changed();
    // Lets the page handle the notice before the card is looked up again; read at once, the old
    // card could still be there although it was about to be replaced.
    settle();
    EXPECT_NE(find(QStringLiteral("shop-membership-signed-out-state")), nullptr);

    ASSERT_TRUE(click(QStringLiteral("shop-membership-sign-in")));
    ASSERT_TRUE(waitForLocation(QStringLiteral("/login")));
    // Pushed: going back shows the tab again.
    ASSERT_TRUE(router().canPop());
    router().pop();
    router().finishTransition();
    EXPECT_TRUE(waitForLocation(QStringLiteral("/shop")));
}

TEST_F(MembershipPageTest, FollowsARefreshStartedElsewhere) {
    // The session is restored before the page opens, so the page starts with a signed-in account
    // that has no membership, and not with the invitation to sign in.
    restoreSession();
    ASSERT_NE(open(), nullptr);
    ASSERT_NE(waitFor(QStringLiteral("shop-membership-empty-state")), nullptr);
    EXPECT_EQ(textOf(QStringLiteral("shop-membership-empty-text")), QStringLiteral("No membership yet"));

    // The membership expires 15 days and an hour from the clock the screens read, which
    // runs a year ahead of the computer's.
    clock().advance(std::chrono::hours(24 * 365));
    // The extra hour keeps the count at 15 whole days while the test runs. With exactly 15 days,
    // one second later only 14 whole days would be left and the text would change.
    const QString expiry = formatServerTime(nowUtc().addSecs(15 * kDay + kHour));
    const QByteArray member = QStringLiteral(R"({"id": 1, "status": "trial", "expired_at": "%1"})").arg(expiry).toUtf8();
    // Held back for 800 ms so that the loading state lasts long enough to be seen.
    answer("GET", QStringLiteral("/v1/member"), 0, member, 800ms);
    // Starts the refresh through the holder and does not wait for it. The page has no part in the
    // start and can learn of it only from the holder.
    test::spawn([this]() -> QCoro::Task<void> { co_await account().refreshMembership(); });
    ASSERT_NE(waitFor(QStringLiteral("shop-membership-loading-state")), nullptr);
    // The states replace one another: while loading is shown, the empty text must be gone, and
    // once the card is there, loading must be gone too.
    EXPECT_EQ(find(QStringLiteral("shop-membership-empty-state")), nullptr);

    auto *card = qobject_cast<MembershipCard *>(waitFor(QStringLiteral("shop-membership-card"), 10s));
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(find(QStringLiteral("shop-membership-loading-state")), nullptr);
    EXPECT_EQ(card->state(), MembershipDisplayState::trial);
    EXPECT_EQ(card->designBorderWidth(), 1.5);
    EXPECT_EQ(textOf(QStringLiteral("shop-membership-title")), QStringLiteral("Trial Membership"));
    EXPECT_EQ(textOf(QStringLiteral("shop-membership-remaining")), QStringLiteral("15 days remaining"));
    // Expected from the theme the card itself uses, so the check does not depend on which colour
    // scheme the host runs with.
    EXPECT_EQ(find(QStringLiteral("shop-membership-remaining"))->property("colour").value<QColor>(),
              kitTheme(card).scheme.primary);
    EXPECT_EQ(textOf(QStringLiteral("shop-membership-expiry")),
              QStringLiteral("Expires on ") + formatDayMonthYear(*parseServerTime(expiry)));

    // A membership that can no longer be read still gives a card, the expired one.
    account().applyMembership(Json::parse(R"({"id": 1, "status": "active", "expired_at": ""})"));
    // Emitted by the test after applying the record, since this is the notice on which the page
    // looks at the account again.
    emit account().changed();
    // The card is looked up anew in each pass, because a card of another kind is another object
    // and the pointer held above may no longer be valid.
    ASSERT_TRUE(waitUntil([&] {
        auto *now = qobject_cast<MembershipCard *>(find(QStringLiteral("shop-membership-card")));
        return now && now->state() == MembershipDisplayState::expired;
    }));
    EXPECT_EQ(textOf(QStringLiteral("shop-membership-expiry")), QStringLiteral("Expired on 1/1/1970"));
}

// A refresh makes the holder notify many times; a press and its release on either side of
// those notices is still a tap.
TEST_F(MembershipPageTest, ATapSurvivesTheHoldersNotices) {
    ASSERT_NE(open(), nullptr);
    ASSERT_NE(waitFor(QStringLiteral("shop-membership-sign-in")), nullptr);
    // The notices are sent between the press and the release. If the page rebuilt its button on a
    // notice, the pressed one would be gone by the release and no click would follow.
    ASSERT_TRUE(pressAndRelease(QStringLiteral("shop-membership-sign-in"), [&] {
        for (int i = 0; i < 15; ++i) emit account().changed();
    }));
    EXPECT_TRUE(waitForLocation(QStringLiteral("/login")));
}

TEST_F(MembershipPageTest, TheCardTakesNewValuesInPlaceAndIsBuiltAnewOnlyForAnotherKind) {
    restoreSession();
    ASSERT_NE(open(), nullptr);
    // Gives the account a record that ends the stated number of seconds from now, notifies the
    // page and returns the card it then shows, or null if there is none.
    const auto apply = [&](const char *status, qint64 secondsLeft) {
        const QString expiry = formatServerTime(nowUtc().addSecs(secondsLeft));
        account().applyMembership(
            Json::parse(QStringLiteral(R"({"id": 1, "status": "%1", "expired_at": "%2"})").arg(QLatin1String(status), expiry).toStdString()));
        emit account().changed();
        settle();
        return qobject_cast<MembershipCard *>(find(QStringLiteral("shop-membership-card")));
    };
    // A QPointer turns null when its card is deleted, where a plain pointer would keep the old
    // address.
    QPointer<MembershipCard> card = apply("trial", 15 * kDay + kHour);
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(textOf(QStringLiteral("shop-membership-remaining")), QStringLiteral("15 days remaining"));
    // Notices without a change, and a change of the same kind: the same card, new values.
    for (int i = 0; i < 15; ++i) emit account().changed();
    // The kind is still trial, so the object must be the same and only its values move on: three
    // days instead of fifteen, and with that the error colour instead of primary.
    EXPECT_EQ(apply("trial", 3 * kDay + kHour), card.data());
    EXPECT_EQ(textOf(QStringLiteral("shop-membership-remaining")), QStringLiteral("3 days remaining"));
    EXPECT_EQ(find(QStringLiteral("shop-membership-remaining"))->property("colour").value<QColor>(),
              kitTheme(page()).scheme.error);
    EXPECT_EQ(textOf(QStringLiteral("shop-membership-expiry")),
              QStringLiteral("Expires on ") + formatDayMonthYear(nowUtc().addSecs(3 * kDay + kHour)));
    // Another kind (active, with a thinner border) is another card.
    MembershipCard *active = apply("active", 20 * kDay);
    ASSERT_NE(active, nullptr);
    EXPECT_EQ(active->state(), MembershipDisplayState::active);
    EXPECT_EQ(active->designBorderWidth(), 1.0);
    EXPECT_EQ(textOf(QStringLiteral("shop-membership-title")), QStringLiteral("Active Membership"));
}

TEST_F(MembershipPageTest, ReloadsTheBonusesOnceAfterAShare) {
    restoreSession();
    MembershipPage *screen = open();
    ASSERT_NE(screen, nullptr);
    // Opening the page loads the bonuses by itself. The count is taken only once the page is ready
    // and quiet, so that those requests are not mistaken for a reload.
    ASSERT_TRUE(waitUntil([&] { return screen->isReady(); }));
    settle(200ms);
    const int before = requestsTo("/v1/bonus");

    // Back in front without a share: nothing.
    resumeApplication();
    settle(300ms);
    EXPECT_EQ(requestsTo("/v1/bonus"), before);

    // After a share: one forced reload, and the flag is spent.
    returnedFromShareForBonus = true;
    QPointer<MembershipPage> page(screen);
    bool reloaded = false;
    QObject::connect(screen, &MembershipPage::bonusesReloaded, screen, [&] { reloaded = true; });
    resumeApplication();
    // The flag must be down as soon as the return has been handled, before the reload has
    // finished; a second return during the reload would otherwise start another one.
    EXPECT_FALSE(returnedFromShareForBonus);
    // The signal marks the end of the reload, so the request has been logged when the count is
    // read.
    ASSERT_TRUE(waitUntil([&] { return reloaded; }));
    EXPECT_EQ(requestsTo("/v1/bonus"), before + 1);
    // The second return finds the flag already spent, so after a further wait the count must still
    // be the same.
    resumeApplication();
    settle(300ms);
    EXPECT_EQ(requestsTo("/v1/bonus"), before + 1);
}

}  // namespace
}  // namespace orvo
