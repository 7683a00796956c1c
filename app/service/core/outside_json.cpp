#include "app/service/core/outside_json.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orvo {

namespace {

using ojson = nlohmann::ordered_json;

// Builds the document as the library's own parser would (members in their order, a
// repeated key keeps its first place and takes the last value), but finds repeated keys
// of a large object through a hash. The library's ordered object searches its members
// linearly on every insert, so one object with many members took minutes to parse.
// Small objects, nearly all of a real document, are searched directly: a hash of their
// own cost more than the search.
class DocumentBuilder : public nlohmann::json_sax<ojson> {
public:
    DocumentBuilder(ojson &root, int maxDepth) : root_(root), maxDepth_(maxDepth) {}

    bool null() override { return put(ojson(nullptr)); }
    bool boolean(bool v) override { return put(ojson(v)); }
    bool number_integer(number_integer_t v) override { return put(ojson(v)); }
    bool number_unsigned(number_unsigned_t v) override { return put(ojson(v)); }
    bool number_float(number_float_t v, const string_t &) override { return put(ojson(v)); }
    bool string(string_t &v) override { return put(ojson(std::move(v))); }
    bool binary(binary_t &v) override { return put(ojson::binary(std::move(v))); }

    bool start_object(std::size_t) override {
        if (++depth_ > maxDepth_) return false;
        ojson *slot = place(ojson::object());
        frames_.push_back({slot, nullptr});
        return true;
    }
    bool key(string_t &k) override {
        pendingKey_ = std::move(k);
        return true;
    }
    bool end_object() override {
        --depth_;
        frames_.pop_back();
        return true;
    }
    bool start_array(std::size_t) override {
        if (++depth_ > maxDepth_) return false;
        ojson *slot = place(ojson::array());
        frames_.push_back({slot, nullptr});
        return true;
    }
    bool end_array() override {
        --depth_;
        frames_.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) override { return false; }

private:
    using Index = std::unordered_map<std::string, std::size_t>;  // key -> position
    // Members of an object beyond which repeated keys are found through a hash.
    static constexpr std::size_t kDirectSearchMembers = 16;

    struct Frame {
        ojson *container;
        std::unique_ptr<Index> index;  // objects past kDirectSearchMembers members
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
        auto &members = static_cast<std::vector<std::pair<const std::string, ojson>> &>(object);
        if (ojson *slot = findMember(top, members)) {
            *slot = std::move(value);
            return slot;
        }
        if (top.index) top.index->emplace(pendingKey_, members.size());
        // Appended directly: the repeated-key check above already ran.
        members.emplace_back(std::move(pendingKey_), std::move(value));
        return &members.back().second;
    }

    ojson *findMember(Frame &top, std::vector<std::pair<const std::string, ojson>> &members) {
        if (!top.index && members.size() >= kDirectSearchMembers) {
            top.index = std::make_unique<Index>();
            for (std::size_t i = 0; i < members.size(); ++i) top.index->emplace(members[i].first, i);
        }
        if (top.index) {
            const auto found = top.index->find(pendingKey_);
            return found == top.index->end() ? nullptr : &members[found->second].second;
        }
        for (auto &member : members)
            if (member.first == pendingKey_) return &member.second;
        return nullptr;
    }

    ojson &root_;
    const int maxDepth_;
    int depth_ = 0;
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
    // The value's destructor recurses, so the builder stops at the depth cap (the parser
    // itself keeps its levels in a list). A text refused for any reason is then scanned
    // for its depth, so a deep text is named as such whatever else is wrong with it.
    nlohmann::ordered_json value;
    DocumentBuilder builder(value, limits.maxDepth);
    if (!nlohmann::ordered_json::sax_parse(text.begin(), text.end(), &builder)) {
        if (jsonNestingDepth(text, limits.maxDepth) > limits.maxDepth)
            throw FormatError(QStringLiteral("JSON nesting deeper than %1 levels").arg(limits.maxDepth));
        throw FormatError(QStringLiteral("Invalid JSON text"));
    }
    return value;
}

}  // namespace orvo
