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
