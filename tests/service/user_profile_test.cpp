/*
 * Checks four things in turn: reading and writing server times, turning a user profile and its
 * device into JSON and back, describing this machine, and the profile request itself. The decoding
 * tests start from JSON literals, and the request tests at the end pass the same literal through a
 * service double, so both meet the same decoding rules. Some tests replace state that outlives a
 * single call, such as the clock offset, the machine info source and the session token. That state
 * has to be set before the call that is being tested.
 */
#include "app/service/core/clock.h"
#include "app/service/api/device_descriptor.h"
#include "app/service/discovery/endpoint_discovery.h"
#include "app/service/requests/network_manager.h"
#include "app/service/core/outside_json.h"
#include "app/service/api/user_profile.h"
#include "tests/support/run_task.h"
#include "tests/support/scoped_timings.h"
#include "tests/support/service_double.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certificates.h"

#include <QtCore/QFile>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace orvo {
namespace {

// Gives the keys in iteration order. Json is an ordered_json here, so that is the order of
// insertion, and comparing the vector checks which keys were written and in what sequence.
std::vector<std::string> keysOf(const Json &object) {
    std::vector<std::string> keys;
    for (const auto &[key, value] : object.items()) keys.push_back(key);
    return keys;
}

// Builds the expected instants. Seconds and milliseconds default to zero, so a row such as
// utc(2024, 5, 1, 10, 0) stands for exactly 10:00:00.000 UTC.
QDateTime utc(int y, int mo, int d, int h, int mi, int s = 0, int ms = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}

// ---- server times ----

TEST(ServerTime, ReadsZonesOffsetsAndFractionsAndRefusesTheRest) {
    struct Case {
        const char *text;
        std::optional<QDateTime> expected;  // none: not a time
    };
    // An offset is taken away to reach UTC: 10:00 at +08:00 is 02:00, and 10:00 at -05:30 is
    // 15:30. One to nine fraction digits are accepted and reduced to milliseconds, so .5 is 500 ms
    // and .123456789 is 123 ms. The refused rows cover values out of range, a one-digit month, day
    // or offset, and extra characters at either end, including a trailing line break.
    const Case cases[] = {
        {"2024-05-01T10:00:00Z", utc(2024, 5, 1, 10, 0)},
        {"2024-05-01T10:00:00z", utc(2024, 5, 1, 10, 0)},
        {"2024-05-01T10:00:00", utc(2024, 5, 1, 10, 0)},  // no zone: UTC
        {"2024-05-01 10:00:00", utc(2024, 5, 1, 10, 0)},
        {"2024-05-01T10:00", utc(2024, 5, 1, 10, 0)},
        {"2024-05-01", utc(2024, 5, 1, 0, 0)},
        {"2024-05-01T10:00:00+08:00", utc(2024, 5, 1, 2, 0)},
        {"2024-05-01T10:00:00-05:30", utc(2024, 5, 1, 15, 30)},
        {"2024-05-01T10:00:00+0800", utc(2024, 5, 1, 2, 0)},
        {"2024-05-01T23:30:00-01:00", utc(2024, 5, 2, 0, 30)},  // crosses midnight
        {"2024-05-01T10:00:00.5Z", utc(2024, 5, 1, 10, 0, 0, 500)},
        {"2024-05-01T10:00:00.12Z", utc(2024, 5, 1, 10, 0, 0, 120)},
        {"2024-05-01T10:00:00.123Z", utc(2024, 5, 1, 10, 0, 0, 123)},
        {"2024-05-01T10:00:00.1234Z", utc(2024, 5, 1, 10, 0, 0, 123)},
        {"2024-05-01T10:00:00.123456", utc(2024, 5, 1, 10, 0, 0, 123)},
        {"2024-05-01T10:00:00.123456789+01:00", utc(2024, 5, 1, 9, 0, 0, 123)},
        {"2024-05-01T10:00:00.1234567890Z", std::nullopt},  // ten digits
        {"2024-05-01T10:00:00.Z", std::nullopt},
        {"garbage", std::nullopt},
        {"2024-13-01T10:00:00Z", std::nullopt},
        {"2024-02-30T10:00:00Z", std::nullopt},
        {"2024-05-01T24:00:00Z", std::nullopt},
        {"2024-05-01T10:60:00Z", std::nullopt},
        {"2024-05-01T10:00:00+24:00", std::nullopt},
        {"2024-05-01T10:00:00+8", std::nullopt},
        {"2024-05-01T10:00:00ZZ", std::nullopt},
        {"2024-05-01T10:00:00Z\n", std::nullopt},
        {" 2024-05-01T10:00:00Z", std::nullopt},
        {"2024-5-1T10:00:00Z", std::nullopt},
        {"1714557600", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromUtf8(c.text);
        const std::optional<QDateTime> parsed = parseServerTime(text);
        // Whether the text is a time has to come out the same from both optional-returning
        // parsers, for good and bad rows alike.
        EXPECT_EQ(parsed.has_value(), c.expected.has_value());
        EXPECT_EQ(parseServerTimeUtc(text).has_value(), c.expected.has_value());
        if (c.expected) {
            // Stops the test here when nothing was parsed, because the next lines dereference the
            // result.
            ASSERT_TRUE(parsed);
            EXPECT_EQ(*parsed, *c.expected) << parsed->toString(Qt::ISODateWithMs).toStdString();
            // Needs its own check because QDateTime equality compares instants: 10:00+08:00 and
            // 02:00Z are equal although their time specs differ.
            EXPECT_EQ(parsed->timeSpec(), Qt::UTC);
            EXPECT_EQ(parseServerTimeOrNow(text), *c.expected);
            EXPECT_EQ(*parseServerTimeUtc(text), *c.expected);
        } else {
            // Text that is present but malformed is an error. The current time is a substitute
            // only for absent or empty text, as the next test shows.
            EXPECT_THROW(parseServerTimeOrNow(text), FormatError);
        }
    }
    // Digits of other scripts are not digits of a time.
    EXPECT_FALSE(parseServerTime(QStringLiteral("٢٠٢٤-05-01T10:00:00Z")));
}

// An absent optional and an optional holding a null string are treated alike: the "or now" parser
// gives the current time, the other gives none.
TEST(ServerTime, NothingOrEmptyIsNowFromTheClockOrNone) {
    test::ScopedClockOffset clock;
    // A shift this large tells the two clocks apart. A result taken straight from the system clock
    // would lie about 400 days before the first reading and fail the lower bound.
    clock.advance(std::chrono::hours(24 * 400));
    for (const std::optional<QString> &text : {std::optional<QString>(), std::optional<QString>(QString())}) {
        // Two readings around the call bracket the result, so the check needs no tolerance and
        // does not depend on how fast the machine is.
        const QDateTime before = Clock::now();
        const QDateTime now = parseServerTimeOrNow(text);
        const QDateTime after = Clock::now();
        EXPECT_EQ(now.timeSpec(), Qt::UTC);
        EXPECT_GE(now, before);
        EXPECT_LE(now, after);
        EXPECT_FALSE(parseServerTimeUtc(text));
    }
    // The clock was moved by 400 days, and asking for 399 leaves a day of slack for the time that
    // passes between the two readings.
    EXPECT_GE(nowUtc(), QDateTime::currentDateTimeUtc().addDays(399));
}

// The writer turns any time into UTC text ending in Z, and the parser has to give back the same
// instant, down to the millisecond.
TEST(ServerTime, WrittenInUtcAndReadBackToTheSameInstant) {
    struct Case {
        QDateTime time;
        const char *text;
    };
    // Milliseconds are written only when they are not zero, and then with three digits: 5 ms
    // becomes .005. The row at eight hours ahead of UTC turns 10:00 into 02:00Z.
    const Case cases[] = {
        {utc(2024, 5, 1, 10, 0), "2024-05-01T10:00:00Z"},
        {utc(2024, 5, 1, 10, 0, 7, 5), "2024-05-01T10:00:07.005Z"},
        {QDateTime(QDate(2024, 5, 1), QTime(10, 0), Qt::OffsetFromUTC, 8 * 3600), "2024-05-01T02:00:00Z"},
        {utc(1999, 12, 31, 23, 59, 59, 999), "1999-12-31T23:59:59.999Z"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(formatServerTime(c.time), QString::fromLatin1(c.text));
        EXPECT_EQ(parseServerTime(formatServerTime(c.time)), c.time);
    }
    // A local time too (whatever this machine's zone is).
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(1714557600123);
    // Equality is by instant, so this holds in whatever zone the test runs, and the 123 ms at the
    // end of the epoch value have to survive as well.
    EXPECT_EQ(parseServerTime(formatServerTime(local)), local);
}

// ---- user profile ----

const char *const kFullProfile = R"({
  "id": 42, "email": "a@b.test", "username": "ann", "code": "R7", "status": "guest",
  "device": {"id": 7, "name": "Laptop", "serial": "s-1", "system": "debian 12.0", "status": "online",
             "address": "10.0.0.2", "user_id": "42", "created_at": "2024-05-01T10:00:00+08:00",
             "updated_at": "2024-05-02T10:00:00.250Z"},
  "created_at": "2024-01-01T00:00:00Z", "updated_at": "2024-02-01T12:30:00"
})";

// The literal mixes input forms on purpose: both ids are numbers but become text, user_id is
// already text, and the times come with an offset, with a fraction and without a zone. Encoding
// then has to give one uniform form.
TEST(UserProfileJson, DecodesEveryFieldAndWritesTheKeysInOrder) {
    const UserProfile p = UserProfile::fromJson(Json::parse(kFullProfile));
    EXPECT_EQ(p.id, QStringLiteral("42"));
    EXPECT_EQ(p.email, QStringLiteral("a@b.test"));
    EXPECT_EQ(p.username, QStringLiteral("ann"));
    EXPECT_EQ(p.code, QStringLiteral("R7"));
    EXPECT_EQ(p.status, QStringLiteral("guest"));
    EXPECT_EQ(p.createdAt, utc(2024, 1, 1, 0, 0));
    EXPECT_EQ(p.updatedAt, utc(2024, 2, 1, 12, 30));
    // The device is optional in a profile, so its presence is settled before its fields are read.
    ASSERT_TRUE(p.device);
    EXPECT_EQ(p.device->id, QStringLiteral("7"));
    EXPECT_EQ(p.device->userId, QStringLiteral("42"));
    EXPECT_EQ(p.device->address, QStringLiteral("10.0.0.2"));
    EXPECT_EQ(p.device->createdAt, utc(2024, 5, 1, 2, 0));

    const Json j = p.toJson();
    // Key order is part of what is checked. It does not follow from the input, since the encoder
    // works from the decoded fields.
    EXPECT_EQ(keysOf(j), (std::vector<std::string>{"id", "email", "username", "code", "status", "device",
                                                   "created_at", "updated_at"}));
    EXPECT_EQ(keysOf(j["device"]), (std::vector<std::string>{"id", "name", "serial", "system", "status", "address",
                                                             "user_id", "created_at", "updated_at"}));
    // The id stays text once decoded, so the number 42 from the input is written back as "42".
    EXPECT_EQ(j["id"], "42");
    EXPECT_EQ(j["created_at"], "2024-01-01T00:00:00Z");
    EXPECT_EQ(j["updated_at"], "2024-02-01T12:30:00Z");
    // The input was 10:00 at +08:00, and the encoder writes the same instant as 02:00Z. The
    // original offset is not kept.
    EXPECT_EQ(j["device"]["created_at"], "2024-05-01T02:00:00Z");
    EXPECT_EQ(j["device"]["updated_at"], "2024-05-02T10:00:00.250Z");
    EXPECT_EQ(j["device"]["id"], "7");
}

// A key that is missing and a key that is null have to lead to the same profile, so both inputs
// run through identical checks.
TEST(UserProfileJson, AbsentAndNullKeysTakeTheirDefaults) {
    test::ScopedClockOffset clock;
    // With the clock 30 days ahead, default times drawn from the system clock would fall before
    // the first reading and fail.
    clock.advance(std::chrono::hours(24 * 30));
    for (const char *text : {R"({})", R"({"id":null,"email":null,"username":null,"code":null,"status":null,
                                        "device":null,"created_at":null,"updated_at":null})"}) {
        SCOPED_TRACE(text);
        const QDateTime before = Clock::now();
        const UserProfile p = UserProfile::fromJson(Json::parse(text));
        const QDateTime after = Clock::now();
        EXPECT_EQ(p.id, QString());
        EXPECT_EQ(p.email, QString());
        EXPECT_FALSE(p.username);
        EXPECT_FALSE(p.code);
        EXPECT_EQ(p.status, QStringLiteral("active"));
        EXPECT_FALSE(p.device);
        // The two defaults are checked against the window separately, because nothing here
        // requires them to be the same instant.
        for (const QDateTime &t : {p.createdAt, p.updatedAt}) {
            EXPECT_GE(t, before);
            EXPECT_LE(t, after);
        }
        const Json j = p.toJson();
        // Username, code and device are left out when they have no value, not written as null. The
        // id and email have no such absent state and stay in the output as empty text.
        EXPECT_EQ(keysOf(j), (std::vector<std::string>{"id", "email", "status", "created_at", "updated_at"}));
        EXPECT_TRUE(j["created_at"].get<std::string>().ends_with("Z"));
    }
    // A device behaves differently from a profile: all nine keys are written even when it was
    // decoded from an empty object, with missing text as "".
    const DeviceInfo d = DeviceInfo::fromJson(Json::object());
    const Json dj = d.toJson();
    EXPECT_EQ(dj.size(), 9u);
    EXPECT_EQ(dj["user_id"], "");
    EXPECT_EQ(dj["id"], "");
}

