/*
 * Drives the kit's sections, rows, cards and lists as a user would, with clicks, direction changes
 * and scrolling, and checks their state, geometry and build counts. Each test gets a fresh shown
 * window from the fixture, puts views on its page with place(), and then jumps animations to their
 * end or lets events run before it measures. Callbacks handed to the views record what happened
 * and in which order.
 */
#include "app/service/holder/app_cache.h"
#include "app/service/storage/preferences.h"
#include "app/shell/cards.h"
#include "app/shell/drawn_text_alignment.h"
#include "app/shell/elided_label.h"
#include "app/shell/list_views.h"
#include "app/shell/screen_scale.h"
#include "app/shell/settings_section.h"
#include "app/shell/text_label.h"
#include "app/shell/kit_support.h"
#include "app/shell/theme.h"
#include "tests/shell/kit_window.h"
#include "tests/support/recording_haptics.h"
#include "tests/support/run_task.h"

#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollBar>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace orvo {
namespace {

// An empty widget of a known height, so that the heights and item counts expected below can be
// worked out exactly.
QWidget *block(int height) {
    auto *w = new QWidget;
    w->setFixedHeight(height);
    return w;
}

// Inherits the window along with the test base, so tests reach page directly, and theme, language
// and shortened timings are in place before the test body starts.
struct KitViewsTest : ::testing::Test, test::KitWindow {
    template <typename T>
    T *place(T *view, int width = 400) {
        // The page has no layout, so the view keeps the size given here. A new parent hides a
        // widget, hence the show() after it; the events then let its own layout settle before the
        // caller measures or clicks.
        view->setParent(page);
        view->resize(width, view->sizeHint().height());
        view->show();
        QCoreApplication::processEvents();
        return view;
    }
};

// Closed, the chevron shows whether or not a trailing view is given; open, the trailing
// view takes its place, else the chevron is turned half a turn.
TEST_F(KitViewsTest, SettingsSectionShowsTheChevronWhenClosedAndTheTrailingViewWhenOpen) {
    struct Case {
        bool trailing, expanded;
        bool chevronShown;
    };
    // The one case that hides the chevron is a trailing view in an open section. Open without a
    // trailing view, the chevron stays.
    for (const Case &c : {Case{true, false, true}, Case{true, true, false}, Case{false, false, true},
                          Case{false, true, true}}) {
        SCOPED_TRACE(testing::Message() << "trailing " << c.trailing << " expanded " << c.expanded);
        auto *section = place(new SettingsSection(Glyph::circleInfo, QStringLiteral("Logs"), block(120),
                                                  c.trailing ? new QLabel("copy") : nullptr));
        section->setExpanded(c.expanded);
        // Visibility and openness are read at the end of the movement; halfway, openness would be
        // neither 0 nor 1 and the exact comparison below would fail.
        section->finishAnimation();
        QCoreApplication::processEvents();
        EXPECT_EQ(section->chevron()->isVisible(), c.chevronShown);
        if (c.trailing) {
            EXPECT_EQ(section->trailing()->isVisible(), !c.chevronShown);
        }
        EXPECT_EQ(section->openness(), c.expanded ? 1.0 : 0.0);
        // Removed at once, so the next case starts with an empty page.
        delete section;
    }
}

TEST_F(KitViewsTest, SettingsSectionRevealsItsChildAndRunsOnTapFromTheHeaderOnly) {
    auto *section = place(new SettingsSection(Glyph::circleInfo, QStringLiteral("About"), block(120), nullptr, true,
                                              QStringLiteral("profile-about-icon-box")));
    int taps = 0;
    // The section leaves opening to this callback. If a tap also toggled it by itself, the two
    // changes would cancel out and it would still be closed after the first click.
    section->setOnTap([&] { section->setExpanded(!section->isExpanded()); ++taps; });
    const ColorScheme &s = kitTheme(section).scheme;
    ASSERT_NE(section->badge(), nullptr);
    EXPECT_EQ(section->badge()->objectName(), "profile-about-icon-box");
    // Measured while closed, as the base for both later checks: open adds exactly the 120 of the
    // block, and closing again must come back to this number.
    const int closedHeight = section->sizeHint().height();
    EXPECT_EQ(section->borderColour(), withOpacity(s.outline, 0.10));

    QTest::mouseClick(section->header(), Qt::LeftButton);
    EXPECT_EQ(taps, 1);
    EXPECT_TRUE(section->isExpanded());
    ASSERT_NE(section->animation(), nullptr);
    // The 20 is the value in milliseconds that KitWindow sets, which shows that the section takes
    // its duration from the timings.
    EXPECT_EQ(section->animation()->duration(), 20);  // Timings::sectionExpand
    // The height follows the animation, so it is finished before the full 120 can be expected.
    section->finishAnimation();
    EXPECT_EQ(section->sizeHint().height(), closedHeight + 120);
    EXPECT_EQ(section->borderColour(), withOpacity(s.primary, 0.30));

    QTest::mouseClick(section->child(), Qt::LeftButton);
    EXPECT_EQ(taps, 1);  // the content is no header
    QTest::mouseClick(section->header(), Qt::LeftButton);
    section->finishAnimation();
    EXPECT_EQ(section->sizeHint().height(), closedHeight);
}

TEST_F(KitViewsTest, InfoRowWithAValueViewShowsNoValueText) {
    // Both a value text and a value view are given, and the view wins.
    auto *withView = place(new InfoRow(QStringLiteral("Status"), QStringLiteral("hidden value"), new QLabel("chip")));
    EXPECT_EQ(withView->valueLabel(), nullptr);
    // Looks through every label in the row, since the text could also have ended up in one that
    // valueLabel() does not return.
    for (QLabel *label : withView->findChildren<QLabel *>()) EXPECT_NE(label->text(), "hidden value");
    EXPECT_TRUE(withView->valueView()->isVisible());

    auto *plain = place(new InfoRow(QStringLiteral("Price"), QStringLiteral("<b>FREE</b>")));
    ASSERT_NE(plain->valueLabel(), nullptr);
    EXPECT_EQ(plain->valueLabel()->text(), "<b>FREE</b>");
    // Values are shown as they are: with Qt's automatic format the tags would turn into bold text
    // and vanish from view.
    EXPECT_EQ(plain->valueLabel()->textFormat(), Qt::PlainText);
    // Two fifths and three fifths of the row.
    EXPECT_NEAR(double(plain->labelView()->width()) / plain->valueLabel()->width(), 2.0 / 3, 0.05);

    // The value stands at the right edge either way; a mirrored row's label, Latin or not,
    // starts at the right too.
    auto *serial = place(new InfoRow(QString::fromUtf8("الرقم التسلسلي"), QStringLiteral("7F3A****E6")));
    auto *name = place(new InfoRow(QStringLiteral("Linux"), QStringLiteral("2025-03-01")));
    for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        // Children without a direction of their own take it from the page, so rows that are
        // already built must follow the change.
        page->setLayoutDirection(direction);
        for (InfoRow *row : {serial, name}) {
            EXPECT_EQ(drawnTextAlignment(row->valueLabel()), Qt::AlignRight);
            EXPECT_EQ(drawnTextAlignment(row->labelView()),
                      direction == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft);
        }
    }
    page->setLayoutDirection(Qt::LeftToRight);
}

