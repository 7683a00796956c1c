/*
 * Exercises the messenger through the global DornMessenger entry point and directly through
 * show(). The fixture installs a messenger on a root widget and shortens the timings, so whole
 * lifetimes run within a test. A message is a child widget of the host it appears in, and only the
 * current one can be asked for; tests follow it from show, through fade-in and countdown, to its
 * end. Looks, text layout and placement are read from the live widgets, and the last test covers a
 * messenger with no view to use.
 */
#include "app/service/core/timings.h"
#include "app/shell/elided_label.h"
#include "app/shell/floating_messenger.h"
#include "app/shell/glyph.h"
#include "app/shell/haptics.h"
#include "app/shell/screen_scale.h"
#include "tests/support/log_capture.h"
#include "tests/support/recording_haptics.h"
#include "tests/support/run_task.h"
#include "tests/support/scoped_timings.h"

#include <QtCore/QElapsedTimer>
#include <QtGui/QEnterEvent>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsDropShadowEffect>

#include <gtest/gtest.h>

namespace orvo {
namespace {

using namespace std::chrono_literals;

// A finished message may be hidden first or already deleted, and both count. QPointer turns null
// on deletion, so the check stays valid after the widget has gone.
bool gone(const QPointer<FloatingMessage> &message) { return !message || message->isHidden(); }

// Starts from a copy of the current timings and changes only three. The messenger is declared
// after the root and is therefore destroyed before it.
struct FloatingMessengerTest : ::testing::Test {
    test::ScopedTimings timings{Timings::current()};
    test::RecordingHaptics haptics;
    QWidget root;
    FloatingMessenger messenger;

    void SetUp() override {
        timings.timings().messengerFade = 5ms;
        timings.timings().messengerShow = 800ms;
        timings.timings().messengerInfoShow = 100ms;
        root.resize(1280, 800);
        ScreenScale::init(&root);
        root.show();
        messenger.setRootView(&root);
        DornMessenger::install(&messenger);
    }
    // Takes the global pointer back while the messenger still exists, since the messenger dies
    // with the fixture and later callers would otherwise reach a dead object.
    void TearDown() override { DornMessenger::install(nullptr); }

    QPointer<FloatingMessage> shown() const { return messenger.currentMessage(); }
};

TEST_F(FloatingMessengerTest, ANewMessageReplacesTheShownOneAndHidesAfterItsTime) {
    DornMessenger::current().error(nullptr, QStringLiteral("First"));
    QPointer<FloatingMessage> first = shown();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->parentWidget(), &root);
    EXPECT_TRUE(first->isVisible());

    QElapsedTimer clock;
    // Started before the second message is shown, so the elapsed time covers the fade-in as well
    // and has to reach at least the full 800 ms. The waits have generous upper limits, so a slow
    // machine does not fail the test.
    clock.start();
    DornMessenger::current().error(nullptr, QStringLiteral("Second"));
    QPointer<FloatingMessage> second = shown();
    ASSERT_TRUE(second);
    EXPECT_TRUE(gone(first));  // at once, not after its own time
    EXPECT_EQ(second->message(), QStringLiteral("Second"));

    // Its time counts from the end of the fade-in.
    ASSERT_TRUE(test::waitUntil([&] { return second->isCounting(); }, 2s));
    EXPECT_DOUBLE_EQ(second->opacity(), 1.0);
    // Longer than the 100 ms of info messages, so an error that used their time would already have
    // gone.
    test::settle(150ms);
    EXPECT_FALSE(gone(second));
    ASSERT_TRUE(test::waitUntil([&] { return gone(second); }, 5s));
    EXPECT_GE(clock.elapsed(), 800);

