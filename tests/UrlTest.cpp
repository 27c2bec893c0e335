#include "Url.h"

#include <cstring>
#include <string>
#include <vector>

#include "TestPlatform.h"

namespace {

constexpr unsigned int kNotWritten = 0xDEADu;

class UrlTest : public PlatformTest {};

// Puts a class-wide limit back when a test that changed it ends.
class LimitGuard {
  public:
    explicit LimitGuard(uint32_t value) : saved_(URL::MaxUrlSizeWithCtrlPath) {
        URL::MaxUrlSizeWithCtrlPath = value;
    }
    ~LimitGuard() { URL::MaxUrlSizeWithCtrlPath = saved_; }

  private:
    uint32_t saved_;
};

// The size of `url`'s block. An assignment from a URL keeps the block only
// while it is larger than the source text, so the first source length that
// makes it allocate is the size. Leaves `url` holding some text.
size_t BlockSize(URL& url) {
    EXPECT_FALSE(url.IsNull());
    for (size_t length = 1;; ++length) {
        const URL source(std::string(length, 'a').c_str());
        const long before = testplatform::AllocationCalls();
        url = source;
        if (testplatform::AllocationCalls() != before) {
            return length;
        }
    }
}

bool AllZero(const char* block, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        if (block[i] != '\0') {
            return false;
        }
    }
    return true;
}

// What each parsing operation gives for a text; null texts for an error.
struct ParseRow {
    const char* text;
    int protocol;
    int hostResult;
    const char* host;
    int portResult;
    unsigned int port;
    int clipResult;
    const char* clip;
};

void ExpectParse(const URL& url, const ParseRow& row) {
    const long allocations = testplatform::AllocationCalls();
    EXPECT_EQ(row.protocol, url.GetProtocol());

    char host[64];
    memset(host, '#', sizeof host);
    EXPECT_EQ(row.hostResult, url.GetHost(host, sizeof host));
    EXPECT_EQ(row.hostResult, url.GetErrorCode());
    if (row.host != nullptr) {
        EXPECT_STREQ(row.host, host);
    } else {
        EXPECT_EQ('#', host[0]) << "nothing written";
    }

    unsigned int port = kNotWritten;
    EXPECT_EQ(row.portResult, url.GetPort(&port));
    EXPECT_EQ(row.portResult, url.GetErrorCode());
    EXPECT_EQ(row.port, port);

    char clip[64];
    memset(clip, '#', sizeof clip);
    EXPECT_EQ(row.clipResult, url.GetClipName(clip, sizeof clip));
    EXPECT_EQ(row.clipResult, url.GetErrorCode());
    if (row.clip != nullptr) {
        EXPECT_STREQ(row.clip, clip);
    } else {
        EXPECT_EQ('#', clip[0]) << "nothing written";
    }

    EXPECT_EQ(allocations, testplatform::AllocationCalls()) << "parsing allocates nothing";
}

TEST_F(UrlTest, Examples) {
    const ParseRow rows[] = {
        {"rtsp://h:8554/a/b.sdp", 1, 0, "h", 0, 8554, 0, "a/b.sdp"},
        {"rtsp://h/a", 1, 0, "h", 0, 554, 0, "a"},
        {"http://h/a", 0, 0, "h", 0, kNotWritten, 0, "a"},
        {"https://h:443/x?q=1", 0, 0, "h", 0, 443, 0, "x?q=1"},
        {"http://[::1]:8080/v", 0, 0, "[::1]", 0, 8080, 0, "v"},
        {"http://[::1]/v", 0, 0, "[::1]", 0, kNotWritten, 0, "v"},
        {"http://h", 0, 0, "h", 0, kNotWritten, 1, nullptr},
        {"http://h/p:1", 0, 0, "h", 0, kNotWritten, 0, "p:1"},
        {"http://h?x=1", 0, 0, "h", 0, kNotWritten, 1, nullptr},
        {"isdb://h/x", 2, 0, "h", 6, kNotWritten, 0, "x"},
        {"sdp://h/x", 3, 0, "h", 6, kNotWritten, 0, "x"},
        {"ftp://h/x", 4, 0, "h", 6, kNotWritten, 0, "x"},
        {"http://", 0, 1, nullptr, 0, kNotWritten, 1, nullptr},
        {"h/x", 4, 1, nullptr, 1, kNotWritten, 1, nullptr},
    };
    for (const ParseRow& row : rows) {
        SCOPED_TRACE(row.text);
        const URL url(row.text);
        ExpectParse(url, row);
    }
}

