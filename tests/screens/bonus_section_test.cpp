/*
 * Tests how bonus records become cards and how sharing earns a bonus. The first tests call the
 * pure functions that order, read and word a record or fill a share link; the later ones run the
 * membership page against canned service replies and follow a click from card to dialog, target
 * sheet, share and claim. The share tools, the URL launcher, the share service and the flag for a
 * return from sharing are global, so the fixtures and doubles here set them up and put them back.
 * Replies are registered before the page loads its list, since the page asks for it when it opens.
 */
#include "tests/screens/screen_host.h"

#include "app/l10n/app_localizations.h"
#include "app/screens/account/membership_page.h"
#include "app/screens/referral/bonus_section.h"
#include "app/screens/referral/referral_links.h"
#include "app/screens/referral/share_bonus.h"
#include "app/screens/referral/share_for_bonus.h"
#include "app/screens/referral/share_service.h"
#include "app/service/holder/api_provider.h"
#include "app/service/storage/app_config.h"
#include "app/shell/app_dialog.h"
#include "app/shell/app_root.h"
#include "app/shell/app_router.h"
#include "app/shell/elided_label.h"
#include "app/shell/modal_panel.h"
#include "app/shell/url_launcher.h"
#include "tests/support/recording_messenger.h"
#include "tests/support/run_task.h"
#include "tests/support/temp_dir.h"

