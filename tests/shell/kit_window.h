#pragma once

#include "app/l10n/localization_scope.h"
#include "app/service/core/timings.h"
#include "app/shell/screen_scale.h"
#include "app/shell/theme.h"
#include "tests/support/scoped_timings.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QWidget>

#include <chrono>

namespace orvo::test {

// A shown window that offers a theme and a language to the kit views put in it, as the
// root does, with the kit's animations shortened.
struct KitWindow {
    ScopedTimings timings{Timings::current()};
    ThemeController theme;
    LocalizationScope scope;
    QWidget window;
    QWidget *page;

    explicit KitWindow(QSize size = {800, 600}) {
        using namespace std::chrono_literals;
        timings.timings().panelOpen = 20ms;
        timings.timings().panelClose = 20ms;
        timings.timings().sectionExpand = 20ms;
        window.setProperty("themeController", QVariant::fromValue<QObject *>(&theme));
        window.setProperty("localizationScope", QVariant::fromValue<QObject *>(&scope));
        window.resize(size);
        page = new QWidget(&window);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        // No size limits on the window: the offscreen platform warns about them.
        layout->setSizeConstraint(QLayout::SetNoConstraint);
        layout->addWidget(page);
        window.show();
        ScreenScale::init(&window);
        QCoreApplication::processEvents();
    }

    void setDark(bool dark) {
        theme.setDark(dark, false);
        QCoreApplication::processEvents();
    }
};

}  // namespace orvo::test
