#include "platform/netext/provider_frames.h"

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

}  // namespace
