/*
 * Sends every one-line helper through fireHaptic to the service installed at that moment, so an
 * install takes effect from the next feedback on.
 */
#include "app/shell/haptics.h"

namespace orvo {
namespace {

class SilentHaptics final : public HapticService {
public:
    void perform(HapticKind, HapticUsage) override {}
};

// A plain pointer without a lock, so install and feedback calls belong on one thread. A service
// must be replaced, or null installed, before it is destroyed.
HapticService *installed = nullptr;

}  // namespace

HapticService &HapticService::current() {
    static SilentHaptics silent;
    return installed ? *installed : silent;
}

void HapticService::install(HapticService *service) { installed = service; }

void fireHaptic(HapticKind kind, HapticUsage usage) { HapticService::current().perform(kind, usage); }

void lightHaptic() { fireHaptic(HapticKind::lightImpact, HapticUsage::touch); }
void mediumHaptic() { fireHaptic(HapticKind::mediumImpact, HapticUsage::touch); }
void selectionHaptic() { fireHaptic(HapticKind::selection, HapticUsage::touch); }
void successHaptic() { fireHaptic(HapticKind::success, HapticUsage::notification); }
void warningHaptic() { fireHaptic(HapticKind::warning, HapticUsage::notification); }
void errorHaptic() { fireHaptic(HapticKind::error, HapticUsage::notification); }

}  // namespace orvo
