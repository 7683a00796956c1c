#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// Raw territory-name rows as the converter writes them; TerritoryNames turns one
// language's rows into its table on first use.
namespace orvo::territory_data {

// One territory's names as offsets into its language's texts: the tables then need no
// relocation when the library loads, so they stay in shared read-only pages.
struct Row {
    char code[4];               // "DE", "419"
    std::uint32_t name;         // UTF-8, never empty
    std::uint32_t shortName;    // kNone when the language has no short form
    std::uint32_t variantName;  // kNone when the language has no variant form
};

inline constexpr std::uint32_t kNone = UINT32_MAX;

struct Table {
    const char *key;    // interface language key ("zh" Traditional, "zh_SG" Simplified)
    const char *texts;  // the texts the rows point into, each ended by a NUL
    const Row *rows;
    std::size_t size;
};

// The 27 languages in the order of their keys.
std::span<const Table> tables();

}  // namespace orvo::territory_data