TEST_F(UrlTest, FurtherParsing) {
    const ParseRow rows[] = {
        {"RTSP://Host:1/Clip", 1, 0, "Host", 0, 1, 0, "Clip"},
        {"rtsp://h:1234567890/x", 1, 0, "h", 0, 123456789, 0, "x"},  // 9 digits read
        {"rtsp://h:0x1F/x", 1, 0, "h", 0, 31, 0, "x"},               // base from the prefix
        {"rtsp://h:/x", 1, 0, "h", 0, 0, 0, "x"},                    // empty port stored as read
        {"sdp://h:9/x", 3, 0, "h", 0, 9, 0, "x"},
        {"rtsp://u@h:5/x", 1, 0, "h", 0, 5, 0, "x"},
        {"http:///x", 0, 0, "", 0, kNotWritten, 0, "x"},
        {"http://h/a/b?c=/d", 0, 0, "h", 0, kNotWritten, 0, "a/b?c=/d"},
        // Bracketed without "]": the host ends at its first ":", else runs to the end.
        {"http://[fe80::1", 0, 0, "[fe80:", 0, kNotWritten, 1, nullptr},
        {"http://[abc", 0, 0, "[abc", 0, kNotWritten, 1, nullptr},
        // A "//[" behind the authority brackets nothing.
        {"x://a//[b]:7/c", 4, 0, "a", 6, kNotWritten, 0, "/[b]:7/c"},
        {"rtsp://a:1//[b]:7", 1, 0, "a", 0, 1, 0, "/[b]:7"},
    };
    for (const ParseRow& row : rows) {
        SCOPED_TRACE(row.text);
        const URL url(row.text);
        ExpectParse(url, row);
    }
}

// The authority ends at the first "/", "?" or "#", and the host follows its
// last "@", so that a client connects to the host whose cookies it sends.
TEST_F(UrlTest, AuthorityEndsAtPathQueryOrFragmentAndSkipsUserInfo) {
    const ParseRow rows[] = {
        {"http://a.example:8080@b.example/x", 0, 0, "b.example", 0, kNotWritten, 0, "x"},
        {"http://u:p@h:81/x", 0, 0, "h", 0, 81, 0, "x"},
        {"rtsp://a@b:1@h/x", 1, 0, "h", 0, 554, 0, "x"},  // the last "@" counts
        {"http://u@[::1]:8080/v", 0, 0, "[::1]", 0, 8080, 0, "v"},
        {"http://[::1]@h:82/v", 0, 0, "h", 0, 82, 0, "v"},
        {"http://@h:83", 0, 0, "h", 0, 83, 1, nullptr},
        {"http://u@/x", 0, 0, "", 0, kNotWritten, 0, "x"},
        {"http://u@", 0, 1, nullptr, 0, kNotWritten, 1, nullptr},
        {"rtsp://h?a=b:1", 1, 0, "h", 0, 554, 1, nullptr},
        {"rtsp://h#f:1", 1, 0, "h", 0, 554, 1, nullptr},
        {"http://h?u@e:9/x", 0, 0, "h", 0, kNotWritten, 0, "x"},
        {"http://h:84#u@e", 0, 0, "h", 0, 84, 1, nullptr},
        {"http://[::1?]:85", 0, 0, "[:", 0, kNotWritten, 1, nullptr},
    };
    for (const ParseRow& row : rows) {
        SCOPED_TRACE(row.text);
        const URL url(row.text);
        ExpectParse(url, row);
    }
}

