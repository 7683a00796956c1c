// The notice bell: its badge, the throttled count refresh shared by all bells, the
// unseen-notice popup with its per-user seen store, and the store's limits and stand-in.

#include "tests/screens/screen_host.h"

#include "app/shell/notice_time.h"
#include "app/screens/app_lifecycle.h"
#include "app/screens/connect/notice_bell.h"
#include "app/screens/connect/notice_popup_dialog.h"
#include "app/screens/connect/notice_seen_store.h"
#include "app/service/core/timings.h"
#include "app/service/holder/api_provider.h"
#include "app/service/storage/preferences.h"
#include "app/shell/app_router.h"
#include "app/shell/paragraph_text.h"
#include "tests/support/run_task.h"
#include "tests/support/scoped_timings.h"

#include <QtGui/QAccessible>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace orvo {
namespace {

using Json = nlohmann::ordered_json;

const QByteArray kCountPath = "/v1/notices/unread-count";
const QByteArray kNoticesPath = "/v1/notices";
// The key for the user of a session restored without arguments. The user's id follows the base key
// after a dot, and the cases for other users build their keys in the same way.
const QString kSeenKeyOfU1 = NoticeSeenStore::kBaseKey + QStringLiteral(".u1");

// Builds one notice as the service sends it. The title and content carry the id, so a check can
// tell which notice is on screen, and the content holds markup. Without the last argument the
// notice counts as unread.
Json notice(const char *id, const char *createdAt, bool read = false) {
    return Json{{"id", id},
                {"title", std::string("Title ") + id},
                {"content", std::string("<b>Content</b> ") + id},
                {"created_at", createdAt},
                {"is_read", read}};
}

QStringList storedIds(Preferences &prefs, const QString &key) {
    const std::optional<QString> text = prefs.getString(key);
    if (!text) return {};
    QStringList ids;
    for (const Json &id : Json::parse(text->toStdString())) ids << QString::fromStdString(id.get<std::string>());
    return ids;
}

// Hosts a page with one or more bells and plays the service and the platform around them. A case
// sets the session and the served answers first and then calls open(), because a signed-in bell
// asks for the count as soon as it appears. The throttle and the popup flag are static and outlive
// a case, so they are reset on both sides of it.
struct NoticeBell : test::ScreenHost {
    // Guarded pointers: the page owns its bells, and an entry turns null when its bell is
    // destroyed.
    QList<QPointer<NoticePopupHost>> bells;

    void SetUp() override {
        ScreenHost::SetUp();
        NoticePopupHost::resetSharedStateForTesting();
        NoticeSeenStore::clearFallbackForTesting();
        // Seen ids must land in the host's preferences, since storedIds() looks for them there.
        setProcessPreferences(&prefs());
        setNoticeUses24HourClockForTesting(true);
    }
    void TearDown() override {
        // The host goes down before the shared state is reset, so whatever its shutdown does to
        // that state cannot carry over into the next case.
        ScreenHost::TearDown();
        setProcessPreferences(nullptr);
        setNoticeUses24HourClockForTesting(std::nullopt);
        NoticePopupHost::resetSharedStateForTesting();
        NoticeSeenStore::clearFallbackForTesting();
    }

    // The dashboard's place with `count` bells in a row.
    void open(int count = 1) {
        // The page is registered before start() and built when the router goes there. The count is
        // captured by value, so the builder does not depend on this call's stack frame.
        registerPage(QStringLiteral("dashboard"), [this, count](const RouteState &) {
            auto *page = new QWidget;
            auto *row = new QHBoxLayout(page);
            for (int i = 0; i < count; ++i) {
                auto *bell = new NoticePopupHost(page);
                bells << bell;
                row->addWidget(bell, 0, Qt::AlignTop);
            }
            row->addStretch(1);
            return page;
        });
        start();
        router().go(QStringLiteral("/dashboard"));
        // Equality, not "at least": a page built twice would append its bells twice and fail here.
        // A failed ASSERT leaves open() but not the calling test, which runs on.
        ASSERT_TRUE(waitUntil([&] { return bells.size() == count && bells.last() && bells.last()->isVisible(); }));
    }

