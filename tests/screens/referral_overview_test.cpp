/*
 * Drives the overview tab through the referral screen: what it shows, copies, shares and saves,
 * and whether its drawing has enough contrast in both themes. The fixture registers the route,
 * open() signs in and returns the loaded tab, and the cases click widgets by key and read the
 * recorded messages. Sharing and saving go through installed services, which the doubles here
 * replace; a double must be installed before the action and removed before it is destroyed.
 */
#include "tests/screens/screen_host.h"

#include "app/l10n/app_localizations.h"
#include "app/screens/referral/image_saver.h"
#include "app/screens/referral/referral_overview.h"
#include "app/screens/referral/referral_poster.h"
#include "app/screens/referral/referral_screen.h"
#include "app/screens/referral/share_service.h"
#include "app/service/holder/app_cache.h"
#include "app/shell/app_root.h"
#include "app/shell/app_router.h"
#include "app/shell/colour_contrast.h"
#include "app/shell/screen_scale.h"
#include "tests/support/recording_messenger.h"
#include "tests/support/run_task.h"
#include "tests/support/temp_dir.h"

#include <QtCore/QDir>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

namespace orvo {
namespace {

using namespace std::chrono_literals;

// Keeps what each share call was given and reports it dismissed, or fails on request. It is
// installed for exactly its own lifetime, so it should be a local of the test that needs it.
struct RecordingShare : ShareService {
    RecordingShare() { ShareService::install(this); }
    ~RecordingShare() override { ShareService::install(nullptr); }
    QCoro::Task<Outcome> share(QWidget *, QString text, QByteArray png, QRect) override {
        texts << text;
        pictures << png;
        // The co_return makes this a coroutine, so the exception is held in the task and reaches
        // whoever awaits it, not the plain call. Text and picture are recorded before it.
        if (fail) throw std::runtime_error("no share target");
        co_return Outcome::dismissed;
    }
    QStringList texts;
    QList<QByteArray> pictures;
    bool fail = false;
};

// Refuses access and counts the attempts. A save count above 0 would mean the refusal was ignored.
struct RefusingSaver : ImageSaver {
    RefusingSaver() { ImageSaver::install(this); }
    ~RefusingSaver() override { ImageSaver::install(nullptr); }
    bool hasAccess() override { return false; }
    bool requestAccess() override {
        ++requests;
        return false;
    }
    QString save(const QByteArray &, const QString &) override {
        ++saves;
        return {};
    }
    int requests = 0;
    int saves = 0;
};

struct ReferralOverview : test::ScreenHost {
    void SetUp() override {
        ScreenHost::SetUp();
        registerPage(QStringLiteral("referral"), [](const RouteState &) { return new ReferralScreen; });
        // The answer carries no code, so the code on screen is the one from the restored session.
        answer("GET", QStringLiteral("/v1/affiliate"), 500, "null");
    }

    // Returns null when the screen does not appear or tab 0 is not marked loaded in time, so
    // callers must assert on it. The session's code has a space on each side, to show where it is
    // trimmed.
    ReferralOverviewTab *open() {
        restoreSession(R"({"id": "u1", "email": "a@b.test", "referral_code": " ABC123 "})");
        start();
        router().go(QStringLiteral("/referral"));
        auto *screen = qobject_cast<ReferralScreen *>(waitFor(QStringLiteral("referral-screen")));
        if (!screen || !waitUntil([&] { return screen->loadedTabs().contains(0); })) return nullptr;
        settle();
        return find<ReferralOverviewTab>(QStringLiteral("referral-page-0"));
    }

