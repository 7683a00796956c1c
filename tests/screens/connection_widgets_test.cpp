// The connection stage's widgets on their own: the connect button's pulse, label and
// taps, the pose view's switch, decode and fallback, and the scene panel's columns.

#include "app/screens/connect/brand_scene_panel.h"
#include "app/screens/connect/connect_button.h"
#include "app/screens/connect/connection_pose_view.h"
#include "app/service/core/timings.h"
#include "app/shell/screen_scale.h"
#include "tests/support/run_task.h"
#include "tests/support/scoped_timings.h"
#include "tests/support/temp_dir.h"

#include <QtCore/QFile>
#include <QtGui/QImage>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtCore/QVariantAnimation>

#include <gtest/gtest.h>

#include <chrono>

namespace orvo {
namespace {

using namespace std::chrono_literals;
using State = OrvoConnectionVisualState;

// Builds one set of inputs from Latin-1 literals. Busy and enabled are separate arguments because
// the pulse depends on the first and taps on the second.
ConnectButtonInputs inputs(const char *status, bool busy, bool enabled, const char *title,
                           const char *subtitle = "subtitle") {
    return {QString::fromLatin1(status), busy, enabled, QString::fromLatin1(title), QString::fromLatin1(subtitle)};
}

// Shared window and shortened timings. The window is declared after the timings and so is
// destroyed first, which means its child widgets go while the timing override is still in place.
struct ConnectionWidgets : ::testing::Test {
    test::ScopedTimings timings{Timings::current()};
    QWidget window;

    ConnectionWidgets() {
        Timings &t = timings.timings();
        // Left longer than the other timings so that a test can catch the pulse part of the way
        // through, past 100 ms.
        t.connectPulse = 400ms;
        t.connectButtonResize = 10ms;
        t.connectLabelFade = 60ms;
        t.poseSwitchIn = 60ms;
        t.poseSwitchOut = 60ms;
        window.resize(700, 600);
    }