    // A later call replaces the answer, which is how a case makes the count rise or fall between
    // two requests.
    void serveCount(int count) { answer("GET", QString::fromLatin1(kCountPath), 0, Json{{"unread_count", count}}.dump().c_str()); }
    // The unread number is sent as given and not counted from the list, so the caller keeps the
    // two in step.
    void serveNotices(const Json &notices, int unread) {
        answer("GET", QString::fromLatin1(kNoticesPath), 0,
               Json{{"notices", notices}, {"unread_count", unread}}.dump().c_str());
    }
    // A return to the front, as the platform reports it.
    void resume() {
        // Going inactive first makes the second call a real change of state, even if the
        // application already counted as active.
        AppLifecycle::instance().setStateForTesting(Qt::ApplicationInactive);
        AppLifecycle::instance().setStateForTesting(Qt::ApplicationActive);
    }
    // Dialogs are found as descendants of a top-level widget. Those that are closed but not yet
    // deleted are hidden and do not count.
    int visibleDialogs() const {
        int shown = 0;
        for (QWidget *top : QApplication::topLevelWidgets())
            for (auto *dialog : top->findChildren<NoticePopupDialog *>())
                shown += dialog->isVisible() ? 1 : 0;
        return shown;
    }
    // A missing label and a hidden one both read as an empty string, so checks for "no badge"
    // accept either.
    QString badge() const {
        auto *label = find<QLabel>(QStringLiteral("notice-unread-badge"));
        return label && label->isVisible() ? label->text() : QString();
    }
};

TEST(NoticeBellRules, BadgeTextAndTrigger) {
    const struct {
        int unread;
        const char *text;
    } badges[] = {{1, "1"}, {7, "7"}, {99, "99"}, {100, "99+"}, {150, "99+"}};
    for (const auto &c : badges) EXPECT_EQ(notice_bell::badgeText(c.unread), QString::fromLatin1(c.text)) << c.unread;

    using notice_bell::BellReading;
    const struct {
        BellReading now;
        // An empty optional means there was no earlier reading, which differs from an earlier
        // reading of 0. With 2 unread and no earlier count the popup is due, while 2 after 2 is no
        // change.
        std::optional<int> lastUnread, lastLength;
        bool pops;
        const char *why;
    } triggers[] = {
        {{true, 2, 0}, std::nullopt, std::nullopt, true, "first build with unread notices"},
        {{true, 0, 0}, std::nullopt, std::nullopt, false, "nothing unread"},
        {{false, 5, 5}, std::nullopt, std::nullopt, false, "signed out"},
        {{true, 3, 1}, 2, 1, true, "the count rose"},
        {{true, 2, 1}, 3, 1, false, "the count fell"},
        {{true, 2, 1}, 2, 1, false, "nothing changed"},
        {{true, 2, 3}, 2, 1, true, "the list grew"},
        {{true, 2, 3}, 2, std::nullopt, false, "no list length before"},
    };
    // The count and the list length are judged separately: with the count steady at 2, a list
    // growing from 1 to 3 is enough. The same length of 3 with no earlier length proves no growth,
    // so the last row stays quiet.
    for (const auto &c : triggers) EXPECT_EQ(notice_bell::shouldPopUp(c.now, c.lastUnread, c.lastLength), c.pops) << c.why;
}

TEST_F(NoticeBell, BadgeFollowsTheCountAndTheButtonSaysIt) {
    restoreSession();
    serveCount(0);
    open();
    NoticeBellButton *button = bells.first()->button();
    ASSERT_TRUE(waitUntil([&] { return requestsTo(kCountPath) == 1; }));
    // The request is counted before its answer has necessarily been applied. Without this pause
    // the check for no badge could pass too early.
    settle(50ms);
    EXPECT_EQ(badge(), QString()) << "no badge at 0";
    EXPECT_EQ(button->toolTip(), QStringLiteral("Notice"));
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(button);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Button);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Notice"));
    EXPECT_EQ(accessible->text(QAccessible::Value), QString());