#include <QtCore/QFile>
#include <QtCore/QUrlQuery>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace orvo {
namespace {

using Json = nlohmann::ordered_json;

// The static keeps the strings alive for the whole run, which makes the returned reference valid
// after the call.
const AppLocalizations &english() {
    static const auto strings = AppLocalizations::forLocale(Locale(QStringLiteral("en")));
    return *strings;
}

// Copies the map into the shared, read-only form in which the holder's lists carry their records.
JsonValue bonus(const Json &map) { return std::make_shared<const Json>(map); }

// --- the decisions ----------------------------------------------------------------------------

TEST(BonusValues, ShareBonusesFirstAndNoReferBonus) {
    struct Case {
        const char *what;
        std::vector<const char *> names;
        std::vector<const char *> shown;
    };
    const Case cases[] = {
        {"mixed", {"welcome_bonus", "share_bonus", "other", "share_bonus"}, {"share_bonus", "share_bonus", "welcome_bonus", "other"}},
        {"only the refer bonus", {"refer_bonus"}, {}},
        {"refer among others", {"other", "refer_bonus", "welcome_bonus"}, {"other", "welcome_bonus"}},
        {"none", {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<JsonValue> list;
        int i = 0;
        for (const char *name : c.names) list.push_back(bonus(Json{{"name", name}, {"days", i++}}));
        const std::vector<JsonValue> shown = orderedBonuses(list);
        // Must be fatal: the loop below indexes both lists by the same number.
        ASSERT_EQ(shown.size(), c.shown.size());
        for (size_t k = 0; k < shown.size(); ++k) EXPECT_EQ((*shown[k])["name"], c.shown[k]) << k;
    }
    // Each group keeps the list's order.
    const std::vector<JsonValue> twoShares = orderedBonuses(
        {bonus(Json{{"name", "share_bonus"}, {"days", 1}}), bonus(Json{{"name", "x"}}),
         bonus(Json{{"name", "share_bonus"}, {"days", 2}})});
    // The two share bonuses stand on either side of another one, so an ordering that is not stable
    // could swap them without the names showing it. The days tell them apart.
    EXPECT_EQ((*twoShares[0])["days"], 1);
    EXPECT_EQ((*twoShares[1])["days"], 2);
}

TEST(BonusValues, RecordAndState) {
    using S = BonusCardState;
    struct Case {
        const char *map;
        const char *name;
        std::optional<double> days;  // none: the reward is unknown
        S state;
    };
    // In the first row both flags are set and available wins. A null or missing `days` is a known
    // reward of 0, while text, an object, a negative or a huge number makes the reward unknown.
    // The last row is no object and must read as an empty record without throwing.
    const Case cases[] = {
        {R"({"name": "a", "days": 3, "available": true, "claimed": true})", "a", 3, S::available},
        {R"({"name": "a", "days": 0.5, "claimed": true})", "a", 0.5, S::claimed},
        {R"({"name": "a", "available": false, "claimed": false, "days": null})", "a", 0, S::locked},
        // Fields of another type take the defaults; a reward that is no time is unknown.
        {R"({"name": 7, "days": "3", "available": "yes", "claimed": 1})", "", std::nullopt, S::locked},
        {R"({"days": -2})", "", std::nullopt, S::locked},
        {R"({"days": -2147483649})", "", std::nullopt, S::locked},
        {R"({"days": 1e300})", "", std::nullopt, S::locked},
        {R"({"days": {"d": 1}})", "", std::nullopt, S::locked},
        {R"([1, 2])", "", 0, S::locked},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.map);
        const BonusRecord r = bonusRecordOf(Json::parse(c.map));
        EXPECT_EQ(r.name, QString::fromLatin1(c.name));
        // `days` is 0 both for a reward of nothing and for an unknown one, so code that shows the
        // reward has to look at `rewardKnown` first.
        EXPECT_EQ(r.rewardKnown, c.days.has_value());
        EXPECT_EQ(r.days, c.days.value_or(0));
        EXPECT_EQ(bonusCardState(r), c.state);
    }
    // All three values fall from available through claimed to locked, so a card that can be
    // claimed stands out most.
    EXPECT_EQ(bonusTint(S::available), (BonusTint{0.15, 0.5, 1.0}));
    EXPECT_EQ(bonusTint(S::claimed), (BonusTint{0.08, 0.3, 0.7}));
    EXPECT_EQ(bonusTint(S::locked), (BonusTint{0.06, 0.2, 0.5}));
}

TEST(BonusValues, DurationText) {
    // From one day up the text is in days, below that in hours, and below one hour in whole
    // minutes: 0.05 days is 1.2 hours, while 0.03 days is 0.72 hours, or 43.2 minutes, shown as
    // "43 minutes". Whole numbers lose their decimals, and 1/24 of a day must still read "1h".
    const struct {
        double days;
        const char *text;
    } cases[] = {
        {1, "1d"}, {1.5, "1.5d"}, {3, "3d"}, {0.5, "12h"}, {0.05, "1.2h"}, {0.03, "43 minutes"}, {0, "0 minutes"},
        {1.0 / 24, "1h"},
    };
    for (const auto &c : cases) EXPECT_EQ(formatBonusDuration(english(), c.days), QString::fromLatin1(c.text)) << c.days;
    EXPECT_EQ(bonusRewardText(english(), 0.5), QStringLiteral("+12h FREE"));
}

TEST(BonusValues, NamesAndBadges) {
    // A general name has its underscores turned into spaces and its words capitalised, with the
    // other letters lowered: "VIP_gift" gives "Vip Gift". A double underscore leaves two spaces.
    // "welcome_bonus" has a label of its own, which this rule would not produce.
    const struct {
        const char *name;
        const char *label;
    } cases[] = {
        {"first_payment_bonus", "First Payment Bonus"}, {"VIP_gift", "Vip Gift"}, {"", ""},
        {"double__gap", "Double  Gap"},                 {"welcome_bonus", "Daily Bonus"},
        {"refer_bonus", "Refer Bonus"},                 {"share_bonus", "Share Bonus"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(bonusLabel(english(), QString::fromLatin1(c.name)), QString::fromLatin1(c.label)) << c.name;

    const QString share = QStringLiteral("share_bonus"), other = QStringLiteral("daily");
    // The name changes the wording of an available bonus, as sharing is then what the user has to
    // do.
    EXPECT_EQ(bonusStatusText(english(), share, BonusCardState::available), QStringLiteral("Share"));
    EXPECT_EQ(bonusStatusText(english(), other, BonusCardState::available), QStringLiteral("Claim Now"));
    EXPECT_EQ(bonusStatusText(english(), share, BonusCardState::claimed), QStringLiteral("Claimed"));
    EXPECT_EQ(bonusStatusText(english(), other, BonusCardState::locked), QStringLiteral("Not available"));
    EXPECT_EQ(bonusColor(QStringLiteral("welcome_bonus")), QColor(0x13, 0x79, 0x5B));
    // An unnamed bonus gets a colour too, so a record without a usable name can still be drawn.
    EXPECT_EQ(bonusColor(QString()), QColor(0x07, 0x5A, 0x4C));
}

// --- the share links --------------------------------------------------------------------------

TEST(ShareTargets, TheMessageArrivesAsOneComponent) {
    const AppConfig defaults = AppConfig::load(QString());
    // Picked to break a careless link: a raw "&" would start a new parameter, "#" would cut off
    // the rest as a fragment, and the "?", "=", spaces and "ü" need escaping or careful decoding
    // as well.
    const QString message = QStringLiteral("Use my code A&B? see https://x.test/r/A B=1 #top ü");
    const QString link = QStringLiteral("https://go.test/11011305/A&B");
    const QString title = QStringLiteral("Join OrvoVPN with my referral code!");

    const QUrl whatsapp = *shareTargetUrl(fillShareTemplate(defaults.shareWhatsappUrl, message, link, title));
    EXPECT_EQ(whatsapp.scheme(), QStringLiteral("https"));
    // Comparing the whole list of pairs, and not just the value of `text`, also proves that the
    // "&" in the message made no extra parameter.
    EXPECT_EQ(QUrlQuery(whatsapp).queryItems(QUrl::FullyDecoded),
              (QList<std::pair<QString, QString>>{{QStringLiteral("text"), message}}));
    EXPECT_FALSE(whatsapp.hasFragment());

    // This template takes two values. Both hold an "&", so a mix-up between them or a missing
    // escape would show in the list.
    const QUrl telegram = *shareTargetUrl(fillShareTemplate(defaults.shareTelegramUrl, message, link, title));
    EXPECT_EQ(telegram.path(), QStringLiteral("/share/url"));
    EXPECT_EQ(QUrlQuery(telegram).queryItems(QUrl::FullyDecoded),
              (QList<std::pair<QString, QString>>{{QStringLiteral("url"), link}, {QStringLiteral("text"), message}}));

    // Every placeholder, each time it stands; a value holding a placeholder stays as given.
    EXPECT_EQ(fillShareTemplate(QStringLiteral("https://s.test/?a={title}&b={title}&c={message}"),
                                QStringLiteral("{url}"), QStringLiteral("u"), QStringLiteral("t t")),
              QStringLiteral("https://s.test/?a=t%20t&b=t%20t&c=%7Burl%7D"));

    // Only https with a host leaves the application.
    for (const char *bad : {"http://s.test/?text=x", "javascript:alert(1)", "https:///x", "file:///etc/passwd", ""})
        EXPECT_FALSE(shareTargetUrl(QString::fromLatin1(bad))) << bad;
}

TEST(ShareTargets, ADeploymentNamesItsOwnHosts) {
    test::TempDir dir;
    const QString path = dir.path() + QStringLiteral("/orvovpn.conf");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[share]\ntelegram_url=https://tg.example.test/share?u={url}&m={message}\n");
    // Closing writes the buffered text to disk; the load below opens the file by its path and has
    // to find it complete.
    file.close();
    const AppConfig config = AppConfig::load(path);
    // The value itself holds "=", "&" and braces and must come back whole, with its placeholders
    // still to be filled. The key that the file does not set keeps its default.
    EXPECT_EQ(config.shareTelegramUrl, QStringLiteral("https://tg.example.test/share?u={url}&m={message}"));
    EXPECT_TRUE(config.shareWhatsappUrl.startsWith(QStringLiteral("https://")));
    EXPECT_TRUE(config.shareWhatsappUrl.contains(QStringLiteral("{message}")));
}

// --- the cards in the membership tab ----------------------------------------------------------

struct BonusSectionTest : test::ScreenHost {
    void SetUp() override {
        ScreenHost::SetUp();
        // The flag is global and outlives a test, so it is cleared on both sides: a claim made in
        // one test must not look like a return from sharing in another.
        returnedFromShareForBonus = false;
        registerPage(QStringLiteral("shop"), [](const RouteState &) { return new MembershipPage; });
    }
    void TearDown() override {
        returnedFromShareForBonus = false;
        ScreenHost::TearDown();
    }

    // The tab with the list the service gives, loaded into the holder.
    MembershipPage *open(const QByteArray &bonuses, bool signedIn = true) {
        // Signed out, the service gives its public list.
        if (signedIn) answer("GET", QStringLiteral("/v1/bonus"), 0, bonuses);
        else answer("POST", QStringLiteral("/v1/public/bonus"), 0, bonuses);
        // Has to come before start(), so that the application comes up signed in and asks the
        // signed-in route for the list.
        if (signedIn) restoreSession();
        start();
        router().go(QStringLiteral("/shop"));
        router().finishTransition();
        // Returns null when the page does not come up, which is why the tests compare the result
        // with nullptr before they go on.
        if (!waitUntil([&] { return qobject_cast<MembershipPage *>(page()) != nullptr; })) return nullptr;
        // Runs the load to its end, so the list is in the holder before settle() lets the section
        // build its cards.
        test::runTask(account().loadBonuses(true));
        settle();
        return qobject_cast<MembershipPage *>(page());
    }

    // Cards are found by their place in the ordered list, not by bonus. A card that has not been
    // built, or has been dropped, gives null.
    BonusCard *card(int index) { return find<BonusCard>(QStringLiteral("bonus-card-%1").arg(index)); }

    // The `fullText` property is asked first, because a label may show a shortened text when space
    // is tight. A missing widget gives a text with its key, so the failed comparison names what
    // was absent.
    QString textIn(QWidget *view, const QString &key) const {
        QWidget *w = view ? view->findChild<QWidget *>(key) : nullptr;
        if (w && w->property("fullText").isValid()) return w->property("fullText").toString();
        if (auto *label = qobject_cast<QLabel *>(w)) return label->text();
        if (auto *elided = qobject_cast<ElidedLabel *>(w)) return elided->text();
        return QStringLiteral("<none: %1>").arg(key);
    }

    // Waits for an open panel by the name of its content. Panels that are closing are passed over,
    // since the old one can still exist while the next one opens. The opening animation is then
    // ended, so that sizes and clicks refer to the final place.
    ModalPanel *openedPanel(const QString &contentKey) {
        ModalPanel *found = nullptr;
        waitUntil([&] {
            for (ModalPanel *panel : root().findChildren<ModalPanel *>())
                if (panel->content() && panel->content()->objectName() == contentKey && !panel->isClosing())
                    found = panel;
            return found != nullptr;
        });
        if (found) found->finishAnimation();
        return found;
    }
};

TEST_F(BonusSectionTest, SignedInCardsShowTheirStateAndClaimOncePerGuard) {
    ASSERT_NE(open(R"([{"name": "refer_bonus", "days": 7, "available": true},
                       {"name": "welcome_bonus", "days": 1, "available": true, "claimed": false},
                       {"name": "first_payment_bonus", "days": 0.5, "available": true},
                       {"name": "vip_gift", "days": 2, "claimed": true},
                       {"name": "late", "days": 0.03}])"),
              nullptr);
    ASSERT_NE(waitFor(QStringLiteral("bonus-card-3")), nullptr);
    // Five records came in, but the refer bonus is never shown, so the cards are numbered 0 to 3.
    EXPECT_EQ(find(QStringLiteral("bonus-card-4")), nullptr);

    const struct {
        const char *name;
        const char *label;
        const char *status;
        const char *reward;
        BonusCardState state;
    } shown[] = {
        {"welcome_bonus", "Daily Bonus", "Claim Now", "+1d FREE", BonusCardState::available},
        {"first_payment_bonus", "First Payment Bonus", "Claim Now", "+12h FREE", BonusCardState::available},
        {"vip_gift", "Vip Gift", "Claimed", "+2d FREE", BonusCardState::claimed},
        {"late", "Late", "Not available", "+43 minutes FREE", BonusCardState::locked},
    };
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        BonusCard *c = card(i);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->property("bonusName").toString(), QString::fromLatin1(shown[i].name));
        EXPECT_EQ(c->state(), shown[i].state);
        EXPECT_EQ(textIn(c, QStringLiteral("bonus-card-label")), QString::fromLatin1(shown[i].label));
        EXPECT_EQ(textIn(c, QStringLiteral("bonus-card-status")), QString::fromLatin1(shown[i].status));
        EXPECT_EQ(textIn(c, QStringLiteral("bonus-card-reward")), QString::fromLatin1(shown[i].reward));
        // The trailing mark belongs to a card that can be tapped and must be absent, not just
        // hidden, on the others.
        EXPECT_EQ(c->findChild<QWidget *>(QStringLiteral("bonus-card-trailing")) != nullptr,
                  shown[i].state == BonusCardState::available);
    }

    // A claimed or locked card takes no tap.
    answer("POST", QStringLiteral("/v1/bonus"), 0, R"({"name": "welcome_bonus"})");
    ASSERT_TRUE(click(QStringLiteral("bonus-card-2")));
    ASSERT_TRUE(click(QStringLiteral("bonus-card-3")));
    // A claim sent by mistake needs time to arrive before a count of zero means something.
    settle(100ms);
    EXPECT_EQ(requests("POST", "/v1/bonus"), 0);

    // Two taps within the guard claim once; another bonus's card is not held back.
    ASSERT_TRUE(click(QStringLiteral("bonus-card-0")));
    ASSERT_TRUE(click(QStringLiteral("bonus-card-0")));
    ASSERT_TRUE(waitUntil([&] { return messages().messages.size() == 1; }, 10s));
    // One message could also follow two requests, so the requests are counted as well.
    EXPECT_EQ(requests("POST", "/v1/bonus"), 1);
    EXPECT_EQ(messages().messages[0].text, QStringLiteral("Bonus claimed successfully!"));
    EXPECT_EQ(messages().messages[0].type, DornMessengerType::success);

    // From here on the route answers with a result code other than 0, which the page has to report
    // as a failed claim.
    answer("POST", QStringLiteral("/v1/bonus"), 1, "null");
    ASSERT_NE(waitFor(QStringLiteral("bonus-card-1")), nullptr);
    ASSERT_TRUE(click(QStringLiteral("bonus-card-1")));
    ASSERT_TRUE(waitUntil([&] { return messages().messages.size() == 2; }, 10s));
    // The second bonus is claimed soon after the first and still goes through, so the guard works
    // for each bonus and not for the whole section.
    EXPECT_EQ(requests("POST", "/v1/bonus"), 2);
    EXPECT_EQ(messages().messages[1].text, QStringLiteral("Failed to claim bonus. Please try again."));
    EXPECT_EQ(messages().messages[1].type, DornMessengerType::error);
}

// A refresh makes the holder notify many times; a press and its release on either side of
// those notices is still a claim.
TEST_F(BonusSectionTest, ATapOnACardSurvivesTheHoldersNotices) {
    // A bonus of its own: the tap guard of another test's claim does not hold it back.
    ASSERT_NE(open(R"([{"name": "spring_bonus", "days": 1, "available": true}])"), nullptr);
    ASSERT_NE(waitFor(QStringLiteral("bonus-card-0")), nullptr);
    answer("POST", QStringLiteral("/v1/bonus"), 0, R"({"name": "spring_bonus"})");
    // The notices are sent between the press and the release. If a notice replaced the card with a
    // new widget, the release would land on another object than the press and no click would come
    // of it.
    ASSERT_TRUE(pressAndRelease(QStringLiteral("bonus-card-0"), [&] {
        for (int i = 0; i < 15; ++i) emit account().changed();
    }));
    EXPECT_TRUE(waitUntil([&] { return requests("POST", "/v1/bonus") == 1; }));
}

TEST_F(BonusSectionTest, SignedOutEveryCardInvitesToRegister) {
    ASSERT_NE(open(R"([{"name": "share_bonus", "days": 3},
                       {"name": "welcome_bonus", "days": 1, "claimed": true},
                       {"name": "campaign", "days": 2, "available": false}])",
                   false),
              nullptr);
    ASSERT_FALSE(account().isLoggedIn());
    ASSERT_NE(waitFor(QStringLiteral("bonus-card-2")), nullptr);
    // Follows the order on screen. The records differ in their flags, but signed out neither badge
    // nor prompt depends on them: the share bonus has its own prompt, the welcome bonus its own
    // badge, and the campaign takes the general texts.
    const struct {
        const char *badge;
        const char *prompt;
    } shown[] = {
        {"Share", "Sign up and share to claim this bonus!"},
        {"Instant on signup", "Sign up now to get this bonus instantly!"},
        {"Share", "Sign up now to get this bonus instantly!"},
    };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(card(i)->signedIn());
        EXPECT_EQ(textIn(card(i), QStringLiteral("bonus-card-status")), QString::fromLatin1(shown[i].badge));
        EXPECT_EQ(textIn(card(i), QStringLiteral("bonus-card-prompt")), QString::fromLatin1(shown[i].prompt));
        EXPECT_EQ(textIn(card(i), QStringLiteral("bonus-card-get-started")), QStringLiteral("Get Started Free"));
    }
    // A claimed one too, and through its button.
    ASSERT_TRUE(click(QStringLiteral("bonus-card-button")));
    EXPECT_TRUE(waitForLocation(QStringLiteral("/register")));
    // Signed out there is nobody to claim for, so the button leads to the registration and sends
    // nothing.
    EXPECT_EQ(requests("POST", "/v1/bonus"), 0);
}