    // Info messages have the shorter time of their own.
    timings.timings().messengerShow = 5s;
    clock.restart();
    DornMessenger::current().info(nullptr, QStringLiteral("Copied"));
    QPointer<FloatingMessage> info = shown();
    ASSERT_TRUE(test::waitUntil([&] { return gone(info); }, 3s));
    EXPECT_GE(clock.elapsed(), 100);
}

TEST_F(FloatingMessengerTest, AMessageWithAnActionWaitsWhileThePointerIsOverIt) {
    int ran = 0;
    MessengerAction retry{QStringLiteral("Retry"), [&ran] { ++ran; }};
    // The 600 ms given here are used instead of the configured info time of 100 ms.
    DornMessenger::current().info(nullptr, QStringLiteral("Offline"), retry, 600ms);
    QPointer<FloatingMessage> message = shown();
    ASSERT_TRUE(message);
    ASSERT_TRUE(test::waitUntil([&] { return message->isCounting(); }, 2s));

    // The events are built and sent by hand, so the test does not depend on where the real pointer
    // is.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    ASSERT_FALSE(gone(message));
    QApplication::sendEvent(message, &enter);
    // The message has 600 ms in total, so after 800 ms it is still there only if the pointer
    // stopped the count.
    test::settle(800ms);
    ASSERT_FALSE(gone(message));
    EXPECT_FALSE(message->isCounting());

    // Leaving resumes the count where it stopped.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(message, &leave);
    ASSERT_TRUE(test::waitUntil([&] { return gone(message); }, 2s));
    // Running out of time closes the message without running its action.
    EXPECT_EQ(ran, 0);

    // The action runs its callback and closes the message.
    DornMessenger::current().info(nullptr, QStringLiteral("Offline"), retry, 5s);
    message = shown();
    auto *button = message->findChild<QAbstractButton *>(QStringLiteral("floating-message-action"));
    ASSERT_TRUE(button);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(gone(message));

    // Without an action the pointer does not hold a message.
    DornMessenger::current().info(nullptr, QStringLiteral("Saved"), std::nullopt, 80ms);
    message = shown();
    // No leave event follows, so if the pointer held this message the wait of 2 s would run out.
    QApplication::sendEvent(message, &enter);
    EXPECT_TRUE(test::waitUntil([&] { return gone(message); }, 2s));
}

// The table fixes the built-in look. Info gives a light touch impact, while the other three give a
// notification haptic of their own kind.
TEST_F(FloatingMessengerTest, EachTypeHasItsColoursGlyphAndHaptic) {
    struct Case {
        DornMessengerType type;
        QColor background;
        QColor foreground;
        Glyph glyph;
        HapticKind haptic;
        HapticUsage usage;
    };
    const Case cases[] = {
        {DornMessengerType::info, QColor(0x07, 0x5F, 0x59), Qt::white, {Glyph::fontAwesome, 0xF05A},
         HapticKind::lightImpact, HapticUsage::touch},
        {DornMessengerType::success, QColor(0x4C, 0xAF, 0x50), Qt::white, {Glyph::fontAwesome, 0xF05D},
         HapticKind::success, HapticUsage::notification},
        {DornMessengerType::warning, QColor(0xFF, 0x98, 0x00), Qt::white, {Glyph::fontAwesome, 0xF071},
         HapticKind::warning, HapticUsage::notification},
        {DornMessengerType::error, QColor(0xB5, 0x3B, 0x3B), Qt::white, {Glyph::fontAwesome, 0xF06A},
         HapticKind::error, HapticUsage::notification},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(toString(c.type).toStdString());
        // The recorder collects across messages; emptied here, it shows that one message fires
        // exactly one haptic.
        haptics.fired.clear();
        messenger.show(nullptr, QStringLiteral("Text"), c.type, 1s, std::nullopt);
        // A plain pointer is enough because it is used only until the next round replaces the
        // message.
        FloatingMessage *message = shown();
        ASSERT_TRUE(message);
        EXPECT_EQ(message->style().background, c.background);
        auto *glyph = message->findChild<GlyphIcon *>(QStringLiteral("floating-message-glyph"));
        ASSERT_TRUE(glyph);
        EXPECT_EQ(glyph->glyph(), c.glyph);
        EXPECT_EQ(glyph->colour(), c.foreground);
        auto *text = message->findChild<ElidedLabel *>(QStringLiteral("floating-message-text"));
        ASSERT_TRUE(text);
        EXPECT_EQ(text->colour(), c.foreground);
        ASSERT_EQ(haptics.fired.size(), 1);
        EXPECT_EQ(haptics.fired[0], std::make_pair(c.haptic, c.usage));
    }

    // Elevation 6.
    auto *shadow = qobject_cast<QGraphicsDropShadowEffect *>(shown()->graphicsEffect());
    ASSERT_TRUE(shadow);
    EXPECT_EQ(shadow->color(), QColor(0, 0, 0, 61));
    EXPECT_EQ(shadow->blurRadius(), 10);
    EXPECT_EQ(shadow->offset(), QPointF(0, 3));

    // The root's theme decides the scheme colours; the fixed ones stay.
    const QWidget *askedFor = nullptr;
    // The lookup gets the host the message will appear in. No context is passed below, so that is
    // the root view. Its colours replace those of error and info, while warning keeps its own.
    messenger.setSchemeLookup([&askedFor](const QWidget *host) {
        askedFor = host;
        return MessengerScheme{QColor(0x62, 0xD8, 0xCD), QColor(0x00, 0x37, 0x33), QColor(0xFF, 0xB4, 0xAB),
                               QColor(Qt::black)};
    });
    messenger.show(nullptr, QStringLiteral("Text"), DornMessengerType::error, 1s, std::nullopt);
    EXPECT_EQ(askedFor, &root);
    EXPECT_EQ(shown()->style().background, QColor(0xFF, 0xB4, 0xAB));
    EXPECT_EQ(shown()->style().foreground, QColor(Qt::black));
    messenger.show(nullptr, QStringLiteral("Text"), DornMessengerType::info, 1s, std::nullopt);
    EXPECT_EQ(shown()->style().background, QColor(0x62, 0xD8, 0xCD));
    messenger.show(nullptr, QStringLiteral("Text"), DornMessengerType::warning, 1s, std::nullopt);
    EXPECT_EQ(shown()->style().background, QColor(0xFF, 0x98, 0x00));
}

// The label reports the lines it really shows, so wrapping and cutting can be checked without
// looking at pixels.
TEST_F(FloatingMessengerTest, TextIsPlainAndCutAfterTwoLines) {
    // Narrow enough that four sentences of about 60 characters each need more than two lines.
    root.resize(420, 600);
    const QString sentence = QStringLiteral("The service could not be reached from this network just now. ");
    DornMessenger::current().error(nullptr, sentence + sentence + sentence + sentence);
    auto *text = shown()->findChild<ElidedLabel *>(QStringLiteral("floating-message-text"));
    ASSERT_TRUE(text);
    const QStringList lines = text->displayedLines();
    ASSERT_EQ(lines.size(), 2);
    // Only the first 20 characters are compared, as the place where the line wraps depends on the
    // font.
    EXPECT_TRUE(sentence.startsWith(lines[0].left(20)));
    EXPECT_TRUE(lines[1].endsWith(QChar(0x2026)));
    EXPECT_TRUE(text->isElided());

    // Tags and the entity have to appear letter for letter, so text from elsewhere cannot change
    // how a message looks.
    const QString markup = QStringLiteral("<b>Denied</b> &amp; <i>x</i>");
    DornMessenger::current().error(nullptr, markup);
    // Every message has a label of its own, so the pointer is fetched again after each new one.
    text = shown()->findChild<ElidedLabel *>(QStringLiteral("floating-message-text"));
    EXPECT_EQ(text->displayedLines(), QStringList{markup});
    EXPECT_FALSE(text->isElided());

    // Line breaks of the text are kept; a short text is not cut.
    DornMessenger::current().error(nullptr, QStringLiteral("Saved\nfor later"));
    text = shown()->findChild<ElidedLabel *>(QStringLiteral("floating-message-text"));
    EXPECT_EQ(text->displayedLines(), (QStringList{QStringLiteral("Saved"), QStringLiteral("for later")}));
}

TEST_F(FloatingMessengerTest, FloatsAtTheBottomOfItsHostAboveTheBottomBar) {
    const QMarginsF margin = ScreenScale::symmetric(16, 8);
    DornMessenger::current().error(nullptr, QStringLiteral("Bottom"));
    QRect geometry = shown()->geometry();
    // QRect::bottom() is the last row inside the rectangle, one less than top plus height, so 1 is
    // added to get the edge.
    EXPECT_EQ(geometry.bottom() + 1, root.height() - qRound(margin.bottom()));
    EXPECT_EQ(geometry.left(), qRound(margin.left()));
    EXPECT_EQ(geometry.width(), root.width() - qRound(margin.left() + margin.right()));

    auto *tabBar = new QWidget(&root);
    // The messenger finds the bar by this property, with no call to register it. The bar's top is
    // at 800 - 64 = 736, and the message ends one margin above that.
    tabBar->setProperty(FloatingMessenger::bottomBarProperty, true);
    tabBar->setGeometry(0, root.height() - 64, root.width(), 64);
    tabBar->show();
    DornMessenger::current().error(nullptr, QStringLiteral("Above the tabs"));
    EXPECT_EQ(shown()->geometry().bottom() + 1, root.height() - 64 - qRound(margin.bottom()));

    // A hidden bar holds nothing; a resized host takes the message along.
    tabBar->hide();
    // No new message is shown here: the one above the tabs has to move by itself. The margin taken
    // at the start still applies at the new size.
    root.resize(1000, 700);
    QApplication::processEvents();
    EXPECT_EQ(shown()->geometry().bottom() + 1, 700 - qRound(margin.bottom()));

    // A context inside a marked host shows there; one in another window, in that window.
    auto *panel = new QWidget(&root);
    panel->setProperty(FloatingMessenger::hostProperty, true);
    panel->setGeometry(0, 0, 500, 400);
    auto *field = new QWidget(panel);
    // The field carries no mark itself; its parent does, so the search goes up from the context.
    DornMessenger::current().error(field, QStringLiteral("In the panel"));
    EXPECT_EQ(shown()->parentWidget(), panel);
    // Has no parent and no host mark, so the message lands here only because this is the window of
    // the button.
    QWidget dialog;
    auto *button = new QWidget(&dialog);
    DornMessenger::current().error(button, QStringLiteral("In the dialog"));
    EXPECT_EQ(shown()->parentWidget(), &dialog);
    auto *inRoot = new QWidget(&root);
    // This context has no marked widget above it, so the marked panel beside it is not used and
    // the message falls back to the window. It also replaces the message in the dialog before the
    // dialog is destroyed.
    DornMessenger::current().error(inRoot, QStringLiteral("In the root"));
    EXPECT_EQ(shown()->parentWidget(), &root);
}

// Stands outside the fixture, which would set a root view. Comparing the whole list shows that one
// line was written and nothing else, and no haptic fires for a message nobody can see.
TEST(FloatingMessengerNoRootTest, WithoutAnyViewOnlyTheLogLineIsWritten) {
    test::RecordingHaptics haptics;
    FloatingMessenger messenger;
    test::LogCapture log;
    messenger.show(nullptr, QStringLiteral("Code expired"), DornMessengerType::error, 1s, std::nullopt);
    EXPECT_EQ(log.texts(), QStringList{QStringLiteral("[DornMessenger] No context available to show message: Code expired")});
    EXPECT_FALSE(messenger.currentMessage());
    EXPECT_TRUE(haptics.fired.isEmpty());

    // A root view that has gone away is no view either.
    auto root = std::make_unique<QWidget>();
    messenger.setRootView(root.get());
    // The messenger is not told that the root was destroyed; it has to notice by itself and not
    // use the old pointer.
    root.reset();
    messenger.show(nullptr, QStringLiteral("Later"), DornMessengerType::info, 1s, std::nullopt);
    // The log still holds the line of the first message, so this one is counted by its own text.
    EXPECT_EQ(log.count(QStringLiteral("No context available to show message: Later")), 1);
}

}  // namespace
}  // namespace orvo
