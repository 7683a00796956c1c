/*
 * Fills a plan with counts, a delay and switches from a JSON block; consume takes a count down by
 * one per call.
 */
#include "platform/velkore/fault_plan.h"

#include <algorithm>
#include <cstdint>

namespace velkore {

namespace {

int intField(const Json &block, const char *key, int fallback) {
    auto it = block.find(key);
    if (it == block.end() || !it->is_number_integer()) return fallback;
    auto value = it->get<std::int64_t>();
    // Clamped while still 64 bits wide, so the cast cannot change the value: -5 becomes 0 and
    // 5000000 becomes 1000000.
    return static_cast<int>(std::clamp<std::int64_t>(value, 0, 1000000));
}

}  // namespace

// A counter of 2 answers true twice and then false, staying at 0.
bool consume(int &counter) {
    if (counter <= 0) return false;
    --counter;
    return true;
}

FaultPlan planFrom(const Json &block) {
    FaultPlan plan;
    plan.failSetup = intField(block, "fail_setup", 0);
    plan.failRedirectStderr = intField(block, "fail_redirect_stderr", 0);
    plan.failGetTunnelOptions = intField(block, "fail_get_tunnel_options", 0);
    plan.omitTunnelOptions = intField(block, "omit_tunnel_options", 0);
    plan.failNewService = intField(block, "fail_new_service", 0);
    // Unlike the other switch, this one is on when the block leaves it out.
    plan.newServiceLastError = boolField(block, "new_service_last_error", true);
    plan.failServiceStart = intField(block, "fail_service_start", 0);
    plan.failServiceClose = intField(block, "fail_service_close", 0);
    plan.startDelayMs = std::min(intField(block, "start_delay_ms", 0), kMaxStartDelayMs);
    plan.needWifiState = boolField(block, "need_wifi_state", false);
    return plan;
}

}  // namespace velkore
