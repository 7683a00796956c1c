// libFuzzer entry for the outside-JSON reader against the library's own parser: within
// the depth cap both accept the same texts, and an accepted text gives the same document
// (members in their order, every number of the same kind and value). A refused text
// that goes past the cap is refused for its depth. Besides that, crashes, leaks and
// undefined behaviour.

#include "app/service/core/outside_json.h"
#include "tests/fuzz/broken_promise.h"
#include "tests/support/same_document.h"

#include <QtCore/QByteArrayView>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

using namespace orvo;
using json = nlohmann::ordered_json;

namespace {

using orvo::fuzz::expect;

using test::sameDocument;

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
