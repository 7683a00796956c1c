#pragma once

#include <QtCore/QByteArrayView>
#include <QtCore/QString>

#include <nlohmann/json_fwd.hpp>

#include <stdexcept>

namespace orvo {

// Input that is not what it should be: bad JSON, a value of the wrong type, a body too
// deep or too large. Its text begins with "FormatException: ", which is what the user
// error texts look for.
class FormatError : public std::runtime_error {
public:
    explicit FormatError(const QString &message);
};

// Caps applied to JSON from outside (API bodies, configurations, files, frames) before
// anything walks or writes it.
struct JsonLimits {
    int maxDepth = 64;
    qsizetype maxBytes = 16 * 1024 * 1024;

    static JsonLimits apiBody() { return {}; }
    static JsonLimits frame() { return {64, 1024 * 1024}; }
};

// Parses outside JSON (strict UTF-8) within the limits; throws FormatError otherwise.
nlohmann::ordered_json parseOutsideJson(QByteArrayView text, JsonLimits limits = {});

// Frees a document bottom-up and leaves null in its place. The library's destructor
// first moves every value of a container onto a stack of its own, as it cannot know how
// deep a document goes; one read within the depth cap is freed directly, which for a
// large configuration is a good part of the work done on it. Whatever lies deeper than
// the cap is left to the destructor.
void releaseDocument(nlohmann::ordered_json &document);

// Nesting depth of JSON text (arrays and objects), read without parsing; stops counting
// once it passes stopAbove.
int jsonNestingDepth(QByteArrayView text, int stopAbove);

}  // namespace orvo
