/*
 * Runs the application's root with placeholder pages to check the tab frame, the layers that float
 * over it and the session-expired dialog. The router picks the page and the tab from the location,
 * the window's width decides between rail and bar, and expiry reports to the service lead to a
 * dialog on the root's overlay. The fixture registers page builders before it makes the root and
 * destroys the root before it clears them. The later dialog tests do without the root and open the
 * dialog on a bare overlay or a test window.
 */
#include "app/l10n/locale.h"
#include "app/service/core/timings.h"
#include "app/service/discovery/endpoint_discovery.h"
#include "app/service/facade/api_service.h"
#include "app/service/holder/api_provider.h"
#include "app/service/holder/app_cache.h"
#include "app/service/requests/network_manager.h"
#include "app/service/storage/preferences.h"
#include "app/shell/app_root.h"
#include "app/shell/app_router.h"
#include "app/shell/floating_messenger.h"
#include "app/shell/main_tab_scaffold.h"
#include "app/shell/modal_panel.h"
#include "app/shell/screen_scale.h"
#include "app/shell/session_expired_dialog.h"
#include "app/vpn/core_channel.h"
#include "app/vpn/node_selection.h"
#include "platform/engine/messenger.h"
#include "tests/support/recording_haptics.h"
#include "tests/support/run_task.h"
#include "tests/support/scoped_timings.h"

#include <QtCore/QCoreApplication>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include <nlohmann/json.hpp>

#include "tests/shell/kit_window.h"
#include "tests/shell/root_world.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace orvo {
namespace {

// The application's root with pages that only name themselves.
struct TabFrame : ::testing::Test, test::RootWorld {
    // Counts page builds by route name, which lets a test tell a page that stayed from one that
    // was built again.
    QHash<QString, int> built;

    void SetUp() override {
        timings.timings().dialogFade = 1ms;
        // The builders sit in a static registry shared by all tests, so leftovers are cleared
        // first. Those added below capture this fixture and must not outlive it; TearDown removes
        // them.
        AppRouter::clearBuilders();
        for (const Route &route : routeTable()) {
            AppRouter::registerBuilder(route.name, [this](const RouteState &state) {
                ++built[state.name];
                auto *page = new QLabel(state.location);
                page->setObjectName("page-" + state.name);
                return page;
            });
        }
        makeRoot();
        root->resize(1280, 800);
        root->show();
        // Waits for the cache to finish loading, so that the load cannot end in the middle of a
        // test that writes to the cache itself.
        test::runTask(root->cache()->whenLoaded());
        service.setToken(QStringLiteral("token"));
        service.setUserMap(std::make_shared<const nlohmann::ordered_json>(
            nlohmann::ordered_json{{"id", 7}, {"email", "a@b.test"}}));
    }
    void TearDown() override {
        ScreenScale::setTextScaleForTesting(std::nullopt);
        // The root goes first because it was built on the service, channel, preferences and
        // selection, and its pages came from the builders cleared next.
        root.reset();
        AppRouter::clearBuilders();
        selection.detach();
        // The condition is never true, so this simply waits 50 ms while the fixture's members are
        // still alive for work that ends late.
        test::waitUntil([] { return false; }, 50ms);
    }

