/*
 * Drives a live PillPicker with clicks, keys and a wheel event, then checks both its pixels and
 * its selection. The fixture builds one picker with two items on a card of one flat colour, so a
 * grab shows where the pill drew nothing and where it blended white over the card. Menu tests open
 * the menu with a real click and find its rows by object name, which ties them to the name set in
 * SetUp. Pending events are processed after each action, before its result is read.
 */
#include "app/shell/app_style.h"
#include "app/shell/pill_picker.h"
#include "app/shell/theme.h"
#include "tests/shell/kit_window.h"
#include "tests/support/drawn_text.h"

#include <QtGui/QImage>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace orvo {
namespace {

const QColor kCard(0x15, 0x9E, 0x9A);
const QColor kMenu(0x38, 0x8E, 0x3C);

// A struct keeps the members public, which the free-standing lambdas in the menu cases need to
// reach row() and picker.
struct PillPickerTest : ::testing::Test, test::KitWindow {
    PillPicker *picker = nullptr;

    void SetUp() override {
        AppStyle::installForApplication();
        page->setAutoFillBackground(true);
        QPalette palette = page->palette();
        palette.setColor(QPalette::Window, kCard);
        page->setPalette(palette);
        picker = new PillPicker(page);
        // The rows take their names from this one: row(1) looks for "period-item-1".
        picker->setObjectName(QStringLiteral("period"));
        picker->addItem(QStringLiteral("Month"), QStringLiteral("month"));
        picker->addItem(QStringLiteral("Year"), QStringLiteral("year"));
        // 20 is the radius that the height check scales and doubles; kMenu is the fill expected in
        // the open menu.
        picker->setLook({withOpacity(Qt::white, 0.2), Qt::white, kMenu, Qt::white, 20, 12});
        // adjustSize() uses the size hint of this moment, so a test that adds an item must call it
        // again.
        picker->adjustSize();
        picker->move(40, 40);
        picker->show();
        QCoreApplication::processEvents();
    }

    // Null when no such row exists, which is also how a test sees that the menu's rows are gone.
    QWidget *row(int index) { return window.findChild<QWidget *>(QStringLiteral("period-item-%1").arg(index)); }
    QWidget *openMenu() {
        QTest::mouseClick(picker, Qt::LeftButton);
        QCoreApplication::processEvents();
        return picker->menu();
    }
};

// How far the colour lies from the straight line between two colours: a pill drawn as
// its fill with text of one colour only holds blends of the two.
double offLine(const QColor &c, const QColor &a, const QColor &b) {
    const double ax = a.red(), ay = a.green(), az = a.blue();
    const double dx = b.red() - ax, dy = b.green() - ay, dz = b.blue() - az;
    const double length2 = dx * dx + dy * dy + dz * dz;
    // t is how far along from a to b the nearest point lies; equal ends give 0, so the result is
    // the plain distance to a. From black to (0, 0, 200), the colour (30, 0, 100) gives t = 0.5
    // and a distance of 30.
    double t = length2 > 0 ? ((c.red() - ax) * dx + (c.green() - ay) * dy + (c.blue() - az) * dz) / length2 : 0;
    // Past an end, the distance is to that end, so a colour brighter than b is not taken for a
    // blend.
    t = std::clamp(t, 0.0, 1.0);
    const double ex = c.red() - (ax + t * dx), ey = c.green() - (ay + t * dy), ez = c.blue() - (az + t * dz);
    return std::sqrt(ex * ex + ey * ey + ez * ez);
}

// A pill: fully round ends that show the card, and inside only the white tint and the
// white text and arrow, with no grey box, frame or separate drop-down button.
TEST_F(PillPickerTest, IsAWhiteTintedPillWithNothingNativeInIt) {
    ASSERT_GT(picker->height(), 0);
    EXPECT_LT(picker->height(), 2 * ScreenScale::scale(20)) << "the radius asks for a pill";
    const QImage picture = picker->grab().toImage();
    EXPECT_EQ(picture.pixelColor(0, 0), kCard) << "a square corner";
    EXPECT_EQ(picture.pixelColor(picture.width() - 1, picture.height() - 1), kCard) << "a square corner";
    // White at 0.2 over the card: red goes from 21 to 21 + 0.2 x 234, about 68.
    const QColor tint = lerpColour(kCard, Qt::white, 0.2);
    EXPECT_LE(offLine(picture.pixelColor(picture.width() / 2, 1), tint, Qt::white), 3);
    // Half the height skips the round ends, where smoothed edges mix in the bare card and leave
    // the tint-to-white line.
    const int inset = picture.height() / 2;
    double worst = 0;
    QPoint where;
    for (int y = 2; y < picture.height() - 2; ++y)
        for (int x = inset; x < picture.width() - inset; ++x) {
            const double off = offLine(picture.pixelColor(x, y), tint, Qt::white);
            if (off > worst) worst = off, where = {x, y};
        }
    EXPECT_LE(worst, 12) << "a colour that is neither the tint nor white at " << where.x() << "," << where.y() << ": "
                         << picture.pixelColor(where).name().toStdString();
}

// The pill shows its whole current item at the page's reading start, the arrow at the
// other end, whichever item is chosen.
TEST_F(PillPickerTest, ShowsTheWholeChoiceAtTheReadingStart) {
    picker->addItem(QStringLiteral("Всё время"), QStringLiteral("all"));
    for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        picker->setLayoutDirection(direction);
        picker->adjustSize();
        for (int i = 0; i < picker->count(); ++i) {
            SCOPED_TRACE(testing::Message() << (direction == Qt::RightToLeft ? "rtl " : "ltr ") << i);
            picker->setCurrentIndex(i);
            QString text;
            // The bounds start inside out, so the first piece sets both, and a pill without text
            // fails the position check.
            qreal left = picker->width(), right = 0;
            for (const test::DrawnText &piece : test::drawnTexts(picker)) {
                if (piece.text.size() < 2) continue;  // the arrow glyph
                text += piece.text;
                left = std::min(left, piece.left);
                right = std::max(right, piece.right);
            }
            EXPECT_EQ(text, picker->itemText(i));
            if (direction == Qt::LeftToRight) EXPECT_LT(left, picker->width() / 3.0);
            else EXPECT_GT(right, picker->width() * 2 / 3.0);
        }
    }
}