// A card whose reward does not read shows none, rather than "+0 minutes FREE", and stands
// as high as the others.
TEST_F(BonusSectionTest, AnUnreadableRewardShowsNoChip) {
    ASSERT_NE(open(R"([{"name": "welcome_bonus", "days": 1, "available": true},
                       {"name": "campaign", "days": -2147483649, "available": true}])"),
              nullptr);
    ASSERT_NE(waitFor(QStringLiteral("bonus-card-1")), nullptr);
    auto *known = card(0)->findChild<QWidget *>(QStringLiteral("bonus-card-reward"));
    auto *unknown = card(1)->findChild<QWidget *>(QStringLiteral("bonus-card-reward"));
    ASSERT_NE(known, nullptr);
    // The chip exists even without a reward to show and is merely hidden. The equal heights
    // checked below depend on the card still allowing for it.
    ASSERT_NE(unknown, nullptr);
    EXPECT_TRUE(known->isVisible());
    EXPECT_FALSE(unknown->isVisible());
    EXPECT_EQ(card(1)->height(), card(0)->height());
}

// 100,000 bonuses: the cards are made as the page scrolls to them and dropped when it
// leaves them, so only those near the view exist at any time.
TEST_F(BonusSectionTest, AHugeListMakesOnlyTheCardsNearTheView) {
    constexpr int kCount = 100000;
    QByteArray list = "[";
    // The share bonus stands at positions 7 and 50007, one in each half, so a section that ordered
    // just the part near the view would miss the second. The other names carry their position,
    // which lets the last card be identified.
    for (int i = 0; i < kCount; ++i) {
        if (i) list += ',';
        list += i % 50000 == 7 ? R"({"name":"share_bonus","days":1,"available":true})"
                               : R"({"name":"campaign_)" + QByteArray::number(i) + R"(","days":2,"claimed":true})";
    }
    list += ']';
    ASSERT_NE(open(list), nullptr);
    auto *section = find<BonusSection>(QStringLiteral("bonus-section"));
    ASSERT_NE(section, nullptr);
    QScrollArea *page = nullptr;
    // Climbs from the section to the nearest scroll area around it, as the page and not the
    // section does the scrolling.
    for (QWidget *w = section->parentWidget(); w && !page; w = w->parentWidget()) page = qobject_cast<QScrollArea *>(w);
    ASSERT_NE(page, nullptr);
    const int screen = page->viewport()->height();
    ASSERT_GT(screen, 0);
    // A card stands about a hundred pixels high: a few screens' worth at most.
    const auto bounded = [&] { return section->cards().size() <= 3 * screen / 40 + 4; };

    ASSERT_NE(waitFor(QStringLiteral("bonus-card-0")), nullptr);
    // The limit grows with the window: a viewport 800 pixels high allows 3 * 800 / 40 + 4 = 64
    // cards, against 100,000 in the list.
    EXPECT_TRUE(bounded()) << section->cards().size();
    EXPECT_EQ(section->cards().front()->bonusName(), QStringLiteral("share_bonus"));  // shares first
    EXPECT_EQ(section->cards()[1]->bonusName(), QStringLiteral("share_bonus"));

    QScrollBar *bar = page->verticalScrollBar();
    EXPECT_GT(bar->maximum(), kCount * 50);  // the whole list's height, without its cards
    // Both moves are jumps over tens of thousands of cards. A section that built all it passed on
    // the way would break the limits here.
    for (int value : {bar->maximum() / 2, bar->maximum()}) {
        bar->setValue(value);
        settle();
        EXPECT_TRUE(bounded()) << section->cards().size();
    }
    ASSERT_NE(find(QStringLiteral("bonus-card-%1").arg(kCount - 1)), nullptr);
    EXPECT_EQ(find(QStringLiteral("bonus-card-0")), nullptr);
    // Moving the two shares to the front shifts just the entries that stood before them, so the
    // last card still has the name with its own index.
    EXPECT_EQ(card(kCount - 1)->bonusName(), QStringLiteral("campaign_%1").arg(kCount - 1));
    // Bounds the cards made during the test, on top of those alive at one moment. At 800 pixels
    // this allows 400 for the three places visited.
    EXPECT_LT(section->cardsMade(), std::size_t(20 * screen / 40));
}

