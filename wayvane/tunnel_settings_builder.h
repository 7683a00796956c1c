#pragma once

// Turns the tunnel options the proxy core computes (a JSON object) into the network
// settings the extension asks the system to apply.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/netext/network_settings.h"

namespace orvo::wayvane {

using TunnelLog = std::function<void(const std::string&)>;

// The tunnel options document the proxy core hands over (a JSON object), read member by
// member: a value of the wrong JSON type counts as absent, as does every member of a
// document that is not an object.
class TunnelOptions {
public:
    explicit TunnelOptions(const nlohmann::ordered_json& document) : document_(document) {}

    const nlohmann::ordered_json* member(const char* key) const;
    // An integer that fits an int.
    std::optional<int> integer(const char* key) const;
    bool isTrue(const char* key) const;
    std::optional<std::string> text(const char* key) const;

private:
    const nlohmann::ordered_json& document_;
};

// One "address/prefix" entry of the options' address lists.
struct AddressEntry {
    std::string address;
    std::int64_t prefix = 0;
    bool operator==(const AddressEntry&) const = default;
};

// The entries of a list of texts under `key`, in order. An entry counts when it
// splits at its slashes (empty pieces dropped) into exactly an address and a decimal
// integer; the address is not looked at here. Anything else under `key` gives none.
std::vector<AddressEntry> parseAddressList(const nlohmann::ordered_json& options, const char* key);

// Dotted-quad mask of a prefix length. Lengths past 32 keep the historical shift
// arithmetic (33 gives 127.255.255.255); 64 and more, and negatives, give 0.0.0.0.
std::string ipv4Mask(std::int64_t prefix);

// IPv4 or IPv6 settings from the options' address and route lists; none when no
// usable address is listed. Entries whose address does not parse for the family,
// or whose prefix is outside its range, are skipped with a line to `log`.
std::optional<platform::IPv4Settings> buildIPv4Settings(const nlohmann::ordered_json& options,
                                                        const TunnelLog& log = {});
std::optional<platform::IPv6Settings> buildIPv6Settings(const nlohmann::ordered_json& options,
                                                        const TunnelLog& log = {});

// The whole settings object for an options object.
platform::TunnelNetworkSettings buildTunnelNetworkSettings(const nlohmann::ordered_json& options,
                                                           const TunnelLog& log = {});

// The line logged before the settings are applied.
std::string describeTunnelSettings(const platform::TunnelNetworkSettings& settings);

}  // namespace orvo::wayvane
