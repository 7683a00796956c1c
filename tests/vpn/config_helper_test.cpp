#include "app/service/storage/preferences.h"
#include "app/vpn/config_helper.h"
#include "app/vpn/rule_set_files.h"
#include "tests/support/log_capture.h"
#include "tests/support/run_task.h"
#include "tests/vpn/rule_set_folder.h"


#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace orvo {
namespace {

using ojson = nlohmann::ordered_json;
using test::runTask;

QString b64(const QByteArray &plain) { return QString::fromLatin1(plain.toBase64()); }
QByteArray plain(const QString &encoded) { return QByteArray::fromBase64(encoded.toLatin1()); }

// A rule-set folder, an empty asset folder and a store, for the rule-set stage.
struct Device : test::RuleSetFolder {
    ConfigHelper config{&helper};
};

TEST(ConfigHelperSelectors, DefaultsFollowZoneAndRoutingMode) {
    struct Case {
        const char *name;
        const char *outbounds;
        bool global;
        std::optional<QString> zone;
        const char *expected;
    };
    const QString none;
    const Case cases[] = {
        {"zone selector, no zone", R"([{"tag":"Proxy","type":"selector"}])", false, std::nullopt,
         R"([{"tag":"Proxy","type":"selector","default":"auto"}])"},
        {"zone selector, empty zone", R"([{"tag":"Proxy","type":"selector"}])", false, QString(""),
         R"([{"tag":"Proxy","type":"selector","default":"auto"}])"},
        {"zone selector, a zone", R"([{"tag":"Proxy","type":"selector","default":"auto"}])", false, QString("JP"),
         R"([{"tag":"Proxy","type":"selector","default":"JP"}])"},
        {"domestic split, global", R"([{"type":"selector","tag":"DomesticSplit","default":"direct-out"}])", true,
         std::nullopt, R"([{"type":"selector","tag":"DomesticSplit","default":"Proxy"}])"},
        {"domestic split, split", R"([{"tag":"DomesticSplit","type":"selector"}])", false, std::nullopt,
         R"([{"tag":"DomesticSplit","type":"selector","default":"direct-out"}])"},
        {"a zone group that is no selector", R"([{"tag":"Proxy","type":"urltest","default":"x"}])", true,
         QString("JP"), R"([{"tag":"Proxy","type":"urltest","default":"x"}])"},
        {"every matching selector", R"([{"tag":"Proxy","type":"selector"},{"tag":"JP","type":"urltest"},)"
                                    R"({"tag":"Proxy","type":"selector","default":"US"}])",
         false, QString("JP"),
         R"([{"tag":"Proxy","type":"selector","default":"JP"},{"tag":"JP","type":"urltest"},)"
         R"({"tag":"Proxy","type":"selector","default":"JP"}])"},
        {"tags of another case", R"([{"tag":"proxy","type":"selector"},{"tag":"Proxy","type":"Selector"}])", true,
         QString("JP"), R"([{"tag":"proxy","type":"selector"},{"tag":"Proxy","type":"Selector"}])"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray in = QByteArray(R"({"log":{"level":"warn"},"outbounds":)") + c.outbounds + R"(,"route":{}})";
        const QByteArray want = QByteArray(R"({"log":{"level":"warn"},"outbounds":)") + c.expected + R"(,"route":{}})";
        EXPECT_EQ(plain(ConfigHelper::applySelectorDefaults(b64(in), c.global, c.zone)), want);
    }
}

TEST(ConfigHelperCodec, OrderAndFormSurviveTheRewrite) {
    // Nothing to change, already compact: the same text comes back byte for byte, from the
    // first stage and from the whole preparation.
    const QByteArray canonical =
        R"({"z":1,"a":[1,2.5,-3,1e+100,"é\u0001",null,true],"outbounds":[{"type":"direct","tag":"direct-out"}],)"
        R"("m":{"y":{},"x":[]},"route":{"rule_set":[{"type":"local","tag":"cn","path":"rules/cn.srs"}]}})";
    Device device;
    EXPECT_EQ(ConfigHelper::applySelectorDefaults(b64(canonical), true, QString("JP")), b64(canonical));
    EXPECT_EQ(runTask(device.config.prepare(b64(canonical), true, QString("JP"))), b64(canonical));

    // White space goes, members keep their order, a new member comes last, numbers and
    // escapes take their normal form.
    const QByteArray spaced = "{ \"outbounds\" : [ { \"tag\" : \"Proxy\", \"type\" : \"selector\", \"b\" : 1.50 } ],\n"
                              "  \"a\" : \"\\/x\" }";
    EXPECT_EQ(plain(ConfigHelper::applySelectorDefaults(b64(spaced), false, std::nullopt)),
              QByteArray(R"({"outbounds":[{"tag":"Proxy","type":"selector","b":1.5,"default":"auto"}],"a":"/x"})"));
    // Without "outbounds" the document is only re-encoded.
    EXPECT_EQ(plain(ConfigHelper::applySelectorDefaults(b64("{ \"dns\" : { } }"), false, std::nullopt)),
              QByteArray(R"({"dns":{}})"));
    // The output is padded standard base64.
    const QString out = ConfigHelper::applySelectorDefaults(b64(R"({"k":"??>"})"), false, std::nullopt);
    EXPECT_EQ(out.size() % 4, 0);
    EXPECT_FALSE(out.contains(QLatin1Char('-')) || out.contains(QLatin1Char('_')));
}

// The codec writes the text the library's compact dump writes, whatever the values: its
// own fast path for plain strings and integers must never show.
TEST(ConfigHelperCodec, EncodingIsTheLibrarysCompactDump) {
    const char *texts[] = {
        R"({})",
        R"({"a":[],"b":{},"c":[[],{}],"d":[{"e":[1]}]})",
        R"({"plain":"abc ~\u007f","quote":"a\"b","slash":"a\\b\/c","controls":"\b\f\n\r\t\u0001\u001f"})",
        R"({"unicode":"\u00e9\u4e2d\ud83d\ude00","mixed":"ascii then \u00fc"})",
        R"({"k\"ey":1,"k\u00e9y":2,"k\\ey":3,"":4,"\u0000":5})",
        R"({"ints":[0,-0,1,-1,9223372036854775807,-9223372036854775808,18446744073709551615]})",
        R"({"floats":[0.0,-0.0,1.5,-2.25,1e+100,1e-7,3.141592653589793,1E3,123456789012345678901234567890]})",
        R"({"literals":[true,false,null],"nested":{"x":{"y":{"z":[null]}}}})",
    };
    for (const char *text : texts) {
        SCOPED_TRACE(text);
        const ojson document = ojson::parse(text);
        EXPECT_EQ(plain(ConfigHelper::encodeConfig(document)), QByteArray::fromStdString(document.dump()));
    }
    // A string that is no UTF-8 is refused as the library refuses it.
    const ojson broken = {{"tag", "ok"}, {"bad", std::string("a\xff")}};
    EXPECT_THROW(broken.dump(), ojson::type_error);
    EXPECT_THROW(ConfigHelper::encodeConfig(broken), ojson::type_error);
    // A value made in code rather than read (a binary one) takes the library's form too.
    const ojson binary = {{"b", ojson::binary({1, 2, 3})}};
    EXPECT_EQ(plain(ConfigHelper::encodeConfig(binary)), QByteArray::fromStdString(binary.dump()));
}

