// The devices page: the serial mask and the system tables, the summary and the body's
// states as the holder moves, the details dialog and removal.

#include "tests/screens/screen_host.h"

#include "app/l10n/app_localizations.h"
#include "app/l10n/locale.h"
#include "app/screens/account/devices_screen.h"
#include "app/service/core/timings.h"
#include "app/service/holder/api_provider.h"
#include "app/shell/app_dialog.h"
#include "app/shell/app_router.h"
#include "app/shell/cards.h"
#include "app/shell/elided_label.h"
#include "app/shell/modal_panel.h"
#include "tests/support/recording_messenger.h"

#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace orvo {
namespace {

using Json = nlohmann::ordered_json;
using devices::DeviceIcon;

const QByteArray kListPath = "/v1/device";

// Builds one list entry in the service's shape. The id is derived from the serial, so two entries
// in one list need different serials to be told apart.
Json device(const char *serial, const char *name, const char *system) {
    Json d{{"id", std::string("id-") + serial}, {"name", name}, {"system", system},
           {"created_at", "2025-03-01T10:00:00Z"}, {"updated_at", "2025-03-02T11:30:00Z"}};
    // An empty serial leaves the key out altogether instead of sending "". The removal test
    // without a serial relies on that. The pointer is dereferenced, so it must not be null.
    if (*serial) d["serial"] = serial;
    return d;
}

// Up to eight characters come back unchanged. From nine on, the first four and last four stay
// around four bullets, whatever the length: "ABCDEFGHI" hides just the E, while "0123456789AB"
// hides 4567. The bullet count therefore does not tell how much is hidden.
TEST(DevicesRules, SerialMask) {
    const struct {
        const char *serial;
        const char *shown;
    } cases[] = {
        {"", ""},
        {"ABCDEFGH", "ABCDEFGH"},
        {"ABCDEFGHI", "ABCD\u2022\u2022\u2022\u2022FGHI"},
        {"0123456789AB", "0123\u2022\u2022\u2022\u202289AB"},
    };
    for (const auto &c : cases) EXPECT_EQ(devices::maskSerial(QString::fromUtf8(c.serial)), QString::fromUtf8(c.shown)) << c.serial;
}

// Label and icon are looked up separately, so one can match while the other does not: "MAC" gets
// the label "macOS" but the generic icon, and "macos 14.2" keeps its own text but gets the laptop.
// The words "Mobile" and "desktop" are compared with the catalogue handed in, so no translated
// text is spelled out here.
TEST(DevicesRules, SystemLabelsAndIcons) {
    const auto strings = AppLocalizations::forLocale(Locale(QStringLiteral("de")));
    const struct {
        const char *system;
        QString label;
        DeviceIcon icon;
    } cases[] = {
        {"macos 14.2", QStringLiteral("macos 14.2"), DeviceIcon::laptop},  // no exact match, but contains "macos"
        {"MAC", QStringLiteral("macOS"), DeviceIcon::generic},
        {"macOS", QStringLiteral("macOS"), DeviceIcon::laptop},
        {"iPadOS", QStringLiteral("iPadOS"), DeviceIcon::generic},
        {"iOS", QStringLiteral("iOS"), DeviceIcon::phone},
        {"android", QStringLiteral("Android"), DeviceIcon::android},
        {"Windows", QStringLiteral("Windows"), DeviceIcon::desktop},
        {"linux", QStringLiteral("Linux"), DeviceIcon::desktop},
        {"Mobile", strings->mobile(), DeviceIcon::generic},
        {"desktop", strings->desktop(), DeviceIcon::generic},
        {"", QString(), DeviceIcon::generic},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(devices::deviceSystemLabel(QString::fromUtf8(c.system), *strings), c.label) << c.system;
        EXPECT_EQ(devices::deviceSystemIcon(QString::fromUtf8(c.system)), c.icon) << c.system;
    }
    EXPECT_EQ(devices::glyphOf(DeviceIcon::desktop), devices::glyphOf(devices::deviceSystemIcon(QStringLiteral("linux"))));

    // Start and end of a card's entrance as fractions of the whole animation. The first card runs
    // from 0.0 to 0.3; by index 20 the start is held at 0.9 and the end at 1.0, so a long list
    // never gets an interval beyond the animation's end.
    EXPECT_EQ(devices::cardInterval(0), std::make_pair(0.0, 0.3));
    EXPECT_EQ(devices::cardInterval(20), std::make_pair(0.9, 1.0));
}

// The page is built by the router, not by the test, so the factory notes each new one in a
// QPointer, which turns null when that page is destroyed. Tests must call open() before they use
// it.
struct DevicesScreenTest : test::ScreenHost {
    QPointer<DevicesScreen> screen;

