#pragma once

// Activation of a system extension: a request names the extension, the manager
// works on it and answers through the request's callbacks on the main thread. A
// request ends once, by finishing with a result or by failing; later answers are
// dropped.

#include "platform/netext/vpn_error.h"

#include <QtCore/QString>

#include <functional>
#include <memory>

namespace orvo::platform {

inline const QString kSysextErrorDomain = QStringLiteral("org.orvo.sysext");

enum class SysextErrorCode : int {
    Unknown = 1,
    MissingEntitlement = 2,
    // The application (and the extension it carries) is not in a place the manager
    // installs from: on Linux, anywhere a user could change it.
    UnsupportedParentBundleLocation = 3,
    ExtensionNotFound = 4,
    ExtensionMissingIdentifier = 5,
    DuplicateExtensionIdentifier = 6,
    UnknownExtensionCategory = 7,
    CodeSignatureInvalid = 8,
    ValidationFailed = 9,
    ForbiddenBySystemPolicy = 10,
    RequestCanceled = 11,
    RequestSuperseded = 12,
    AuthorizationRequired = 13,
};

inline VpnError makeSysextError(SysextErrorCode code, const QString &description) {
    return VpnError{kSysextErrorDomain, static_cast<int>(code), description};
}

enum class ActivationResult : int { Completed = 0, WillCompleteAfterReboot = 1 };
enum class ReplacementAction { Cancel, Replace };

struct ExtensionVersion {
    QString shortVersion;  // "1.4.0"
    QString build;         // "57"
    bool operator==(const ExtensionVersion &) const = default;
};

struct ActivationCallbacks {
    // An installed extension of another version is in the way.
    std::function<ReplacementAction(const ExtensionVersion &existing, const ExtensionVersion &replacement)> replacing;
    // The user has to allow the extension; the request goes on waiting.
    std::function<void()> needsUserApproval;
    // `result` is an ActivationResult value, or another a newer manager may give.
    std::function<void(int result)> finished;
    std::function<void(const VpnError &error)> failed;
};

class ActivationRequest {
public:
    ActivationRequest(QString extensionIdentifier, ActivationCallbacks callbacks);

    const QString &extensionIdentifier() const { return identifier_; }
    bool hasEnded() const { return ended_; }

    // For the manager. Replacing asks the callback (cancel when it has none).
    ReplacementAction askReplacing(const ExtensionVersion &existing, const ExtensionVersion &replacement);
    void reportNeedsUserApproval();
    void finish(int result);
    void fail(const VpnError &error);

private:
    QString identifier_;
    ActivationCallbacks callbacks_;
    bool ended_ = false;
};

class ExtensionManager {
public:
    virtual ~ExtensionManager() = default;
    // Starts working on the request; never answers before returning.
    virtual void submitRequest(std::shared_ptr<ActivationRequest> request) = 0;
};

}  // namespace orvo::platform
