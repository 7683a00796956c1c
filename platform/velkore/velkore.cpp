// The stand-in proxy core: it implements the core's C interface faithfully enough
// for the tunnel extension to run against it (set-up, tunnel options from the
// configuration, the service lifecycle, callbacks, errors, FreeString), but it
// carries no traffic: the packets it reads from the tunnel are counted and dropped.
//
// A configuration may carry a "velkore_test" object that makes the stand-in fail
// or slow down on purpose; see README.md.

#include "platform/velkore/velkore.h"

#include "platform/velkore/configuration.h"
#include "platform/velkore/fault_plan.h"
#include "platform/velkore/velkore_private.h"
#include "platform/velkore/tunnel_options.h"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

// C linkage keeps the names unmangled, so a loader finds them as the header spells them. Default
// visibility exports them even if the library is built with hidden symbols.
#define VELKORE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using Json = velkore::Json;
using Read = std::shared_ptr<const velkore::ReadConfiguration>;

using velkore::consume;
using velkore::FaultPlan;
using velkore::kTestBlock;
using velkore::Service;

// Every text handed out comes from malloc, so FreeString can release it.
char *outText(const std::string &text) {
    char *copy = static_cast<char *>(std::malloc(text.size() + 1));
    if (!copy) return nullptr;
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    return copy;
}

std::string errnoText(int code) { return std::error_code(code, std::generic_category()).message(); }

// Process-wide state behind the exported functions. Each public method takes mutex_ itself, and
// the mutex is not recursive, so no method may call another while holding it. Services are handed
// out as shared pointers: a call that has found one can go on using it after another call has
// removed it from the map.
class Core {
public:
    ~Core() {
        // The library is being unloaded: end every worker without calling back into a
        // platform that may already be gone.
        std::map<std::int64_t, std::shared_ptr<Service>> services;
        {
            // The services are moved out under the lock but stopped after it is released. A worker
            // may be inside a platform callback that calls an exported function needing this
            // mutex, and joining it with the lock held would then deadlock.
            std::lock_guard lock(mutex_);
            services.swap(services_);
        }
        for (auto &[id, service] : services) {
            // Set before the stop, because the worker logs and stops the interface monitor on its
            // way out.
            service->quiet = true;
            service->stopWorker();
        }
    }

    void clearServiceError() {
        std::lock_guard lock(mutex_);
        lastError_.clear();
    }

    std::string lastError() {
        std::lock_guard lock(mutex_);
        return lastError_;
    }

    void setLastError(const std::string &error) {
        std::lock_guard lock(mutex_);
        lastError_ = error;
    }

    bool isSetUp() {
        std::lock_guard lock(mutex_);
        return setUp_;
    }

    void markSetUp(std::string base, std::string working, std::string temp) {
        std::lock_guard lock(mutex_);
        setUp_ = true;
        basePath_ = std::move(base);
        workingPath_ = std::move(working);
        tempPath_ = std::move(temp);
    }

    void setMemoryLimit(bool enabled) {
        std::lock_guard lock(mutex_);
        memoryLimit_ = enabled;
    }

    // Takes the test block of a configuration: a new block replaces the plan, a
    // configuration without one clears it, the same block again changes nothing.
    void arm(const Json &configuration) {
        std::lock_guard lock(mutex_);
        auto block = configuration.find(kTestBlock);
        if (block == configuration.end() || !block->is_object()) {
            plan_ = FaultPlan{};
            armedBlock_.clear();
            return;
        }
        // The dumped text identifies the block. GetTunnelOptions and NewService both arm with the
        // configuration they get, so without this comparison the second call would refill counters
        // already used up. With failServiceStart at 1, the first start fails and a retry with the
        // same block goes through.
        std::string text = block->dump();
        if (text == armedBlock_) return;
        armedBlock_ = text;
        plan_ = velkore::planFrom(*block);
    }

    // The configuration of one start is handed over twice, for its tunnel options and
    // then for its service: read once, it is kept (`keep`) until the service takes it.
    // The text is known again by its length and hash, not a copy: it is megabytes, and
    // a copy would be new memory on every start.
    Read read(const char *text, bool keep) {
        Read read;
        std::size_t hash = 0;
        std::string_view view;
        if (text) {
            view = std::string_view(text);
            hash = std::hash<std::string_view>{}(view);
            // The lock covers only the lookup. A null text skips the cache and goes straight to
            // the parser below.
            std::lock_guard lock(mutex_);
            if (lastRead_ && view.size() == lastSize_ && hash == lastHash_) read = lastRead_;
            // Drops the kept document when the service takes it, and also when the text differs,
            // so an outdated document is not held in memory while the new one is parsed.
            if (!keep || !read) lastRead_.reset();
            if (read) return read;
        }
        // Parsed without the lock, so a large configuration does not hold up other calls. If two
        // threads parse at once, the last one to store its result is the one kept.
        read = std::make_shared<const velkore::ReadConfiguration>(velkore::readConfiguration(text));
        if (keep && text) {
            std::lock_guard lock(mutex_);
            lastSize_ = view.size();
            lastHash_ = hash;
            lastRead_ = read;
        }
        return read;
    }

