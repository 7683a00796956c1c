#include "app/service/core/outside_json.h"

#include <nlohmann/json.hpp>

#include <array>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orvo {

namespace {

using ojson = nlohmann::ordered_json;

// Reads JSON text into the document the library's own parser builds from it, and
// refuses exactly the texts it refuses: RFC 8259 JSON in strict UTF-8 (no overlong forms,
// no surrogates, nothing past U+10FFFF; a lone or reversed \u surrogate refused), a UTF-8
// byte-order mark allowed before the text, a NUL byte after it ending it, integers as signed (negative) or unsigned,
// any other number as a double, and one out of a double's range refused. Members keep
// their order; a repeated key keeps its first place and takes the last value.
//
// The library's lexer goes character by character through a copy of each token kept for
// its error texts, which made reading a large configuration cost most of its
// preparation. Here a string's run of plain characters is taken in one piece.
// The members of the open containers wait on one stack and each container is made at
// its end, at its final size: the ordered object grows member by member, and since its
// keys are const, every growth copies the members already there, values and all.
// Repeated keys of a large object are found through a hash (the ordered object searches
// linearly, so one object with many members took minutes); small objects, nearly all of
// a real document, are searched directly.
//
// The reader recurses once per level; it refuses a container past the depth cap before
// entering it, so its depth stays within the cap.
class DocumentReader {
public:
    DocumentReader(QByteArrayView text, int maxDepth)
        : p_(reinterpret_cast<const unsigned char *>(text.data())), end_(p_ + text.size()), maxDepth_(maxDepth) {}

    bool read(ojson &root) {
        // The byte-order mark, and only at the very start.
        if (p_ != end_ && *p_ == 0xef) {
            if (end_ - p_ < 3 || p_[1] != 0xbb || p_[2] != 0xbf) return false;
            p_ += 3;
        }
        skipSpace();
        if (!value(root)) return false;
        skipSpace();
        // The library takes a NUL byte for the end of the text (for C strings), so what
        // follows one after the value goes unread, as it always has.
        return p_ == end_ || *p_ == 0;
    }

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

    // Characters that stand for themselves inside a string: printable ASCII but the quote
    // and the backslash.
    static constexpr std::array<bool, 256> kPlain = [] {
        std::array<bool, 256> plain{};
        for (int c = 0x20; c < 0x80; ++c) plain[std::size_t(c)] = c != '"' && c != '\\';
        return plain;
    }();

    static bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
    static bool isTail(unsigned char c) { return c >= 0x80 && c <= 0xbf; }

    void skipSpace() {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
    }

    bool value(ojson &out) {
        if (p_ == end_) return false;
        switch (*p_) {
        case '{': return object(out);
        case '[': return array(out);
        case '"':
            out = ojson(ojson::value_t::string);
            return string(out.get_ref<std::string &>());
        case 't':
            out = true;
            return word("true");
        case 'f':
            out = false;
            return word("false");
        case 'n':
            out = nullptr;
            return word("null");
        default: return number(out);
        }
    }

    bool word(std::string_view text) {
        if (std::size_t(end_ - p_) < text.size() || std::memcmp(p_, text.data(), text.size()) != 0) return false;
        p_ += text.size();
        return true;
    }

    bool object(ojson &out) {
        if (++depth_ > maxDepth_) return false;
        ++p_;
        const std::size_t start = pending_.size();
        std::unique_ptr<Index> index;
        skipSpace();
        if (p_ != end_ && *p_ == '}') {
            ++p_;
        } else {
            for (;;) {
                skipSpace();
                if (p_ == end_ || *p_ != '"') return false;
                std::string key;
                if (!string(key)) return false;
                skipSpace();
                if (p_ == end_ || *p_ != ':') return false;
                ++p_;
                skipSpace();
                ojson member;
                if (!value(member)) return false;
                // Looked up after the value: reading it may have moved the stack.
                if (ojson *slot = find(start, index, key)) {
                    *slot = std::move(member);
                } else {
                    if (index) index->emplace(key, pending_.size());
                    pending_.emplace_back(std::move(key), std::move(member));
                }
                skipSpace();
                if (p_ == end_) return false;
                if (*p_ == ',') {
                    ++p_;
                    continue;
                }
                if (*p_ != '}') return false;
                ++p_;
                break;
            }
        }
        out = ojson(ojson::value_t::object);
        auto &members = static_cast<Members &>(out.get_ref<ojson::object_t &>());
        members.reserve(pending_.size() - start);
        for (std::size_t i = start; i < pending_.size(); ++i)
            members.emplace_back(std::move(pending_[i].key), std::move(pending_[i].value));
        pending_.erase(pending_.begin() + std::ptrdiff_t(start), pending_.end());
        --depth_;
        return true;
    }

