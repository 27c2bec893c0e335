// Character classes are tested on unsigned bytes by hand rather than with
// <ctype.h>, which is locale-dependent and takes int: the classes here are
// fixed and differ from each other on purpose (VT and FF are scan space but
// not white space, LF is white space but not blank).
//
// Numbers are read by the library's saturating scanner (StreamBytes.h)
// instead of sscanf or atoi, whose behaviour on overflow is undefined; it
// accepts exactly what "%lld" accepts. std_scanull is one plain loop: a
// number is read a few times per response at most.
#include "StreamTextUtils.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "StreamBytes.h"
#include "Tavik_StdText.h"

namespace {

constexpr unsigned char kSpace = 0x20;
constexpr unsigned char kTab = 0x09;
constexpr unsigned char kLineFeed = 0x0A;
constexpr unsigned char kCarriageReturn = 0x0D;
constexpr unsigned char kLastControl = 0x20;  // strip_control_chars removes 0x00..0x20

constexpr int kMinBase = 2;
constexpr int kOctal = 8;
constexpr int kDecimal = 10;
constexpr int kHex = 16;
constexpr int kMaxBase = 36;
constexpr uint64_t kAllBits = ~uint64_t{0};

using streambytes::AtoiSaturating;
using streambytes::Byte;
using streambytes::IsSpace;
using streambytes::ScanLongLongSaturating;

inline bool IsBlank(unsigned char c) {
    return c == kSpace || c == kTab;
}

inline bool IsWhite(unsigned char c) {
    return c == kSpace || c == kTab || c == kLineFeed || c == kCarriageReturn;
}

inline bool IsLineTerm(unsigned char c) {
    return c == kLineFeed || c == kCarriageReturn;
}

// The first byte of [start, end) for which `stop` holds, else `end`.
template <typename Predicate>
const char* ScanRange(const char* start, const char* end, Predicate stop) {
    if (start == nullptr || !(start < end)) {
        return start;
    }
    const char* p = start;
    while (p < end && !stop(Byte(*p))) {
        ++p;
    }
    return p;
}

// A byte's digit value by the rule of std_strtoullVal: below kMaxBase exactly
// for the letters and digits.
inline uint32_t DigitValue(unsigned int c) {
    if (c >= 'a') {
        return c - 87;
    }
    if (c >= 'A') {
        return c - 55;
    }
    if (c < ':') {
        return c - 48;  // wraps for bytes below '0'
    }
    return c;
}

inline bool IsAlphanumeric(unsigned char c) {
    return streambytes::IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

struct Digits {
    const char* end;  // the first byte that is no digit in the base
    uint64_t value;
    bool overflow;  // the digits went on past 64 bits
};

// The digits at `p` in `base`, 2 to 36. Each digit adds at most bit_width(base)
// bits, so until those add up to 64 the value cannot overflow and the
// multiply-add needs no check. After an overflow the digits are still
// consumed.
__attribute__((always_inline)) inline Digits ReadDigits(const char* p, unsigned base) {
    const int bitsPerDigit = static_cast<int>(sizeof(unsigned) * CHAR_BIT) - __builtin_clz(base);
    int unusedBits = static_cast<int>(sizeof(uint64_t) * CHAR_BIT);
    uint64_t value = 0;
    bool overflow = false;
    // Up to base 10 only '0' to '9' can be digits: one subtraction tests and
    // converts.
    for (uint32_t digit;
         (digit = base <= kDecimal ? Byte(*p) - uint32_t{'0'} : DigitValue(Byte(*p))) < base; ++p) {
        unusedBits -= bitsPerDigit;
        if (unusedBits >= 0) {
            value = value * base + digit;
        } else if (!overflow) {
            overflow = __builtin_mul_overflow(value, uint64_t{base}, &value) ||
                       __builtin_add_overflow(value, uint64_t{digit}, &value);
        }
    }
    return {p, value, overflow};
}

// Reads "%lld-%lld": the second number only when the first was read and a '-'
// follows it at once, as a literal in a scanf format must.
void ReadBoth(const char* text, long long& first, long long& last) {
    const char* next = nullptr;
    if (!ScanLongLongSaturating(text, &first, &next) || *next != '-') {
        return;
    }
    ScanLongLongSaturating(next + 1, &last, &next);
}

}  // namespace

const char* skip_whitespace(const char* text) {
    if (text == nullptr) {
        return nullptr;
    }
    while (IsBlank(Byte(*text))) {
        ++text;
    }
    return text;
}

char* skip_whitespace(char* text) {
    return const_cast<char*>(skip_whitespace(static_cast<const char*>(text)));
}

const char* skip_whitespace(const char* start, const char* end) {
    return ScanRange(start, end, [](unsigned char c) { return !IsBlank(c); });
}

const char* skip_to_whitespace(const char* start, const char* end) {
    return ScanRange(start, end, IsWhite);
}

const char* skip_to_line_term(const char* start, const char* end) {
    return ScanRange(start, end, IsLineTerm);
}

const char* skip_whitespace_and_line_term(const char* start, const char* end) {
    return ScanRange(start, end, [](unsigned char c) { return !IsWhite(c); });
}

const char* skip_to_char(const char* start, const char* end, char c) {
    if (start == nullptr || start > end) {
        return start;
    }
    const char* p = start;
    while (p <= end && *p != c) {
        ++p;
    }
    return p;
}

bool oscl_iswhite(char c) {
    return IsWhite(Byte(c));
}

// Compacts in one pass. The bytes between the new NUL and `length` end up as
// a remove-and-shift loop would leave them: each shift leaves a copy of the
// range's last byte behind.
int strip_control_chars(char* text, int length) {
    if (text == nullptr || length < 1) {
        return 0;
    }
    int kept = 0;
    for (int i = 0; i < length; ++i) {
        if (Byte(text[i]) > kLastControl) {
            text[kept++] = text[i];
        }
    }
    if (kept < length) {
        memset(text + kept, text[length - 1], static_cast<size_t>(length - kept));
    }
    text[kept] = '\0';
    return kept;
}

const char* std_strstri(const char* text, const char* pattern) {
    if (text == nullptr || pattern == nullptr) {
        return nullptr;
    }
    if (pattern[0] == '\0') {
        return text;
    }
    // The pattern is measured once and no position is tried with fewer bytes
    // left than it holds, so a first byte that never matches costs one pass.
    // `end` runs a pattern's length ahead of the position tried: the walk
    // stops when it meets the text's NUL, and the text is never measured, so
    // a match near the front costs no pass over the rest.
    const size_t patternLength = std_strlen(pattern);
    if (streambytes::BoundedLength(text, patternLength) < patternLength) {
        return nullptr;
    }
    const char first = streambytes::AsciiLower(pattern[0]);
    for (const char *p = text, *end = text + patternLength;; ++p, ++end) {
        if (streambytes::AsciiLower(*p) == first &&
            std_strnicmp(p + 1, pattern + 1, patternLength - 1) == 0) {
            return p;
        }
        if (*end == '\0') {
            return nullptr;
        }
    }
}

void parseByteRange(char* range, long long& first, long long& last) {
    first = 0;
    last = -1;
    if (range == nullptr) {
        return;
    }
    const size_t length = std_strlen(range);
    const char* dash = strchr(range, '-');
    const size_t dashAt = dash == nullptr ? length : static_cast<size_t>(dash - range);
    const char* next = nullptr;
    if (length > 0 && dashAt == length - 1) {
        ScanLongLongSaturating(range, &first, &next);  // "%lld-": the '-' is the end anyway
    } else if (dashAt == 0) {
        if (range[0] == '-') {
            ScanLongLongSaturating(range + 1, &last, &next);
        }
    } else if (dashAt < length) {
        ReadBoth(range, first, last);
    } else {
        last = AtoiSaturating(range);
    }
}

uint64_t std_scanull(const char* text, int base, const char** stop, int* error) {
    int unreported = 0;
    int& result = error != nullptr ? *error : unreported;
    if (text == nullptr) {
        result = STREAM_SCAN_NO_NUMBER;
        return 0;
    }
    const char* p = text;
    while (IsSpace(Byte(*p))) {
        ++p;
    }
    const bool negative = *p == '-';
    if (*p == '+' || *p == '-') {
        ++p;
    }
    if ((base == 0 || base == kHex) && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        p += 2;
        base = kHex;
    } else if (base == 0) {
        base = *p == '0' ? kOctal : kDecimal;
    } else if (base < kMinBase || base > kMaxBase) {
        result = STREAM_SCAN_BAD_BASE;
        return kAllBits;
    }
    if (!IsAlphanumeric(Byte(*p))) {
        result = STREAM_SCAN_NO_NUMBER;
        return 0;
    }
    // Decimal is the usual base; as a constant its multiply is two adds.
    const Digits digits =
        base == kDecimal ? ReadDigits(p, kDecimal) : ReadDigits(p, static_cast<unsigned>(base));
    if (digits.overflow) {
        result = STREAM_SCAN_OVERFLOW;
        return kAllBits;
    }
    if (stop != nullptr) {
        *stop = digits.end;
    }
    result = negative ? STREAM_SCAN_NEGATIVE : STREAM_SCAN_OK;
    return digits.value;
}

uint32_t std_strtoullVal(unsigned int c) {
    return DigitValue(c);
}

size_t std_trim(char* text, unsigned long length) {
    if (text == nullptr) {
        return 0;
    }
    size_t n = length == ULONG_MAX ? strlen(text) : static_cast<size_t>(length);
    size_t i = 0;
    while (i < n && IsWhite(Byte(text[i]))) {
        ++i;
    }
    if (i == n) {
        return 0;
    }
    n -= i;
    if (i > 0) {
        memmove(text, text + i, n);
    }
    while (IsWhite(Byte(text[n - 1]))) {
        text[--n] = '\0';
    }
    return n;
}

bool parseuint32(const char* text, int base, unsigned int* out) {
    unsigned long long value = 0;
    char* end = const_cast<char*>(text);  // strtoull leaves it alone for a bad base
    if (text != nullptr) {
        value = strtoull(text, &end, base);
    }
    if (out != nullptr) {
        *out = static_cast<unsigned int>(value & UINT_MAX);
    }
    return text != nullptr && end != text && *end == '\0';
}

int strchop(char* text, const char* delimiters) {
    if (text == nullptr) {
        return 0;
    }
    if (delimiters == nullptr) {
        return 1;
    }
    int tokens = 0;
    // Walking backwards, a delimiter to the right has already become NUL.
    for (size_t i = strlen(text); i-- > 0;) {
        if (strchr(delimiters, text[i]) != nullptr) {
            text[i] = '\0';
        } else if (text[i + 1] == '\0') {
            ++tokens;
        }
    }
    return tokens;
}

const char* strchopped_nth(const char* text, int n) {
    if (text == nullptr) {
        return nullptr;
    }
    const char* p = text;
    while (*p == '\0') {
        ++p;
    }
    for (int passed = 0; passed < n; ++passed) {
        while (*p != '\0') {
            ++p;
        }
        while (*p == '\0') {
            ++p;
        }
    }
    return p;
}

bool strmxnstr(const char* haystack, const char* needle, int width, unsigned int* index) {
    const char* found = nullptr;
    if (haystack != nullptr && needle != nullptr && width >= 1) {
        found = strstr(haystack, needle);
    }
    const size_t offset = found == nullptr ? 0 : static_cast<size_t>(found - haystack);
    const size_t entryWidth = width >= 1 ? static_cast<size_t>(width) : 1;
    if (index != nullptr) {
        *index = static_cast<unsigned int>(offset / entryWidth);
    }
    return found != nullptr && offset % entryWidth == 0;
}

namespace {

char kNoText[1] = {'\0'};

// A set of bytes for the tokenizer's scans, built per scan from the
// delimiters so that each byte of the text costs a bit test instead of a
// call and a walk over the set. The ASCII half lives in two words that stay
// in registers; a byte from 0x80 up, rare in the texts cut here, is looked
// up in the set itself. The members are exactly those IsDelimiter compares.
class ByteSet {
  public:
    ByteSet(const char* bytes, size_t count) : m_pBytes(bytes), m_nCount(count) {
        for (size_t i = 0; i < count; ++i) {
            AddAscii(Byte(bytes[i]));
        }
    }

