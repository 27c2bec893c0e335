/*
 * Supplies string and memory helpers, some of which pass straight through to the C library. The
 * comparisons that ignore case share one loop that folds ASCII letters whatever the locale. The
 * bounded copy also serves the bounded append, and the integer scanner reports through a status
 * code as well as its value.
 */
#include <string.h>

#include "Tavik_StdText.h"

namespace {

unsigned char Lower(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

// An unequal result is the difference of the lower-cased bytes, so '_' (95) sorts before 'A',
// which counts as 97. A terminator reached in both strings ends the loop with 0.
int CompareFolded(const char* a, const char* b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        unsigned char ca = Lower(static_cast<unsigned char>(a[i]));
        unsigned char cb = Lower(static_cast<unsigned char>(b[i]));
        if (ca != cb || ca == '\0') {
            return static_cast<int>(ca) - static_cast<int>(cb);
        }
    }
    return 0;
}

bool IsScanSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

int DigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    // Above the largest base, 36, so any other character, the terminator included, ends the digit
    // loop in std_scanul.
    return 99;
}

}  // namespace

size_t std_strlen(const char* s) {
    return strlen(s);
}

int std_strcmp(const char* a, const char* b) {
    return strcmp(a, b);
}

int std_strncmp(const char* a, const char* b, size_t n) {
    return strncmp(a, b, n);
}

int std_stricmp(const char* a, const char* b) {
    return CompareFolded(a, b, static_cast<size_t>(-1));
}

int std_strnicmp(const char* a, const char* b, size_t n) {
    return CompareFolded(a, b, n);
}

// Returns the full length of src, so a result of size or more means the text was cut: "hello" into
// 4 bytes stores "hel" and returns 5.
size_t std_strlcpy(char* dst, const char* src, size_t size) {
    const size_t length = strlen(src);
    if (size != 0) {
        const size_t copied = length < size ? length : size - 1;
        memmove(dst, src, copied);
        dst[copied] = '\0';
    }
    return length;
}

size_t std_strlcat(char* dst, const char* src, size_t size) {
    const char* end = static_cast<const char*>(memchr(dst, '\0', size));
    // No terminator within size means there is no room to append, so dst is left as it is.
    if (end == nullptr) {
        return size + strlen(src);
    }
    const size_t used = static_cast<size_t>(end - dst);
    return used + std_strlcpy(dst + used, src, size - used);
}

char* std_strchr(const char* s, int c) {
    return const_cast<char*>(strchr(s, c));
}

char* std_strstr(const char* text, const char* pattern) {
    return const_cast<char*>(strstr(text, pattern));
}

char* std_strchrsend(const char* text, const char* set) {
    return const_cast<char*>(text + strcspn(text, set));
}

void* std_memchr(const void* p, int c, size_t n) {
    return n == 0 ? nullptr : const_cast<void*>(memchr(p, c, n));
}

void* std_memrchr(const void* p, int c, size_t n) {
    const unsigned char* bytes = static_cast<const unsigned char*>(p);
    const unsigned char wanted = static_cast<unsigned char>(c);
    while (n > 0) {
        // Lowered before the byte is read, so the scan starts at the last byte and the unsigned
        // count cannot wrap.
        --n;
        if (bytes[n] == wanted) {
            return const_cast<unsigned char*>(bytes + n);
        }
    }
    return nullptr;
}

void* std_memmove(void* dst, const void* src, size_t n) {
    return n == 0 ? dst : memmove(dst, src, n);
}

int std_strbegins(const char* text, const char* prefix) {
    return strncmp(text, prefix, strlen(prefix)) == 0;
}

int std_stribegins(const char* text, const char* prefix) {
    return CompareFolded(text, prefix, strlen(prefix)) == 0;
}

int std_striends(const char* text, const char* suffix) {
    const size_t textLength = strlen(text);
    const size_t suffixLength = strlen(suffix);
    // The length test comes first because the subtraction would wrap for a suffix longer than the
    // text.
    return suffixLength <= textLength &&
           CompareFolded(text + textLength - suffixLength, suffix, suffixLength) == 0;
}

// Status is 0 for success, 1 for null text or no digits, 2 for a minus sign, 3 for overflow and 4
// for a bad base. With status 1 or 4, stop stays at the start of the text.
uint32_t std_scanul(const char* text, int base, const char** stop, int* error) {
    int ignored = 0;
    int* status = error != nullptr ? error : &ignored;
    *status = 0;
    if (stop != nullptr) {
        *stop = text;
    }
    if (text == nullptr) {
        *status = 1;
        return 0;
    }
    if (base < 0 || base == 1 || base > 36) {
        *status = 4;
        return 0;
    }
    const char* p = text;
    while (IsScanSpace(*p)) {
        ++p;
    }
    const bool negative = *p == '-';
    if (*p == '+' || *p == '-') {
        ++p;
    }
    // The prefix is skipped just when a hex digit follows, so "0xg" reads as 0 and stops at the
    // 'x'.
    if ((base == 0 || base == 16) && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') &&
        DigitValue(p[2]) < 16) {
        p += 2;
        base = 16;
    } else if (base == 0) {
        base = (p[0] == '0') ? 8 : 10;
    }
    const char* digits = p;
    uint32_t value = 0;
    bool overflow = false;
    for (int d; (d = DigitValue(*p)) < base; ++p) {
        const uint32_t ubase = static_cast<uint32_t>(base);
        const uint32_t udigit = static_cast<uint32_t>(d);
        // Tests for overflow without causing it: in base 10, 429496729 can still take a 5 but not
        // a 6. Later digits are still consumed, so stop ends up past the whole number.
        if (value > (UINT32_MAX - udigit) / ubase) {
            overflow = true;
        } else {
            value = value * ubase + udigit;
        }
    }
    if (p == digits) {
        *status = 1;
        return 0;
    }
    if (stop != nullptr) {
        *stop = p;
    }
    if (overflow) {
        *status = 3;
        return UINT32_MAX;
    }
    // The value wraps as unsigned, so "-1" gives 4294967295 with status 2. Overflow was handled
    // first and wins over the sign.
    if (negative) {
        *status = 2;
        return 0u - value;
    }
    return value;
}
