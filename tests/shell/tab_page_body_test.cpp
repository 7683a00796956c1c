#include "app/shell/section_stack.h"
#include "app/shell/tab_page_body.h"
#include "app/shell/theme.h"
#include "tests/support/run_task.h"
#include "tests/support/scoped_timings.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include <gtest/gtest.h>

namespace orvo {
namespace {

QCoro::Task<void> nothing() { co_return; }

SectionStack *content(int height) {
    auto *block = new QWidget;
    block->setFixedHeight(height);
    return new SectionStack({block}, 16);
}

// The side padding switches at an available width of 760; the content is centred and
// never wider than 1180.
TEST(TabPageBodyTest, PaddingByWidthAndTheWidestContent) {
    struct Case {
        int width;
        QRect child;
    };
    const Case cases[] = {
        {759, QRect(16, 16, 759 - 32, 100)},
        {760, QRect(28, 16, 760 - 56, 100)},
        {1236, QRect(28, 16, 1180, 100)},
        {1500, QRect(28 + (1500 - 56 - 1180) / 2, 16, 1180, 100)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.width);
        TabPageBody body(content(100), [] { return nothing(); });
        body.resize(c.width, 600);
        body.show();
        QCoreApplication::processEvents();
        EXPECT_EQ(body.child()->geometry(), c.child);
    }
}

// Tall content scrolls, and its end keeps 24 below it; the width the padding follows
// is the body's, not the one the scroll bar leaves.
TEST(TabPageBodyTest, TallContentScrollsToItsBottomPadding) {
    TabPageBody body(content(2000), [] { return nothing(); });
    body.resize(760, 600);
    body.show();
    QCoreApplication::processEvents();
    QWidget *inner = body.scrollArea()->widget();
    EXPECT_EQ(inner->height(), 16 + 2000 + 24);
    EXPECT_EQ(body.child()->x(), 28);
    EXPECT_GT(body.scrollArea()->verticalScrollBar()->maximum(), 0);
}

TEST(TabPageBodyTest, ARefreshRunsTheAction) {
    test::ScopedTimings fast(0.01);
    int runs = 0;
    TabPageBody body(content(10), [&runs]() -> QCoro::Task<void> {
        ++runs;
        co_return;
    });
    body.resize(400, 300);
    ASSERT_TRUE(test::runTask(body.pullToRefresh()->refresh()));
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(body.pullToRefresh()->isRefreshing());
}

}  // namespace
}  // namespace orvo
