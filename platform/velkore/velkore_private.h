#pragma once

// The stand-in core's services, shared by its exported functions and the service's
// worker: a service holds the tunnel descriptor it reads, the platform's table it
// calls, and the worker that does both. It counts the packets it reads and drops them.

#include "platform/velkore/velkore.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace velkore {

struct Service {
    std::int64_t id = 0;
    int tunnelDescriptor = -1;
    PlatformInterface *platform = nullptr;
    int wakeFd = -1;
    std::thread worker;
    std::atomic<bool> stopping{false};
    std::atomic<bool> paused{false};
    std::atomic<bool> quiet{false};  // the library is being unloaded: no more callbacks
    std::atomic<std::uint64_t> packets{0};
    // Held while a call other than the worker reaches into the platform's table, so
    // that a close does not return while such a call is still under way.
    std::mutex calls;
    bool closed = false;

    ~Service();

    void log(const std::string &line);
    // Makes the worker look at its flags again.
    void wake();
    // The worker's loop, until stopping.
    void run();
    // Sets stopping and waits for the worker, unless the worker itself asks.
    void stopWorker();
};

}  // namespace velkore
