#pragma once

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <vector>

namespace orvo {

// Reference faults of a whole configuration, as short issue texts in the order they
// are found. A rewrite is acceptable only when it adds none.
struct ConfigGraphCheck {
    static std::vector<std::string> issues(const nlohmann::ordered_json &config);
};

}  // namespace orvo