TEST_F(BonusSectionTest, ASpinnerWhileLoadingAndANoteWhenNothingIsLeft) {
    // The service's list is not empty, but nothing of it may be shown, and that has to end in the
    // note and not in a blank section.
    ASSERT_NE(open(R"([{"name": "refer_bonus", "days": 7, "available": true}])"), nullptr);
    ASSERT_NE(waitFor(QStringLiteral("bonus-section-empty")), nullptr);
    EXPECT_EQ(textIn(&root(), QStringLiteral("bonus-section-empty-text")), QStringLiteral("No bonuses available"));

    answer("GET", QStringLiteral("/v1/bonus"), 0, R"([{"name": "daily", "days": 1, "available": true}])", 600ms);
    // Spawned, so that the 600 ms before the reply can be observed. The spinner then stands alone,
    // without cards beside it.
    test::spawn([this]() -> QCoro::Task<void> { co_await account().loadBonuses(true); });
    ASSERT_NE(waitFor(QStringLiteral("bonus-section-loading")), nullptr);
    EXPECT_EQ(find(QStringLiteral("bonus-card-0")), nullptr);
    ASSERT_NE(waitFor(QStringLiteral("bonus-card-0"), 10s), nullptr);
    EXPECT_EQ(find(QStringLiteral("bonus-section-loading")), nullptr);
}

