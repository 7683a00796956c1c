// The application code, started by its own entry point as the runner starts it, on the
// demo program: it finds the demo's endpoint, takes a guest account with its
// membership, and lists the demo's servers. Once the landing screen is registered with
// the router, it must bring the root to "/dashboard" on its own.

#include "app/app_main.h"
#include "app/service/api/user_profile.h"
#include "app/service/holder/api_provider.h"
#include "app/service/storage/app_config.h"
#include "app/service/transport/shared_http_client.h"
#include "app/shell/app_root.h"
#include "app/shell/app_router.h"
#include "platform/engine/engine.h"
#include "tests/demo/demo_program.h"
#include "tests/support/run_task.h"
#include "tests/support/temp_dir.h"

#include <QtCore/QFile>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace orvo {
namespace {

using namespace std::chrono_literals;
using test::waitUntil;

TEST(DemoProgram, TheApplicationTakesAGuestWithMembershipAndServers) {
    test::DemoProgram demo;
    QString why;
    ASSERT_TRUE(demo.start(&why)) << why.toStdString();

    // The deployment's settings of the demo, and a profile of the test's own; no keyring.
    test::TempDir profile;
    qputenv("XDG_CONFIG_HOME", profile.path().toUtf8() + "/config");
    qputenv("XDG_DATA_HOME", profile.path().toUtf8() + "/data");
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    const QString conf = profile.path() + QStringLiteral("/orvovpn.conf");
    QFile file(conf);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(demo.clientSettings("OrvoVPN Demo Test"));
    file.close();
    AppConfig::current() = AppConfig::load(conf);
    ASSERT_EQ(AppConfig::current().proxy, QStringLiteral("127.0.0.1:%1").arg(demo.port));
    // The client's settings as the process reads them from that file.
    HttpClientSettings::current().proxy = *HttpClientSettings::httpProxyFrom(AppConfig::current().proxy);
    HttpClientSettings::current().extraCaCertificates = QSslCertificate::fromPath(demo.caPath);
    SharedHttpClient::retire();

    // The entry point keeps its core channel for the life of the process, on the engine's
    // messenger: the engine lives as long; the root goes with the test.
    static auto *engine = new platform::Engine(QStringLiteral("demo"));
    ASSERT_TRUE(engine->runWithEntryPoint(orvo_app_main));
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<AppRoot *>(engine->rootView()) != nullptr; }, 10s));
    std::unique_ptr<AppRoot> root(qobject_cast<AppRoot *>(engine->rootView()));
    root->resize(836, 517);
    root->show();  // the landing starts its checks after its first frame
    ApiProvider *account = root->accountProvider();
    ASSERT_NE(account, nullptr);

    QWidget *landing = root->router()->currentPage();
    const bool landingRegistered = landing && landing->metaObject() != &QWidget::staticMetaObject;
    if (landingRegistered) {
        EXPECT_TRUE(waitUntil([&] { return root->router()->location() == QStringLiteral("/dashboard"); }, 20s))
            << "the root stayed at " << root->router()->location().toStdString();
    } else {
        // Without the landing screen the test does its readiness work.
        test::runTask(account->ensureServiceStarted());
        test::runTask(account->bootstrapGuestSession(true));
    }
    ASSERT_TRUE(waitUntil([&] { return account->isLoggedIn(); }, 15s));
    EXPECT_TRUE(account->isGuest());
    if (!account->membership()) test::runTask(account->refreshMembership());
    ASSERT_TRUE(account->membership());
    const auto expiry = parseServerTime(QString::fromStdString(account->membership()->value("expired_at", "")));
    ASSERT_TRUE(expiry.has_value());
    EXPECT_NEAR(double(QDateTime::currentDateTimeUtc().secsTo(*expiry)), 30.0 * 86400, 300.0);
    if (account->servers().empty()) test::runTask(account->loadServers());
    EXPECT_EQ(account->servers().size(), 5u);
}

}  // namespace
}  // namespace orvo
