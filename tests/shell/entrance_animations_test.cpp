#include "app/service/core/timings.h"
#include "app/shell/entrance_animations.h"
#include "tests/support/run_task.h"
#include "tests/support/scoped_timings.h"

#include <QtCore/QVariantAnimation>
#include <QtGui/QImage>
#include <QtGui/QPalette>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

namespace orvo {
namespace {

using namespace std::chrono_literals;

// A page: content on the left, the side panel beside it (its sibling), each a solid colour.
struct Page {
    QWidget page;
    QWidget *content = new QWidget;
    QWidget *side = new QWidget;

    Page() {
        page.setAutoFillBackground(true);
        page.setPalette(QPalette(Qt::white));
        auto *row = new QHBoxLayout(&page);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        for (auto [w, colour] : {std::pair{content, QColor(Qt::blue)}, std::pair{side, QColor(Qt::red)}}) {
            w->setAutoFillBackground(true);
            QPalette p;
            p.setColor(QPalette::Window, colour);
            w->setPalette(p);
            row->addWidget(w);
        }
        page.resize(400, 200);
        page.show();
    }

    // Whether any pixel of the page shows the colour.
    bool shows(const QColor &colour) {
        const QImage image = page.grab().toImage();
        for (int y = 0; y < image.height(); y += 4)
            for (int x = 0; x < image.width(); x += 4)
                if (image.pixelColor(x, y) == colour) return true;
        return false;
    }
};

TEST(EntranceAnimationsTest, ValuesAtTheEdgesOfTheirIntervals) {
    Page p;
    auto *animations = new EntranceAnimations(&p.page);
    animations->setUpShort(p.content);
    QVariantAnimation *entrance = animations->entranceController();
    ASSERT_EQ(entrance->duration(), 500);
    EXPECT_EQ(entrance->state(), QAbstractAnimation::Running);  // started at once
    entrance->pause();

    struct Case {
        int ms;
        qreal fade;
        qreal rise;  // of the content's height
    };
    const Case shortCases[] = {{0, 0, 0.2}, {100, -1, 0.2}, {300, 1, -1}, {400, 1, 0}};
    for (const Case &c : shortCases) {
        SCOPED_TRACE(c.ms);
        entrance->setCurrentTime(c.ms);
        auto *effect = qobject_cast<EntranceEffect *>(p.content->graphicsEffect());
        ASSERT_TRUE(effect);
        if (c.fade >= 0) {
            EXPECT_DOUBLE_EQ(effect->opacity(), c.fade);
        }
        if (c.rise >= 0) {
            EXPECT_NEAR(effect->shift().y(), c.rise, 1e-9);
        }
        EXPECT_DOUBLE_EQ(effect->opacity(), animations->entranceFade());
    }
    // Just before the ends of the intervals the values are not there yet.
    entrance->setCurrentTime(290);
    EXPECT_LT(animations->entranceFade(), 1);
    entrance->setCurrentTime(390);
    EXPECT_GT(animations->entranceRise().y(), 0);

    // The long fade is over at 0.6 of 800 ms, and nothing rises.
    animations->setUpLong(p.content);
    entrance = animations->entranceController();
    ASSERT_EQ(entrance->duration(), 800);
    entrance->pause();
    entrance->setCurrentTime(470);
    EXPECT_LT(animations->entranceFade(), 1);
    entrance->setCurrentTime(480);
    EXPECT_DOUBLE_EQ(animations->entranceFade(), 1);
    entrance->setCurrentTime(100);
    EXPECT_EQ(animations->entranceRise(), QPointF(0, 0));
    EXPECT_GT(animations->entranceFade(), 0);

    // The curves themselves: ease out cubic is further along than ease out early on.
    EXPECT_GT(EntranceAnimations::easeOutCubic(0.3), EntranceAnimations::easeOut(0.3));
    EXPECT_DOUBLE_EQ(EntranceAnimations::easeOut(1), 1);
}

TEST(EntranceAnimationsTest, ASidePanelStaysOutUntilThePageRunsItIn) {
    test::ScopedTimings timings{Timings::current()};
    timings.timings().entranceShort = 30ms;
    timings.timings().entranceSidePanel = 30ms;
    Page p;
    auto *animations = new EntranceAnimations(&p.page);
    animations->initRegisterPageAnimations(p.content, p.side);

    // The content comes in by itself and then drops its effect.
    ASSERT_TRUE(test::waitUntil([&] { return p.content->graphicsEffect() == nullptr; }, 2s));
    EXPECT_TRUE(p.shows(Qt::blue));

    // The side panel was never started: transparent, one width to the right.
    auto *effect = qobject_cast<EntranceEffect *>(p.side->graphicsEffect());
    ASSERT_TRUE(effect);
    EXPECT_EQ(animations->sideController()->state(), QAbstractAnimation::Stopped);
    EXPECT_EQ(effect->opacity(), 0);
    EXPECT_EQ(effect->shift(), QPointF(1, 0));
    EXPECT_FALSE(p.shows(Qt::red));

    // Halfway it is partly in from the right; at the end fully in place.
    animations->sideController()->setCurrentTime(15);
    EXPECT_GT(effect->shift().x(), 0);
    EXPECT_LT(effect->shift().x(), 1);
    animations->startSidePanel();
    ASSERT_TRUE(test::waitUntil([&] { return animations->sideController()->state() == QAbstractAnimation::Stopped; }, 2s));
    EXPECT_EQ(effect->opacity(), 1);
    EXPECT_EQ(effect->shift(), QPointF(0, 0));
    EXPECT_TRUE(p.shows(Qt::red));
}

}  // namespace
}  // namespace orvo
