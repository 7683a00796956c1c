/*
 * Builds both ends of the connect road on one messenger, drives them through connects and reads
 * the kernel's network state back with the ip tool. The constructor settles the bundle root,
 * points the app-group variable at a temporary folder, then makes the services and the bridge; an
 * earlier failure leaves a reason in problem_ and both pointers null. startApplication() adds the
 * core channel and the state holder, without which toggleUntil() returns false. Teardown runs the
 * other way, from the application through the bridge to the services, and then puts the variable
 * back.
 */
#include "tests/road/road_world.h"

#include "platform/netext/app_group.h"
#include "platform/netext/process_privilege.h"
#include "platform/netext/tunnel_connection.h"
#include "platform/netext/tunnel_provider_manager.h"
#include "platform/sysext/helper_extension_manager.h"
#include "runner/tunnel_packaging.h"
#include "tests/support/run_task.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QTimer>

#include <nlohmann/json.hpp>

namespace orvo::road {

using namespace std::chrono_literals;
using orvo::test::runTask;
using orvo::test::waitUntil;

namespace {

// Names the extension's own log group whatever the packaging. The service log's group comes from
// the bridge's packaging instead.
const QString kExtensionGroup = QStringLiteral("group.com.hestral.orvovpn");
// The tunnel's routing table and the priority of its rule, as the extension sets them.
constexpr int kRouteTable = 0x4f52;
// A rule is counted as the tunnel's when both this priority and the table match, which leaves out
// the kernel's default rules at 0, 32766 and 32767.
constexpr int kRulePriority = 5210;

// Runs one ip query and returns its JSON array. A program that does not start, a run over five
// seconds, a non-zero exit or output that is no array gives an empty array, so callers can loop
// over the result without checking it.
nlohmann::json ipJson(const QStringList &arguments) {
    QProcess ip;
    // The -j option belongs to ip itself and has to stand before the object, such as link or
    // route.
    ip.start(QStringLiteral("ip"), QStringList{QStringLiteral("-j")} + arguments);
    if (!ip.waitForFinished(5000) || ip.exitStatus() != QProcess::NormalExit || ip.exitCode() != 0)
        return nlohmann::json::array();
    const QByteArray out = ip.readAllStandardOutput();
    // With exceptions turned off, bad JSON gives a discarded value; that is no array, so the next
    // line turns it into an empty one.
    auto json = nlohmann::json::parse(out.constData(), out.constData() + out.size(), nullptr, false);
    return json.is_array() ? json : nlohmann::json::array();
}

}  // namespace

// Both stores lie directly in dir, beside the bundle root. A caller may therefore swap the bundle
// root for an installed prefix and keep the stores private to its folder.
runner::RunnerEnvironment buildTreeEnvironment(const QString &dir) {
    runner::RunnerEnvironment environment;
    environment.bundleRoot = dir + QStringLiteral("/build-tree");
    // mkpath makes the missing parents too, so dir itself need not exist yet.
    QDir().mkpath(environment.bundleRoot + QStringLiteral("/bin"));
    environment.bundleIdentifier = QStringLiteral(ORVO_BUNDLE_ID);
    environment.bundleDisplayName = QStringLiteral(ORVO_DISPLAY_NAME);
    environment.appExtensionExecutable = QStringLiteral(ORVO_WAYVANE_EXECUTABLE);
    environment.standardDefaultsPath = dir + QStringLiteral("/runner-defaults.ini");
    environment.vpnPreferencesPath = dir + QStringLiteral("/vpn-configurations.json");
    return environment;
}

// The outcome of the first call is kept in statics. A failure is kept as well, so later calls
// return the same reason at once and do not run the install again.
std::optional<QString> installedPrefix(QString *why) {
    static std::unique_ptr<QTemporaryDir> dir;
    static std::optional<QString> prefix;
    static QString failure;
    // The folder object doubles as the mark that an install was already tried.
    if (!dir) {
        dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/orvo-install-XXXXXX"));
        QProcess cmake;
        // Merged channels put cmake's error output into the failure text read below.
        cmake.setProcessChannelMode(QProcess::MergedChannels);
        cmake.start(QStringLiteral(ORVO_CMAKE_COMMAND),
                    {QStringLiteral("--install"), QStringLiteral(ORVO_BUILD_TREE), QStringLiteral("--prefix"), dir->path()});
        if (!dir->isValid()) {
            failure = QStringLiteral("no temporary folder for the install");
        } else if (!cmake.waitForFinished(120000) || cmake.exitStatus() != QProcess::NormalExit || cmake.exitCode() != 0) {
            failure = QStringLiteral("cmake --install failed: ") + QString::fromLocal8Bit(cmake.readAll());
        } else {
            prefix = dir->path();
        }
    }
    // The reason is written on failure alone; on success the caller's string keeps what it held.
    if (!prefix && why) *why = failure;
    return prefix;
}

// The count goes up before the base class is asked, so a request that comes back with an error is
// counted too.
platform::VpnErrorOpt RoadBridge::sendLogRequest(platform::TunnelConnection &connection, const QByteArray &message,
                                                 std::function<void(std::optional<QByteArray>)> response) {
    ++logRequests;
    return VeneerBridge::sendLogRequest(connection, message, std::move(response));
}

// Counts questions, not answers: the number rises whether or not the completion is ever called.
void RoadBridge::fetchLastDisconnectError(platform::TunnelConnection &connection,
                                          std::function<void(platform::VpnErrorOpt)> completion) {
    ++disconnectErrorQuestions;
    VeneerBridge::fetchLastDisconnectError(connection, std::move(completion));
}

// The old app-group value is saved here, before the body changes it. A separate flag is needed
// because qgetenv returns an empty array both for an unset variable and for an empty one.
RoadWorld::RoadWorld(Packaging p, RoadOptions options)
    : packaging(p),
      dir_(QDir::tempPath() + QStringLiteral("/orvo-road-XXXXXX")),
      hadGroupRoot_(qEnvironmentVariableIsSet(platform::kAppGroupRootVariable)),
      oldGroupRoot_(qgetenv(platform::kAppGroupRootVariable)) {
    if (!dir_.isValid()) {
        problem_ = QStringLiteral("no temporary folder");
        return;
    }
    runner::RunnerEnvironment environment = buildTreeEnvironment(dir_.path());
    if (packaging == Packaging::SystemExtension) {
        QString why;
        const auto installed = installedPrefix(&why);
        if (!installed) {
            problem_ = why;
            return;
        }
        // The bundle root alone moves to the install. The preference stores stay in this world's
        // folder, so worlds sharing the one install do not share settings.
        environment.bundleRoot = *installed;
    }
    prefix_ = environment.bundleRoot;
    // Asks the packaging code what it makes of this layout. Without the check, an install lacking
    // the extension bundle would run the cases on the wrong packaging.
    const runner::TunnelPackaging probe(environment);
    if (probe.isSystemExtensionMode() != (packaging == Packaging::SystemExtension)) {
        problem_ = QStringLiteral("the layout at %1 is not of the %2 packaging").arg(prefix_, packagingName(packaging));
        return;
    }

    // The runner and the extension meet in the same containers.
    qputenv(platform::kAppGroupRootVariable, dir_.filePath(QStringLiteral("groups")).toUtf8());
    services = std::make_unique<platform::VpnServices>(environment.vpnPreferencesPath);
    // The user allows the VPN configuration.
    services->setApprover([](const QString &, std::function<void(bool)> decide) { decide(true); });
    // extensionEnvironment() builds the library path from prefix_, so prefix_ has to be set by
    // now.
    services->setProcessEnvironment(extensionEnvironment(options.extensionTimeScale));
    // The bridge gets a plain pointer to the services, which therefore have to outlive it; the
    // destructor resets the bridge first.
    bridge = std::make_unique<RoadBridge>(services.get(), environment);
    if (options.shortLimits) {
        platform::NetextTimings limits;
        limits.stopTimeout = 3000ms;
        limits.exitGrace = 1500ms;
        limits.providerMessageTimeout = 1500ms;
        limits.shutdownGrace = 1000ms;
        services->setTimings(limits);
        runner::BridgeTimings waits;
        waits.deletedConfigurationGrace = 50ms;
        waits.disconnectPollInterval = 30ms;
        waits.disconnectTimeout = 3000ms;
        bridge->setTimings(waits);
        // The first value limits the wait for approval. The scripted helper below answers on the
        // next pass of the event loop, far inside five seconds.
        bridge->setActivationTimings(5000ms, 50ms);
    }
    if (packaging == Packaging::SystemExtension) {
        // Activation through the install helper, with the helper's run and the system's
        // answers scripted: the user approves, and the bundled version becomes active.
        const QString bundle = probe.sysexBundlePath();
        auto manager = std::make_shared<platform::HelperExtensionManager>(
            bundle, prefix_ + QStringLiteral("/") + QStringLiteral(ORVO_SYSEXT_HELPER_PATH));
        // The callbacks share these two values by pointer and do not capture this, so they stay
        // valid however long the manager is kept.
        auto active = std::make_shared<bool>(false);
        auto approvals = approvals_;
        // The install sits in a temporary folder, so it is enough here that the path exists.
        manager->setLocationCheck([](const QString &path) { return QFileInfo::exists(path); });
        // Before the helper has run this reports a default state. Afterwards it reports the
        // version read from the bundle itself, so the installed and the bundled version agree.
        manager->setInstalledProbe([active, bundle] {
            platform::HelperExtensionManager::InstalledState state;
            if (*active) {
                state.version = platform::HelperExtensionManager::readVersion(
                    bundle + QLatin1Char('/') + QLatin1String(platform::kSysextInfoFileName));
                state.netAdmin = true;
            }
            return state;
        });
        // Stands in for running the helper. A missing or non-executable helper is answered with -1
        // and counts as no approval.
        manager->setHelperRun([active, approvals](const QString &helper, std::function<void(int)> done) {
            if (!QFileInfo(helper).isExecutable()) return done(-1);
            // The count and the active flag change before the answer is queued, so a probe made in
            // response to it already finds the extension installed.
            ++*approvals;
            *active = true;
            // The answer comes from the event loop and not from inside this call, as the end of a
            // real process would.
            QTimer::singleShot(0, [done] { done(0); });
        });
        bridge->setExtensionManager(manager);
    }
    // Comes last, so that whatever setup starts already meets the timings and the extension
    // manager set above.
    if (options.setUpBridge) setUpBridge();
}

void RoadWorld::setUpBridge() {
    if (bridge) bridge->setup(&messenger);
}

// Saves through a manager of its own, not the bridge's. For the bridge to adopt the configuration,
// build the world with setUpBridge false, save, and then call setUpBridge().
bool RoadWorld::saveConfiguration() {
    if (!services || !bridge) return false;
    auto manager = services->makeManager();
    manager->setEnabled(true);
    manager->setLocalizedDescription(bridge->packaging().vpnDisplayName());
    manager->setProtocolConfiguration(platform::TunnelProviderProtocol{bridge->packaging().providerBundleId(),
                                                                       QStringLiteral("OrvoVPN"), std::nullopt});
    // Three states are needed: empty while no answer has come, then true or false for the outcome.
    std::optional<bool> saved;
    manager->saveToPreferences([&saved](platform::VpnErrorOpt error) { saved = !error; });
    return waitUntil([&] { return saved.has_value(); }) && *saved;
}

RoadWorld::~RoadWorld() {
    stopApplication();
    bridge.reset();
    // Ends every extension still running (its tunnel goes with it).
    services.reset();
    if (hadGroupRoot_)
        qputenv(platform::kAppGroupRootVariable, oldGroupRoot_);
    else
        qunsetenv(platform::kAppGroupRootVariable);
}

// Starts from the process environment on each call, so nothing from an earlier scale is carried
// over.
QProcessEnvironment RoadWorld::extensionEnvironment(double scale) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(platform::kAppGroupRootVariable), dir_.filePath(QStringLiteral("groups")));
    // A scale of 0.01 is passed on as "0.01". At 1 or more the variable is removed, which also
    // drops one inherited from the shell.
    if (scale < 1.0)
        env.insert(QString::fromLatin1(platform::kTimeScaleVariable), QString::number(scale));
    else
        env.remove(QString::fromLatin1(platform::kTimeScaleVariable));
    // The installed extension loads the installed core; the build tree's its own.
    if (packaging == Packaging::SystemExtension)
        env.insert(QStringLiteral("ORVO_VELKORE_LIBRARY"),
                   prefix_ + QStringLiteral("/") + QStringLiteral(ORVO_VELKORE_INSTALL_DIR) + QStringLiteral("/libvelkore.so"));
    else
        env.remove(QStringLiteral("ORVO_VELKORE_LIBRARY"));
    return env;
}

