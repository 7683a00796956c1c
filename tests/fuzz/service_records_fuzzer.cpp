// libFuzzer entry for the records the service client reads from API answers. The bytes
// are one answer body: parsed with the outside-JSON parser as the request routine does,
// then read as the envelope of every route (ApiResponse<T>::fromJson with the converter
// the route uses), so each input reaches every record decoder. Besides crashes, leaks
// and undefined behaviour it stops on an exception other than FormatError and the
// documented std::runtime_error texts, and on a broken promise: a record's JSON form
// that does not read back to the same record, a notice read that throws, a rule digest
// with more tier rows than it may have.

#include "app/service/core/api_response_json.h"
#include "app/service/api/auth_records.h"
#include "app/service/api/bonus_api.h"
#include "app/service/api/device_api.h"
#include "app/service/api/legal_document.h"
#include "app/service/api/member_api.h"
#include "app/service/requests/network_manager.h"
#include "app/service/api/notice.h"
#include "app/service/core/outside_json.h"
#include "app/service/api/rating.h"
#include "app/service/api/referral_records.h"
#include "app/service/api/referral_rules.h"
#include "app/service/api/server_api.h"
#include "app/service/api/support_ticket.h"
#include "app/service/api/user_profile.h"
#include "app/service/api/wallet.h"
#include "tests/fuzz/broken_promise.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace orvo;
using Json = nlohmann::ordered_json;

