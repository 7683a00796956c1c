#include "app/shell/app_style.h"
#include "app/shell/theme.h"
#include "tests/shell/kit_window.h"

#include <QtGui/QImage>
#include <QtTest/QTest>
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

}  // namespace
}  // namespace orvo