void RoadWorld::setExtensionTimeScale(double scale) {
    if (services) services->setProcessEnvironment(extensionEnvironment(scale));
}

// Stays 0 with app-extension packaging, where no scripted manager is made.
int RoadWorld::activationApprovals() const { return *approvals_; }

bool RoadWorld::startApplication(std::chrono::milliseconds limit) {
    if (!problem_.isEmpty()) return false;
    core = std::make_unique<CoreChannel>(&messenger);
    // Connected before the holder is made, so statuses that its first questions bring are recorded
    // too.
    QObject::connect(core.get(), &CoreChannel::statusReceived, &view, [this](const QString &state) { events << state; });
    dorn = std::make_unique<DornProvider>(core.get());
    dorn->setMessageSink([this](QObject *, const QString &text) { shownMessages << text; });
    // The holder polls the service log once it knows the file.
    return waitUntil([this] { return dorn->isLogPolling(); }, limit);
}

// The holder goes first because it was given a plain pointer to the channel.
void RoadWorld::stopApplication() {
    dorn.reset();
    core.reset();
    // Calls still on their way hear their answers and end.
    waitUntil([] { return false; }, 30ms);
}

// The limit applies to the toggle and then afresh to the wait for the state, so the default of 10
// seconds can add up to 20.
bool RoadWorld::toggleUntil(const QString &encodedConfig, const QString &state, std::chrono::milliseconds limit) {
    if (!dorn) return false;
    if (!runTask(dorn->toggle(&view, encodedConfig), limit)) return false;
    return waitForState(state, limit);
}

