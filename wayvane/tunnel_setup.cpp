/*
 * Turns the core's options text into applied network settings and the number of the tunnel's
 * descriptor. setUpTunnel parses the text, has the settings built, passes them to the provider and
 * waits for its answer; only after a success does findDescriptor ask the provider for the
 * descriptor and, without one, scan the process's own. The provider is held weakly between calls,
 * and the waiting thread shares its state with the completion through a counted slot.
 */
#include "wayvane/tunnel_setup.h"

#include <condition_variable>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <linux/if_tun.h>
#include <mutex>
#include <net/if.h>
#include <nlohmann/json.hpp>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "wayvane/tunnel_settings_builder.h"

namespace orvo::wayvane {

namespace {

constexpr std::size_t kMaxOptionsSize = 16u << 20;
constexpr int kMaxDepth = 64;

// Being a std::exception, it is logged by setUpTunnel in the same way as the parser's own errors.
struct ParseRefused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Parses an object or array document, refusing oversized or too deeply nested input
// before anything walks it. Throws with a readable description.
nlohmann::ordered_json parseOptions(const std::string& text) {
    if (text.size() > kMaxOptionsSize) throw ParseRefused("document larger than 16 MiB");
    auto document = nlohmann::ordered_json::parse(
        text, [](int depth, nlohmann::ordered_json::parse_event_t, nlohmann::ordered_json&) {
            // Runs while the text is being parsed, so the throw stops deep input before a full
            // tree exists. The outermost level has depth 0.
            if (depth >= kMaxDepth) throw ParseRefused("document nested deeper than 64 levels");
            return true;
        });
    // Arrays pass here and are turned away by setUpTunnel with a message of their own; a bare
    // number or text ends as a parse failure.
    if (!document.is_object() && !document.is_array()) {
        throw ParseRefused("top level is neither an object nor an array");
    }
    return document;
}

// The misc character device behind /dev/net/tun.
bool isTunDevice(int fd) {
    struct stat info{};
    return ::fstat(fd, &info) == 0 && S_ISCHR(info.st_mode) && major(info.st_rdev) == 10 &&
           minor(info.st_rdev) == 200;
}

}  // namespace

// Walks the numbers up to the process's descriptor limit; those not open fail fstat and are passed
// over. The result is the existing descriptor, not a duplicate.
int findTunnelFileDescriptor() {
    const int count = ::getdtablesize();
    if (count <= 0) return -1;
    for (int fd = 0; fd < count; ++fd) {
        // Only a TUN descriptor gets the ioctl: its number means other things to
        // other drivers.
        if (!isTunDevice(fd)) continue;
        ifreq request{};
        if (::ioctl(fd, TUNGETIFF, &request) != 0) continue;
        const std::string name(request.ifr_name, strnlen(request.ifr_name, IFNAMSIZ));
        // A prefix test: "utun3" matches, "tun0" doesn't.
        if (name.rfind("utun", 0) == 0) return fd;
    }
    return -1;
}

TunnelSetUp::TunnelSetUp(std::weak_ptr<TunnelSettingsHost> provider, Options options)
    : provider_(std::move(provider)), options_(std::move(options)) {}

int TunnelSetUp::setUpTunnel(const std::string& tunnelOptionsJson) const {
    // Held to the end of the call, so the provider can't be destroyed during the wait.
    const std::shared_ptr<TunnelSettingsHost> provider = provider_.lock();
    if (!provider) {
        if (options_.logError) options_.logError("setUpTunnel: provider gone");
        return -1;
    }
    try {
        nlohmann::ordered_json options;
        try {
            options = parseOptions(tunnelOptionsJson);
        } catch (const std::exception& error) {
            provider->writeLog(std::string("setUpTunnel: json parse failed: ") + error.what());
            return -1;
        }
        if (!options.is_object()) {
            provider->writeLog("setUpTunnel: json root not object");
            return -1;
        }
        const auto log = [&provider](const std::string& line) { provider->writeLog(line); };
        const platform::TunnelNetworkSettings settings = buildTunnelNetworkSettings(options, log);
        provider->writeLog(describeTunnelSettings(settings));

        // The completion may come late, after a time-out, from another thread: it
        // writes only into this shared slot, which outlives the wait.
        struct Slot {
            std::mutex mutex;
            std::condition_variable done;
            bool finished = false;
            std::optional<std::string> error;
        };
        auto slot = std::make_shared<Slot>();
        // The slot's mutex is not held here, so a provider may answer from within this very call
        // without a deadlock.
        provider->setTunnelNetworkSettings(settings, [slot](std::optional<std::string> error) {
            std::lock_guard lock(slot->mutex);
            // A second answer is dropped, so the first one stands.
            if (slot->finished) return;
            slot->finished = true;
            slot->error = std::move(error);
            slot->done.notify_all();
        });
        std::optional<std::string> error;
        {
            std::unique_lock lock(slot->mutex);
            // The predicate is tested before sleeping, so an answer that has already come isn't
            // missed, and a spurious wake-up doesn't end the wait.
            if (!slot->done.wait_for(lock, options_.applyLimit, [&] { return slot->finished; })) {
                provider->writeLog("setUpTunnel: setTunnelNetworkSettings gave no answer within " +
                                   std::to_string(options_.applyLimit.count()) + " ms");
                return -1;
            }
            error = slot->error;
        }
        if (error) {
            provider->writeLog("setUpTunnel: setTunnelNetworkSettings failed: " + *error);
            return -1;
        }
        return findDescriptor(*provider);
    } catch (const std::exception& error) {
        // Exceptions from the settings builder, the provider or the scan end here, so the caller
        // gets -1 for them too.
        provider->writeLog(std::string("setUpTunnel: setTunnelNetworkSettings failed: ") + error.what());
        return -1;
    } catch (...) {
        provider->writeLog("setUpTunnel: setTunnelNetworkSettings failed: unknown error");
        return -1;
    }
}

int TunnelSetUp::findDescriptor(TunnelSettingsHost& provider) const {
    if (const std::optional<int> fd = provider.packetFlowFileDescriptor()) {
        provider.writeLog("setUpTunnel: kvc fd=" + std::to_string(*fd));
        return *fd;
    }
    const int scanned = options_.scan ? options_.scan() : -1;
    // 0 is a valid descriptor number; an empty scan function counts as nothing found.
    if (scanned >= 0) {
        provider.writeLog("setUpTunnel: scanned fd=" + std::to_string(scanned));
        return scanned;
    }
    provider.writeLog("setUpTunnel: no tunnel fd via KVC or scan");
    return -1;
}

}  // namespace orvo::wayvane