    AppRouter &router() { return *root->router(); }
    // Ends the page transition at once and then handles posted events, so that callers see the new
    // page in its final place.
    void go(const QString &location) {
        router().go(location);
        router().finishTransition();
        QCoreApplication::processEvents();
    }
    // Asked for afresh on each call and null when the router has no such frame, which is why tests
    // assert it after going somewhere.
    MainTabScaffold *frame() { return qobject_cast<MainTabScaffold *>(router().shellFrame()); }
    // Rail and bar use the same button names, so the widget passed in decides which of the two is
    // searched.
    QAbstractButton *item(QWidget *in, int index) {
        return in->findChild<QAbstractButton *>(QStringLiteral("main-tab-%1").arg(index));
    }
    // The dialog on screen (a closed one lingers until its deferred delete).
    SessionExpiredDialog *dialog() {
        for (SessionExpiredDialog *d : root->findChildren<SessionExpiredDialog *>())
            if (!d->isHidden()) return d;
        return nullptr;
    }
    // Runs the session check to its dialog (or to its end).
    void expire(int times = 1) {
        for (int i = 0; i < times; ++i) service.onSessionExpired();
        // The wait also ends when the check finishes without a dialog, or after two seconds, and
        // reports neither. Callers have to assert dialog() themselves.
        test::waitUntil([this] { return dialog() != nullptr || !root->isSessionCheckPending(); }, 2s);
    }
};

TEST_F(TabFrame, RailOnWideWindowsBarOnNarrowOnes) {
    go("/dashboard");
    ASSERT_NE(frame(), nullptr);
    EXPECT_TRUE(frame()->isRail());
    EXPECT_EQ(frame()->rail()->objectName(), "main-tab-rail");
    EXPECT_EQ(frame()->rail()->width(), 190);
    EXPECT_EQ(frame()->child()->geometry().left(), 14 + 190);
    EXPECT_TRUE(item(frame()->rail(), 0)->isChecked());

    // 959 and 960 are the two sides of the switch: one pixel less gives the bar, and the resize to
    // 960 further down brings the rail back.
    root->resize(959, 800);
    QCoreApplication::processEvents();
    EXPECT_FALSE(frame()->isRail());
    EXPECT_EQ(frame()->bar()->objectName(), "main-tab-bar");
    EXPECT_EQ(frame()->bar()->height(), 68);
    EXPECT_EQ(frame()->child()->geometry(), QRect(0, 0, 959, 800 - 68));

    // Set before the resize, which brings the new width and the new text scale into the layout
    // together. The rail grows from 190 to 240, well short of doubling with the text.
    ScreenScale::setTextScaleForTesting(2.0);
    root->resize(960, 800);
    QCoreApplication::processEvents();
    EXPECT_TRUE(frame()->isRail());
    EXPECT_EQ(frame()->rail()->width(), 240);
}

// Below the rail's width the bar lies along the bottom of the window: what floats or
// opens over the page keeps above it, so the tabs stay in sight and usable.
TEST_F(TabFrame, MessagesSheetsAndDialogsKeepAboveTheBar) {
    root->resize(836, 517);
    go("/dashboard");
    ASSERT_NE(frame(), nullptr);
    ASSERT_FALSE(frame()->isRail());
    QWidget *bar = frame()->bar();
    const int barTop = bar->mapTo(root.get(), QPoint(0, 0)).y();
    ASSERT_EQ(barTop, 517 - 68);
    // Message, sheet and dialog have different parents, so their rectangles are brought into the
    // root's coordinates before they are compared with the bar.
    auto inRoot = [this](QWidget *w, const QRect &r) { return QRect(w->mapTo(root.get(), r.topLeft()), r.size()); };

    root->messenger()->show(frame()->child(), QStringLiteral("Above the tabs"), DornMessengerType::error,
                            std::chrono::minutes(1), std::nullopt);
    FloatingMessage *message = root->messenger()->currentMessage();
    ASSERT_NE(message, nullptr);
    // QRect::bottom() is the last row inside the rectangle. With the bar starting at row 449, the
    // lowest row free for the message is 448, hence barTop - 1.
    EXPECT_LE(inRoot(message, message->rect()).bottom(), barTop - 1);
    message->dismiss();

    // A sheet far taller than the window.
    auto *tall = new QWidget;
    tall->setMinimumHeight(2000);
    QPointer<ModalPanel> panel = ModalPanel::open(frame()->child(), tall);
    ASSERT_NE(panel, nullptr);
    // Jumps to the end of the opening animation; the positions measured below would otherwise be
    // those of a sheet still on its way.
    panel->finishAnimation();
    QCoreApplication::processEvents();
    EXPECT_LE(inRoot(panel, panel->rect()).bottom(), barTop - 1) << "the barrier covers the bar";
    EXPECT_LE(inRoot(panel, panel->contentGeometry()).bottom(), barTop - 1);
    // A sheet squeezed to nothing would also end above the bar, so its height is checked as well.
    EXPECT_GT(panel->contentGeometry().height(), 0);
    delete panel.data();

    // The session-expired card with its three buttons is taller than the room above the
    // bar: it shows what fits, 24 clear of both ends, and scrolls to its last button.
    timings.timings().dialogFade = 1ms;
    QPointer<SessionExpiredDialog> dialog = showSessionExpiredDialog(root->overlay(), true, {});
    // The dialog is opened directly here and not through the root's session check, so the test has
    // to show the overlay and bring it to the front itself.
    root->overlay()->show();
    root->overlay()->raise();
    QCoreApplication::processEvents();
    ASSERT_NE(dialog, nullptr);
    const QRect shown = inRoot(dialog, dialog->contentGeometry());
    EXPECT_EQ(shown.top(), 24);
    // The last row above the bar is 448, and 24 rows less is 424. From row 24 to row 424 the card
    // has 401 rows to show itself in.
    EXPECT_EQ(shown.bottom(), barTop - 1 - 24);
    QScrollArea *frame = dialog->cardFrame();
    ASSERT_GT(dialog->card()->height(), frame->viewport()->height()) << "nothing to scroll";
    for (const char *key : {"session-login-again", "session-cancel", "session-skip"}) {
        SCOPED_TRACE(key);
        auto *button = dialog->findChild<QAbstractButton *>(QString::fromLatin1(key));
        ASSERT_NE(button, nullptr);
        // With zero margins the area scrolls just as far as the button needs. The check below asks
        // for the whole button inside the viewport, so a cut-off edge fails.
        frame->ensureWidgetVisible(button, 0, 0);
        QCoreApplication::processEvents();
        const QRect inView(button->mapTo(frame->viewport(), QPoint(0, 0)), button->size());
        EXPECT_TRUE(frame->viewport()->rect().contains(inView)) << "cannot be brought into view";
    }
    // The kit's bar scrolls it, over the card's edge at the reading end and clear of the
    // rounded corners, so the card keeps its whole width.
    QScrollBar *scrollBar = dialog->cardScrollBar();
    ASSERT_TRUE(scrollBar->isVisible());
    EXPECT_EQ(dialog->card()->width(), frame->width());
    for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        SCOPED_TRACE(direction == Qt::LeftToRight ? "left to right" : "right to left");
        dialog->setLayoutDirection(direction);
        const QRect barBox = inRoot(dialog, scrollBar->geometry());
        if (direction == Qt::LeftToRight) EXPECT_EQ(barBox.right(), shown.right());
        else EXPECT_EQ(barBox.left(), shown.left());
        EXPECT_GE(barBox.top(), shown.top() + 24);
        EXPECT_LE(barBox.bottom(), shown.bottom() - 24);
    }
    // The loop above ends at the last button and may have left the bar at its maximum already,
    // where setting the same value changes nothing. Going to 0 first makes the next call a real
    // move.
    scrollBar->setValue(0);
    scrollBar->setValue(scrollBar->maximum());
    EXPECT_EQ(frame->verticalScrollBar()->value(), frame->verticalScrollBar()->maximum());
    // Without this the equality above would also hold for a range of zero, when nothing scrolls.
    EXPECT_GT(frame->verticalScrollBar()->maximum(), 0);
    // Where it fits there is nothing to scroll and no bar.
    root->resize(1280, 900);
    QCoreApplication::processEvents();
    EXPECT_FALSE(scrollBar->isVisible());
    EXPECT_EQ(dialog->card()->height(), frame->viewport()->height());
    int dismissed = 0;
    // The count is read right after the click, with no events handled in between, so the signal
    // has to come from the click itself and not after the fade.
    QObject::connect(dialog.data(), &SessionExpiredDialog::finished, [&] { ++dismissed; });
    auto *skip = dialog->findChild<QAbstractButton *>(QStringLiteral("session-skip"));
    QTest::mouseClick(skip, Qt::LeftButton);
    EXPECT_EQ(dismissed, 1) << "the last button does not answer";
}