TEST_F(BonusSectionTest, TheShareBonusOpensItsDialogAndThenTheTargets) {
    ASSERT_NE(open(R"([{"name": "welcome_bonus", "days": 1, "claimed": true},
                       {"name": "share_bonus", "days": 0.5, "available": true}])"),
              nullptr);
    ASSERT_NE(waitFor(QStringLiteral("bonus-card-0")), nullptr);
    // It came second from the service; the ordering puts it first, so the click below opens the
    // share dialog and claims nothing.
    EXPECT_EQ(card(0)->bonusName(), QStringLiteral("share_bonus"));
    ASSERT_TRUE(click(QStringLiteral("bonus-card-0")));

    ModalPanel *dialogPanel = openedPanel(QStringLiteral("share-bonus-dialog"));
    ASSERT_NE(dialogPanel, nullptr);
    auto *dialog = qobject_cast<AppDialog *>(dialogPanel->content());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->title(), QStringLiteral("Share Bonus"));
    EXPECT_EQ(dialog->accent(), bonusColor(QStringLiteral("share_bonus")));
    auto *duration = dialog->findChild<QWidget *>(QStringLiteral("share-bonus-duration"));
    ASSERT_NE(duration, nullptr);
    QStringList texts;
    for (QLabel *label : duration->findChildren<QLabel *>()) texts << label->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("Duration"))) << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("12h"))) << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(textIn(dialog, QStringLiteral("share-bonus-feature-0")), QStringLiteral("Unlimited bandwidth"));
    EXPECT_EQ(textIn(dialog, QStringLiteral("share-bonus-feature-5")), QStringLiteral("Advanced security features"));
    EXPECT_EQ(dialog->actionButton()->action().label.resolve(dialog), QStringLiteral("Share"));

    dialog->actionButton()->click();
    ModalPanel *sheetPanel = openedPanel(QStringLiteral("share-target-sheet"));
    ASSERT_NE(sheetPanel, nullptr);
    EXPECT_TRUE(dialogPanel == nullptr || dialogPanel->isClosing() || !dialogPanel->isVisible());
    auto *sheet = qobject_cast<ShareTargetSheet *>(sheetPanel->content());
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(sheet->bonus());
    // The sheet must carry the tapped record and not just its name, because the share that follows
    // works from what the sheet holds.
    EXPECT_EQ(bonusRecordOf(*sheet->bonus()).days, 0.5);
    EXPECT_EQ(sheet->selectedIndex(), 0);
    EXPECT_EQ(textIn(sheet, QStringLiteral("share-target-title")), QStringLiteral("Share via"));
    QStringList names;
    for (int i = 0; i < kShareTargetCount; ++i)
        names << textIn(sheet->findChild<QWidget *>(QStringLiteral("share-target-%1").arg(i)),
                        QStringLiteral("share-target-name"));
    EXPECT_EQ(names, (QStringList{QStringLiteral("System"), QStringLiteral("WhatsApp"), QStringLiteral("Telegram")}));
    // The sheet takes three quarters of the panel's height, with one pixel allowed for rounding.
    EXPECT_NEAR(sheet->height(), sheetPanel->height() * 3 / 4, 1);

    ASSERT_TRUE(click(QStringLiteral("share-target-2")));
    EXPECT_EQ(sheet->selectedIndex(), 2);
    EXPECT_TRUE(sheet->findChild<QWidget *>(QStringLiteral("share-target-2"))->property("selected").toBool());
    EXPECT_FALSE(sheet->findChild<QWidget *>(QStringLiteral("share-target-0"))->property("selected").toBool());

    // While a run waits, the confirm runs nothing more.
    int runs = 0;
    // Replaces the real share, so confirm() can be counted without opening anything.
    sheet->setRunner([&](ShareTargetSheet *, int index) {
        ++runs;
        EXPECT_EQ(index, 2);
    });
    sheet->confirm();
    // The replacement returns at once and leaves the sheet idle, so the test marks it as running
    // by hand. The second confirm must then do nothing.
    sheet->setRunning(true);
    sheet->confirm();
    EXPECT_EQ(runs, 1);
}