// The codec's own base64 accepts and refuses exactly what the library's aborting mode
// does, and encodes as the library does.
TEST(ConfigHelperCodec, Base64AgreesWithTheLibrary) {
    const auto library = [](const QString &text) -> std::optional<QByteArray> {
        if (text.size() % 4 != 0) return std::nullopt;  // the codec's own rule before either
        const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (decoded.decodingStatus != QByteArray::Base64DecodingStatus::Ok) return std::nullopt;
        return decoded.decoded;
    };
    const auto ours = [](const QString &text) -> std::optional<QByteArray> {
        if (text.size() % 4 != 0) return std::nullopt;
        const auto decoded = ConfigHelper::decodeBase64(text);
        if (!decoded) return std::nullopt;
        return QByteArray::fromStdString(*decoded);
    };
    QStringList texts = {QString(), "QQ==", "QUI=", "QUJD", "QR==", "QUJ=", "Q===", "====", "QQ=A", "QQ==QUJD",
                         "QUJD=", "Q\u00e9==", "-_==", "QU\nJ", QStringLiteral("QUJ\u0141"), QStringLiteral("QUJ\u0100")};
    // Short texts over the alphabet's edges, the padding, and characters beyond it.
    const QString pieces = QStringLiteral("AZaz09+/=-_ \u00ff\u0141");
    quint32 seed = 12345;
    for (int i = 0; i < 20000; ++i) {
        QString text;
        seed = seed * 1103515245u + 12345u;
        const int length = int((seed >> 16) % 4) * 4 + ((seed >> 24) % 5 == 0 ? int((seed >> 20) % 3) : 0);
        for (int k = 0; k < length; ++k) {
            seed = seed * 1103515245u + 12345u;
            text += pieces[int((seed >> 16) % quint32(pieces.size()))];
        }
        texts << text;
    }
    for (const QString &text : texts) {
        SCOPED_TRACE(text.toStdString());
        ASSERT_EQ(ours(text), library(text));
    }
    for (const QByteArray &bytes : {QByteArray(), QByteArray("a"), QByteArray("ab"), QByteArray("abc"), QByteArray("\xff\x00\xfe\x01")})
        EXPECT_EQ(ConfigHelper::encodeBase64(bytes.toStdString()), QString::fromLatin1(bytes.toBase64()));
}