TEST_F(UrlTest, HostIsCutToTheBuffer) {
    struct Row {
        std::string text;
        size_t size;
        const char* host;  // null: nothing written
    } rows[] = {
        {"http://[::1]:8080/v", 0, nullptr},
        {"http://[::1]:8080/v", 1, nullptr},
        {"http://[::1]:8080/v", 2, ""},
        {"http://[::1]:8080/v", 4, "[:"},
        {"http://[::1]:8080/v", 6, "[::1"},
        {"http://[::1]:8080/v", 7, "[::1]"},
        {"http://[abc", 3, "["},
        {"http://host/x", 0, nullptr},
        {"http://host/x", 1, ""},
        {"http://host/x", 3, "ho"},
        {"http://host/x", 5, "host"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text + " size " + std::to_string(row.size));
        const URL url(row.text.c_str());
        std::vector<char> buffer(row.size + 8, '#');
        EXPECT_EQ(0, url.GetHost(buffer.data(), row.size));
        if (row.host == nullptr) {
            EXPECT_EQ('#', buffer[0]);
        } else {
            EXPECT_STREQ(row.host, buffer.data());
        }
        for (size_t i = row.size; i < buffer.size(); ++i) {
            ASSERT_EQ('#', buffer[i]) << "written past the buffer at " << i;
        }
    }
}

TEST_F(UrlTest, PlainHostIsCutTo254Characters) {
    const std::string host(300, 'h');
    const URL url(("http://" + host + ":80/x").c_str());
    std::vector<char> buffer(400, '#');
    EXPECT_EQ(0, url.GetHost(buffer.data(), buffer.size()));
    EXPECT_EQ(host.substr(0, 254), std::string(buffer.data()));
}

// A client may write through GetUrlBuffer() beyond the length the URL knows,
// or cut the text short: the parsers see only the known length, up to a NUL.
TEST_F(UrlTest, ParsersStayWithinTheKnownLength) {
    struct Row {
        const char* known;    // sets the length
        const char* written;  // then written into the block, terminator included
        ParseRow expected;
    } rows[] = {
        {"http://a", "http://a:80/clip", {"", 0, 0, "a", 0, kNotWritten, 1, nullptr}},
        {"ab", "ab//h/x", {"", 4, 1, nullptr, 1, kNotWritten, 1, nullptr}},
        {"http://h", "http://h//[x]:5/c", {"", 0, 0, "h", 0, kNotWritten, 1, nullptr}},
        {"http://host/clip", "http://host", {"", 0, 0, "host", 0, kNotWritten, 1, nullptr}},
        {"http://h:12", "http://h:", {"", 0, 0, "h", 0, 0, 1, nullptr}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.known) + " / " + row.written);
        URL url(40u);
        url = URL(row.known);
        ASSERT_EQ(strlen(row.known), url.GetUrlLength());
        memcpy(url.GetUrlBuffer(), row.written, strlen(row.written) + 1);
        ExpectParse(url, row.expected);
    }
}

TEST_F(UrlTest, NullArgumentsAndMissingText) {
    const URL null;
    const URL noSlashes("h/x");
    const URL empty("http://");
    const URL good("http://h/x");

    EXPECT_EQ(2, null.GetHost(nullptr, 10));
    EXPECT_EQ(1, noSlashes.GetHost(nullptr, 10));
    EXPECT_EQ(1, empty.GetHost(nullptr, 10));
    EXPECT_EQ(0, good.GetHost(nullptr, 10));

    unsigned int port = kNotWritten;
    EXPECT_EQ(2, null.GetPort(&port));
    EXPECT_EQ(2, null.GetErrorCode());
    EXPECT_EQ(0, null.GetPort(nullptr)) << "a null pPort is not an error";
    EXPECT_EQ(0, null.GetErrorCode());

    char clip[8] = "#";
    EXPECT_EQ(2, null.GetClipName(clip, sizeof clip));
    EXPECT_EQ(0, null.GetClipName(nullptr, sizeof clip));
    EXPECT_EQ(0, null.GetErrorCode());
    EXPECT_STREQ("#", clip);

    EXPECT_EQ(0, good.GetClipName(clip, 0));
    EXPECT_STREQ("#", clip) << "a size of 0 writes nothing";

    EXPECT_EQ(4, null.GetProtocol());
}

