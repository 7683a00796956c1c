// Theme and language switches on the dashboard with one page pushed over it: the time
// from the cache's change to a painted window. Target: 50 ms each.

#include "app/service/discovery/endpoint_discovery.h"
#include "app/service/facade/api_service.h"
#include "app/service/holder/app_cache.h"
#include "app/service/requests/network_manager.h"
#include "app/service/storage/preferences.h"
#include "app/shell/app_root.h"
#include "app/shell/app_router.h"
#include "app/shell/theme.h"
#include "app/vpn/core_channel.h"
#include "app/vpn/node_selection.h"
#include "platform/engine/messenger.h"
#include "bench/widget_bench_main.h"

#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <QtCore/QVariantAnimation>
#include <QtGui/QPixmap>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QFrame>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

namespace {

using namespace orvo;

// A page with what a screen is made of: headings, rows, fields, buttons, switches.
QWidget *samplePage(const RouteState &state) {
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(new QLabel(state.location));
    // The row number picks the mix: rows 0, 3, 6 and 9 gain a text field, while odd rows get an
    // outlined button and a switch that starts checked. Row 3 therefore has all three, and row 2
    // has a plain button and an unchecked switch.
    for (int row = 0; row < 12; ++row) {
        auto *line = new QHBoxLayout;
        line->addWidget(new QLabel(QStringLiteral("Row %1").arg(row)));
        if (row % 3 == 0) line->addWidget(new QLineEdit(QStringLiteral("value")));
        auto *button = new QPushButton(QStringLiteral("Action"));
        if (row % 2) button->setProperty("buttonKind", "outlined");
        line->addWidget(button);
        auto *toggle = new QCheckBox;
        toggle->setProperty("buttonKind", "switch");
        toggle->setChecked(row % 2);
        line->addWidget(toggle);
        layout->addLayout(line);
        auto *divider = new QFrame;
        divider->setFrameShape(QFrame::HLine);
        layout->addWidget(divider);
    }
    auto *progress = new QProgressBar;
    progress->setValue(40);
    progress->setTextVisible(false);
    layout->addWidget(progress);
    return page;
}

// Members are declared in the order they depend on each other: core is built from the address of
// messenger, manager from discovery, and service from manager. Reordering them would hand a
// constructor an object that is not built yet. A benchmark function makes its own World before its
// loop, so this set-up stays out of the measured iterations.
struct World {
    platform::Messenger messenger;
    CoreChannel core{&messenger};
    MemoryPreferences prefs;
    EndpointDiscovery discovery{{QStringLiteral("api"), QStringLiteral("orvo.invalid"), {}, {}}};
    NetworkManager manager{discovery, QStringLiteral("linux")};
    ApiService service{manager};
    NodeSelection selection;
    std::unique_ptr<AppRoot> root;

    World() {
        // Every route in the table gets the same builder, so the dashboard and the wallet differ
        // only in the location shown in their first label. This runs before the root exists, so
        // that no page can be asked for without a builder.
        for (const Route &route : routeTable()) AppRouter::registerBuilder(route.name, samplePage);
        service.setToken(QStringLiteral("token"));
        service.setUserMap(std::make_shared<const nlohmann::ordered_json>(nlohmann::ordered_json{{"id", 1}}));
        root = std::make_unique<AppRoot>(service, core, prefs, selection, &messenger);
        root->resize(1280, 800);
        root->show();
        settle();
        root->router()->go(QStringLiteral("/dashboard"));
        root->router()->push(QStringLiteral("/wallet"));
        // The push is brought to its end here, and the loop then runs once more, so that the first
        // measured iteration does not carry the rest of a page transition.
        root->router()->finishTransition();
        settle();
    }
    ~World() {
        // The root was given the service, core, preferences and selection, so it goes first, while
        // they are all still alive. The selection is detached only once the root is gone.
        root.reset();
        selection.detach();
    }
    static void settle() {
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // What a frame costs: the layouts the change asked for, then the whole window painted.
    void paint() {
        // Posted events are delivered by hand because the benchmark loops never return to the
        // event loop. The grab then renders the whole widget tree synchronously, without waiting
        // for the window system to ask for a paint.
        QCoreApplication::sendPostedEvents();
        QPixmap frame = root->grab();
        benchmark::DoNotOptimize(frame);
    }
};

void BM_ThemeSwitch(benchmark::State &state) {
    World world;
    for (auto _ : state) {
        world.root->cache()->toggleTheme();
        // Jumping to the end of the animation means the paint below shows the final colours, and
        // the iteration holds no waiting for the animation to run.
        world.root->themeController()->finishAnimation();
        world.paint();
    }
}
BENCHMARK(BM_ThemeSwitch)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// One step of the 200 ms colour change: what every frame of it costs.
void BM_ThemeLerpStep(benchmark::State &state) {
    World world;
    ThemeController *theme = world.root->themeController();
    for (auto _ : state) {
        world.root->cache()->toggleTheme();
        // The animation is looked up again after each toggle and may be null, in which case the
        // step is skipped. Setting the time to half the duration, 100 of 200 ms, applies the
        // intermediate colours at once, with no timer involved.
        QVariantAnimation *animation = theme->animation();
        if (animation) animation->setCurrentTime(animation->duration() / 2);
        world.paint();
        // The rest of the change is completed off the clock, so the next toggle starts from
        // settled colours and not from a half-mixed state.
        state.PauseTiming();
        theme->finishAnimation();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ThemeLerpStep)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_LanguageSwitch(benchmark::State &state) {
    World world;
    // Left to right and right to left in turn: the direction flips every time.
    const QString languages[] = {QStringLiteral("de"), QStringLiteral("ar"), QStringLiteral("zh_SG"),
                                 QStringLiteral("fa")};
    int next = 0;
    for (auto _ : state) {
        world.root->cache()->setLanguage(languages[next++ % 4]);
        world.paint();
    }
}
BENCHMARK(BM_LanguageSwitch)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char **argv) { return orvo::bench::runWidgetBenchmarks(argc, argv); }
