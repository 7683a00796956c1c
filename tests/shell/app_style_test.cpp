#include "app/shell/app_style.h"
#include "app/shell/kit_support.h"
#include "app/shell/theme.h"
#include "tests/shell/kit_window.h"

#include <QtGui/QImage>
#include <QtTest/QTest>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStyleOptionSlider>

#include <gtest/gtest.h>

namespace orvo {
namespace {

struct ScrollBarStyle : ::testing::Test {
    void SetUp() override { AppStyle::installForApplication(); }

    // A vertical bar 200 high over 0..300 with a page of 100: the handle is a quarter of it.
    QScrollBar *makeBar(QWidget *parent) {
        auto *bar = new QScrollBar(Qt::Vertical, parent);
        bar->setRange(0, 300);
        bar->setPageStep(100);
        bar->setGeometry(0, 0, 12, 200);
        bar->show();
        QCoreApplication::processEvents();
        return bar;
    }

    QRect handleOf(QScrollBar *bar) {
        QStyleOptionSlider option;
        option.initFrom(bar);
        option.orientation = bar->orientation();
        option.minimum = bar->minimum();
        option.maximum = bar->maximum();
        option.sliderPosition = bar->sliderPosition();
        option.sliderValue = bar->value();
        option.pageStep = bar->pageStep();
        option.singleStep = bar->singleStep();
        return bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar);
    }
};

// The handle travels the whole bar (no arrow buttons take room at the ends), and clicks
// and drags act on the geometry that is drawn.
TEST_F(ScrollBarStyle, HandleSpansTheWholeBarAndAnswersThePointer) {
    test::KitWindow window;
    QScrollBar *bar = makeBar(window.page);

    EXPECT_EQ(handleOf(bar), QRect(0, 0, 12, 50));
    bar->setValue(300);
    EXPECT_EQ(handleOf(bar), QRect(0, 150, 12, 50));

    // A click above the handle pages back towards it.
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(6, 20));
    EXPECT_EQ(bar->value(), 200);

    bar->setValue(0);
    QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(6, 25));
    QTest::mouseMove(bar, QPoint(6, 185));
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(6, 185));
    EXPECT_EQ(bar->value(), 300);
}

// On the dark page the bar draws no light groove: away from the handle the page shows.
TEST_F(ScrollBarStyle, DarkPageKeepsItsColourBehindTheBar) {
    test::KitWindow window;
    window.setDark(true);
    window.page->setAutoFillBackground(true);
    QPalette palette = window.page->palette();
    palette.setColor(QPalette::Window, window.theme.theme().scheme.surface);
    window.page->setPalette(palette);
    QScrollBar *bar = makeBar(window.page);
    bar->setValue(0);

    const QImage picture = window.page->grab(QRect(0, 0, 12, 200)).toImage();
    const QColor belowHandle = picture.pixelColor(picture.width() / 2, picture.height() - 10);
    EXPECT_LT(belowHandle.lightness(), 80) << "groove drawn light: " << belowHandle.name().toStdString();
    const QColor handle = picture.pixelColor(picture.width() / 2, picture.height() / 8);
    EXPECT_NE(handle, belowHandle) << "the handle shows against the page";
}

// A see-through scroll view shows the page through its viewport, its content and its
// bar's track, and its bar is the kit's handle in both themes. A style sheet rule that
// reached the bars' container would hand them to the style sheet engine's bevelled bar,
// with a groove and arrow buttons over the page.
TEST_F(ScrollBarStyle, ASeeThroughScrollShowsThePageAroundTheKitsHandle) {
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        test::KitWindow window;
        window.setDark(dark);
        const ThemeData &theme = window.theme.theme();
        const QColor page = theme.pageBackground;
        window.page->setAutoFillBackground(true);
        QPalette palette = window.page->palette();
        palette.setColor(QPalette::Window, page);
        window.page->setPalette(palette);

        auto *content = new QWidget;
        content->setMinimumHeight(1600);
        QScrollArea *scroll = seeThroughScroll(content, window.page);
        scroll->setGeometry(0, 0, 300, 400);
        scroll->show();
        QCoreApplication::processEvents();
        QScrollBar *bar = scroll->verticalScrollBar();
        ASSERT_TRUE(bar->isVisible());

        const QImage picture = window.page->grab(QRect(0, 0, 300, 400)).toImage();
        const auto at = [&](QPoint p) { return picture.pixelColor(p).name().toStdString(); };
        EXPECT_EQ(at({100, 200}), page.name().toStdString()) << "the viewport or the content paints";
        const QRect barRect(bar->mapTo(window.page, QPoint(0, 0)), bar->size());
        const int middle = barRect.center().x();
        // The handle is a quarter of the bar at the top; below it, down to the bar's end
        // where an arrow button would sit, the page shows.
        for (const int y : {barRect.top() + barRect.height() / 2, barRect.bottom() - 1})
            EXPECT_EQ(at({middle, y}), page.name().toStdString()) << "track or button drawn at " << y;
        EXPECT_EQ(at({barRect.left(), barRect.top() + 20}), page.name().toStdString()) << "the handle fills the bar";
        const QColor handle = picture.pixelColor(middle, barRect.top() + 20);
        const QColor wanted = lerpColour(page, theme.scheme.onSurface, 0.25);
        EXPECT_NEAR(handle.red(), wanted.red(), 3);
        EXPECT_NEAR(handle.green(), wanted.green(), 3);
        EXPECT_NEAR(handle.blue(), wanted.blue(), 3);
    }
}

}  // namespace
}  // namespace orvo