    QList<test::RecordingMessenger::Message> said(const QString &text) {
        QList<test::RecordingMessenger::Message> found;
        for (const auto &m : messages().messages)
            if (m.text == text) found << m;
        return found;
    }
};

// The harness key as the case sets it, put back as it was afterwards.
struct HarnessKey {
    QByteArray saved = qgetenv("VENEER_TEST");
    // Kept apart from the value, so that a variable that was unset is removed again.
    bool had = qEnvironmentVariableIsSet("VENEER_TEST");
    ~HarnessKey() {
        if (had) qputenv("VENEER_TEST", saved);
        else qunsetenv("VENEER_TEST");
    }
};

TEST_F(ReferralOverview, ShowsTheCodeTheSiteLinkAndThePoster) {
    // Taken before the variable is changed, and put back even when an ASSERT leaves the test
    // early.
    HarnessKey key;
    qunsetenv("VENEER_TEST");
    ReferralOverviewTab *tab = open();
    ASSERT_NE(tab, nullptr);
    // The label shows the code untrimmed, while the link below has it trimmed.
    EXPECT_EQ(find<QLabel>(QStringLiteral("referral-code"))->text(), QStringLiteral(" ABC123 "));
    EXPECT_EQ(find(QStringLiteral("referral-link-short")), nullptr);  // no short-link domain
    auto *site = find<QLabel>(QStringLiteral("referral-link-site-text"));
    ASSERT_NE(site, nullptr);
    EXPECT_TRUE(site->text().endsWith(QStringLiteral("/r/ABC123")));
    ASSERT_NE(tab->posterCapture(), nullptr);
    EXPECT_EQ(tab->posterCapture()->link(), site->text());
    EXPECT_FALSE(tab->isStacked());

    // Under the test harness the two cards stand one above the other.
    qputenv("VENEER_TEST", "");
    // The tab was built without the key, so it is redrawn before its form is read again.
    tab->redraw();
    EXPECT_TRUE(tab->isStacked());
}

TEST_F(ReferralOverview, TheCodesCopyButtonSaysCopyAndCopiedOnlyOnceItHasCopied) {
    ReferralOverviewTab *tab = open();
    ASSERT_NE(tab, nullptr);
    auto *copy = find<QToolButton>(QStringLiteral("referral-code-copy"));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->toolTip(), QStringLiteral("Copy"));
    EXPECT_TRUE(messages().messages.isEmpty());
    // Cleared, so that the text found afterwards must come from the click.
    QGuiApplication::clipboard()->clear();
    ASSERT_TRUE(click(QStringLiteral("referral-code-copy")));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral(" ABC123 "));
    ASSERT_EQ(said(QStringLiteral("Code copied!")).size(), 1);
    EXPECT_EQ(said(QStringLiteral("Code copied!"))[0].type, DornMessengerType::success);
}

TEST_F(ReferralOverview, SharingReportsOnlyFailures) {
    RecordingShare share;
    ReferralOverviewTab *tab = open();
    ASSERT_NE(tab, nullptr);
    const auto strings = AppLocalizations::of(tab);

    // Dismissed: nothing to say.
    ASSERT_TRUE(click(QStringLiteral("referral-link-site-share")));
    ASSERT_TRUE(waitUntil([&] { return share.texts.size() == 1; }));
    // Two spaces stand before the code: one separates it from the label, the other is its own.
    EXPECT_EQ(share.texts[0], strings->referralCode() + QStringLiteral("  ABC123 \n") +
                                  find<QLabel>(QStringLiteral("referral-link-site-text"))->text());
    // Gives a message time to appear before its absence is checked.
    settle();
    EXPECT_TRUE(messages().messages.isEmpty());

    // The poster goes out as a picture with the link as its text.
    ASSERT_TRUE(click(QStringLiteral("referral-poster-share")));
    ASSERT_TRUE(waitUntil([&] { return share.texts.size() == 2; }));
    EXPECT_EQ(share.texts[1], tab->posterCapture()->link());
    // Each share call adds to both lists, so index 1 is the poster in each. Its picture has three
    // times the widget's width and height.
    EXPECT_EQ(QImage::fromData(share.pictures[1], "PNG").size(), tab->posterCapture()->size() * 3);

    share.fail = true;
    ASSERT_TRUE(click(QStringLiteral("referral-link-site-share")));
    ASSERT_TRUE(waitUntil([&] { return !said(strings->failedToShare(QStringLiteral("no share target"))).isEmpty(); }));
    EXPECT_EQ(said(QStringLiteral("Failed to share: no share target")).size(), 1);
}