TEST_F(UrlTest, ErrorCodeStaysUntilSetAgain) {
    const URL url("h/x");
    ASSERT_EQ(1, url.GetHost(nullptr, 0));

    // None of these touches the code.
    url.GetProtocol();
    (void)(url == "h/x");
    (void)(url != url);
    url.StartsWith("h");
    url.EndsWith("x");
    url.IsEmpty();
    url.IsNull();
    url.GetUrlLength();
    EXPECT_EQ(1, url.GetErrorCode());

    url.ResetErrorCode();
    EXPECT_EQ(0, url.GetErrorCode());

    ASSERT_EQ(1, url.GetHost(nullptr, 0));
    const URL copy(url);
    EXPECT_EQ(0, copy.GetErrorCode()) << "a copy does not take the error code";
}

TEST_F(UrlTest, NullUrls) {
    const URL emptied(5u);
    const std::vector<std::pair<const char*, URL*>> urls = {
        {"default", new URL()},
        {"length 0", new URL(0u)},
        {"empty text", new URL("")},
        {"null text", new URL(static_cast<const char*>(nullptr))},
        {"copy of an emptied URL", new URL(emptied)},
    };
    for (const auto& entry : urls) {
        SCOPED_TRACE(entry.first);
        const URL& url = *entry.second;
        EXPECT_TRUE(url.IsNull());
        EXPECT_TRUE(url.IsEmpty());
        EXPECT_EQ(0, url.GetErrorCode());
        EXPECT_EQ(0u, url.GetUrlLength());
        EXPECT_EQ(nullptr, url.GetUrlBuffer());
        EXPECT_EQ(nullptr, static_cast<const char*>(url));
        EXPECT_FALSE(url.StartsWith(""));
        delete entry.second;
    }
    EXPECT_EQ(1, testplatform::LiveBlocks());
}

TEST_F(UrlTest, LengthLimits) {
    const std::string longest(2078, 'a');
    const std::string tooLong(2079, 'a');

    const URL accepted(longest.c_str());
    EXPECT_EQ(0, accepted.GetErrorCode());
    EXPECT_EQ(2078u, accepted.GetUrlLength());
    EXPECT_EQ(0, URL(2078u).GetErrorCode());

    const long live = testplatform::LiveBlocks();
    for (URL* refused : {new URL(tooLong.c_str()), new URL(2079u)}) {
        EXPECT_EQ(4, refused->GetErrorCode());
        EXPECT_TRUE(refused->IsNull());
        delete refused;
    }
    EXPECT_EQ(live, testplatform::LiveBlocks());

    URL assigned;
    assigned = longest.c_str();
    EXPECT_EQ(0, assigned.GetErrorCode());
    EXPECT_EQ(2078u, assigned.GetUrlLength());
    EXPECT_EQ(2048u, URL::MaxUrlSize);
}

TEST_F(UrlTest, LimitIsReadAtEachCall) {
    const URL four("abcd");
    const LimitGuard limit(3);
    EXPECT_EQ(4, URL("abcd").GetErrorCode());
    EXPECT_EQ(0, URL("abc").GetErrorCode());
    EXPECT_EQ(4, URL(4u).GetErrorCode());

    const URL copy(four);
    EXPECT_EQ(4, copy.GetErrorCode());
    EXPECT_TRUE(copy.IsNull());

    URL assigned;
    assigned = four;
    EXPECT_EQ(0, assigned.GetErrorCode()) << "the assignment from a URL has no limit";
    EXPECT_TRUE(assigned == four);
}

