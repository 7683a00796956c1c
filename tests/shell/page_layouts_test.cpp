#include "app/shell/elided_label.h"
#include "app/shell/kit_support.h"
#include "app/shell/logo_header.h"
#include "app/shell/page_scaffold.h"
#include "app/shell/responsive_pair.h"
#include "app/shell/screen_scale.h"
#include "app/shell/section_stack.h"
#include "app/shell/split_page_layout.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include <gtest/gtest.h>

namespace orvo {
namespace {

// A block of a fixed height that takes any width.
QWidget *block(int height) {
    auto *w = new QWidget;
    w->setFixedHeight(height);
    w->setMinimumWidth(0);
    return w;
}

// Text-like: the narrower, the taller.
class Wrapping : public QWidget {
public:
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return 60000 / std::max(1, width); }
    QSize sizeHint() const override { return {100, 600}; }
};

// Shows the widget at this width and the height it needs for it, laid out.
void layOut(QWidget &w, int width) {
    w.resize(width, w.hasHeightForWidth() ? w.heightForWidth(width) : w.sizeHint().height());
    w.show();
    QCoreApplication::processEvents();
}

TEST(SectionStackTest, GapsOnlyBetweenChildren) {
    {
        SectionStack one({block(40)}, 16);
        layOut(one, 300);
        const QWidget *only = one.sections().at(0);
        EXPECT_EQ(only->geometry(), QRect(0, 0, 300, 40));
        EXPECT_EQ(one.sizeHint().height(), 40);  // no gap before or after it
    }
    SectionStack three({block(40), block(30), block(20)}, 12);
    layOut(three, 300);
    const auto children = three.sections();
    EXPECT_EQ(children[0]->geometry(), QRect(0, 0, 300, 40));
    EXPECT_EQ(children[1]->geometry(), QRect(0, 52, 300, 30));
    EXPECT_EQ(children[2]->geometry(), QRect(0, 94, 300, 20));
    EXPECT_EQ(three.sizeHint().height(), 114);

    // A hidden child leaves neither room nor a gap; extra height stays below the last.
    children[1]->hide();
    three.resize(300, 400);
    QCoreApplication::processEvents();
    EXPECT_EQ(children[2]->geometry(), QRect(0, 52, 300, 20));
}

// The side view of a split page goes beside the main one from 1060 wide.
TEST(SplitPageLayoutTest, StacksBelow1060AndSharesSevenToThreeFromIt) {
    QWidget *header = block(50);
    QWidget *main = block(300);
    QWidget *side = block(120);
    SplitPageLayout page(main, side, header);

    layOut(page, 1059);
    EXPECT_TRUE(page.pair()->isStacked());
    EXPECT_EQ(header->geometry(), QRect(0, 0, 1059, 50));
    EXPECT_EQ(page.pair()->geometry().top(), 66);
    EXPECT_EQ(main->geometry(), QRect(0, 0, 1059, 300));
    EXPECT_EQ(side->geometry(), QRect(0, 316, 1059, 120));
    EXPECT_EQ(page.height(), 66 + 300 + 16 + 120);

    layOut(page, 1060);
    EXPECT_FALSE(page.pair()->isStacked());
    // (1060 - 20) shared 7 : 3; both at the top, the row as high as the taller.
    EXPECT_EQ(main->geometry(), QRect(0, 0, 728, 300));
    EXPECT_EQ(side->geometry(), QRect(748, 0, 312, 120));
    EXPECT_EQ(page.pair()->height(), 300);
    EXPECT_EQ(page.height(), 66 + 300);
}

TEST(ResponsivePairTest, RightToLeftPutsTheFirstAtTheRight) {
    QWidget *first = block(80);
    QWidget *second = block(60);
    ResponsivePair pair(first, second, 5, 6, 680);
    pair.setLayoutDirection(Qt::RightToLeft);
    layOut(pair, 700);
    EXPECT_EQ(first->geometry(), QRect(700 - 309, 0, 309, 80));  // 680 x 5 / 11
    EXPECT_EQ(second->geometry(), QRect(0, 0, 371, 60));

    // A view whose height follows its width gets the height of the width it is given.
    ResponsivePair wrapped(new Wrapping, block(10), 1, 1, 680);
    layOut(wrapped, 600);
    EXPECT_EQ(wrapped.first()->geometry(), QRect(0, 0, 600, 100));
    EXPECT_EQ(wrapped.second()->geometry(), QRect(0, 116, 600, 10));
    layOut(wrapped, 700);
    EXPECT_EQ(wrapped.first()->geometry(), QRect(0, 0, 340, 176));
    EXPECT_EQ(wrapped.height(), 176);
}

// A card whose text wraps: as tall as its area needs at a width, and at its narrowest
// (100 wide) as tall as it ever gets.
class WrappingCard : public QWidget {
public:
    explicit WrappingCard(int area) : area_(area) {}
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return area_ / std::max(1, width); }
    QSize sizeHint() const override { return {300, heightForWidth(300)}; }
    QSize minimumSizeHint() const override { return {100, heightForWidth(100)}; }

private:
    int area_;
};