// --- the share for the bonus ------------------------------------------------------------------

struct RecordingLauncher : UrlLauncher {
    // Takes the place of the global launcher for as long as the object lives. As a member of the
    // fixture it is installed before SetUp and removed after TearDown, so no test on that fixture
    // opens a real application.
    RecordingLauncher() { UrlLauncher::install(this); }
    ~RecordingLauncher() override { UrlLauncher::install(nullptr); }
    bool open(const QUrl &url) override {
        opened << url;
        return answer;
    }
    QList<QUrl> opened;
    // What open() reports back; false plays a system that cannot open the link.
    bool answer = true;
};

// The first three are outcomes of the share sheet. The last makes the call throw, which stands for
// a sheet that could not be opened at all.
enum class SheetAnswer { shared, dismissed, unknown, fails };

struct ShareForBonusTest : BonusSectionTest {
    void SetUp() override {
        BonusSectionTest::SetUp();
        // A copy of the tools from before the changes, which TearDown puts back. It has to be
        // taken before the first assignment below, as the reference on the next line is to the
        // same global object.
        saved = ReferralShareTools::current();
        ReferralShareTools &tools = ReferralShareTools::current();
        // Without a domain there is no short link, and the message must then do with the site
        // link.
        tools.shortLink = [](const QString &code, const QStringList &domains) {
            return domains.isEmpty() ? QString() : QStringLiteral("https://") + domains.first() + QStringLiteral("/11011305/") + code;
        };
        // Joins the code as it is, without escaping, so a "&" or "?" in it reaches the message
        // unchanged.
        tools.siteLink = [](const QString &code) { return QStringLiteral("https://site.test/r/") + code; };
        // Page, text and origin come by value, so the coroutine holds its own copies. The captured
        // `this` lives in the lambda itself, which stays in the global tools until TearDown.
        tools.shareText = [this](QPointer<QWidget> page, QString text, QRect origin) -> QCoro::Task<ShareSheetOutcome> {
            pages << page;
            shared << text;
            origins << origin;
            // Thrown after the arguments have been recorded, so the test can check text and origin
            // in the failing case too.
            if (sheetAnswer == SheetAnswer::fails) throw std::runtime_error("no share sheet");
            co_return sheetAnswer == SheetAnswer::shared      ? ShareSheetOutcome::shared
                   : sheetAnswer == SheetAnswer::dismissed ? ShareSheetOutcome::dismissed
                                                           : ShareSheetOutcome::unknown;
        };
    }
    void TearDown() override {
        ReferralShareTools::current() = saved;
        BonusSectionTest::TearDown();
    }

    // The sheet of the bonus over the tab of a user whose record holds the code.
    ShareTargetSheet *openSheet(const Json &bonusMap, const QByteArray &user) {
        answer("GET", QStringLiteral("/v1/bonus"), 0, "[]");
        answer("POST", QStringLiteral("/v1/bonus"), 0, "{}");
        restoreSession(user);
        start();
        router().go(QStringLiteral("/shop"));
        router().finishTransition();
        if (!waitUntil([&] { return qobject_cast<MembershipPage *>(page()) != nullptr; })) return nullptr;
        settle();
        // The sheet is opened directly with the given bonus, not through a card. That is why the
        // service's list can be empty, and why a test may pass a record that would make an odd
        // card.
        ModalPanel *panel = openShareTargetSheet(page(), bonus(bonusMap));
        if (!panel) return nullptr;
        panel->finishAnimation();
        return qobject_cast<ShareTargetSheet *>(panel->content());
    }

    // Keeps the POSTs, because the same path is also read with GET to load the list. A size of 1
    // therefore means exactly one claim.
    QStringList claimedNames() const {
        QStringList names;
        for (const demo::RecordedRequest &r : const_cast<ShareForBonusTest *>(this)->service().requestsTo("/v1/bonus"))
            if (r.method == "POST") names << QString::fromStdString(Json::parse(r.body.toStdString()).value("name", ""));
        return names;
    }

    QStringList errors() {
        QStringList texts;
        for (const auto &m : messages().messages)
            if (m.type == DornMessengerType::error) texts << m.text;
        return texts;
    }