    void SetUp() override {
        ScreenHost::SetUp();
        // Shortens the pause at the end of a device load; each wait for isLoading() to turn false
        // includes it.
        timings().currentDeviceDelay = 5ms;
        registerPage(QStringLiteral("device"), [this](const RouteState &) {
            auto *page = new DevicesScreen;
            screen = page;
            return page;
        });
        restoreSession();
    }
    void TearDown() override {
        // A device load ends with a pause that is no request: the holder must outlive it.
        if (started()) waitUntil([&] { return !account().isLoading(); });
        ScreenHost::TearDown();
    }
    // Sets what list requests get from now on. A later call replaces the answer, which is how the
    // tests change the list between two loads. Without a limit the key is absent, so the page has
    // to fall back on its default.
    void serveList(const Json &list, std::optional<int> limit = std::nullopt,
                   std::chrono::milliseconds delay = std::chrono::milliseconds(0)) {
        Json data{{"devices", list}, {"total", list.size()}};
        if (limit) data["device_limit"] = *limit;
        answer("POST", QString::fromLatin1(kListPath), 0, QByteArray::fromStdString(data.dump()), delay);
    }
    // Starts the application unless the test already did, so a test can start first and put the
    // holder into some state before the page exists. The wait is an EXPECT, so after a timeout the
    // returned pointer may be null.
    DevicesScreen *open() {
        if (!started()) start();
        router().go(QStringLiteral("/dashboard"));
        router().go(QStringLiteral("/device"));
        EXPECT_TRUE(waitUntil([&] { return screen && screen->isVisible(); }));
        return screen;
    }
    // New widgets show on the next turn of the event loop.
    bool press(const QString &key) { return waitFor(key) && click(key); }
    // Searches below each top-level widget, so it does not matter which window hosts the dialog.
    // Hidden dialogs are skipped, which makes null mean that none is visible at the moment.
    AppDialog *dialog() const {
        for (QWidget *top : QApplication::topLevelWidgets())
            for (auto *d : top->findChildren<AppDialog *>())
                if (d->isVisible()) return d;
        return nullptr;
    }
    QStringList messageTexts() { 
        QStringList texts;
        for (const auto &m : messages().messages) texts << m.text;
        return texts;
    }
};

TEST_F(DevicesScreenTest, SummaryCardsAndTheDefaultLimit) {
    serveList(Json::array({device("SERIAL-0001", "Work laptop", "macos 14.2"), device("S2", "Phone", "android")}));
    open();
    ASSERT_TRUE(waitUntil([&] { return screen->cards().size() == 2; }));
    // Two cards against the fallback limit, as the answer carried no device_limit.
    EXPECT_EQ(text(QStringLiteral("devices-count")), QStringLiteral("2 / 10")) << "10 until the service gives a limit";
    EXPECT_EQ(screen->cards()[0]->objectName(), QStringLiteral("device-card-0"));
    EXPECT_EQ(screen->cards()[0]->fields().name, QStringLiteral("Work laptop"));
    EXPECT_EQ(screen->cards()[0]->label(), QStringLiteral("macos 14.2"));
    EXPECT_EQ(screen->cards()[1]->label(), QStringLiteral("Android"));
    EXPECT_FALSE(shown(QStringLiteral("devices-empty")));
    EXPECT_FALSE(shown(QStringLiteral("devices-error")));

    // The new answer must be in place before the refresh is pressed. The wait for the first load
    // comes in between because the refresh button is hidden while a load runs.
    serveList(Json::array({device("S2", "Phone", "android")}), 3);
    ASSERT_TRUE(waitUntil([&] { return !account().isLoading(); }));
    ASSERT_TRUE(press(QStringLiteral("devices-refresh")));
    EXPECT_TRUE(waitUntil([&] { return text(QStringLiteral("devices-count")) == QStringLiteral("1 / 3"); }));
    EXPECT_EQ(screen->cards().size(), 1);
}

TEST_F(DevicesScreenTest, ForeignErrorShowsUntilTheFirstLoadClearsIt) {
    // The 400 ms delay keeps the first load open long enough to look at the page between the start
    // of the request and its answer.
    serveList(Json::array(), std::nullopt, 400ms);
    start();
    // Set between start() and open(): the holder has to exist, and the page must find the error
    // already there when it is built.
    account().setErrorMessage(QStringLiteral("Left by another page"));
    open();
    EXPECT_TRUE(shown(QStringLiteral("devices-error")) || !account().errorMessage()) << "the error stands until the load starts";
    // The error goes when the load begins, not when it succeeds, so the checks that follow see the
    // page while the answer is still pending.
    ASSERT_TRUE(waitUntil([&] { return !account().errorMessage().has_value(); }));
    EXPECT_FALSE(shown(QStringLiteral("devices-error")));
    EXPECT_TRUE(shown(QStringLiteral("devices-empty"))) << "the empty list while the first load runs";
    EXPECT_TRUE(shown(QStringLiteral("devices-spinner")));
    EXPECT_FALSE(shown(QStringLiteral("devices-refresh")));
    ASSERT_TRUE(waitUntil([&] { return !account().isLoading(); }));
    EXPECT_TRUE(shown(QStringLiteral("devices-refresh")));
}

TEST_F(DevicesScreenTest, ErrorTextShowsWithRetry) {
    start();
    open();
    // The first load has to be over before the error is set. A load that started afterwards would
    // clear it again.
    ASSERT_TRUE(waitUntil([&] { return !account().isLoading() && requestsTo(kListPath) >= 1; }));
    account().setErrorMessage(QStringLiteral("Service <b>refused</b>"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("devices-error")); }));
    EXPECT_EQ(text(QStringLiteral("devices-error-text")), QStringLiteral("Service <b>refused</b>"));
    // Plain text makes the label show the tags as characters; with automatic detection QLabel
    // would render the word in bold.
    EXPECT_EQ(find<QLabel>(QStringLiteral("devices-error-text"))->textFormat(), Qt::PlainText);
    serveList(Json::array({device("S2", "Phone", "android")}));
    // Counted just before the press, so the wait below ties one new request to the retry button.
    const int before = requestsTo(kListPath);
    ASSERT_TRUE(press(QStringLiteral("devices-retry")));
    EXPECT_TRUE(waitUntil([&] { return requestsTo(kListPath) == before + 1 && screen->cards().size() == 1; }));
    EXPECT_FALSE(shown(QStringLiteral("devices-error")));
}