// A scroll page of two such cards side by side shows a bar exactly when the page, at the
// view's width, is taller than the view, and then scrolls to its end, not over the room
// the cards would take at their narrowest.
TEST(SeeThroughScrollTest, ABarExactlyWhenThePageAtTheViewsWidthIsTaller) {
    const struct {
        QSize size;
        int area;
        bool scrolls;
    } cases[] = {
        {{836, 517}, 80'000, false},   // about 200 high where its narrowest form is 800
        {{1280, 800}, 80'000, false},
        {{836, 517}, 600'000, true},   // about 1470 high
        {{1280, 800}, 600'000, true},  // about 950 high
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.size.width() << "x" << c.size.height() << " area " << c.area);
        QWidget window;
        window.resize(c.size);
        auto *page = new QWidget;
        auto *column = new QVBoxLayout(page);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(new ResponsivePair(new WrappingCard(c.area), new WrappingCard(c.area), 1, 1, 500));
        column->addStretch(1);
        QScrollArea *scroll = seeThroughScroll(page, &window);
        scroll->setGeometry(window.rect());
        window.show();
        QCoreApplication::processEvents();
        QScrollBar *bar = scroll->verticalScrollBar();
        EXPECT_EQ(bar->isVisible(), c.scrolls);
        const int viewport = scroll->viewport()->height();
        EXPECT_EQ(bar->maximum(), std::max(0, page->heightForWidth(scroll->viewport()->width()) - viewport));
    }
}

TEST(PageScaffoldTest, DecorationsHangOffTheCorners) {
    // A desktop window 1440 wide scales 1 : 1.
    const ScreenMetrics desktop(1440, 900);
    const auto d = PageScaffold::decorationsFor(desktop, QSizeF(1440, 900));
    EXPECT_EQ(d.emblem, QRectF(1440 + 68 - 260, -78, 260, 260));
    EXPECT_EQ(d.ringDiameters, (std::array<qreal, 3>{248, 176, 104}));
    EXPECT_EQ(d.circle, QRectF(-105, 112, 180, 180));
    EXPECT_NEAR(d.ringStroke, 1.2, 1e-9);
    EXPECT_EQ(d.circleStroke, 2);

    // A desktop 0.9 as wide: every length at 0.9; the emblem still hangs 68 (scaled) past the right.
    const ScreenMetrics narrower(1296, 900);
    const auto small = PageScaffold::decorationsFor(narrower, QSizeF(1296, 900));
    EXPECT_EQ(small.emblem, QRectF(1296 + 61.2 - 234, -70.2, 234, 234));

    // Right to left, the page is a mirror image: the emblem hangs 68 past the left edge and
    // the circle 105 past the right; sizes and heights stay.
    const auto mirrored = PageScaffold::decorationsFor(desktop, QSizeF(1440, 900), Qt::RightToLeft);
    EXPECT_EQ(mirrored.emblem, QRectF(-68, -78, 260, 260));
    EXPECT_EQ(mirrored.circle, QRectF(1440 + 105 - 180, 112, 180, 180));
    EXPECT_EQ(mirrored.ringDiameters, d.ringDiameters);

    // The wash over a white page: primary at 6.5 % laid over white; the middle is the page.
    const auto wash = PageScaffold::washColours(QColor(0, 0, 200), QColor(0, 200, 0), Qt::white, false);
    EXPECT_EQ(wash[0].red(), 238);  // 255 x (1 - 0.065)
    EXPECT_EQ(wash[0].blue(), 251);
    EXPECT_EQ(wash[0].alpha(), 255);
    EXPECT_EQ(wash[1], QColor(Qt::white));
    EXPECT_EQ(PageScaffold::washColours(Qt::blue, Qt::green, Qt::black, true)[2].green(), 15);  // 6 % in dark
}

TEST(PageScaffoldTest, TheEmblemFollowsTheLayoutDirection) {
    PageScaffold page(block(10));
    page.resize(800, 500);
    page.show();
    QCoreApplication::processEvents();
    EXPECT_GT(page.decorations().emblem.center().x(), 400);
    page.setLayoutDirection(Qt::RightToLeft);
    EXPECT_LT(page.decorations().emblem.center().x(), 400);
    EXPECT_GT(page.decorations().circle.center().x(), 400);
    page.setLayoutDirection(Qt::LeftToRight);
    EXPECT_GT(page.decorations().emblem.center().x(), 400);
}

TEST(PageScaffoldTest, TheChildFillsThePage) {
    QWidget *child = block(10);
    child->setMaximumHeight(QWIDGETSIZE_MAX);
    child->setMinimumHeight(0);
    PageScaffold page(child);
    page.resize(500, 400);
    page.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(child->geometry(), QRect(0, 0, 500, 400));
}

TEST(LogoHeaderTest, EmptyTextsTakeNoRoom) {
    auto *action = new QWidget;
    action->setFixedSize(24, 24);
    LogoHeader header(QStringLiteral("Dashboard"), QString(), {action});
    layOut(header, 400);
    EXPECT_TRUE(header.subtitleLabel()->isHidden());
    const int withoutSubtitle = header.sizeHint().height();
    // 12 above and below the 34 logo, which is taller than the one-line title.
    EXPECT_EQ(withoutSubtitle, 12 + 34 + 12);
    EXPECT_EQ(action->geometry().right(), 400 - 16 - 1);
    EXPECT_EQ(header.logo()->geometry().topLeft(), QPoint(16, 12));

    header.setSubtitle(QStringLiteral("Slow, steady, shielded."));
    EXPECT_FALSE(header.subtitleLabel()->isHidden());
    EXPECT_GT(header.sizeHint().height(), withoutSubtitle);
    header.setTitle(QString());
    EXPECT_TRUE(header.titleLabel()->isHidden());
}

}  // namespace
}  // namespace orvo