// The open menu stands under the pill in its own colour; a row chooses its item once and
// closes the menu, and leaving the menu any other way changes nothing.
TEST_F(PillPickerTest, TheMenuChoosesOnceOrClosesWithoutAChange) {
    struct Case {
        const char *how;
        // Takes the fixture and runs later because the menu and its rows exist only once the menu
        // is open.
        std::function<void(PillPickerTest &)> act;
        int index;
        int activations;
    };
    const Case cases[] = {
        {"click on the second row", [](PillPickerTest &t) { QTest::mouseClick(t.row(1), Qt::LeftButton); }, 1, 1},
        {"down and return", [](PillPickerTest &t) {
             QTest::keyClick(t.picker->menu(), Qt::Key_Down);
             QTest::keyClick(t.picker->menu(), Qt::Key_Return);
         }, 1, 1},
        {"the current row again", [](PillPickerTest &t) { QTest::mouseClick(t.row(0), Qt::LeftButton); }, 0, 1},
        {"escape", [](PillPickerTest &t) {
             // Moving to the second row first shows that a highlight alone chooses nothing.
             QTest::keyClick(t.picker->menu(), Qt::Key_Down);
             QTest::keyClick(t.picker->menu(), Qt::Key_Escape);
         }, 0, 0},
        {"a press outside", [](PillPickerTest &t) { QTest::mouseClick(t.picker->menu(), Qt::LeftButton, {}, {5, 5}); }, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.how);
        picker->setCurrentIndex(0);
        // Counts activated, not index changes: picking the current row again must still report
        // once, with index 0.
        QSignalSpy activated(picker, &QComboBox::activated);
        QWidget *menu = openMenu();
        ASSERT_TRUE(menu);
        ASSERT_TRUE(row(0) && row(1));
        const QRect pill(picker->mapTo(&window, QPoint(0, 0)), picker->size());
        EXPECT_GE(row(0)->mapTo(&window, QPoint(0, 0)).y(), pill.bottom()) << "the menu covers the pill";
        const QWidget *box = row(0)->parentWidget();
        // geometry() is relative to the box's parent, so this grab relies on the box being a
        // direct child of the menu.
        const QImage picture = menu->grab(box->geometry()).toImage();
        EXPECT_EQ(picture.pixelColor(2, picture.height() / 2), kMenu);

        c.act(*this);
        QCoreApplication::processEvents();
        EXPECT_FALSE(picker->menu());
        EXPECT_EQ(picker->currentIndex(), c.index);
        EXPECT_EQ(activated.count(), c.activations);
        if (c.activations) {
            EXPECT_EQ(activated.front().front().toInt(), c.index);
        }
        // menu() can be null while the rows still await deletion; leftovers would also be found by
        // row() in the next case.
        QCoreApplication::processEvents();
        EXPECT_FALSE(row(0)) << "the closed menu's rows remain";
    }
}

// Scrolling over the pill leaves the choice alone.
TEST_F(PillPickerTest, TheWheelDoesNotChangeTheChoice) {
    QSignalSpy activated(picker, &QComboBox::activated);
    const QPoint centre = picker->rect().center();
    // -120 is one notch down, which would take a plain combo box from the first item to the
    // second. A notch up would prove nothing, as index 0 is already the top.
    QWheelEvent wheel(centre, picker->mapToGlobal(centre), {}, {0, -120}, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                      false);
    QCoreApplication::sendEvent(picker, &wheel);
    EXPECT_EQ(picker->currentIndex(), 0);
    EXPECT_EQ(activated.count(), 0);
}

}  // namespace
}  // namespace orvo
