// The record decoders read their members through one set of strict readers; these
// cases pin what each record tells the user about a bad member, and the limits of the
// readers' number handling.

#include "app/service/api/bonus_api.h"
#include "app/service/api/device_api.h"
#include "app/service/api/legal_document.h"
#include "app/service/api/member_api.h"
#include "app/service/core/outside_json.h"
#include "app/service/api/rating.h"
#include "app/service/api/referral_records.h"
#include "app/service/api/server_api.h"
#include "app/service/api/support_ticket.h"
#include "app/service/api/user_profile.h"
#include "app/service/api/wallet.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using Json = nlohmann::ordered_json;

namespace orvo {
namespace {

// The text the user error mapping sees: FormatError's what() after its prefix.
std::string failureOf(const std::function<void()> &decode) {
    try {
        decode();
    } catch (const FormatError &e) {
        const std::string text = e.what();
        const std::string prefix = "FormatException: ";
        return text.rfind(prefix, 0) == 0 ? text.substr(prefix.size()) : text;
    } catch (const std::exception &e) {
        return std::string("other: ") + e.what();
    }
    return "decoded";
}

template <typename Record>
std::function<void()> decoding(const char *text) {
    return [text] { (void)Record::fromJson(Json::parse(text)); };
}

TEST(RecordFields, EachRecordNamesTheBadMemberAsBefore) {
    struct Case {
        std::function<void()> decode;
        const char *message;
    };
    const Case cases[] = {
        {decoding<UserProfile>(R"({"email":1})"), R"("email" is not a text)"},
        {decoding<UserProfile>(R"({"device":[]})"), R"("device" is not a JSON object)"},
        {decoding<DeviceEntry>(R"({"created_at":"yesterday"})"), R"("created_at" is not a time: yesterday)"},
        {decoding<DeviceList>(R"({"devices":{}})"), R"("devices" is not a list)"},
        {decoding<Membership>(R"({"usage":{"cap_bytes":"5"}})"), R"("cap_bytes" is not a number)"},
        // Servers and legal documents read a time in any JSON form; the others want a text.
        {decoding<ServerEntry>(R"({"updated_at":17})"), R"("updated_at" is not a time: 17)"},
        {decoding<SupportTicket>(R"({"updated_at":17})"), R"("updated_at" is not a text)"},
        {decoding<LegalDocument>(R"({"created_at":true})"), R"("created_at" of a legal document is not a time: true)"},
        {decoding<LegalDocument>(R"({"hash":5})"), R"("hash" of a legal document is not a text)"},
        {decoding<BonusInfo>(R"({"days":"7"})"), R"("days" of a bonus is not a number)"},
        {decoding<BonusInfo>(R"({"claimed":1})"), R"("claimed" of a bonus is not a boolean)"},
        {decoding<SupportTicket>(R"({"id":1.5})"), R"("id" is not an integer)"},
        {decoding<WalletInfo>(R"({"id":"w","balance":1,"currency":"HKD"})"), R"("status" is missing)"},
        {decoding<WalletInfo>(R"({"id":"w","balance":1,"currency":"HKD","status":"ok","next_available_at":3})"),
         R"("next_available_at" is not a text)"},
        {decoding<WalletTransactions>(R"({"wallet_id":"w","balance":1,"currency":"HKD","transactions":3})"),
         R"("transactions" is not a list)"},
        {decoding<Rating>(R"({"created_at":1})"), R"("created_at" is not a text)"},
        {decoding<CommissionStats>(R"({"by_distance":[]})"), R"("by_distance" is not a JSON object)"},
        {decoding<CommissionHistory>(R"({"total":18446744073709551615})"), R"("total" is out of range)"},
        {decoding<DownlineData>(R"({"downline":{}})"), R"("downline" is not a list)"},
        {decoding<AffiliateInfo>(R"({"id":1,"code":"c","tier":1,"total_count":0,"total_commission":0,"status":"a"})"),
         "other: API missing required field: created_at"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(failureOf(c.decode), c.message);
    }
}

TEST(RecordFields, NumbersBeyondSixtyFourSignedBitsNeverWrap) {
    // Byte counts are lenient: above the range they are held at the limit.
    const Membership m = Membership::fromJson(
        Json::parse(R"({"usage":{"month_bytes":18446744073709551615,"cap_bytes":9223372036854775808}})"));
    EXPECT_EQ(m.monthBytes, std::numeric_limits<qint64>::max());
    EXPECT_EQ(m.capBytes, std::numeric_limits<qint64>::max());

    // An identifier is not: a server id the signed range cannot hold fails like every
    // other record's, rather than turning negative.
    EXPECT_EQ(failureOf(decoding<ServerEntry>(R"({"id":18446744073709551615})")), R"("id" is out of range)");
    EXPECT_EQ(ServerEntry::fromJson(Json::parse(R"({"id":9223372036854775807})")).id,
              std::numeric_limits<qint64>::max());
}

TEST(RecordFields, ServerTimesStayWithinTheYearsTheirJsonFormCanHold) {
    // An offset that carries a time past the first or the last four-digit year would be
    // written back as "-0001-..." or "10000-..." and the record would not read again.
    for (const char *outside : {"0001-01-01T00:00:00+00:01", "9999-12-31T23:59:59-01:00"}) {
        SCOPED_TRACE(outside);
        EXPECT_FALSE(parseServerTime(QString::fromLatin1(outside)));
    }
    for (const char *edge : {"0001-01-01T00:00:00Z", "9999-12-31T23:59:59.999Z", "0001-01-01T01:00:00+01:00"}) {
        SCOPED_TRACE(edge);
        const std::optional<QDateTime> time = parseServerTime(QString::fromLatin1(edge));
        ASSERT_TRUE(time);
        EXPECT_EQ(parseServerTime(formatServerTime(*time)), time);
    }
    EXPECT_EQ(failureOf(decoding<UserProfile>(R"({"created_at":"0001-01-01T00:00:00+00:01"})")),
              R"("created_at" is not a time: 0001-01-01T00:00:00+00:01)");
}

}  // namespace
}  // namespace orvo
