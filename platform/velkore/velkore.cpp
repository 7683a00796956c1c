// The stand-in proxy core: it implements the core's C interface faithfully enough
// for the tunnel extension to run against it (set-up, tunnel options from the
// configuration, the service lifecycle, callbacks, errors, FreeString), but it
// carries no traffic: the packets it reads from the tunnel are counted and dropped.
//
// A configuration may carry a "velkore_test" object that makes the stand-in fail
// or slow down on purpose; see README.md.

#include "platform/velkore/velkore.h"

#include "platform/velkore/configuration.h"

#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#define VELKORE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using Json = velkore::Json;
using Read = std::shared_ptr<const velkore::ReadConfiguration>;

using velkore::kTestBlock;

constexpr int kMaxStartDelayMs = 60000;

// Every text handed out comes from malloc, so FreeString can release it.
char *outText(const std::string &text) {
    char *copy = static_cast<char *>(std::malloc(text.size() + 1));
    if (!copy) return nullptr;
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    return copy;
}

std::string errnoText(int code) { return std::error_code(code, std::generic_category()).message(); }

// Faults a test configuration asks for; counters run down as calls consume them.
struct FaultPlan {
    int failSetup = 0;
    int failRedirectStderr = 0;
    int failGetTunnelOptions = 0;
    int omitTunnelOptions = 0;
    int failNewService = 0;
    bool newServiceLastError = true;
    int failServiceStart = 0;
    int failServiceClose = 0;
    int startDelayMs = 0;
    bool needWifiState = false;
};

bool consume(int &counter) {
    if (counter <= 0) return false;
    --counter;
    return true;
}

int intField(const Json &block, const char *key, int fallback) {
    auto it = block.find(key);
    if (it == block.end() || !it->is_number_integer()) return fallback;
    auto value = it->get<std::int64_t>();
    return static_cast<int>(std::clamp<std::int64_t>(value, 0, 1000000));
}

