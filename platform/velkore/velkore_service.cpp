/*
 * Implements the service worker: one thread sleeps in poll on the tunnel descriptor and an
 * eventfd, and counts each successful tunnel read. Other threads steer it by changing an atomic
 * flag first and then calling wake, which ends the sleep so that the flags are read again.
 */
#include "platform/velkore/velkore_private.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace velkore {

Service::~Service() {
    // The tunnel descriptor is left open, as it belongs to the caller.
    if (wakeFd >= 0) ::close(wakeFd);
}

void Service::log(const std::string &line) {
    if (!quiet && platform && platform->writeLog) platform->writeLog(line.c_str());
}

void Service::wake() {
    std::uint64_t one = 1;
    // An eventfd takes exactly eight bytes and adds them to its counter, so several wakes may
    // merge into one.
    if (wakeFd >= 0) (void)!::write(wakeFd, &one, sizeof one);
}

void Service::run() {
    const std::string name = "service " + std::to_string(id);
    log("INFO velkore: " + name + " started on tunnel descriptor " + std::to_string(tunnelDescriptor));
    log("DEBUG velkore: " + name + " worker polling");
    if (!quiet && platform && platform->startInterfaceMonitor) {
        int32_t result = platform->startInterfaceMonitor(id);
        if (result != 0) log("WARN velkore: " + name + " has no interface monitor (" + std::to_string(result) + ")");
    }
    bool tunnelOpen = tunnelDescriptor >= 0;
    std::vector<char> buffer(65536);
    while (!stopping) {
        pollfd fds[2] = {{wakeFd, POLLIN, 0}, {tunnelDescriptor, POLLIN, 0}};
        // While paused, or once the tunnel has ended, only the eventfd is polled, so the thread
        // sleeps instead of spinning.
        nfds_t count = tunnelOpen && !paused ? 2 : 1;
        int ready = ::poll(fds, count, -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[0].revents & POLLIN) {
            // Reading resets the counter; otherwise poll would return at once every time.
            std::uint64_t value = 0;
            (void)!::read(wakeFd, &value, sizeof value);
        }
        if (count == 2 && fds[1].revents) {
            if (fds[1].revents & POLLIN) {
                ssize_t n = ::read(tunnelDescriptor, buffer.data(), buffer.size());
                if (n > 0) packets.fetch_add(1);
                else if (n == 0 || (errno != EINTR && errno != EAGAIN)) tunnelOpen = false;
            } else {
                tunnelOpen = false;  // hang-up or error: the descriptor has nothing more
            }
        }
    }
    if (!quiet && platform && platform->stopInterfaceMonitor) platform->stopInterfaceMonitor(id);
    log("INFO velkore: " + name + " closed after " + std::to_string(packets.load()) + " packet(s)");
}

void Service::stopWorker() {
    stopping = true;
    wake();
    if (worker.joinable()) {
        // A thread cannot join itself. Detached, it finishes on the shared pointer it captured.
        if (worker.get_id() == std::this_thread::get_id()) worker.detach();
        else worker.join();
    }
}

}  // namespace velkore
