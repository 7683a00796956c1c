#pragma once

#include <span>

// Deprecated language and region codes with their preferred replacements, as the
// IANA Language Subtag Registry lists them (tools/language_subtag_aliases.py).
namespace orvo::locale_aliases {

struct Alias {
    const char *code;       // the deprecated code
    const char *preferred;  // its replacement
};

// Both sorted by code.
std::span<const Alias> languages();
std::span<const Alias> regions();

}  // namespace orvo::locale_aliases