    // Makes the button before showing the window, because a child added to a window already on
    // screen stays hidden until it is shown itself. The window owns the button, so tests must not
    // delete it.
    ConnectButton *showButton() {
        auto *button = new ConnectButton(&window);
        button->setGeometry(0, 0, 400, 400);
        window.show();
        return button;
    }
};

TEST_F(ConnectionWidgets, PulseFollowsStatusAndBusyButNotTheTitle) {
    ConnectButton *button = showButton();
    button->setInputs(inputs("STOPPED", false, true, "Disconnected"), {});
    EXPECT_FALSE(button->isPulsing());
    EXPECT_DOUBLE_EQ(button->currentScale(), connect_button::kPulseLow);

    button->setInputs(inputs("STOPPED", true, false, "Connecting..."), {});
    ASSERT_TRUE(button->isPulsing()) << "a stopped tunnel that is busy is coming up";
    // Lets the pulse get well away from zero first; otherwise a restart could not be told from a
    // pulse that ran on.
    ASSERT_TRUE(test::waitUntil([&] { return button->pulseAnimation()->currentTime() > 100; }));

    // A new title alone cross-fades the label and leaves the pulse where it is.
    const int before = button->pulseAnimation()->currentTime();
    button->setInputs(inputs("STOPPED", true, false, "Still connecting"), {});
    EXPECT_TRUE(button->isPulsing());
    EXPECT_GE(button->pulseAnimation()->currentTime(), before) << "the pulse started over";
    // The label's object name joins the visual state and the title, so a new title means a new
    // label widget, and the old one can be looked up by its old name.
    EXPECT_EQ(button->labelText()->objectName(), QStringLiteral("connecting-Still connecting"));
    // Checked before the event loop runs again, so the 60 ms fade cannot have finished yet.
    EXPECT_NE(window.findChild<QWidget *>(QStringLiteral("connecting-Connecting...")), nullptr)
        << "the old text fades out before it goes";
    EXPECT_TRUE(test::waitUntil(
        [&] { return window.findChild<QWidget *>(QStringLiteral("connecting-Connecting...")) == nullptr; }));

    // Connected rests at the smallest scale; busy again on a started tunnel pulses.
    button->setInputs(inputs("STARTED", false, true, "Connected"), {});
    EXPECT_FALSE(button->isPulsing());
    EXPECT_DOUBLE_EQ(button->currentScale(), connect_button::kPulseLow);
    button->setInputs(inputs("STARTED", true, false, "Disconnecting..."), {});
    EXPECT_TRUE(button->isPulsing());
    EXPECT_EQ(button->visualState(), State::disconnecting);
    // The status has moved on and busy has dropped, yet the visual state is still disconnecting,
    // so the pulse must carry on.
    button->setInputs(inputs("STOPPING", false, false, "Disconnecting..."), {});
    EXPECT_TRUE(button->isPulsing());
    button->setInputs(inputs("UNKNOWN", false, true, "Disconnected"), {});
    EXPECT_FALSE(button->isPulsing()) << "an unknown state counts as stopped";
}

TEST_F(ConnectionWidgets, TapsOnlyWhileEnabledAndOnlyOnTheDisc) {
    ConnectButton *button = showButton();
    int taps = 0;
    // The callback is set here too, so a count of zero shows that the disabled state stopped the
    // tap and not a missing handler.
    button->setInputs(inputs("STOPPED", false, false, "Disconnected", "Connect"), [&] { ++taps; });
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    EXPECT_EQ(taps, 0) << "a disabled button took a tap";

    button->setInputs(inputs("STOPPED", false, true, "Disconnected", "Connect"), [&] { ++taps; });
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    EXPECT_EQ(taps, 1);
    // The disc has a radius of about 200 around (200, 200). The point (2, 2) is inside the widget
    // but some 280 pixels from the centre.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(taps, 1) << "the corner outside the disc took a tap";

    // The accessible name is the title and the subtitle joined by a full stop and a space.
    EXPECT_EQ(button->accessibleName(), QStringLiteral("Disconnected. Connect"));
    EXPECT_TRUE(button->isEnabled());
    button->setInputs(inputs("STARTING", false, false, "Connecting...", "Connecting..."), [&] { ++taps; });
    EXPECT_FALSE(button->isEnabled());
    // A click from code has no position, so this tests the enabled state alone and not the disc's
    // outline.
    button->click();
    EXPECT_EQ(taps, 1);
}

TEST_F(ConnectionWidgets, DiscFitsTheRoomUpTo430) {
    ConnectButton *button = showButton();
    button->setInputs(inputs("STOPPED", false, true, "Disconnected"), {});
    EXPECT_DOUBLE_EQ(button->targetDiameter(), 400);
    button->setGeometry(0, 0, 600, 500);
    // The target changes at once with the geometry, while the shown diameter is animated towards
    // it and has to be waited for.
    EXPECT_DOUBLE_EQ(button->targetDiameter(), 430);
    EXPECT_TRUE(test::waitUntil([&] { return button->shownDiameter() == 430; }));
    // At rest the disc is drawn at the smallest pulse scale (whole pixels, rounded outwards).
    EXPECT_NEAR(button->poseView()->width(), 430 * connect_button::kPulseLow, 2);
}

// A folder with only the disconnected pose.
struct PoseFolder {
    test::TempDir dir;
    PoseFolder() {
        // Both paths come from picturePath, so the copy has the file name the view looks for. If
        // the copy failed, the resting pose would show the fallback and the test would stop
        // matching.
        QFile::copy(connection_pose::picturePath(connection_pose::defaultAssetFolder(), State::disconnected),
                    connection_pose::picturePath(dir.path(), State::disconnected));
    }
};

// Counts the pixels whose red, green and blue each differ from the colour by less than 24; a
// channel of 100 matches 77 to 123. Alpha is not compared, and an empty image gives 0.
int pixelsNear(const QImage &image, const QColor &colour) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) < 24 && std::abs(c.green() - colour.green()) < 24 &&
                std::abs(c.blue() - colour.blue()) < 24)
                ++n;
        }
    return n;
}