bool RoadWorld::waitForState(const QString &state, std::chrono::milliseconds limit) {
    // The holder is looked up on each check, so without one this runs to the limit and returns
    // false.
    return waitUntil([&] { return dorn && dorn->status() == state && !dorn->isBusy(); }, limit);
}

platform::TunnelConnection *RoadWorld::connection() const {
    return bridge && bridge->vpnManager() ? bridge->vpnManager()->connection() : nullptr;
}

qint64 RoadWorld::extensionPid() const {
    const auto *c = connection();
    return c ? c->processId() : 0;
}

// Needs a world whose problem() is empty, because the bridge is used unchecked. An unresolved
// container gives an empty path.
QString RoadWorld::serviceLogPath() const {
    const auto container = platform::AppGroup::containerPath(bridge->packaging().appGroupId());
    return container ? *container + QStringLiteral("/debug.log") : QString();
}

QString RoadWorld::extensionLogPath() const {
    const auto container = platform::AppGroup::containerPath(kExtensionGroup);
    return container ? *container + QStringLiteral("/debug.log") : QString();
}

// Lines that lack the prefix are left out, among them the empty piece after the last newline. A
// file that cannot be opened gives an empty list.
QStringList RoadWorld::logTexts(const QString &path) {
    QFile file(path);
    QStringList texts;
    if (!file.open(QIODevice::ReadOnly)) return texts;
    for (const QByteArray &line : file.readAll().split('\n')) {
        // "[HH:mm:ss.SSS] [I] text"
        const int at = line.indexOf("] [");
        // In "[12:00:00.000] [I] up" the match is at 13 and the text starts at 19, six further on.
        // The size check still lets a line with an empty text through.
        if (at >= 0 && line.size() >= at + 6) texts.append(QString::fromUtf8(line.mid(at + 6)));
    }
    return texts;
}