    ReferralShareTools saved;
    SheetAnswer sheetAnswer = SheetAnswer::shared;
    QStringList shared;
    QList<QRect> origins;
    // QPointers, so a page that was deleted in the meantime reads as null and not as a stale
    // address.
    QList<QPointer<QWidget>> pages;
    RecordingLauncher launcher;
};

// The spaces around the code have to go, while the ones inside it stay. The "&" and "?" would
// damage a link that is not escaped.
const QByteArray kSpacedCodeUser = R"({"id": "u1", "email": "a@b.test", "referral_code": "  R&D 42?  "})";

// The trimmed code in plain text. No short link is named, as no domains are known in these tests,
// so it is the wording with the site link alone.
const QString kMessage = QStringLiteral("Use my referral code R&D 42?: check official website https://site.test/r/R&D 42?");

struct SystemShareCase {
    SheetAnswer answer;
    bool claims;
    // Null means that no error message may appear.
    const char *error;
};
// The base fixture is already a gtest Test, so just the parameter interface is added;
// TestWithParam would bring in a second Test base.
struct SystemShare : ShareForBonusTest, ::testing::WithParamInterface<SystemShareCase> {};

TEST_P(SystemShare, ClaimsUnlessDismissedOrUnopened) {
    const SystemShareCase c = GetParam();
    // Set before confirm(), as the replaced share tool reads it when it runs.
    sheetAnswer = c.answer;
    ShareTargetSheet *sheet = openSheet(Json{{"name", "share_bonus"}, {"days", 3}}, kSpacedCodeUser);
    ASSERT_NE(sheet, nullptr);
    // The sheet can be deleted once it has closed, so the later check goes through a pointer that
    // notices this.
    QPointer<ShareTargetSheet> alive(sheet);
    sheet->confirm();
    // Either event ends the wait, so a run that stops with an error before it shares fails on the
    // checks below and not on a timeout.
    ASSERT_TRUE(waitUntil([&] { return !shared.isEmpty() || !errors().isEmpty(); }, 10s));
    // The provider's code could not load: the record's, trimmed, on the site link alone.
    EXPECT_EQ(shared.value(0), kMessage);
    if (c.claims) {
        ASSERT_TRUE(waitUntil([&] { return claimedNames().size() == 1; }, 10s));
    }
    settle(200ms);
    // Compared again after a pause, so a second claim, or one after a dismissal, would show. An
    // unknown outcome claims like a completed share, as the sheet did open and was not dismissed.
    EXPECT_EQ(claimedNames(), c.claims ? QStringList{QStringLiteral("share_bonus")} : QStringList());
    EXPECT_EQ(returnedFromShareForBonus, c.claims);
    EXPECT_EQ(errors(), c.error ? QStringList{QString::fromLatin1(c.error)} : QStringList());
    // Deleted, taken out of its panel or on its way out: all three count as closed, depending on
    // how far the closing has come. This holds for the failing share as well.
    EXPECT_TRUE(!alive || ModalPanel::of(alive) == nullptr || ModalPanel::of(alive)->isClosing());
    ASSERT_FALSE(origins.isEmpty());
    EXPECT_FALSE(origins.first().isEmpty());
    // The share opens over the page under the closed sheet.
    ASSERT_FALSE(pages.isEmpty());
    // The share gets the page and not the sheet. The sheet is closing by then, so anything opened
    // over it would lose its parent.
    EXPECT_FALSE(pages.first().isNull());
}

// Left alone, the share takes the referral tab's links and the share service.
struct AnsweringShare : ShareService {
    // Installs itself for its own lifetime, so the code under test reaches it through the global
    // service without being handed it.
    AnsweringShare() { ShareService::install(this); }
    ~AnsweringShare() override { ShareService::install(nullptr); }
    QCoro::Task<Outcome> share(QWidget *context, QString text, QByteArray png, QRect) override {
        contexts << context;
        texts << text;
        pictures << png;
        co_return answer;
    }
    Outcome answer = Outcome::shared;
    QList<QWidget *> contexts;
    QStringList texts;
    QList<QByteArray> pictures;
};

