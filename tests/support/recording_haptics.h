#pragma once

#include "app/shell/haptics.h"

#include <QtCore/QList>

#include <utility>

namespace orvo::test {

// Installs itself as the haptics service while it lives and keeps every feedback asked for.
class RecordingHaptics : public HapticService {
public:
    RecordingHaptics() { HapticService::install(this); }
    ~RecordingHaptics() override { HapticService::install(nullptr); }
    RecordingHaptics(const RecordingHaptics &) = delete;
    RecordingHaptics &operator=(const RecordingHaptics &) = delete;

    void perform(HapticKind kind, HapticUsage usage) override { fired.append({kind, usage}); }

    QList<std::pair<HapticKind, HapticUsage>> fired;
};

}  // namespace orvo::test