    template <typename F>
    auto withPlan(F f) {
        // The callable runs under the lock, which makes testing and lowering a counter one step.
        // It must not call back into Core, or it would wait for a lock its own thread holds.
        std::lock_guard lock(mutex_);
        return f(plan_);
    }

    std::int64_t addService(std::shared_ptr<Service> service) {
        std::lock_guard lock(mutex_);
        // Identifiers start at 1 and are not reused, so 0 is free to mean failure and the
        // identifier of a closed service finds nothing.
        service->id = nextId_++;
        services_[service->id] = service;
        return service->id;
    }

    std::shared_ptr<Service> find(std::int64_t id) {
        std::lock_guard lock(mutex_);
        auto it = services_.find(id);
        return it == services_.end() ? nullptr : it->second;
    }

    std::shared_ptr<Service> take(std::int64_t id) {
        std::lock_guard lock(mutex_);
        auto it = services_.find(id);
        if (it == services_.end()) return nullptr;
        // Lookup and removal share one lock, so when two closes race for the same identifier, just
        // one of them gets the service and the other gets null.
        auto service = it->second;
        services_.erase(it);
        return service;
    }

private:
    std::mutex mutex_;
    std::string lastError_;
    bool setUp_ = false;
    bool memoryLimit_ = false;
    std::string basePath_, workingPath_, tempPath_;
    FaultPlan plan_;
    // The dumped test block that plan_ was built from.
    std::string armedBlock_;
    std::size_t lastSize_ = 0;
    std::size_t lastHash_ = 0;
    // The parsed configuration kept between the two calls of one start; lastSize_ and lastHash_
    // describe its text and mean something only while this is set.
    Read lastRead_;
    std::int64_t nextId_ = 1;
    std::map<std::int64_t, std::shared_ptr<Service>> services_;
};

Core &core() {
    // Created on the first call, with initialisation that is thread-safe by the language rules.
    // Its destructor is what ends the remaining workers at unload.
    static Core instance;
    return instance;
}

// mkdir -p, private to the user.
bool makeFolders(const std::string &path, std::string &error) {
    std::string partial;
    std::size_t pos = 0;
    while (pos != std::string::npos) {
        // Searching from pos + 1 steps over a leading slash: "/a/b" yields "/a" and then, with pos
        // at npos, the whole "/a/b", which ends the loop.
        pos = path.find('/', pos + 1);
        partial = path.substr(0, pos);
        if (partial.empty()) continue;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
            error = partial + ": " + errnoText(errno);
            return false;
        }
    }
    struct stat info {};
    // mkdir answers EEXIST for a plain file as well, so the loop alone does not prove that the
    // path is a folder. stat follows links, so a link to a folder is accepted.
    if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        error = path + ": not a folder";
        return false;
    }
    return true;
}

// No exception leaves the library: a failure becomes the call's error answer.
template <typename F, typename G>
auto guarded(F f, G onError) noexcept -> decltype(f()) {
    // The error handler usually builds a string and can itself run out of memory, hence the inner
    // try. The last resort is the zero value of the return type: a null pointer, 0 or false.
    try {
        return f();
    } catch (...) {
        try {
            return onError();
        } catch (...) {
            return decltype(f()){};
        }
    }
}

}  // namespace

VELKORE_EXPORT void ClearServiceError(void) {
    // guarded works with a returned value, so the void functions hand it a dummy 0.
    guarded([] { core().clearServiceError(); return 0; }, [] { return 0; });
}

VELKORE_EXPORT char *Setup(const char *basePath, const char *workingPath, const char *tempPath, int32_t, int32_t) {
    return guarded(
        [&]() -> char * {
            // The plan comes from a configuration seen earlier, so this can only fire in a Setup
            // that follows a GetTunnelOptions or NewService call which armed it.
            if (core().withPlan([](FaultPlan &p) { return consume(p.failSetup); }))
                return outText("injected Setup failure");
            if (!basePath || !*basePath) return outText("base path is empty");
            if (!workingPath || !*workingPath) return outText("working path is empty");
            // Unlike the other two paths, this one may be empty but not null.
            if (!tempPath) return outText("temporary path is missing");
            std::string error;
            // Only the working folder is created; the other paths are just recorded. The core is
            // marked as set up after this succeeds, so a failed call leaves the earlier state as
            // it was.
            if (!makeFolders(workingPath, error)) return outText("cannot create working folder " + error);
            core().markSetUp(basePath, workingPath, tempPath);
            return nullptr;
        },
        [] { return outText("Setup failed"); });
}