bool boolField(const Json &block, const char *key, bool fallback) {
    auto it = block.find(key);
    return it != block.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

FaultPlan planFrom(const Json &block) {
    FaultPlan plan;
    plan.failSetup = intField(block, "fail_setup", 0);
    plan.failRedirectStderr = intField(block, "fail_redirect_stderr", 0);
    plan.failGetTunnelOptions = intField(block, "fail_get_tunnel_options", 0);
    plan.omitTunnelOptions = intField(block, "omit_tunnel_options", 0);
    plan.failNewService = intField(block, "fail_new_service", 0);
    plan.newServiceLastError = boolField(block, "new_service_last_error", true);
    plan.failServiceStart = intField(block, "fail_service_start", 0);
    plan.failServiceClose = intField(block, "fail_service_close", 0);
    plan.startDelayMs = std::min(intField(block, "start_delay_ms", 0), kMaxStartDelayMs);
    plan.needWifiState = boolField(block, "need_wifi_state", false);
    return plan;
}

// A text, or a list of texts, as a list; anything else as nothing.
std::vector<std::string> textList(const Json &object, const char *key) {
    std::vector<std::string> out;
    auto it = object.find(key);
    if (it == object.end()) return out;
    if (it->is_string()) {
        out.push_back(it->get<std::string>());
    } else if (it->is_array()) {
        for (const auto &item : *it)
            if (item.is_string()) out.push_back(item.get<std::string>());
    }
    return out;
}

bool isIPv6Entry(const std::string &entry) { return entry.find(':') != std::string::npos; }

// The tunnel's DNS server: the host after the tunnel's own first IPv4 address.
std::optional<std::string> dnsServerFor(const std::string &entry) {
    std::string address = entry.substr(0, entry.find('/'));
    in_addr parsed{};
    if (inet_pton(AF_INET, address.c_str(), &parsed) != 1) return std::nullopt;
    parsed.s_addr = htonl(ntohl(parsed.s_addr) + 1);
    char text[INET_ADDRSTRLEN] = {};
    if (!inet_ntop(AF_INET, &parsed, text, sizeof text)) return std::nullopt;
    return std::string(text);
}

std::optional<Json> tunnelOptionsFrom(const Json &configuration, std::string &error) {
    const Json *tun = nullptr;
    auto inbounds = configuration.find("inbounds");
    if (inbounds != configuration.end() && inbounds->is_array()) {
        for (const auto &inbound : *inbounds) {
            if (inbound.is_object() && inbound.value("type", Json()) == "tun") {
                tun = &inbound;
                break;
            }
        }
    }
    if (!tun) {
        error = "configuration has no tun inbound";
        return std::nullopt;
    }

    std::vector<std::string> inet4, inet6, route4, route6;
    auto sortInto = [](const std::vector<std::string> &entries, std::vector<std::string> &v4,
                       std::vector<std::string> &v6) {
        for (const auto &entry : entries) (isIPv6Entry(entry) ? v6 : v4).push_back(entry);
    };
    sortInto(textList(*tun, "address"), inet4, inet6);
    for (const auto &e : textList(*tun, "inet4_address")) inet4.push_back(e);
    for (const auto &e : textList(*tun, "inet6_address")) inet6.push_back(e);
    sortInto(textList(*tun, "route_address"), route4, route6);
    for (const auto &e : textList(*tun, "inet4_route_address")) route4.push_back(e);
    for (const auto &e : textList(*tun, "inet6_route_address")) route6.push_back(e);
    if (inet4.empty() && inet6.empty()) inet4.push_back("172.19.0.1/30");

    Json options = Json::object();
    auto mtu = tun->find("mtu");
    options["mtu"] = mtu != tun->end() && mtu->is_number_integer() ? mtu->get<std::int64_t>() : 9000;
    bool autoRoute = boolField(*tun, "auto_route", false);
    options["autoRoute"] = autoRoute;
    if (autoRoute && !inet4.empty()) {
        if (auto dns = dnsServerFor(inet4.front())) options["dnsServerAddress"] = *dns;
    }
    if (!inet4.empty()) options["inet4Address"] = inet4;
    if (!inet6.empty()) options["inet6Address"] = inet6;
    if (!route4.empty()) options["inet4RouteAddress"] = route4;
    if (!route6.empty()) options["inet6RouteAddress"] = route6;

    bool proxyEnabled = false;
    auto platform = tun->find("platform");
    if (platform != tun->end() && platform->is_object()) {
        auto proxy = platform->find("http_proxy");
        if (proxy != platform->end() && proxy->is_object() && boolField(*proxy, "enabled", false)) {
            proxyEnabled = true;
            options["httpProxyEnabled"] = true;
            auto server = proxy->find("server");
            options["httpProxyServer"] = server != proxy->end() && server->is_string() ? server->get<std::string>() : "";
            auto port = proxy->find("server_port");
            options["httpProxyServerPort"] = port != proxy->end() && port->is_number_integer() ? port->get<std::int64_t>() : 0;
        }
    }
    if (!proxyEnabled) options["httpProxyEnabled"] = false;
    return options;
}

// One service: the tunnel descriptor it reads, the platform's table it calls, and
// the worker that does both.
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

    ~Service() {
        if (wakeFd >= 0) ::close(wakeFd);
    }

    void log(const std::string &line) {
        if (!quiet && platform && platform->writeLog) platform->writeLog(line.c_str());
    }

    void wake() {
        std::uint64_t one = 1;
        if (wakeFd >= 0) (void)!::write(wakeFd, &one, sizeof one);
    }

    void run() {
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
            nfds_t count = tunnelOpen && !paused ? 2 : 1;
            int ready = ::poll(fds, count, -1);
            if (ready < 0) {
                if (errno == EINTR) continue;
                break;
            }
            if (fds[0].revents & POLLIN) {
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
};

class Core {
public:
    ~Core() {
        // The library is being unloaded: end every worker without calling back into a
        // platform that may already be gone.
        std::map<std::int64_t, std::shared_ptr<Service>> services;
        {
            std::lock_guard lock(mutex_);
            services.swap(services_);
        }
        for (auto &[id, service] : services) {
            service->quiet = true;
            stopWorker(*service);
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
        std::string text = block->dump();
        if (text == armedBlock_) return;
        armedBlock_ = text;
        plan_ = planFrom(*block);
    }

    // The configuration of one start is handed over twice, for its tunnel options and
    // then for its service: read once, it is kept (`keep`) until the service takes it.
    Read read(const char *text, bool keep) {
        Read read;
        if (text) {
            const std::string_view view(text);
            std::lock_guard lock(mutex_);
            if (lastRead_ && view == lastText_) read = lastRead_;
            if (!keep || !read) {
                lastRead_.reset();
                std::string().swap(lastText_);
            }
            if (read) return read;
        }
        read = std::make_shared<const velkore::ReadConfiguration>(velkore::readConfiguration(text));
        if (keep && text) {
            std::lock_guard lock(mutex_);
            lastText_.assign(text);
            lastRead_ = read;
        }
        return read;
    }

    template <typename F>
    auto withPlan(F f) {
        std::lock_guard lock(mutex_);
        return f(plan_);
    }

    std::int64_t addService(std::shared_ptr<Service> service) {
        std::lock_guard lock(mutex_);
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
        auto service = it->second;
        services_.erase(it);
        return service;
    }

    static void stopWorker(Service &service) {
        service.stopping = true;
        service.wake();
        if (service.worker.joinable()) {
            if (service.worker.get_id() == std::this_thread::get_id()) service.worker.detach();
            else service.worker.join();
        }
    }

private:
    std::mutex mutex_;
    std::string lastError_;
    bool setUp_ = false;
    bool memoryLimit_ = false;
    std::string basePath_, workingPath_, tempPath_;
    FaultPlan plan_;
    std::string armedBlock_;
    std::string lastText_;
    Read lastRead_;
    std::int64_t nextId_ = 1;
    std::map<std::int64_t, std::shared_ptr<Service>> services_;
};

Core &core() {
    static Core instance;
    return instance;
}

// mkdir -p, private to the user.
bool makeFolders(const std::string &path, std::string &error) {
    std::string partial;
    std::size_t pos = 0;
    while (pos != std::string::npos) {
        pos = path.find('/', pos + 1);
        partial = path.substr(0, pos);
        if (partial.empty()) continue;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
            error = partial + ": " + errnoText(errno);
            return false;
        }
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        error = path + ": not a folder";
        return false;
    }
    return true;
}

// No exception leaves the library: a failure becomes the call's error answer.
template <typename F, typename G>
auto guarded(F f, G onError) noexcept -> decltype(f()) {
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
    guarded([] { core().clearServiceError(); return 0; }, [] { return 0; });
}

VELKORE_EXPORT char *Setup(const char *basePath, const char *workingPath, const char *tempPath, int32_t, int32_t) {
    return guarded(
        [&]() -> char * {
            if (core().withPlan([](FaultPlan &p) { return consume(p.failSetup); }))
                return outText("injected Setup failure");
            if (!basePath || !*basePath) return outText("base path is empty");
            if (!workingPath || !*workingPath) return outText("working path is empty");
            if (!tempPath) return outText("temporary path is missing");
            std::string error;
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
            int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
            if (fd < 0) return outText(std::string(path) + ": " + errnoText(errno));
            int result = ::dup2(fd, STDERR_FILENO);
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
            if (options) *options = nullptr;
            const Read read = core().read(configuration, true);
            if (!read->used) return outText(read->error);
            const Json &document = *read->used;
            core().arm(document);
            if (core().withPlan([](FaultPlan &p) { return consume(p.failGetTunnelOptions); }))
                return outText("injected GetTunnelOptions failure");
            if (core().withPlan([](FaultPlan &p) { return consume(p.omitTunnelOptions); })) return nullptr;
            std::string error;
            auto derived = tunnelOptionsFrom(document, error);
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
            const Read read = core().read(configuration, false);
            if (!read->used) {
                core().setLastError(read->error);
                return 0;
            }
            core().arm(*read->used);
            std::string error;
            auto [fail, withError] = core().withPlan([](FaultPlan &p) {
                bool f = consume(p.failNewService);
                return std::pair{f, p.newServiceLastError};
            });
            if (fail) {
                core().setLastError(withError ? "injected NewService failure" : "");
                return 0;
            }
            if (!core().isSetUp()) error = "Setup has not been called";
            else if (!platform) error = "no platform interface";
            else if (tunnelDescriptor < 0) error = "invalid tunnel descriptor " + std::to_string(tunnelDescriptor);
            if (!error.empty()) {
                core().setLastError(error);
                return 0;
            }
            auto service = std::make_shared<Service>();
            service->tunnelDescriptor = tunnelDescriptor;
            service->platform = platform;
            service->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
            if (service->wakeFd < 0) {
                core().setLastError("cannot create service: " + errnoText(errno));
                return 0;
            }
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
            if (delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            if (fail) return outText("injected ServiceStart failure");
            std::lock_guard lock(service->calls);
            if (service->closed) return outText("service " + std::to_string(serviceId) + " is closed");
            if (service->worker.joinable()) return outText("service " + std::to_string(serviceId) + " already started");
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
    return guarded(
        [&] { return core().find(serviceId) && core().withPlan([](FaultPlan &p) { return p.needWifiState; }); },
        [] { return false; });
}

VELKORE_EXPORT char *ServiceClose(int64_t serviceId) {
    return guarded(
        [&]() -> char * {
            auto service = core().take(serviceId);
            if (!service) return outText("unknown service " + std::to_string(serviceId));
            {
                std::lock_guard lock(service->calls);
                service->closed = true;
            }
            // Even an injected failure stops the worker: the caller drops its
            // callback table after a close, whatever the close answered.
            Core::stopWorker(*service);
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
            std::string name = interfaceName ? interfaceName : "";
            std::lock_guard lock(service->calls);
            if (service->closed) return -1;
            if (name.empty()) {
                service->log("INFO velkore: default interface: none");
            } else {
                service->log("INFO velkore: default interface: " + name + " (index " + std::to_string(interfaceIndex) +
                             (isExpensive ? ", expensive" : "") + (isConstrained ? ", constrained" : "") + ")");
            }
            return 0;
        },
        [] { return int32_t{-1}; });
}

VELKORE_EXPORT void FreeString(char *text) { std::free(text); }