// The extra members are raw JSON without a leading comma: "log":{} ends the document as
// ],"log":{}}. The literal leaves the outer object open for this.
QByteArray RoadWorld::tunnelConfig(const QByteArray &extraMembers) {
    QByteArray config =
        R"({"inbounds":[{"type":"tun","tag":"tun-in","address":["172.19.0.1/30"],"mtu":1400,"auto_route":true}],)"
        R"("outbounds":[{"type":"direct","tag":"direct-out"}])";
    if (!extraMembers.isEmpty()) config += ',' + extraMembers;
    return config + '}';
}

TunnelDevice TunnelDevice::read(const QString &name) {
    TunnelDevice device;
    const auto links = ipJson({QStringLiteral("link"), QStringLiteral("show")});
    for (const auto &link : links) {
        if (link.value("ifname", std::string()) != name.toStdString()) continue;
        device.exists = true;
        device.mtu = link.value("mtu", 0);
    }
    // Rules are counted before the early return below, so rules that outlive their device still
    // show up.
    for (const auto &rule : ipJson({QStringLiteral("-4"), QStringLiteral("rule"), QStringLiteral("show")})) {
        // The table is compared as text: 0x4f52 is 20306 in decimal, so the string sought is
        // "20306".
        if (rule.value("priority", 0) == kRulePriority && rule.value("table", std::string()) == std::to_string(kRouteTable))
            ++device.rules;
    }
    if (!device.exists) return device;
    for (const auto &entry : ipJson({QStringLiteral("-4"), QStringLiteral("addr"), QStringLiteral("show"),
                                     QStringLiteral("dev"), name})) {
        // The key has to be checked first, since reading a missing key from a const JSON object is
        // not allowed.
        if (!entry.contains("addr_info") || !entry["addr_info"].is_array()) continue;
        for (const auto &info : entry["addr_info"])
            device.addresses << QStringLiteral("%1/%2")
                                    .arg(QString::fromStdString(info.value("local", std::string())))
                                    .arg(info.value("prefixlen", 0));
    }
    // The table may also hold routes through other devices, so each one is matched by device name.
    // A failed query simply leaves the list empty.
    for (const auto &route : ipJson({QStringLiteral("-4"), QStringLiteral("route"), QStringLiteral("show"),
                                     QStringLiteral("table"), QString::number(kRouteTable)})) {
        if (route.value("dev", std::string()) == name.toStdString())
            device.routes << QString::fromStdString(route.value("dst", std::string()));
    }
    return device;
}

}  // namespace orvo::road
