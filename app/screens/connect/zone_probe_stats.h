#pragma once

#include <optional>

namespace orvo {

// The latency summary of a group of servers.
struct ZoneProbeStats {
    int total = 0;
    // Probe results received so far, with or without a latency.
    int answered = 0;
    // The lowest latency received, in milliseconds.
    std::optional<int> best;

    // One more result; a latency below the best so far becomes the best.
    void record(std::optional<int> latencyMs) {
        ++answered;
        if (latencyMs && (!best || *latencyMs < *best)) best = latencyMs;
    }
    bool operator==(const ZoneProbeStats &) const = default;
};

}  // namespace orvo
