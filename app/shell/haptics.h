#pragma once

namespace orvo {

// The haptic feedback kinds of the platform's haptics service.
enum class HapticKind { lightImpact, mediumImpact, selection, success, warning, error, heavyImpact };
enum class HapticUsage { touch, notification };

// The platform's haptic feedback. A desktop has none: the default service does nothing.
// Tests install a recorder.
class HapticService {
public:
    virtual ~HapticService() = default;
    virtual void perform(HapticKind kind, HapticUsage usage) = 0;

    // The installed service, or the one that does nothing.
    static HapticService &current();
    // Installs the process-wide service (not owned); null puts the silent one back.
    static void install(HapticService *service);
};

// Asks the service for one feedback; returns at once.
void fireHaptic(HapticKind kind, HapticUsage usage);

// Screens call these on taps and results; each fires one kind.
void lightHaptic();      // light impact, touch
void mediumHaptic();     // medium impact, touch
void selectionHaptic();  // selection, touch
void successHaptic();    // success, notification
void warningHaptic();    // warning, notification
void errorHaptic();      // error, notification

}  // namespace orvo