    // Adds an ASCII byte.
    void AddAscii(unsigned char byte) {
        const uint64_t bit = uint64_t{1} << (byte & kBitMask);
        if (byte < kWordBits) {
            m_low |= bit;
        } else if (byte < 2 * kWordBits) {
            m_high |= bit;
        }
    }

    bool Has(unsigned char byte) const {
        if (byte >= 2 * kWordBits) {
            return memchr(m_pBytes, byte, m_nCount) != nullptr;
        }
        const uint64_t word = byte < kWordBits ? m_low : m_high;
        return ((word >> (byte & kBitMask)) & 1u) != 0;
    }

  private:
    static constexpr unsigned kWordBits = 64;
    static constexpr unsigned kBitMask = kWordBits - 1;
    uint64_t m_low = 0;   // bytes 0x00 to 0x3F
    uint64_t m_high = 0;  // bytes 0x40 to 0x7F
    const char* m_pBytes;
    size_t m_nCount;
};

char* SkipMembers(char* text, const ByteSet& set) {
    while (set.Has(Byte(*text))) {
        ++text;
    }
    return text;
}

}  // namespace

BrantelStringTokenizer::BrantelStringTokenizer(char* text, const char* delimiters)
    : m_pCurrent(text != nullptr ? text : kNoText),
      m_pDelimiters(delimiters != nullptr ? delimiters : kNoText),
      m_nDelimiterCount(std_strlen(m_pDelimiters)) {
    if (m_nDelimiterCount != 0) {
        m_pCurrent = SkipMembers(m_pCurrent, ByteSet(m_pDelimiters, m_nDelimiterCount));
    }
}

BrantelStringTokenizer::~BrantelStringTokenizer() {}

bool BrantelStringTokenizer::IsDelimiter(char c) const {
    const unsigned char byte = Byte(c);
    for (size_t i = 0; i < m_nDelimiterCount; ++i) {
        if (Byte(m_pDelimiters[i]) == byte) {
            return true;
        }
    }
    return false;
}

char* BrantelStringTokenizer::GetNextToken() {
    char* token = m_pCurrent;
    if (m_nDelimiterCount == 0) {
        m_pCurrent += strlen(m_pCurrent);
        return token;
    }
    const ByteSet delimiters(m_pDelimiters, m_nDelimiterCount);
    // The token ends at a delimiter or at the end of the text.
    ByteSet ends = delimiters;
    ends.AddAscii('\0');
    char* p = m_pCurrent;
    while (!ends.Has(Byte(*p))) {
        ++p;
    }
    if (*p == '\0') {
        m_pCurrent = p;
        return token;
    }
    *p++ = '\0';
    m_pCurrent = SkipMembers(p, delimiters);
    return token;
}
