/*
 * Logs each request under a mutex and opens a pipe whose read end serves as the tunnel descriptor;
 * a later apply replaces that pipe, and remove or the destructor closes it.
 */
#include "tests/netext/recording_applier.h"

#include <fcntl.h>
#include <unistd.h>

namespace orvo::test {

RecordingApplier::~RecordingApplier() { closePipe(); }

platform::NetworkSettingsResult RecordingApplier::apply(const platform::TunnelNetworkSettings &settings) {
    std::lock_guard lock(mutex_);
    // Recorded before the refusal check, so applied() counts refused requests too; a refusal also
    // leaves the earlier pipe open.
    applied_.push_back(settings);
    threads_.push_back(std::this_thread::get_id());
    if (refusal_) return platform::NetworkSettingsResult::failure(*refusal_);
    closePipe();
    if (::pipe2(fds_, O_CLOEXEC) != 0) return platform::NetworkSettingsResult::failure("no pipe");
    return platform::NetworkSettingsResult::success(fds_[0]);
}

int RecordingApplier::fileDescriptor() const {
    std::lock_guard lock(mutex_);
    return fds_[0];
}

void RecordingApplier::remove() {
    std::lock_guard lock(mutex_);
    ++removals_;
    closePipe();
}

void RecordingApplier::refuseWith(std::string why) {
    std::lock_guard lock(mutex_);
    refusal_ = std::move(why);
}

std::vector<platform::TunnelNetworkSettings> RecordingApplier::applied() const {
    std::lock_guard lock(mutex_);
    return applied_;
}

int RecordingApplier::removals() const {
    std::lock_guard lock(mutex_);
    return removals_;
}

std::vector<std::thread::id> RecordingApplier::threads() const {
    std::lock_guard lock(mutex_);
    return threads_;
}

// Takes no lock itself, since apply and remove already hold mutex_. Resetting to -1 lets it run
// twice.
void RecordingApplier::closePipe() {
    for (int &fd : fds_) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

}  // namespace orvo::test
