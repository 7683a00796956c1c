/*
 * Guards a set of callbacks with one flag: questions and notices pass through until finish or fail
 * sets it, after which a question gets Cancel and other calls do nothing.
 */
#include "platform/sysext/activation_request.h"

namespace orvo::platform {

ActivationRequest::ActivationRequest(QString extensionIdentifier, ActivationCallbacks callbacks)
    : identifier_(std::move(extensionIdentifier)), callbacks_(std::move(callbacks)) {}

ReplacementAction ActivationRequest::askReplacing(const ExtensionVersion &existing, const ExtensionVersion &replacement) {
    if (ended_ || !callbacks_.replacing) return ReplacementAction::Cancel;
    return callbacks_.replacing(existing, replacement);
}

void ActivationRequest::reportNeedsUserApproval() {
    if (!ended_ && callbacks_.needsUserApproval) callbacks_.needsUserApproval();
}

void ActivationRequest::finish(int result) {
    if (ended_) return;
    // Set before the callback runs, so a callback that calls finish or fail again returns at the
    // check above.
    ended_ = true;
    // The callbacks may drop the last reference to this request.
    const auto finished = std::move(callbacks_.finished);
    // Emptying the set also frees what the other callbacks captured, which may include this
    // request.
    callbacks_ = {};
    if (finished) finished(result);
}

void ActivationRequest::fail(const VpnError &error) {
    if (ended_) return;
    ended_ = true;
    const auto failed = std::move(callbacks_.failed);
    callbacks_ = {};
    if (failed) failed(error);
}

}  // namespace orvo::platform