TEST_F(UrlTest, LengthConstructorZeroFillsTheWholeBlock) {
    URL url(8u);
    EXPECT_FALSE(url.IsNull());
    EXPECT_TRUE(url.IsEmpty());
    EXPECT_EQ(0u, url.GetUrlLength());
    EXPECT_TRUE(AllZero(url.GetUrlBuffer(), 9));

    memset(url.GetUrlBuffer(), 'x', 8);
    EXPECT_EQ(8u, strlen(url.GetUrlBuffer()));
    EXPECT_EQ(0u, url.GetUrlLength()) << "writing through the buffer does not set the length";
    EXPECT_EQ(9u, BlockSize(url));
}

TEST_F(UrlTest, ResetAndClear) {
    URL url("h/x");
    const char* block = url.GetUrlBuffer();
    ASSERT_EQ(1, url.GetHost(nullptr, 0));
    url.Reset();
    EXPECT_EQ(0, url.GetErrorCode());
    EXPECT_FALSE(url.IsNull());
    EXPECT_TRUE(url.IsEmpty());
    EXPECT_EQ(block, url.GetUrlBuffer());
    EXPECT_TRUE(AllZero(block, 4));
    EXPECT_EQ(4u, BlockSize(url)) << "Reset keeps the block";

    ASSERT_EQ(1, url.GetHost(nullptr, 0));
    url.Clear();
    EXPECT_EQ(0, url.GetErrorCode());
    EXPECT_TRUE(url.IsNull());
    EXPECT_EQ(0u, url.GetUrlLength());
    EXPECT_EQ(0, testplatform::LiveBlocks());

    URL null;
    null.Reset();
    EXPECT_TRUE(null.IsNull());
}

TEST_F(UrlTest, InitForgetsTheBlockWithoutReleasingIt) {
    URL url("http://h/x");
    char* block = url.GetUrlBuffer();
    url.Init();
    EXPECT_TRUE(url.IsNull());
    EXPECT_EQ(0u, url.GetUrlLength());
    EXPECT_EQ(1, testplatform::LiveBlocks());
    Tavik_free(block, __FILE__, __LINE__);
}

TEST_F(UrlTest, TextAssignmentReusesTheBlockOnlyForShorterTexts) {
    URL url("http://host/long/clip");
    const char* block = url.GetUrlBuffer();
    const long calls = testplatform::AllocationCalls();

    url = "HTTP://H/C";
    EXPECT_EQ(block, url.GetUrlBuffer());
    EXPECT_EQ(calls, testplatform::AllocationCalls());
    EXPECT_EQ(10u, url.GetUrlLength());
    EXPECT_STREQ("HTTP://H/C", url);

    url = "http://h/cc";  // longer than the text, though the block would take it
    EXPECT_EQ(calls + 1, testplatform::AllocationCalls());
    EXPECT_EQ(1, testplatform::LiveBlocks());
    EXPECT_STREQ("http://h/cc", url);
    EXPECT_EQ(12u, BlockSize(url));

    URL emptied(100u);
    emptied = "abc";
    EXPECT_STREQ("abc", emptied);
    EXPECT_EQ(4u, BlockSize(emptied));
}

TEST_F(UrlTest, TextAssignmentEdges) {
    URL url("http://h/x");
    const char* block = url.GetUrlBuffer();

    url = "";
    EXPECT_EQ(block, url.GetUrlBuffer());
    EXPECT_TRUE(url.IsEmpty());
    EXPECT_EQ(0, url.GetErrorCode());

    url = static_cast<const char*>(nullptr);
    EXPECT_TRUE(url.IsNull());
    EXPECT_EQ(0, testplatform::LiveBlocks());

    const long calls = testplatform::AllocationCalls();
    url = "";
    EXPECT_TRUE(url.IsNull());
    EXPECT_EQ(0, url.GetErrorCode());
    EXPECT_EQ(calls, testplatform::AllocationCalls());
}