    ojson *find(std::size_t start, std::unique_ptr<Index> &index, const std::string &key) {
        if (!index && pending_.size() - start >= kDirectSearchMembers) {
            index = std::make_unique<Index>();
            for (std::size_t i = start; i < pending_.size(); ++i) index->emplace(pending_[i].key, i);
        }
        if (index) {
            const auto found = index->find(key);
            return found == index->end() ? nullptr : &pending_[found->second].value;
        }
        for (std::size_t i = start; i < pending_.size(); ++i)
            if (pending_[i].key == key) return &pending_[i].value;
        return nullptr;
    }

    bool array(ojson &out) {
        if (++depth_ > maxDepth_) return false;
        ++p_;
        const std::size_t start = pending_.size();
        skipSpace();
        if (p_ != end_ && *p_ == ']') {
            ++p_;
        } else {
            for (;;) {
                skipSpace();
                ojson element;
                if (!value(element)) return false;
                pending_.emplace_back(std::string(), std::move(element));
                skipSpace();
                if (p_ == end_) return false;
                if (*p_ == ',') {
                    ++p_;
                    continue;
                }
                if (*p_ != ']') return false;
                ++p_;
                break;
            }
        }
        out = ojson(ojson::value_t::array);
        auto &elements = out.get_ref<ojson::array_t &>();
        elements.reserve(pending_.size() - start);
        for (std::size_t i = start; i < pending_.size(); ++i) elements.push_back(std::move(pending_[i].value));
        pending_.erase(pending_.begin() + std::ptrdiff_t(start), pending_.end());
        --depth_;
        return true;
    }

    // Reads the string at the opening quote, appending its text to out.
    bool string(std::string &out) {
        ++p_;
        const unsigned char *run = p_;
        for (;;) {
            while (p_ != end_ && kPlain[*p_]) ++p_;
            if (p_ == end_) return false;
            const unsigned char c = *p_;
            if (c == '"') {
                out.append(reinterpret_cast<const char *>(run), std::size_t(p_ - run));
                ++p_;
                return true;
            }
            if (c == '\\') {
                out.append(reinterpret_cast<const char *>(run), std::size_t(p_ - run));
                if (!escape(out)) return false;
                run = p_;
                continue;
            }
            if (c < 0x80) return false;  // a control character
            // Valid UTF-8 stays in the run as it is.
            if (!utf8Sequence()) return false;
        }
    }

    // Steps over one multi-byte UTF-8 sequence, refusing every malformed one.
    bool utf8Sequence() {
        const unsigned char c = *p_;
        const std::size_t left = std::size_t(end_ - p_);
        if (c >= 0xc2 && c <= 0xdf) {
            if (left < 2 || !isTail(p_[1])) return false;
            p_ += 2;
            return true;
        }
        if (c >= 0xe0 && c <= 0xef) {
            if (left < 3) return false;
            const unsigned char lo = c == 0xe0 ? 0xa0 : 0x80;
            const unsigned char hi = c == 0xed ? 0x9f : 0xbf;
            if (p_[1] < lo || p_[1] > hi || !isTail(p_[2])) return false;
            p_ += 3;
            return true;
        }
        if (c >= 0xf0 && c <= 0xf4) {
            if (left < 4) return false;
            const unsigned char lo = c == 0xf0 ? 0x90 : 0x80;
            const unsigned char hi = c == 0xf4 ? 0x8f : 0xbf;
            if (p_[1] < lo || p_[1] > hi || !isTail(p_[2]) || !isTail(p_[3])) return false;
            p_ += 4;
            return true;
        }
        return false;
    }

    // Four hex digits after "\u"; -1 when they are not.
    int hex4() {
        if (end_ - p_ < 4) return -1;
        int value = 0;
        for (int i = 0; i < 4; ++i) {
            const unsigned char c = *p_++;
            int digit;
            if (c >= '0' && c <= '9') digit = c - '0';
            else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
            else return -1;
            value = value * 16 + digit;
        }
        return value;
    }

