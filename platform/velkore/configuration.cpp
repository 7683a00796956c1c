#include "platform/velkore/configuration.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <system_error>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velkore {

namespace {

// Checks a whole JSON text by the rules the JSON library parses by (RFC 8259: UTF-8
// strings without surrogate code points, escapes of surrogates in pairs, finite
// numbers), in one pass and without building anything, and notes where the values of
// the used top-level members lie. Nesting is counted as it goes, so a hostile document
// is refused at the level that is too deep.
class Scanner {
public:
    explicit Scanner(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

    bool document() {
        // The library passes over a byte order mark before the text.
        if (end_ - p_ >= 3 && std::memcmp(p_, "\xEF\xBB\xBF", 3) == 0) p_ += 3;
        space();
        if (!value()) return false;
        space();
        return p_ == end_;
    }

    bool topIsObject() const { return topIsObject_; }
    const std::string &refusal() const { return refusal_; }
    // The used members' values, in the order they come; a repeated one more than once.
    const std::vector<std::pair<std::string, std::string_view>> &members() const { return members_; }

private:
    bool at(char c) const { return p_ < end_ && *p_ == c; }

    void space() {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
    }

    bool value() {
        if (p_ >= end_) return false;
        switch (*p_) {
        case '{': return container('}');
        case '[': return container(']');
        case '"': return string();
        case 't': return word("true");
        case 'f': return word("false");
        case 'n': return word("null");
        default: return number();
        }
    }

    bool word(const char *text) {
        const std::size_t n = std::strlen(text);
        if (std::size_t(end_ - p_) < n || std::memcmp(p_, text, n) != 0) return false;
        p_ += n;
        return true;
    }

    bool container(char close) {
        const bool object = close == '}';
        if (depth_ == 0) topIsObject_ = object;
        if (++depth_ > kMaxConfigurationDepth) {
            refusal_ = "configuration is nested deeper than 64 levels";
            return false;
        }
        const bool top = depth_ == 1;
        ++p_;
        space();
        if (at(close)) {
            ++p_;
            --depth_;
            return true;
        }
        for (;;) {
            std::string_view key;
            if (object) {
                const char *keyStart = p_;
                if (!at('"') || !string()) return false;
                key = std::string_view(keyStart, std::size_t(p_ - keyStart));
                space();
                if (!at(':')) return false;
                ++p_;
                space();
            }
            const char *valueStart = p_;
            if (!value()) return false;
            if (top && object) note(key, std::string_view(valueStart, std::size_t(p_ - valueStart)));
            space();
            if (at(',')) {
                ++p_;
                space();
                continue;
            }
            if (!at(close)) return false;
            ++p_;
            --depth_;
            return true;
        }
    }

    // A top-level member's key, as written (quotes and escapes included), and its value.
    void note(std::string_view key, std::string_view value) {
        std::string name;
        if (key.find('\\') == std::string_view::npos) name.assign(key.substr(1, key.size() - 2));
        else name = Json::parse(key).get<std::string>();  // checked already: it parses
        if (name == kInbounds || name == kTestBlock) members_.emplace_back(std::move(name), value);
    }

    static int hex(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // The code unit of a "\uXXXX" at p_ (past the backslash and 'u'), or -1.
    int unit() {
        if (end_ - p_ < 4) return -1;
        int code = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = hex(p_[i]);
            if (digit < 0) return -1;
            code = code * 16 + digit;
        }
        p_ += 4;
        return code;
    }

    bool escape() {
        if (p_ >= end_) return false;
        const char c = *p_++;
        if (std::strchr("\"\\/bfnrt", c) && c != '\0') return true;
        if (c != 'u') return false;
        const int code = unit();
        if (code < 0 || (code >= 0xDC00 && code <= 0xDFFF)) return false;
        if (code < 0xD800 || code > 0xDBFF) return true;
        // A high surrogate needs its low half right after it.
        if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
        p_ += 2;
        const int low = unit();
        return low >= 0xDC00 && low <= 0xDFFF;
    }

    // One UTF-8 sequence of two bytes or more at p_.
    bool sequence() {
        const auto byte = [this](std::ptrdiff_t i) { return static_cast<unsigned char>(p_[i]); };
        const unsigned char lead = byte(0);
        int length;
        unsigned char low = 0x80, high = 0xBF;  // the second byte's range
        if (lead >= 0xC2 && lead <= 0xDF) length = 2;
        else if (lead == 0xE0) length = 3, low = 0xA0;
        else if (lead == 0xED) length = 3, high = 0x9F;
        else if (lead >= 0xE1 && lead <= 0xEF) length = 3;
        else if (lead == 0xF0) length = 4, low = 0x90;
        else if (lead == 0xF4) length = 4, high = 0x8F;
        else if (lead >= 0xF1 && lead <= 0xF3) length = 4;
        else return false;
        if (end_ - p_ < length || byte(1) < low || byte(1) > high) return false;
        for (int i = 2; i < length; ++i)
            if (byte(i) < 0x80 || byte(i) > 0xBF) return false;
        p_ += length;
        return true;
    }

    // Past the plain ASCII characters of a string, sixteen at a time where the machine
    // can: to the next quote, backslash, control character or non-ASCII byte.
    void plainRun() {
#if defined(__SSE2__)
        const __m128i quote = _mm_set1_epi8('"');
        const __m128i backslash = _mm_set1_epi8('\\');
        const __m128i space = _mm_set1_epi8(0x20);
        for (; end_ - p_ >= 16; p_ += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p_));
            // Signed: bytes from 0x80 up count as below 0x20, with the control characters.
            const __m128i stop = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                                              _mm_cmplt_epi8(v, space));
            if (const int mask = _mm_movemask_epi8(stop)) {
                p_ += __builtin_ctz(unsigned(mask));
                return;
            }
        }
#endif
        while (p_ < end_) {
            const unsigned char c = static_cast<unsigned char>(*p_);
            if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) return;
            ++p_;
        }
    }

    bool string() {
        ++p_;
        while (p_ < end_) {
            plainRun();
            if (p_ >= end_) break;
            const unsigned char c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                ++p_;
                return true;
            }
            if (c == '\\') {
                ++p_;
                if (!escape()) return false;
            } else if (c < 0x20) {
                return false;
            } else if (c < 0x80) {
                ++p_;
            } else if (!sequence()) {
                return false;
            }
        }
        return false;
    }

    static bool digit(char c) { return c >= '0' && c <= '9'; }

    bool number() {
        const char *start = p_;
        if (at('-')) ++p_;
        if (at('0')) {
            ++p_;
        } else if (p_ < end_ && *p_ >= '1' && *p_ <= '9') {
            while (p_ < end_ && digit(*p_)) ++p_;
        } else {
            return false;
        }
        bool integer = true;
        if (at('.')) {
            integer = false;
            ++p_;
            if (p_ >= end_ || !digit(*p_)) return false;
            while (p_ < end_ && digit(*p_)) ++p_;
        }
        if (at('e') || at('E')) {
            integer = false;
            ++p_;
            if (at('+') || at('-')) ++p_;
            if (p_ >= end_ || !digit(*p_)) return false;
            while (p_ < end_ && digit(*p_)) ++p_;
        }
        // An integer of up to 19 characters fits; anything else is read as a double by
        // the library, which refuses one too large for it and reads one too small as 0.
        if (integer && p_ - start <= 19) return true;
        return !tooLarge(start, p_);
    }

    static bool tooLarge(const char *first, const char *last) {
        double value;
        const auto [stop, error] = std::from_chars(first, last, value);
        if (error != std::errc::result_out_of_range) return false;
        return decimalExponent(first, last) > 0;
    }

    // The power of ten of a number's first significant digit, saturated.
    static long long decimalExponent(const char *p, const char *last) {
        if (p < last && *p == '-') ++p;
        long long exponent = -1;
        bool seen = false;
        for (; p < last && digit(*p); ++p) {
            if (*p != '0') seen = true;
            if (seen) ++exponent;
        }
        if (p < last && *p == '.') {
            for (++p; p < last && digit(*p); ++p) {
                if (seen) continue;
                if (*p != '0') seen = true;
                else --exponent;
            }
        }
        long long written = 0;
        if (p < last && (*p == 'e' || *p == 'E')) {
            ++p;
            const bool negative = p < last && *p == '-';
            if (p < last && (*p == '+' || *p == '-')) ++p;
            for (; p < last && digit(*p); ++p) written = std::min(written * 10 + (*p - '0'), 1000000000LL);
            if (negative) written = -written;
        }
        return exponent + written;
    }

    const char *p_;
    const char *end_;
    int depth_ = 0;
    bool topIsObject_ = false;
    std::string refusal_;
    std::vector<std::pair<std::string, std::string_view>> members_;
};

}  // namespace

ReadConfiguration readConfiguration(const char *text) {
    if (!text) return {std::nullopt, "configuration is missing"};
    return readConfiguration(std::string_view(text, std::strlen(text)));
}

ReadConfiguration readConfiguration(std::string_view text) {
    if (text.size() > kMaxConfigurationBytes) return {std::nullopt, "configuration is larger than 16 MiB"};
    Scanner scanner(text);
    const bool valid = scanner.document();
    if (!scanner.refusal().empty()) return {std::nullopt, scanner.refusal()};
    if (!valid) return {std::nullopt, "configuration is not valid JSON"};
    if (!scanner.topIsObject()) return {std::nullopt, "configuration is not a JSON object"};
    Json used = Json::object();
    // Checked and no deeper than the limit: these parse. A repeated member: the last counts.
    for (const auto &[name, value] : scanner.members()) used[name] = Json::parse(value);
    return {std::move(used), {}};
}

}  // namespace velkore
