// The dashboard's smaller pieces: the usage note and its explanation, the guest card, and
// the service-log panel.

#include "tests/screens/dashboard_host.h"

#include "app/screens/connect/dashboard_panels.h"
#include "app/screens/connect/dashboard_screen.h"
#include "app/service/core/timings.h"
#include "app/service/holder/api_provider.h"
#include "app/service/holder/app_cache.h"
#include "app/service/storage/preferences.h"
#include "app/shell/app_dialog.h"
#include "app/shell/app_root.h"
#include "app/shell/app_router.h"
#include "app/shell/elided_label.h"
#include "app/shell/paragraph_text.h"
#include "app/shell/settings_section.h"
#include "app/shell/theme.h"
#include "app/vpn/dorn_provider.h"
#include "tests/support/recording_messenger.h"
#include "tests/support/run_task.h"
#include "tests/support/scoped_timings.h"
#include "tests/support/temp_dir.h"
#include "tests/vpn/fake_runner.h"

#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListView>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace orvo {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

struct Panels : test::DashboardHost {

    // The user's JSON decides between account and guest: the default has an email and no guest
    // status. The session is restored before the page opens, so the dashboard sees the user from
    // its start.
    DashboardScreen *open(const QByteArray &user = R"({"id": "u1", "email": "a@b.test"})") {
        restoreSession(user);
        return openDashboard();
    }
    const ColorScheme &scheme() const { return root().themeController()->theme().scheme; }
};

// The note's visibility follows show_warning and its colour over_quota. Gigabytes are decimal and
// cut, not rounded: 1'999'999'999 bytes give 1G, and 50'000'000'000 give 50G, where binary units
// would give 46. A cap of zero is shown as 0G. The last row is over its limit but not asked for,
// and it follows two visible rows, so the note has to hide again rather than merely stay hidden.
TEST_F(Panels, UsageNoteShowsWholeGigabytesWhenAskedAndTurnsRedOverTheLimit) {
    struct Case {
        const char *name;
        qint64 used;
        qint64 cap;
        bool warn;
        bool over;
        const char *text;  // null: hidden
    };
    const Case cases[] = {
        {"rounded_down", 1'999'999'999, 50'000'000'000, true, false, "Monthly Usage Limit: 1G/50G"},
        {"no_cap", 3'000'000'000, 0, true, true, "Monthly Usage Limit: 3G/0G"},
        {"not_asked", 60'000'000'000, 50'000'000'000, false, true, nullptr},
    };
    ASSERT_NE(open(), nullptr);
    auto *note = find<UsageNote>(QStringLiteral("usage-note"));
    ASSERT_NE(note, nullptr);
    EXPECT_FALSE(note->isVisible()) << "no usage known yet";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        account().applyMembership(Json{{"status", "active"},
                                       {"usage",
                                        {{"month_bytes", c.used},
                                         {"cap_bytes", c.cap},
                                         {"show_warning", c.warn},
                                         {"over_quota", c.over}}}});
        // Applying the membership is followed by an explicit signal here, and the checks come
        // without a wait, so the note has to update while the signal is being delivered.
        emit account().changed();
        if (!c.text) {
            EXPECT_FALSE(note->isVisible());
            continue;
        }
        ASSERT_TRUE(note->isVisible());
        EXPECT_EQ(note->text()->text(), QString::fromLatin1(c.text));
        const QColor expected = c.over ? scheme().error : scheme().onSurfaceVariant;
        EXPECT_EQ(note->text()->colour(), expected);
    }
}

TEST_F(Panels, UsageInfoIconExplainsTheLimit) {
    ASSERT_NE(open(), nullptr);
    // The warning flag is needed to bring up the note whose icon is clicked next. The amounts, 1
    // of 2 bytes, play no part in the explanation.
    account().applyMembership(
        Json{{"status", "active"}, {"usage", {{"month_bytes", 1}, {"cap_bytes", 2}, {"show_warning", true}}}});
    emit account().changed();
    ASSERT_TRUE(click(QStringLiteral("usage-note-info")));
    // Waiting for the message first makes sure the dialog exists before it is looked up by type
    // below.
    ASSERT_NE(waitFor(QStringLiteral("info-dialog-message")), nullptr);
    auto *dialog = root().findChild<AppDialog *>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->title(), QStringLiteral("Monthly Usage Limit"));
    EXPECT_TRUE(find<ParagraphText>(QStringLiteral("info-dialog-message"))
                    ->text()
                    .startsWith(QStringLiteral("Your monthly usage is used up and resets on the 1st of every month.")));
}

// The guest status in the restored user brings up the card, and its button leads to the
// registration route. The route change is waited for, as it need not be complete when the click
// returns.
TEST_F(Panels, GuestCardLeadsAGuestToRegistration) {
    ASSERT_NE(open(R"({"id": "g1", "status": "guest"})"), nullptr);
    auto *card = find(QStringLiteral("guest-card"));
    ASSERT_NE(card, nullptr);
    ASSERT_TRUE(card->isVisible());
    EXPECT_EQ(find<ElidedLabel>(QStringLiteral("guest-card-text"))->text(),
              QStringLiteral("You're using a temporary guest account"));
    auto *create = find<QAbstractButton>(QStringLiteral("guest-card-create"));
    ASSERT_NE(create, nullptr);
    EXPECT_EQ(create->text(), QStringLiteral("Create Account Now"));
    ASSERT_TRUE(click(QStringLiteral("guest-card-create")));
    EXPECT_TRUE(waitForLocation(QStringLiteral("/register")));
}