VELKORE_EXPORT char *RedirectStderr(const char *path) {
    return guarded(
        [&]() -> char * {
            if (core().withPlan([](FaultPlan &p) { return consume(p.failRedirectStderr); }))
                return outText("injected RedirectStderr failure");
            if (!path || !*path) return outText("path is empty");
            // Append mode keeps what the file already holds and puts each write at its end.
            int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
            if (fd < 0) return outText(std::string(path) + ": " + errnoText(errno));
            int result = ::dup2(fd, STDERR_FILENO);
            // Saved at once, because the close that follows may overwrite errno.
            int code = errno;
            ::close(fd);
            if (result < 0) return outText("cannot redirect standard error: " + errnoText(code));
            return nullptr;
        },
        [] { return outText("RedirectStderr failed"); });
}

VELKORE_EXPORT void SetMemoryLimit(int32_t enabled) {
    guarded([&] { core().setMemoryLimit(enabled != 0); return 0; }, [] { return 0; });
}

VELKORE_EXPORT char *GetTunnelOptions(const char *configuration, int32_t, char **options) {
    return guarded(
        [&]() -> char * {
            // Cleared first, so that an error exit leaves the caller a null instead of an old
            // pointer.
            if (options) *options = nullptr;
            const Read read = core().read(configuration, true);
            if (!read->used) return outText(read->error);
            const Json &document = *read->used;
            // Armed before the counters are consulted, so faults already apply to the call that
            // brings them.
            core().arm(document);
            if (core().withPlan([](FaultPlan &p) { return consume(p.failGetTunnelOptions); }))
                return outText("injected GetTunnelOptions failure");
            // Success without a document: the result is null and *options stays null. An injected
            // failure above returns first and leaves this counter untouched.
            if (core().withPlan([](FaultPlan &p) { return consume(p.omitTunnelOptions); })) return nullptr;
            std::string error;
            auto derived = velkore::tunnelOptionsFrom(document, error);
            if (!derived) return outText(error);
            if (!options) return outText("no place for the tunnel options");
            *options = outText(derived->dump());
            return *options ? nullptr : outText("out of memory");
        },
        [] { return outText("GetTunnelOptions failed"); });
}

VELKORE_EXPORT int64_t NewService(const char *configuration, int32_t tunnelDescriptor, PlatformInterface *platform) {
    return guarded(
        [&]() -> int64_t {
            // Passing false takes over the document kept by GetTunnelOptions if the text is the
            // same. This call then holds it until it returns.
            const Read read = core().read(configuration, false);
            if (!read->used) {
                core().setLastError(read->error);
                return 0;
            }
            core().arm(*read->used);
            std::string error;
            // Both values are read under one lock. Only the counter is used up;
            // newServiceLastError stays as configured for later failures.
            auto [fail, withError] = core().withPlan([](FaultPlan &p) {
                bool f = consume(p.failNewService);
                return std::pair{f, p.newServiceLastError};
            });
            if (fail) {
                // Without the error text the call still answers 0, but LibvelkoreGetLastError
                // returns NULL, so a caller has to cope with a failure that gives no reason.
                core().setLastError(withError ? "injected NewService failure" : "");
                return 0;
            }
            // The first failing check supplies the message. A configuration that could not be read
            // has already been reported before these checks.
            if (!core().isSetUp()) error = "Setup has not been called";
            else if (!platform) error = "no platform interface";
            else if (tunnelDescriptor < 0) error = "invalid tunnel descriptor " + std::to_string(tunnelDescriptor);
            if (!error.empty()) {
                core().setLastError(error);
                return 0;
            }
            auto service = std::make_shared<Service>();
            // The descriptor and the callback table are borrowed: the service closes only its own
            // eventfd, and the table has to stay valid until the service is closed.
            service->tunnelDescriptor = tunnelDescriptor;
            service->platform = platform;
            // Non-blocking, so neither a wake nor the worker's draining read can hang on it.
            service->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
            if (service->wakeFd < 0) {
                core().setLastError("cannot create service: " + errnoText(errno));
                return 0;
            }
            // Success does not clear an earlier error text; ClearServiceError does that.
            return core().addService(service);
        },
        [] { return int64_t{0}; });
}

VELKORE_EXPORT char *LibvelkoreGetLastError(void) {
    return guarded(
        []() -> char * {
            std::string error = core().lastError();
            return error.empty() ? nullptr : outText(error);
        },
        []() -> char * { return nullptr; });
}

