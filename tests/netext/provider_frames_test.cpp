#include "platform/netext/provider_frames.h"

#include "platform/netext/frame_codec.h"
#include "platform/netext/json_value.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <limits>

using namespace orvo::platform;
using namespace orvo::platform::netext;
using Json = nlohmann::ordered_json;

namespace {

// The ids, stop reasons and error codes of frame headers: only a number that fits is one.
TEST(ProviderFrameReaders, IntegerMembersAreOnlyNumbersThatFitAnInt64) {
    const struct {
        const char *header;
        std::optional<qint64> id;
    } cases[] = {
        {R"({"id":5})", 5},
        {R"({"id":-5})", -5},
        {R"({"id":0})", 0},
        {R"({"id":9223372036854775807})", std::numeric_limits<qint64>::max()},
        {R"({"id":-9223372036854775808})", std::numeric_limits<qint64>::min()},
        // Above the range: none, not a wrapped negative number.
        {R"({"id":9223372036854775808})", std::nullopt},
        {R"({"id":18446744073709551615})", std::nullopt},
        {R"({"id":5.0})", std::nullopt},
        {R"({"id":"5"})", std::nullopt},
        {R"({"id":null})", std::nullopt},
        {R"({"other":5})", std::nullopt},
        {R"([5])", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.header);
        EXPECT_EQ(integerMember(Json::parse(c.header), "id"), c.id);
    }
}

TEST(ProviderFrameReaders, AnErrorCodeBeyondIntReadsAsZero) {
    const struct {
        const char *code;
        int expected;
    } cases[] = {
        {"7", 7},
        {"-2147483648", std::numeric_limits<int>::min()},
        {"2147483648", 0},
        {"18446744073709551615", 0},  // would wrap to -1
        {"18446744073709551614", 0},  // would wrap to -2
        {"\"7\"", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        const auto error = errorFromJson(
            Json::parse(std::string(R"({"domain":"d","code":)") + c.code + R"(,"description":"x"})"));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code, c.expected);
        EXPECT_EQ(error->domain, QStringLiteral("d"));
    }
}

// A start frame's configuration goes in the body as it is; the header that comes out on
// the other side is the one that went in, wherever its long texts were.
TEST(ProviderFrameTexts, LongTextsCrossInTheBodyAndComeBackInPlace) {
    const std::string config = R"({"outbounds":[{"tag":"a\"b","note":"\u00e9\\"}]})" + std::string(100, 'x');
    const Json header = {{"type", "start"},
                         {"options", {{"config", config}, {"a/b~c", config + "2"}, {"short", "s"}}},
                         {"list", Json::array({1, config + "3", nullptr})}};
    const HeaderAndBody parts = moveLongTextsToBody(header, 64);
    EXPECT_EQ(parts.body.size(), qsizetype(config.size() * 3 + 2));
    // Nothing of the texts is left in the header, escaped or not.
    EXPECT_EQ(parts.header.find("outbounds"), std::string::npos);
    Json back = Json::parse(parts.header);
    QString why;
    ASSERT_TRUE(restoreTextsFromBody(back, parts.body, &why)) << why.toStdString();
    EXPECT_EQ(back, header);

    // Below the threshold, and for headers that never had any: no body, no list.
    const HeaderAndBody small = moveLongTextsToBody(header, 1 << 20);
    EXPECT_TRUE(small.body.isEmpty());
    EXPECT_EQ(Json::parse(small.header), header);
    Json plain = header;
    EXPECT_TRUE(restoreTextsFromBody(plain, QByteArray("unrelated body"), &why));
    EXPECT_EQ(plain, header);

    // The writer's own refusal stands: a text that is not UTF-8 is not sent.
    EXPECT_ANY_THROW(moveLongTextsToBody(Json{{"type", "start"}, {"config", std::string(70, 'x') + "\xff"}}, 64));
}

