/*
 * Checks how an ActionButton answers mouse and keyboard presses and what it paints while loading
 * or disabled. The fixture puts one button on a page and notes, at each press callback, how many
 * haptics had fired by then, so a single list shows both the number of presses and their order
 * against the haptics. The tests switch loading and enabled on that same button and compare
 * counts, fill and grabbed pictures.
 */
#include "app/shell/action_button.h"
#include "app/shell/loading_spinner.h"
#include "app/shell/kit_support.h"
#include "app/shell/theme.h"
#include "tests/shell/kit_window.h"
#include "tests/support/recording_haptics.h"

#include <QtCore/QVariantAnimation>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace orvo {
namespace {

struct ActionButtonTest : ::testing::Test, test::KitWindow {
    test::RecordingHaptics haptics;
    ActionButton *button = nullptr;
    QList<int> hapticsAtPress;  // haptics fired before each onPressed

    void SetUp() override {
        button = new ActionButton(QStringLiteral("Sign In"), 56, page);
        button->setOnPressed([this] { hapticsAtPress << int(haptics.fired.size()); });
        button->resize(300, button->height());
        button->show();
        QCoreApplication::processEvents();
    }
    void pressEveryWay() {
        QTest::mouseClick(button, Qt::LeftButton);
        button->setFocus();
        QTest::keyClick(button, Qt::Key_Space);
    }
};

TEST_F(ActionButtonTest, APressFiresTheSelectionHapticFirstLoadingAndDisabledIgnoreIt) {
    pressEveryWay();
    // The callback saw one haptic at the click and two at the key press; a callback run ahead of
    // its haptic would have given {0, 1}.
    EXPECT_EQ(hapticsAtPress, (QList<int>{1, 2}));
    ASSERT_EQ(haptics.fired.size(), 2);
    EXPECT_EQ(haptics.fired[0].first, HapticKind::selection);
    EXPECT_EQ(button->fill(), kitTheme(button).scheme.primary);

    struct Case {
        const char *name;
        bool loading, enabled;
    };
    for (const Case &c : {Case{"loading", true, true}, Case{"disabled", false, false}, Case{"both", true, false}}) {
        SCOPED_TRACE(c.name);
        button->setLoading(c.loading);
        button->setEnabled(c.enabled);
        pressEveryWay();
        EXPECT_EQ(hapticsAtPress.size(), 2);
        EXPECT_EQ(haptics.fired.size(), 2);
        // The two states don't add up: with both set the opacity is still 0.5, not 0.25.
        EXPECT_EQ(button->fill(), withOpacity(kitTheme(button).scheme.primary, 0.5));
    }
    button->setLoading(false);
    button->setEnabled(true);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(hapticsAtPress.size(), 3);
}

// Loading shows the progress circle alone: the label makes no difference to the picture.
// Disabled keeps the label.
TEST_F(ActionButtonTest, LoadingShowsOnlyTheProgressCircle) {
    auto picture = [this](const QString &label) {
        button->setText(label);
        QVariantAnimation *turn = button->spinner()->animation();
        // Both grabs must show the same frame, so the turn is held and set to 100 ms. Qt warns
        // when a stopped animation is paused, hence the check.
        if (turn->state() == QAbstractAnimation::Running) turn->pause();
        turn->setCurrentTime(100);
        return button->grab().toImage();
    };
    EXPECT_NE(picture("A"), picture("Something else"));
    button->setEnabled(false);
    EXPECT_NE(picture("A"), picture("Something else"));

    button->setEnabled(true);
    button->setLoading(true);
    EXPECT_TRUE(button->spinner()->isVisible());
    EXPECT_EQ(picture("A"), picture("Something else"));
    EXPECT_EQ(button->spinner()->geometry().center(), button->rect().center());

    button->setLoading(false);
    EXPECT_FALSE(button->spinner()->isVisible());
}

}  // namespace
}  // namespace orvo