    // The rows cross the limit between 99 and 100 and then return to 0, which proves that a badge
    // already shown goes away again.
    const struct {
        int unread;
        const char *badge;
    } cases[] = {{7, "7"}, {99, "99"}, {100, "99+"}, {150, "99+"}, {0, ""}};
    // The request made on opening is already counted, so the first row waits for the second
    // request.
    int asked = 1;
    for (const auto &c : cases) {
        serveCount(c.unread);
        // The throttle reads the test clock, so the clock has to move past it or the resume would
        // ask nothing.
        clock().advance(timings().unreadNoticeThrottle + 1s);
        resume();
        ++asked;
        // Waiting for the request alone is not enough: the number shown changes when the answer
        // arrives.
        ASSERT_TRUE(waitUntil([&] { return requestsTo(kCountPath) == asked && bells.first()->unreadShown() == c.unread; }))
            << c.unread;
        EXPECT_EQ(badge(), QString::fromLatin1(c.badge)) << c.unread;
        // Assistive technology gets the exact number: at 150 the badge says "99+" but the
        // accessible value is "150". At 0 the value is empty, not "0".
        EXPECT_EQ(accessible->text(QAccessible::Value), c.unread ? QString::number(c.unread) : QString()) << c.unread;
    }
}

TEST_F(NoticeBell, SignedOutTapOpensLoginAndNothingIsAsked) {
    // A count of 4 is on offer, so the missing badge means that the bell did not use it, not that
    // there was nothing to show.
    serveCount(4);
    open();
    settle(100ms);
    EXPECT_EQ(badge(), QString());
    ASSERT_TRUE(click(QStringLiteral("notice-bell-button")));
    EXPECT_TRUE(waitForLocation(QStringLiteral("/login")));
    resume();
    settle(50ms);
    EXPECT_EQ(requestsTo(kCountPath), 0);
    EXPECT_EQ(requestsTo(kNoticesPath), 0);
    EXPECT_EQ(visibleDialogs(), 0);
}

TEST_F(NoticeBell, SignedInTapOpensTheNotices) {
    restoreSession();
    // With nothing unread no popup is due, so none can get in the way of the click.
    serveCount(0);
    open();
    ASSERT_TRUE(click(QStringLiteral("notice-bell-button")));
    EXPECT_TRUE(waitForLocation(QStringLiteral("/notices")));
}

TEST_F(NoticeBell, ResumesAndTicksShareOneThrottleAcrossBells) {
    // The timer runs in real time while the throttle follows the test clock, which stands still
    // until it is advanced. Ticks 40 ms apart therefore fall inside the throttle however long the
    // test waits.
    timings().unreadNoticeRefresh = 40ms;
    restoreSession();
    serveCount(0);
    open(2);
    // Each bell's first frame asks once, unthrottled.
    ASSERT_TRUE(waitUntil([&] { return requestsTo(kCountPath) == 2; }));
    resume();
    resume();
    settle(150ms);  // several timer ticks of both bells
    EXPECT_EQ(requestsTo(kCountPath), 2) << "within the throttle nothing more is asked";

    // Once the throttle has passed, the first resume or tick to come takes the turn and the others
    // find it used. The total goes from 2 to 3, where a throttle per bell would give 4.
    clock().advance(timings().unreadNoticeThrottle + 1s);
    resume();
    resume();
    settle(150ms);
    EXPECT_EQ(requestsTo(kCountPath), 3) << "two resumes and the ticks of two bells make one request";
}

