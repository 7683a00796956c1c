#include "platform/velkore/configuration.h"

#include <cstring>
#include <utility>
#include <vector>

namespace velkore {

namespace {

// Receives the parser's events for the whole document and builds only the used
// top-level members. Nesting is counted here, so a hostile document is refused at the
// level that is too deep, before anything is built from it.
class UsedMembers {
public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    bool null() { return put(Json(nullptr)); }
    bool boolean(bool value) { return put(Json(value)); }
    bool number_integer(number_integer_t value) { return put(Json(value)); }
    bool number_unsigned(number_unsigned_t value) { return put(Json(value)); }
    bool number_float(number_float_t value, const string_t &) { return put(Json(value)); }
    bool string(string_t &value) { return put(Json(std::move(value))); }
    bool binary(binary_t &) { return true; }  // JSON text has none

    bool start_object(std::size_t) { return open(Json::object()); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(string_t &name) {
        if (!building_.empty()) {
            keys_.back() = std::move(name);
        } else if (depth_ == 1) {
            keep_ = name == kInbounds || name == kTestBlock;
            if (keep_) memberName_ = std::move(name);
        }
        return true;
    }

    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) { return false; }

    bool topIsObject() const { return topIsObject_; }
    const std::string &refusal() const { return refusal_; }
    Json takeUsed() { return std::move(used_); }

private:
    // A value at the current place: inside a used member, or a used member itself.
    bool building() const { return !building_.empty() || (depth_ == 1 && keep_); }

    Json *place(Json value) {
        if (building_.empty()) {
            Json &slot = used_[memberName_];  // a repeated member: the last one counts
            slot = std::move(value);
            return &slot;
        }
        Json &container = *building_.back();
        if (container.is_array()) {
            container.push_back(std::move(value));
            return &container.back();
        }
        Json &slot = container[keys_.back()];
        slot = std::move(value);
        return &slot;
    }

    bool put(Json value) {
        if (building()) place(std::move(value));
        return true;
    }

    bool open(Json container) {
        if (depth_ == 0) topIsObject_ = container.is_object();
        const bool build = depth_ > 0 && building();
        if (++depth_ > kMaxConfigurationDepth) {
            refusal_ = "configuration is nested deeper than 64 levels";
            return false;
        }
        // The parent is never touched while a child is open: the pointer stays good.
        if (build) {
            building_.push_back(place(std::move(container)));
            keys_.emplace_back();
        }
        return true;
    }

    bool close() {
        if (!building_.empty()) {
            building_.pop_back();
            keys_.pop_back();
        }
        --depth_;
        return true;
    }

    int depth_ = 0;
    bool topIsObject_ = false;
    bool keep_ = false;
    std::string memberName_;
    std::vector<Json *> building_;
    std::vector<std::string> keys_;
    std::string refusal_;
    Json used_ = Json::object();
};

}  // namespace

ReadConfiguration readConfiguration(const char *text) {
    if (!text) return {std::nullopt, "configuration is missing"};
    return readConfiguration(std::string_view(text, std::strlen(text)));
}

ReadConfiguration readConfiguration(std::string_view text) {
    if (text.size() > kMaxConfigurationBytes) return {std::nullopt, "configuration is larger than 16 MiB"};
    UsedMembers members;
    const bool parsed = Json::sax_parse(text.data(), text.data() + text.size(), &members);
    if (!members.refusal().empty()) return {std::nullopt, members.refusal()};
    if (!parsed) return {std::nullopt, "configuration is not valid JSON"};
    if (!members.topIsObject()) return {std::nullopt, "configuration is not a JSON object"};
    return {members.takeUsed(), {}};
}

}  // namespace velkore
