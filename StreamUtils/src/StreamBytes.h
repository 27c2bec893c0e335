#ifndef STREAMUTILS_STREAMBYTES_H
#define STREAMUTILS_STREAMBYTES_H

// The byte rules every component reads text by. The library never calls
// <ctype.h>: its classes depend on the locale and take an int, while these
// are fixed, ASCII only, and take the byte as unsigned. Bytes from 0x80 up
// are never digits, space or letters here.
//
// The number readers keep atoi's grammar (white space, one sign, decimal
// digits) but never overflow: one family saturates at the ends of its range,
// the other keeps the low bits, and their names say which.
#include <stddef.h>
#include <stdint.h>

#include "Tavik_StdText.h"

namespace streambytes {

inline unsigned char Byte(char c) {
    return static_cast<unsigned char>(c);
}

constexpr bool IsDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}

// isspace in the C locale: space, tab, LF, VT, FF and CR.
constexpr bool IsSpace(unsigned char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// A byte no HTTP field value may hold (RFC 9110): a control other than tab,
// or DEL. A CR or LF would end the header line early and let the rest pose
// as headers of its own; other controls are refused by servers or cut the
// text.
inline bool IsFieldControl(unsigned char c) {
    constexpr unsigned char kTab = 0x09;
    constexpr unsigned char kLastControl = 0x1F;
    constexpr unsigned char kDelete = 0x7F;
    return (c <= kLastControl && c != kTab) || c == kDelete;
}

// Whether the NUL-terminated `text` holds a byte IsFieldControl refuses.
inline bool HasFieldControl(const char* text) {
    for (const char* p = text; *p != '\0'; ++p) {
        if (IsFieldControl(Byte(*p))) {
            return true;
        }
    }
    return false;
}

inline char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline unsigned char AsciiFold(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// The first `n` bytes of `a` and `b` are equal ignoring ASCII letter case,
// as std_strnicmp compares them (a NUL in both ends the comparison): the
// store and the URL readers compare names this way on every request, so it
// is kept inline.
inline bool EqualsNoCase(const char* a, const char* b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const unsigned char x = Byte(a[i]);
        const unsigned char y = Byte(b[i]);
        if (x != y && AsciiFold(x) != AsciiFold(y)) {
            return false;
        }
        if (x == '\0') {
            return true;
        }
    }
    return true;
}

// The characters of `text` before its first NUL, at most `limit`; never
// reads past `limit` bytes.
inline size_t BoundedLength(const char* text, size_t limit) {
    const void* nul = std_memchr(text, '\0', limit);
    return nul == nullptr ? limit : static_cast<size_t>(static_cast<const char*>(nul) - text);
}

// Moves `p` past C-locale white space and one sign; true for '-'.
inline bool SkipSpaceAndSign(const unsigned char*& p) {
    while (IsSpace(*p)) {
        ++p;
    }
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') {
        ++p;
    }
    return negative;
}

// A digit's value in the bases up to 36 (letters in either case); 36 or
// more for any other byte, so that `DigitValue(c) < base` tests a digit.
inline unsigned DigitValue(unsigned char c) {
    constexpr unsigned kNotADigit = 99;
    constexpr unsigned kFirstLetterValue = 10;
    if (IsDigit(c)) {
        return static_cast<unsigned>(c - '0');
    }
    const unsigned char lower = static_cast<unsigned char>(c | 0x20);
    return lower >= 'a' && lower <= 'z' ? static_cast<unsigned>(lower - 'a') + kFirstLetterValue
                                        : kNotADigit;
}

// The most plain digits ReadPlainDigits takes: nine always fit 32 bits.
constexpr size_t kMostPlainDigits = 9;

