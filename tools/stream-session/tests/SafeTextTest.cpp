#include "SafeText.h"

#include <gtest/gtest.h>

namespace {

struct Row {
    std::string input;
    std::string expected;
};

TEST(SafeTextTest, EscapesEveryControlAndKeepsTextReadable) {
    const Row rows[] = {
        {"plain text, 200 OK", "plain text, 200 OK"},
        {"", ""},
        {"a\x1b[2Jb", "a\\x1b[2Jb"},                 // CSI: clear the screen
        {"\x1b]0;title\x07", "\\x1b]0;title\\x07"},  // OSC: set the window title
        {"line\r\nfake line", "line\\x0d\\x0afake line"},
        {"tab\tkept", "tab\tkept"},
        {std::string("nul\0byte", 8), "nul\\x00byte"},
        {"del\x7f", "del\\x7f"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xac", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xac"},
        {"c1 \xc2\x9b"
         "31m",
         "c1 \\xc2\\x9b31m"},  // U+009B, a one-character CSI
        {"lone \x9b", "lone \\x9b"},
        {"cut \xe2\x82", "cut \\xe2\\x82"},            // a sequence cut short
        {"overlong \xc0\xaf", "overlong \\xc0\\xaf"},  // '/' in two bytes
        {"surrogate \xed\xa0\x80", "surrogate \\xed\\xa0\\x80"},
        {"beyond \xf4\x90\x80\x80", "beyond \\xf4\\x90\\x80\\x80"},
        {"\xff\xfe", "\\xff\\xfe"},
        // Bidirectional overrides and isolates reorder what the terminal shows.
        {"evil\xe2\x80\xaegpj.mp4", "evil\\xe2\\x80\\xaegpj.mp4"},  // U+202E
        {"\xe2\x80\xaa\xe2\x81\xa6\xe2\x81\xa9\xe2\x80\x8f\xd8\x9c",
         "\\xe2\\x80\\xaa\\xe2\\x81\\xa6\\xe2\\x81\\xa9\\xe2\\x80\\x8f\\xd8\\x9c"},
        {"\xe2\x80\xa9 \xe2\x81\xaa \xd8\x9b",
         "\xe2\x80\xa9 \xe2\x81\xaa \xd8\x9b"},  // neighbours kept
    };
    for (const Row& row : rows) {
        EXPECT_EQ(SafeText(row.input), row.expected) << row.expected;
    }
}

// The transcript writes plain lines as they are: a byte the plain test lets
// through that SafeText would change would reach the terminal unescaped.
TEST(SafeTextTest, PlainTextIsExactlyWhatPassesUnchanged) {
    for (int value = 0; value < 256; ++value) {
        const std::string text = "a" + std::string(1, static_cast<char>(value)) + "b";
        if (IsPlainText(text)) {
            EXPECT_EQ(SafeText(text), text) << "byte " << value;
        } else {
            EXPECT_NE(value, '\t') << "byte " << value;
            EXPECT_FALSE(value >= 0x20 && value < 0x7f) << "byte " << value;
        }
    }
}

}  // namespace
