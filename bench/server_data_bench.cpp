// Large service data on screen: the longest block of the event loop while a notice of
// 1 MB, a notice of one 100 KB word, a legal document at its limit, 100,000 bonuses and a
// downline of 100,000 are shown,
// resized and scrolled. Reported as the counter longest_block_ms. Target: 100 ms each.

#include "app/screens/connect/notice_popup_dialog.h"
#include "app/screens/referral/bonus_section.h"
#include "app/screens/referral/referral_earnings.h"
#include "app/service/core/detached.h"
#include "app/service/discovery/endpoint_discovery.h"
#include "app/service/facade/api_service.h"
#include "app/service/holder/api_provider.h"
#include "app/service/holder/app_cache.h"
#include "app/service/requests/network_manager.h"
#include "app/service/storage/preferences.h"
#include "app/shell/paragraph_text.h"
#include "app/shell/screen_scale.h"
#include "bench/widget_bench_main.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <vector>

namespace {

using namespace orvo;
using Json = nlohmann::ordered_json;
using Step = std::function<void()>;

// Runs the steps one per turn of the event loop, as input and timers would, and answers
// the longest time the loop went without turning (a zero timer fires on every turn).
double longestBlockMs(const std::vector<Step> &steps) {
    // Both timers and everything their lambdas capture by reference are locals of this function,
    // so no callback can outlive what it uses. The steps run inside the nested loop, which means
    // anything they refer to must stay alive until this call returns.
    QEventLoop loop;
    QElapsedTimer sinceTurn;
    qint64 longest = 0;
    QTimer turn;
    turn.setInterval(0);
    QObject::connect(&turn, &QTimer::timeout, [&] {
        // A step that blocks for 80 ms delays this timeout by as much, so the gap measured here
        // includes it. A block counts only once the loop turns again after it.
        longest = std::max(longest, sinceTurn.nsecsElapsed());
        sinceTurn.restart();
    });
    std::size_t next = 0;
    QTimer stepper;
    stepper.setInterval(5);
    QObject::connect(&stepper, &QTimer::timeout, [&] {
        // After the last step the counter keeps rising on idle ticks. With one step, it runs at 0,
        // the ticks at 1 to 5 do nothing and the tick at 6 quits. Those idle ticks let the turn
        // timer record the block of the last step, which an immediate quit would lose.
        if (next < steps.size()) steps[next++]();
        else if (next++ > steps.size() + 4) loop.quit();  // a few turns for what the last step posted
    });
    sinceTurn.start();
    turn.start();
    stepper.start();
    loop.exec();
    return double(longest) / 1e6;
}

void report(benchmark::State &state, double longest) {
    // Callers pass the sum over their iterations, and kAvgIterations divides it by their number:
    // blocks of 90, 120 and 90 ms are reported as 100. The figure is thus the mean of the longest
    // blocks, not the worst of them.
    state.counters["longest_block_ms"] = benchmark::Counter(longest, benchmark::Counter::kAvgIterations);
}

// The steps keep the bare window pointer, so the window must outlive their run. The size is
// captured by value because the loop variable is gone by then.
std::vector<Step> resizes(QWidget *window) {
    std::vector<Step> steps;
    for (QSize size : {QSize(836, 517), QSize(1000, 700), QSize(700, 500), QSize(1280, 800)})
        steps.push_back([window, size] { window->resize(size); });
    return steps;
}

void noticePopup(benchmark::State &state, const QString &title, const QString &content) {
    double total = 0;
    for (auto _ : state) {
        // A new window for each iteration keeps a dialog opened in one from affecting the next. It
        // is shown and scaled before the steps start, so the longest block covers only opening the
        // popup and the resizes.
        QWidget window;
        window.resize(1280, 800);
        window.show();
        ScreenScale::init(&window);
        Notice notice;
        notice.id = QStringLiteral("1");
        notice.title = title;
        notice.content = content;
        notice.createdAt = QDateTime::currentDateTimeUtc();
        std::vector<Step> steps{[&] { NoticePopupDialog::open(&window, {notice}, 2, {}); }};
        for (Step &s : resizes(&window)) steps.push_back(std::move(s));
        total += longestBlockMs(steps);
    }
    report(state, total);
}

// The sentence has 50 characters with its trailing space, so the loop stops after 20,972 rounds at
// 1,048,600 characters, just past 1,048,576. The size counts UTF-16 units, so the string takes
// about twice that in memory.
QString megabyteOfSentences() {
    QString text;
    while (text.size() < (1 << 20)) text += QStringLiteral("The service will be down for maintenance tonight. ");
    return text;
}

void BM_NoticeOfOneMegabyte(benchmark::State &state) {
    noticePopup(state, QStringLiteral("Maintenance"), megabyteOfSentences());
}
BENCHMARK(BM_NoticeOfOneMegabyte)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_NoticeOfOneWordOf100KB(benchmark::State &state) {
    const QString word(100 * 1024, QLatin1Char('w'));
    // The same 102,400 letters serve as title and content, so both labels face text with no space
    // to break a line at.
    noticePopup(state, word, word);
}
BENCHMARK(BM_NoticeOfOneWordOf100KB)->Unit(benchmark::kMillisecond)->Iterations(3);

// A paragraph with the text in a scrolled page, put in, resized, and scrolled to its end.
void paragraphInAPage(benchmark::State &state, const QString &text, int displayLimit) {
    double total = 0;
    for (auto _ : state) {
        QScrollArea page;
        // The paragraph follows the width of the viewport, so the resize steps change the width
        // its text has to wrap to.
        page.setWidgetResizable(true);
        page.resize(836, 517);
        page.show();
        // The paragraph is created inside the step so that setting its text and its first layout
        // count towards the block. The scroll area takes ownership in setWidget and deletes the
        // paragraph at the end of the iteration.
        std::vector<Step> steps{[&] {
            auto *paragraph = new ParagraphText;
            paragraph->setDisplayLimit(displayLimit);
            paragraph->setText(text);
            page.setWidget(paragraph);
        }};
        for (Step &s : resizes(&page)) steps.push_back(std::move(s));
        // The maximum is read when the step runs, after the resizes have settled the scroll range;
        // taken while the list is being built, it would describe a page without a paragraph.
        steps.push_back([&] { page.verticalScrollBar()->setValue(page.verticalScrollBar()->maximum()); });
        total += longestBlockMs(steps);
    }
    report(state, total);
}

// A paragraph of the notices list.
void BM_NoticeParagraphInAPage(benchmark::State &state) {
    paragraphInAPage(state, megabyteOfSentences(), kServerTextDisplayLimit);
}
BENCHMARK(BM_NoticeParagraphInAPage)->Unit(benchmark::kMillisecond)->Iterations(3);

// A legal document at its display limit.
void BM_LegalDocumentAtItsLimit(benchmark::State &state) {
    // At 54 characters a sentence, the text ends at 60,048 after 1,112 rounds, slightly over the
    // limit passed below, so the limit is really reached.
    QString text;
    while (text.size() < 60000) text += QStringLiteral("The user agrees to the terms set out in this section. ");
    paragraphInAPage(state, text, 60000);
}
BENCHMARK(BM_LegalDocumentAtItsLimit)->Unit(benchmark::kMillisecond)->Iterations(3);

// Initialisers run in declaration order, and each later member takes an earlier one: cache uses
// prefs, manager uses discovery, service uses manager and provider uses service. Destruction runs
// the other way round, so keep this order.
struct Account {
    MemoryPreferences prefs;
    AppCache cache{prefs, [](bool) {}};
    EndpointDiscovery discovery{{QStringLiteral("api"), QStringLiteral("orvo.invalid"), {}, {}}};
    NetworkManager manager{discovery, QStringLiteral("linux")};
    ApiService service{manager};
    ApiProvider provider{service};
};

void BM_OneHundredThousandBonuses(benchmark::State &state) {
    // The list is built once and shared by the iterations. Every tenth entry is named share_bonus,
    // the rest have unique names, and days run from 1 to 30. By remainder of three an entry is
    // available, claimed or neither: 0 is available, 1 is claimed, 2 is neither.
    Json list = Json::array();
    for (int i = 0; i < 100000; ++i)
        list.push_back({{"name", i % 10 ? "campaign_" + std::to_string(i) : std::string("share_bonus")},
                        {"days", 1 + i % 30},
                        {"available", i % 3 == 0},
                        {"claimed", i % 3 == 1}});
    double total = 0;
    for (auto _ : state) {
        // Declared before the page, the account is destroyed after it, so the section never holds
        // a pointer to a provider that is gone.
        Account account;
        account.cache.setBonuses(list);
        account.provider.attachCache(&account.cache);
        QScrollArea page;
        page.setWidgetResizable(true);
        auto *column = new QWidget;
        auto *layout = new QVBoxLayout(column);
        auto *section = new BonusSection;
        layout->addWidget(section);
        page.setWidget(column);
        page.resize(836, 517);
        page.show();
        ScreenScale::init(&page);
        QScrollBar *bar = page.verticalScrollBar();
        // Attaching the account, starting the load and redrawing are separate steps, so each gets
        // its own turn of the loop and their costs are not added into one block. The load is
        // started without being awaited.
        std::vector<Step> steps{[&] { section->setAccount(&account.provider, true); },
                                [&] { detached(QStringLiteral("Bonuses"), account.provider.primeBonuses()); },
                                [&] { section->redraw(); }};
        // The maximum is read afresh in each step, since the range can change as the page is
        // scrolled. The division comes first and truncates: with a maximum of 1003, the steps land
        // on 125, 250 and so on up to 1000.
        for (int k = 1; k <= 8; ++k) steps.push_back([bar, k] { bar->setValue(bar->maximum() / 8 * k); });
        for (Step &s : resizes(&page)) steps.push_back(std::move(s));
        total += longestBlockMs(steps);
        // This plain counter is overwritten each time, so it reports the cards of the last
        // iteration, not an average.
        state.counters["cards_made"] = double(section->cardsMade());
    }
    report(state, total);
}
BENCHMARK(BM_OneHundredThousandBonuses)->Unit(benchmark::kMillisecond)->Iterations(3);

// The network tab ranks the downline on the loop at every redraw: one ranking is one
// block.
void BM_DownlineOfOneHundredThousand(benchmark::State &state) {
    Json levels = Json::array();
    for (int l = 0; l < 4; ++l) {
        Json level = Json::array();
        // Multiplying by 7919 and wrapping at 100,000 scatters the commissions, so the ranking
        // does not get sorted input: on level 0, entry 12 has 95,028 and entry 13 has 2,947. The
        // largest product is about 198 million, which fits an int.
        for (int i = 0; i < 25000; ++i)
            level.push_back({{"id", i}, {"code", "c" + std::to_string(i)}, {"count", i % 7},
                             {"commission", (i * 7919 + l) % 100000}, {"status", "active"}});
        levels.push_back(std::move(level));
    }
    const JsonValue downline = std::make_shared<const Json>(Json{{"downline", std::move(levels)}});
    double total = 0;
    for (auto _ : state) {
        // The ranking is the only step, so the longest block is essentially one call.
        // DoNotOptimize keeps its otherwise unused result from being optimised away.
        total += longestBlockMs({[&] { benchmark::DoNotOptimize(rankDownline(downline)); }});
    }
    report(state, total);
}
BENCHMARK(BM_DownlineOfOneHundredThousand)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char **argv) { return orvo::bench::runWidgetBenchmarks(argc, argv); }
