#include "platform/netext/json_text.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orvo::platform::netext {

namespace {

// The text is taken 64 bytes at a time, each byte one bit of a mask: a configuration
// has a quote every few characters, and a loop that stops at each of them costs more
// than all the rest of the work.
constexpr int kChunk = 64;
// Runs between the bytes that matter are copied 16 bytes at a time, reading and writing
// up to this much past them: every chunk has that much readable behind it, and every
// output buffer that much room.
constexpr int kSlack = 16;

using Mask = std::uint64_t;

struct Masks {
    Mask quote = 0;
    Mask backslash = 0;
    Mask control = 0;  // below 0x20
};

Masks masksOf(const char *p) {
    Masks m;
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i lastControl = _mm_set1_epi8(0x1f);
    for (int k = 0; k < 4; ++k) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * k));
        const auto bits = [k](__m128i hit) { return Mask(std::uint16_t(_mm_movemask_epi8(hit))) << (16 * k); };
        m.quote |= bits(_mm_cmpeq_epi8(v, quote));
        m.backslash |= bits(_mm_cmpeq_epi8(v, backslash));
        m.control |= bits(_mm_cmpeq_epi8(_mm_min_epu8(v, lastControl), v));
    }
#else
    for (int i = 0; i < kChunk; ++i) {
        const unsigned char c = static_cast<unsigned char>(p[i]);
        const Mask bit = Mask(1) << i;
        if (c == '"') m.quote |= bit;
        else if (c == '\\') m.backslash |= bit;
        else if (c < 0x20) m.control |= bit;
    }
#endif
    return m;
}

// Walks a text chunk by chunk: `visit(chunk, length, masks)`, false to stop. The end of
// the text is copied into a buffer filled with 'x' first, so every chunk visited has
// kSlack readable bytes behind it and its mask bits past `length` are plain letters.
template <typename Visit>
void forEachChunk(const char *begin, const char *end, Visit visit) {
    const char *p = begin;
    for (; end - p >= kChunk + kSlack; p += kChunk)
        if (!visit(p, kChunk, masksOf(p))) return;
    char rest[2 * kChunk + kSlack];
    std::memset(rest, 'x', sizeof rest);
    if (end > p) std::memcpy(rest, p, std::size_t(end - p));  // an empty text has no pointer
    for (int at = 0; at < end - p; at += kChunk)
        if (!visit(rest + at, int(std::min<qsizetype>(kChunk, end - p - at)), masksOf(rest + at))) return;
}

// Copies n <= kChunk bytes in steps of 16, reading and writing up to kSlack past them.
inline char *copyRun(char *out, const char *from, int n) {
    std::memcpy(out, from, 16);  // most runs are short: no branch for them
    for (int k = 16; k < n; k += 16) std::memcpy(out + k, from + k, 16);
    return out + n;
}

// Which characters of a chunk are escaped (they follow an escaping backslash) and which
// backslashes escape; `carry` says whether the chunk's first character is escaped, and
// takes the same for the next chunk. A run of backslashes pairs up from its start.
struct Escapes {
    Mask escaped;
    Mask escape;
};

Escapes escapesOf(Mask backslash, Mask &carry) {
    constexpr Mask kOddBits = 0xAAAAAAAAAAAAAAAAull;
    if (!backslash) {
        const Escapes out{carry, 0};
        carry = 0;
        return out;
    }
    const Mask potential = backslash & ~carry;
    // Runs that start on an even bit end with their code on an odd one, and the other way
    // round: the subtraction carries through each run and marks where it ends.
    const Mask codes = (((potential << 1) | kOddBits) - potential) ^ kOddBits;
    const Escapes out{codes ^ (backslash | carry), codes & backslash};
    carry = out.escape >> 63;
    return out;
}

char shortEscape(unsigned char c) {
    switch (c) {
    case '"': return '"';
    case '\\': return '\\';
    case '\b': return 'b';
    case '\f': return 'f';
    case '\n': return 'n';
    case '\r': return 'r';
    case '\t': return 't';
    default: return 0;
    }
}

// What the letter of a short escape stands for; 0 for any other character.
char unescaped(char letter) {
    switch (letter) {
    case '"': return '"';
    case '\\': return '\\';
    case '/': return '/';
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    default: return 0;
    }
}

