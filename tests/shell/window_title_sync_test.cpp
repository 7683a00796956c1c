/*
 * Follows the window title from a language change to the message the runner receives. A
 * WindowTitleSync listens to a LocalizationScope and sends the product name through the messenger,
 * where the fixture's handler records it. Sends are deferred, so a test changes the locale, calls
 * settle() and then reads titles(). Creating the sync sends a title too, which is why most tests
 * settle and clear the calls before the change they are about.
 */
#include "app/l10n/localization_scope.h"
#include "app/shell/window_title_sync.h"
#include "platform/engine/messenger.h"
#include "platform/engine/method_channel.h"
#include "tests/support/log_capture.h"

#include <QtCore/QCoreApplication>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace orvo {
namespace {

using platform::MethodCall;
using platform::MethodReply;
using platform::MethodResult;

const Locale english(QStringLiteral("en"));
const Locale german(QStringLiteral("de"));
const Locale traditional(QStringLiteral("zh"));
// Shares its language code with the locale above; the last argument alone tells the two apart, so
// the title has to depend on more than the language.
const Locale simplified(QStringLiteral("zh"), {}, QStringLiteral("SG"));

// The runner's side of the title channel: records every call and answers as told.
class TitleChannelTest : public testing::Test {
protected:
    void SetUp() override {
        // The handler reads the answer when a call arrives, so a test can change it after SetUp.
        // It captures the fixture and is therefore removed in TearDown.
        channel.setMethodCallHandler([this](const MethodCall &call, MethodReply reply) {
            calls << call;
            reply.send(answer);
        });
    }
    void TearDown() override { channel.setMethodCallHandler({}); }

    // Lets queued sends and their answers run.
    static void settle() {
        // Several passes, because handling one event may post the next, as a send does with its
        // answer.
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    }
    QStringList titles() const {
        QStringList out;
        for (const MethodCall &call : calls) {
            EXPECT_EQ(call.method, QStringLiteral("setTitle"));
            EXPECT_EQ(call.arguments.typeId(), QMetaType::QString);  // the bare string, not a map
            out << call.arguments.toString();
        }
        return out;
    }

    // Declared before the channel, which keeps a pointer to it: members are destroyed in reverse
    // order, so the messenger goes last.
    platform::Messenger messenger;
    platform::MethodChannel channel{&messenger, QStringLiteral("hestral/branding")};
    MethodResult answer = MethodResult::success();
    QList<MethodCall> calls;
    LocalizationScope scope;
};

TEST_F(TitleChannelTest, ALanguageChangeSendsTheNewNameOnceAfterTheTurn) {
    WindowTitleSync sync(&messenger, &scope);
    settle();
    EXPECT_EQ(titles(), QStringList{QStringLiteral("OrvoVPN")});
    calls.clear();

    ASSERT_TRUE(scope.setLocale(simplified));
    EXPECT_TRUE(calls.isEmpty());  // not within the change itself
    settle();
    EXPECT_EQ(titles(), QStringList{QStringLiteral("奥沃")});
}

// The sync has to compare names, not locales or signals: neither a bare changed() nor a switch to
// German alters the name, so the title from the start stays the last one.
TEST_F(TitleChannelTest, NothingIsSentWhileTheNameStaysTheSame) {
    WindowTitleSync sync(&messenger, &scope);
    settle();
    calls.clear();

    emit scope.changed();  // the views below rebuilt without a language change
    ASSERT_TRUE(scope.setLocale(german));  // another language with the same product name
    settle();
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_EQ(sync.lastTitle(), QStringLiteral("OrvoVPN"));
}

TEST_F(TitleChannelTest, TwoChangesInOneTurnSendOnlyTheLast) {
    WindowTitleSync sync(&messenger, &scope);
    settle();
    calls.clear();

    ASSERT_TRUE(scope.setLocale(traditional));
    ASSERT_TRUE(scope.setLocale(simplified));
    settle();
    EXPECT_EQ(titles(), QStringList{QStringLiteral("奥沃")});

    calls.clear();
    // The last title sent is now the Chinese one, so ending on English is a real change and gives
    // one call; the name passed on the way is not sent.
    ASSERT_TRUE(scope.setLocale(traditional));
    ASSERT_TRUE(scope.setLocale(english));
    settle();
    EXPECT_EQ(titles(), QStringList{QStringLiteral("OrvoVPN")});
}

TEST_F(TitleChannelTest, NoRunnerIsIgnoredAndAnErrorAnswerIsReported) {
    struct Case {
        const char *name;
        bool handler;
        MethodResult answer;
        bool reported;
    };
    const Case cases[] = {
        {"no handler", false, MethodResult::success(), false},
        {"not implemented", true, MethodResult::notImplemented(), false},
        {"error answer", true, MethodResult::failure(QStringLiteral("invalid_title"), QStringLiteral("bad title")), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.handler) channel.setMethodCallHandler({});
        answer = c.answer;
        test::LogCapture log;
        // A new scope and sync for each row, so the first title is sent again and meets that row's
        // answer.
        LocalizationScope own;
        WindowTitleSync sync(&messenger, &own);
        settle();
        EXPECT_EQ(log.contains(QStringLiteral("[WindowTitleSync] background task failed")), c.reported);
        EXPECT_EQ(log.contains(QStringLiteral("invalid_title")), c.reported);
        // Puts back the handler that the first row removed, since the later rows need it to
        // answer.
        SetUp();
    }
}

}  // namespace
}  // namespace orvo
