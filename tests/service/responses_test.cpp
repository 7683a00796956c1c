#include "app/service/core/api_response_json.h"
#include "app/service/core/outside_json.h"

#include <gtest/gtest.h>

#include <string>

namespace orvo {
namespace {

using json = nlohmann::ordered_json;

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
        ASSERT_EQ(err.empty(), c.ok) << err;
        if (!c.ok) {
            EXPECT_EQ(err.rfind("FormatException: ", 0), 0u);
            continue;
        }
        EXPECT_EQ(r->code, c.code);
        EXPECT_EQ(r->message, QString::fromUtf8(c.message));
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
    const QString hundred(100, QLatin1Char('x'));
    const QString hundredOne(101, QLatin1Char('x'));
    struct Case {
        QString text;
        QString expected;
    };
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
    EXPECT_THROW(servers(json::parse(R"({"servers":[{"id":1},2]})")), FormatError);
    EXPECT_THROW(servers(json::parse(R"({"servers":[{"id":"1"}]})")), nlohmann::json::exception);
}

TEST(OutsideJsonTest, DepthSizeAndEncodingCaps) {
    auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_NO_THROW(parseOutsideJson(QByteArray::fromStdString(nested(64))));
    EXPECT_THROW(parseOutsideJson(QByteArray::fromStdString(nested(65))), FormatError);
    EXPECT_THROW(parseOutsideJson(QByteArray::fromStdString(nested(200000))), FormatError);
    // Brackets inside strings do not count.
    EXPECT_NO_THROW(parseOutsideJson(QByteArray::fromStdString("[\"" + std::string(100, '[') + "\\\"[\"]")));
    EXPECT_THROW(parseOutsideJson(QByteArray(2 * 1024 * 1024, ' '), JsonLimits::frame()), FormatError);
    EXPECT_NO_THROW(parseOutsideJson(QByteArray("{\"a\":1}"), JsonLimits::frame()));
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
    big += ",\"k7\":\"last\"}";
    const json parsed = parseOutsideJson(QByteArray::fromStdString(big));
    ASSERT_EQ(parsed.size(), 50000u);
    EXPECT_EQ(parsed.begin().key(), "k0");
    EXPECT_EQ(parsed["k7"], "last");
    EXPECT_EQ(parsed.get_ref<const json::object_t &>().back().first, "k49999");
}

}  // namespace
}  // namespace orvo