int lowest(Mask mask) { return __builtin_ctzll(mask); }
Mask below(int length) { return length >= kChunk ? ~Mask(0) : (Mask(1) << length) - 1; }

}  // namespace

std::optional<QByteArray> jsonStringText(QByteArrayView utf8) {
    if (!utf8.isValidUtf8()) return std::nullopt;
    const char *begin = utf8.data();
    const char *end = begin + utf8.size();
    // Measured first, so the text is written into one allocation of its final size.
    qsizetype size = utf8.size() + 2;
    forEachChunk(begin, end, [&](const char *chunk, int length, const Masks &m) {
        size += __builtin_popcountll((m.quote | m.backslash | m.control) & below(length));
        for (Mask control = m.control & below(length); control; control &= control - 1)
            if (!shortEscape(static_cast<unsigned char>(chunk[lowest(control)]))) size += 4;  // \u00XX
        return true;
    });
    QByteArray out(size + kSlack, Qt::Uninitialized);
    char *next = out.data();
    *next++ = '"';
    forEachChunk(begin, end, [&next](const char *chunk, int length, const Masks &m) {
        // Locals: the bytes written could be anything to the compiler, also these.
        char *o = next;
        const Mask control = m.control;
        int run = 0;
        for (Mask special = (m.quote | m.backslash | control) & below(length); special; special &= special - 1) {
            const int i = lowest(special);
            o = copyRun(o, chunk + run, i - run);
            const unsigned char c = static_cast<unsigned char>(chunk[i]);
            o[0] = '\\';
            if (!(control >> i & 1)) {
                o[1] = char(c);  // a quote or a backslash
                o += 2;
            } else if (const char escape = shortEscape(c)) {
                o[1] = escape;
                o += 2;
            } else {
                static const char hex[] = "0123456789abcdef";
                const char code[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xf]};
                std::memcpy(o, code, sizeof code);
                o += sizeof code;
            }
            run = i + 1;
        }
        next = copyRun(o, chunk + run, length - run);
        return true;
    });
    *next = '"';
    out.truncate(size);
    return out;
}

std::optional<bool> isPlainJsonString(QByteArrayView text) {
    if (text.size() < 2 || text.front() != '"' || text.back() != '"') return std::nullopt;
    std::optional<bool> verdict = true;
    Mask carry = 0;
    forEachChunk(text.data() + 1, text.data() + text.size() - 1, [&](const char *chunk, int length, const Masks &m) {
        const Escapes e = escapesOf(m.backslash, carry);
        if (length < kChunk && (e.escaped >> length) & 1) {
            verdict = false;  // the closing quote is escaped
            return false;
        }
        if ((m.quote | m.control) & ~e.escaped & below(length)) {
            verdict = false;  // a bare quote or control character
            return false;
        }
        // Escaped letters are rare in a configuration; most escapes are of quotes.
        for (Mask letters = e.escaped & ~(m.quote | m.backslash) & below(length); letters; letters &= letters - 1)
            if (!unescaped(chunk[lowest(letters)])) {
                verdict = std::nullopt;  // \u and faults: the parser judges
                return false;
            }
        return true;
    });
    if (verdict == true && carry) return false;  // a last whole chunk escapes the closing quote
    if (verdict == true) return text.isValidUtf8();
    return verdict;
}

QByteArray plainJsonStringValue(QByteArrayView text) {
    const char *begin = text.data() + 1;
    const char *end = text.data() + text.size() - 1;
    QByteArray out((end - begin) + kSlack, Qt::Uninitialized);
    char *next = out.data();
    Mask carry = 0;
    forEachChunk(begin, end, [&next, &carry](const char *chunk, int length, const Masks &m) {
        const Escapes e = escapesOf(m.backslash, carry);
        // Escaping backslashes are left out; escaped letters other than the ones that
        // stand for themselves are turned into what they stand for.
        const Mask letters = e.escaped & ~(m.quote | m.backslash);
        char *o = next;
        int run = 0;
        for (Mask event = (e.escape | letters) & below(length); event; event &= event - 1) {
            const int i = lowest(event);
            o = copyRun(o, chunk + run, i - run);
            if (letters >> i & 1) *o++ = unescaped(chunk[i]);
            run = i + 1;
        }
        next = copyRun(o, chunk + run, length - run);
        return true;
    });
    out.truncate(next - out.data());
    return out;
}

}  // namespace orvo::platform::netext
