#include "app/shell/clamped_scroll_physics.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QScroller>

#include <gtest/gtest.h>

namespace orvo {
namespace {

using std::chrono::milliseconds;

TEST(ClampedScrollPhysicsTest, FlingRule) {
    // A view that scrolls from 0 to 500; the steady slow-down is 2000 px/s^2, so a fling
    // of v reaches v^2 / 4000 and lasts v / 2000 s unless an edge stops it first.
    struct Case {
        const char *name;
        qreal position;
        qreal velocity;
        qreal devicePixelRatio;
        std::optional<Fling> fling;
    };
    const Case cases[] = {
        {"slow", 250, 19, 1, std::nullopt},
        {"slow on a denser screen still moves", 250, 15, 2, Fling{250, 15, 250 + 0.05625, milliseconds(8)}},
        {"at the top flung up", 0, -1000, 1, std::nullopt},
        {"above the top flung up", -3, -1000, 1, std::nullopt},
        {"at the top flung down", 0, 800, 1, Fling{0, 800, 160, milliseconds(400)}},
        {"at the end flung down", 500, 1000, 1, std::nullopt},
        {"at the end flung up", 500, -800, 1, Fling{500, -800, 340, milliseconds(400)}},
        {"in the middle", 250, 800, 1, Fling{250, 800, 410, milliseconds(400)}},
        {"in the middle flung up", 250, -800, 1, Fling{250, -800, 90, milliseconds(400)}},
        // Would reach 1000 further: stops at the end, after (2000 - sqrt(2000^2 - 2 x 2000 x 250)) / 2000 s.
        {"in the middle, stopped by the end", 250, 2000, 1, Fling{250, 2000, 500, milliseconds(134)}},
    };
    const ClampedScrollPhysics physics;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto fling = physics.fling(FlingStart{c.position, c.velocity, 0, 500, c.devicePixelRatio});
        ASSERT_EQ(fling.has_value(), c.fling.has_value());
        if (!fling) continue;
        EXPECT_EQ(fling->from, c.fling->from);
        EXPECT_EQ(fling->velocity, c.fling->velocity);
        EXPECT_NEAR(fling->to, c.fling->to, 1e-9);
        EXPECT_EQ(fling->duration, c.fling->duration);
    }
}

TEST(ClampedScrollPhysicsTest, AParentDecides) {
    struct Always : ScrollPhysics {
        std::optional<Fling> fling(const FlingStart &s) const override {
            return Fling{s.position, s.velocity, 42, milliseconds(1)};
        }
    };
    const auto ancestor = std::make_shared<Always>();
    const auto applied = ClampedScrollPhysics().applyTo(ancestor);
    EXPECT_EQ(applied->parent(), ancestor);
    // At the top flung up, which alone would not move.
    const auto fling = applied->fling(FlingStart{0, -1000, 0, 500});
    ASSERT_TRUE(fling);
    EXPECT_EQ(fling->to, 42);
}

// A touch fling on an installed area ends where the rule says, not where the scroller's
// own slow-down would take it.
TEST(ClampedScrollPhysicsTest, TouchFlingsFollowTheRule) {
    QScrollArea area;
    auto *content = new QWidget;
    content->setFixedSize(200, 3000);
    area.setWidget(content);
    area.resize(220, 300);
    area.show();
    QScroller *scroller = QScroller::scroller(area.viewport());
    // Heard before the installed rule acts: the start of the fling it sees.
    std::optional<Fling> expected;
    QObject::connect(scroller, &QScroller::stateChanged, &area, [&](QScroller::State state) {
        if (state != QScroller::Scrolling || expected) return;
        const QScrollBar *bar = area.verticalScrollBar();
        const qreal pixelsPerMetre = area.screen()->physicalDotsPerInchY() / 0.0254;
        expected = ClampedScrollPhysics().fling(FlingStart{qreal(bar->value()), scroller->velocity().y() * pixelsPerMetre,
                                                           qreal(bar->minimum()), qreal(bar->maximum()),
                                                           area.devicePixelRatioF()});
    });
    ClampedScrollPhysics::install(&area);
    const QScrollerProperties properties = scroller->scrollerProperties();
    EXPECT_EQ(properties.scrollMetric(QScrollerProperties::VerticalOvershootPolicy).value<QScrollerProperties::OvershootPolicy>(),
              QScrollerProperties::OvershootAlwaysOff);

    area.verticalScrollBar()->setValue(1000);
    // A quick upward swipe: the content follows the finger, the offset grows.
    qint64 t = 1000;
    scroller->handleInput(QScroller::InputPress, QPointF(100, 250), t);
    for (int y = 230; y >= 50; y -= 20) scroller->handleInput(QScroller::InputMove, QPointF(100, y), t += 10);
    scroller->handleInput(QScroller::InputRelease, QPointF(100, 50), t += 10);
    ASSERT_TRUE(expected) << "no fling began";
    // The finger moved 2000 px/s; the scroller smooths that a little.
    EXPECT_GT(expected->velocity, 1000);
    EXPECT_LT(expected->velocity, 3000);
    EXPECT_EQ(scroller->state(), QScroller::Scrolling);
    EXPECT_NEAR(scroller->finalPosition().y(), expected->to, 1.0);
}

}  // namespace
}  // namespace orvo
