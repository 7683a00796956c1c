#include "app/l10n/localization_scope.h"
#include "app/service/core/shared_result.h"
#include "app/service/core/timings.h"
#include "app/shell/pull_to_refresh.h"
#include "app/shell/screen_scale.h"
#include "app/shell/theme.h"
#include "tests/support/log_capture.h"
#include "tests/support/run_task.h"
#include "tests/support/scoped_timings.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPointingDevice>
#include <QtGui/QTouchEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace orvo {
namespace {

using namespace std::chrono_literals;

// A touch screen of its own, so its points are pointers apart from the mouse.
const QPointingDevice *touchScreen() {
    static const auto *device =
        new QPointingDevice(QStringLiteral("test touch screen"), 4242, QInputDevice::DeviceType::TouchScreen,
                            QPointingDevice::PointerType::Finger, QInputDevice::Capability::Position, 10, 0);
    return device;
}

// A list that takes touch itself (as a kinetic one does), so its viewport hears a
// finger's every move, not just its first touch.
class TouchList : public QScrollArea {
protected:
    bool viewportEvent(QEvent *event) override {
        switch (event->type()) {
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
            event->accept();
            return true;
        default:
            return QScrollArea::viewportEvent(event);
        }
    }
};

// A tall list in a scroll area, wrapped, with a refresh that runs until the test lets it
// end (or fail).
struct PullFixture : ::testing::Test {
    test::ScopedTimings timings{Timings::current()};
    LocalizationScope scope;  // offered to the view by the tests that read its texts
    QScrollArea *area = new TouchList;
    std::unique_ptr<PullToRefresh> view;
    SharedResult<bool> release;  // settles the running refresh: true ends it, false fails it
    int refreshes = 0;
    int refreshesEnded = 0;  // the refresh action went on past its wait

    void SetUp() override {
        timings.timings().pullReturn = 30ms;
        timings.timings().pullSpin = 60ms;
        auto *content = new QWidget;
        content->setMinimumHeight(3000);
        area->setWidget(content);
        area->setWidgetResizable(true);
        view = std::make_unique<PullToRefresh>(area, [this]() -> QCoro::Task<void> {
            ++refreshes;
            const auto gate = release;
            const auto ok = co_await gate.wait();
            ++refreshesEnded;
            if (!ok.value_or(false)) throw std::runtime_error("notices unavailable");
        });
        view->resize(400, 600);
        ScreenScale::init(view.get());
        view->show();
    }

    QWidget *viewport() const { return area->viewport(); }

    void mouse(QEvent::Type type, qreal y, Qt::MouseButtons held = Qt::LeftButton) {
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, QPointF(40, y), QPointF(40, y), button, held, Qt::NoModifier);
        QApplication::sendEvent(viewport(), &event);
    }
    void press(qreal y) { mouse(QEvent::MouseButtonPress, y); }
    void move(qreal y) { mouse(QEvent::MouseMove, y); }
    void up(qreal y) { mouse(QEvent::MouseButtonRelease, y, Qt::NoButton); }

    void touch(QEvent::Type type, QList<QEventPoint> points) {
        QTouchEvent event(type, touchScreen(), Qt::NoModifier, points);
        QApplication::sendEvent(viewport(), &event);
    }
    static QEventPoint finger(int id, QEventPoint::State state, qreal y) {
        return QEventPoint(id, state, QPointF(60, y), QPointF(60, y));
    }

    // Presses at 100 and moves 11 down, which starts the pull's count at 111.
    void startPull() {
        press(100);
        move(111);
        ASSERT_TRUE(view->isDragging());
        ASSERT_EQ(view->pull(), 0);
    }
    bool settledAt(qreal pull) {
        return test::waitUntil([&] { return view->pull() == pull && !view->isRefreshing(); }, 3s);
    }
};