TEST(ConfigHelperCodec, AnyFailureHandsTheInputOnUnchanged) {
    const QByteArray good = R"({"outbounds":[{"tag":"Proxy","type":"selector"}]})";
    const QByteArray deep = QByteArray(65, '[') + QByteArray(65, ']');
    const QByteArray veryDeep = "{\"outbounds\":" + QByteArray(200000, '[') + QByteArray(200000, ']') + "}";
    struct Case {
        const char *name;
        QString input;
    };
    const Case cases[] = {
        {"not base64", QStringLiteral("this is not base64!")},
        {"base64 without its padding", b64(good).remove(QLatin1Char('='))},
        {"the URL-safe alphabet", b64("{\"a\":\"\xfb\xff\"}").replace(QLatin1Char('/'), QLatin1Char('_'))},
        {"characters beyond Latin-1", QStringLiteral("e30=\u4e2d\u4e2d\u4e2d\u4e2d")},
        {"not UTF-8", b64("{\"outbounds\":[],\"k\":\"\xff\xfe\"}")},
        {"a UTF-8 surrogate", b64("{\"outbounds\":[],\"k\":\"\xed\xa0\x80\"}")},
        {"not JSON", b64("{\"outbounds\":[}")},
        {"JSON but not an object", b64(R"([{"tag":"Proxy","type":"selector"}])")},
        {"outbounds not an array", b64(R"({"outbounds":{"tag":"Proxy","type":"selector"}})")},
        {"an outbound that is text", b64(R"({"outbounds":[{"tag":"Proxy","type":"selector"},"direct"]})")},
        {"nested past the cap", b64("{\"outbounds\":[],\"x\":" + deep + "}")},
        {"nested far past the cap", b64(veryDeep)},
        {"empty", QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ConfigHelper::applySelectorDefaults(c.input, true, QString("JP")), c.input);
        Device device;
        test::LogCapture log;
        const auto prepared = runTask(device.config.prepare(c.input, true, QString("JP")));
        ASSERT_TRUE(prepared);
        // The rule-set stage reads the same text; only the first stage's own failures
        // ("outbounds" of the wrong shape) are readable there.
        const bool readable = QByteArrayView(c.name).startsWith("outbound") || QByteArrayView(c.name).startsWith("an outbound");
        if (readable) {
            EXPECT_EQ(plain(*prepared), plain(c.input));
            EXPECT_FALSE(log.contains(QStringLiteral("rewrite skipped")));
        } else {
            EXPECT_EQ(*prepared, c.input);
            EXPECT_EQ(log.count(QStringLiteral("ConfigHelper: local rule-set rewrite skipped: ")), 1) << log.all().toStdString();
        }
    }
}

