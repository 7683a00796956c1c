#pragma once

#include <QtCore/QString>

#include <optional>

namespace orvo::platform {

// An error of the VPN services or of a tunnel provider: a domain, a code and a
// sentence for people. Providers make their own (any domain and code); the services
// use `kVpnErrorDomain` with the codes below.
struct VpnError {
    QString domain;
    int code = 0;
    QString description;

    bool operator==(const VpnError &) const = default;
};

inline const QString kVpnErrorDomain = QStringLiteral("org.orvo.netext");

enum class VpnErrorCode : int {
    ConfigurationInvalid = 1,   // not saved, removed, or without a usable protocol
    ConfigurationDisabled = 2,  // saved but switched off
    ConnectionFailed = 3,       // the extension could not be reached or ended
    ConfigurationStale = 4,     // the record is no longer in the store
    ReadWriteFailed = 5,        // the store could not be read or written
    PermissionDenied = 6,       // the user did not allow the configuration
    ConnectionActive = 7,       // a start while the tunnel is already up
    MessageTooLarge = 8,        // does not fit one frame to the extension
};

inline VpnError makeVpnError(VpnErrorCode code, const QString &description) {
    return VpnError{kVpnErrorDomain, static_cast<int>(code), description};
}

using VpnErrorOpt = std::optional<VpnError>;

}  // namespace orvo::platform