TEST_F(KitViewsTest, ATappableCardFiresTheLightHapticFirst) {
    test::RecordingHaptics haptics;
    QList<int> hapticsAtTap;
    // The callback notes how many haptics had fired when it ran. A 1 means the haptic came first;
    // had the tap been handled first, it would note 0.
    auto *row = place(new IconTextRow(Glyph::circleInfo, Qt::red, QStringLiteral("Wallet"), QStringLiteral("Balance"),
                                      nullptr, [&] { hapticsAtTap << int(haptics.fired.size()); }));
    // The click goes to the middle of the card's box, given in the card's own coordinates.
    QTest::mouseClick(row->card(), Qt::LeftButton, {}, row->card()->box().center().toPoint());
    EXPECT_EQ(hapticsAtTap, QList<int>{1});
    EXPECT_EQ(haptics.fired.value(0).first, HapticKind::lightImpact);

    // A card without a callback must stay silent, so the total remains 1.
    auto *still = place(new SurfaceCard(block(30)));
    QTest::mouseClick(still, Qt::LeftButton, {}, still->rect().center());
    EXPECT_EQ(haptics.fired.size(), 1);
}

// A Latin title in a mirrored row starts beside the icon, and a long one stops short of
// the amount, in either direction.
TEST_F(KitViewsTest, IconTextRowKeepsItsTextsBesideTheIconAndClearOfTheAmount) {
    for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        SCOPED_TRACE(direction);
        page->setLayoutDirection(direction);
        auto *amount = new QLabel(QStringLiteral("+12.00 AUD"));
        auto *row = place(new IconTextRow(Glyph::circleInfo, Qt::red,
                                          QStringLiteral("Referral commission for a very long named friend of yours"),
                                          QStringLiteral("2025-03-09"), amount));
        auto *title = row->findChild<ElidedLabel *>(QStringLiteral("icon-text-row-title"));
        ASSERT_NE(title, nullptr);
        const Qt::Alignment leading = direction == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft;
        // AlignAbsolute stops Qt from swapping left and right in a mirrored widget; without it,
        // AlignRight would be drawn at the left there.
        EXPECT_EQ(title->lineAlignment(), leading | Qt::AlignAbsolute);
        // Both rectangles are brought into the row's coordinates, as the labels may sit in
        // different parents.
        const QRect text(title->mapTo(row, QPoint(0, 0)), title->size());
        const QRect value(amount->mapTo(row, QPoint(0, 0)), amount->size());
        // The amount is right of the title normally and left of it when mirrored, so the
        // subtraction swaps sides to stay positive. QRect::right() is the last pixel inside: a
        // title at 40 that is 200 wide ends at 239, and an amount at 240 would give 1.
        const int gap = direction == Qt::RightToLeft ? text.left() - value.right() : value.left() - text.right();
        EXPECT_GE(gap, int(ScreenScale::scale(12)));
        delete row;
    }
    page->setLayoutDirection(Qt::LeftToRight);
}