// Each case changes one value in a profile that otherwise decodes, so an exception can be put down
// to that value alone.
TEST(UserProfileJson, WrongTypesAndBadTimesFailTheDecode) {
    const Json good = Json::parse(kFullProfile);
    struct Case {
        const char *what;
        Json::json_pointer at;
        Json value;
    };
    // The pointers reach into the nested device too, since a fault there has to fail the whole
    // profile. A number for user_id is refused although a number for id is accepted, and "+8" is
    // refused because an offset needs two hour digits.
    const Case cases[] = {
        {"email a number", Json::json_pointer("/email"), 5},
        {"username a number", Json::json_pointer("/username"), 1},
        {"code a list", Json::json_pointer("/code"), Json::array()},
        {"status a boolean", Json::json_pointer("/status"), true},
        {"device a text", Json::json_pointer("/device"), "laptop"},
        {"device a list", Json::json_pointer("/device"), Json::array()},
        {"created_at a number", Json::json_pointer("/created_at"), 1714557600},
        {"updated_at not a time", Json::json_pointer("/updated_at"), "yesterday"},
        {"device user_id a number", Json::json_pointer("/device/user_id"), 7},
        {"device name a number", Json::json_pointer("/device/name"), 1},
        {"device address an object", Json::json_pointer("/device/address"), Json::object()},
        {"device created_at not a time", Json::json_pointer("/device/created_at"), "2024-05-01T10:00:00+8"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Works on a fresh copy for each case, otherwise the faults of earlier rows would pile up
        // and hide whether the current one is noticed.
        Json bad = good;
        bad[c.at] = c.value;
        EXPECT_THROW(UserProfile::fromJson(bad), FormatError);
    }
    // A list, a text or a number at the top level is refused outright. It must not be taken for an
    // object with no keys, which would decode to the defaults.
    for (const Json &notObject : {Json::array(), Json("x"), Json(1)}) {
        EXPECT_THROW(UserProfile::fromJson(notObject), FormatError);
        EXPECT_THROW(DeviceInfo::fromJson(notObject), FormatError);
    }
    // The text names the key, so a failed decode can be traced.
    Json bad = good;
    bad["device"]["user_id"] = 7;
    // Written as try and catch because the message is inspected as well. FAIL() marks the case in
    // which the decode went through without an exception.
    try {
        UserProfile::fromJson(bad);
        FAIL();
    } catch (const FormatError &e) {
        EXPECT_NE(std::string(e.what()).find("\"user_id\""), std::string::npos) << e.what();
    }
}

// Ids may arrive as text or as numbers, and both record types turn them into text in the same way.
TEST(UserProfileJson, IdsOfAnyTypeBecomeText) {
    struct Case {
        Json id;
        const char *expected;
    };
    // The long value is the largest unsigned 64-bit number. It would not survive a trip through a
    // signed integer or a double, so this row requires its digits to be kept exactly.
    const Case cases[] = {{42, "42"}, {"u-9", "u-9"}, {Json(18446744073709551615ull), "18446744073709551615"},
                          {-3, "-3"}, {4.5, "4.5"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(UserProfile::fromJson(Json{{"id", c.id}}).id, QString::fromLatin1(c.expected));
        EXPECT_EQ(DeviceInfo::fromJson(Json{{"id", c.id}}).id, QString::fromLatin1(c.expected));
    }
}

// The first decode may change the form, for example a numeric id to text. From then on the stored
// form has to be stable: decoding and encoding it again gives the same JSON.
TEST(UserProfileJson, WhatIsStoredReadsBackUnchanged) {
    Json full = Json::parse(kFullProfile);
    // Here 05:06:07.089 at -02:00 is 07:06:07.089Z. There is no updated_at, so the first decode
    // fills in the current time, and the second has to read that from the stored JSON instead of
    // making a new one.
    Json sparse = Json::parse(R"({"id":"9","email":"x@y.test","created_at":"2023-03-04T05:06:07.089-02:00"})");
    for (const Json &input : {full, sparse}) {
        const UserProfile first = UserProfile::fromJson(input);
        const Json stored = first.toJson();
        const UserProfile second = UserProfile::fromJson(stored);
        EXPECT_EQ(second.toJson(), stored);
        EXPECT_EQ(second.createdAt, first.createdAt);
        EXPECT_EQ(second.updatedAt, first.updatedAt);
        // Goes through real text as well, so differences in escaping or key order that an
        // in-memory copy could not reveal would show.
        EXPECT_EQ(stored.dump(), UserProfile::fromJson(Json::parse(stored.dump())).toJson().dump());
    }
    // Times made here (no key in the answer) keep their milliseconds through the store.
    const UserProfile made = UserProfile::fromJson(Json::object());
    const UserProfile back = UserProfile::fromJson(made.toJson());
    EXPECT_EQ(back.createdAt, made.createdAt);
}

// Guest status takes an exact, case-sensitive match, so "Guest" and "guest " with a trailing space
// do not count.
TEST(UserProfileJson, GuestOnlyForTheExactStatus) {
    struct Case {
        std::optional<Json> map;
        bool guest;
    };
    // Maps of the wrong shape, such as a numeric status or a list, answer false and must not
    // throw. The last row uses an encoded profile, which ties the check to the key and the text
    // that toJson writes.
    const Case cases[] = {
        {std::nullopt, false},
        {Json{{"status", "guest"}}, true},
        {Json{{"status", "Guest"}}, false},
        {Json{{"status", "guest "}}, false},
        {Json{{"status", "active"}}, false},
        {Json::object(), false},
        {Json{{"status", 1}}, false},
        {Json::array({"guest"}), false},
        {UserProfile::fromJson(Json{{"status", "guest"}}).toJson(), true},
    };
    for (const Case &c : cases) {
        // An absent map has nothing to dump, so it is given a fixed label.
        SCOPED_TRACE(c.map ? c.map->dump() : "none");
        EXPECT_EQ(isGuestUser(c.map), c.guest);
    }
}

// ---- device descriptor ----

struct DescriptorFixture : ::testing::Test {
    test::TempDir dir;
    // Clears the replaced source after each test. A source may capture locals of the test body by
    // reference, as the call counter below does, and must not stay installed once they are gone.
    ~DescriptorFixture() override { setMachineInfoSourceForTesting({}); }

    // Puts a small file in the temporary directory and returns its path, or an empty string when
    // it cannot be opened. The file is closed as the function returns, so its content is complete
    // for the code that reads it next.
    QString write(const QString &name, const QByteArray &content) {
        QFile f(dir.filePath(name));
        if (!f.open(QIODevice::WriteOnly)) return {};
        f.write(content);
        return f.fileName();
    }
    static Json descriptor() { return test::runTask(buildDeviceDescriptor()).value(); }
    static Json json(const char *name, const char *serial, const char *system) {
        return Json{{"name", name}, {"serial", serial}, {"system", system}};
    }
};

// A missing serial is replaced by "unknown" on its own, while a source that fails replaces all
// three values, even if some of them could have been found.
TEST_F(DescriptorFixture, TheMachinesAnswerOrTheFixedFallback) {
    struct Case {
        const char *what;
        MachineInfoSource source;
        Json expected;
    };
    // The failing sources spell out their return type because a lambda that only throws would be
    // deduced to return void. Throwing an int checks that failures outside the std::exception
    // family lead to the fallback too.
    const Case cases[] = {
        {"everything reported",
         [] { return MachineInfo{QStringLiteral("ThinkPad X1"), QStringLiteral("5f1f31d7-d0cf-436b-975c-18329f430998"),
                                 QStringLiteral("debian 12.0")}; },
         json("ThinkPad X1", "5f1f31d7-d0cf-436b-975c-18329f430998", "debian 12.0")},
        {"no serial",
         [] { return MachineInfo{QStringLiteral("Box"), std::nullopt, QStringLiteral("fedora 39.0")}; },
         json("Box", "unknown", "fedora 39.0")},
        {"source fails",
         []() -> MachineInfo { throw std::runtime_error("no firmware data"); },
         json("Unknown Device", "unknown", "unknown")},
        {"source fails with a non-exception", []() -> MachineInfo { throw 7; },
         json("Unknown Device", "unknown", "unknown")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        setMachineInfoSourceForTesting(c.source);
        const Json d = descriptor();
        EXPECT_EQ(d, c.expected);
        EXPECT_EQ(keysOf(d), (std::vector<std::string>{"name", "serial", "system"}));
    }
}

// The source succeeds, fails and succeeds again. "Box 3" in the third answer shows that neither
// the first result nor the failure is remembered.
TEST_F(DescriptorFixture, AsksAfreshOnEveryCall) {
    int calls = 0;
    setMachineInfoSourceForTesting([&calls] {
        ++calls;
        if (calls == 2) throw std::runtime_error("busy");
        return MachineInfo{QStringLiteral("Box %1").arg(calls), std::nullopt, QStringLiteral("debian 12.0")};
    });
    EXPECT_EQ(descriptor()["name"], "Box 1");
    EXPECT_EQ(descriptor()["name"], "Unknown Device");
    EXPECT_EQ(descriptor()["name"], "Box 3");
    // Three descriptors took exactly three calls, so the failure on the second was not retried
    // within the same request.
    EXPECT_EQ(calls, 3);
}

// Runs the real reader on files made here, so the result does not depend on the machine the test
// runs on, apart from the system text, which is only required not to be empty.
TEST_F(DescriptorFixture, ReadsTheModelAndHidesTheMachineId) {
    const QString product = write(QStringLiteral("product_name"), "  Precision 5570 \n");
    const QString machineId = write(QStringLiteral("machine-id"), "0123456789abcdef0123456789abcdef\n");
    const MachineInfo info = readMachineInfo(product, machineId);
    EXPECT_EQ(info.model, QStringLiteral("Precision 5570"));
    // HMAC-SHA256 keyed by the machine id over the application id, as a version 4 UUID.
    EXPECT_EQ(info.serial, QStringLiteral("5f1f31d7-d0cf-436b-975c-18329f430998"));
    // The dashes are removed first, since they could split a run of copied digits and hide it from
    // the search.
    EXPECT_FALSE(QString(*info.serial).remove(QLatin1Char('-')).contains(QStringLiteral("0123456789abcdef")));
    EXPECT_FALSE(info.system.isEmpty());

    // Unreadable or malformed machine ids give no serial; the model still counts.
    for (const QString &path : {dir.filePath(QStringLiteral("missing")),
                                write(QStringLiteral("short-id"), "0123456789abcdef"),
                                write(QStringLiteral("zero-id"), QByteArray(32, '0')),
                                write(QStringLiteral("not-hex"), "0123456789abcdef0123456789abcdeg")}) {
        // The malformed ids are 16 digits instead of 32, 32 zeros, and 32 characters of which the
        // last is not a hex digit.
        SCOPED_TRACE(path.toStdString());
        const MachineInfo noSerial = readMachineInfo(product, path);
        EXPECT_FALSE(noSerial.serial);
        EXPECT_EQ(noSerial.model, QStringLiteral("Precision 5570"));
    }

    // Without a model there is nothing to tell: the whole fallback.
    for (const QString &path : {dir.filePath(QStringLiteral("none")), write(QStringLiteral("blank"), " \n")}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_ANY_THROW(readMachineInfo(path, machineId));
        // Captures the two paths by value, because the source stays installed after this pass of
        // the loop has ended.
        setMachineInfoSourceForTesting([path, machineId] { return readMachineInfo(path, machineId); });
        // The machine id is valid in these cases, yet the serial is "unknown" too: a missing model
        // discards everything.
        EXPECT_EQ(descriptor(), json("Unknown Device", "unknown", "unknown"));
    }
}

// The fixed UUID pins the mapping, so a change in how it is computed would show up here. The case
// of the hex digits must not matter, and an empty id gives no value.
TEST(DeviceDescriptorForms, MachineIdsMapToDistinctStableUuids) {
    const auto a = appSpecificMachineId("0123456789abcdef0123456789abcdef");
    const auto b = appSpecificMachineId("fedcba9876543210fedcba9876543210");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*b, QStringLiteral("c15c4d60-0b95-4c39-a952-32e40ca99db4"));
    EXPECT_EQ(appSpecificMachineId("0123456789ABCDEF0123456789ABCDEF"), a);
    EXPECT_NE(a, b);
    EXPECT_FALSE(appSpecificMachineId(""));
}

// The version is cut to two numeric parts: "12" gains a zero minor, "22.04" loses its leading
// zero, and "15.5.1" loses its third part. If the type is empty or the version is not numeric, the
// whole text becomes "unknown", so "12.x" is not rescued as 12.
TEST(DeviceDescriptorForms, SystemIsTypeMajorAndMinor) {
    struct Case {
        const char *type, *version, *expected;
    };
    const Case cases[] = {
        {"debian", "12", "debian 12.0"},     {"ubuntu", "22.04", "ubuntu 22.4"},
        {"fedora", "39", "fedora 39.0"},     {"opensuse-leap", "15.5.1", "opensuse-leap 15.5"},
        {"debian", "unknown", "unknown"},    {"debian", "", "unknown"},
        {"", "12", "unknown"},               {"arch", "rolling", "unknown"},
        {"debian", "12.x", "unknown"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.type) + " / " + c.version);
        EXPECT_EQ(systemText(QString::fromLatin1(c.type), QString::fromLatin1(c.version)),
                  QString::fromLatin1(c.expected));
    }
}

// ---- POST /user ----

const QString kEndpoint = QStringLiteral("https://api.orvo.test/v1");

// A request runs from the api through the manager to the endpoint held by discovery, and the
// service double answers it. Members are built in the order they are declared, so the later ones
// can refer to those above them.
struct UserApiFixture : ::testing::Test {
    test::ServiceDouble service;
    EndpointDiscovery discovery{{QStringLiteral("api"), QStringLiteral("orvo.test"), {}, {}}};
    NetworkManager manager{discovery, QStringLiteral("macos")};
    UserApi api{manager};

    void SetUp() override {
        ASSERT_TRUE(service.error().isEmpty()) << service.error().toStdString();
        service.install();
        // The endpoint carries the /v1 prefix, which is why the routes and lookups below use
        // /v1/user.
        discovery.setCurrentEndpoint(kEndpoint);
        test::TestCertificates::shared().serverIdentity({QStringLiteral("api.orvo.test")});
    }
    ApiResponse<UserProfile> get() { return test::runTask(api.getProfile(), 60s).value(); }
};

// The refusal is made locally. The empty request log matters as much as the 401, because the
// service could have given the same code.
TEST_F(UserApiFixture, WithoutASessionNothingIsSent) {
    const auto r = get();
    EXPECT_EQ(r.code, 401);
    EXPECT_EQ(r.message, QStringLiteral("Authentication required"));
    EXPECT_FALSE(r.data);
    EXPECT_TRUE(service.requests().isEmpty());
}

TEST_F(UserApiFixture, AGoodAnswerDecodesAndABadProfileIsA500) {
    const Json good = Json{{"code", 0}, {"message", "ok"}, {"data", Json::parse(kFullProfile)}};
    service.route("POST", QStringLiteral("/v1/user"), test::DoubleReply::json(QByteArray::fromStdString(good.dump())));
    manager.setToken(QStringLiteral("tok-7"));
    const auto r = get();
    ASSERT_EQ(r.code, 0) << r.message.toStdString();
    ASSERT_TRUE(r.data);
    EXPECT_EQ(r.data->id, QStringLiteral("42"));
    // Compares the encoded forms, which covers all the fields written by toJson in one step.
    EXPECT_EQ(r.data->toJson(), UserProfile::fromJson(Json::parse(kFullProfile)).toJson());
    const auto seen = service.requestsTo("/v1/user");
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].header("Authorization"), "Bearer tok-7");
    // The profile is asked for with a POST that carries no body. The session is identified by the
    // Authorization header.
    EXPECT_TRUE(seen[0].body.isEmpty()) << seen[0].body.toStdString();

    // The envelope still reports code 0, and only the profile inside is wrong. The caller gets a
    // 500 without data, not an exception.
    Json bad = good;
    bad["data"]["device"]["user_id"] = 7;
    service.route("POST", QStringLiteral("/v1/user"), test::DoubleReply::json(QByteArray::fromStdString(bad.dump())));
    const auto failed = get();
    EXPECT_EQ(failed.code, 500);
    EXPECT_FALSE(failed.data);

    // The service's own refusal comes through as it is.
    service.route("POST", QStringLiteral("/v1/user"),
                  test::DoubleReply::json(R"({"code":1003,"message":"User not found"})"));
    const auto refused = get();
    EXPECT_EQ(refused.code, 1003);
    EXPECT_EQ(refused.message, QStringLiteral("User not found"));
}

}  // namespace
}  // namespace orvo