TEST(ShareToolsByDefault, TheReferralTabsLinksAndItsShareService) {
    // No fixture here, because the tools must be the built-in ones. This relies on the other tests
    // putting back what they replaced.
    const ReferralShareTools &tools = ReferralShareTools::current();
    ASSERT_TRUE(tools.shortLink && tools.siteLink && tools.shareText);
    EXPECT_EQ(tools.shortLink(QStringLiteral(" AB12 "), {QStringLiteral("  "), QStringLiteral("https://Go.Example.test/x")}),
              QStringLiteral("https://go.example.test/11011305/AB12"));
    EXPECT_EQ(tools.shortLink(QStringLiteral("AB12"), {}), QString());
    EXPECT_EQ(tools.siteLink(QStringLiteral("AB12")),
              referral::siteReferralLink(QStringLiteral("AB12"), AppConfig::current().siteUrl));

    // Declared before the first call, as the default share tool looks up the installed service
    // when it runs.
    AnsweringShare service;
    QWidget page;
    const struct {
        ShareService::Outcome answer;
        ShareSheetOutcome outcome;
    } cases[] = {{ShareService::Outcome::shared, ShareSheetOutcome::shared},
                 {ShareService::Outcome::dismissed, ShareSheetOutcome::dismissed},
                 {ShareService::Outcome::unknown, ShareSheetOutcome::unknown}};
    for (const auto &c : cases) {
        service.answer = c.answer;
        const std::optional<ShareSheetOutcome> outcome =
            test::runTask(tools.shareText(QPointer<QWidget>(&page), QStringLiteral("the text"), QRect()));
        EXPECT_EQ(outcome, c.outcome);
    }
    EXPECT_EQ(service.contexts, (QList<QWidget *>{&page, &page, &page}));
    EXPECT_EQ(service.texts.value(0), QStringLiteral("the text"));
    // The referral tab can share a picture too; the share for a bonus sends the text alone.
    EXPECT_TRUE(service.pictures.value(0).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Answers, SystemShare,
                         ::testing::Values(SystemShareCase{SheetAnswer::shared, true, nullptr},
                                           SystemShareCase{SheetAnswer::unknown, true, nullptr},
                                           SystemShareCase{SheetAnswer::dismissed, false, nullptr},
                                           SystemShareCase{SheetAnswer::fails, false, "Could not open System"}));

struct MessagingShareCase {
    // The place in the target sheet: 1 is WhatsApp and 2 is Telegram. The system share at 0 goes
    // another way and is tested above.
    int index;
    bool opens;
    const char *error;
};
struct MessagingShare : ShareForBonusTest, ::testing::WithParamInterface<MessagingShareCase> {};

TEST_P(MessagingShare, TheLinkCarriesTheMessageAsOneComponent) {
    const MessagingShareCase c = GetParam();
    // Decides whether the launch succeeds. The link is recorded either way, so its content is
    // checked in the failing cases too.
    launcher.answer = c.opens;
    // A record without a name claims the share bonus.
    ShareTargetSheet *sheet = openSheet(Json{{"days", 3}}, kSpacedCodeUser);
    ASSERT_NE(sheet, nullptr);
    sheet->select(c.index);
    sheet->confirm();
    ASSERT_TRUE(waitUntil([&] { return !launcher.opened.isEmpty(); }, 10s));
    const QUrl url = launcher.opened.first();
    EXPECT_EQ(url.scheme(), QStringLiteral("https"));
    const QUrlQuery query(url);
    // The message has to come back whole from the one parameter, although its code and link hold
    // "&" and "?".
    EXPECT_EQ(query.queryItemValue(QStringLiteral("text"), QUrl::FullyDecoded), kMessage);
    if (c.index == 2) {
        // This target takes the link as a parameter of its own. Without a short link it is the
        // site link, again decoded to the unescaped code.
        EXPECT_EQ(query.queryItemValue(QStringLiteral("url"), QUrl::FullyDecoded), QStringLiteral("https://site.test/r/R&D 42?"));
    }
    if (c.opens) {
        ASSERT_TRUE(waitUntil([&] { return claimedNames().size() == 1; }, 10s));
    }
    settle(200ms);
    // Opening the link is all that can be observed of such a share, so it is what earns the claim;
    // a launch that fails claims nothing.
    EXPECT_EQ(claimedNames(), c.opens ? QStringList{QStringLiteral("share_bonus")} : QStringList());
    EXPECT_EQ(returnedFromShareForBonus, c.opens);
    EXPECT_EQ(errors(), c.error ? QStringList{QString::fromLatin1(c.error)} : QStringList());
    EXPECT_TRUE(shared.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Targets, MessagingShare,
                         ::testing::Values(MessagingShareCase{1, true, nullptr}, MessagingShareCase{2, true, nullptr},
                                           MessagingShareCase{1, false, "Could not open WhatsApp"},
                                           MessagingShareCase{2, false, "Could not open Telegram"}));

TEST_F(ShareForBonusTest, WithoutACodeTheSheetClosesWithTheReason) {
    // This record has no referral code, and "..." is the text shown while a code is loading. It
    // must count as no code, or it would be sent out in a message.
    ShareTargetSheet *sheet = openSheet(Json{{"name", "share_bonus"}}, R"({"id": "u1", "email": "a@b.test", "code": "..."})");
    ASSERT_NE(sheet, nullptr);
    QPointer<ShareTargetSheet> alive(sheet);
    sheet->confirm();
    ASSERT_TRUE(waitUntil([&] { return !errors().isEmpty(); }, 10s));
    EXPECT_EQ(errors(), QStringList{QStringLiteral("Could not load your referral code. Please try again.")});
    EXPECT_TRUE(!alive || ModalPanel::of(alive) == nullptr || ModalPanel::of(alive)->isClosing());
    settle(100ms);
    // The run has to stop before anything leaves the application: nothing shared, nothing claimed
    // and no return noted.
    EXPECT_TRUE(shared.isEmpty());
    EXPECT_TRUE(claimedNames().isEmpty());
    EXPECT_FALSE(returnedFromShareForBonus);
}

TEST_F(ShareForBonusTest, ASheetClosedWhileTheCodeLoadsStopsSilently) {
    // Holds the code back for 600 ms, which gives the test time to close the sheet while the run
    // is waiting for it.
    answer("GET", QStringLiteral("/v1/affiliate"), 0, R"({"code": "LATE1", "tier": 1})", 600ms);
    ShareTargetSheet *sheet = openSheet(Json{{"name", "share_bonus"}}, kSpacedCodeUser);
    ASSERT_NE(sheet, nullptr);
    sheet->confirm();
    // Further presses wait for the run.
    EXPECT_TRUE(sheet->isRunning());
    closePanel(sheet);
    // Far longer than the delayed reply, so the run has gone on after its wait and has had the
    // chance to share, claim or report. The user's record has a code too, so a missing code is not
    // what stops it.
    settle(1500ms);
    EXPECT_TRUE(shared.isEmpty());
    EXPECT_TRUE(messages().messages.isEmpty());
    EXPECT_TRUE(claimedNames().isEmpty());
}

TEST(ShareForBonusValues, TheMessageNamesTheShortLinkWhenThereIsOne) {
    ReferralLinks links{QStringLiteral("ABC"), QStringLiteral("https://s.test/11011305/ABC"),
                        QStringLiteral("https://site.test/r/ABC")};
    EXPECT_EQ(links.preferredLink(), links.shortLink);
    EXPECT_EQ(referralShareMessage(english(), links),
              QStringLiteral("Use my referral code ABC: download directly from https://s.test/11011305/ABC or check "
                             "official website https://site.test/r/ABC"));
    // An empty short link means there is none, and the preferred link falls back to the site link.
    links.shortLink.clear();
    EXPECT_EQ(links.preferredLink(), links.siteLink);
}

}  // namespace
}  // namespace orvo