TEST_F(ConnectionWidgets, PoseDecodesAtItsAreaAndFallsBackWhenMissing) {
    PoseFolder folder;
    // The window owns the view, and the window is a fixture member, so the view outlives the
    // folder, which goes at the end of this body.
    auto *view = new ConnectionPoseView(&window, folder.dir.path());
    view->setGeometry(0, 0, 300, 300);
    window.show();
    ASSERT_NE(window.findChild<QWidget *>(QStringLiteral("connection-shared-scene")), nullptr);

    PosePicture *resting = view->currentPicture();
    ASSERT_NE(resting, nullptr);
    EXPECT_EQ(resting->objectName(), QStringLiteral("connection-pose-disconnected"));
    EXPECT_FALSE(resting->showsFallback());
    // The area is 300 less the insets (276 x 263): 276 device pixels, up to 384.
    EXPECT_EQ(resting->decodedAt(), 384);
    EXPECT_EQ(resting->image().size(), QSize(384, 384));

    // The folder has no picture for this state, which is what forces the fallback.
    view->setVisualState(State::connected);
    PosePicture *connected = view->currentPicture();
    EXPECT_EQ(connected->objectName(), QStringLiteral("connection-pose-connected"));
    EXPECT_TRUE(connected->showsFallback());
    EXPECT_EQ(view->leavingCount(), 1) << "the old pose stays while it goes out";
    // Waits for both halves of the switch, the old pose gone and the new one fully in, so that the
    // grab below does not catch a half-faded accent.
    ASSERT_TRUE(test::waitUntil([&] { return view->leavingCount() == 0 && connected->progress() >= 1; }));

    const QImage shot = connected->grab().toImage();
    // A low bar on purpose of the check: it proves the accent is present and says nothing about
    // the mark's shape.
    EXPECT_GT(pixelsNear(shot, connect_button::lookOf(State::connected).accent), 20)
        << "the fallback mark is drawn in the connected accent";
}

TEST_F(ConnectionWidgets, ScenePanelHasTwoColumnsFrom660) {
    auto *zone = new QLabel(QStringLiteral("zone"));
    zone->setObjectName(QStringLiteral("zone-piece"));
    auto *panel = new BrandScenePanel(new QLabel(QStringLiteral("button")), new QLabel(QStringLiteral("status")), zone,
                                      new QLabel(QStringLiteral("route")), new QLabel(QStringLiteral("usage")), &window);
    window.resize(900, 800);
    window.show();
    // The height follows the window and not the panel, whose own geometry is set separately below.
    EXPECT_EQ(panel->connectionBox()->height(), 300) << "0.4 of 800, at most 300";

    panel->setGeometry(0, 0, 659, 700);
    // In one column the card takes the panel's full width. The layout may settle only once events
    // are handled, hence the wait.
    ASSERT_TRUE(test::waitUntil([&] { return panel->sceneCard()->width() == 659; }));
    EXPECT_FALSE(panel->isTwoColumns());
    EXPECT_EQ(panel->statusBox()->parentWidget(), panel) << "one column: the status row under the card";
    // The emphasis moves with the layout: the status box has it in one column and the zone box in
    // two, never both.
    EXPECT_TRUE(panel->statusBox()->isEmphasised());
    EXPECT_FALSE(panel->zoneBox()->isEmphasised());

    panel->setGeometry(0, 0, 660, 700);
    EXPECT_TRUE(panel->isTwoColumns());
    // 6:5 of what the gap of 20 (scaled for this window) leaves.
    const int gap = int(std::lround(ScreenScale::scale(20)));
    // With an unscaled gap of 20, 640 pixels are left and the card gets 640 * 6 / 11, which is 349
    // in whole numbers. The tolerance of 2 allows for the layout's own rounding.
    ASSERT_TRUE(test::waitUntil([&] { return std::abs(panel->sceneCard()->width() - (660 - gap) * 6 / 11) <= 2; }))
        << panel->sceneCard()->width();
    EXPECT_EQ(panel->statusBox()->parentWidget(), panel->sceneCard()) << "two columns: the status row in the card";
    EXPECT_FALSE(panel->statusBox()->isEmphasised());
    EXPECT_TRUE(panel->zoneBox()->isEmphasised());
    // Both positions must be relative to the same parent for this difference to be the gap.
    EXPECT_NEAR(panel->zoneBox()->x() - (panel->sceneCard()->x() + panel->sceneCard()->width()), gap, 1);
    // A widget is visible only if its ancestors are, so this also shows that the panel took the
    // zone into its tree.
    EXPECT_TRUE(zone->isVisible());

    // 0.4 of 400 is 160, which is raised to the lower limit of 200. Only the window is resized, so
    // the box has to react to the window's change by itself.
    window.resize(900, 400);
    EXPECT_TRUE(test::waitUntil([&] { return panel->connectionBox()->height() == 200; }));
}

}  // namespace
}  // namespace orvo