TEST_F(UrlTest, OverLongTextAssignmentEmptiesAndKeepsTheBlock) {
    const std::string tooLong(2079, 'a');
    URL url("abcdef");
    const char* block = url.GetUrlBuffer();

    url = tooLong.c_str();
    EXPECT_EQ(4, url.GetErrorCode());
    EXPECT_FALSE(url.IsNull());
    EXPECT_TRUE(url.IsEmpty());
    EXPECT_EQ(0u, url.GetUrlLength());
    EXPECT_EQ(block, url.GetUrlBuffer());
    EXPECT_TRUE(AllZero(block, 7));
    EXPECT_EQ(7u, BlockSize(url));

    URL null;
    null = tooLong.c_str();
    EXPECT_EQ(4, null.GetErrorCode());
    EXPECT_TRUE(null.IsNull());
}

TEST_F(UrlTest, UrlAssignmentReusesALargeEnoughBlock) {
    URL url(100u);
    const char* block = url.GetUrlBuffer();
    const URL shorter("http://h/x");
    url = shorter;
    EXPECT_EQ(block, url.GetUrlBuffer());
    EXPECT_TRUE(url == shorter);
    EXPECT_EQ(10u, url.GetUrlLength());
    EXPECT_EQ(101u, BlockSize(url));

    const URL longer(std::string(101, 'b').c_str());
    url = longer;
    EXPECT_TRUE(url == longer);
    EXPECT_EQ(102u, BlockSize(url));
}

TEST_F(UrlTest, UrlAssignmentFromNullAndEmptiedUrls) {
    URL url("ftp://h/x");
    const char* block = url.GetUrlBuffer();
    unsigned int port = 0;
    ASSERT_EQ(6, url.GetPort(&port));

    url = URL(3u);  // emptied: block kept and zero-filled
    EXPECT_EQ(0, url.GetErrorCode());
    EXPECT_EQ(block, url.GetUrlBuffer());
    EXPECT_TRUE(url.IsEmpty());
    EXPECT_TRUE(AllZero(block, 10));

    url = "ftp://h/x";
    ASSERT_EQ(6, url.GetPort(&port));
    url = URL();
    EXPECT_EQ(0, url.GetErrorCode());
    EXPECT_TRUE(url.IsNull());
    EXPECT_EQ(0, testplatform::LiveBlocks());
}

TEST_F(UrlTest, CopyConstruction) {
    const URL source("http://h/x");
    const URL copy(source);
    EXPECT_TRUE(copy == source);
    EXPECT_NE(source.GetUrlBuffer(), copy.GetUrlBuffer());
    EXPECT_EQ(source.GetUrlLength(), copy.GetUrlLength());
    EXPECT_EQ(2, testplatform::LiveBlocks());
}

TEST_F(UrlTest, SelfAssignment) {
    URL url("http://host/clip");
    const char* block = url.GetUrlBuffer();
    const long calls = testplatform::AllocationCalls();

    URL& alias = url;
    url = alias;
    EXPECT_STREQ("http://host/clip", url);
    EXPECT_EQ(16u, url.GetUrlLength());

    url = url.GetUrlBuffer() + 7;  // overlapping, shorter: block kept
    EXPECT_STREQ("host/clip", url);
    EXPECT_EQ(9u, url.GetUrlLength());
    EXPECT_EQ(block, url.GetUrlBuffer());
    EXPECT_EQ(calls, testplatform::AllocationCalls());

    // Longer than the known text: the new block is filled before the old goes.
    URL filled(40u);
    strcpy(filled.GetUrlBuffer(), "http://host/clip");
    filled = static_cast<const char*>(filled);
    EXPECT_STREQ("http://host/clip", filled);
    EXPECT_EQ(16u, filled.GetUrlLength());
    EXPECT_EQ(2, testplatform::LiveBlocks());

    URL starved(40u);
    strcpy(starved.GetUrlBuffer(), "http://host/clip");
    testplatform::FailAllocation(1);
    starved = starved.GetUrlBuffer();
    EXPECT_EQ(5, starved.GetErrorCode());
    EXPECT_TRUE(starved.IsNull());
    EXPECT_EQ(2, testplatform::LiveBlocks());
}

