#pragma once

// The tunnel options the core asks the platform for: derived from the configuration's
// first "tun" inbound (addresses, routes, DNS server, MTU, an optional HTTP proxy).

#include "platform/velkore/configuration.h"

#include <optional>
#include <string>

namespace velkore {

// The options document, or nothing with the reason in error.
std::optional<Json> tunnelOptionsFrom(const Json &configuration, std::string &error);

}  // namespace velkore