TEST_F(ReferralOverview, SavingThePosterNeedsThePicturesFolder) {
    ReferralOverviewTab *tab = open();
    ASSERT_NE(tab, nullptr);
    const auto strings = AppLocalizations::of(tab);
    {
        // The block ends this double before the next saver is installed; its destructor would
        // otherwise clear that one.
        RefusingSaver refusing;
        test::runTask(tab->savePosterToAlbum(QStringLiteral("ABC123")));
        EXPECT_EQ(refusing.requests, 1);
        EXPECT_EQ(refusing.saves, 0);
        EXPECT_EQ(said(strings->saveImagePermissionDenied()).size(), 1);
    }
    test::TempDir dir;
    AlbumFolderSaver album(dir.path());
    ImageSaver::install(&album);
    test::runTask(tab->savePosterToAlbum(QStringLiteral("../x")));
    // Uninstalled here, so that no pointer to a dead local stays behind.
    ImageSaver::install(nullptr);
    EXPECT_EQ(said(QStringLiteral("QR code saved to gallery")).size(), 1);
    // The two dots and the slash each become "_", after the "_" that follows the prefix: four in a
    // row.
    const QStringList saved = QDir(album.albumPath()).entryList({QStringLiteral("orvovpn_referral____x_*.png")});
    ASSERT_EQ(saved.size(), 1);
    EXPECT_FALSE(QImage(QDir(album.albumPath()).filePath(saved[0])).isNull());
}

// How a drawn text or icon reads: the colour that fills most of its box is what lies
// behind it, its ink the pixel farthest from that in contrast.
double drawnContrast(const QImage &picture, const QRect &box) {
    QHash<QRgb, int> counts;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) ++counts[picture.pixel(x, y)];
    // No pixel of an RGB32 picture reads as 0, since its alpha is set, so the first colour counted
    // replaces this start value.
    QRgb background = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > counts.value(background)) background = it.key();
    // 1 is the ratio of a colour with itself: a box of one colour returns it and fails a
    // requirement above 1.
    double best = 1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        best = std::max(best, contrastRatio(QColor(it.key()), QColor(background)));
    return best;
}

struct ReferralOverviewTheme : ReferralOverview, ::testing::WithParamInterface<ThemeMode> {};

// The code, its copy button, the link's icons and the poster's share hint read on their
// cards in both themes (the poster's fixed green does not on the dark one).
TEST_P(ReferralOverviewTheme, TheCodeItsIconsAndTheShareHintRead) {
    seedCache([](AppCache &c) { c.setThemeMode(GetParam()); });
    ASSERT_NE(open(), nullptr);
    const QImage picture = grab().convertToFormat(QImage::Format_RGB32);
    struct Drawn {
        const char *key;
        double required;
    };
    const Drawn drawn[] = {
        {"referral-code", requiredTextContrast(ScreenScale::font(20), true)},
        {"referral-code-copy", kIconContrast},
        {"referral-link-site-icon", kIconContrast},
        {"referral-link-site-copy", kIconContrast},
        {"referral-link-site-share", kIconContrast},
        {"referral-poster-share-icon", kIconContrast},
        {"referral-poster-share-hint", requiredTextContrast(ScreenScale::font(13), false)},
    };
    for (const Drawn &d : drawn) {
        SCOPED_TRACE(d.key);
        QWidget *widget = find(QString::fromLatin1(d.key));
        ASSERT_TRUE(widget && widget->isVisible());
        // The box is in the root's coordinates and is used directly as pixels of the grabbed
        // picture. One reaching outside would make the pixel reads invalid, hence the check below.
        const QRect box(widget->mapTo(&root(), QPoint(0, 0)), widget->size());
        ASSERT_TRUE(picture.rect().contains(box));
        EXPECT_GE(drawnContrast(picture, box), d.required);
    }
}

INSTANTIATE_TEST_SUITE_P(Themes, ReferralOverviewTheme, ::testing::Values(ThemeMode::light, ThemeMode::dark),
                         [](const auto &info) { return themeModeName(info.param).toStdString(); });

}  // namespace
}  // namespace orvo