TEST_F(UrlTest, OutOfMemoryLeavesANullUrl) {
    {
        testplatform::FailAllocation(1);
        const URL url("http://h/x");
        EXPECT_EQ(5, url.GetErrorCode());
        EXPECT_TRUE(url.IsNull());
    }
    {
        testplatform::FailAllocation(1);
        const URL url(8u);
        EXPECT_EQ(5, url.GetErrorCode());
        EXPECT_TRUE(url.IsNull());
    }
    const URL source("http://host/longer");
    {
        testplatform::FailAllocation(1);
        const URL url(source);
        EXPECT_EQ(5, url.GetErrorCode());
        EXPECT_TRUE(url.IsNull());
    }
    {
        URL url("http://h/x");
        testplatform::FailAllocation(1);
        url = "http://host/longer";
        EXPECT_EQ(5, url.GetErrorCode());
        EXPECT_TRUE(url.IsNull());
        EXPECT_EQ(0u, url.GetUrlLength());
        EXPECT_EQ(1, testplatform::LiveBlocks()) << "the old block is released";

        url = "http://h/x";
        EXPECT_EQ(0, url.GetErrorCode()) << "a later assignment succeeds";
    }
    {
        URL url("http://h/x");
        testplatform::FailAllocation(1);
        url = source;
        EXPECT_EQ(5, url.GetErrorCode());
        EXPECT_TRUE(url.IsNull());
        EXPECT_EQ(0u, url.GetUrlLength());
        EXPECT_EQ(1, testplatform::LiveBlocks());
    }
    EXPECT_EQ(1, testplatform::LiveBlocks());
}

TEST_F(UrlTest, ComparisonsIgnoreLetterCase) {
    struct Row {
        const char* a;
        const char* b;
        bool equal;
    } rows[] = {
        {"HTTP://Host/A", "http://host/a", true},
        {"http://h/a", "http://h/a/", false},
        {"http://h/ab", "http://h/ac", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.a) + " vs " + row.b);
        const URL a(row.a);
        const URL b(row.b);
        EXPECT_EQ(row.equal, a == b);
        EXPECT_EQ(row.equal, b == a);
        EXPECT_EQ(!row.equal, a != b);
        EXPECT_EQ(row.equal, a == row.b);
        EXPECT_EQ(!row.equal, a != row.b);
    }

    const URL null;
    const URL otherNull;
    EXPECT_FALSE(null == otherNull);
    EXPECT_TRUE(null != otherNull);
    EXPECT_FALSE(null == "");
    EXPECT_TRUE(null != "");
    EXPECT_FALSE(URL("x") == null);

    const URL text("x");
    EXPECT_FALSE(text == static_cast<const char*>(nullptr));
    EXPECT_TRUE(text != static_cast<const char*>(nullptr));

    const URL emptied(3u);
    EXPECT_TRUE(emptied == URL(5u)) << "two empty texts are equal";
    EXPECT_TRUE(emptied == "");
}

TEST_F(UrlTest, StartsWithAndEndsWith) {
    const URL url("HTTP://h/Clip.SDP");
    EXPECT_TRUE(url.StartsWith("http://"));
    EXPECT_TRUE(url.EndsWith(".sdp"));
    EXPECT_FALSE(url.StartsWith("rtsp"));
    EXPECT_FALSE(url.EndsWith(".mp4"));
    EXPECT_FALSE(url.StartsWith(nullptr));
    EXPECT_FALSE(url.EndsWith(nullptr));
    EXPECT_FALSE(URL().StartsWith(""));
    EXPECT_FALSE(URL(4u).EndsWith(""));
}

}  // namespace
