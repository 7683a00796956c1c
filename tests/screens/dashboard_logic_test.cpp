// The dashboard's decisions: the connect button's inputs and the status card's texts
// from the tunnel holder and the screen's pending connect, the header title, and the
// order and failure rule of the refresh.

#include "app/screens/connect/dashboard_screen.h"
#include "tests/support/log_capture.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace orvo {
namespace {

using dashboard::TunnelView;

// The screen's own connecting text differs from the holder's label here, so a case shows
// which of the two a text came from.
const QString kScreenConnecting = QStringLiteral("screen:connecting");
// Only the status card takes this text. The connect button is given the connecting text alone, so
// a disconnecting title there comes from the holder's label.
const QString kScreenDisconnecting = QStringLiteral("screen:disconnecting");

// Fills the view in its field order: status, busy, canToggle, statusText, label. The two flags sit
// next to each other and swap silently, so check them against the case's name when adding a row.
TunnelView tunnel(const char *status, bool busy, bool canToggle, const char *statusText, const char *label) {
    return {QString::fromLatin1(status), busy, canToggle, QString::fromLatin1(statusText), QString::fromLatin1(label)};
}

// One row: what the holder reports plus the screen's own pending flag, and the button that must
// come out. The expected value lists status, busy, enabled, title and subtitle.
struct InputsCase {
    const char *name;
    TunnelView tunnel;
    bool pending;
    ConnectButtonInputs expected;
};
// GoogleTest finds this by argument-dependent lookup and prints the row's name in a failure
// instead of the raw bytes of the struct.
void PrintTo(const InputsCase &c, std::ostream *os) { *os << c.name; }

class ButtonInputsTest : public ::testing::TestWithParam<InputsCase> {};

// Compares field by field, so a failure names the input that is wrong rather than only reporting
// two unequal structs.
TEST_P(ButtonInputsTest, FromHolderAndPending) {
    const InputsCase &c = GetParam();
    const ConnectButtonInputs inputs = dashboard::connectButtonInputs(c.tunnel, c.pending, kScreenConnecting);
    EXPECT_EQ(inputs.status, c.expected.status);
    EXPECT_EQ(inputs.busy, c.expected.busy);
    EXPECT_EQ(inputs.enabled, c.expected.enabled);
    EXPECT_EQ(inputs.title, c.expected.title);
    EXPECT_EQ(inputs.subtitle, c.expected.subtitle);
}

// Pending makes the button busy and disabled whatever the holder says. Otherwise both flags follow
// the holder, and STARTING can be disabled without being busy. For the texts a busy holder wins:
// its label fills title and subtitle, so STARTED with "Disconnecting..." never shows "Connected".
// Pending with an idle holder uses the screen's text twice, even from STARTED. With neither, the
// title is the status text and the subtitle the label. Row names become test names, so they must
// be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, ButtonInputsTest,
    ::testing::Values(
        InputsCase{"stopped_idle", tunnel("STOPPED", false, true, "Disconnected", "Connect"), false,
                   {"STOPPED", false, true, "Disconnected", "Connect"}},
        InputsCase{"stopped_pending_before_holder",
                   tunnel("STOPPED", false, true, "Disconnected", "Connect"), true,
                   {"STOPPED", true, false, kScreenConnecting, kScreenConnecting}},
        InputsCase{"stopped_pending_holder_busy",
                   tunnel("STOPPED", true, false, "Disconnected", "Connecting..."), true,
                   {"STOPPED", true, false, "Connecting...", "Connecting..."}},
        InputsCase{"starting_not_toggleable", tunnel("STARTING", false, false, "Connecting...", "Connecting..."), false,
                   {"STARTING", false, false, "Connecting...", "Connecting..."}},
        InputsCase{"started_idle", tunnel("STARTED", false, true, "Connected", "Disconnect"), false,
                   {"STARTED", false, true, "Connected", "Disconnect"}},
        InputsCase{"started_holder_busy", tunnel("STARTED", true, false, "Connected", "Disconnecting..."), false,
                   {"STARTED", true, false, "Disconnecting...", "Disconnecting..."}},
        InputsCase{"started_pending_says_connecting", tunnel("STARTED", false, true, "Connected", "Disconnect"), true,
                   {"STARTED", true, false, kScreenConnecting, kScreenConnecting}},
        InputsCase{"stopping", tunnel("STOPPING", false, false, "Disconnecting...", "Disconnecting..."), false,
                   {"STOPPING", false, false, "Disconnecting...", "Disconnecting..."}},
        InputsCase{"unknown_state", tunnel("UNKNOWN", false, true, "Disconnected", "Connect"), false,
                   {"UNKNOWN", false, true, "Disconnected", "Connect"}}),
    [](const auto &info) { return std::string(info.param.name); });

