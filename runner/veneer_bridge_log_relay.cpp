// The relay of the extension's log into the application's service log. In
// system-extension packaging the extension writes into a container the application
// never reads, so while the tunnel runs its lines are fetched and appended here.

#include "platform/netext/app_group.h"
#include "platform/netext/tunnel_connection.h"
#include "platform/netext/tunnel_provider_manager.h"
#include "runner/veneer_bridge_private.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QTime>

#include <nlohmann/json.hpp>

namespace orvo::runner {

using platform::TunnelConnection;
using platform::VpnErrorOpt;

namespace {
const QString kUserLogName = QStringLiteral("debug.log");

// Text from the extension or the system goes into the log as one line: a line
// break in it must not start a line that looks like one of ours.
QString oneLine(QString text) {
    for (QChar &c : text)
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar(0x2028) || c == QChar(0x2029))
            c = QLatin1Char(' ');
    return text;
}

// {"next": <integer>, "lines": [<text>...]}; anything else is no reply.
std::optional<std::pair<qint64, QStringList>> parseLogReply(const QByteArray &data) {
    const auto json = nlohmann::json::parse(data.constBegin(), data.constEnd(), nullptr, false);
    if (json.is_discarded() || !json.is_object()) return std::nullopt;
    const auto next = json.find("next");
    const auto lines = json.find("lines");
    if (next == json.end() || lines == json.end()) return std::nullopt;
    if (!next->is_number_integer() || !lines->is_array()) return std::nullopt;
    // An unsigned value beyond the signed range is no line number.
    if (next->is_number_unsigned() && next->get<std::uint64_t>() > std::uint64_t(INT64_MAX)) return std::nullopt;
    QStringList texts;
    for (const auto &line : *lines) {
        if (!line.is_string()) return std::nullopt;
        texts.push_back(QString::fromStdString(line.get_ref<const std::string &>()));
    }
    return std::make_pair(next->get<qint64>(), texts);
}
}  // namespace

VeneerBridge::LogRelayState &VeneerBridge::logRelay() {
    if (!logRelay_) logRelay_ = std::make_shared<LogRelayState>();
    return *logRelay_;
}

platform::VpnErrorOpt VeneerBridge::sendLogRequest(TunnelConnection &connection, const QByteArray &message,
                                                   std::function<void(std::optional<QByteArray>)> response) {
    return connection.sendProviderMessage(message, std::move(response));
}

void VeneerBridge::fetchLastDisconnectError(TunnelConnection &connection, std::function<void(VpnErrorOpt)> completion) {
    connection.fetchLastDisconnectError(std::move(completion));
}

void VeneerBridge::updateLogRelay(int status) {
    // In app-extension packaging the extension writes the application's file itself.
    if (!packaging_.isSystemExtensionMode()) return;
    LogRelayState &relay = logRelay();
    if (status >= 2 && status <= 5) {
        if (!relay.timer) {
            relay.timer = std::make_unique<QTimer>();
            QPointer<VeneerBridge> weak(this);
            QObject::connect(relay.timer.get(), &QTimer::timeout, this, [weak] {
                if (weak) weak->pullProviderLog();
            });
            relay.timer->start(relay.interval);
            pullProviderLog();
        }
    } else {
        if (relay.timer) {
            relay.timer.reset();
            pullProviderLog();
        }
        if (status == 1 && relay.lastStatus >= 2) appendLastDisconnectError();
    }
    relay.lastStatus = status;
}

void VeneerBridge::pullProviderLog() {
    LogRelayState &relay = logRelay();
    if (relay.busy) return;
    TunnelConnection *connection = vpnManager_ ? vpnManager_->connection() : nullptr;
    if (!connection) return;
    const QByteArray message = "log:" + QByteArray::number(relay.cursor);
    relay.busy = true;
    QPointer<VeneerBridge> weak(this);
    const VpnErrorOpt error = sendLogRequest(*connection, message, [weak](std::optional<QByteArray> reply) {
        // The services answer on the main thread.
        if (weak) weak->logReplyArrived(reply);
    });
    if (error) relay.busy = false;
}

void VeneerBridge::logReplyArrived(const std::optional<QByteArray> &reply) {
    LogRelayState &relay = logRelay();
    relay.busy = false;
    if (!reply) return;
    const auto parsed = parseLogReply(*reply);
    if (!parsed) return;
    relay.cursor = parsed->first;
    appendToUserLog(parsed->second);
}

void VeneerBridge::appendToUserLog(const QStringList &lines) {
    if (lines.isEmpty()) return;
    // The container is the application's to make; a missing one drops the lines.
    const auto root = platform::AppGroup::containerRoot();
    if (!root || !QFileInfo(*root + QLatin1Char('/') + packaging_.appGroupId()).isDir()) return;
    const auto container = platform::AppGroup::containerPath(packaging_.appGroupId());
    if (!container) return;
    QFile file(*container + QLatin1Char('/') + kUserLogName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) return;
    QByteArray bytes;
    for (const QString &line : lines) {
        bytes += oneLine(line).toUtf8();
        bytes += '\n';
    }
    file.write(bytes);
}

void VeneerBridge::appendLastDisconnectError() {
    TunnelConnection *connection = vpnManager_ ? vpnManager_->connection() : nullptr;
    if (!connection) return;
    QPointer<VeneerBridge> weak(this);
    fetchLastDisconnectError(*connection, [weak](VpnErrorOpt error) {
        if (!error) return;
        const QString time = QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz"));
        if (!weak) return;
        weak->appendToUserLog({QStringLiteral("[") + time + QStringLiteral("] [E] Tunnel stopped: ") + error->description});
    });
}

}  // namespace orvo::runner
