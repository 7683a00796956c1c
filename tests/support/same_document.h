#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>

namespace orvo::test {

// The same value, member order and number kind (signed, unsigned, double) at every level:
// equality alone takes 0 and -0, or 1 and 1.0, for one another.
inline bool sameDocument(const nlohmann::ordered_json &a, const nlohmann::ordered_json &b) {
    if (a.type() != b.type() || a != b) return false;
    if (a.is_object()) {
        auto i = a.begin();
        for (auto j = b.begin(); j != b.end(); ++i, ++j)
            if (i.key() != j.key() || !sameDocument(*i, *j)) return false;
    } else if (a.is_array()) {
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!sameDocument(a[i], b[i])) return false;
    }
    return true;
}

}  // namespace orvo::test
