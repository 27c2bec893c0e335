// Every text function and the tokenizer over the input, with ranges, lengths,
// bases, widths and delimiter sets taken from it. Each works on an exactly
// sized heap copy, so a read or write past the text is a finding, and each
// result is checked against a plain reference of the function's rule.
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "StreamTextUtils.h"

namespace {

// The entry point turns the first input bytes into offsets, a base, a width, a length choice and a
// delimiter set, and takes the rest as the text that the checks share. Each check makes its own
// copies, calls the function under test, and works out the expected answer separately with a
// simple loop, a small model or the C library. The checks pass no state to each other, but they
// rely on the entry point to keep offsets and lengths within the text. The text may contain zero
// bytes, so C-string functions are judged on the part before the first one, while functions given
// a range or length may see beyond it.
const char kTarget[] = "text utilities";

void Require(bool condition, const char* what) {
    if (!condition)
        fuzz::Fail(kTarget, what);
}

// The text with a terminator after it, in a block of exactly that size.
std::vector<char> Copy(const std::string& text) {
    std::vector<char> copy(text.begin(), text.end());
    copy.push_back('\0');
    // Appending the terminator can leave spare capacity, and a small overrun would land there
    // unnoticed. Dropping the slack puts the block's end right after the terminator.
    copy.shrink_to_fit();
    return copy;
}

// White is the union of blank and line terminator. Vertical tab and form feed are in none of the
// three classes, unlike in isspace.
bool IsBlank(unsigned char c) {
    return c == ' ' || c == '\t';
}
bool IsWhite(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool IsLineTerm(unsigned char c) {
    return c == '\n' || c == '\r';
}

using Ranged = const char* (*)(const char*, const char*);

// `skip` stops at the first byte of [start, end) for which `stops` holds.
void CheckRanged(Ranged skip, bool (*stops)(unsigned char), const char* start, const char* end) {
    const char* got = skip(start, end);
    // Equal and reversed bounds are treated alike: the function must hand back start unmoved.
    if (start >= end) {
        Require(got == start, "ranged skip moved on an empty range");
        return;
    }
    const char* expected = start;
    // The bound is tested before the byte is read, so end is never examined, and it is the
    // expected result when no byte stops the scan.
    while (expected < end && !stops(static_cast<unsigned char>(*expected)))
        ++expected;
    Require(got == expected, "ranged skip stopped at the wrong byte");
}

// The offsets a and b are independent, each from 0 to the text's size, so start may lie beyond end
// and the reversed case is exercised too.
void CheckSkips(const std::string& text, size_t a, size_t b, char c) {
    std::vector<char> copy = Copy(text);
    const char* base = copy.data();
    const char* got = skip_whitespace(base);
    size_t blanks = 0;
    while (blanks < text.size() && IsBlank(static_cast<unsigned char>(text[blanks])))
        ++blanks;
    Require(got == base + blanks, "skip_whitespace(text)");
    // Here the argument is a char*, whereas base is a const char*, so the two calls can select
    // different overloads; both must stop at the same offset.
    Require(skip_whitespace(copy.data()) == copy.data() + (got - base), "skip_whitespace(char*)");

    const char* start = base + a;
    const char* end = base + b;
    // This function skips over its class, so the stop test is the negated class; the two skip_to
    // functions stop at the class itself. The Ranged parameter type selects the two-pointer
    // overload.
    CheckRanged(
        skip_whitespace, [](unsigned char x) { return !IsBlank(x); }, start, end);
    CheckRanged(skip_to_whitespace, IsWhite, start, end);
    CheckRanged(skip_to_line_term, IsLineTerm, start, end);
    CheckRanged(
        skip_whitespace_and_line_term, [](unsigned char x) { return !IsWhite(x); }, start, end);

    // Inclusive of `end`, which may be the terminator.
    const char* found = skip_to_char(start, end, c);
    // Only start > end counts as empty here, because with start == end there is still one byte to
    // examine.
    if (start > end) {
        Require(found == start, "skip_to_char moved on a reversed range");
    } else {
        const char* expected = start;
        // A miss ends one past end: in "abc" with end at offset 2, looking for 'z' gives offset 3.
        // If end is the terminator, that is one past the block, a pointer that may be compared but
        // not read.
        while (expected <= end && *expected != c)
            ++expected;
        Require(found == expected, "skip_to_char");
    }
}

void CheckStrip(const std::string& text, int length) {
    std::vector<char> copy = Copy(text);
    const int got = strip_control_chars(copy.data(), length);
    // The comparison includes the terminator, so not even a rewritten final byte passes.
    if (length < 1) {
        Require(got == 0 && memcmp(copy.data(), text.c_str(), text.size() + 1) == 0,
                "strip_control_chars changed a text for a length below 1");
        return;
    }
    std::string expected;
    // Bytes are compared unsigned, so values from 0x80 up are kept, while spaces go along with the
    // control characters. For "a b\tc" with length 4 the result is "ab" and the return value 2;
    // the terminator must follow at once, which the extra byte in the comparison below checks.
    for (int i = 0; i < length; ++i)
        if (static_cast<unsigned char>(text[i]) > 0x20)
            expected.push_back(text[i]);
    Require(got == static_cast<int>(expected.size()), "strip_control_chars length");
    Require(memcmp(copy.data(), expected.c_str(), expected.size() + 1) == 0,
            "strip_control_chars text");
}

void CheckStrstri(const std::string& text, const std::string& pattern) {
    std::vector<char> t = Copy(text);
    std::vector<char> p = Copy(pattern);
    const char* got = std_strstri(t.data(), p.data());
    const size_t tl = strlen(t.data());
    const size_t pl = strlen(p.data());
    const char* expected = nullptr;
    // An empty pattern matches at the very start, even in an empty text.
    if (pl == 0) {
        expected = t.data();
    } else {
        // Writing the bound as i + pl <= tl avoids tl - pl, which would wrap to a huge unsigned
        // value for a pattern longer than the text.
        for (size_t i = 0; i + pl <= tl && expected == nullptr; ++i)
            if (strncasecmp(t.data() + i, p.data(), pl) == 0)
                expected = t.data() + i;
    }
    Require(got == expected, "std_strstri");
}

// std_scanull's rules, every base, prefix, sign and overflow included, as
// its contract states them.
struct ScanModel {
    uint64_t value = 0;
    int error = STREAM_SCAN_OK;
    // An offset from the start of the text, set only for the OK and NEGATIVE outcomes and compared
    // only for those.
    size_t stop = 0;
};

unsigned ModelDigit(unsigned char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    // Larger than the highest base, 36, so the single test against the base ends the digit loop
    // both at non-digits and at digits the base lacks.
    return 99;
}

// The order of the tests is part of the rule: white space, one sign, prefix, base check, then
// digits. A bad base is therefore reported even when the text has no number in it.
ScanModel ModelScan(const char* t, int base) {
    ScanModel m;
    size_t i = 0;
    while (t[i] == ' ' || (t[i] >= '\t' && t[i] <= '\r'))
        ++i;
    const bool negative = t[i] == '-';
    if (t[i] == '-' || t[i] == '+')
        ++i;
    unsigned b = 0;
    // The prefix is consumed without asking for a hex digit after it. "0x" alone then ends in
    // NO_NUMBER, but "0xg" passes the alphanumeric test below and yields value 0 with stop at
    // offset 2.
    if ((base == 0 || base == 16) && t[i] == '0' && (t[i + 1] == 'x' || t[i + 1] == 'X')) {
        i += 2;
        b = 16;
    } else if (base == 0) {
        // The leading 0 is not skipped, so it counts as an octal digit: "0" gives value 0 with
        // stop at offset 1.
        b = t[i] == '0' ? 8 : 10;
    } else if (base < 2 || base > 36) {
        m.value = UINT64_MAX;
        m.error = STREAM_SCAN_BAD_BASE;
        return m;
    } else {
        b = static_cast<unsigned>(base);
    }
    // The test is against 36, not b: any letter or digit counts as the start of a number. "9" in
    // base 8 is thus no error; it gives value 0 with stop still at the 9.
    if (ModelDigit(static_cast<unsigned char>(t[i])) >= 36) {
        m.error = STREAM_SCAN_NO_NUMBER;
        return m;
    }
    bool overflow = false;
    for (unsigned d; (d = ModelDigit(static_cast<unsigned char>(t[i]))) < b; ++i) {
        // The 128-bit product cannot overflow, since the value is below 2^64 and the base at most
        // 36. The flag must stick, because the truncated value may look valid again:
        // 18446744073709551616 in base 10 wraps to 0.
        const unsigned __int128 next = static_cast<unsigned __int128>(m.value) * b + d;
        overflow = overflow || next > UINT64_MAX;
        m.value = static_cast<uint64_t>(next);
    }
    if (overflow) {
        m.value = UINT64_MAX;
        m.error = STREAM_SCAN_OVERFLOW;
        return m;
    }
    m.stop = i;
    // The value stays the magnitude and only the code carries the sign: "-12" gives 12 with
    // NEGATIVE. Overflow has already returned, so it takes precedence over the sign.
    m.error = negative ? STREAM_SCAN_NEGATIVE : STREAM_SCAN_OK;
    return m;
}

void CheckScan(const std::string& text, int base) {
    std::vector<char> copy = Copy(text);
    // Its address serves as a marker: if stop still points here after the call, the function left
    // it alone, as it must whenever no number is returned.
    const char kUnset = 0;
    const char* stop = &kUnset;
    int error = -1;
    const uint64_t value = std_scanull(copy.data(), base, &stop, &error);
    const char* end = copy.data() + strlen(copy.data());
    switch (error) {
        case STREAM_SCAN_OK:
        case STREAM_SCAN_NEGATIVE:
            Require(stop >= copy.data() && stop <= end, "std_scanull stop outside the text");
            break;
        case STREAM_SCAN_NO_NUMBER:
            Require(value == 0 && stop == &kUnset, "std_scanull without number");
            break;
        case STREAM_SCAN_OVERFLOW:
        case STREAM_SCAN_BAD_BASE:
            Require(value == UINT64_MAX && stop == &kUnset, "std_scanull overflow or base");
            break;
        default:
            Require(false, "std_scanull error code");
    }
    const ScanModel model = ModelScan(copy.data(), base);
    Require(error == model.error, "std_scanull error against the model");
    Require(value == model.value, "std_scanull value against the model");
    if (error == STREAM_SCAN_OK || error == STREAM_SCAN_NEGATIVE)
        Require(stop == copy.data() + model.stop, "std_scanull stop against the model");
    // The stop pointer is optional, and omitting it must not alter the value.
    Require(std_scanull(copy.data(), base, nullptr, &error) == value, "std_scanull without stop");
}

// Covers only digits and letters, in both cases, so 'z' and 'Z' must both give 35; nothing is
// required of other characters.
void CheckDigits() {
    for (unsigned c = '0'; c <= '9'; ++c)
        Require(std_strtoullVal(c) == c - '0', "std_strtoullVal digit");
    for (unsigned c = 0; c < 26; ++c)
        Require(std_strtoullVal('a' + c) == 10 + c && std_strtoullVal('A' + c) == 10 + c,
                "std_strtoullVal letter");
}

void CheckTrim(const std::string& text, unsigned long length) {
    std::vector<char> copy = Copy(text);
    // ULONG_MAX asks the function to measure the text itself, so the reference ends at the first
    // zero byte. An explicit length may run across zero bytes, which are not white.
    const size_t n = length == ULONG_MAX ? strlen(copy.data()) : length;
    size_t first = 0;
    while (first < n && IsWhite(static_cast<unsigned char>(text[first])))
        ++first;
    size_t last = n;
    // Stopping at first keeps the two scans from crossing. For " ab " with length 4, first is 1
    // and last is 3, so 2 bytes remain and must have moved to the front of the buffer.
    while (last > first && IsWhite(static_cast<unsigned char>(text[last - 1])))
        --last;
    const size_t got = std_trim(copy.data(), length);
    Require(got == last - first, "std_trim length");
    // A zero result means that the range was empty or all white, and then the buffer must be
    // unchanged.
    if (got == 0) {
        if (first == n)
            Require(memcmp(copy.data(), text.c_str(), text.size() + 1) == 0,
                    "std_trim changed a blank text");
        return;
    }
    Require(memcmp(copy.data(), text.data() + first, got) == 0, "std_trim text");
    Require(copy[text.size()] == '\0', "std_trim wrote past the text");
}

void CheckParseUint32(const std::string& text, int base) {
    std::vector<char> copy = Copy(text);
    // A recognisable starting value shows up a call that leaves out unwritten; the value is
    // compared even when parsing fails, where an empty text must give 0.
    unsigned int out = 0xdeadbeefu;
    const bool got = parseuint32(copy.data(), base, &out);
    char* stop = nullptr;
    const unsigned long long ref = strtoull(copy.data(), &stop, base);
    // Success needs at least one digit and nothing after the number, so "12 " fails although its
    // value must still be 12.
    Require(got == (stop != copy.data() && *stop == '\0'), "parseuint32 result");
    // The reference keeps the low 32 bits: 4294967297 is expected to succeed with value 1.
    Require(out == static_cast<unsigned int>(ref), "parseuint32 value");
}

std::vector<std::string> Tokens(const std::string& text, const std::string& delimiters) {
    std::vector<std::string> tokens;
    std::string current;
    // Going through c_str() ends the text at its first zero byte, as the functions under test see
    // it.
    for (char c : std::string(text.c_str())) {
        if (delimiters.find(c) != std::string::npos) {
            // Runs of delimiters produce no empty tokens: ",a,,b" split at "," gives "a" and "b".
            if (!current.empty())
                tokens.push_back(current);
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    if (!current.empty())
        tokens.push_back(current);
    return tokens;
}

void CheckChop(const std::string& text, const std::string& delimiters) {
    std::vector<char> copy = Copy(text);
    std::vector<char> set = Copy(delimiters);
    const std::vector<std::string> expected = Tokens(text, set.data());
    // Chopping works in place, and strchopped_nth then reads the same buffer, so the copy must
    // stay alive and unmodified through the loop.
    const int count = strchop(copy.data(), set.data());
    Require(count == static_cast<int>(expected.size()), "strchop count");
    for (int n = 0; n < count; ++n) {
        const char* token = strchopped_nth(copy.data(), n);
        Require(token >= copy.data() && token < copy.data() + copy.size() && expected[n] == token,
                "strchopped_nth token");
    }
    // A new copy is needed, as the first has been chopped. With null delimiters the count must be
    // 1 even for an empty text.
    std::vector<char> untouched = Copy(text);
    Require(strchop(untouched.data(), nullptr) == 1 &&
                memcmp(untouched.data(), text.c_str(), text.size() + 1) == 0,
            "strchop with no delimiters");
}

void CheckTable(const std::string& haystack, const std::string& needle, int width) {
    std::vector<char> h = Copy(haystack);
    std::vector<char> n = Copy(needle);
    // A nonzero start makes an unwritten index visible, since a miss must set it to 0.
    unsigned int index = 12345;
    const bool got = strmxnstr(h.data(), n.data(), width, &index);
    Require(strmxnstr(h.data(), n.data(), width, nullptr) == got, "strmxnstr without index");
    // Returning here also keeps zero and negative widths out of the divisions below.
    if (width < 1) {
        Require(!got && index == 0, "strmxnstr with a width below 1");
        return;
    }
    // Only the first occurrence counts, and it must start on a column. With width 4, "feb" in "jan
    // feb" is at offset 4, giving index 1 and true; "eb" is at offset 5, giving index 1 but false.
    const char* at = strstr(h.data(), n.data());
    const size_t offset = at ? static_cast<size_t>(at - h.data()) : 0;
    Require(index == offset / static_cast<size_t>(width), "strmxnstr index");
    Require(got == (at != nullptr && offset % static_cast<size_t>(width) == 0), "strmxnstr result");
}

void CheckTokenizer(const std::string& text, const std::string& delimiters) {
    std::vector<char> copy = Copy(text);
    std::vector<char> set = Copy(delimiters);
    // Measured before the tokenizer sees the buffer: terminators written between tokens would make
    // a later strlen stop too early.
    const char* end = copy.data() + strlen(copy.data());
    BrantelStringTokenizer tokenizer(copy.data(), set.data());
    for (int c = 0; c < 256; ++c) {
        const bool expected = c != 0 && memchr(set.data(), c, strlen(set.data())) != nullptr;
        Require(tokenizer.IsDelimiter(static_cast<char>(c)) == expected, "IsDelimiter");
    }
    std::vector<std::string> expected;
    // With no delimiters the whole text is one token, and an empty text has none.
    if (set[0] == '\0') {
        if (copy[0] != '\0')
            expected.push_back(copy.data());
    } else {
        expected = Tokens(text, set.data());
    }
    for (const std::string& token : expected) {
        const char* got = tokenizer.GetNextToken();
        Require(got != nullptr && token == got, "GetNextToken token");
    }
    // Exhaustion is signalled by a pointer to the text's terminator, not by null, and repeated
    // calls must keep returning it.
    for (int i = 0; i < 3; ++i) {
        const char* got = tokenizer.GetNextToken();
        Require(got == end, "GetNextToken after the end");
    }
}

// The C library's reading of a byte range, by the documented rule: the
// position of the first '-' picks "%lld-", "-%lld", "%lld-%lld" or atoi, the
// last held to the int range. A field sscanf cannot read keeps its start.
void ExpectedByteRange(const char* range, long long& first, long long& last) {
    // These starting values are also the answers for fields that cannot be read.
    first = 0;
    last = -1;
    const size_t length = strlen(range);
    const char* dash = strchr(range, '-');
    const size_t at = dash == nullptr ? length : static_cast<size_t>(dash - range);
    // The trailing dash is tested first, so a lone "-" falls here and leaves 0 and -1. Otherwise
    // "5-" gives 5 and -1, "-5" gives 0 and 5, and "2-9" gives 2 and 9.
    if (length > 0 && at == length - 1) {
        sscanf(range, "%lld-", &first);
    } else if (at == 0) {
        sscanf(range, "-%lld", &last);
    } else if (at < length) {
        sscanf(range, "%lld-%lld", &first, &last);
    } else {
        const long long value = strtoll(range, nullptr, 10);
        // A number without a dash becomes last, with first left at 0. 3000000000 is held to
        // 2147483647.
        last = value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : value;
    }
}

void CheckByteRange(const std::string& text) {
    std::vector<char> copy = Copy(text);
    // 7 is neither of the defaults, so a field the function never writes cannot pass for a
    // default.
    long long first = 7;
    long long last = 7;
    parseByteRange(copy.data(), first, last);
    long long expectedFirst = 0;
    long long expectedLast = 0;
    ExpectedByteRange(text.c_str(), expectedFirst, expectedLast);
    Require(first == expectedFirst, "parseByteRange first");
    Require(last == expectedLast, "parseByteRange last");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    // The order of these reads fixes what each input byte means; moving or adding one changes what
    // saved inputs exercise.
    const uint8_t a = in.Byte();
    const uint8_t b = in.Byte();
    // Bases run from -2 to 38 and so include invalid ones on both sides of the accepted 0 and 2 to
    // 36.
    const int base = static_cast<int>(in.Byte() % 41) - 2;
    // Widths run from -1 to 8, which includes the rejected values below 1.
    const int width = static_cast<int>(in.Byte() % 10) - 1;
    const uint8_t lengthChoice = in.Byte();
    const char c = static_cast<char>(in.Byte());
    const std::string delimiters = in.Text(8);
    const std::string text = in.Rest();
    const size_t n = text.size();
    const size_t split = n == 0 ? 0 : a % (n + 1);

    CheckSkips(text, n == 0 ? 0 : a % (n + 1), n == 0 ? 0 : b % (n + 1), c);
    for (char x : text)
        Require(oscl_iswhite(x) == IsWhite(static_cast<unsigned char>(x)), "oscl_iswhite");
    // The value 0xff selects a negative length; any other stays within the text, as CheckStrip
    // indexes it up to that length.
    CheckStrip(text,
               lengthChoice == 0xff ? -1 : static_cast<int>(n == 0 ? 0 : lengthChoice % (n + 1)));
    CheckStrstri(text.substr(0, split), text.substr(split));
    CheckScan(text, base);
    CheckDigits();
    CheckTrim(text, lengthChoice == 0xfe ? ULONG_MAX : (n == 0 ? 0 : lengthChoice % (n + 1)));
    const int decimalBases[] = {0, 8, 10, 16};
    CheckParseUint32(text, decimalBases[b % 4]);
    CheckChop(text, delimiters);
    // The needle is at most 7 bytes and may be empty, in which case strstr finds it at offset 0.
    CheckTable(text.substr(0, split), text.substr(split, static_cast<size_t>(b % 8)), width);
    CheckTokenizer(text, delimiters);
    CheckByteRange(text);
    // A well-formed range whose two ends always differ.
    CheckByteRange(std::to_string(a) + "-" + std::to_string(1000 + b * 7 + a));
    return 0;
}