TEST_F(TabFrame, TheLocationPicksTheTabAndOnlyAnotherTabNavigates) {
    test::RecordingHaptics haptics;
    go("/profile?showLoginGuide=true");
    ASSERT_NE(frame(), nullptr);
    EXPECT_EQ(frame()->currentIndex(), 2);
    EXPECT_TRUE(item(frame()->rail(), 2)->isChecked());
    EXPECT_FALSE(item(frame()->rail(), 0)->isChecked());

    // A click on the current tab must do nothing. The query would be lost if the tab opened its
    // plain location, the build count would rise if the page were made again, and a haptic would
    // be recorded.
    QTest::mouseClick(item(frame()->rail(), 2), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(router().location(), "/profile?showLoginGuide=true");
    EXPECT_EQ(built.value("profile"), 1);
    EXPECT_TRUE(haptics.fired.isEmpty());
    EXPECT_TRUE(item(frame()->rail(), 2)->isChecked());  // a click does not flip it

    QTest::mouseClick(item(frame()->rail(), 1), Qt::LeftButton);
    router().finishTransition();
    QCoreApplication::processEvents();
    EXPECT_EQ(router().location(), "/shop");
    EXPECT_EQ(haptics.fired.size(), 1);
    EXPECT_EQ(frame()->currentIndex(), 1);
    // The bar's button is checked although the window is wide enough for the rail: both follow the
    // location, so a later resize shows the right tab.
    EXPECT_TRUE(item(frame()->bar(), 1)->isChecked());
}

TEST_F(TabFrame, ThreeExpiriesGiveOneDialogAndEveryWayOutEndsTheEpisode) {
    go("/dashboard");
    expire(3);
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(root->findChildren<SessionExpiredDialog *>().size(), 1);  // not a hidden second one either
    EXPECT_EQ(dialog()->objectName(), "session-expired-dialog");
    EXPECT_EQ(dialog()->parentWidget(), root->overlay());
    // A report that arrives while the dialog is open must not add another one. Events are handled
    // before counting, to give a second dialog the chance to appear.
    service.onSessionExpired();
    QCoreApplication::processEvents();
    EXPECT_EQ(root->findChildren<SessionExpiredDialog *>().size(), 1);

    // A click on the barrier closes it; a later expiry shows it again.
    QTest::mouseClick(dialog(), Qt::LeftButton, {}, QPoint(3, 3));
    // The check ends with the click itself, while the dialog may still be fading, so its
    // disappearance is waited for separately.
    EXPECT_FALSE(root->isSessionCheckPending());
    test::waitUntil([this] { return dialog() == nullptr; }, 1s);
    EXPECT_EQ(dialog(), nullptr);
    expire();
    ASSERT_NE(dialog(), nullptr);

    // Escape closes it too.
    QTest::keyClick(dialog(), Qt::Key_Escape);
    EXPECT_FALSE(root->isSessionCheckPending());
    // Leaving by the barrier or Escape does not sign out: the token set by the fixture is still
    // there.
    EXPECT_TRUE(service.token().has_value());
}

TEST_F(TabFrame, CancelSignsOutLocallyAndStaysLoginAgainGoesToLogin) {
    go("/shop");
    // Without a stored configuration: "Login Again" and "Skip".
    expire();
    ASSERT_NE(dialog(), nullptr);
    EXPECT_FALSE(dialog()->hasCancel());
    EXPECT_NE(dialog()->findChild<QAbstractButton *>("session-login-again"), nullptr);
    EXPECT_NE(dialog()->findChild<QAbstractButton *>("session-skip"), nullptr);
    QTest::mouseClick(dialog()->findChild<QAbstractButton *>("session-skip"), Qt::LeftButton);
    EXPECT_FALSE(root->isSessionCheckPending());
    EXPECT_TRUE(service.token().has_value());

    // With one: "Cancel" as well, which signs out here and stays on the page.
    root->cache()->setEncodedConfig(QStringLiteral("e30="));
    expire();
    ASSERT_NE(dialog(), nullptr);
    ASSERT_TRUE(dialog()->hasCancel());
    QTest::mouseClick(dialog()->findChild<QAbstractButton *>("session-cancel"), Qt::LeftButton);
    EXPECT_FALSE(root->isSessionCheckPending());
    // The sign-out is not finished when the click returns, so the test waits for the token to go.
    // The events handled next give a queued navigation its chance to run, without which the
    // location check could pass too early.
    ASSERT_TRUE(test::waitUntil([this] { return !service.token(); }, 2s));
    QCoreApplication::processEvents();
    EXPECT_EQ(router().location(), "/shop");

    // "Login Again" signs out and opens the login page.
    service.setToken(QStringLiteral("token"));
    expire();
    ASSERT_NE(dialog(), nullptr);
    QTest::mouseClick(dialog()->findChild<QAbstractButton *>("session-login-again"), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([this] { return router().location() == "/login"; }, 2s));
    // Read with no further wait: by the time the login page is the location, the token must
    // already be gone.
    EXPECT_FALSE(service.token().has_value());
}

// Every close runs onDismiss first, exactly once, then the button's own action.
TEST(SessionExpiredDialogTest, DismissRunsFirstOnEveryWayOut) {
    // One way of closing the dialog, the callbacks it must log in order, and the value that
    // finished must carry. Just the login button reports true.
    struct Case {
        const char *name;
        std::function<void(SessionExpiredDialog *)> close;
        QStringList expected;
        bool result;
    };
    const auto click = [](const char *key) {
        return [key](SessionExpiredDialog *d) { QTest::mouseClick(d->findChild<QAbstractButton *>(key), Qt::LeftButton); };
    };
    const Case cases[] = {
        {"login again", click("session-login-again"), {"dismiss", "login"}, true},
        {"cancel", click("session-cancel"), {"dismiss", "cancel"}, false},
        {"skip", click("session-skip"), {"dismiss"}, false},
        {"barrier", [](SessionExpiredDialog *d) { QTest::mouseClick(d, Qt::LeftButton, {}, QPoint(2, 2)); }, {"dismiss"}, false},
        {"escape", [](SessionExpiredDialog *d) { QTest::keyClick(d, Qt::Key_Escape); }, {"dismiss"}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget overlay;
        overlay.resize(600, 700);
        QStringList log;
        SessionExpiredActions actions{[&] { log << "login"; }, [&] { log << "cancel"; }, [&] { log << "dismiss"; }};
        QPointer<SessionExpiredDialog> dialog = showSessionExpiredDialog(&overlay, true, actions);
        // Starts empty so that a finished signal that never came is not mistaken for one that
        // carried false.
        std::optional<bool> result;
        QObject::connect(dialog, &SessionExpiredDialog::finished, [&](bool r) { result = r; });
        overlay.show();
        c.close(dialog);
        EXPECT_EQ(log, c.expected);
        EXPECT_EQ(result, c.result);
        // A click inside the card would not have closed it; closed, it goes.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The pointer turns null when the dialog is destroyed. The deferred delete had to be sent
        // by its type above, as no event loop runs here to deliver it.
        EXPECT_TRUE(dialog.isNull());
    }

    QWidget overlay;
    overlay.resize(600, 700);
    int dismissed = 0;
    auto *dialog = showSessionExpiredDialog(&overlay, false, {{}, {}, [&] { ++dismissed; }});
    overlay.show();
    // The centre of the card is not the barrier, so this click must leave the dialog open and
    // onDismiss uncalled.
    QTest::mouseClick(dialog, Qt::LeftButton, {}, dialog->contentGeometry().center());
    EXPECT_EQ(dismissed, 0);
    EXPECT_EQ(dialog->card()->width(), 340);
}

// The dialog's texts come from the catalogue and follow the language while it is open;
// "Skip" is the one that stays English in every language.
TEST(SessionExpiredDialogTest, TextsFollowTheLanguageAndSkipStaysEnglish) {
    test::KitWindow kit;
    auto *dialog = showSessionExpiredDialog(kit.page, true, {});
    // Buttons are found by object name, which stays the same while their text changes with the
    // language.
    const auto text = [dialog](const char *key) { return dialog->findChild<QAbstractButton *>(key)->text(); };
    const auto labels = [dialog] {
        QStringList texts;
        // The texts of all labels are joined into one string, so the title is found whichever
        // label holds it.
        for (const QLabel *label : dialog->findChildren<QLabel *>()) texts << label->text();
        return texts.join('|');
    };
    struct Case {
        const char *language, *title, *loginAgain, *cancel;
    };
    const Case cases[] = {
        {"en", "Session Expired", "Login Again", "Cancel"},
        {"ru", "Сеанс истёк", "Войти снова", "Отмена"},
        {"ar", "انتهت الجلسة", "تسجيل الدخول مجددًا", "إلغاء"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.language);
        // The same dialog stays open through all rows, so from the second row on the expected
        // texts appear only if it reacts to the change of locale.
        kit.scope.setLocale(Locale(QString::fromUtf8(c.language)));
        EXPECT_TRUE(labels().contains(QString::fromUtf8(c.title)));
        EXPECT_EQ(text("session-login-again"), QString::fromUtf8(c.loginAgain));
        EXPECT_EQ(text("session-cancel"), QString::fromUtf8(c.cancel));
        EXPECT_EQ(text("session-skip"), "Skip");
    }
}

}  // namespace
}  // namespace orvo
