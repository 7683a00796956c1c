#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace orvo::wayvane {

// The network path as the interface monitor sees it: whether traffic can leave the
// machine, and through which interfaces, in order of preference.
struct NetworkPath {
    enum class Status { satisfied, unsatisfied, requiresConnection };
    struct Interface {
        std::string name;
        std::int32_t index = 0;
        bool operator==(const Interface &) const = default;
    };

    Status status = Status::unsatisfied;
    std::vector<Interface> availableInterfaces;
    bool isExpensive = false;
    bool isConstrained = false;

    bool operator==(const NetworkPath &) const = default;
};

// Watches the network path and reports it on a thread of its own: once when it
// starts, then on every change. After cancel() returns no report is delivered,
// except when cancel() is called from inside a report (then none follows it).
class PathMonitor {
public:
    using Handler = std::function<void(const NetworkPath &)>;

    virtual ~PathMonitor() = default;
    virtual void start(Handler handler) = 0;
    virtual void cancel() = 0;
};

}  // namespace orvo::wayvane
