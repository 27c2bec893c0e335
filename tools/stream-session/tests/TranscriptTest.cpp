#include <gtest/gtest.h>

#include "Transcript.h"

namespace {

struct MaskRow {
    const char* input;
    const char* expected;
};

TEST(TranscriptTest, MasksSignedQueryTokensAndPasswordsOnly) {
    const MaskRow rows[] = {
        {"http://h/p.mpd", "http://h/p.mpd"},
        {"http://h/p?token=abc&x=1", "http://h/p?token=***&x=1"},
        {"http://h/p?x=1&access_token=abc", "http://h/p?x=1&access_token=***"},
        {"https://d/s.m4s?Policy=p&Signature=s&Key-Pair-Id=k&Expires=9",
         "https://d/s.m4s?Policy=***&Signature=***&Key-Pair-Id=***&Expires=9"},
        {"https://b/o?X-Amz-Credential=c&X-Amz-Date=d&X-Amz-Signature=s",
         "https://b/o?X-Amz-Credential=***&X-Amz-Date=d&X-Amz-Signature=***"},
        {"http://h/p?hdnts=exp=1~acl=/*~hmac=ab&st=1&e=2&sig=3",
         "http://h/p?hdnts=***&st=***&e=***&sig=***"},
        {"http://h/p?token&x=", "http://h/p?token&x="},  // no value to hide
        {"http://h/p?sig=1#frag?token=2", "http://h/p?sig=***#frag?token=2"},
        {"http://user:secret@h/p", "http://user:***@h/p"},
        {"http://user@h/p?a=@", "http://user@h/p?a=@"},
        {"/seg.m4s?TOKEN=abc", "/seg.m4s?TOKEN=***"},  // a request target
    };
    for (const MaskRow& row : rows) {
        EXPECT_EQ(Transcript::MaskUrl(row.input), row.expected) << row.input;
    }
}

TEST(TranscriptTest, MasksCookieValuesButKeepsNamesAndAttributes) {
    const MaskRow headers[] = {
        {"a=1; b=two", "a=***; b=***"},
        {"flag", "***"},
        {"a=1;b=2", "a=***;b=***"},
        {"", "***"},
    };
    for (const MaskRow& row : headers) {
        EXPECT_EQ(Transcript::MaskCookieHeader(row.input), row.expected) << row.input;
    }
    EXPECT_EQ(Transcript::MaskSetCookie("id=v=x; Path=/; Secure"), "id=***; Path=/; Secure");
    EXPECT_EQ(Transcript::MaskSetCookie("bare"), "***");
}

TEST(TranscriptTest, KeepsPrintableLinesWithoutAnOutput) {
    Transcript transcript(nullptr, true);
    transcript.Line("one");
    transcript.Progress("ignored off a terminal");
    transcript.Line("two\x1b]0;title\a\tend\x7f");
    EXPECT_EQ(transcript.Lines(),
              (std::vector<std::string>{"one", "two\\x1b]0;title\\x07\tend\\x7f"}));
}

}  // namespace
