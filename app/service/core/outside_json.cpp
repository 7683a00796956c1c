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
// repeated key keeps its first place and takes the last value), with two differences
// that matter for large documents. The members of the open containers wait on one
// stack and each container is made at its end, at its final size: the library's ordered
// object grows member by member, and since its keys are const, every growth copies the
// members already there, values and all. And repeated keys of a large object are found
// through a hash: the ordered object searches its members linearly, so one object with
// many members took minutes to parse. Small objects, nearly all of a real document, are
// searched directly: a hash of their own cost more than the search.
class DocumentBuilder final : public nlohmann::json_sax<ojson> {
public:
    DocumentBuilder(ojson &root, int maxDepth) : root_(root), maxDepth_(maxDepth) {}

    bool null() override { return put(ojson(nullptr)); }
    bool boolean(bool v) override { return put(ojson(v)); }
    bool number_integer(number_integer_t v) override { return put(ojson(v)); }
    bool number_unsigned(number_unsigned_t v) override { return put(ojson(v)); }
    bool number_float(number_float_t v, const string_t &) override { return put(ojson(v)); }
    bool string(string_t &v) override { return put(ojson(std::move(v))); }
    bool binary(binary_t &v) override { return put(ojson::binary(std::move(v))); }

    bool start_object(std::size_t) override { return open(true); }
    bool key(string_t &k) override {
        pendingKey_ = std::move(k);
        return true;
    }
    bool end_object() override {
        Frame frame = close();
        ojson object(ojson::value_t::object);
        auto &members = static_cast<Members &>(object.get_ref<ojson::object_t &>());
        members.reserve(pending_.size() - frame.start);
        for (std::size_t i = frame.start; i < pending_.size(); ++i)
            members.emplace_back(std::move(pending_[i].key), std::move(pending_[i].value));
        pending_.erase(pending_.begin() + std::ptrdiff_t(frame.start), pending_.end());
        pendingKey_ = std::move(frame.key);
        return put(std::move(object));
    }
    bool start_array(std::size_t) override { return open(false); }
    bool end_array() override {
        Frame frame = close();
        ojson array(ojson::value_t::array);
        auto &elements = array.get_ref<ojson::array_t &>();
        elements.reserve(pending_.size() - frame.start);
        for (std::size_t i = frame.start; i < pending_.size(); ++i) elements.push_back(std::move(pending_[i].value));
        pending_.erase(pending_.begin() + std::ptrdiff_t(frame.start), pending_.end());
        pendingKey_ = std::move(frame.key);
        return put(std::move(array));
    }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) override { return false; }

private:
    using Members = std::vector<std::pair<const std::string, ojson>>;
    using Index = std::unordered_map<std::string, std::size_t>;  // key -> position on the stack
    // Members of an object beyond which repeated keys are found through a hash.
    static constexpr std::size_t kDirectSearchMembers = 16;

    // A member of an open object (with its key) or an element of an open array.
    struct Pending {
        Pending(std::string &&k, ojson &&v) noexcept : key(std::move(k)), value(std::move(v)) {}
        std::string key;
        ojson value;
    };
    struct Frame {
        std::size_t start;             // its first member on the stack
        bool object;
        std::string key;               // its own key, when its container is an object
        std::unique_ptr<Index> index;  // objects past kDirectSearchMembers members
    };

    bool open(bool object) {
        if (++depth_ > maxDepth_) return false;
        frames_.push_back({pending_.size(), object, std::move(pendingKey_), nullptr});
        return true;
    }

    Frame close() {
        --depth_;
        Frame frame = std::move(frames_.back());
        frames_.pop_back();
        return frame;
    }

    // Stores the value where the parse stands.
    bool put(ojson &&value) {
        if (frames_.empty()) {
            root_ = std::move(value);
            return true;
        }
        Frame &top = frames_.back();
        if (!top.object) {
            pending_.emplace_back(std::string(), std::move(value));
            return true;
        }
        if (ojson *slot = findMember(top)) {
            *slot = std::move(value);
            return true;
        }
        if (top.index) top.index->emplace(pendingKey_, pending_.size());
        pending_.emplace_back(std::move(pendingKey_), std::move(value));
        return true;
    }

    ojson *findMember(Frame &top) {
        const std::size_t count = pending_.size() - top.start;
        if (!top.index && count >= kDirectSearchMembers) {
            top.index = std::make_unique<Index>();
            for (std::size_t i = top.start; i < pending_.size(); ++i) top.index->emplace(pending_[i].key, i);
        }
        if (top.index) {
            const auto found = top.index->find(pendingKey_);
            return found == top.index->end() ? nullptr : &pending_[found->second].value;
        }
        for (std::size_t i = top.start; i < pending_.size(); ++i)
            if (pending_[i].key == pendingKey_) return &pending_[i].value;
        return nullptr;
    }

    ojson &root_;
    const int maxDepth_;
    int depth_ = 0;
    std::vector<Frame> frames_;
    std::vector<Pending> pending_;
    std::string pendingKey_;
};

void releaseChildren(ojson &value, int depth) {
    if (depth > JsonLimits().maxDepth) return;
    if (value.is_object()) {
        auto &members = value.get_ref<ojson::object_t &>();
        for (auto &member : members)
            if (member.second.is_structured()) releaseChildren(member.second, depth + 1);
        members.clear();
    } else if (value.is_array()) {
        auto &elements = value.get_ref<ojson::array_t &>();
        for (auto &element : elements)
            if (element.is_structured()) releaseChildren(element, depth + 1);
        elements.clear();
    }
}

}  // namespace

void releaseDocument(nlohmann::ordered_json &document) {
    releaseChildren(document, 1);
    document = nullptr;
}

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
