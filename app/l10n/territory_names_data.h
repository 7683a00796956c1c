#pragma once

#include <cstddef>
#include <span>

// Raw territory-name rows as the converter writes them; TerritoryNames turns one
// language's rows into its table on first use.
namespace orvo::territory_data {

struct Row {
    const char *code;
    const char *name;         // UTF-8, never empty
    const char *shortName;    // nullptr when the language has no short form
    const char *variantName;  // nullptr when the language has no variant form
};

struct Table {
    const char *key;  // interface language key ("zh" Traditional, "zh_SG" Simplified)
    const Row *rows;
    std::size_t size;
};

// The 27 languages in the order of their keys.
std::span<const Table> tables();

}  // namespace orvo::territory_data
