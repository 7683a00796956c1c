/*
 * Parses JSON text from outside the program under a size and a depth limit. The cheap checks run
 * first, and each refusal is a FormatError.
 */
#include "app/service/outside_json.h"

#include <nlohmann/json.hpp>

namespace orvo {

FormatError::FormatError(const QString &message)
    : std::runtime_error(QStringLiteral("FormatException: %1").arg(message).toStdString()) {}

// Counts brackets without parsing: [{"a":"["}] gives 2, since brackets inside strings are skipped.
int jsonNestingDepth(QByteArrayView text, int stopAbove) {
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            // The character after a backslash is passed over, so \" does not end the string.
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
            continue;
        }
        switch (c) {
        case '"': inString = true; break;
        case '[':
        case '{':
            if (++depth > deepest) {
                deepest = depth;
                // One level too many settles the answer, so the rest is not scanned.
                if (deepest > stopAbove) return deepest;
            }
            break;
        case ']':
        case '}':
            // A stray closing bracket must not push the depth below zero and hide later nesting.
            if (depth > 0) --depth;
            break;
        default: break;
        }
    }
    return deepest;
}

nlohmann::ordered_json parseOutsideJson(QByteArrayView text, JsonLimits limits) {
    if (text.size() > limits.maxBytes)
        throw FormatError(QStringLiteral("JSON text of %1 bytes exceeds the limit of %2 bytes")
                              .arg(text.size())
                              .arg(limits.maxBytes));
    // Checked before parsing: the parser and the value's destructor both recurse.
    if (jsonNestingDepth(text, limits.maxDepth) > limits.maxDepth)
        throw FormatError(QStringLiteral("JSON nesting deeper than %1 levels").arg(limits.maxDepth));
    // With exceptions off, malformed text comes back as a discarded value.
    auto value = nlohmann::ordered_json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded()) throw FormatError(QStringLiteral("Invalid JSON text"));
    return value;
}

}  // namespace orvo
