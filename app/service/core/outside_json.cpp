#include "app/service/core/outside_json.h"

#include <nlohmann/json.hpp>

#include <string_view>
#include <unordered_map>
#include <vector>

namespace orvo {

namespace {

using ojson = nlohmann::ordered_json;

// Builds the document as the library's own parser would (members in their order, a
// repeated key keeps its first place and takes the last value), but finds repeated keys
// through a hash per open object. The library's ordered object searches its members
// linearly on every insert, so one object with many members took minutes to parse.
class DocumentBuilder : public nlohmann::json_sax<ojson> {
public:
    explicit DocumentBuilder(ojson &root) : root_(root) {}

    bool null() override { return put(ojson(nullptr)); }
    bool boolean(bool v) override { return put(ojson(v)); }
    bool number_integer(number_integer_t v) override { return put(ojson(v)); }
    bool number_unsigned(number_unsigned_t v) override { return put(ojson(v)); }
    bool number_float(number_float_t v, const string_t &) override { return put(ojson(v)); }
    bool string(string_t &v) override { return put(ojson(std::move(v))); }
    bool binary(binary_t &v) override { return put(ojson::binary(std::move(v))); }

    bool start_object(std::size_t) override {
        ojson *slot = place(ojson::object());
        frames_.push_back({slot, {}, {}});
        return true;
    }
    bool key(string_t &k) override {
        pendingKey_ = std::move(k);
        return true;
    }
    bool end_object() override {
        frames_.pop_back();
        return true;
    }
    bool start_array(std::size_t) override {
        ojson *slot = place(ojson::array());
        frames_.push_back({slot, {}, {}});
        return true;
    }
    bool end_array() override {
        frames_.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) override { return false; }

private:
    struct Frame {
        ojson *container;
        std::unordered_map<std::string, std::size_t> index;  // objects: key -> position
        std::string unused;
    };

    bool put(ojson &&value) {
        place(std::move(value));
        return true;
    }

    // Stores the value where the parse stands and answers where it now lives.
    ojson *place(ojson &&value) {
        if (frames_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        Frame &top = frames_.back();
        if (top.container->is_array()) {
            auto &array = top.container->get_ref<ojson::array_t &>();
            array.push_back(std::move(value));
            return &array.back();
        }
        auto &object = top.container->get_ref<ojson::object_t &>();
        const auto found = top.index.find(pendingKey_);
        if (found != top.index.end()) {
            ojson &slot = (object.begin() + found->second)->second;
            slot = std::move(value);
            return &slot;
        }
        top.index.emplace(pendingKey_, object.size());
        // Appended directly: the repeated-key check above already ran.
        auto &members = static_cast<std::vector<std::pair<const std::string, ojson>> &>(object);
        members.emplace_back(std::move(pendingKey_), std::move(value));
        return &members.back().second;
    }

    ojson &root_;
    std::vector<Frame> frames_;
    std::string pendingKey_;
};

}  // namespace

FormatError::FormatError(const QString &message)
    : std::runtime_error(QStringLiteral("FormatException: %1").arg(message).toStdString()) {}

int jsonNestingDepth(QByteArrayView text, int stopAbove) {
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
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
                if (deepest > stopAbove) return deepest;
            }
            break;
        case ']':
        case '}':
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
    nlohmann::ordered_json value;
    DocumentBuilder builder(value);
    if (!nlohmann::ordered_json::sax_parse(text.begin(), text.end(), &builder))
        throw FormatError(QStringLiteral("Invalid JSON text"));
    return value;
}

}  // namespace orvo