TEST_F(DevicesScreenTest, DetailsMaskTheSerialAndCopyItWhole) {
    serveList(Json::array({device("0123456789AB", "Desk <i>PC</i>", "windows")}));
    open();
    ASSERT_TRUE(waitUntil([&] { return screen->cards().size() == 1; }));
    ASSERT_TRUE(press(QStringLiteral("device-card-0")));
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }));
    // The dialog shows the masked form, 0123 and 89AB around the bullets, while the copy button
    // below must put all twelve characters on the clipboard.
    EXPECT_EQ(find<ElidedLabel>(QStringLiteral("device-serial"))->text(), QStringLiteral("0123\u2022\u2022\u2022\u202289AB"));
    auto *created = find<InfoRow>(QStringLiteral("device-created"));
    ASSERT_TRUE(created);
    EXPECT_EQ(created->valueLabel()->text(), QStringLiteral("2025-03-01T10:00:00Z")) << "as delivered";
    ASSERT_TRUE(press(QStringLiteral("device-copy-serial")));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("0123456789AB"));
    EXPECT_TRUE(messageTexts().contains(QStringLiteral("Copied to clipboard")));
    EXPECT_TRUE(shown(QStringLiteral("device-remove"))) << "another device can be removed";
}

TEST_F(DevicesScreenTest, TheCurrentDeviceOffersOnlyClose) {
    serveList(Json::array());
    open();
    Json current = device("0123456789AB", "This computer", "linux");
    current["is_current"] = true;
    // Opens the dialog directly with a hand-made entry. The served list is empty, so there is no
    // card to press, and is_current alone sets this device apart.
    ASSERT_TRUE(screen->showDeviceDetails(current));
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }));
    EXPECT_TRUE(shown(QStringLiteral("device-close")));
    // Looks for the widget itself and not for its visibility: for the current device the button
    // must not exist, not even hidden.
    EXPECT_FALSE(find(QStringLiteral("device-remove")));
    ASSERT_TRUE(press(QStringLiteral("device-close")));
    EXPECT_TRUE(waitUntil([&] { return dialog() == nullptr; }));
    EXPECT_EQ(requests("DELETE", "/v1/device/0123456789AB"), 0);
}