    // Reads the escape at the backslash, appending what it stands for.
    bool escape(std::string &out) {
        ++p_;
        if (p_ == end_) return false;
        const unsigned char c = *p_++;
        switch (c) {
        case '"': out += '"'; return true;
        case '\\': out += '\\'; return true;
        case '/': out += '/'; return true;
        case 'b': out += '\b'; return true;
        case 'f': out += '\f'; return true;
        case 'n': out += '\n'; return true;
        case 'r': out += '\r'; return true;
        case 't': out += '\t'; return true;
        case 'u': break;
        default: return false;
        }
        int code = hex4();
        if (code < 0) return false;
        if (code >= 0xdc00 && code <= 0xdfff) return false;  // a low surrogate first
        if (code >= 0xd800 && code <= 0xdbff) {
            if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
            p_ += 2;
            const int low = hex4();
            if (low < 0xdc00 || low > 0xdfff) return false;
            code = 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00);
        }
        appendUtf8(out, char32_t(code));
        return true;
    }

    static void appendUtf8(std::string &out, char32_t code) {
        if (code < 0x80) {
            out += char(code);
        } else if (code < 0x800) {
            out += char(0xc0 | (code >> 6));
            out += char(0x80 | (code & 0x3f));
        } else if (code < 0x10000) {
            out += char(0xe0 | (code >> 12));
            out += char(0x80 | ((code >> 6) & 0x3f));
            out += char(0x80 | (code & 0x3f));
        } else {
            out += char(0xf0 | (code >> 18));
            out += char(0x80 | ((code >> 12) & 0x3f));
            out += char(0x80 | ((code >> 6) & 0x3f));
            out += char(0x80 | (code & 0x3f));
        }
    }

    bool number(ojson &out) {
        const unsigned char *start = p_;
        const bool negative = *p_ == '-';
        if (negative) ++p_;
        if (p_ == end_ || !isDigit(*p_)) return false;
        // Leading zeros end the number at the zero; what follows is refused by the caller.
        if (*p_ == '0')
            ++p_;
        else
            while (p_ != end_ && isDigit(*p_)) ++p_;
        const unsigned char *integerEnd = p_;
        bool fraction = false;
        if (p_ != end_ && *p_ == '.') {
            ++p_;
            if (p_ == end_ || !isDigit(*p_)) return false;
            while (p_ != end_ && isDigit(*p_)) ++p_;
            fraction = true;
        }
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            ++p_;
            if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            if (p_ == end_ || !isDigit(*p_)) return false;
            while (p_ != end_ && isDigit(*p_)) ++p_;
            fraction = true;
        }
        if (!fraction) {
            // An integer that its type holds; a larger one becomes a double, as in the library.
            std::uint64_t magnitude = 0;
            bool fits = true;
            for (const unsigned char *d = start + (negative ? 1 : 0); d != integerEnd; ++d) {
                const unsigned digit = *d - '0';
                if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
                    fits = false;
                    break;
                }
                magnitude = magnitude * 10 + digit;
            }
            if (fits && !negative) {
                out = ojson(ojson::number_unsigned_t(magnitude));
                return true;
            }
            if (fits && magnitude <= std::uint64_t(std::numeric_limits<std::int64_t>::max()) + 1) {
                out = ojson(ojson::number_integer_t(magnitude == 0 ? 0 : -std::int64_t(magnitude - 1) - 1));
                return true;
            }
        }
        // The C library's reading in the C locale, which is the library's (it swaps in the
        // locale's decimal point); a number that does not fit a double is refused.
        static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
        const std::string text(reinterpret_cast<const char *>(start), std::size_t(p_ - start));
        const double value = strtod_l(text.c_str(), nullptr, cLocale);
        if (!std::isfinite(value)) return false;
        out = ojson(value);
        return true;
    }

    const unsigned char *p_;
    const unsigned char *const end_;
    const int maxDepth_;
    int depth_ = 0;
    std::vector<Pending> pending_;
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
    DocumentReader reader(text, limits.maxDepth);
    if (!reader.read(value)) {
        if (jsonNestingDepth(text, limits.maxDepth) > limits.maxDepth)
            throw FormatError(QStringLiteral("JSON nesting deeper than %1 levels").arg(limits.maxDepth));
        throw FormatError(QStringLiteral("Invalid JSON text"));
    }
    return value;
}

}  // namespace orvo