// Choice and order come from the data: "old" has the latest date but is read, so n3 is the newest
// unread notice although it is second in the list. One of three is shown, which leaves "2 more".
TEST_F(NoticeBell, PopupShowsTheNewestOfThreeAndNotesAllAsSeen) {
    restoreSession();
    // The list is not loaded yet when the count rises: the popup reloads it.
    serveNotices(Json::array({notice("n1", "2025-03-01T10:00:00Z"), notice("n3", "2025-03-03T10:00:00Z"),
                              notice("n2", "2025-03-02T10:00:00Z"), notice("old", "2025-03-04T10:00:00Z", true)}),
                 3);
    serveCount(3);
    open();
    ASSERT_TRUE(waitFor(QStringLiteral("notice-popup-dialog")));
    EXPECT_EQ(requestsTo(kNoticesPath), 1);
    EXPECT_TRUE(find(QStringLiteral("notice-popup-item-n3"))) << "the newest";
    EXPECT_FALSE(find(QStringLiteral("notice-popup-item-n1")));
    EXPECT_FALSE(find(QStringLiteral("notice-popup-item-n2")));
    EXPECT_EQ(find<QLabel>(QStringLiteral("notice-popup-more-unread"))->text(), QStringLiteral("2 more unread in your inbox"));
    auto *title = find(QStringLiteral("notice-popup-item-n3"))->findChild<QLabel *>(QStringLiteral("notice-popup-item-title"));
    ASSERT_TRUE(title);
    // The title comes from the service, so any markup in it must appear as text and not be
    // interpreted.
    EXPECT_EQ(title->textFormat(), Qt::PlainText);
    EXPECT_EQ(title->text(), QStringLiteral("Title n3"));
    QStringList seen = storedIds(prefs(), kSeenKeyOfU1);
    // The order in which the ids were stored is not part of this check.
    seen.sort();
    EXPECT_EQ(seen, (QStringList{"n1", "n2", "n3"}));
    EXPECT_TRUE(NoticePopupHost::isPopupInProgress()) << "until the dialog closes";

    ASSERT_TRUE(click(QStringLiteral("notice-popup-close-button")));
    ASSERT_TRUE(waitUntil([&] { return visibleDialogs() == 0 && !NoticePopupHost::isPopupInProgress(); }));

    // The next rise finds nothing new: one reload for the new count, no popup.
    serveNotices(Json::array({notice("n1", "2025-03-01T10:00:00Z"), notice("n3", "2025-03-03T10:00:00Z"),
                              notice("n2", "2025-03-02T10:00:00Z"), notice("old", "2025-03-04T10:00:00Z", true)}),
                 4);
    // The count rises from 3 to 4, which is a reason to pop up, but the unread notices in the list
    // are the three already stored as seen.
    serveCount(4);
    clock().advance(timings().unreadNoticeThrottle + 1s);
    resume();
    ASSERT_TRUE(waitUntil([&] { return requestsTo(kNoticesPath) == 2; }));
    settle(100ms);
    EXPECT_EQ(visibleDialogs(), 0);
    EXPECT_FALSE(NoticePopupHost::isPopupInProgress());

    // The same count after a successful reload loads nothing again.
    QPointer<QWidget> context(bells.first().data());
    QPointer<ApiProvider> holder(&account());
    // Calls the popup's task directly, without waiting for a rise. The result false means that it
    // finished without showing a notice.
    EXPECT_EQ(test::runTask(NoticePopupHost::popUnseenNotice(context, holder)), std::optional<bool>(false));
    EXPECT_EQ(requestsTo(kNoticesPath), 2);
}

// What the service sends may be huge or of the wrong kind: a megabyte of content is laid
// out only up to the display limit (the record keeps it whole), a time that does not read
// shows no date line rather than 1970's, and a notice whose title is an object has no
// title, so the list leaves it out instead of showing JSON.
TEST_F(NoticeBell, PopupShowsHugeAndOddNoticesBounded) {
    restoreSession();
    std::string megabyte;
    while (megabyte.size() < (1u << 20)) megabyte += "The service will be down for maintenance tonight. ";
    // "odd" has an object for its title and "big" has one for its time, so a single answer covers
    // both a notice that is dropped and one that is shown without its date.
    serveNotices(Json::array({Json{{"id", "odd"}, {"title", Json{{"a", 1}}}, {"content", "Text"},
                                   {"created_at", "2025-03-05T10:00:00Z"}},
                              Json{{"id", "big"}, {"title", "Maintenance"}, {"content", megabyte},
                                   {"created_at", Json{{"t", 1}}}}}),
                 2);
    serveCount(2);
    open();
    ASSERT_TRUE(waitFor(QStringLiteral("notice-popup-dialog")));
    QWidget *item = find(QStringLiteral("notice-popup-item-big"));
    ASSERT_TRUE(item);
    // Lets the layout settle, so that the count of laid-out characters below covers the passes
    // made on opening.
    settle(100ms);
    EXPECT_FALSE(find(QStringLiteral("notice-popup-item-odd")));
    ASSERT_EQ(account().notices().size(), 1u);
    // The filler is plain ASCII, so its bytes and the QString's UTF-16 units are equal in number.
    EXPECT_EQ(account().notices().front().content.size(), qsizetype(megabyte.size()));
    EXPECT_FALSE(item->findChild<QLabel *>(QStringLiteral("notice-popup-item-date"))->isVisible());
    auto *content = item->findChild<ParagraphText *>(QStringLiteral("notice-popup-item-content"));
    ASSERT_TRUE(content);
    EXPECT_EQ(content->text(), QString::fromStdString(megabyte));
    // The displayed text is one character longer than the limit when it has been cut, while text()
    // still returns the whole content.
    EXPECT_EQ(content->displayedText().size(), kServerTextDisplayLimit + 1);
    // Each width the layout passes asked for, once; never the megabyte.
    EXPECT_LE(content->laidOutCharacters(), 8 * (kServerTextDisplayLimit + 1));
}