TEST_F(DevicesScreenTest, RemovalWithoutASerialAsksNothing) {
    // The entry still has an id, "id-", but no serial. Removal goes by the serial, so the page has
    // nothing to put into the request path and reports that instead.
    serveList(Json::array({device("", "No serial", "linux")}));
    open();
    ASSERT_TRUE(waitUntil([&] { return screen->cards().size() == 1; }));
    ASSERT_TRUE(press(QStringLiteral("device-card-0")));
    ASSERT_TRUE(waitFor(QStringLiteral("device-remove")));
    ASSERT_TRUE(press(QStringLiteral("device-remove")));
    EXPECT_TRUE(waitUntil([&] { return messageTexts().contains(QStringLiteral("Device ID not found")); }));
    EXPECT_TRUE(waitUntil([&] { return dialog() == nullptr; }));
    // Counts DELETE requests on any path, since without a serial there is no single path to check.
    int deletes = 0;
    for (const auto &r : service().requests()) deletes += r.method == "DELETE" ? 1 : 0;
    EXPECT_EQ(deletes, 0);
}

TEST_F(DevicesScreenTest, FailedRemovalShowsTheErrorStateAndSuccessReloads) {
    serveList(Json::array({device("SERIAL-A", "Old phone", "ios"), device("SERIAL-B", "Tablet", "android")}));
    open();
    ASSERT_TRUE(waitUntil([&] { return screen->cards().size() == 2; }));
    ASSERT_TRUE(waitFor(QStringLiteral("device-card-0")));

    // A non-zero code makes the service refuse this removal; the later answer with 0 for the same
    // path lets it through.
    answer("DELETE", QStringLiteral("/v1/device/SERIAL-A"), 1, "null");
    ASSERT_TRUE(press(QStringLiteral("device-card-0")));
    ASSERT_TRUE(waitFor(QStringLiteral("device-remove")));
    ASSERT_TRUE(press(QStringLiteral("device-remove")));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("devices-error")); }));
    EXPECT_TRUE(shown(QStringLiteral("devices-retry")));
    // Fatal on purpose: the next line dereferences the optional.
    ASSERT_TRUE(account().errorMessage());
    EXPECT_TRUE(messageTexts().contains(*account().errorMessage()));

    // Retry clears the error; then the removal goes through and the list is loaded again.
    ASSERT_TRUE(press(QStringLiteral("devices-retry")));
    // Both conditions are needed. The error disappears as soon as the reload starts, and the cards
    // are needed for the second attempt.
    ASSERT_TRUE(waitUntil([&] { return !shown(QStringLiteral("devices-error")) && screen->cards().size() == 2; }));
    answer("DELETE", QStringLiteral("/v1/device/SERIAL-A"), 0, "null");
    // Set before the removal is pressed, because success triggers the reload on its own and that
    // request must already find the shorter list.
    serveList(Json::array({device("SERIAL-B", "Tablet", "android")}));
    const int loads = requestsTo(kListPath);
    ASSERT_TRUE(waitFor(QStringLiteral("device-card-0")));
    ASSERT_TRUE(press(QStringLiteral("device-card-0")));
    ASSERT_TRUE(waitFor(QStringLiteral("device-remove")));
    ASSERT_TRUE(press(QStringLiteral("device-remove")));
    EXPECT_TRUE(waitUntil([&] { return messageTexts().contains(QStringLiteral("Device removed successfully")); }));
    // The count of requests shows that the list was fetched again; one card alone could also come
    // from dropping the entry locally.
    EXPECT_TRUE(waitUntil([&] { return screen->cards().size() == 1 && requestsTo(kListPath) > loads; }));
    EXPECT_EQ(screen->cards()[0]->fields().name, QStringLiteral("Tablet"));
}

}  // namespace
}  // namespace orvo
