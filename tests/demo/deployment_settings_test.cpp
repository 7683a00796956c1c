// The deployment settings a demo run relies on: the proxy text, the keyring's service
// name and the user's configuration folder.

#include "app/service/storage/app_config.h"
#include "app/service/transport/shared_http_client.h"
#include "platform/netext/process_privilege.h"
#include "platform/netext/vpn_preferences_store.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

#include <QtCore/QFile>

#include <gtest/gtest.h>

namespace orvo {
namespace {

// One row of the proxy table. An empty `proxy` means the text must be refused as a whole, not read
// in part.
struct ProxyCase {
    const char *name;
    const char *text;
    std::optional<std::pair<const char *, int>> proxy;  // host and port, or none
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in a failure
// instead of the raw bytes of the struct.
void PrintTo(const ProxyCase &c, std::ostream *os) { *os << c.name; }

class ProxySetting : public ::testing::TestWithParam<ProxyCase> {};

TEST_P(ProxySetting, ReadsHostAndPortOrNothing) {
    const auto proxy = HttpClientSettings::httpProxyFrom(QString::fromUtf8(GetParam().text));
    // An ASSERT, because the lines below dereference both optionals: when only one side holds a
    // proxy, the test must end here. After it, one check for a missing proxy covers both.
    ASSERT_EQ(proxy.has_value(), GetParam().proxy.has_value());
    if (!proxy) return;
    EXPECT_EQ(proxy->type(), QNetworkProxy::HttpProxy);
    EXPECT_EQ(proxy->hostName(), QString::fromLatin1(GetParam().proxy->first));
    EXPECT_EQ(proxy->port(), GetParam().proxy->second);
}

// Blanks around the text are dropped and the brackets of an IPv6 host are taken off, so
// "[::1]:3128" gives "::1" and 3128. A port must be given and lie within 1 to 65535, hence 0 and
// 70000 give nothing. A scheme, a path or a user part makes the whole text invalid.
INSTANTIATE_TEST_SUITE_P(
    Texts, ProxySetting,
    ::testing::Values(ProxyCase{"Address", "127.0.0.1:3128", std::pair{"127.0.0.1", 3128}},
                      ProxyCase{"Name", " proxy.example.net:8080 ", std::pair{"proxy.example.net", 8080}},
                      ProxyCase{"V6", "[::1]:3128", std::pair{"::1", 3128}},
                      ProxyCase{"NoPort", "127.0.0.1", std::nullopt},
                      ProxyCase{"PortZero", "127.0.0.1:0", std::nullopt},
                      ProxyCase{"PortTooLarge", "127.0.0.1:70000", std::nullopt},
                      ProxyCase{"Url", "http://127.0.0.1:3128", std::nullopt},
                      ProxyCase{"Path", "127.0.0.1:3128/x", std::nullopt},
                      ProxyCase{"UserInfo", "user:secret@127.0.0.1:3128", std::nullopt},
                      ProxyCase{"Empty", "", std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(DeploymentKeys, ProxyAndKeychainServiceComeFromTheFileElseTheDefaults) {
    const AppConfig defaults = AppConfig::load({});
    EXPECT_EQ(defaults.proxy, QString());
    EXPECT_EQ(defaults.keychainService, QStringLiteral("OrvoVPN"));

    test::TempDir dir;
    const QString path = dir.path() + QStringLiteral("/orvovpn.conf");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The service name holds a blank, so this also shows that a value is read to the end of its
    // line.
    file.write("[network]\nproxy=127.0.0.1:4000\n[storage]\nkeychain_service=OrvoVPN Demo\n");
    // Closing flushes the buffered bytes; `load` opens the file by its path and could otherwise
    // find it still empty.
    file.close();
    const AppConfig deployed = AppConfig::load(path);
    EXPECT_EQ(deployed.proxy, QStringLiteral("127.0.0.1:4000"));
    EXPECT_EQ(deployed.keychainService, QStringLiteral("OrvoVPN Demo"));
}

// XDG_CONFIG_HOME set for the one test, the privilege check scripted.
struct ScopedConfigHome {
    test::ScopedEnv home;
    explicit ScopedConfigHome(const QByteArray &value, bool raised) : home("XDG_CONFIG_HOME", value) {
        // The check is static, thus shared by the whole process. The lambda outlives this
        // constructor, so it takes `raised` by value.
        platform::ProcessPrivilege::setRaisedCheckForTesting([raised] { return raised; });
    }
    // Runs before the member `home` is destroyed, so the scripted check is replaced first and the
    // variable is dealt with after it.
    ~ScopedConfigHome() { platform::ProcessPrivilege::setRaisedCheckForTesting({}); }
};

TEST(UserConfigFolder, PrefersAnAbsoluteXdgFolderOnlyWithoutRaisedPrivileges) {
    // Read before the variable is touched. A missing folder becomes an empty string here, so the
    // last check of the test covers both cases.
    const QString home = platform::VpnPreferencesStore::userConfigFolder().value_or(QString());
    {
        ScopedConfigHome xdg("/tmp/orvo-xdg//config/", false);
        // The path is cleaned before the application's folder is added: the double slash shrinks
        // to one and the trailing one goes.
        EXPECT_EQ(platform::VpnPreferencesStore::userConfigFolder(), QStringLiteral("/tmp/orvo-xdg/config/orvovpn"));
        EXPECT_EQ(platform::VpnPreferencesStore::defaultPath(),
                  QStringLiteral("/tmp/orvo-xdg/config/orvovpn/vpn-configurations.json"));
    }
    {
        // A relative folder is no XDG folder; a raised process takes no folder from its caller.
        ScopedConfigHome relative("config", false);
        EXPECT_TRUE(platform::VpnPreferencesStore::userConfigFolder()->endsWith(QStringLiteral("/.config/orvovpn")));
        // Set on top of `relative`, in the same scope: the variable now holds an absolute path
        // that would be accepted without the raised check. Destruction runs in reverse, so this
        // one goes first.
        ScopedConfigHome raised("/tmp/orvo-xdg/config", true);
        EXPECT_TRUE(platform::VpnPreferencesStore::userConfigFolder()->endsWith(QStringLiteral("/.config/orvovpn")));
    }
    EXPECT_FALSE(home.isEmpty());
}

}  // namespace
}  // namespace orvo
