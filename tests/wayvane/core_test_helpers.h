/*
 * Loads the core under a fixed policy, waits on other threads with a time limit, and collects what
 * the core calls back. The table's functions are plain C functions with no context argument, so
 * they reach the test through one process-wide CallbackRecord. That record outlives a single test,
 * so entries stay until clear() is called. Its methods take the same mutex, and the lists are
 * returned as copies, which a test can read while callbacks still arrive.
 */
#pragma once

// Shared by the tests of the proxy core pieces: the stand-in loaded through the
// extension's loader, and a callback table that records what the core calls.

#include "platform/velkore/velkore.h"
#include "wayvane/core_library.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvo::wayvane::test {

// Overrides the privilege and environment answers of the default policy, so neither the user
// running the tests nor their environment changes which library is loaded. A failed load is a
// non-fatal expectation: the caller then gets a null pointer and must check it.
inline std::shared_ptr<CoreLibrary> loadStandIn() {
    auto policy = CoreLibraryPolicy::defaults();
    policy.isPrivileged = [] { return false; };
    policy.environmentPath = [] { return std::string(); };
    auto result = CoreLibrary::load(policy);
    EXPECT_TRUE(result.library) << result.error;
    return result.library;
}

// Waits on a condition another thread makes true; false when the limit passes.
template <typename Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    // The predicate is tried before the clock is looked at, so it runs at least once even with a
    // limit of zero.
    auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// What the core called back, from any of its threads.
class CallbackRecord {
public:
    static CallbackRecord &instance() {
        static CallbackRecord record;
        return record;
    }

    void clear() {
        std::lock_guard lock(mutex_);
        logs_.clear();
        events_.clear();
    }
    void log(const std::string &line) {
        std::lock_guard lock(mutex_);
        logs_.push_back(line);
    }
    void event(const std::string &what) {
        std::lock_guard lock(mutex_);
        events_.push_back(what);
    }
    std::vector<std::string> logs() {
        std::lock_guard lock(mutex_);
        return logs_;
    }
    std::vector<std::string> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }
    bool hasLog(const std::string &line) {
        std::lock_guard lock(mutex_);
        for (const auto &l : logs_)
            if (l == line) return true;
        return false;
    }
    bool hasEvent(const std::string &what) {
        std::lock_guard lock(mutex_);
        for (const auto &e : events_)
            if (e == what) return true;
        return false;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> logs_;
    std::vector<std::string> events_;
};

extern "C" {
// A null text is recorded as "<null>", because building a std::string from a null pointer is
// undefined.
inline void recordWriteLog(const char *text) { CallbackRecord::instance().log(text ? text : "<null>"); }
inline int32_t recordStartMonitor(int64_t id) {
    CallbackRecord::instance().event("start " + std::to_string(id));
    return 0;
}
inline int32_t recordStopMonitor(int64_t id) {
    CallbackRecord::instance().event("stop " + std::to_string(id));
    return 0;
}
}

inline PlatformInterface recordingTable() {
    // The braces zero the whole table, so entries not set below are null.
    PlatformInterface table{};
    table.writeLog = recordWriteLog;
    table.startInterfaceMonitor = recordStartMonitor;
    table.stopInterfaceMonitor = recordStopMonitor;
    return table;
}

}  // namespace orvo::wayvane::test
