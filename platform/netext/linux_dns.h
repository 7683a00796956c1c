#pragma once

// DNS for the tunnel's link. Linux has no per-tunnel DNS of its own; the system
// resolver (systemd-resolved) takes per-link servers and routing domains over D-Bus.

#include <functional>
#include <optional>
#include <string>

#include "platform/netext/network_settings.h"

namespace orvo::platform {

class LinuxDnsApplier {
public:
    virtual ~LinuxDnsApplier() = default;

    // Gives the link its DNS servers and domains. Empty when applied, otherwise
    // why not (the tunnel still runs; the caller logs it).
    virtual std::string apply(int ifindex, const std::string& ifname, const DnsSettings& dns) = 0;
    // Drops what apply gave the link. Safe for a link that got nothing.
    virtual void revert(int ifindex) = 0;
};

// True or false when it can tell whether this process shares the network namespace
// of process 1; none when it cannot.
std::optional<bool> inInitialNetworkNamespace();

class ResolvedDnsApplier : public LinuxDnsApplier {
public:
    struct Options {
        // Empty: the system bus. Tests point it at a bus of their own.
        std::string busAddress;
        // Link indexes belong to a namespace, and the resolver lives in the initial
        // one: from any other, an index would name somebody else's link.
        std::function<std::optional<bool>()> inInitialNamespace = inInitialNetworkNamespace;
    };

    ResolvedDnsApplier();
    explicit ResolvedDnsApplier(Options options);

    std::string apply(int ifindex, const std::string& ifname, const DnsSettings& dns) override;
    void revert(int ifindex) override;

private:
    Options options_;
};

}  // namespace orvo::platform