// The card is present but hidden for an account, so the test looks it up first and then checks its
// visibility. A missing widget would fail the lookup.
TEST_F(Panels, GuestCardIsNotShownToAnAccount) {
    ASSERT_NE(open(), nullptr);
    auto *card = find(QStringLiteral("guest-card"));
    ASSERT_NE(card, nullptr);
    EXPECT_FALSE(card->isVisible());
}

// A mark counts only with its opening bracket, so "E] W]" stays plain. Severity beats position:
// "[W] retrying [E] gave up" is an error although the warning comes first. Both [D] and [V] are
// debug, and [I] has no level of its own.
TEST(ServiceLogLevels, MarksAnywhereInTheLineAndErrorsFirst) {
    using dashboard::LogLevel;
    const std::pair<const char *, LogLevel> cases[] = {
        {"[12:00:01.250] [E] core failed to start", LogLevel::error},
        {"[W] retrying [E] gave up", LogLevel::error},
        {"[12:00:01.250] [W] slow answer", LogLevel::warning},
        {"[12:00:01.250] [D] dns 1.1.1.1", LogLevel::debug},
        {"[V] frame 42", LogLevel::debug},
        {"[12:00:01.250] [I] started", LogLevel::plain},
        {"E] W] no marks", LogLevel::plain},
    };
    for (const auto &[line, level] : cases) EXPECT_EQ(dashboard::serviceLogLevel(QString::fromLatin1(line)), level) << line;

    // An arbitrary text colour shows which levels depend on it: plain lines are this colour at 0.8
    // opacity, while errors and warnings take their swatch colour regardless.
    const QColor text(10, 20, 30);
    EXPECT_EQ(dashboard::serviceLogColour(LogLevel::error, text), ColorSwatch::red().primary());
    EXPECT_EQ(dashboard::serviceLogColour(LogLevel::warning, text), ColorSwatch::orange().primary());
    EXPECT_EQ(dashboard::serviceLogColour(LogLevel::plain, text), withOpacity(text, 0.8));
}

// Adds a log file in a temporary directory to the panel fixture. Tests append to it and have the
// tunnel holder read it on demand, so no check depends on when a poll happens.
struct ServiceLog : Panels {
    test::TempDir dir;
    QString path;

    // The base set-up comes first, since the runner and timings adjusted here belong to it. Both
    // are set before a test opens the dashboard, so polling starts with the right file and
    // interval.
    void SetUp() override {
        Panels::SetUp();
        path = dir.path() + QStringLiteral("/debug.log");
        runner().logPath = path;
        // The poll timer stays out of the way; the test reads when it wrote.
        timings().serviceLogPoll = std::chrono::hours(1);
    }
    // Appends, so repeated calls grow one log. The file is closed before the read so that buffered
    // bytes are on disk. The helper then waits until the holder is polling and runs one read to
    // its end, so the new lines have been read when it returns.
    void write(const QByteArray &bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Append));
        ASSERT_EQ(file.write(bytes), bytes.size());
        file.close();
        ASSERT_TRUE(waitUntil([&] { return dorn().isLogPolling(); }));
        ASSERT_TRUE(test::runTask(dorn().readLogTail()));
    }
    // Looks the panel up afresh on each call and may give null before it exists, which is why the
    // waits test the pointer before its visibility.
    ServiceLogPanel *panel() const { return find<ServiceLogPanel>(QStringLiteral("service-log-panel")); }
    // A missing label and a hidden one both give "<hidden>", so a check for that text says only
    // that nothing is shown.
    QString label(const char *key) const {
        auto *l = find<QLabel>(QString::fromLatin1(key));
        return l && l->isVisible() ? l->text() : QStringLiteral("<hidden>");
    }
};