TEST(ConfigHelperPrepare, NodeOrderRunsBetweenSelectorsAndRuleSets) {
    Device device;
    test::putFile(device.folder + QStringLiteral("/cn.srs"), "SRS\x01 cn");
    const QByteArray in = R"({"outbounds":[{"tag":"Proxy","type":"selector"}],)"
                          R"("route":{"rule_set":[{"tag":"cn","type":"remote","url":"https://r.test/cn.srs"}]}})";
    struct Seen {
        QByteArray config;
        std::optional<QString> zone;
    };
    QList<Seen> seen;
    device.config.setReorderForConnect([&seen](QString config, std::optional<QString> zone) -> QCoro::Task<QString> {
        seen.append({plain(config), zone});
        ojson document = ConfigHelper::decodeConfig(config);
        document["outbounds"].push_back({{"tag", "node-a"}, {"type", "vless"}});
        co_return ConfigHelper::encodeConfig(document);
    });
    for (const std::optional<QString> &zone : {std::optional<QString>(), std::optional<QString>(QString(""))}) {
        const auto out = runTask(device.config.prepare(b64(in), false, zone));
        ASSERT_TRUE(out);
        EXPECT_EQ(plain(*out), QByteArray(R"({"outbounds":[{"tag":"Proxy","type":"selector","default":"auto"},)"
                                          R"({"tag":"node-a","type":"vless"}],)"
                                          R"("route":{"rule_set":[{"tag":"cn","type":"local","path":"rules/cn.srs"}]}})"));
    }
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen[0].config, QByteArray(R"({"outbounds":[{"tag":"Proxy","type":"selector","default":"auto"}],)"
                                         R"("route":{"rule_set":[{"tag":"cn","type":"remote","url":"https://r.test/cn.srs"}]}})"));
    EXPECT_EQ(seen[0].zone, std::nullopt);
    EXPECT_EQ(seen[1].zone, std::optional<QString>(QString("")));

    // A node order that throws after all: the selector stage's text goes on.
    device.config.setReorderForConnect([](QString, std::optional<QString>) -> QCoro::Task<QString> {
        throw std::runtime_error("planner broke");
        co_return QString();
    });
    test::LogCapture log;
    const auto out = runTask(device.config.prepare(b64(in), true, QString("JP")));
    ASSERT_TRUE(out);
    EXPECT_EQ(plain(*out), QByteArray(R"({"outbounds":[{"tag":"Proxy","type":"selector","default":"JP"}],)"
                                      R"("route":{"rule_set":[{"tag":"cn","type":"local","path":"rules/cn.srs"}]}})"));
}

// The node order on the document: it sees the selected document, and the preparation goes
// on with its answer (the same document, another one, or, when it fails, the one it lent)
// without writing the configuration out or reading it again in between.
TEST(ConfigHelperPrepare, TheDocumentNodeOrderLendsTheSelectedDocument) {
    Device device;
    test::putFile(device.folder + QStringLiteral("/cn.srs"), "SRS\x01 cn");
    const QByteArray in = R"({"outbounds":[{"tag":"Proxy","type":"selector"}],)"
                          R"("route":{"rule_set":[{"tag":"cn","type":"remote","url":"https://r.test/cn.srs"}]}})";
    const QByteArray kept = R"({"outbounds":[{"tag":"Proxy","type":"selector","default":"auto"}],)"
                            R"("route":{"rule_set":[{"tag":"cn","type":"local","path":"rules/cn.srs"}]}})";
    const QByteArray selected = R"({"outbounds":[{"tag":"Proxy","type":"selector","default":"auto"}],)"
                                R"("route":{"rule_set":[{"tag":"cn","type":"remote","url":"https://r.test/cn.srs"}]}})";
    enum class Answer { same, none, another, throws, keepsAHold };
    struct Case {
        const char *name;
        Answer answer;
        QByteArray expected;
    };
    const Case cases[] = {
        {"the same document", Answer::same, kept},
        {"no document", Answer::none, kept},
        {"another document", Answer::another,
         R"({"outbounds":[{"tag":"Proxy","type":"selector","default":"auto"},{"tag":"node-a","type":"vless"}],)"
         R"("route":{"rule_set":[{"tag":"cn","type":"local","path":"rules/cn.srs"}]}})"},
        {"a failure", Answer::throws, kept},
        {"the same, kept", Answer::keepsAHold, kept},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<QByteArray> seen;
        ConfigHelper::Document held;
        device.config.setReorderDocumentForConnect(
            [&](ConfigHelper::Document config, std::optional<QString>) -> QCoro::Task<ConfigHelper::Document> {
                seen = config ? QByteArray::fromStdString(config->dump()) : QByteArray("none");
                switch (c.answer) {
                case Answer::same: co_return config;
                case Answer::none: co_return ConfigHelper::Document();
                case Answer::another: {
                    auto other = std::make_shared<ojson>(*config);
                    (*other)["outbounds"].push_back({{"tag", "node-a"}, {"type", "vless"}});
                    co_return other;
                }
                case Answer::throws: throw std::runtime_error("planner broke");
                case Answer::keepsAHold: held = config; co_return config;
                }
                co_return config;
            });
        test::LogCapture log;
        const auto out = runTask(device.config.prepare(b64(in), false, std::nullopt));
        ASSERT_TRUE(out);
        EXPECT_EQ(plain(*out), c.expected);
        EXPECT_EQ(seen, std::optional<QByteArray>(selected));
        // A document the node order still holds is its own: the rule-set rewrite went to a copy.
        if (held) {
            EXPECT_EQ(QByteArray::fromStdString(held->dump()), selected);
        }
    }

    // A configuration that cannot be read reaches the node order as no document, and is
    // handed on as it came.
    std::optional<bool> given;
    device.config.setReorderDocumentForConnect(
        [&](ConfigHelper::Document config, std::optional<QString>) -> QCoro::Task<ConfigHelper::Document> {
            given = bool(config);
            co_return std::make_shared<ojson>(ojson{{"outbounds", ojson::array()}});
        });
    test::LogCapture log;
    const QString unreadable = b64("{\"outbounds\":");
    EXPECT_EQ(runTask(device.config.prepare(unreadable, false, std::nullopt)), std::optional<QString>(unreadable));
    EXPECT_EQ(given, std::optional<bool>(false));
}

TEST(ConfigHelperRuleSets, OnlyPresentValidFilesBecomeLocal) {
    Device device;
    test::putFile(device.folder + QStringLiteral("/cn.srs"), "SRS\x01 cn");
    test::putFile(device.folder + QStringLiteral("/short.srs"), "SRS");
    test::putFile(device.folder + QStringLiteral("/other.srs"), "XRS\x01 other");
    const QByteArray in =
        R"({"route":{"final":"Proxy","rule_set":[)"
        R"({"tag":"cn","type":"remote","format":"binary","url":"https://r.test/sets/cn.srs","download_detour":"direct-out","update_interval":"1d","path":"old"},)"
        R"({"tag":"gone","type":"remote","url":"https://r.test/gone.srs"},)"
        R"({"tag":"short","type":"remote","url":"https://r.test/short.srs"},)"
        R"({"tag":"other","type":"remote","url":"https://r.test/other.srs"},)"
        R"({"tag":"kept","type":"local","path":"mine/cn.srs"},)"
        R"({"tag":"inline","type":"inline","url":"https://r.test/sets/cn.srs"},)"
        R"({"tag":"page","type":"remote","url":"https://r.test/cn.srs.html"}]},"dns":{}})";
    const auto out = runTask(device.config.localizeRuleSets(b64(in)));
    ASSERT_TRUE(out);
    EXPECT_EQ(plain(*out),
              QByteArray(R"({"route":{"final":"Proxy","rule_set":[)"
                         R"({"tag":"cn","type":"local","format":"binary","path":"rules/cn.srs"},)"
                         R"({"tag":"gone","type":"remote","url":"https://r.test/gone.srs"},)"
                         R"({"tag":"short","type":"remote","url":"https://r.test/short.srs"},)"
                         R"({"tag":"other","type":"remote","url":"https://r.test/other.srs"},)"
                         R"({"tag":"kept","type":"local","path":"mine/cn.srs"},)"
                         R"({"tag":"inline","type":"inline","url":"https://r.test/sets/cn.srs"},)"
                         R"({"tag":"page","type":"remote","url":"https://r.test/cn.srs.html"}]},"dns":{}})"));

    // The URLs of every entry with a file name are known for the refresh, and stored.
    RuleSetUrlMap expected;
    expected.insert(QStringLiteral("cn.srs"), QStringLiteral("https://r.test/sets/cn.srs"));  // one URL, named once
    expected.insert(QStringLiteral("gone.srs"), QStringLiteral("https://r.test/gone.srs"));
    expected.insert(QStringLiteral("short.srs"), QStringLiteral("https://r.test/short.srs"));
    expected.insert(QStringLiteral("other.srs"), QStringLiteral("https://r.test/other.srs"));
    EXPECT_EQ(device.helper.knownUrls(), expected);
    EXPECT_EQ(device.helper.loadRuleSetUrls(), expected);

    // A configuration without rule sets empties the known map but keeps the stored one.
    ASSERT_TRUE(runTask(device.config.localizeRuleSets(b64(R"({"route":{}})"))));
    EXPECT_TRUE(device.helper.knownUrls().isEmpty());
    EXPECT_EQ(device.helper.loadRuleSetUrls(), expected);
}

TEST(ConfigHelperRuleSets, NoFolderLeavesEntriesRemote) {
    RuleSetHelper ruleSets([]() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; }, nullptr);
    ConfigHelper helper(&ruleSets);
    const QByteArray in = R"({"route":{"rule_set":[{"type":"remote","url":"https://r.test/geoip-cn.srs"}]}})";
    const auto out = runTask(helper.localizeRuleSets(b64(in)));
    ASSERT_TRUE(out);
    EXPECT_EQ(plain(*out), in);
    EXPECT_EQ(ruleSets.knownUrls().size(), 1);
}

}  // namespace
}  // namespace orvo
