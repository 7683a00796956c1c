#include "app/shell/connection_scene_layer.h"
#include "app/shell/elided_label.h"
#include "app/shell/kit_support.h"
#include "app/shell/logo_header.h"
#include "app/shell/orbit_ring.h"
#include "app/shell/page_scaffold.h"
#include "app/shell/section_stack.h"
#include "app/shell/split_page_layout.h"
#include "app/shell/tab_page_body.h"
#include "app/shell/theme.h"
#include "tests/support/log_capture.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QBoxLayout>

#include <gtest/gtest.h>

namespace orvo {
namespace {

QWidget *panel(int height) {
    auto *w = new QWidget;
    w->setMinimumHeight(height);
    return w;
}

// Every page piece drawn under a light and a dark theme: the colours follow the theme,
// and nothing on the way asks Qt for something it warns about.
TEST(PagesRenderTest, EveryPieceDrawsInBothThemesWithoutAWarning) {
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        test::LogCapture log;
        QWidget root;
        ThemeController theme;
        theme.setDark(dark, false);
        root.setProperty("themeController", QVariant::fromValue<QObject *>(&theme));
        root.resize(1280, 800);
        auto *rootLayout = new QHBoxLayout(&root);
        rootLayout->setContentsMargins(0, 0, 0, 0);

        auto *header = new LogoHeader(QStringLiteral("Dashboard"), QStringLiteral("Slow, steady, shielded."),
                                      {panel(24)});
        auto *split = new SplitPageLayout(panel(200), panel(120), header);
        auto *page = new PageScaffold(split);
        rootLayout->addWidget(page, 3);
        auto *scene = new ConnectionSceneLayer(dark);
        rootLayout->addWidget(scene, 1);
        auto *tab = new TabPageBody(new SectionStack({panel(80), panel(80)}, 16), []() -> QCoro::Task<void> { co_return; });
        rootLayout->addWidget(tab, 2);
        auto *ring = new OrbitRing(std::chrono::milliseconds(2000));
        ring->setFixedSize(120, 120);
        rootLayout->addWidget(ring);
        // Drawn offscreen without a window: grab() lays everything out first.
        const QImage image = root.grab().toImage();
        ASSERT_FALSE(image.isNull());
        // The page's top-left corner shows the wash's first colour.
        const ThemeData &t = theme.theme();
        const QColor expected = PageScaffold::washColours(t.scheme.primary, t.scheme.secondary, t.pageBackground, dark)[0];
        const QColor corner = image.pixelColor(0, 0);
        EXPECT_NEAR(corner.red(), expected.red(), 3);
        EXPECT_NEAR(corner.green(), expected.green(), 3);
        EXPECT_NEAR(corner.blue(), expected.blue(), 3);
        EXPECT_EQ(header->titleLabel()->colour(), t.scheme.onSurface);

        for (const auto &line : log.lines())
            EXPECT_TRUE(line.type == QtDebugMsg || line.type == QtInfoMsg) << line.text.toStdString();
    }
}

// A theme switch after the pieces are built reaches them.
TEST(PagesRenderTest, AThemeSwitchRecoloursTheHeader) {
    QWidget root;
    ThemeController theme;
    root.setProperty("themeController", QVariant::fromValue<QObject *>(&theme));
    auto *header = new LogoHeader(QStringLiteral("Profile"));
    auto *layout = new QVBoxLayout(&root);
    layout->addWidget(new SplitPageLayout(panel(10), panel(10), header));
    root.show();
    theme.setDark(true, false);
    EXPECT_EQ(header->titleLabel()->colour(), buildDarkTheme().scheme.onSurface);
}

// A view follows the theme of wherever it is moved, hears only the controller it is
// under now, takes the light theme when moved out from under any, and can look again
// when an ancestor moved it without an event of its own.
TEST(KitHooksTest, FollowTheControllerAcrossMoves) {
    ThemeController darkTheme;
    darkTheme.setDark(true, false);
    ThemeController lightTheme;
    QWidget darkRoot;
    darkRoot.setProperty("themeController", QVariant::fromValue<QObject *>(&darkTheme));
    QWidget lightRoot;
    lightRoot.setProperty("themeController", QVariant::fromValue<QObject *>(&lightTheme));

    auto *view = new QWidget;
    int applied = 0;
    bool dark = true;
    auto *hooks = new KitHooks(view, [&] {
        ++applied;
        dark = kitTheme(view).isDark();
    });
    EXPECT_EQ(applied, 1);
    EXPECT_FALSE(dark);

    view->setParent(&darkRoot);
    EXPECT_EQ(applied, 2);
    EXPECT_TRUE(dark);
    view->show();  // the same controller again: nothing to apply
    EXPECT_EQ(applied, 2);
    darkTheme.setDark(false, false);
    EXPECT_EQ(applied, 3);
    EXPECT_FALSE(dark);
    darkTheme.setDark(true, false);
    EXPECT_TRUE(dark);

    view->setParent(&lightRoot);
    EXPECT_FALSE(dark);
    const int underLight = applied;
    darkTheme.setDark(false, false);
    EXPECT_EQ(applied, underLight) << "the controller left behind still reaches the view";
    darkTheme.setDark(true, false);

    view->setParent(&darkRoot);
    ASSERT_TRUE(dark);
    view->setParent(nullptr);
    EXPECT_FALSE(dark);

    // Moved with an ancestor: the view itself hears nothing until it looks again.
    QWidget holder;
    view->setParent(&holder);
    holder.setParent(&darkRoot);
    EXPECT_FALSE(dark);
    hooks->refresh();
    EXPECT_TRUE(dark);
    holder.setParent(nullptr);
    delete view;
}

}  // namespace
}  // namespace orvo