VELKORE_EXPORT char *ServiceStart(int64_t serviceId) {
    return guarded(
        [&]() -> char * {
            auto service = core().find(serviceId);
            if (!service) return outText("unknown service " + std::to_string(serviceId));
            auto [fail, delayMs] = core().withPlan([](FaultPlan &p) {
                return std::pair{consume(p.failServiceStart), p.startDelayMs};
            });
            // The delay is not used up, so it applies to each start while the plan lasts. No lock
            // is held during the sleep, so the service can be closed meanwhile, which is why
            // closed is checked afterwards.
            if (delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            // The service stays registered after this failure, so the same identifier can be
            // started again.
            if (fail) return outText("injected ServiceStart failure");
            // Makes the checks and the creation of the worker one step with respect to
            // ServiceClose, which sets closed under the same lock.
            std::lock_guard lock(service->calls);
            if (service->closed) return outText("service " + std::to_string(serviceId) + " is closed");
            if (service->worker.joinable()) return outText("service " + std::to_string(serviceId) + " already started");
            // The thread captures the shared pointer, so the service outlives its removal from the
            // map for as long as the worker runs. An exception leaving the thread function would
            // end the process, so it is swallowed here.
            service->worker = std::thread([service] {
                try {
                    service->run();
                } catch (...) {
                }
            });
            return nullptr;
        },
        [] { return outText("ServiceStart failed"); });
}

VELKORE_EXPORT bool ServiceNeedWIFIState(int64_t serviceId) {
    // An unknown identifier answers false. The two lookups take the core's lock one after the
    // other, not nested.
    return guarded(
        [&] { return core().find(serviceId) && core().withPlan([](FaultPlan &p) { return p.needWifiState; }); },
        [] { return false; });
}

VELKORE_EXPORT char *ServiceClose(int64_t serviceId) {
    return guarded(
        [&]() -> char * {
            // Removed first, so later calls with this identifier find nothing; calls that found it
            // earlier notice closed instead.
            auto service = core().take(serviceId);
            if (!service) return outText("unknown service " + std::to_string(serviceId));
            {
                // Waits for a pause, wake or interface update under way. The lock is released
                // before the worker is joined, because a callback running in the worker may itself
                // be waiting for it.
                std::lock_guard lock(service->calls);
                service->closed = true;
            }
            // Even an injected failure stops the worker: the caller drops its
            // callback table after a close, whatever the close answered.
            service->stopWorker();
            if (core().withPlan([](FaultPlan &p) { return consume(p.failServiceClose); }))
                return outText("injected ServiceClose failure");
            return nullptr;
        },
        [] { return outText("ServiceClose failed"); });
}

namespace {
void setPaused(int64_t serviceId, bool paused) {
    auto service = core().find(serviceId);
    if (!service) return;
    std::lock_guard lock(service->calls);
    if (service->closed) return;
    // Changed before the wake, so the worker sees the new value when it leaves poll.
    service->paused = paused;
    service->wake();
    service->log(std::string("INFO velkore: service ") + std::to_string(serviceId) + (paused ? " paused" : " woke"));
}
}  // namespace

VELKORE_EXPORT void ServicePause(int64_t serviceId) {
    guarded([&] { setPaused(serviceId, true); return 0; }, [] { return 0; });
}

VELKORE_EXPORT void ServiceWake(int64_t serviceId) {
    guarded([&] { setPaused(serviceId, false); return 0; }, [] { return 0; });
}

VELKORE_EXPORT int32_t LibvelkoreUpdateDefaultInterface(int64_t serviceId, const char *interfaceName,
                                                        int32_t interfaceIndex, bool isExpensive, bool isConstrained) {
    return guarded(
        [&]() -> int32_t {
            auto service = core().find(serviceId);
            if (!service) return -1;
            // A null name is treated like an empty one and logged as no interface.
            std::string name = interfaceName ? interfaceName : "";
            std::lock_guard lock(service->calls);
            if (service->closed) return -1;
            if (name.empty()) {
                service->log("INFO velkore: default interface: none");
            } else {
                // For example "eth0 (index 2, expensive)". The interface is only logged, not
                // stored in the service.
                service->log("INFO velkore: default interface: " + name + " (index " + std::to_string(interfaceIndex) +
                             (isExpensive ? ", expensive" : "") + (isConstrained ? ", constrained" : "") + ")");
            }
            return 0;
        },
        [] { return int32_t{-1}; });
}

// Matches the malloc in outText; a null pointer is accepted and does nothing.
VELKORE_EXPORT void FreeString(char *text) { std::free(text); }
