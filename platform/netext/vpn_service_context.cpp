/*
 * Holds what managers and connections share, and carries the question about a new configuration to
 * the approver and its answer back. The answer travels through a shared one-shot object, so the
 * caller hears exactly one result, posted to the main thread, whether the approver answers, drops
 * the callback or was never set.
 */
#include "platform/netext/vpn_service_context.h"

#include "platform/netext/private_file.h"
#include "platform/netext/vpn_preferences_store.h"

#include <atomic>

namespace orvo::platform {

namespace {
// The answer of one approval. Dropped without an answer, it declines.
class Decision {
public:
    explicit Decision(std::function<void(bool)> decided) : decided_(std::move(decided)) {}
    ~Decision() { decide(false); }
    void decide(bool approved) {
        // The first answer wins. Later ones, including the decline from the destructor, stop here,
        // so the callback is moved out only once, even if answers come from different threads.
        if (done_.exchange(true)) return;
        netext::postToMain([decided = std::move(decided_), approved] { decided(approved); });
    }

private:
    std::function<void(bool)> decided_;
    std::atomic<bool> done_{false};
};
}  // namespace

VpnServiceContext::VpnServiceContext(QString preferencesPath, QObject *parent)
    : QObject(parent),
      store_(std::make_unique<VpnPreferencesStore>(std::move(preferencesPath))),
      environment_(QProcessEnvironment::systemEnvironment()) {}

// Defined here because deleting the store needs its complete type, which the header only declares.
VpnServiceContext::~VpnServiceContext() = default;

void VpnServiceContext::setProviderExecutable(const QString &providerBundleIdentifier, const QString &executablePath) {
    executables_.insert(providerBundleIdentifier, executablePath);
}

std::optional<QString> VpnServiceContext::providerExecutable(const QString &providerBundleIdentifier) const {
    const auto it = executables_.constFind(providerBundleIdentifier);
    if (it == executables_.constEnd()) return std::nullopt;
    return *it;
}

void VpnServiceContext::requestApproval(const QString &description, std::function<void(bool)> decided) {
    // Shared because std::function copies its callable; the decline happens when the last copy is
    // gone.
    auto decision = std::make_shared<Decision>(std::move(decided));
    if (!approver_) {
        qWarning("[Netext] no one can approve a new VPN configuration; declined");
        decision->decide(false);
        return;
    }
    approver_(description, [decision](bool approved) { decision->decide(approved); });
}

}  // namespace orvo::platform
