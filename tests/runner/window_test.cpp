/*
 * Checks how the main window is sized, put together and titled, and how it asks the user before a
 * new VPN configuration is saved. The sizing tests are plain arithmetic on screen rectangles and
 * need no window. The others build a window on a private environment and call awakeFromNib()
 * before they use its engine, bridge or services. Title calls travel over the branding channel
 * through the engine's messenger, and a save made through the window's services waits for a button
 * in a message box. The last test separates the engine from the window to see what remains when
 * the window is gone.
 */
#include "platform/engine/engine.h"
#include "platform/engine/method_channel.h"
#include "platform/engine/system_prompt.h"
#include "runner/generated_plugin_registrant.h"
#include "runner/main_veneer_window.h"
#include "runner/veneer_bridge.h"
#include "runner/window_sizing.h"
#include "tests/runner/bridge_world.h"
#include "tests/runner/core_caller.h"
#include "tests/support/run_task.h"

#include <QtGui/QWindow>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QMessageBox>

#include <gtest/gtest.h>

using namespace orvo::runner;

namespace {

// An empty screen means there is none to measure, and an empty minimum means that no minimum size
// is to be set.
struct SizingCase {
    const char *name;
    std::optional<ScreenGeometry> screen;
    QSize content;
    std::optional<QSize> minimum;
};

// The first pair is the full screen and the second its visible part. The launch size is derived
// from the full one and the minimum from the visible one, so the cases can vary them separately.
ScreenGeometry screen(double w, double h, double vw, double vh) { return {QRectF(0, 0, w, h), QRectF(0, 0, vw, vh)}; }

TEST(WindowSizing, LaunchAndMinimumSizesFollowTheScreen) {
    // Worked through for the laptop: a third of 1440 × 900 is 432,000, the width is √(432,000 × φ)
    // ≈ 836 and the height 836 / φ ≈ 517. The minimum takes the larger of 1440 / 2 = 720 and 875 /
    // 2 × φ ≈ 708, and 720 / φ ≈ 445 gives its height.
    const SizingCase cases[] = {
        // A third of the area in the golden ratio; half the visible width (720) beats 875 / 2 × φ.
        {"laptop", screen(1440, 900, 1440, 875), {836, 517}, QSize(720, 445)},
        // Too small for 720 wide: the fixed minimum, rounded halves away from zero.
        {"small screen", screen(1024, 600, 1024, 575), {720, 445}, QSize(720, 445)},
        // Half the visible frame is wider than a third of the area: open at the minimum.
        {"wide half", screen(2500, 1000, 2500, 1000), {1250, 773}, QSize(1250, 773)},
        // Half the height times φ decides the minimum width.
        {"height decides", screen(1600, 1200, 1600, 1200), {1018, 629}, QSize(971, 600)},
        // Half the height times φ is wider than the visible frame: capped, and the window opens at it.
        {"capped tall", screen(1000, 1600, 1000, 1600), {1000, 618}, QSize(1000, 618)},
        // A visible frame narrower than 720 caps the minimum at the visible width.
        {"narrow visible", screen(1440, 900, 600, 875), {836, 517}, QSize(600, 371)},
        // A visible frame lower than width / φ caps the height and derives the width.
        {"low visible", screen(1440, 900, 1440, 300), {836, 517}, QSize(485, 300)},
        {"no screen", std::nullopt, {460, 830}, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto sizing = initialContentSizing(c.screen);
        EXPECT_EQ(sizing.contentSize, c.content);
        EXPECT_EQ(sizing.minimumSize, c.minimum);
    }
}

TEST(WindowSizing, MinimumFallsBackWithoutAUsableVisibleFrame) {
    // Asked directly, the minimum falls back to the fixed size without a screen, whereas the
    // launch sizing above then sets no minimum. A zero or negative visible side counts as no
    // usable frame.
    EXPECT_EQ(quarterScreenContentMinSize(std::nullopt), QSize(720, 445));
    EXPECT_EQ(quarterScreenContentMinSize(screen(1440, 900, 0, 875)), QSize(720, 445));
    EXPECT_EQ(quarterScreenContentMinSize(screen(1440, 900, 1440, -1)), QSize(720, 445));
    EXPECT_EQ(roundHalfAway(444.5), 445);
    // Negative halves move away from zero as well: -0.5 becomes -1, where rounding halves upwards
    // would give 0.
    EXPECT_EQ(roundHalfAway(-0.5), -1);
}

// Windows of these tests run from a private install and store, never the user's.
struct WindowFixture : ::testing::Test {
    // Declared before the window, so the environment's files and services outlast it.
    orvo::test::BridgeWorld world{orvo::test::Packaging::AppExtension};
    std::unique_ptr<MainVeneerWindow> window =
        std::make_unique<MainVeneerWindow>(QStringLiteral("OrvoVPN"), world.environment);
    void SetUp() override { window->awakeFromNib(); }
    // Usable once SetUp() has run awakeFromNib(), since the channel goes through the window's
    // engine.
    orvo::test::CoreCaller branding() const {
        return orvo::test::CoreCaller(window->veneerEngine()->messenger(), QString::fromLatin1(kBrandingChannel));
    }
};

TEST_F(WindowFixture, BuildsTheEngineBridgeTitleAndPlugins) {
    EXPECT_EQ(window->veneerEngine()->name(), QStringLiteral("main engine"));
    EXPECT_EQ(window->veneerBridge()->messenger(), window->veneerEngine()->messenger());
    EXPECT_TRUE(window->vpnServices());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("OrvoVPN"));
    EXPECT_EQ(window->contentViewController()->registeredPlugins(), generatedPluginNames());
    // Pins the number, so the comparison above cannot pass with two empty lists.
    EXPECT_EQ(generatedPluginNames().size(), 7);
    // The offscreen platform has a screen, so the screen-derived minimum applies.
    EXPECT_TRUE(window->quarterScreenMinSizeEnabled());
    EXPECT_EQ(window->minimumSize(), MainVeneerWindow::quarterScreenContentMinSize(window->screen()));
}

TEST_F(WindowFixture, SetTitleAcceptsOnlyANonEmptyString) {
    struct Case {
        const char *name;
        QVariant argument;
        bool accepted;
    };
    // The type decides, not the content: the number 42 is refused while the text "42" is a valid
    // title.
    const Case cases[] = {
        {"non-empty string", QStringLiteral("OrvoVPN – Dashboard"), true},
        {"empty string", QString(), false},
        {"number", 42, false},
        {"numeric text is still text", QStringLiteral("42"), true},
        {"no argument", QVariant(), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A known title before each call shows whether a refused one left the window alone.
        window->setWindowTitle(QStringLiteral("before"));
        const auto result = std::optional(branding().call(QStringLiteral("setTitle"), c.argument));
        if (c.accepted) {
            EXPECT_TRUE(result->isSuccess());
            EXPECT_FALSE(result->value().isValid());
            EXPECT_EQ(window->windowTitle(), c.argument.toString());
        } else {
            ASSERT_TRUE(result->isError());
            EXPECT_EQ(result->error().code, QStringLiteral("invalid_title"));
            EXPECT_EQ(result->error().message, QStringLiteral("A title is required"));
            EXPECT_FALSE(result->error().details.isValid());
            EXPECT_EQ(window->windowTitle(), QStringLiteral("before"));
        }
    }
    const auto other = std::optional(branding().call(QStringLiteral("getTitle")));
    EXPECT_TRUE(other->isNotImplemented());
}

TEST_F(WindowFixture, ANewVpnConfigurationWaitsForTheUsersAnswer) {
    struct Case {
        const char *button;
        bool saved;
    };
    window->show();
    // Each round saves a new manager, so the question is put again whatever the previous answer
    // was.
    for (const Case &c : {Case{"Allow", true}, Case{"Don't Allow", false}}) {
        SCOPED_TRACE(c.button);
        auto manager = window->vpnServices()->makeManager();
        manager->setEnabled(true);
        manager->setLocalizedDescription(QStringLiteral("OrvoVPN"));
        manager->setProtocolConfiguration(orvo::platform::TunnelProviderProtocol{
            QStringLiteral("com.hestral.orvovpn.service"), QStringLiteral("OrvoVPN"), std::nullopt});
        // The outer optional tells whether the completion has run, the inner one whether it
        // carried an error. A finished save without error is therefore a filled outer value
        // holding an empty inner one.
        std::optional<orvo::platform::VpnErrorOpt> outcome;
        manager->saveToPreferences([&](orvo::platform::VpnErrorOpt error) { outcome = error; });

        QMessageBox *box = nullptr;
        ASSERT_TRUE(orvo::test::waitUntil([&] {
            const auto boxes = window->findChildren<QMessageBox *>();
            box = boxes.isEmpty() ? nullptr : boxes.first();
            return box && box->isVisible();
        }));
        EXPECT_TRUE(box->text().contains(QStringLiteral("\"OrvoVPN\"")));
        EXPECT_FALSE(outcome);
        // It stands for the system's prompt: another application's window to the
        // application's lifecycle, centred over the window, with the application's icon.
        ASSERT_NE(box->windowHandle(), nullptr);
        EXPECT_TRUE(box->windowHandle()->property(orvo::platform::kSystemPromptProperty).toBool());
        EXPECT_TRUE(box->isWindow());
        const QPoint offCentre = box->frameGeometry().center() - window->frameGeometry().center();
        // Centres are whole pixels, so odd and even sizes can put them slightly apart; two pixels
        // in total are allowed.
        EXPECT_LE(offCentre.manhattanLength(), 2) << offCentre.x() << ", " << offCentre.y();
        EXPECT_EQ(box->icon(), QMessageBox::NoIcon);
        const QPixmap shown = box->iconPixmap();
        ASSERT_FALSE(shown.isNull());
        // The shown pixmap's size is in device pixels, while the icon is asked in logical ones. At
        // a ratio of 2, a pixmap of 128 pixels is requested as 64 at ratio 2, which gives the same
        // image again.
        EXPECT_EQ(shown.toImage(), applicationIcon().pixmap(shown.size() / shown.devicePixelRatio(),
                                                            shown.devicePixelRatio()).toImage());
        EXPECT_FALSE(applicationIcon().isNull());
        QAbstractButton *button = nullptr;
        for (auto *b : box->buttons())
            if (b->text() == QString::fromUtf8(c.button)) button = b;
        ASSERT_TRUE(button);
        button->click();
        ASSERT_TRUE(orvo::test::waitUntil([&] { return outcome.has_value(); }));
        EXPECT_EQ(!outcome->has_value(), c.saved);
        if (!c.saved) {
            EXPECT_EQ((*outcome)->code, int(orvo::platform::VpnErrorCode::PermissionDenied));
        }
        // The question goes away with the answer.
        EXPECT_FALSE(box->isVisible());
        // Deferred deletions are carried out here explicitly. Otherwise the old box could still be
        // a child of the window, and the next round's search might find it first.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(window->findChildren<QMessageBox *>().isEmpty());
    }
}

// An empty display name and a missing one are different: the empty one overwrites the title set
// before awakeFromNib(), while the missing one leaves it in place.
TEST(MainVeneerWindow, TitleFromTheDisplayNameEvenWhenEmpty) {
    orvo::test::BridgeWorld world(orvo::test::Packaging::AppExtension);
    MainVeneerWindow empty{QString(), world.environment};
    empty.setWindowTitle(QStringLiteral("from the loader"));
    empty.awakeFromNib();
    EXPECT_EQ(empty.windowTitle(), QString());

    MainVeneerWindow none{std::nullopt, world.environment};
    none.setWindowTitle(QStringLiteral("from the loader"));
    none.awakeFromNib();
    EXPECT_EQ(none.windowTitle(), QStringLiteral("from the loader"));
}

TEST(MainVeneerWindow, TitleCallAfterTheWindowIsGoneStillSucceeds) {
    orvo::test::BridgeWorld world(orvo::test::Packaging::AppExtension);
    auto window = std::make_unique<MainVeneerWindow>(QStringLiteral("OrvoVPN"), world.environment);
    window->awakeFromNib();
    // Keep the engine (and its messenger) while the window goes away.
    auto *engine = window->veneerEngine();
    // Without this the window, as parent, would delete the engine along with itself. From here on
    // the unique_ptr below is the engine's owner.
    engine->setParent(nullptr);
    std::unique_ptr<orvo::platform::Engine> keep(engine);
    orvo::test::CoreCaller channel(engine->messenger(), QString::fromLatin1(kBrandingChannel));
    window.reset();
    // The handler is still registered on the surviving messenger, so it has to cope with a window
    // that no longer exists. It reports success although there is no title left to change.
    const auto result = std::optional(channel.call(QStringLiteral("setTitle"), QStringLiteral("late")));
    EXPECT_TRUE(result->isSuccess());
}

}  // namespace
