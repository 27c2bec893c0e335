#ifndef STREAMUTILS_STREAMTEXTUTILS_H
#define STREAMUTILS_STREAMTEXTUTILS_H

// Text scanning utilities and an in-place tokenizer.
//
// None of these allocates or keeps state, and none takes a lock: any thread
// may call them on a text it alone is using. Every byte is read as unsigned,
// so bytes from 0x80 up are ordinary characters.
//
// Each function keeps to one character class:
//   blank        space, tab                         the skip_whitespace forms
//   white space  tab, LF, CR, space (not VT, FF)    skip_to_whitespace,
//                                                   skip_whitespace_and_line_term,
//                                                   oscl_iswhite, std_trim
//   line term    LF, CR                             skip_to_line_term
//   scan space   space, 0x09 to 0x0D                leading bytes of std_scanull
//
// Ranged forms scan [start, end) and return `start` unchanged when it is null
// or not below `end`; skip_to_char alone scans [start, end] inclusive.

#include <stddef.h>
#include <stdint.h>

#include "StreamUtilsExport.h"

// The first byte of `text` that is not blank (a NUL stops the scan); null for
// a null text.
STREAMUTILS_API const char* skip_whitespace(const char* text);
STREAMUTILS_API char* skip_whitespace(char* text);

// The first non-blank byte in [start, end), else `end`.
STREAMUTILS_API const char* skip_whitespace(const char* start, const char* end);

// The first white-space byte in [start, end), else `end`. A NUL does not stop
// the scan.
STREAMUTILS_API const char* skip_to_whitespace(const char* start, const char* end);

// The first LF or CR in [start, end), else `end`.
STREAMUTILS_API const char* skip_to_line_term(const char* start, const char* end);

// The first byte in [start, end) that is not white space, else `end`.
STREAMUTILS_API const char* skip_whitespace_and_line_term(const char* start, const char* end);

// The first position in [start, end] (end included) holding `c`, else
// `end` + 1; `start` unchanged when it is null or above `end`.
STREAMUTILS_API const char* skip_to_char(const char* start, const char* end, char c);

// True when `c` is white space (tab, LF, CR, space).
STREAMUTILS_API bool oscl_iswhite(char c);

// Removes every byte from 0x00 to 0x20 among the first `length` bytes, closing
// the gaps, and writes a NUL after what remains: the text needs room for
// `length` + 1 bytes. Returns the new length; 0 for a null text or a length
// below 1, which change nothing.
STREAMUTILS_API int strip_control_chars(char* text, int length);

// The first position of `text` where `pattern` begins, ASCII case ignored;
// `text` for an empty pattern, null when there is none or either is null.
STREAMUTILS_API const char* std_strstri(const char* text, const char* pattern);

// Reads an HTTP byte range: "first-last", "first-" or "-last" (a text without
// '-' is taken as a lone `last`). `first` starts as 0 and `last` as -1, and a
// number that cannot be read keeps that value. Numbers beyond 64 bits
// saturate; the lone form saturates to the 32-bit range. No order check.
STREAMUTILS_API void parseByteRange(char* range, long long& first, long long& last);

// Error codes of std_scanull.
enum StreamScanError : int {
    STREAM_SCAN_OK = 0,
    STREAM_SCAN_NO_NUMBER = 1,  // null text, or no letter or digit where the number starts
    STREAM_SCAN_NEGATIVE = 2,   // read, with a '-' sign; the magnitude is returned
    STREAM_SCAN_OVERFLOW = 3,   // beyond 64 bits; all bits set is returned
    STREAM_SCAN_BAD_BASE = 4,   // base negative, 1 or above 36; all bits set is returned
};

// Scans an unsigned 64-bit number after optional scan space and one sign.
// Base 0 picks 16 ("0x"), 8 (leading '0') or 10; base 16 also takes "0x".
// Writes a StreamScanError to *error and, for codes 0 and 2 only, the first
// unread byte to *stop. Either may be null (then nothing is reported there).
STREAMUTILS_API uint64_t std_scanull(const char* text, int base, const char** stop, int* error);

// The digit value of `c`: '0'-'9' give 0-9, letters 10-35 in either case.
// Other bytes give values of 36 and above (those below '0' wrap to large
// ones), so a digit test is just `value < base`.
STREAMUTILS_API uint32_t std_strtoullVal(unsigned int c);

// Trims white space from both ends of the first `length` bytes (all bits set:
// the whole text), moving the rest to the start of the buffer. Returns the
// new length. Only removed trailing white space turns into NULs, so the
// caller terminates at the returned length. A text of nothing but white
// space returns 0 and stays as it was; a NUL inside `length` counts as text.
STREAMUTILS_API size_t std_trim(char* text, unsigned long length);

// Converts `text` as strtoull does in `base` and stores the low 32 bits
// through `out` (when not null). True only when something was read and the
// conversion stopped at the terminating NUL. A null text stores 0 and gives
// false.
STREAMUTILS_API bool parseuint32(const char* text, int base, unsigned int* out);

// Overwrites every byte of `text` that is in `delimiters` with NUL and returns
// the number of tokens left (runs of other bytes). 0 for a null or empty text;
// 1 for a null delimiter set, which changes nothing.
STREAMUTILS_API int strchop(char* text, const char* delimiters);

// Token `n` (0-based) of a text cut by strchop; leading NULs are skipped. `n`
// must be below the count strchop returned: there is no end to check against.
// Null for a null text.
STREAMUTILS_API const char* strchopped_nth(const char* text, int n);

// Looks `needle` up in a table of `width`-byte entries: true when its first
// (case-sensitive) occurrence starts an entry. *index (when not null) gets the
// occurrence's offset divided by `width`, 0 when not found. False with index 0
// for null texts or a width below 1.
STREAMUTILS_API bool strmxnstr(const char* haystack, const char* needle, int width,
                               unsigned int* index);

// Cuts a writable text into tokens in place at any byte of a delimiter set;
// each token is ended by a NUL written over the first delimiter after it,
// and runs of delimiters never yield empty tokens. It owns neither text; both
// must outlive it. One thread per instance; no restart.
class STREAMUTILS_API BrantelStringTokenizer {
  public:
    // Skips the delimiters at the start of `text`. A null text acts as an
    // empty one and a null set as an empty set.
    BrantelStringTokenizer(char* text, const char* delimiters);
    ~BrantelStringTokenizer();

    // True when `c` is one of the set's bytes; never for NUL.
    bool IsDelimiter(char c) const;

    // The next token; never null. Once the text is used up, the empty text at
    // its end on this and every later call. With an empty set the rest of the
    // text is one token.
    char* GetNextToken();

  private:
    char* m_pCurrent;           // where the next token begins; only moves forward
    const char* m_pDelimiters;  // NUL-terminated set
    size_t m_nDelimiterCount;   // bytes in the set, counted once
};

#endif