TEST_F(NoticeBell, ViewAllClosesThePopupAndOpensTheNotices) {
    restoreSession();
    serveNotices(Json::array({notice("n1", "2025-03-01T10:00:00Z")}), 1);
    serveCount(1);
    open();
    ASSERT_TRUE(waitFor(QStringLiteral("notice-popup-dialog")));
    EXPECT_FALSE(find(QStringLiteral("notice-popup-more-unread"))) << "no more-unread line for a single notice";
    ASSERT_TRUE(click(QStringLiteral("notice-popup-view-all")));
    EXPECT_TRUE(waitForLocation(QStringLiteral("/notices")));
    EXPECT_TRUE(waitUntil([&] { return visibleDialogs() == 0 && !NoticePopupHost::isPopupInProgress(); }));
}

TEST_F(NoticeBell, ClickOutsideClosesThePopup) {
    restoreSession();
    serveNotices(Json::array({notice("n1", "2025-03-01T10:00:00Z")}), 1);
    serveCount(1);
    open();
    auto *dialog = qobject_cast<NoticePopupDialog *>(waitFor(QStringLiteral("notice-popup-dialog")));
    ASSERT_TRUE(dialog);
    EXPECT_LE(dialog->card()->width(), 480);
    // The card takes at most three quarters of the dialog's height. The extra pixel allows for
    // rounding.
    EXPECT_LE(dialog->card()->height(), int(dialog->height() * 0.75) + 1);
    // The dialog is larger than its card, and this point near its corner lies outside the card.
    QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(waitUntil([&] { return visibleDialogs() == 0 && !NoticePopupHost::isPopupInProgress(); }));
    EXPECT_EQ(location(), QStringLiteral("/dashboard"));
}

TEST_F(NoticeBell, OnePopupAtATimeWithTwoBells) {
    restoreSession();
    serveNotices(Json::array({notice("n1", "2025-03-01T10:00:00Z"), notice("n2", "2025-03-02T10:00:00Z")}), 2);
    serveCount(2);
    open(2);
    ASSERT_TRUE(waitFor(QStringLiteral("notice-popup-dialog")));
    // Both bells see the count rise to 2. The pause gives the second one time to open a dialog of
    // its own if the shared flag did not hold it back.
    settle(150ms);
    EXPECT_EQ(visibleDialogs(), 1);
    ASSERT_TRUE(click(QStringLiteral("notice-popup-close-icon")));
    ASSERT_TRUE(waitUntil([&] { return visibleDialogs() == 0; }));
    settle(100ms);
    EXPECT_EQ(visibleDialogs(), 0) << "both notices were noted as seen";
}

TEST_F(NoticeBell, SeenSetsAreKeptPerUser) {
    // Another user on this computer has seen the notice; this user still gets it.
    prefs().setString(NoticeSeenStore::kBaseKey + QStringLiteral(".someone-else"), QStringLiteral(R"(["n1"])"));
    // The slash in the id goes into the key unchanged, as the check below on ".person/2" shows.
    restoreSession(R"({"uuid": "person/2", "email": "b@b.test"})");
    serveNotices(Json::array({notice("n1", "2025-03-01T10:00:00Z")}), 1);
    serveCount(1);
    open();
    ASSERT_TRUE(waitFor(QStringLiteral("notice-popup-dialog")));
    EXPECT_EQ(storedIds(prefs(), NoticeSeenStore::kBaseKey + QStringLiteral(".person/2")), QStringList{"n1"});
    EXPECT_EQ(storedIds(prefs(), NoticeSeenStore::kBaseKey + QStringLiteral(".someone-else")), QStringList{"n1"});
}

