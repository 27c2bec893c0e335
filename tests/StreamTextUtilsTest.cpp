/*
 * Exercises the text helpers on small tables: skipping and stripping characters, searching,
 * parsing numbers and byte ranges, trimming, and cutting text into tokens. Several of them write
 * into the text they are given, so their tests copy each case into a writable buffer and compare
 * the bytes left behind as well as the result. Printable makes such bytes readable in failure
 * output. The shared fixture checks after every test that the helpers made no allocation call and
 * logged nothing. Output arguments are preset to values that the cases do not expect, which shows
 * whether they were written.
 */
#include "StreamTextUtils.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "TestPlatform.h"

namespace {

constexpr uint64_t kAllBits = ~uint64_t{0};
// Real offsets start at 0, so -1 can mark a stop pointer that must keep its old value.
constexpr long kNotWritten = -1;

// Every function here works on the caller's text alone: no allocation, no log.
class TextUtils : public PlatformTest {
  protected:
    // Runs after each test body, so one allocation or message anywhere in a test fails that test.
    // The vectors and strings used by the tests themselves do not enter this count.
    void TearDown() override {
        EXPECT_EQ(0, testplatform::AllocationCalls());
        EXPECT_TRUE(testplatform::Logs().empty());
    }
};

// A writable copy of a text that may hold NULs, with a terminator after it.
std::vector<char> Buffer(const std::string& text) {
    // Copying by iterators keeps NULs inside the text, where a copy by C string would end at the
    // first one.
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    return buffer;
}

// Escapes everything but visible ASCII, the space included, so two buffers that differ only in
// NULs or blanks look different in a failure message.
std::string Printable(const std::string& text) {
    std::string out;
    // The bytes must be taken as unsigned: where char is signed, 0xE9 would otherwise be widened
    // to a negative int and print as FFFFFFE9.
    for (unsigned char c : text) {
        if (c >= 0x21 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            // An escape takes four characters and a terminator, so 8 bytes are enough.
            char hex[8];
            snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

// Line feeds, vertical tabs and the byte 0xA0 end the skip, so " \t\nx" stops at offset 2. Text
// made up of blanks ends at the terminator.
TEST_F(TextUtils, SkipWhitespaceOverTextSkipsOnlySpaceAndTab) {
    const struct {
        std::string text;
        size_t expected;
    } cases[] = {
        {" \t\nx", 2}, {"", 0}, {"  \t", 3}, {"\v", 0}, {"\xA0x", 0}, {"x ", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Printable(c.text));
        std::vector<char> buffer = Buffer(c.text);
        // The pointer type selects the overload: this one takes the const version, and
        // buffer.data() below takes the writable one.
        const char* constText = buffer.data();
        EXPECT_EQ(constText + c.expected, skip_whitespace(constText));
        EXPECT_EQ(buffer.data() + c.expected, skip_whitespace(buffer.data()));
    }
    EXPECT_EQ(nullptr, skip_whitespace(static_cast<const char*>(nullptr)));
    EXPECT_EQ(nullptr, skip_whitespace(static_cast<char*>(nullptr)));
}

using RangedSkip = const char* (*)(const char*, const char*);

// Holding the function as a pointer lets one table run all four ranged skips, which share a
// signature but stop at different characters.
struct RangedCase {
    const char* name;
    RangedSkip skip;
    std::string text;
    size_t length;  // the range is the first `length` bytes
    size_t expected;
};

TEST_F(TextUtils, RangedSkipsKeepTheirOwnClassAndBound) {
    // The pointer type picks the two-argument version out of the overloads of skip_whitespace.
    const RangedSkip blank = skip_whitespace;
    // The bound ends a skip, and a NUL does not: in "ab\0cd ef" the skip to white space passes the
    // NUL and stops at the space, offset 5. It also passes \v and \f but stops at \r or \n. Blanks
    // and line ends are separate classes, so the line-end search runs over spaces and tabs.
    const RangedCase cases[] = {
        {"skip_whitespace", blank, " \t\nx", 4, 2},
        {"skip_whitespace", blank, " \t ", 3, 3},
        {"skip_whitespace", blank, "   x", 2, 2},
        {"skip_whitespace", blank, std::string("\0 ", 2), 2, 0},
        {"skip_to_whitespace", skip_to_whitespace, std::string("ab\0cd ef", 8), 8, 5},
        {"skip_to_whitespace", skip_to_whitespace, "ab\vc\fd\re", 8, 6},
        {"skip_to_whitespace", skip_to_whitespace, "a\nb", 3, 1},
        {"skip_to_whitespace", skip_to_whitespace, "\xA0\x85 ", 2, 2},
        {"skip_to_line_term", skip_to_line_term, "ab \t\rc", 6, 4},
        {"skip_to_line_term", skip_to_line_term, "ab\ncd", 5, 2},
        {"skip_to_line_term", skip_to_line_term, "ab \v\f", 5, 5},
        {"skip_whitespace_and_line_term", skip_whitespace_and_line_term, " \t\r\n x", 6, 5},
        {"skip_whitespace_and_line_term", skip_whitespace_and_line_term, " \v", 2, 1},
        {"skip_whitespace_and_line_term", skip_whitespace_and_line_term, " \r\n", 3, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " over " + Printable(c.text));
        const char* start = c.text.data();
        EXPECT_EQ(start + c.expected, c.skip(start, start + c.length));
    }
}

TEST_F(TextUtils, RangedSkipsReturnStartForAnEmptyOrBadRange) {
    const char text[] = "  \n";
    const RangedSkip skips[] = {skip_whitespace, skip_to_whitespace, skip_to_line_term,
                                skip_whitespace_and_line_term};
    // An empty range, a start above the end and a null start all give back the start unchanged, so
    // callers need no check of their own.
    for (RangedSkip skip : skips) {
        EXPECT_EQ(text + 1, skip(text + 1, text + 1));
        EXPECT_EQ(text + 2, skip(text + 2, text));
        EXPECT_EQ(nullptr, skip(nullptr, text + 2));
    }
}

// Unlike the ranged skips above, this one treats the end as part of the range, so the byte at end
// must be readable. When the character is missing the result is end + 1, which a caller has to
// tell apart from a match at end.
TEST_F(TextUtils, SkipToCharIncludesEndAndOvershootsByOne) {
    const char text[] = "abcabc";
    const char* end = text + 2;
    EXPECT_EQ(text + 1, skip_to_char(text, end, 'b'));
    EXPECT_EQ(text + 2, skip_to_char(text, end, 'c')) << "end itself is examined";
    EXPECT_EQ(end + 1, skip_to_char(text, end, 'x'));
    EXPECT_EQ(text + 2, skip_to_char(text + 2, text + 2, 'c'));
    // The range is the single byte 'c'. It does not match, so the result lies one past it.
    EXPECT_EQ(text + 3, skip_to_char(text + 2, text + 2, 'a'));
    EXPECT_EQ(text + 3, skip_to_char(text + 3, text + 1, 'a')) << "start above end";
    EXPECT_EQ(nullptr, skip_to_char(nullptr, end, 'a'));
    // A byte above 0x7F must still match itself, whether char is signed or not.
    const char high[] = "a\xE9";
    EXPECT_EQ(high + 1, skip_to_char(high, high + 1, '\xE9'));
}

TEST_F(TextUtils, IsWhiteIsTabLineFeedCarriageReturnAndSpace) {
    // Covers all byte values, so \v, \f, NUL and the upper half are shown not to count as white.
    for (int c = 0; c < 256; ++c) {
        const bool expected = c == 0x09 || c == 0x0A || c == 0x0D || c == 0x20;
        EXPECT_EQ(expected, oscl_iswhite(static_cast<char>(c))) << "byte " << c;
    }
}

// Bytes from 0x7F up are kept, so they must not be compared as negative values. In "a b\tc\r\n"
// the four bytes up to 0x20 go one at a time. Each removal moves the remaining bytes down and
// leaves the last one doubled, which is where the three line feeds after "abc" and its NUL come
// from. A length of 0 or less changes nothing and returns 0.
TEST_F(TextUtils, StripControlCharsRemovesEverythingUpToSpace) {
    // `after` is the whole buffer of length + 1 bytes: bytes past the NUL are
    // what shifting the rest left one place at a time leaves there.
    const struct {
        std::string text;
        int length;
        int expected;
        std::string after;
    } cases[] = {
        {"a b\tc\r\n", 7, 3, std::string("abc\0\n\n\n\0", 8)},
        {"abc", 3, 3, std::string("abc\0", 4)},
        {" \x01"
         "ab",
         4, 2, std::string("ab\0b\0", 5)},
        {"\x7F\x80\xFF", 3, 3, std::string("\x7F\x80\xFF\0", 4)},
        {"   ", 3, 0, std::string("\0  \0", 4)},
        {"a bcd", 2, 1, std::string("a\0bcd\0", 6)},
        {std::string("a\0b", 3), 3, 2, std::string("ab\0\0", 4)},
        {"x y", 0, 0, std::string("x y\0", 4)},
        {"x y", -5, 0, std::string("x y\0", 4)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Printable(c.text) + " length " + std::to_string(c.length));
        std::vector<char> buffer = Buffer(c.text);
        EXPECT_EQ(c.expected, strip_control_chars(buffer.data(), c.length));
        // Compares the whole buffer with its terminator, so a write past the stated length would
        // show up.
        EXPECT_EQ(Printable(c.after), Printable(std::string(buffer.begin(), buffer.end())));
    }
    EXPECT_EQ(0, strip_control_chars(nullptr, 4));
}

TEST_F(TextUtils, StrstriIgnoresAsciiCaseOnly) {
    const struct {
        const char* text;
        const char* pattern;
        long expected;  // offset, or -1 for null
    } cases[] = {
        {"Hello World", "WORLD", 6},
        {"aaB", "AB", 1},
        {"abc", "", 0},
        {"", "", 0},
        {"", "a", -1},
        {"abc", "abcd", -1},
        {"\xC4x", "\xE4X", -1},
        {"x\xC4", "X\xC4", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Printable(c.text) + " / " + Printable(c.pattern));
        const char* found = std_strstri(c.text, c.pattern);
        EXPECT_EQ(c.expected < 0 ? nullptr : c.text + c.expected, found);
    }
    EXPECT_EQ(nullptr, std_strstri(nullptr, "a"));
    EXPECT_EQ(nullptr, std_strstri("a", nullptr));
}

struct RangeCase {
    std::string range;
    long long first;
    long long last;
};

TEST_F(TextUtils, ParseByteRangeForms) {
    // A missing first number stays 0 and a missing last one stays -1. A number without a dash is
    // taken as the last position, so "500" and "-500" mean the same. After the separating dash a
    // further '-' is a sign, hence "--5" gives -5. If the first number cannot be read, parsing
    // stops, so "a-5" leaves the last at -1.
    const RangeCase cases[] = {
        {"0-499", 0, 499},
        {"100-", 100, -1},
        {"-500", 0, 500},
        {"500", 0, 500},
        {"", 0, -1},
        {"-", 0, -1},
        {"100-199", 100, 199},
        {" 7- 9", 7, 9},
        {"7 -9", 7, -1},  // a literal '-' does not skip space
        {"--5", 0, -5},
        {"1-2-3", 1, 2},
        {"a-5", 0, -1},
        {"5-a", 5, -1},
        {"--", 0, -1},
        {"abc", 0, 0},  // the lone form reads as atoi does: nothing is 0
        {"+12", 0, 12},
        {"9-3", 9, 3},
        {"0--9223372036854775808", 0, LLONG_MIN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range);
        std::vector<char> buffer = Buffer(c.range);
        // Neither default is 42, so both outputs are shown to be written even when the text holds
        // no number.
        long long first = 42;
        long long last = 42;
        parseByteRange(buffer.data(), first, last);
        EXPECT_EQ(c.first, first);
        EXPECT_EQ(c.last, last);
    }
    long long first = 42;
    long long last = 42;
    parseByteRange(nullptr, first, last);
    EXPECT_EQ(0, first);
    EXPECT_EQ(-1, last);
}

TEST_F(TextUtils, ParseByteRangeSaturatesOutOfRangeNumbers) {
    // Numbers beside a dash are held to the long long range, a lone number to the int range. In
    // "-9223372036854775808" the dash is the separator, so the digits are a positive 2^63, one too
    // many, and give LLONG_MAX. After "0-" the same characters carry a sign and fit.
    const RangeCase cases[] = {
        {"99999999999999999999-", LLONG_MAX, -1},
        {"-99999999999999999999", 0, LLONG_MAX},
        {"-9223372036854775808", 0, LLONG_MAX},
        {"1-99999999999999999999", 1, LLONG_MAX},
        {"1--99999999999999999999", 1, LLONG_MIN},
        {"0--9223372036854775809", 0, LLONG_MIN},
        {"9223372036854775807-", LLONG_MAX, -1},
        {"99999999999", 0, INT_MAX},
        {"2147483648", 0, INT_MAX},
        {"2147483647", 0, INT_MAX},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range);
        std::vector<char> buffer = Buffer(c.range);
        long long first = 42;
        long long last = 42;
        parseByteRange(buffer.data(), first, last);
        EXPECT_EQ(c.first, first);
        EXPECT_EQ(c.last, last);
    }
}

// Where every number fits, the results are those of the system scanner.
TEST_F(TextUtils, ParseByteRangeAgreesWithSscanfWhereNumbersFit) {
    const char* ranges[] = {"0-499",  "100-", "-500", "500", "",     "-",     "\t+3-\n-4",
                            "3 -4",   "x-1",  "1-x",  "--7", "-+7",  "12abc", "-12-",
                            "007-08", "1-2-", " -",   "\v5", "5-\f6"};
    for (const char* range : ranges) {
        SCOPED_TRACE(Printable(range));
        // The scanner leaves an output alone when its field does not match, so these starting
        // values serve as the defaults that parseByteRange must return.
        long long first = 0;
        long long last = -1;
        const std::string text(range);
        const size_t dash = text.find('-');
        // With no dash this is the text's length, which selects the atoi branch unless the text is
        // empty.
        const size_t at = dash == std::string::npos ? text.size() : dash;
        // A dash at the very end means that only the first number is given. This is tested before
        // the dash at 0, so a lone "-" is scanned here, matches nothing and keeps both defaults.
        // Empty text goes to the next branch, where the scan also changes nothing.
        if (!text.empty() && at == text.size() - 1) {
            sscanf(range, "%lld-", &first);
        } else if (at == 0) {
            sscanf(range, "-%lld", &last);
        } else if (at < text.size()) {
            sscanf(range, "%lld-%lld", &first, &last);
        } else {
            last = atoi(range);
        }
        std::vector<char> buffer = Buffer(range);
        long long gotFirst = 42;
        long long gotLast = 42;
        parseByteRange(buffer.data(), gotFirst, gotLast);
        EXPECT_EQ(first, gotFirst);
        EXPECT_EQ(last, gotLast);
    }
}

// The codes seen here are 0 for a number, 1 for none, 2 for a minus sign, 3 for overflow and 4 for
// a base outside 0 and 2 to 36. A negative number returns its magnitude, so " -12" gives 12 with
// code 2. Overflow outranks the sign, and a bad base outranks empty text. The stop pointer is
// written only with codes 0 and 2. A letter beyond the base, such as "z" in base 10, gives 0
// without an error.
TEST_F(TextUtils, ScanullValuesErrorsAndStop) {
    const struct {
        std::string text;
        int base;
        uint64_t value;
        int error;
        long stop;  // offset, or kNotWritten
    } cases[] = {
        {" -12", 10, 12, 2, 4},
        {"0x1F", 0, 31, 0, 4},
        {"0X1f", 16, 31, 0, 4},
        {"1F", 16, 31, 0, 2},
        {"0x1F", 10, 0, 0, 1},
        {"0x1F", 8, 0, 0, 1},
        {"017", 0, 15, 0, 3},
        {"08", 0, 0, 0, 1},
        {"12345", 0, 12345, 0, 5},
        {"+7 ", 10, 7, 0, 2},
        {"\t\n\v\f\r 9", 10, 9, 0, 7},
        {"-0", 10, 0, 2, 2},
        {"1111", 2, 15, 0, 4},
        {"zZ", 36, 35 * 36 + 35, 0, 2},
        {"z", 10, 0, 0, 0},
        {"0xg", 16, 0, 0, 2},
        {"1\x80", 10, 1, 0, 1},
        {"18446744073709551615", 10, kAllBits, 0, 20},
        {"9999999999999999999x", 0, 9999999999999999999u, 0, 19},
        {"99999999999999999999", 0, kAllBits, 3, kNotWritten},
        {"ffffffffffffffff", 16, kAllBits, 0, 16},
        {"0xFFFFFFFFFFFFFFFFg", 0, kAllBits, 0, 18},
        {"0x10000000000000000", 16, kAllBits, 3, kNotWritten},
        {"18446744073709551616", 10, kAllBits, 3, kNotWritten},
        {"184467440737095516150000x", 10, kAllBits, 3, kNotWritten},
        {"-10000000000000000", 16, kAllBits, 3, kNotWritten},
        {"", 10, 0, 1, kNotWritten},
        {"   ", 0, 0, 1, kNotWritten},
        {"0x", 16, 0, 1, kNotWritten},
        {"--1", 10, 0, 1, kNotWritten},
        {"\x80", 10, 0, 1, kNotWritten},
        {".5", 10, 0, 1, kNotWritten},
        {"1", 37, kAllBits, 4, kNotWritten},
        {"1", 1, kAllBits, 4, kNotWritten},
        {"1", -1, kAllBits, 4, kNotWritten},
        {"", 37, kAllBits, 4, kNotWritten},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Printable(c.text) + " base " + std::to_string(c.base));
        // The address of this local lies outside the text, so finding it in the stop pointer
        // afterwards proves that nothing was stored.
        const char sentinel = 0;
        const char* stop = &sentinel;
        int error = -1;
        EXPECT_EQ(c.value, std_scanull(c.text.c_str(), c.base, &stop, &error));
        EXPECT_EQ(c.error, error);
        EXPECT_EQ(c.stop == kNotWritten ? &sentinel : c.text.c_str() + c.stop, stop);
        error = -1;
        // A null stop pointer must change neither the value nor the code.
        EXPECT_EQ(c.value, std_scanull(c.text.c_str(), c.base, nullptr, &error));
        EXPECT_EQ(c.error, error);
    }
    int error = -1;
    EXPECT_EQ(0u, std_scanull(nullptr, 10, nullptr, &error));
    EXPECT_EQ(1, error);
    const char* stop = nullptr;
    EXPECT_EQ(12u, std_scanull("12", 10, &stop, nullptr)) << "a null error pointer is skipped";
    EXPECT_STREQ("", stop);
}

// Characters below ':' map to c - 48, and for 0 and the space that wraps to a huge unsigned value.
// ':' to '@' map to themselves, 'A' to '`' to c - 55, and the rest to c - 87, so '[' gives 91 - 55
// = 36. All characters that are not digits or letters thus land at 36 or more, which a comparison
// with any base up to 36 turns down.
TEST_F(TextUtils, StrtoullValMapsDigitsAndLetters) {
    const struct {
        unsigned int c;
        uint32_t expected;
    } cases[] = {
        {'0', 0},  {'9', 9},          {'a', 10},       {'z', 35},   {'A', 10},
        {'Z', 35}, {':', ':'},        {'@', '@'},      {'[', 36},   {'`', 41},
        {'{', 36}, {' ', 0xFFFFFFF0}, {0, 0xFFFFFFD0}, {0xFF, 168}, {0x100, 169},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.c);
        EXPECT_EQ(c.expected, std_strtoullVal(c.c));
    }
}

TEST_F(TextUtils, TrimMovesTextToTheFrontAndNulsOnlyTrailingWhite) {
    // With all bits set the length is not a real size; the text's own length up to its terminator
    // is used instead.
    constexpr unsigned long kWhole = ~0ul;
    const struct {
        std::string text;
        unsigned long length;
        size_t expected;
        std::string after;  // the buffer's bytes, terminator excluded
    } cases[] = {
        {"  ab", 4, 2, "abab"},
        {"  ab  ", 6, 2, std::string("ab\0\0  ", 6)},
        {"   ", 3, 0, "   "},
        {"", 0, 0, ""},
        {"ab", 0, 0, "ab"},
        {" x ", kWhole, 1, std::string("x\0 ", 3)},
        {"ab", kWhole, 2, "ab"},
        {"", kWhole, 0, ""},
        {std::string("ab\0 ", 4), 4, 3, std::string("ab\0\0", 4)},
        {std::string(" \0", 2), 2, 1, std::string("\0\0", 2)},
        {"\va\f", 3, 3, "\va\f"},
        {"\r\n\tx\t\n", 6, 1, std::string("x\0\0x\t\n", 6)},
        {"  abc  ", 4, 2, "ababc  "},
        {"\xA0x", 2, 2, "\xA0x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Printable(c.text) + " length " + std::to_string(c.length));
        std::vector<char> buffer = Buffer(c.text);
        EXPECT_EQ(c.expected, std_trim(buffer.data(), c.length));
        EXPECT_EQ(Printable(c.after), Printable(std::string(buffer.data(), c.text.size())));
    }
    EXPECT_EQ(0u, std_trim(nullptr, 3));
}

// Success means that the whole text was used, not that the number fits: 4294967297 is 2^32 + 1 and
// gives 1. Twenty nines are first held at the 64-bit maximum, whose low half is 0xFFFFFFFF.
TEST_F(TextUtils, ParseUint32TakesTheLow32BitsOfAFullConversion) {
    const struct {
        const char* text;
        int base;
        bool ok;
        unsigned int value;
    } cases[] = {
        {"4294967296", 10, true, 0},
        {"4294967297", 10, true, 1},
        {"-1", 10, true, 0xFFFFFFFFu},
        {"99999999999999999999", 10, true, 0xFFFFFFFFu},
        {"  7", 10, true, 7},
        {"+7", 10, true, 7},
        {"0x1F", 0, true, 31},
        {"0x1F", 16, true, 31},
        {"017", 0, true, 15},
        {"12 ", 10, false, 12},
        {"12a", 10, false, 12},
        {"0x", 16, false, 0},
        {"", 10, false, 0},
        {"  ", 10, false, 0},
        {"7", 1, false, 0},
        {"7", 37, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " base " + std::to_string(c.base));
        // The output is written on failure too: "12a" stores the 12 read so far, and text without
        // a number stores 0.
        unsigned int value = 12345;
        EXPECT_EQ(c.ok, parseuint32(c.text, c.base, &value));
        EXPECT_EQ(c.value, value);
        EXPECT_EQ(c.ok, parseuint32(c.text, c.base, nullptr));
    }
    unsigned int value = 12345;
    EXPECT_FALSE(parseuint32(nullptr, 10, &value));
    EXPECT_EQ(0u, value);
}

TEST_F(TextUtils, StrchopCountsTokensAndStrchoppedNthFindsThem) {
    const struct {
        std::string text;
        const char* delimiters;
        std::vector<std::string> tokens;
        std::string after;
    } cases[] = {
        {"  Tue,  12 Nov ",
         " ",
         {"Tue,", "12", "Nov"},
         std::string("\0\0Tue,\0\0"
                     "12\0Nov\0",
                     15)},
        {"a,b;;c", ",;", {"a", "b", "c"}, std::string("a\0b\0\0c", 6)},
        {"abc", "", {"abc"}, "abc"},
        {"abc", "xyz", {"abc"}, "abc"},
        {",,,", ",", {}, std::string("\0\0\0", 3)},
        {"", " ", {}, ""},
        {"x\xFFy", "\xFF", {"x", "y"}, std::string("x\0y", 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Printable(c.text) + " / " + Printable(c.delimiters));
        std::vector<char> buffer = Buffer(c.text);
        // Must hold before the loop goes on. strchopped_nth gets no length, so an index is only
        // valid below the count that strchop returned for the same buffer.
        ASSERT_EQ(static_cast<int>(c.tokens.size()), strchop(buffer.data(), c.delimiters));
        EXPECT_EQ(Printable(c.after), Printable(std::string(buffer.data(), c.text.size())));
        for (size_t n = 0; n < c.tokens.size(); ++n) {
            EXPECT_STREQ(c.tokens[n].c_str(), strchopped_nth(buffer.data(), static_cast<int>(n)));
        }
    }
}

// Null delimiters count the text as one token without touching it, even when it is empty. With an
// empty set instead of null, empty text counts as 0.
TEST_F(TextUtils, StrchopWithoutDelimitersOrText) {
    char empty[] = "";
    EXPECT_EQ(1, strchop(empty, nullptr));
    char text[] = "a b";
    EXPECT_EQ(1, strchop(text, nullptr));
    EXPECT_STREQ("a b", text);
    EXPECT_EQ(0, strchop(nullptr, " "));
    EXPECT_EQ(nullptr, strchopped_nth(nullptr, 0));
}

TEST_F(TextUtils, StrmxnstrFindsAlignedEntries) {
    const char* months = "JanFebMarAprMayJunJulAugSepOctNovDec";
    const struct {
        const char* haystack;
        const char* needle;
        int width;
        bool ok;
        unsigned int index;
    } cases[] = {
        {months, "Nov", 3, true, 10},  {months, "Jan", 3, true, 0},
        {months, "Dec", 3, true, 11},  {months, "anF", 3, false, 0},
        {months, "Xyz", 3, false, 0},  {months, "nov", 3, false, 0},
        {months, "ep", 3, false, 8},   {"xabab ", "ab", 3, false, 0},
        {"abcd", "", 2, true, 0},      {months, "Nov", 1, true, 30},
        {months, "Nov", 0, false, 0},  {months, "Nov", -3, false, 0},
        {nullptr, "Nov", 3, false, 0}, {months, nullptr, 3, false, 0},
    };
    for (const auto& c : cases) {
        // A std::string must not be built from a null pointer, so the null needle gets a label.
        SCOPED_TRACE(std::string(c.needle != nullptr ? c.needle : "(null)") + " width " +
                     std::to_string(c.width));
        unsigned int index = 12345;
        EXPECT_EQ(c.ok, strmxnstr(c.haystack, c.needle, c.width, &index));
        EXPECT_EQ(c.index, index);
        EXPECT_EQ(c.ok, strmxnstr(c.haystack, c.needle, c.width, nullptr));
    }
}

TEST_F(TextUtils, TokenizerYieldsNonEmptyTokensThenTheEmptyEnd) {
    const struct {
        std::string text;
        const char* delimiters;
        std::vector<std::string> tokens;
    } cases[] = {
        {"2024-03-05T10:20:30.5Z", "-:.TZ+", {"2024", "03", "05", "10", "20", "30", "5"}},
        {"--a", "-", {"a"}},
        {"a-:-b", "-:", {"a", "b"}},
        {"a b", "", {"a b"}},
        {"", "-", {}},
        {"", "", {}},
        {"---", "-", {}},
        {"a\xFF\xFF"
         "b",
         "\xFF",
         {"a", "b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Printable(c.text) + " / " + Printable(c.delimiters));
        std::vector<char> buffer = Buffer(c.text);
        BrantelStringTokenizer tokenizer(buffer.data(), c.delimiters);
        for (const std::string& expected : c.tokens) {
            EXPECT_EQ(expected, tokenizer.GetNextToken());
        }
        // The end is the address of the text's own terminator. Further calls return it again, so a
        // caller can loop until it gets an empty token.
        const char* end = buffer.data() + c.text.size();
        EXPECT_EQ(end, tokenizer.GetNextToken());
        EXPECT_EQ(end, tokenizer.GetNextToken());
    }
}

// The first call ends "a" by writing a NUL at offset 1 and leaves the other two delimiters of the
// run as they are. The next call steps over them to "b" at offset 4 and writes its NUL at 5.
// Earlier tokens stay valid because they point into the same buffer.
TEST_F(TextUtils, TokenizerNulsOnlyTheFirstDelimiterOfARun) {
    char text[] = "a-:-b:c";
    BrantelStringTokenizer tokenizer(text, "-:");
    char* first = tokenizer.GetNextToken();
    EXPECT_EQ(text, first);
    EXPECT_EQ(Printable(std::string("a\0:-b:c", 7)), Printable(std::string(text, 7)));
    EXPECT_EQ(text + 4, tokenizer.GetNextToken());
    EXPECT_EQ(Printable(std::string("a\0:-b\0c", 7)), Printable(std::string(text, 7)));
    EXPECT_STREQ("c", tokenizer.GetNextToken());
    EXPECT_EQ(Printable(std::string("a\0:-b\0c", 7)), Printable(std::string(text, 7)))
        << "the last token keeps the text's own terminator";
}

TEST_F(TextUtils, TokenizerIsDelimiter) {
    char text[] = "x";
    BrantelStringTokenizer withSet(text, "-\xE9");
    EXPECT_TRUE(withSet.IsDelimiter('-'));
    EXPECT_TRUE(withSet.IsDelimiter('\xE9'));
    EXPECT_FALSE(withSet.IsDelimiter('x'));
    // The terminator is not a delimiter, not even with an empty set, so the end of the text cannot
    // be mistaken for one.
    EXPECT_FALSE(withSet.IsDelimiter('\0'));
    BrantelStringTokenizer empty(text, "");
    EXPECT_FALSE(empty.IsDelimiter('\0'));
    EXPECT_FALSE(empty.IsDelimiter('-'));
}

TEST_F(TextUtils, TokenizerTakesNullAsEmpty) {
    BrantelStringTokenizer noText(nullptr, "-");
    EXPECT_STREQ("", noText.GetNextToken());
    char text[] = "a-b";
    // With no delimiters the first token is the whole text, and the next one is the empty end.
    BrantelStringTokenizer noSet(text, nullptr);
    EXPECT_FALSE(noSet.IsDelimiter('-'));
    EXPECT_STREQ("a-b", noSet.GetNextToken());
    EXPECT_STREQ("", noSet.GetNextToken());
}

}  // namespace