TEST_F(ServiceLog, SectionOpensShowsLinesAndCountsThem) {
    ASSERT_NE(open(), nullptr);
    // Five taps turn on the cache's service-log switch, the same way the other tests here do it.
    // The panel appears only after that, hence the wait.
    for (int i = 0; i < 5; ++i) cache().registerDevTap();
    ASSERT_TRUE(waitUntil([&] { return panel() && panel()->isVisible(); }));
    SettingsSection *section = panel()->section();
    EXPECT_EQ(section->objectName(), QStringLiteral("logs"));
    EXPECT_EQ(section->title(), QStringLiteral("Logs"));
    EXPECT_FALSE(section->isExpanded());
    EXPECT_EQ(screen->expandedSection(), std::nullopt);

    // The section reports itself expanded at once, and the screen keeps the open section by its
    // object name, "logs". Closing it below must bring that back to no value.
    QTest::mouseClick(section->header(), Qt::LeftButton);
    EXPECT_TRUE(section->isExpanded());
    EXPECT_EQ(screen->expandedSection(), QStringLiteral("logs"));
    // Ends the opening animation at once, so the labels inside can be checked for visibility
    // without waiting for it.
    section->finishAnimation();
    EXPECT_EQ(label("service-log-empty"), QStringLiteral("No logs yet"));
    EXPECT_EQ(label("service-log-count"), QStringLiteral("0 log entries"));
    EXPECT_EQ(find(QStringLiteral("service-log-copy"))->toolTip(), QStringLiteral("Copy logs"));

    // Two lines with a final line break count as two entries; the break adds no empty third one.
    write("[09:00:00.001] [I] starting\n[09:00:00.002] [E] core failed\n");
    EXPECT_EQ(panel()->shownLines(), (QStringList{"[09:00:00.001] [I] starting", "[09:00:00.002] [E] core failed"}));
    EXPECT_EQ(label("service-log-empty"), QStringLiteral("<hidden>"));
    EXPECT_EQ(label("service-log-count"), QStringLiteral("2 log entries"));
    QListView *lines = panel()->lines();
    EXPECT_TRUE(lines->isVisible());
    // Row 1 is the [E] line, so its foreground must be the error colour.
    EXPECT_EQ(lines->model()->index(1, 0).data(Qt::ForegroundRole).value<QColor>(), ColorSwatch::red().primary());

    QTest::mouseClick(section->header(), Qt::LeftButton);
    EXPECT_FALSE(section->isExpanded());
    EXPECT_EQ(screen->expandedSection(), std::nullopt);
}

TEST_F(ServiceLog, CopyPutsTheExportWithItsHeaderOnTheClipboard) {
    ASSERT_NE(open(), nullptr);
    for (int i = 0; i < 5; ++i) cache().registerDevTap();
    ASSERT_TRUE(waitUntil([&] { return panel() && panel()->isVisible(); }));
    // The section is still collapsed here and the write waits for polling, so the holder has to
    // poll as soon as the panel is shown, not only once it is opened.
    write("[09:00:00.001] [W] slow\n");
    QTest::mouseClick(panel()->section()->header(), Qt::LeftButton);
    panel()->section()->finishAnimation();
    ASSERT_TRUE(click(QStringLiteral("service-log-copy")));
    const QString copied = QGuiApplication::clipboard()->text();
    // The export, not the lines as shown: its header, the time it was made, the count.
    const QRegularExpression exportedAt(QStringLiteral("^Exported at: .*$"), QRegularExpression::MultilineOption);
    // The export is made a second time for the comparison and its time may differ, so that line is
    // blanked in both texts. The multiline option lets the anchors match at each line instead of
    // only at the ends of the whole text. The clipboard text is copied first because replace
    // changes its string in place.
    EXPECT_EQ(QString(copied).replace(exportedAt, QString()), dorn().exportServiceLogs().replace(exportedAt, QString()));
    EXPECT_TRUE(copied.contains(QStringLiteral("\nTotal entries: 1\n")));
    EXPECT_TRUE(copied.startsWith(QStringLiteral("=== Service Logs ===\n"))) << copied.toStdString();
    EXPECT_TRUE(copied.endsWith(QStringLiteral("\n[09:00:00.001] [W] slow\n"))) << copied.toStdString();
    // Guards the calls below, since taking the last element of an empty list is not allowed.
    ASSERT_FALSE(messages().messages.isEmpty());
    EXPECT_EQ(messages().messages.last().text, QStringLiteral("Logs copied to clipboard"));
    EXPECT_EQ(messages().messages.last().type, DornMessengerType::info);
}

// A dashboard under a cache with the switch on but no tunnel holder shows the fixed note.
TEST(ServiceLogAlone, FixedNoteWithoutATunnelHolder) {
    test::ScopedTimings timings(Timings::current());
    MemoryPreferences prefs;
    // The preferences are declared before the cache, and the cache before the window, so
    // destruction runs the other way and the screen goes first.
    AppCache cache(prefs, [](bool) {});
    test::runTask(cache.whenLoaded());
    for (int i = 0; i < 5; ++i) cache.registerDevTap();
    ASSERT_TRUE(cache.showServiceLogs());
    QWidget window;
    // There is no application root here, so the cache is handed over as a property of the parent
    // window. It is set before the screen is built under that window.
    window.setProperty("appCache", QVariant::fromValue<QObject *>(&cache));
    window.resize(900, 1400);
    auto *screen = new DashboardScreen(&window);
    screen->resize(window.size());
    window.show();
    ASSERT_TRUE(test::waitUntil([&] { return screen->isStarted(); }));
    auto *text = window.findChild<QLabel *>(QStringLiteral("service-log-unavailable-text"));
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->isVisible());
    EXPECT_EQ(text->text(), QStringLiteral("Service Logs (Provider not available)"));
    // The regular log section is still created and only hidden; the fixed note takes its place.
    EXPECT_FALSE(window.findChild<SettingsSection *>(QStringLiteral("logs"))->isVisible());
}

}  // namespace
}  // namespace orvo