TEST_F(KitViewsTest, ListsRebuildOncePerTurnAfterTheCacheChanges) {
    MemoryPreferences prefs;
    AppCache cache(prefs, AppCache::RouteModeSink());
    // Offered as a property on the page, like the theme on the window, and set before the lists
    // are placed there.
    page->setProperty("appCache", QVariant::fromValue<QObject *>(&cache));
    int built = 0;
    auto *padded = place(new PaddedListView({block(10)}));
    // Takes over from the single block given above; the two blocks it returns are what items()
    // must hold at the end.
    padded->setChildrenBuilder([&] {
        ++built;
        return QList<QWidget *>{block(10), block(20)};
    });
    auto *builder = place(new BuilderListView([](int) { return block(10); }, 3));
    builder->resize(300, 200);
    QCoreApplication::processEvents();
    // Placing the lists may already have built them, so the checks below look at the difference
    // from these counts.
    const int paddedBefore = padded->rebuildCount(), builderBefore = builder->rebuildCount(), builtBefore = built;

    // Three changes in one turn must lead to a single rebuild, not three.
    emit cache.changed();
    emit cache.changed();
    emit cache.changed();
    EXPECT_EQ(padded->rebuildCount(), paddedBefore);  // not inside the turn of the changes
    test::settle(20ms);
    EXPECT_EQ(padded->rebuildCount(), paddedBefore + 1);
    EXPECT_EQ(builder->rebuildCount(), builderBefore + 1);
    EXPECT_EQ(built, builtBefore + 1);
    // Two and not more: a rebuild replaces the former items and does not add to them.
    EXPECT_EQ(padded->items().size(), 2);
    EXPECT_EQ(builder->builtCount(), 3);
}

TEST_F(KitViewsTest, BuilderListBuildsItemsAsTheyAreScrolledTowards) {
    QList<int> asked;
    auto *list = new BuilderListView(
        [&](int index) {
            asked << index;
            return block(50);
        },
        1000);
    // Not done with place(), which would take the height from the size hint; the counts below need
    // a view of exactly 200.
    list->setParent(page);
    list->resize(300, 200);
    list->show();
    QCoreApplication::processEvents();
    // Items are 50 high, so two views of 200 make 400, or 8 items. The upper limit shows that the
    // list stops soon after that and does not run through all 1000.
    EXPECT_GE(list->builtCount(), 8);  // twice the 200 visible
    EXPECT_LT(list->builtCount(), 20);
    QScrollBar *bar = list->verticalScrollBar();
    const int first = list->builtCount();
    // A single jump to the end of the current range makes the list build more, though still not
    // the whole 1000.
    bar->setValue(bar->maximum());
    QCoreApplication::processEvents();
    EXPECT_GT(list->builtCount(), first);
    EXPECT_LT(list->builtCount(), 1000);
    EXPECT_EQ(asked.first(), 0);
    EXPECT_EQ(asked.size(), list->builtCount());  // each built once, in order
    EXPECT_EQ(asked.last(), list->builtCount() - 1);
}

}  // namespace
}  // namespace orvo
