#pragma once

#include "wayvane/path_monitor.h"

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace orvo::wayvane {

// The Linux path monitor: listens to rtnetlink for link and route changes and
// reports the interfaces of the default routes of the main routing table, best
// metric first, leaving out our own tunnel ("utun…") and links that are not up and
// running. With no such interface the path is unsatisfied. Linux tells nothing of
// cost or data limits, so a path is never expensive nor constrained.
class InterfaceMonitor final : public PathMonitor {
public:
    struct Link {
        int index = 0;
        std::string name;
        bool isUp = false;  // up and running
    };
    struct Route {
        int family = 0;         // AF_INET or AF_INET6
        unsigned table = 0;     // RT_TABLE_MAIN is 254
        int destinationLength = 0;
        unsigned type = 0;      // RTN_UNICAST is 1
        std::uint32_t metric = 0;
        std::vector<int> interfaces;  // the output interface, or each next hop's
    };

    // The path that links and routes describe.
    static NetworkPath pathFrom(const std::vector<Link> &links, const std::vector<Route> &routes);

    InterfaceMonitor() = default;
    ~InterfaceMonitor() override;

    void start(Handler handler) override;
    void cancel() override;

    struct State;

private:
    std::shared_ptr<State> state_;
    std::thread thread_;
};

}  // namespace orvo::wayvane