// The runner writes the configuration into the frame straight from the Qt string it
// holds: the bytes must be those of the JSON road, wherever the long texts are and
// whatever characters they hold.
TEST(ProviderFrameTexts, HeldTextsMakeTheFrameTheJsonRoadMakes) {
    const QString ascii = QString(100, QLatin1Char('a')) + QStringLiteral("\"quoted\"");
    const QString accented = QString(70, QChar(0x00e9)) + QString(3, QChar(0x4e2d));  // 2- and 3-byte characters
    const QString emoji = QString(70, QLatin1Char('x')) + QStringLiteral("\U0001F600");  // a surrogate pair
    const QString loneSurrogate = QString(70, QLatin1Char('y')) + QChar(0xd800);
    const struct {
        const char *name;
        QVariantMap options;
    } cases[] = {
        {"one long text", {{QStringLiteral("config"), ascii}}},
        {"several, nested, in order",
         {{QStringLiteral("b"), QVariantList{1, accented, QVariant::fromValue(nullptr)}},
          {QStringLiteral("a"), QVariantMap{{QStringLiteral("x/y~z"), ascii}, {QStringLiteral("s"), QStringLiteral("short")}}},
          {QStringLiteral("c"), QStringList{emoji, ascii}}}},
        {"a text of surrogates", {{QStringLiteral("config"), emoji}, {QStringLiteral("n"), 2.5}}},
        {"no long text", {{QStringLiteral("config"), QStringLiteral("short")}, {QStringLiteral("on"), true}}},
        {"a lone surrogate", {{QStringLiteral("config"), loneSurrogate}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QVariant value(c.options);
        const Json plain{{"type", "start"}, {"options", *variantToJson(value)}};
        const HeaderAndBody parts = moveLongTextsToBody(plain, 64);
        const QByteArray expected = encodeFrame(QByteArray::fromStdString(parts.header), parts.body, kHandoffFrameLimit);

        HeldTexts held;
        auto options = variantToJsonHoldingTexts(value, held, nullptr, 64);
        ASSERT_TRUE(options);
        qsizetype size = 0;
        const QByteArray frame =
            encodeFrameWithTexts(Json{{"type", "start"}, {"options", std::move(*options)}}, held, kHandoffFrameLimit, &size, 64);
        EXPECT_EQ(frame, expected);
        EXPECT_EQ(size, expected.size() - 4);
        // Too large: nothing, and the size the message gives.
        HeldTexts again;
        options = variantToJsonHoldingTexts(value, again, nullptr, 64);
        EXPECT_TRUE(encodeFrameWithTexts(Json{{"type", "start"}, {"options", std::move(*options)}}, again,
                                         expected.size() - 5, &size, 64)
                        .isEmpty());
        EXPECT_EQ(size, expected.size() - 4);
    }
    // A long JSON string that is not UTF-8 is refused as on the JSON road.
    EXPECT_ANY_THROW(encodeFrameWithTexts(Json{{"type", "start"}, {"config", std::string(70, 'x') + "\xff"}}, {},
                                          kHandoffFrameLimit, nullptr, 64));
}

TEST(ProviderFrameTexts, AListThatDoesNotDescribeTheBodyRejectsTheFrame) {
    const struct {
        const char *name;
        const char *header;
        QByteArray body;
        const char *why;
    } cases[] = {
        {"not a list", R"({"type":"start","c":"","texts":{"at":"/c","bytes":2}})", "ab", "its texts are not a list"},
        {"no place", R"({"type":"start","c":"","texts":[{"bytes":2}]})", "ab",
         "a text is described without its place or length"},
        {"negative length", R"({"type":"start","c":"","texts":[{"at":"/c","bytes":-1}]})", "ab",
         "a text is described without its place or length"},
        {"past the body", R"({"type":"start","c":"","texts":[{"at":"/c","bytes":3}]})", "ab",
         "its texts run past the body"},
        {"body left over", R"({"type":"start","c":"","texts":[{"at":"/c","bytes":1}]})", "ab",
         "its body holds more than its texts"},
        {"no such place", R"({"type":"start","c":"","texts":[{"at":"/d","bytes":2}]})", "ab",
         "a text belongs to no text of the header"},
        {"not a pointer", R"({"type":"start","c":"","texts":[{"at":"c","bytes":2}]})", "ab",
         "a text belongs to no text of the header"},
        {"a place that is no text", R"({"type":"start","c":5,"texts":[{"at":"/c","bytes":2}]})", "ab",
         "a text belongs to no text of the header"},
        {"the list itself", R"({"type":"start","texts":[{"at":"/texts/0/at","bytes":2}]})", "ab",
         "a text belongs to no text of the header"},
        {"not UTF-8", R"({"type":"start","c":"","texts":[{"at":"/c","bytes":2}]})", "a\xff",
         "a text of its body is not UTF-8"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Json header = Json::parse(c.header);
        QString why;
        // Nothing is offered to take from a list that does not hold.
        int offered = 0;
        EXPECT_FALSE(restoreTextsFromBody(header, c.body, &why, [&](auto &&...) { return ++offered > 0; }));
        EXPECT_EQ(why.toStdString(), c.why);
        EXPECT_EQ(offered, 0);
    }
}

// A text taken stays in the body, where the taker was told it lies; the others come back.
TEST(ProviderFrameTexts, ATakerKeepsTheTextsItTakesOutOfTheHeader) {
    Json header = Json::parse(R"({"type":"start","a":"","b":["",""],
        "texts":[{"at":"/a","bytes":3},{"at":"/b/1","bytes":2},{"at":"/b/0","bytes":4}]})");
    const QByteArray body = "aaabbcccc";
    std::vector<std::string> taken;
    QString why;
    ASSERT_TRUE(restoreTextsFromBody(header, body, &why,
                                     [&](const std::string &at, const QByteArray &from, qsizetype offset, qsizetype size) {
                                         if (at == "/a") return false;
                                         taken.push_back(at + "=" + from.sliced(offset, size).toStdString());
                                         return true;
                                     }))
        << why.toStdString();
    EXPECT_EQ(taken, (std::vector<std::string>{"/b/1=bb", "/b/0=cccc"}));
    EXPECT_EQ(header, Json::parse(R"({"type":"start","a":"aaa","b":["",""]})"));
}

}  // namespace
