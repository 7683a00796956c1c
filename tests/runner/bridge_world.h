/*
 * Sets up a throwaway environment when constructed and puts the process's app-group variable back
 * when destroyed. The constructor fills in environment, points the variable at the temporary
 * folder and only then makes the services, so a test can hand both to a bridge straight away. The
 * save, load and remove helpers turn the services' callbacks into plain calls by waiting until the
 * callback has run. The variable belongs to the whole process, so two worlds alive at once would
 * share the root that was set last.
 */
#pragma once

// A private little world for the runner's bridge: an install prefix (with or without
// the system-extension bundle), the VPN configuration store, the app-group containers
// and the runner's own defaults, all in one temporary folder.

#include "platform/netext/app_group.h"
#include "platform/netext/process_privilege.h"
#include "platform/netext/tunnel_provider_manager.h"
#include "platform/netext/vpn_services.h"
#include "runner/runner_environment.h"
#include "runner/tunnel_packaging.h"
#include "tests/support/run_task.h"
#include "tests/support/temp_dir.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <gtest/gtest.h>

namespace orvo::test {

// The two differ on disk only: SystemExtension means that the constructor puts the bundle folder
// under the prefix, AppExtension that it does not.
enum class Packaging { AppExtension, SystemExtension };

// The words match the end of the bridge's packaging log line, which a test compares with this
// text.
inline const char *packagingName(Packaging p) {
    return p == Packaging::SystemExtension ? "system extension" : "app extension";
}
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// enum.
inline void PrintTo(Packaging p, std::ostream *os) { *os << packagingName(p); }

class BridgeWorld {
public:
    // The initializers read the variable before the body overwrites it. The flag is kept beside
    // the value because an empty value alone does not say whether the variable was set.
    explicit BridgeWorld(Packaging packaging, std::optional<QString> bundleIdentifier = QStringLiteral("com.hestral.orvovpn.direct"))
        : hadGroupRoot_(qEnvironmentVariableIsSet(platform::kAppGroupRootVariable)),
          oldGroupRoot_(qgetenv(platform::kAppGroupRootVariable)) {
        QDir().mkpath(dir_.filePath(QStringLiteral("prefix/bin")));
        environment.bundleRoot = dir_.filePath(QStringLiteral("prefix"));
        environment.bundleIdentifier = std::move(bundleIdentifier);
        environment.bundleDisplayName = QStringLiteral("OrvoVPN Direct");
        environment.appExtensionExecutable = QStringLiteral(ORVO_FAKE_EXTENSION);
        environment.standardDefaultsPath = dir_.filePath(QStringLiteral("runner-defaults.ini"));
        environment.vpnPreferencesPath = dir_.filePath(QStringLiteral("vpn-configurations.json"));
        // Comes after the root and the identifier are filled in, because the bundle's path is
        // built from both.
        if (packaging == Packaging::SystemExtension) installSystemExtension();

        setGroupRoot(groupRoot());
        services = std::make_unique<platform::VpnServices>(environment.vpnPreferencesPath);
        services->setApprover([](const QString &, std::function<void(bool)> decide) { decide(true); });
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // This copy is a snapshot for the services: a later setGroupRoot() changes the test's own
        // process and leaves the copy as it is.
        env.insert(QString::fromLatin1(platform::kAppGroupRootVariable), groupRoot());
        env.insert(QString::fromLatin1(platform::kTimeScaleVariable), QStringLiteral("0.01"));
        services->setProcessEnvironment(env);
        platform::NetextTimings timings;
        timings.stopTimeout = std::chrono::milliseconds(2000);
        timings.exitGrace = std::chrono::milliseconds(1000);
        timings.providerMessageTimeout = std::chrono::milliseconds(1500);
        timings.shutdownGrace = std::chrono::milliseconds(500);
        services->setTimings(timings);
    }

    ~BridgeWorld() {
        // Members are destroyed in reverse order, which would delete dir_ before services; the
        // reset lets the services go while their folder still exists.
        services.reset();
        if (hadGroupRoot_)
            qputenv(platform::kAppGroupRootVariable, oldGroupRoot_);
        else
            qunsetenv(platform::kAppGroupRootVariable);
    }

    QString path(const QString &name) const { return dir_.filePath(name); }
    QString groupRoot() const { return dir_.filePath(QStringLiteral("groups")); }
    QString container(const char *group) const { return groupRoot() + QLatin1Char('/') + QLatin1String(group); }
    static void setGroupRoot(const QString &root) { qputenv(platform::kAppGroupRootVariable, root.toUtf8()); }

    // The bundle folder as an install lays it out; an information file when given.
    // The extension inside it is the tests' fake extension.
    QString installSystemExtension(const QByteArray &info = {}) {
        // The probe only tells the path. A TunnelPackaging settles its mode once, so one meant to
        // see the bundle has to be made after this call.
        runner::TunnelPackaging probe(environment);
        const QString bundle = probe.sysexBundlePath();
        QDir().mkpath(bundle);
        QFile::link(QStringLiteral(ORVO_FAKE_EXTENSION),
                    bundle + QLatin1Char('/') + QLatin1String(runner::kExtensionExecutableName));
        // Null, the default, leaves the file out, while an empty text that is not null would write
        // an empty file.
        if (!info.isNull()) {
            QFile file(bundle + QLatin1Char('/') + QLatin1String(runner::kBundleInfoFileName));
            EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(info);
        }
        return bundle;
    }

    // Returns after the save has called back, so a bridge set up next finds the configuration in
    // the store.
    std::shared_ptr<platform::TunnelProviderManager> saveConfiguration(const QString &providerBundleId) {
        auto manager = services->makeManager();
        manager->setEnabled(true);
        manager->setLocalizedDescription(QStringLiteral("OrvoVPN"));
        manager->setProtocolConfiguration(
            platform::TunnelProviderProtocol{providerBundleId, QStringLiteral("OrvoVPN"), std::nullopt});
        bool saved = false;
        manager->saveToPreferences([&](platform::VpnErrorOpt error) {
            EXPECT_FALSE(error);
            saved = true;
        });
        EXPECT_TRUE(waitUntil([&] { return saved; }));
        return manager;
    }

    QList<std::shared_ptr<platform::TunnelProviderManager>> loadAll() {
        bool done = false;
        QList<std::shared_ptr<platform::TunnelProviderManager>> out;
        services->loadAllFromPreferences([&](auto managers, platform::VpnErrorOpt error) {
            EXPECT_FALSE(error);
            out = managers;
            done = true;
        });
        EXPECT_TRUE(waitUntil([&] { return done; }));
        return out;
    }

    // An identifier that matches nothing is no failure; a removal is waited for before the loop
    // goes on.
    void removeConfiguration(const QString &identifier) {
        for (const auto &manager : loadAll()) {
            if (manager->identifier() != identifier) continue;
            bool done = false;
            manager->removeFromPreferences([&](platform::VpnErrorOpt error) {
                EXPECT_FALSE(error);
                done = true;
            });
            EXPECT_TRUE(waitUntil([&] { return done; }));
        }
    }

    runner::RunnerEnvironment environment;
    std::unique_ptr<platform::VpnServices> services;

private:
    TempDir dir_;
    bool hadGroupRoot_;
    QByteArray oldGroupRoot_;
};

}  // namespace orvo::test