namespace {

using orvo::fuzz::expect;

[[noreturn]] void unexpected(const char *what, const char *text) {
    std::fprintf(stderr, "unexpected exception from %s: %s\n", what, text);
    std::abort();
}

bool startsWith(const std::string &text, const char *prefix) { return text.rfind(prefix, 0) == 0; }

// The std::runtime_error texts the referral decoders document besides FormatError; the
// request routine answers them as unexpected errors with the text.
bool documented(const std::runtime_error &error) {
    const std::string text = error.what();
    return startsWith(text, "API missing required field: ") || startsWith(text, "API missing: ") ||
           text == "No rule found";
}

// Runs one read. FormatError and the documented errors are answers (their user texts
// must come out too); anything else stops the run.
template <typename Read>
bool attempt(const char *what, Read &&read) {
    try {
        read();
        return true;
    } catch (const FormatError &e) {
        expect(!userErrorText(e).isEmpty(), "no user text for a format error");
    } catch (const std::runtime_error &e) {
        if (!documented(e)) unexpected(what, e.what());
        expect(!userErrorText(e).isEmpty(), "no user text for a documented error");
    } catch (const std::exception &e) {
        unexpected(what, e.what());
    } catch (...) {
        unexpected(what, "not a std::exception");
    }
    return false;
}

// A record's JSON form is what the client keeps and hands on (the user map of the
// session, the holder's maps), so it must read back, through its text, to the same form.
template <typename Record>
void checkJsonForm(const Record &record, const char *what) {
    const Json form = record.toJson();
    const std::string text = form.dump();
    Json reread;
    try {
        reread = parseOutsideJson(QByteArrayView(text.data(), qsizetype(text.size())), JsonLimits::apiBody());
    } catch (const std::exception &e) {
        unexpected(what, e.what());
    }
    Record again;
    try {
        again = Record::fromJson(reread);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s: %s\nform: %s\n", what, e.what(), text.c_str());
        expect(false, "a record's JSON form does not read back");
    }
    if (again.toJson() != form) {
        std::fprintf(stderr, "%s\nfirst:  %s\nsecond: %s\n", what, text.c_str(), again.toJson().dump().c_str());
        expect(false, "a record's JSON form reads back to another record");
    }
}

template <typename Record>
void checkJsonForms(const std::vector<Record> &records, const char *what) {
    for (const Record &record : records) checkJsonForm(record, what);
}

// The envelope as a route with this converter reads it; whether it read.
template <typename T, typename Check>
bool route(const Json &envelope, const char *what, JsonConverter<T> convert, Check &&check) {
    std::optional<ApiResponse<T>> response;
    if (!attempt(what, [&] { response = ApiResponse<T>::fromJson(envelope, convert); })) return false;
    const auto data = envelope.find("data");
    const bool hasData = data != envelope.end() && !data->is_null();
    expect(response->data.has_value() == hasData, "data decoded without data, or lost");
    if (response->data) check(*response->data);
    return true;
}

// A route whose converter is the record's fromJson. Without a converter the envelope
// reads "data" through the record's from_json, which must accept and refuse alike (the
// values may differ: a time the answer lacks reads as the time of reading).
template <typename Record>
void recordRoute(const Json &envelope, const char *what) {
    JsonConverter<Record> convert = [](const Json &data) { return Record::fromJson(data); };
    const bool converted = route<Record>(envelope, what, convert, [&](const Record &r) { checkJsonForm(r, what); });
    const bool plain = attempt(what, [&] { (void)ApiResponse<Record>::fromJson(envelope); });
    expect(converted == plain, "the record's fromJson and from_json disagree");
}

void notices(const Json &data) {
    auto read = [](const Json &value) {
        try {
            const Notice notice = Notice::fromJson(value);
            expect(notice.asRead().isRead, "a notice read is not read");
            (void)encodeUriComponent(notice.id);
        } catch (...) {
            expect(false, "Notice::fromJson threw");
        }
    };
    read(data);
    if (!data.is_object()) return;
    if (const auto it = data.find("notices"); it != data.end() && it->is_array())
        for (const Json &element : *it) read(element);
}

void legal(const Json &data) {
    attempt("LegalDocument", [&] { checkJsonForm(LegalDocument::fromJson(data), "LegalDocument"); });
    if (!data.is_object()) return;
    if (const auto it = data.find("legal"); it != data.end())
        attempt("LegalDocument", [&] { checkJsonForm(LegalDocument::fromJson(*it), "LegalDocument"); });
    if (const auto it = data.find("legals"); it != data.end()) {
        if (it->is_array() && !it->empty())
            attempt("LegalDocument", [&] { checkJsonForm(LegalDocument::fromJson(it->front()), "LegalDocument"); });
        for (const auto &document : completeLegalDocuments(*it))
            expect(isCompleteLegalDocument(*document), "an incomplete legal document listed as complete");
    }
}

void rules(const Json &data) {
    Json ruleMap;
    if (!attempt("pickRuleMap", [&] { ruleMap = pickRuleMap(data); })) return;
    expect(ruleMap.is_object(), "a rule map that is not an object");
    (void)referralShortDomains(ruleMap);
    attempt("referralRulesDigest", [&] {
        const Json digest = referralRulesDigest(ruleMap);
        expect(digest.at("rewards").is_array() && digest.at("rewards").size() <= 5, "more than five tier rows");
        expect(digest.at("server_count_offset").is_number_integer(), "an offset that is not an integer");
    });
}

void anyData(const Json &data) {
    // Helpers that take whatever the answer holds.
    (void)jsonTextForm(data);
    (void)jsonIdText(data);
    (void)isGuestUser(std::optional<Json>(data));
    const DescriptorFields fields = DescriptorFields::of(std::make_shared<const Json>(data));
    (void)fields;
    if (data.is_object()) {
        if (const auto it = data.find("device_limit"); it != data.end()) {
            const std::optional<int> limit = readDeviceLimit(*it);
            expect(!limit || *limit >= 1, "a device limit below one");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes, std::size_t size) {
    Json envelope;
    try {
        envelope = parseOutsideJson(QByteArrayView(reinterpret_cast<const char *>(bytes), qsizetype(size)),
                                    JsonLimits::apiBody());
    } catch (const FormatError &) {
        return 0;
    }

    // The envelope itself, its data kept as sent.
    {
        std::optional<ApiResponse<Json>> response;
        if (attempt("ApiResponse<Json>", [&] { response = ApiResponse<Json>::fromJson(envelope); })) {
            expect(!response->toString().isEmpty(), "an envelope without a text form");
            if (response->data) {
                anyData(*response->data);
                notices(*response->data);
                legal(*response->data);
                rules(*response->data);
            }
        }
    }

    recordRoute<UserProfile>(envelope, "UserProfile");
    recordRoute<Membership>(envelope, "Membership");
    recordRoute<AuthResult>(envelope, "AuthResult");
    recordRoute<BonusInfo>(envelope, "BonusInfo");
    recordRoute<Rating>(envelope, "Rating");
    recordRoute<WalletInfo>(envelope, "WalletInfo");
    recordRoute<WalletTransactions>(envelope, "WalletTransactions");
    recordRoute<SupportTicket>(envelope, "SupportTicket");
    recordRoute<AffiliateInfo>(envelope, "AffiliateInfo");
    recordRoute<CommissionStats>(envelope, "CommissionStats");
    recordRoute<CommissionHistory>(envelope, "CommissionHistory");
    recordRoute<DownlineData>(envelope, "DownlineData");

    // Lists: under their key or bare, each element an object read as one record.
    route<std::vector<ServerEntry>>(
        envelope, "servers", parseListResponse<ServerEntry>("servers", [](const Json &j) { return ServerEntry::fromJson(j); }),
        [](const auto &servers) { checkJsonForms(servers, "ServerEntry"); });
    route<std::vector<SupportTicket>>(
        envelope, "tickets",
        parseListResponse<SupportTicket>("tickets", [](const Json &j) { return SupportTicket::fromJson(j); }),
        [](const auto &tickets) { checkJsonForms(tickets, "SupportTicket"); });
    route<std::vector<BonusInfo>>(envelope, "bonuses", bonusListConverter(),
                                  [](const auto &bonuses) { checkJsonForms(bonuses, "BonusInfo"); });
    route<DeviceList>(envelope, "DeviceList", [](const Json &j) { return DeviceList::fromJson(j); },
                      [](const DeviceList &list) {
                          expect(!list.deviceLimit || *list.deviceLimit >= 1, "a device limit below one");
                          checkJsonForms(list.devices, "DeviceEntry");
                      });
    return 0;
}

// The record files also hold the routes that request them. The fuzzer calls no route, so
// the request routine is not built in; these stand in for the two symbols the routes
// refer to and stop the run should anything reach them.
namespace orvo {

JsonBody jsonBody(const Json &) {
    expect(false, "a route was called");
    return {};
}

QCoro::Task<NetworkManager::Outcome> NetworkManager::exchange(QString, QString, RequestOptions, EnvelopeParser) {
    expect(false, "a route was called");
    co_return Outcome{};
}

}  // namespace orvo