TEST_F(NoticeBell, UserWithoutAnIdUsesTheBareKey) {
    // A session without a uuid has nothing to append, so its seen ids go under the base key
    // itself.
    restoreSession(R"({"email": "c@b.test"})");
    serveNotices(Json::array({notice("n1", "2025-03-01T10:00:00Z")}), 1);
    serveCount(1);
    open();
    ASSERT_TRUE(waitFor(QStringLiteral("notice-popup-dialog")));
    EXPECT_EQ(storedIds(prefs(), NoticeSeenStore::kBaseKey), QStringList{"n1"});
}

// A store whose every read fails.
class UnreadablePreferences : public MemoryPreferences {
public:
    // Reads throw for any key, even one never written, so a failed read differs from a missing
    // value. Writes keep the base class's behaviour and fail when setFailWrites is on.
    std::optional<QString> getString(const QString &) const override { throw StorageError("unreadable"); }
};

TEST(NoticeSeenStoreRules, KeysLimitAndStandIn) {
    // The keys are spelled out instead of built from kBaseKey: changing the constant would leave
    // ids already stored under the old key unread, and this check would show it.
    EXPECT_EQ(NoticeSeenStore::keyFor(std::nullopt), QStringLiteral("hestral.orvovpn.v1.notice_popup_seen_ids"));
    EXPECT_EQ(NoticeSeenStore::keyFor(QStringLiteral("u7")), QStringLiteral("hestral.orvovpn.v1.notice_popup_seen_ids.u7"));
    NoticeSeenStore::clearFallbackForTesting();

    // 205 stored ids plus three new ones: the last 200 added remain, in order.
    MemoryPreferences prefs;
    QStringList stored;
    Json list = Json::array();
    for (int i = 0; i < 205; ++i) {
        stored << QStringLiteral("id%1").arg(i);
        list.push_back("id" + std::to_string(i));
    }
    prefs.setString(QStringLiteral("k"), QString::fromStdString(list.dump()));
    const NoticeSeenStore store(prefs);
    QStringList seen = store.load(QStringLiteral("k"));
    EXPECT_EQ(seen, stored);
    // "id3" is already present and keeps its old place. 205 ids and three new ones make 208, so
    // the first eight, id0 to id7, go and id8 leads. Had the repeat counted as new, id3 would
    // stand between new2 and new3.
    seen << "new1" << "new2" << "id3" << "new3";
    store.save(QStringLiteral("k"), seen);
    const QStringList kept = store.load(QStringLiteral("k"));
    ASSERT_EQ(kept.size(), 200);
    EXPECT_EQ(kept.first(), QStringLiteral("id8"));
    EXPECT_EQ(kept.mid(197), (QStringList{"new1", "new2", "new3"}));

    // A damaged value reads as nothing stored.
    prefs.setString(QStringLiteral("bad"), QStringLiteral("{not json"));
    EXPECT_EQ(store.load(QStringLiteral("bad")), QStringList());

    // Writes that fail land in memory and are read back from there.
    prefs.setFailWrites(true);
    store.save(QStringLiteral("w"), {"a", "b"});
    EXPECT_FALSE(prefs.contains(QStringLiteral("w")));
    EXPECT_EQ(store.load(QStringLiteral("w")), (QStringList{"a", "b"}));
    prefs.setFailWrites(false);
    store.save(QStringLiteral("w"), {"a", "b", "c"});
    EXPECT_EQ(store.load(QStringLiteral("w")), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(storedIds(prefs, QStringLiteral("w")), (QStringList{"a", "b", "c"}));

    // A store that cannot be read at all: the stand-in serves both ways.
    UnreadablePreferences unreadable;
    const NoticeSeenStore broken(unreadable);
    EXPECT_EQ(broken.load(QStringLiteral("x")), QStringList());
    unreadable.setFailWrites(true);
    broken.save(QStringLiteral("x"), {"z"});
    EXPECT_EQ(broken.load(QStringLiteral("x")), QStringList{"z"});
    NoticeSeenStore::clearFallbackForTesting();
}

}  // namespace
}  // namespace orvo
