/*
 * Pins down how raw service answers become typed values and user texts. One half feeds JSON to the
 * envelope, the plain result, the list reader and the error-text table and checks the outcome; the
 * other feeds bytes to parseOutsideJson and measures it against the JSON library's own parser.
 * FormatError links the two: envelope and byte parser both refuse bad input with it, and its text
 * in turn selects the user message for bad data. The tests share no state.
 */
#include "app/service/core/api_response_json.h"
#include "app/service/core/outside_json.h"
#include "tests/support/same_document.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace orvo {
namespace {

using json = nlohmann::ordered_json;

// Runs fn and hands back the text of a FormatError, or an empty string when fn returns normally.
// Callers read empty as success, so this relies on FormatError texts not being empty. Other
// exception types pass through and fail the calling test, which is how a library type error that
// escapes unconverted gets noticed.
std::string formatErrorOf(const std::function<void()> &fn) {
    try {
        fn();
    } catch (const FormatError &e) {
        return e.what();
    }
    return {};
}

TEST(ApiResponseTest, EnvelopeParseIsStrict) {
    struct Case {
        const char *body;
        bool ok;
        int code;
        const char *message;
        const char *data;  // dump of data, or nullptr for none
    };
    // Absent and null members fall back to the defaults, code 0 and message "". The JSON type
    // counts, not just the value: 0.0 is refused although it equals 0, because it is a float.
    // 99999999999 is an integer but lies past 2147483647, the top of a 32-bit int.
    const Case cases[] = {
        {R"({})", true, 0, "", nullptr},
        {R"({"code":0,"data":null})", true, 0, "", nullptr},
        {R"({"code":null,"message":null})", true, 0, "", nullptr},
        {R"({"code":401,"message":"Unauthorized"})", true, 401, "Unauthorized", nullptr},
        {R"({"code":-1,"message":"x","data":{"a":[1,2]}})", true, -1, "x", R"({"a":[1,2]})"},
        {R"({"code":"0"})", false, 0, "", nullptr},
        {R"({"code":0.0})", false, 0, "", nullptr},
        {R"({"code":1.5})", false, 0, "", nullptr},
        {R"({"code":true})", false, 0, "", nullptr},
        {R"({"code":99999999999})", false, 0, "", nullptr},
        {R"({"message":5})", false, 0, "", nullptr},
        {R"({"message":["a"]})", false, 0, "", nullptr},
        {R"([1,2])", false, 0, "", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body);
        const json v = json::parse(c.body);
        std::optional<ApiResponse<json>> r;
        const std::string err = formatErrorOf([&] { r = ApiResponse<json>::fromJson(v); });
        // Must be an ASSERT: r stays empty when the parse was refused, and the checks below
        // dereference it.
        ASSERT_EQ(err.empty(), c.ok) << err;
        if (!c.ok) {
            EXPECT_EQ(err.rfind("FormatException: ", 0), 0u);
            continue;
        }
        EXPECT_EQ(r->code, c.code);
        EXPECT_EQ(r->message, QString::fromUtf8(c.message));
        // A null data member counts as no data, so the row {"code":0,"data":null} expects an empty
        // optional and not a JSON null.
        if (c.data) EXPECT_EQ(r->data->dump(), c.data);
        else EXPECT_FALSE(r->data.has_value());
    }
}

TEST(ApiResponseTest, ConverterRunsOnlyForPresentDataAndItsTypeErrorsFailTheParse) {
    int calls = 0;
    JsonConverter<int> conv = [&](const json &v) {
        ++calls;
        return v.at("n").get<int>();
    };
    auto nullData = ApiResponse<int>::fromJson(json::parse(R"({"code":0,"data":null})"), conv);
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(nullData.data);
    auto r = ApiResponse<int>::fromJson(json::parse(R"({"code":0,"message":"ok","data":{"n":4}})"), conv);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(r.data, 4);
    EXPECT_EQ(r.toString(), QStringLiteral("ApiResponse(code: 0, message: ok, data: 4)"));
    // get<int>() throws the library's type error for the text "4". fromJson has to turn it into a
    // FormatError, since formatErrorOf catches nothing else.
    EXPECT_FALSE(formatErrorOf([&] { ApiResponse<int>::fromJson(json::parse(R"({"data":{"n":"4"}})"), conv); }).empty());
    // Without a converter the value must already be of the type.
    EXPECT_EQ(ApiResponse<int>::fromJson(json::parse(R"({"data":9})")).data, 9);
    EXPECT_FALSE(formatErrorOf([&] { ApiResponse<int>::fromJson(json::parse(R"({"data":"9"})")); }).empty());
    EXPECT_EQ(ApiResponse<int>::failure(408, QStringLiteral("Request timeout")).toString(),
              QStringLiteral("ApiResponse(code: 408, message: Request timeout, data: null)"));
    EXPECT_TRUE(ApiResponse<int>::failure(429, {}).isRateLimited());
    EXPECT_TRUE(ApiResponse<int>::failure(401, {}).isUnauthorized());
}

TEST(ApiResultTest, SuccessAndFailure) {
    auto ok = ApiResult<int>::success(3);
    EXPECT_TRUE(ok.ok);
    EXPECT_EQ(ok.value, 3);
    EXPECT_FALSE(ok.error);
    auto bad = ApiResult<int>::failure(QStringLiteral("nope"));
    EXPECT_FALSE(bad.ok);
    EXPECT_FALSE(bad.value);
    EXPECT_EQ(bad.error, QStringLiteral("nope"));
}

TEST(UserErrorTextTest, TheFirstMatchingRowWins) {
    // The longest text passed on unchanged has 100 characters; one more brings the generic message
    // instead. The pair sits on both sides of that limit.
    const QString hundred(100, QLatin1Char('x'));
    const QString hundredOne(101, QLatin1Char('x'));
    struct Case {
        QString text;
        QString expected;
    };
    // Row order decides, not the position in the text: "both 404 and 401" names 404 first yet
    // yields the authentication text. Numbers match as substrings, so "code 4040" hits the 404
    // row. A short text that matches no row loses its "Exception:" markers and is trimmed at the
    // ends only, so "StateError Exception: a Exception: b" keeps the blanks around each marker and
    // becomes "StateError  a  b".
    const Case cases[] = {
        {"SocketException: Connection refused (api.example)", "Network connection error. Please check your internet connection."},
        {"TimeoutException: no answer within 30000 ms", "Request timed out. Please try again."},
        {"FormatException: Invalid JSON text", "Invalid data format received from server."},
        {"SocketException after TimeoutException", "Network connection error. Please check your internet connection."},
        {"HTTP 401", "Authentication failed. Please login again."},
        {"Unauthorized", "Authentication failed. Please login again."},
        {"both 404 and 401", "Authentication failed. Please login again."},
        {"403", "You do not have permission to perform this action."},
        {"Forbidden", "You do not have permission to perform this action."},
        {"code 4040", "The requested resource was not found."},
        {"Not Found", "The requested resource was not found."},
        {"not found", "not found"},  // case-sensitive
        {"500", "Server error occurred. Please try again later."},
        {"Internal Server Error", "Server error occurred. Please try again later."},
        {"Exception: insufficient balance", "Insufficient balance to complete this transaction."},
        {"Exception:   Bad code  ", "Bad code"},
        {"StateError Exception: a Exception: b", "StateError  a  b"},
        {"Exception:  ", ""},
        {"", ""},
        {hundred, hundred},
        {hundredOne, "An error occurred. Please try again."},
    };
    for (const Case &c : cases) EXPECT_EQ(userErrorText(c.text), c.expected) << c.text.toStdString();
    EXPECT_EQ(userErrorText(FormatError(QStringLiteral("x"))), QStringLiteral("Invalid data format received from server."));
    EXPECT_EQ(userErrorText(std::make_exception_ptr(std::runtime_error("Exception: busy"))), QStringLiteral("busy"));
}

TEST(ParseListResponseTest, ReadsTheKeyedListOrABareList) {
    JsonConverter<int> item = [](const json &v) { return v.at("id").get<int>(); };
    // The two readers differ in the key. With "servers" a list is taken from that member or from a
    // bare array; with an empty key only a bare array counts. A null, an object in place of the
    // list or a plain string gives an empty list rather than an error.
    auto servers = parseListResponse<int>("servers", item);
    auto bare = parseListResponse<int>("", item);
    struct Case {
        const char *body;
        std::vector<int> keyed;
        std::vector<int> bareOnly;
    };
    const Case cases[] = {
        {R"({"servers":[{"id":1},{"id":2}]})", {1, 2}, {}},
        {R"([{"id":3}])", {3}, {3}},
        {R"({"servers":null})", {}, {}},
        {R"({"items":[{"id":1}]})", {}, {}},
        {R"({"servers":{"id":1}})", {}, {}},
        {R"("text")", {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(servers(json::parse(c.body)), c.keyed);
        EXPECT_EQ(bare(json::parse(c.body)), c.bareOnly);
    }
    // A list with a bad element is refused as a whole, not shortened: 2 is no object, so the valid
    // {"id":1} before it is lost too.
    EXPECT_THROW(servers(json::parse(R"({"servers":[{"id":1},2]})")), FormatError);
    // Here the converter itself fails on the text "1", and the library's exception comes through
    // unconverted, so callers must be ready for both types.
    EXPECT_THROW(servers(json::parse(R"({"servers":[{"id":"1"}]})")), nlohmann::json::exception);
}

TEST(OutsideJsonTest, DepthSizeAndEncodingCaps) {
    // Opens and closes the same number of brackets, so the documents are well formed and depth
    // alone can cause a refusal: 64 levels pass, 65 do not.
    auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_NO_THROW(parseOutsideJson(QByteArray::fromStdString(nested(64))));
    EXPECT_THROW(parseOutsideJson(QByteArray::fromStdString(nested(65))), FormatError);
    // At this depth a parser that recursed per bracket could run out of stack, so the limit has to
    // act before the whole nesting is followed.
    EXPECT_THROW(parseOutsideJson(QByteArray::fromStdString(nested(200000))), FormatError);
    // Brackets inside strings do not count.
    EXPECT_NO_THROW(parseOutsideJson(QByteArray::fromStdString("[\"" + std::string(100, '[') + "\\\"[\"]")));
    EXPECT_THROW(parseOutsideJson(QByteArray(2 * 1024 * 1024, ' '), JsonLimits::frame()), FormatError);
    EXPECT_NO_THROW(parseOutsideJson(QByteArray("{\"a\":1}"), JsonLimits::frame()));
    // 0xC3 opens a two-byte sequence, but 0x28 is a plain parenthesis and no continuation byte.
    EXPECT_THROW(parseOutsideJson(QByteArray("{\"a\":\"\xc3\x28\"}")), FormatError);  // malformed UTF-8
    EXPECT_THROW(parseOutsideJson(QByteArray("<html>")), FormatError);
    EXPECT_THROW(parseOutsideJson(QByteArray("")), FormatError);
    const json v = parseOutsideJson(QByteArray(R"({"b":1.50,"a":"\/"})"));
    EXPECT_EQ(v.dump(), R"({"b":1.5,"a":"/"})");  // member order kept, normal form written
}

TEST(OutsideJsonTest, BuildsTheSameDocumentAsTheLibrarysOwnParser) {
    const char *documents[] = {
        R"({"b":1,"a":{"z":[1,2.5,"x",null,true,{"k":-3}],"y":{}},"c":[]})",
        R"({"k":1,"j":2,"k":{"deep":[{"k":5,"k":6}]}})",  // repeated keys: first place, last value
        R"([1,[2,[3,[]]],{"a":18446744073709551615,"b":-9223372036854775808}])",
        R"("plain")",
        R"(0)",
    };
    for (const char *doc : documents) {
        SCOPED_TRACE(doc);
        EXPECT_EQ(parseOutsideJson(QByteArray(doc)).dump(), json::parse(doc).dump());
    }
    // Many members in one object: every key kept, in order, without a repeated-key search
    // per insert (that search made large objects take minutes).
    std::string big = "{";
    for (int i = 0; i < 50000; ++i) big += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
    // Repeats a key from near the front after 50000 others. The size must stay 50000, k7 must take
    // the new value, and the last member must still be k49999, which shows that the repeat kept
    // its first place.
    big += ",\"k7\":\"last\"}";
    const json parsed = parseOutsideJson(QByteArray::fromStdString(big));
    ASSERT_EQ(parsed.size(), 50000u);
    EXPECT_EQ(parsed.begin().key(), "k0");
    EXPECT_EQ(parsed["k7"], "last");
    EXPECT_EQ(parsed.get_ref<const json::object_t &>().back().first, "k49999");
}

using test::sameDocument;

TEST(OutsideJsonTest, AcceptsAndRefusesWhatTheLibrarysParserDoes) {
    const std::string cases[] = {
        // layout and structure
        " \t\r\n{ \"a\" : [ 1 , 2 ] , \"b\":{} }\n", "[[],[[]],{}]", "", "  ", "{", "[", "[1", "[1,]", "{,}",
        "{\"a\"}", "{\"a\":}", "{\"a\":1,}", "{\"a\":1 \"b\":2}", "{1:2}", "{}}", "[]]", "1 2", "[1]x", "\v[]",
        // a byte-order mark, only at the start
        "\xEF\xBB\xBF{}", "\xEF\xBB{}", " \xEF\xBB\xBF{}", "\xEF\xBB\xBF",
        // literals
        "[true,false,null]", "tru", "nulls", "True", "[nul]",
        // numbers: kinds, limits and forms
        "-0", "0", "[0,-1,1]", "01", "-01", "-", "1.", ".5", "+1", "1e5", "1E+5", "1e-5", "2.50", "-0.0", "1e",
        "1e+", "0x10", "1e-400", "1e400", "-1e400", "18446744073709551615", "18446744073709551616",
        "9223372036854775807", "9223372036854775808", "-9223372036854775808", "-9223372036854775809",
        "123456789012345678901234567890", "[1.7976931348623157e308]", "[4.9e-324]", "[1.5e3,-2E-2]",
        // escapes
        R"("\"\\\/\b\f\n\r\t")", R"("\u00e9\u0000\u20AC")", R"("\uD83D\uDE00")", R"("\ud83d\ude00")", R"("\uD83D")",
        R"("\uDE00")", R"("\uD83Dx")", R"("\uD83D\u0041")", R"("\uD83D\n")", R"("\x")", R"("\u12")", R"("\u12G4")",
        "\"\\", "\"abc", "\"abc\\\"",
        // raw characters and UTF-8
        "\"a\x01\"", "\"\x1f\"", "\"\x7f\"", "\"\t\"", "\"\xC3\xA9\"", "\"\xC3\"", "\"\xC3(\"", "\"\xC0\x80\"",
        "\"\xC1\xBF\"", "\"\xC2\x80\"", "\"\xDF\xBF\"", "\"\xE0\x80\x80\"", "\"\xE0\xA0\x80\"", "\"\xED\x9F\xBF\"",
        "\"\xED\xA0\x80\"", "\"\xEF\xBF\xBF\"", "\"\xF0\x80\x80\x80\"", "\"\xF0\x90\x80\x80\"", "\"\xF4\x8F\xBF\xBF\"",
        "\"\xF4\x90\x80\x80\"", "\"\xF5\x80\x80\x80\"", "\"\xFF\"", "\"\x80\"", "\"\xE2\x82\"", "\"\xF0\x9F\x98\"",
        std::string("\"a\0b\"", 5), std::string("[1]\0", 4), std::string("[1] \0junk", 9), std::string("[1,\0]", 5), std::string("\0", 1),
        // keys: escapes, UTF-8 and repeats, also in an object past the direct search
        R"({"\u0041":1,"A":2,"\u00e9":3,"é":4})",
        R"({"a":1,"b":2,"c":3,"d":4,"e":5,"f":6,"g":7,"h":8,"i":9,"j":10,"k":11,"l":12,"m":13,"n":14,"o":15,"p":16,"q":17,"a":[],"q":{},"r":0})",
    };
    for (const std::string &text : cases) {
        SCOPED_TRACE(testing::PrintToString(text));
        std::optional<json> library;
        try {
            library = json::parse(text);
        } catch (const json::exception &) {  // a parse error, or a number out of range
        }
        std::optional<json> ours;
        try {
            // The length goes along explicitly, so bytes after a NUL reach the parser. Only
            // FormatError counts as a refusal; another exception type would fail the test.
            ours = parseOutsideJson(QByteArrayView(text.data(), qsizetype(text.size())));
        } catch (const FormatError &) {
        }
        // Covers both directions, accepting too much and too little, and guards the dereference of
        // library below.
        ASSERT_EQ(ours.has_value(), library.has_value());
        if (ours) {
            EXPECT_TRUE(sameDocument(*ours, *library)) << ours->dump() << " vs " << library->dump();
            EXPECT_EQ(ours->dump(), library->dump());
        }
    }
}

}  // namespace
}  // namespace orvo
