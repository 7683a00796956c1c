/*
 * Checks the modal panels that rise from the bottom of an area, and the dialogs shown in them,
 * from opening to the value their task answers. Most tests open a panel from a page widget, skip
 * its animation with finishAnimation, act on it with real input events and then read geometry,
 * closing state or result. A panel settles its result as it starts to close and is deleted some
 * time later, so the tests look at these two moments separately. The remaining tests check the
 * colours chosen for an action, and which widget a panel takes as its parent.
 */
#include "app/l10n/locale.h"
#include "app/shell/app_dialog.h"
#include "app/shell/colour_contrast.h"
#include "app/shell/app_router.h"
#include "app/shell/main_tab_scaffold.h"
#include "app/shell/modal_panel.h"
#include "app/shell/theme.h"
#include "tests/shell/kit_window.h"
#include "tests/support/run_task.h"

#include <QtCore/QCoreApplication>
#include <QtTest/QTest>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace orvo {
namespace {

// A block of a fixed height, standing in for a dialog's content.
QWidget *block(int height) {
    auto *w = new QWidget;
    w->setFixedHeight(height);
    return w;
}

struct AppDialogTest : ::testing::Test, test::KitWindow {
    // Ends the opening animation and runs the pending events, so callers read the dialog's final
    // geometry and not a frame on the way up.
    ModalPanel *open(QWidget *body, DialogAction action = DialogAction::closing(QStringLiteral("OK"))) {
        ModalPanel *panel = openAppDialog(page, QStringLiteral("Title"), Glyph::circleInfo, body, std::move(action));
        panel->finishAnimation();
        QCoreApplication::processEvents();
        return panel;
    }
    // Gives null when the panel's content is not an AppDialog, as with a view passed straight to
    // showModalPanel.
    static AppDialog *dialogOf(ModalPanel *panel) { return qobject_cast<AppDialog *>(panel->content()); }
};

TEST_F(AppDialogTest, ATallBodyScrollsInsideSeventyPercentWithTheActionInSight) {
    ModalPanel *panel = open(new DialogBody(block(2000)));
    AppDialog *dialog = dialogOf(panel);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(panel->parentWidget(), &window);  // outside any router: the window
    EXPECT_EQ(dialog->height(), 420);  // 70 % of 600
    // QRect::bottom() is top + height - 1, so a dialog resting on the panel's lower edge ends at
    // height() - 1.
    EXPECT_EQ(dialog->geometry().bottom(), panel->height() - 1);
    auto *body = qobject_cast<DialogBody *>(dialog->body());
    EXPECT_GT(body->verticalScrollBar()->maximum(), 0);
    QWidget *action = dialog->actionButton();
    EXPECT_TRUE(action->isVisible());
    const QRect actionInWindow(action->mapTo(&window, QPoint(0, 0)), action->size());
    EXPECT_TRUE(window.rect().contains(actionInWindow)) << actionInWindow.y();
    // The action starts no higher than the body's last row, so scrolled content can't run beneath
    // it.
    EXPECT_GE(action->mapTo(dialog, QPoint(0, 0)).y(), body->geometry().bottom());

    // A short body: the dialog is as tall as its content, nothing to scroll.
    panel->close();
    ModalPanel *small = open(new DialogBody(block(40)));
    EXPECT_LT(dialogOf(small)->height(), 300);
    EXPECT_EQ(qobject_cast<DialogBody *>(dialogOf(small)->body())->verticalScrollBar()->maximum(), 0);
}

// Painted rows that give a height only as their hint (no least height of their own) keep
// it in a body taller than the panel may be: the body scrolls rather than squeezing them.
TEST_F(AppDialogTest, RowsOfATallBodyKeepTheirHeightAndScroll) {
    struct HintedRow : QWidget {
        QSize sizeHint() const override { return {200, 48}; }
    };
    auto *column = new QWidget;
    auto *rows = new QVBoxLayout(column);
    // Twenty rows of 48 need at least 960 pixels, well over the 420 that the dialog may take of a
    // 600 high window.
    for (int i = 0; i < 20; ++i) rows->addWidget(new HintedRow);
    ModalPanel *panel = open(new DialogBody(column));
    auto *body = qobject_cast<DialogBody *>(dialogOf(panel)->body());
    ASSERT_NE(body, nullptr);
    EXPECT_GT(body->verticalScrollBar()->maximum(), 0);
    for (const QWidget *row : column->findChildren<QWidget *>()) EXPECT_EQ(row->height(), 48);
}

TEST_F(AppDialogTest, BarrierEscapeAndADragPastAThirdCloseLessSpringsBack) {
    struct Case {
        const char *name;
        std::function<void(ModalPanel *, AppDialog *)> act;
        bool closes;
    };
    // Builds an action that drags the handle down by a fraction of the dialog's own height, so the
    // cases hold whatever height the dialog gets.
    auto drag = [](qreal fraction) {
        return [fraction](ModalPanel *panel, AppDialog *dialog) {
            QWidget *handle = dialog->handle();
            const QPoint start = handle->rect().center();
            const int distance = int(dialog->height() * fraction);
            QTest::mousePress(handle, Qt::LeftButton, {}, start);
            // In a move event the changed button is NoButton, and the button held down goes in the
            // next argument; without it the move would not read as a drag.
            QMouseEvent move(QEvent::MouseMove, QPointF(start + QPoint(0, distance)),
                             handle->mapToGlobal(QPointF(start + QPoint(0, distance))), Qt::NoButton, Qt::LeftButton,
                             Qt::NoModifier);
            QCoreApplication::sendEvent(handle, &move);
            // A position of 1.0 is fully open, so the panel has to follow the pointer before the
            // button is released.
            EXPECT_LT(panel->position(), 1.0);
            QTest::mouseRelease(handle, Qt::LeftButton, {}, start + QPoint(0, distance));
        };
    };
    // The barrier click at (10, 10) misses the dialog, which takes at most 70 % of the height and
    // so starts at 180 or lower in a 600 high window. The two drags lie on either side of a third.
    const Case cases[] = {
        {"barrier click", [](ModalPanel *panel, AppDialog *) { QTest::mouseClick(panel, Qt::LeftButton, {}, {10, 10}); },
         true},
        {"click inside", [](ModalPanel *, AppDialog *dialog) { QTest::mouseClick(dialog, Qt::LeftButton, {}, {5, 60}); },
         false},
        {"escape", [](ModalPanel *panel, AppDialog *) { QTest::keyClick(panel, Qt::Key_Escape); }, true},
        {"drag 0.4", drag(0.4), true},
        {"drag 0.25", drag(0.25), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ModalPanel *panel = open(new DialogBody(block(200)));
        // Turns null when the panel is deleted, which lets the test wait for the real end without
        // touching a dangling pointer.
        QPointer<ModalPanel> alive(panel);
        c.act(panel, dialogOf(panel));
        EXPECT_EQ(panel->isClosing(), c.closes);
        // The result settles together with the start of closing, before the panel has animated
        // away or been deleted.
        EXPECT_EQ(panel->result().isSettled(), c.closes);
        if (c.closes) {
            // A dismissal still answers, but with an invalid QVariant, which tells it apart from
            // an action that closed with a value.
            EXPECT_FALSE(panel->result().value()->isValid());
            EXPECT_TRUE(test::waitUntil([&] { return alive.isNull(); }, 2s));
        } else {
            panel->finishAnimation();
            EXPECT_EQ(panel->position(), 1.0);  // sprung back
            // The panel stayed open in this case, so it is closed here and waited for; otherwise
            // it would still cover the window in the next case.
            panel->close();
            test::waitUntil([&] { return alive.isNull(); }, 2s);
        }
    }
}

TEST_F(AppDialogTest, TheTaskAnswersTheValueTheActionClosesWithOrNothingWhenThePageGoes) {
    DialogAction action;
    action.label = QStringLiteral("Pick");
    action.isPrimary = true;
    action.onPressed = [](QWidget *context) { closePanel(context, 42); };
    auto task = showAppDialog(page, QStringLiteral("Title"), Glyph::circleInfo, new DialogBody(block(40)), action);
    // showAppDialog hands back only the task, so the panel has to be looked up among the window's
    // children.
    auto *panel = window.findChild<ModalPanel *>();
    ASSERT_NE(panel, nullptr);
    panel->finishAnimation();
    QTest::mouseClick(dialogOf(panel)->actionButton(), Qt::LeftButton);
    // If no value arrives, value_or gives an invalid QVariant, which differs from 42 and fails the
    // check.
    EXPECT_EQ(test::runTask(std::move(task), 2s).value_or(QVariant()), QVariant(42));

    auto gone = showAppDialog(page, QStringLiteral("Title"), Glyph::circleInfo, new DialogBody(block(40)),
                              DialogAction::closing(QStringLiteral("OK")));
    // The first panel may still be on its way out, so closing panels are passed over and only the
    // open one is deleted, without any call to close.
    for (ModalPanel *open : window.findChildren<ModalPanel *>())
        if (!open->isClosing()) delete open;  // as when its page goes
    const auto value = test::runTask(std::move(gone), 2s);
    // Two separate facts: the task did finish although its panel was destroyed, and what it
    // answered was an invalid value.
    ASSERT_TRUE(value.has_value());
    EXPECT_FALSE(value->isValid());
}

TEST_F(AppDialogTest, InfoDialogShowsTheMessageAndClosesWithTheCatalogueClose) {
    ModalPanel *panel = openInfoDialog(page, QStringLiteral("Limit"), QStringLiteral("Resets on the 1st."));
    panel->finishAnimation();
    AppDialog *dialog = dialogOf(panel);
    EXPECT_EQ(dialog->title(), "Limit");
    EXPECT_EQ(dialog->actionButton()->text(), "Close");
    EXPECT_TRUE(dialog->actionButton()->action().isPrimary);
    EXPECT_TRUE(dialog->findChild<QWidget *>("info-dialog-message")->isVisible());
    // The catalogue's texts follow the language while the dialog is open.
    scope.setLocale(Locale(QStringLiteral("de")));
    EXPECT_EQ(dialog->actionButton()->text(), "Schließen");
    // The title came from the caller and not from the catalogue, so the language switch leaves it
    // alone.
    EXPECT_EQ(dialog->title(), "Limit");
    QTest::mouseClick(dialog->actionButton(), Qt::LeftButton);
    EXPECT_TRUE(panel->isClosing());
}

// A built view goes up from the bottom of the area like the dialog, as high as it asks
// for, and its own close answers the wait.
TEST_F(AppDialogTest, AModalPanelShowsTheBuiltViewAndAnswersWhatItClosesWith) {
    // Filled in by the builder below, which captures it by reference; the builder must therefore
    // have run by the time the button is clicked.
    QPointer<QPushButton> done;
    auto task = showModalPanel(page, [&] {
        auto *view = new QWidget;
        view->setFixedHeight(150);
        done = new QPushButton(QStringLiteral("Done"), view);
        // With the view as context object, Qt drops the connection when the view is destroyed, so
        // the captured pointer is never used after that.
        QObject::connect(done, &QPushButton::clicked, view, [view] { closePanel(view, QStringLiteral("sent")); });
        return view;
    });
    auto *panel = window.findChild<ModalPanel *>();
    ASSERT_NE(panel, nullptr);
    panel->finishAnimation();
    // The panel centres the view across 800 pixels, (800 - 640) / 2 = 80, and rests it on the
    // bottom edge, 600 - 150 = 450. The height of 150 is the view's own.
    EXPECT_EQ(panel->contentGeometry(), QRect((800 - 640) / 2, 600 - 150, 640, 150));
    QTest::mouseClick(done, Qt::LeftButton);
    EXPECT_EQ(test::runTask(std::move(task), 2s).value_or(QVariant()), QVariant(QStringLiteral("sent")));
    // The page lies outside the panel, so the search from it finds nothing and returns false.
    EXPECT_FALSE(closePanel(page));  // nothing around the page to close
}

TEST(DialogActionLookTest, DestructiveThenPrimaryThenTonal) {
    const ColorScheme s = ColorScheme::light();
    const QColor custom(0x12, 0x34, 0x56);
    struct Case {
        bool primary, destructive;
        std::optional<QColor> color;
        DialogActionLook look;
    };
    // Destructive colours win over primary ones, yet the look's first flag still follows
    // isPrimary, as the last row shows. A custom colour is ignored by a tonal action, becomes the
    // whole background of a primary one, and only tints a destructive one at 10 %, where the label
    // keeps the error colour.
    const Case cases[] = {
        {false, false, {}, {false, s.secondaryContainer, s.onSecondaryContainer}},
        {false, false, custom, {false, s.secondaryContainer, s.onSecondaryContainer}},
        {true, false, {}, {true, s.primary, s.onPrimary}},
        {true, false, custom, {true, custom, s.onPrimary}},
        {false, true, {}, {false, withOpacity(s.error, 0.10), s.error}},
        {false, true, custom, {false, withOpacity(custom, 0.10), s.error}},
        {true, true, {}, {true, withOpacity(s.error, 0.10), s.error}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "primary " << c.primary << " destructive " << c.destructive << " colour "
                                        << c.color.has_value());
        DialogAction action;
        action.isPrimary = c.primary;
        action.isDestructive = c.destructive;
        action.color = c.color;
        EXPECT_EQ(dialogActionLook(action, s), c.look);
    }
}

// A filled action's label reads on its fill in both themes, whatever colour the caller
// gives it (the bonus colours, from the dark green to the light teal).
TEST(DialogActionLookTest, AFilledLabelReadsOnAnyFill) {
    for (const ColorScheme &s : {ColorScheme::light(), ColorScheme::dark()}) {
        for (const std::optional<QColor> &fill :
             {std::optional<QColor>(), std::optional<QColor>(QColor(0x13, 0x79, 0x5B)),
              std::optional<QColor>(QColor(0x15, 0x9E, 0x9A)), std::optional<QColor>(QColor(0x3B, 0xBF, 0xB2)),
              std::optional<QColor>(QColor(0x07, 0x5A, 0x4C))}) {
            SCOPED_TRACE(testing::Message() << (s.darkMode ? "dark " : "light ")
                                            << (fill ? fill->name().toStdString() : "primary"));
            DialogAction action;
            action.isPrimary = true;
            action.color = fill;
            const DialogActionLook look = dialogActionLook(action, s);
            // The fill must come back exactly as given, so the contrast demanded below can be
            // reached only through the label's colour.
            EXPECT_EQ(look.background, fill.value_or(s.primary));
            EXPECT_GE(contrastRatio(look.foreground, look.background), kTextContrast)
                << look.foreground.name().toStdString();
        }
    }
}

// Inside a tab the panel covers the tab's page and leaves the rail free; on a pushed
// page it covers the window.
TEST(ModalPanelAreaTest, ATabsPageAreaOrTheWindow) {
    test::KitWindow kit({1280, 800});
    // Builders are registered statically and outlive a router, so they are cleared before the test
    // and again at its end to keep other tests unaffected.
    AppRouter::clearBuilders();
    for (const char *name : {"dashboard", "login"}) {
        AppRouter::registerBuilder(QString::fromUtf8(name), [](const RouteState &state) {
            auto *page = new QWidget;
            page->setObjectName("page-" + state.name);
            return page;
        });
    }
    auto *router = new AppRouter(kit.page);
    router->resize(1280, 800);
    router->show();
    router->go(QStringLiteral("/dashboard"));
    router->finishTransition();
    QCoreApplication::processEvents();
    auto *frame = qobject_cast<MainTabScaffold *>(router->shellFrame());
    ASSERT_NE(frame, nullptr);
    // The later check against the rail's geometry means something only in the rail layout, so the
    // test stops here if the frame chose another.
    ASSERT_TRUE(frame->isRail());
    QWidget *tabPage = frame->child();
    // The dialog is asked for from a widget inside the tab's page, so the panel has to find its
    // area by going up through the parents.
    auto *inner = new QWidget(tabPage);

    ModalPanel *panel = openAppDialog(inner, QStringLiteral("T"), Glyph::circleInfo, nullptr,
                                      DialogAction::closing(QStringLiteral("OK")));
    panel->finishAnimation();
    EXPECT_EQ(panel->parentWidget(), tabPage);
    // Mapped into the frame's coordinates so that it can be compared with the geometry of both the
    // tab's page and the rail.
    const QRect covered(panel->mapTo(frame, QPoint(0, 0)), panel->size());
    EXPECT_EQ(covered, tabPage->geometry());
    EXPECT_FALSE(covered.intersects(frame->rail()->geometry()));
    panel->close();

    router->push(QStringLiteral("/login"));
    router->finishTransition();
    QWidget *pushed = router->currentPage();
    // Opened directly with a bare widget as content, which shows that the area is chosen by
    // ModalPanel itself and not by the dialog helpers.
    ModalPanel *over = ModalPanel::open(new QWidget(pushed), new QWidget);
    EXPECT_EQ(over->parentWidget(), pushed);
    EXPECT_EQ(QRect(over->mapTo(router, QPoint(0, 0)), over->size()), router->rect());
    // The page would delete the router only at the end of the scope; deleting it here means no
    // router is alive when the builders are cleared.
    delete router;
    AppRouter::clearBuilders();
}

}  // namespace
}  // namespace orvo