TEST_F(PullFixture, ThePullCountsFromTheStartAndRefreshesFromTheTrigger) {
    // Ten pixels are no drag at all, whatever comes after the release.
    press(100);
    move(110);
    EXPECT_FALSE(view->isDragging());
    up(110);
    EXPECT_EQ(view->pull(), 0);

    struct Case {
        const char *name;
        qreal travel;  // beyond the start of the count
        qreal pull;
        bool refreshes;
    };
    const Case cases[] = {
        {"half the travel, just short", 239, 119.5, false},
        {"exactly the trigger", 240, 120, true},
        {"held at the most", 500, 160, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        refreshes = 0;
        release = SharedResult<bool>();
        startPull();
        move(111 + c.travel);
        EXPECT_DOUBLE_EQ(view->pull(), c.pull);
        EXPECT_EQ(view->child()->y(), qRound(c.pull));  // the list moves down with it
        // Moving back above the start leaves the pull until the release.
        move(50);
        EXPECT_DOUBLE_EQ(view->pull(), c.pull);
        up(50);
        EXPECT_EQ(refreshes, c.refreshes ? 1 : 0);
        EXPECT_EQ(view->isRefreshing(), c.refreshes);
        if (c.refreshes) {
            // Held at 100 and spinning while the refresh runs; pointers are ignored.
            ASSERT_TRUE(test::waitUntil([&] { return view->pull() == 100; }, 3s));
            ASSERT_TRUE(test::waitUntil([&] { return view->spinValue() > 0; }, 3s));
            EXPECT_TRUE(view->isSpinning());
            press(100);
            move(400);
            up(400);
            EXPECT_EQ(refreshes, 1);
            EXPECT_EQ(view->pull(), 100);
            release.set(true);
        }
        ASSERT_TRUE(settledAt(0));
        EXPECT_FALSE(view->isSpinning());
        EXPECT_EQ(view->child()->y(), 0);
    }
}

TEST_F(PullFixture, OnlyTheFirstPressedPointerPulls) {
    // A finger pulls like the mouse.
    touch(QEvent::TouchBegin, {finger(1, QEventPoint::State::Pressed, 100)});
    touch(QEvent::TouchUpdate, {finger(1, QEventPoint::State::Updated, 120)});
    touch(QEvent::TouchUpdate, {finger(1, QEventPoint::State::Updated, 180)});
    EXPECT_DOUBLE_EQ(view->pull(), 30);

    // A second finger neither moves the pull nor ends the drag.
    touch(QEvent::TouchUpdate,
          {finger(1, QEventPoint::State::Stationary, 180), finger(2, QEventPoint::State::Pressed, 100)});
    touch(QEvent::TouchUpdate,
          {finger(1, QEventPoint::State::Stationary, 180), finger(2, QEventPoint::State::Updated, 600)});
    touch(QEvent::TouchUpdate,
          {finger(1, QEventPoint::State::Stationary, 180), finger(2, QEventPoint::State::Released, 600)});
    EXPECT_DOUBLE_EQ(view->pull(), 30);
    EXPECT_TRUE(view->isDragging());
    // Nor does the mouse.
    press(100);
    move(500);
    up(500);
    EXPECT_DOUBLE_EQ(view->pull(), 30);

    touch(QEvent::TouchEnd, {finger(1, QEventPoint::State::Released, 180)});
    EXPECT_FALSE(view->isDragging());
    ASSERT_TRUE(settledAt(0));
    EXPECT_EQ(refreshes, 0);

    // A cancelled touch springs back without a refresh, however far it went.
    touch(QEvent::TouchBegin, {finger(3, QEventPoint::State::Pressed, 100)});
    touch(QEvent::TouchUpdate, {finger(3, QEventPoint::State::Updated, 111)});
    touch(QEvent::TouchUpdate, {finger(3, QEventPoint::State::Updated, 450)});
    EXPECT_DOUBLE_EQ(view->pull(), 160);
    touch(QEvent::TouchCancel, {});
    ASSERT_TRUE(settledAt(0));
    EXPECT_EQ(refreshes, 0);

    // A touch that nobody takes goes on as mouse events Qt makes of it: the same finger.
    touch(QEvent::TouchBegin, {finger(4, QEventPoint::State::Pressed, 100)});
    const auto synthesized = [this](QEvent::Type type, qreal y, Qt::MouseButtons held) {
        QMouseEvent event(type, QPointF(60, y), QPointF(60, y), QPointF(60, y),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held, Qt::NoModifier,
                          Qt::MouseEventSynthesizedByQt, touchScreen());
        QApplication::sendEvent(viewport(), &event);
    };
    synthesized(QEvent::MouseButtonPress, 100, Qt::LeftButton);
    synthesized(QEvent::MouseMove, 111, Qt::LeftButton);
    synthesized(QEvent::MouseMove, 171, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(view->pull(), 30);
    synthesized(QEvent::MouseButtonRelease, 171, Qt::NoButton);
    EXPECT_FALSE(view->isDragging());
    ASSERT_TRUE(settledAt(0));
}

TEST_F(PullFixture, AScrolledDownListScrollsInsteadOfPulling) {
    area->verticalScrollBar()->setValue(200);
    EXPECT_FALSE(view->atTop());
    press(100);
    move(500);
    EXPECT_FALSE(view->isDragging());
    up(500);
    EXPECT_EQ(view->pull(), 0);
    EXPECT_EQ(refreshes, 0);

    // Back at the top, the same drag pulls; a drag that began scrolled down starts
    // counting once the list reaches the top.
    press(100);
    move(300);
    EXPECT_FALSE(view->isDragging());
    area->verticalScrollBar()->setValue(0);
    EXPECT_TRUE(view->atTop());
    move(320);
    EXPECT_TRUE(view->isDragging());
    move(420);
    EXPECT_DOUBLE_EQ(view->pull(), 50);
    up(420);
    ASSERT_TRUE(settledAt(0));
}

TEST_F(PullFixture, TheIndicatorGrowsWithThePullAndNamesTheNextStep) {
    using pull_to_refresh::Hint;
    using pull_to_refresh::indicatorLook;
    const ColorScheme scheme = ColorScheme::light();
    const qreal circle = 56, text = 80;
    struct Case {
        qreal pull;
        bool refreshing;
        bool visible, circle;
        Hint hint;
    };
    const Case cases[] = {
        {29.9, false, false, false, Hint::none},
        {30, false, true, false, Hint::none},
        {56, false, true, true, Hint::none},
        {79.9, false, true, true, Hint::none},
        {80, false, true, true, Hint::pull},
        {119.9, false, true, true, Hint::pull},
        {120, false, true, true, Hint::release},
        {160, false, true, true, Hint::release},
        {100, true, true, true, Hint::refreshing},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pull);
        const auto look = indicatorLook(c.pull, c.refreshing, 0.25, scheme, circle, text);
        EXPECT_EQ(look.visible, c.visible);
        EXPECT_EQ(look.circle, c.circle);
        EXPECT_EQ(look.hint, c.hint);
    }
    // The logo grows and turns with the pull; while refreshing it is whole and spins.
    const auto half = indicatorLook(60, false, 0, scheme, circle, text);
    EXPECT_DOUBLE_EQ(half.logoScale, 0.75);
    EXPECT_DOUBLE_EQ(half.logoRotation, 0.25);
    const auto spinning = indicatorLook(100, true, 0.25, scheme, circle, text);
    EXPECT_DOUBLE_EQ(spinning.logoScale, 1.0);
    EXPECT_NEAR(spinning.logoRotation, 1.5708, 1e-4);
    EXPECT_EQ(spinning.circleOpacity, 1.0);
    // Released, the hint is the accent; before, a muted black on light.
    EXPECT_EQ(indicatorLook(120, false, 0, scheme, circle, text).hintColour, scheme.tertiary);
    EXPECT_EQ(indicatorLook(90, false, 0, scheme, circle, text).hintColour, withOpacity(Qt::black, 0.54));

    // A real drag reads the same at the trigger, in the language of the scope above.
    view->setProperty("localizationScope", QVariant::fromValue<QObject *>(&scope));
    startPull();
    move(111 + 239);
    EXPECT_EQ(view->look().hintText, QStringLiteral("Pull to refresh"));
    move(111 + 240);
    EXPECT_EQ(view->look().hintText, QStringLiteral("Release to refresh"));
    move(111 + 239);  // back a pixel, short again
    EXPECT_EQ(view->look().hintText, QStringLiteral("Pull to refresh"));
    // The hints stay English in every language.
    ASSERT_TRUE(scope.setLocale(Locale(QStringLiteral("ar"))));
    EXPECT_EQ(view->look().hintText, QStringLiteral("Pull to refresh"));
}

TEST_F(PullFixture, AFailingRefreshStillEndsAndIsLogged) {
    test::LogCapture log;
    startPull();
    move(111 + 300);
    up(411);
    ASSERT_TRUE(view->isRefreshing());
    ASSERT_TRUE(test::waitUntil([&] { return view->isSpinning(); }, 3s));
    release.set(false);
    ASSERT_TRUE(settledAt(0));
    EXPECT_FALSE(view->isSpinning());
    EXPECT_EQ(view->spinValue(), 0);
    EXPECT_TRUE(log.contains(QStringLiteral("[PullToRefresh] background task failed: notices unavailable")))
        << log.all().toStdString();

    // Awaited directly, the error reaches the caller after the clean-up.
    release = SharedResult<bool>();
    QTimer::singleShot(20ms, [this] { release.set(false); });
    const auto outcome = test::runTask([](PullToRefresh *v) -> QCoro::Task<QString> {
        try {
            co_await v->refresh();
        } catch (const std::exception &e) {
            QString seen = QString::fromUtf8(e.what());
            if (v->isRefreshing()) seen += QStringLiteral(" while refreshing");
            if (v->pull() != 0) seen += QStringLiteral(" still pulled");
            co_return seen;
        }
        co_return QStringLiteral("no error");
    }(view.get()));
    EXPECT_EQ(outcome, QStringLiteral("notices unavailable"));
}

// The refresh runs on to its end, touching nothing of the view; a failure is still
// reported, which also shows that the refresh got past its clean-up.
TEST_F(PullFixture, TheViewMayGoWhileItRefreshes) {
    for (const bool ok : {true, false}) {
        SCOPED_TRACE(ok);
        if (!view) {  // the view of the case before went: a new one
            area = new TouchList;
            SetUp();
        }
        refreshes = refreshesEnded = 0;
        release = SharedResult<bool>();
        test::LogCapture log;
        startPull();
        move(111 + 300);
        up(411);
        ASSERT_TRUE(view->isRefreshing());
        view.reset();  // the wrapped list goes with it
        area = nullptr;
        release.set(ok);
        test::settle(100ms);
        EXPECT_EQ(refreshes, 1);
        EXPECT_EQ(refreshesEnded, 1);
        EXPECT_EQ(log.contains(QStringLiteral("[PullToRefresh] background task failed: notices unavailable")), !ok)
            << log.all().toStdString();
    }
}

}  // namespace
}  // namespace orvo
