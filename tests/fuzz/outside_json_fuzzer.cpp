// libFuzzer entry for the outside-JSON reader against the library's own parser: within
// the depth cap both accept the same texts, and an accepted text gives the same document
// (members in their order, every number of the same kind and value). A refused text
// that goes past the cap is refused for its depth. Besides that, crashes, leaks and
// undefined behaviour.

#include "app/service/core/outside_json.h"

#include <QtCore/QByteArrayView>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

using namespace orvo;
using json = nlohmann::ordered_json;

namespace {

void expect(bool condition, const char *what) {
    if (condition) return;
    std::fprintf(stderr, "broken promise: %s\n", what);
    std::abort();
}

// Equality takes 0 and -0, or 1 and 1.0, for one another: the kinds are compared too.
bool sameDocument(const json &a, const json &b) {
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QByteArrayView text(reinterpret_cast<const char *>(data), qsizetype(size));
    std::optional<json> ours;
    std::string refusal;
    try {
        ours = parseOutsideJson(text);
    } catch (const FormatError &e) {
        refusal = e.what();
    }
    const int limit = JsonLimits().maxDepth;
    // What follows a NUL after the value goes unread, deep or not.
    if (!ours && jsonNestingDepth(text, limit) > limit) {
        expect(refusal.find("nesting deeper") != std::string::npos, "a text past the depth cap was not refused as such");
        return 0;
    }
    std::optional<json> library;
    try {
        library = json::parse(data, data + size);
    } catch (const json::exception &) {
    }
    expect(ours.has_value() == library.has_value(), "the reader and the library disagree on accepting a text");
    if (ours) expect(sameDocument(*ours, *library), "the reader built another document than the library");
    return 0;
}
