/*
 * Describes the machine as a JSON object with "name", "serial" and "system". buildDeviceDescriptor
 * takes a MachineInfo from the test source if one is set, and otherwise from findMachineInfo,
 * which reads the model and machine id files and asks Qt for the system. The model is required,
 * whereas a missing serial or system becomes "unknown". When no information is found or something
 * throws, a fixed fallback object is returned, so callers get the same three keys either way.
 */
#include "app/service/api/device_descriptor.h"

#include <QtCore/QByteArray>
#include <QtCore/QFile>
#include <QtCore/QMessageAuthenticationCode>
#include <QtCore/QStringList>
#include <QtCore/QSysInfo>
#include <QtCore/QUuid>

#include <nlohmann/json.hpp>

#include <cctype>
#include <stdexcept>

namespace orvo {

namespace {

using Json = nlohmann::ordered_json;

// This application's fixed id: the machine id is hashed with it so every application
// sees its own id for the machine and none can be traced back to the machine id.
constexpr char kApplicationId[] = "7d4a05f18be245c785069cd25d3b9fe4";

// Firmware and system files are tiny; anything larger is not what we expect.
constexpr qint64 kMaxFileBytes = 4096;

std::optional<QByteArray> readSmallFile(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    // Asks for one byte more than the limit to tell a file that just fits from a larger one: 4096
    // bytes pass, 4097 give none, and a huge file is never read whole.
    QByteArray content = file.read(kMaxFileBytes + 1);
    if (content.size() > kMaxFileBytes) return std::nullopt;
    return content;
}

// The one shared slot for the test source, created on first use. While it is empty, the real
// machine is read.
MachineInfoSource &source() {
    static MachineInfoSource current;
    return current;
}

Json fallbackDescriptor() {
    Json j = Json::object();
    j["name"] = "Unknown Device";
    j["serial"] = "unknown";
    j["system"] = "unknown";
    return j;
}

}  // namespace

QString systemText(const QString &productType, const QString &productVersion) {
    const QStringList parts = productVersion.trimmed().split(QLatin1Char('.'));
    // minorOk starts as true because a missing minor part is no error: "12" gives 12.0. Parts
    // after the second are ignored, so "10.0.19045" gives 10.0, and "rolling" fails on the major
    // part and gives "unknown".
    bool majorOk = false, minorOk = true;
    const int major = parts.value(0).toInt(&majorOk);
    const int minor = parts.size() > 1 ? parts[1].toInt(&minorOk) : 0;
    const QString type = productType.trimmed();
    if (type.isEmpty() || !majorOk || !minorOk || major < 0 || minor < 0) return QStringLiteral("unknown");
    return QStringLiteral("%1 %2.%3").arg(type).arg(major).arg(minor);
}

std::optional<QString> appSpecificMachineId(QByteArrayView machineIdText) {
    const QByteArray trimmed = machineIdText.toByteArray().trimmed();
    if (trimmed.size() != 32) return std::nullopt;
    // fromHex skips characters that are not hex digits, so without this test a damaged id would
    // decode to fewer bytes instead of being refused.
    for (char c : trimmed)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    const QByteArray machineId = QByteArray::fromHex(trimmed);
    // An all-zero id is what an unset machine reports; it would identify nobody.
    if (machineId == QByteArray(16, '\0')) return std::nullopt;
    // The machine id is the HMAC key and the application id the message. The 32 hex digits make a
    // 16-byte key, and the first 16 of the 32 result bytes become the id. Changing either input or
    // the cut gives an existing machine a new serial.
    QByteArray id = QMessageAuthenticationCode::hash(QByteArray::fromHex(kApplicationId), machineId,
                                                     QCryptographicHash::Sha256)
                        .left(16);
    // These two lines set the version 4 and variant bits of a UUID: 0xAB in byte 6 becomes 0x4B,
    // and 0xFF in byte 8 becomes 0xBF.
    id[6] = char((id[6] & 0x0F) | 0x40);
    id[8] = char((id[8] & 0x3F) | 0x80);
    return QUuid::fromRfc4122(id).toString(QUuid::WithoutBraces);
}

std::optional<MachineInfo> findMachineInfo(const QString &productNamePath, const QString &machineIdPath) {
    MachineInfo info;
    const std::optional<QByteArray> product = readSmallFile(productNamePath);
    if (!product) return std::nullopt;
    info.model = QString::fromUtf8(*product).trimmed();
    if (info.model.isEmpty()) return std::nullopt;
    // A machine id that is unreadable or refused leaves the serial empty and keeps the rest of the
    // information.
    if (const std::optional<QByteArray> machineId = readSmallFile(machineIdPath))
        info.serial = appSpecificMachineId(*machineId);
    info.system = systemText(QSysInfo::productType(), QSysInfo::productVersion());
    return info;
}

// The strict form of findMachineInfo: a missing model is an exception here, not an empty result.
MachineInfo readMachineInfo(const QString &productNamePath, const QString &machineIdPath) {
    std::optional<MachineInfo> info = findMachineInfo(productNamePath, machineIdPath);
    if (!info) throw std::runtime_error("the machine's model cannot be read");
    return std::move(*info);
}

// Passing an empty source restores reading the real machine.
void setMachineInfoSourceForTesting(MachineInfoSource s) { source() = std::move(s); }

QCoro::Task<Json> buildDeviceDescriptor() {
    try {
        if (const std::optional<MachineInfo> info = source() ? std::optional(source()()) : findMachineInfo()) {
            Json j = Json::object();
            j["name"] = info->model.toStdString();
            // Uses the same word as the fallback object, so a missing serial looks alike on both
            // paths.
            j["serial"] = info->serial.value_or(QStringLiteral("unknown")).toStdString();
            j["system"] = info->system.toStdString();
            co_return j;
        }
    } catch (...) {
    }
    // Outside the handler on purpose: both an empty result and a caught exception arrive here.
    co_return fallbackDescriptor();
}

}  // namespace orvo