// Reads up to `most` (at most kMostPlainDigits) decimal digits at the start
// of `text`, without sign or white space, into *value; returns how many it
// read. Reads no byte past the first that is not a digit, nor past `most`.
inline size_t ReadPlainDigits(const char* text, size_t most, uint32_t* value) {
    const size_t limit = most < kMostPlainDigits ? most : kMostPlainDigits;
    uint32_t v = 0;
    size_t i = 0;
    for (; i < limit && IsDigit(Byte(text[i])); ++i) {
        v = v * 10u + static_cast<uint32_t>(text[i] - '0');  // below 10^9: no wrap
    }
    *value = v;
    return i;
}

// strtoul's base-0 grammar (white space, one sign, "0x" hexadecimal, a
// leading 0 octal, else decimal) with the magnitude saturated at `most`
// (0 to INT64_MAX) and negated for '-'; 0 when no digit follows.
inline int64_t ScanBase0Saturating(const char* text, int64_t most) {
    constexpr unsigned kHex = 16;
    constexpr unsigned kOctal = 8;
    constexpr unsigned kDecimal = 10;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    const bool negative = SkipSpaceAndSign(p);
    unsigned base = kDecimal;
    if (p[0] == '0' && (p[1] | 0x20) == 'x' && DigitValue(p[2]) < kHex) {
        base = kHex;
        p += 2;
    } else if (p[0] == '0') {
        base = kOctal;
    }
    // magnitude stays in [0, most]: it grows only while magnitude * base +
    // digit <= most, which the division tests without forming the product.
    int64_t magnitude = 0;
    for (unsigned digit = DigitValue(*p); digit < base; digit = DigitValue(*++p)) {
        magnitude = magnitude > (most - static_cast<int64_t>(digit)) / static_cast<int64_t>(base)
                        ? most
                        : magnitude * static_cast<int64_t>(base) + static_cast<int64_t>(digit);
    }
    return negative ? -magnitude : magnitude;
}

// "%lld" as sscanf reads it: white space, one sign, decimal digits, with the
// value saturated to the long long range. False, leaving *value and *next
// alone, when no digit follows the sign; else *next is the first unread byte.
inline bool ScanLongLongSaturating(const char* text, long long* value, const char** next) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    const bool negative = SkipSpaceAndSign(p);
    if (!IsDigit(*p)) {
        return false;
    }
    // The magnitude is kept unsigned so that LLONG_MIN is reachable.
    constexpr uint64_t kMaxPositive = static_cast<uint64_t>(INT64_MAX);
    const uint64_t limit = negative ? kMaxPositive + 1 : kMaxPositive;
    uint64_t magnitude = 0;
    for (; IsDigit(*p); ++p) {
        const unsigned digit = static_cast<unsigned>(*p - '0');
        magnitude = magnitude > (limit - digit) / 10 ? limit : magnitude * 10 + digit;
    }
    *next = reinterpret_cast<const char*>(p);
    if (!negative) {
        *value = static_cast<long long>(magnitude);
    } else if (magnitude == limit) {
        *value = INT64_MIN;
    } else {
        *value = -static_cast<long long>(magnitude);
    }
    return true;
}

// atoi, with the value saturated to the 32-bit int range; 0 when no digit
// follows the white space and sign.
inline int32_t AtoiSaturating(const char* text) {
    long long value = 0;
    const char* next = nullptr;
    if (!ScanLongLongSaturating(text, &value, &next)) {
        return 0;
    }
    if (value > INT32_MAX) {
        return INT32_MAX;
    }
    if (value < INT32_MIN) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(value);
}

// atoi's reading kept modulo mask + 1, which must be a power of two, so that
// no number of digits overflows; a '-' sign negates modulo the same.
// *nonZeroDigit tells whether any digit read was not '0'.
inline uint32_t AtoiModulo(const char* text, uint32_t mask, bool* nonZeroDigit) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    const bool negative = SkipSpaceAndSign(p);
    uint32_t low = 0;
    bool nonZero = false;
    for (; IsDigit(*p); ++p) {
        low = (low * 10u + static_cast<uint32_t>(*p - '0')) & mask;
        nonZero = nonZero || *p != '0';
    }
    *nonZeroDigit = nonZero;
    return (negative ? 0u - low : low) & mask;
}

}  // namespace streambytes

#endif
