#pragma once

// The stand-in's reading of a configuration. A core is handed the whole document, but
// the stand-in uses only a few of its top-level members: the document is checked in
// full (size, nesting, JSON, an object at the top) while only those members are built,
// so a configuration of thousands of outbounds costs one pass and no tree of them.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velkore {

using Json = nlohmann::ordered_json;

inline constexpr std::size_t kMaxConfigurationBytes = 16u * 1024u * 1024u;
inline constexpr int kMaxConfigurationDepth = 64;

// The members the stand-in reads.
inline constexpr const char *kInbounds = "inbounds";
inline constexpr const char *kTestBlock = "velkore_test";

// An object with only the used members of the document (those it has), or the reason
// it cannot be used, as the core's error text.
struct ReadConfiguration {
    std::optional<Json> used;
    std::string error;
};

ReadConfiguration readConfiguration(const char *text);
ReadConfiguration readConfiguration(std::string_view text);

// A boolean member, or the fallback when it is absent or of another type.
inline bool boolField(const Json &object, const char *key, bool fallback) {
    auto it = object.find(key);
    return it != object.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

}  // namespace velkore