struct CardCase {
    const char *name;
    TunnelView tunnel;
    bool pending;
    dashboard::StatusCardTexts expected;
};
void PrintTo(const CardCase &c, std::ostream *os) { *os << c.name; }

class StatusCardTest : public ::testing::TestWithParam<CardCase> {};

// The card's texts are compared as a whole through their equality operator, unlike the button's
// inputs above.
TEST_P(StatusCardTest, HeadlineAndHint) {
    const CardCase &c = GetParam();
    EXPECT_EQ(dashboard::statusCardTexts(c.tunnel, c.pending, kScreenConnecting, kScreenDisconnecting), c.expected);
}

// The hint is the holder's label in each row, even "Connect" while a connect is pending. The
// headline is the status text when the holder is idle and nothing is pending. Otherwise the state
// picks the direction: STARTED and STOPPING read as going down, STOPPED and INVALID as coming up.
// A pending flag during STOPPING therefore still says disconnecting.
INSTANTIATE_TEST_SUITE_P(
    Table, StatusCardTest,
    ::testing::Values(
        CardCase{"idle_shows_status", tunnel("STARTED", false, true, "Connected", "Disconnect"), false,
                 {"Connected", "Disconnect"}},
        CardCase{"busy_started_goes_down", tunnel("STARTED", true, false, "Connected", "Disconnecting..."), false,
                 {kScreenDisconnecting, "Disconnecting..."}},
        CardCase{"pending_stopping", tunnel("STOPPING", false, false, "Disconnecting...", "Disconnecting..."), true,
                 {kScreenDisconnecting, "Disconnecting..."}},
        CardCase{"pending_stopped_comes_up", tunnel("STOPPED", false, true, "Disconnected", "Connect"), true,
                 {kScreenConnecting, "Connect"}},
        CardCase{"busy_invalid_comes_up", tunnel("INVALID", true, false, "Disconnected", "Connecting..."), false,
                 {kScreenConnecting, "Connecting..."}},
        CardCase{"starting_idle_shows_status", tunnel("STARTING", false, false, "Connecting...", "Connecting..."),
                 false, {"Connecting...", "Connecting..."}}),
    [](const auto &info) { return std::string(info.param.name); });

// Pins both sides of the limit: 819 is still too narrow and 820 itself already counts as wide.
TEST(DashboardTitle, DashboardFrom820Wide) {
    EXPECT_FALSE(dashboard::showsDashboardTitle(819));
    EXPECT_TRUE(dashboard::showsDashboardTitle(820));
}

// Steps that record their turn; the membership step may fail.
struct RecordingSteps {
    QStringList order;
    bool membershipFails = false;

    dashboard::RefreshSteps steps() {
        auto step = [this](const char *name) {
            // The inner lambda is a coroutine and reads its captures through the closure object,
            // so the steps and this recorder must stay alive until the task has ended.
            return [this, name]() -> QCoro::Task<void> {
                order << QString::fromLatin1(name);
                // The turn is recorded before the throw, so a failing step still appears in the
                // order. The exception is kept in the task and comes out where the refresh awaits
                // it.
                if (membershipFails && order.last() == QLatin1String("membership"))
                    throw std::runtime_error("membership service gone");
                co_return;
            };
        };
        return {step("servers"), step("config"), step("membership")};
    }
};

TEST(DashboardRefresh, ServersThenConfigurationThenMembership) {
    RecordingSteps recording;
    ASSERT_TRUE(test::runTask(dashboard::refreshAccountData(recording.steps())));
    EXPECT_EQ(recording.order, (QStringList{"servers", "config", "membership"}));
}

TEST(DashboardRefresh, FailingMembershipIsLoggedAndTheRefreshFinishes) {
    RecordingSteps recording;
    recording.membershipFails = true;
    // Capturing has to begin before the refresh runs, or the line it logs would be missed.
    test::LogCapture log;
    ASSERT_TRUE(test::runTask(dashboard::refreshAccountData(recording.steps())))
        << "the failure must not leave the refresh";
    EXPECT_EQ(recording.order, (QStringList{"servers", "config", "membership"}));
    // The logged line ends with the exception's own text, so the cause given by the step has to
    // reach the log.
    EXPECT_TRUE(log.contains(QStringLiteral("[Dashboard] Error refreshing membership status: membership service gone")))
        << log.all().toStdString();
}

}  // namespace
}  // namespace orvo
