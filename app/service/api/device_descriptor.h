#pragma once

#include <QtCore/QByteArrayView>
#include <QtCore/QString>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace orvo {

// What the machine tells about itself, for the device descriptor.
struct MachineInfo {
    QString model;                  // the machine's model name
    std::optional<QString> serial;  // an identifier of this machine for this application
    QString system;                 // "<os> <major>.<minor>" or "unknown"
};
// Throws when the machine's information cannot be had at all.
using MachineInfoSource = std::function<MachineInfo()>;

// {"name", "serial", "system"} of this machine, asked afresh on every call. Never fails:
// when the machine's information cannot be had it answers
// {"name": "Unknown Device", "serial": "unknown", "system": "unknown"}.
QCoro::Task<nlohmann::ordered_json> buildDeviceDescriptor();

// Replaces where buildDeviceDescriptor gets its information; an empty source puts the
// machine's own back.
void setMachineInfoSourceForTesting(MachineInfoSource source);

// The machine's own source, reading the given files: the model from the firmware's
// product name, the serial as this application's id derived from the machine id.
// Nothing when the model cannot be read, which is common (containers, many virtual
// machines): the descriptor then falls back without an exception thrown and unwound.
std::optional<MachineInfo> findMachineInfo(
    const QString &productNamePath = QStringLiteral("/sys/class/dmi/id/product_name"),
    const QString &machineIdPath = QStringLiteral("/etc/machine-id"));
// The same as a MachineInfoSource: throws when the model cannot be read.
MachineInfo readMachineInfo(const QString &productNamePath, const QString &machineIdPath);

// "<productType> <major>.<minor>" with a missing minor written as 0, or "unknown" when
// the version has no leading number.
QString systemText(const QString &productType, const QString &productVersion);

// This application's id for the machine, derived from the machine id text (32 hex digits)
// so the machine id itself never leaves the machine: HMAC-SHA256 keyed by the machine id
// over a fixed application id, its first 16 bytes marked as a version 4 UUID. None when
// the text is not a machine id.
std::optional<QString> appSpecificMachineId(QByteArrayView machineIdText);

}  // namespace orvo
