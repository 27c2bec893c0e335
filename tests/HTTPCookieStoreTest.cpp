/*
 * Checks a cookie store that takes in Set-Cookie texts and gives back the Cookie header for a URL,
 * together with the URL splitter, pair cutter and date reader beside it. StoreCookie checks and
 * parses a text, then refuses it, stores it, or uses it to replace or delete a cookie. GetCookies
 * is called twice, for the sizes and then for the fill. Both use the clock set on the store to
 * drop expired cookies, so the tests supply a clock they move by hand. A peer gives direct sight
 * of the stored records, and log lines are compared whole.
 */
#include "HTTPCookieStore.h"

#include <gtest/gtest.h>
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "CookieStorePeer.h"
#include "StreamSourceClock.h"
#include "TestPlatform.h"

namespace {

using Cookie = HTTPCookieMgr::HTTPCookie;

// In milliseconds, and equal to Tue, 14 Nov 2023 22:13:20 GMT. It lies between the two June dates,
// so the first is past and the second still to come.
const double kNow = 1700000000000.0;
const double kJun2021 = 1623233894000.0;  // Wed, 09 Jun 2021 10:18:14 GMT
const double kJun2100 = 4116219494000.0;  // Wed, 09 Jun 2100 10:18:14 GMT
const char kSourceFile[] = "HTTPCookieStore.cpp";
// 2^31 - 1 seconds in milliseconds, the longest lifetime a Max-Age can give.
const double kMostMaxAgeMs = 2147483647000.0;
// Lines are compared whole, so the two blanks before "parsing" matter.
const char kPortErrorLine[] = "HTTPCookieStore::PopulatePortNumber - Error in  parsing";

// A client clock whose "now" the test sets.
class FixedClock : public StreamSourceUTCClock {
  public:
    explicit FixedClock(double now) : m_now(now) {}
    double GetUTCTimeInMsec() override { return m_now; }
    void Set(double now) { m_now = now; }

  private:
    double m_now;
};

// The line expected when a split ends with a zero port, host size or path size. The arguments are
// the values the split reports, not the ones the caller passed in.
std::string IsZeroLine(int port, unsigned hostSize, unsigned pathSize) {
    char line[256];
    snprintf(line, sizeof(line),
             "HTTPStackCommon::GetHostAndPortFromUrl - Port '%d', or  hostNameBufSizeRequested "
             "'%u' or relativePathBufSizeRequested '%u'is zero",
             port, hostSize, pathSize);
    return line;
}

// Every captured line, after checking that each came from the store's
// source at priority 6.
std::vector<std::string> Lines() {
    // Reads the log without clearing it, so a test that wants the lines of one step calls
    // ClearLogs before that step.
    std::vector<std::string> texts;
    for (const testplatform::LogLine& line : testplatform::Logs()) {
        EXPECT_EQ(line.priority, 6) << line.text;
        EXPECT_EQ(testplatform::TagFile(line.tag), kSourceFile) << line.tag;
        texts.push_back(line.text);
    }
    return texts;
}

using Texts = std::vector<std::string>;

using cookietest::Head;
using cookietest::List;
using cookietest::NameOf;
using cookietest::SectionOf;

// ---------------------------------------------------------------- splitting

struct Split {
    bool sized = false;
    bool filled = false;
    std::string host;
    unsigned short port = 0;
    std::string path;
    size_t hostSize = 0;
    size_t pathSize = 0;
};

// The store's calling pattern: size query, then a fill into exact buffers.
Split SplitUrl(const char* url, size_t urlLen) {
    // Null buffers with size 0 ask for the sizes. These count the terminator, so they can be used
    // as they stand for the buffers of the second call.
    Split s;
    s.sized = HTTPCookieMgr::GetUrlHostPortRelativePath(url, urlLen, nullptr, 0, s.hostSize, s.port,
                                                        nullptr, 0, s.pathSize);
    // One byte more than stated, filled with '#', shows a write past the end. The call is told the
    // exact size, not the size of the vector.
    std::vector<char> host(s.hostSize + 1, '#');
    std::vector<char> path(s.pathSize + 1, '#');
    size_t hostNeeded = 0;
    size_t pathNeeded = 0;
    unsigned short port = 0;
    s.filled =
        HTTPCookieMgr::GetUrlHostPortRelativePath(url, urlLen, host.data(), s.hostSize, hostNeeded,
                                                  port, path.data(), s.pathSize, pathNeeded);
    EXPECT_EQ(hostNeeded, s.hostSize);
    EXPECT_EQ(pathNeeded, s.pathSize);
    EXPECT_EQ(port, s.port);
    EXPECT_EQ(host[s.hostSize], '#');  // nothing written past the stated size
    EXPECT_EQ(path[s.pathSize], '#');
    // A failed fill leaves nothing to read, so the texts stay empty and just the sizes and port
    // are kept.
    if (s.filled) {
        s.host = host.data();
        s.path = path.data();
    }
    return s;
}

Split SplitUrl(const char* url) {
    return SplitUrl(url, strlen(url));
}

class CookieUrlTest : public PlatformTest {};

// Port text is read as a number and cut to 16 bits: 70000 - 65536 gives 4464, -1 gives 65535, and
// the 21-digit row gives 27701, its remainder by 65536. Text that is no number, and a written 0,
// log an error and fall back to 80. The default is 80 for https too, as the scheme doesn't choose
// the port.
TEST_F(CookieUrlTest, SplitsHostPortAndPath) {
    struct Row {
        const char* url;
        const char* host;
        unsigned short port;
        const char* path;
        bool portError;
    };
    const Row rows[] = {
        {"http://a.example.com:8080/x/y?z=1", "a.example.com", 8080, "/x/y?z=1", false},
        {"https://a.example.com", "a.example.com", 80, "/", false},
        {"a.example.com/x", "a.example.com", 80, "/x", false},
        {"https://a.example.com/r?u=http://b.example.com/x", "a.example.com", 80,
         "/r?u=http://b.example.com/x", false},
        {"http://a.example.com/p:q", "a.example.com", 80, "/p:q", false},
        {"http://a.example.com:abc/", "a.example.com", 80, "/", true},
        {"http://a.example.com:0/", "a.example.com", 80, "/", true},
        {"http://a.example.com:/", "a.example.com", 80, "/", true},
        {"http://a.example.com: +81/", "a.example.com", 81, "/", false},
        {"http://a.example.com:70000/", "a.example.com", 4464, "/", false},
        {"http://a.example.com:-1/", "a.example.com", 65535, "/", false},
        {"http://a.example.com:123456789012345678901/", "a.example.com", 27701, "/", false},
        {"http:///x", "", 80, "/x", false},
        // Scheme prefixes ignore letter case.
        {"HTTP://a.example.com/x", "a.example.com", 80, "/x", false},
        {"HtTpS://A.Example.com", "A.Example.com", 80, "/", false},
        // A bracketed IPv6 literal is one host; an unclosed bracket is not.
        {"http://[::1]:8080/", "[::1]", 8080, "/", false},
        {"http://[::1]/x", "[::1]", 80, "/x", false},
        {"http://[2001:db8::7]", "[2001:db8::7]", 80, "/", false},
        {"http://[::1/x", "[", 80, "/x", true},
        // The host follows the authority's last "@" and ends at "/", "?" or "#".
        {"http://user:pw@host.example/p", "host.example", 80, "/p", false},
        {"http://a.example:1@b.example/x", "b.example", 80, "/x", false},
        {"http://u@a@b.example:81/x", "b.example", 81, "/x", false},
        {"http://attacker.example?.victim.example/", "attacker.example", 80, "/", false},
        {"http://attacker.example#.victim.example", "attacker.example", 80, "/", false},
        {"http://a.example.com?x=1", "a.example.com", 80, "/", false},
        {"http://user@[::1]:82/", "[::1]", 82, "/", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.url);
        testplatform::ClearLogs();
        const Split s = SplitUrl(row.url);
        EXPECT_TRUE(s.sized);
        EXPECT_TRUE(s.filled);
        EXPECT_EQ(s.host, row.host);
        EXPECT_EQ(s.port, row.port);
        EXPECT_EQ(s.path, row.path);
        EXPECT_EQ(s.hostSize, strlen(row.host) + 1);
        EXPECT_EQ(s.pathSize, strlen(row.path) + 1);
        // SplitUrl splits twice, for sizes and for the fill, so a bad port is logged twice.
        EXPECT_EQ(Lines(), (row.portError ? Texts{kPortErrorLine, kPortErrorLine} : Texts{}));
    }
}

TEST_F(CookieUrlTest, ReportsSizesWithoutBuffers) {
    // The sizes start at 99 to show that they are outputs here. "a.example.com" needs 13 + 1 bytes
    // and "/x/y?z=1" needs 8 + 1.
    size_t hostSize = 99;
    size_t pathSize = 99;
    unsigned short port = 0;
    EXPECT_TRUE(HTTPCookieMgr::GetUrlHostPortRelativePath(
        "http://a.example.com:8080/x/y?z=1", 33, nullptr, 0, hostSize, port, nullptr, 0, pathSize));
    EXPECT_EQ(hostSize, 14u);
    EXPECT_EQ(pathSize, 9u);
    EXPECT_EQ(port, 8080);
}

// 65536 and 131072 are read without error but become 0 when cut to 16 bits. Unlike a written 0
// they don't fall back to 80, and the split fails with the host and path sizes already worked out.
// A null URL and a length whose + 1 wraps to 0 fail earlier, which leaves both sizes at 0.
TEST_F(CookieUrlTest, FailingSplitsLogAndReturnFalse) {
    struct Row {
        const char* url;
        size_t urlLen;
        unsigned short port;
        size_t hostSize;
        size_t pathSize;
    };
    const Row rows[] = {
        {nullptr, 10, 0, 0, 0},
        {"http://a.example.com:65536/", 27, 0, 14, 2},
        {"http://a.example.com:131072/x", 29, 0, 14, 3},
        {"http://a.example.com/", static_cast<size_t>(-1), 0, 0, 0},  // urlLen + 1 wraps
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.url == nullptr ? "(null)" : row.url);
        testplatform::ClearLogs();
        size_t hostSize = 99;
        size_t pathSize = 99;
        unsigned short port = 99;
        EXPECT_FALSE(HTTPCookieMgr::GetUrlHostPortRelativePath(
            row.url, row.urlLen, nullptr, 0, hostSize, port, nullptr, 0, pathSize));
        EXPECT_EQ(port, row.port);
        EXPECT_EQ(hostSize, row.hostSize);
        EXPECT_EQ(pathSize, row.pathSize);
        EXPECT_EQ(Lines(), Texts{IsZeroLine(row.port, static_cast<unsigned>(row.hostSize),
                                            static_cast<unsigned>(row.pathSize))});
        // The splitter works on a copy of the URL, and that copy must be released on the failing
        // ways out as well.
        EXPECT_EQ(testplatform::LiveBlocks(), 0);
    }
}

TEST_F(CookieUrlTest, SplitsOnlyTheFirstUrlLenCharacters) {
    const char url[] = "http://a.example.com:8080/xyz";
    // Scheme, host and port take 7 + 13 + 5 = 25 characters, so 27 leaves "/x" of the path.
    Split s = SplitUrl(url, 27);
    EXPECT_TRUE(s.filled);
    EXPECT_EQ(s.host, "a.example.com");
    EXPECT_EQ(s.port, 8080);
    EXPECT_EQ(s.path, "/x");

    s = SplitUrl(url, 23);  // "http://a.example.com:80"
    EXPECT_EQ(s.port, 80);
    EXPECT_EQ(s.path, "/");

    // Longer than the text: the whole text, nothing read past its NUL
    // (AddressSanitizer watches the heap copy here).
    std::unique_ptr<char[]> exact(new char[sizeof(url)]);
    memcpy(exact.get(), url, sizeof(url));
    s = SplitUrl(exact.get(), 4096);
    EXPECT_TRUE(s.filled);
    EXPECT_EQ(s.path, "/xyz");
    EXPECT_STREQ(exact.get(), url);  // the caller's text is not cut
}

// A short buffer is no failure: the text is cut to fit with its terminator and the call returns
// true. The sizes still report the full need, 14 and 5, so a caller can detect the cut by
// comparing them with what it gave.
TEST_F(CookieUrlTest, ShortBuffersReceiveCutTexts) {
    const char url[] = "http://a.example.com/x/y";
    char host[13];
    char path[3];
    size_t hostSize = 0;
    size_t pathSize = 0;
    unsigned short port = 0;
    EXPECT_TRUE(HTTPCookieMgr::GetUrlHostPortRelativePath(
        url, strlen(url), host, sizeof(host), hostSize, port, path, sizeof(path), pathSize));
    EXPECT_STREQ(host, "a.example.co");
    EXPECT_STREQ(path, "/x");
    EXPECT_EQ(hostSize, 14u);
    EXPECT_EQ(pathSize, 5u);
}

// Calls the steps one by one with null texts. The port becomes 80 and the path "/", but the host
// size keeps its old value, so a caller has to set it beforehand.
TEST_F(CookieUrlTest, FillStepsOnTheirOwn) {
    size_t hostSize = 42;
    size_t pathSize = 0;
    unsigned short port = 0;
    char path[8] = "#######";
    HTTPCookieMgr::FillHostPortPath(nullptr, nullptr, 0, hostSize, port, path, sizeof(path),
                                    pathSize);
    EXPECT_EQ(hostSize, 42u);  // a null URL leaves the host alone
    EXPECT_EQ(port, 80);
    EXPECT_STREQ(path, "/");
    EXPECT_EQ(pathSize, 2u);

    HTTPCookieMgr::FillHostName(nullptr, 0, hostSize, nullptr);
    EXPECT_EQ(hostSize, 42u);

    HTTPCookieMgr::FillPortNumber(port, nullptr);
    EXPECT_EQ(port, 80);
    EXPECT_EQ(Lines(), Texts{});
}

// ---------------------------------------------------------------- dates

TEST(CookieDateTest, ParsesTheThreeLayouts) {
    struct Row {
        const char* text;
        double expected;
    };
    // Two-digit years split at 70: 70 means 1970 and 69 means 2069. Month names must match in
    // letter case and length. The zone has to begin with GMT, and an offset after it, as in
    // "GMT+2", is accepted without shifting the time. Text that fits none of the layouts gives
    // 0.0.
    const Row rows[] = {
        {"Wed, 09 Jun 2021 10:18:14 GMT", kJun2021},
        {"Wednesday, 09-Jun-21 10:18:14 GMT", kJun2021},
        {"Wed Jun 9 10:18:14 2021", kJun2021},
        {"Wed, 09-Jun-70 10:18:14 GMT", 13774694000.0},
        {"Wed, 09-Jun-69 10:18:14 GMT", 3137998694000.0},
        {"Wed, 09 Jun 2021 10:18:14 GMT+2", kJun2021},
        {"  Wed,   09 Jun  2021 10:18:14   GMT  ", kJun2021},
        {"Wed, 09 Jun 2021 10:18:14 UTC", 0.0},
        {"Wed, 09 Jun 2021 10:18:14 +0000", 0.0},
        {"Wed, 09 jun 2021 10:18:14 GMT", 0.0},
        {"Wed, 09 June 2021 10:18:14 GMT", 0.0},
        {"Wed, 09 Jun 2021 10:18 GMT", 0.0},
        {"Wed, 09 Jun 2021 10:18:14:00 GMT", 0.0},
        {"Wed, 9. Jun 2021 10:18:14 GMT", 0.0},
        {"Wed, 09 Jun 2021 10:18:14 GMT extra", 0.0},
        {"Wed, 09 Jun 2021 10:18:14", 0.0},
        {"Wednesday, 09-Jun 10:18:14 GMT", 0.0},
        {"Wed Jun 9 10:18:14 21x", 0.0},
        {"", 0.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        // The parser cuts the text it is given, so it needs a writable copy.
        std::string text = row.text;
        EXPECT_EQ(HTTPCookieMgr::ParseCookieDate(&text[0]), row.expected);
    }
    EXPECT_EQ(HTTPCookieMgr::ParseCookieDate(nullptr), 0.0);
}

// A plain date and the same date with its day written "+d", which only the
// general reading takes, give the same time and leave the same cuts.
TEST(CookieDateTest, PlainLayoutsAgreeWithTheGeneralReading) {
    const char* const texts[] = {
        "Sun, 06 Nov 1994 08:49:37 GMT",  "Sun Nov 06 08:49:37 1994",
        "Sun Nov  06 08:49:37 1994",      "Sunday, 06-Nov-94 08:49:37 GMT",
        " Sun,  06 Nov 69 08:49:37 GMT ", "Sun, 06-Nov-0070 08:49:37 GMT",
        "x 06 Dec 9999 99:99:99 GMT",     "Sun, 06 Nov 1994 08:49:37 GMTx",
        "Sun, 06 Nov 1994 8:49:37 GMT",   "Sun, 06 Nov 1994 08:49:37 UTC",
        "Sun Nov 06 08:49:37 1994 x",     "Sunday, 06-Nov-94-1 08:49:37 GMT",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        std::string plain = text;
        const double plainTime = HTTPCookieMgr::ParseCookieDate(&plain[0]);
        std::string general = text;
        const size_t day = general.find("06");
        ASSERT_NE(day, std::string::npos);
        // "06" becomes "+6", the same number in a form the plain reading doesn't take.
        general[day] = '+';
        const double generalTime = HTTPCookieMgr::ParseCookieDate(&general[0]);
        EXPECT_EQ(plainTime, generalTime);
        // The sign is put back to '0' so that the two buffers can be compared. If the parser wrote
        // a cut over that very byte, it is left alone and has to match the cut in the plain text.
        if (general[day] == '+') {
            general[day] = '0';
        }
        // Comparing std::string objects covers their full length, including whatever follows a
        // terminator the parser wrote.
        EXPECT_EQ(plain, general);
    }
}

TEST(CookieDateTest, MonthNames) {
    struct Row {
        const char* text;
        bool found;
        unsigned index;
    };
    // A name of the wrong length leaves the index at 77, but "JAN" and "anF" set it to 0 and still
    // return false, so the index means something only after a true result. "anF" lies across "Jan"
    // and "Feb" written side by side, and a bare search in such a string would accept it.
    const Row rows[] = {{"Jan", true, 0},  {"Dec", true, 11},   {"Nov", true, 10},
                        {"Ja", false, 77}, {"Janu", false, 77}, {"JAN", false, 0},
                        {"anF", false, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        unsigned index = 77;
        EXPECT_EQ(HTTPCookieMgr::parsemonth(row.text, &index), row.found);
        EXPECT_EQ(index, row.index);
    }
}

// ---------------------------------------------------------------- the store

const char kPageUrl[] = "http://example.com/dir/page";

class CookieStoreTest : public PlatformTest {
  protected:
    void SetUp() override {
        PlatformTest::SetUp();
        Fresh();
    }

    // An empty store on the clock at kNow, with the log and the platform's
    // counts cleared: each row of a table starts from here.
    void Fresh() {
        // The old store goes first, so that its releases fall before the reset and don't disturb
        // the new counts. The new one needs its clock before any intake.
        store.reset();
        testplatform::Reset();
        clock.Set(kNow);
        store.reset(new HTTPCookieMgr());
        store->SetTimeSource(&clock);
    }

    // StoreCookie takes a writable pointer, hence the copy. By default the text arrives as a
    // response to kPageUrl, so a cookie without a Path gets "/dir/".
    bool Store(const char* text, const char* url = kPageUrl, bool raw = false) {
        std::string copy = text;
        const bool added = store->StoreCookie(&copy[0], url, raw);
        EXPECT_EQ(copy, text);  // the caller's text is not cut
        return added;
    }

    // The Cookie header value through both calls, or "(none)" when either
    // call returns false.
    std::string Header(const char* url, bool raw = false) {
        // A null URL must reach the store as a null pointer, which differs from an empty text: in
        // raw mode it asks for every cookie.
        std::string u = url == nullptr ? "" : url;
        char* pUrl = url == nullptr ? nullptr : &u[0];
        size_t nameSize = 0;
        size_t valueSize = 0;
        // A value size of 0 asks for sizes. The name size comes back as 7, "Cookie" and its
        // terminator, whether or not a cookie qualifies.
        const bool sized = store->GetCookies(pUrl, nullptr, nameSize, nullptr, valueSize, raw);
        EXPECT_EQ(nameSize, 7u);
        std::vector<char> value(valueSize + 1, '#');
        char name[7];
        // Outside raw mode this fill also marks the cookies sent as used now, so calling Header
        // can change which cookie is evicted later.
        const bool filled = store->GetCookies(pUrl, name, nameSize, value.data(), valueSize, raw);
        EXPECT_EQ(sized, filled);
        if (!filled) {
            // When nothing qualifies the value buffer must not be touched, not even with a
            // terminator.
            EXPECT_EQ(value[0], '#');
            return "(none)";
        }
        EXPECT_STREQ(name, "Cookie");
        EXPECT_EQ(strlen(value.data()) + 1, valueSize);
        return value.data();
    }

    // Declared ahead of the store, so the clock is destroyed after the store that points to it.
    FixedClock clock{kNow};
    std::unique_ptr<HTTPCookieMgr> store;
};

// The plainest intake, looked at field by field. Without Domain the cookie is host-only, without a
// lifetime its expiry is 0.0, and its path is the request path up to the last slash.
TEST_F(CookieStoreTest, StoresOneBlockHostOnlyWithDefaultPath) {
    EXPECT_TRUE(Store("a=1"));
    const std::vector<Cookie*> cookies = List(*store);
    ASSERT_EQ(cookies.size(), 1u);
    const Cookie* c = cookies[0];
    EXPECT_STREQ(NameOf(c), "a");
    EXPECT_STREQ(c->pCookieText, "a=1");
    EXPECT_STREQ(c->pValue, "1");
    EXPECT_STREQ(c->pDomain, "example.com");
    EXPECT_STREQ(c->pPath, "/dir/");
    EXPECT_EQ(c->flags, static_cast<uint32_t>(HTTPCookieMgr::COOKIE_HOST_ONLY));
    EXPECT_EQ(c->expiryTime, 0.0);
    EXPECT_EQ(c->creationTime, kNow);
    EXPECT_EQ(c->lastAccessTime, kNow);
    // The strings follow the name inside the one block, in order.
    EXPECT_EQ(c->pCookieText, NameOf(c) + 2);
    // The offsets are string lengths with terminators: 4 for "a=1", 2 for "1" and 12 for
    // "example.com". Since all strings share the record's block, freeing the record frees them and
    // none may be freed alone.
    EXPECT_EQ(c->pValue, c->pCookieText + 4);
    EXPECT_EQ(c->pDomain, c->pValue + 2);
    EXPECT_EQ(c->pPath, c->pDomain + 12);
    EXPECT_EQ(testplatform::LiveBlocks(), 1);
    EXPECT_EQ(Lines(), (Texts{"CookieStore: Added Cookie a , value (hidden)",
                              "Cookie path /dir/, cookie domain example.com"}));
    store.reset();
    EXPECT_EQ(testplatform::LiveBlocks(), 0);
}

// A request URL and its twin with the port written "+port", which only the
// exported splitter reads: the cookie lands on the same host and path.
TEST_F(CookieStoreTest, UrlSplitAgreesWithTheExportedSplitter) {
    struct Row {
        const char* url;
        const char* twin;
    };
    const Row rows[] = {
        {"http://example.com/dir/page", "http://example.com:+80/dir/page"},
        {"HTTPS://u:p@Example.COM:8443/a/b?q=/c#f", "HTTPS://u:p@Example.COM:+8443/a/b?q=/c#f"},
        {"http://[::1]:8080/x/y", "http://[::1]:+8080/x/y"},
        {"http://[::1]/x/y", "http://[::1]:+80/x/y"},
        {"example.com?q=/a/b", "example.com:+80?q=/a/b"},
        {"http://a@b@example.com#/p/q", "http://a@b@example.com:+80#/p/q"},
        {"http://example.com", "http://example.com:+80"},
        {"http://example.com:65535/", "http://example.com:+65535/"},
        {"http://example.com:08080/a", "http://example.com:+08080/a"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.url);
        Fresh();
        const bool added = Store("a=1", row.url);
        const std::vector<std::string> lines = testplatform::LogTexts();
        Fresh();
        EXPECT_EQ(added, Store("a=1", row.twin));
        // The logged lines hold the path and domain the cookie was given, so equal lines mean that
        // both ways of splitting agree.
        EXPECT_EQ(lines, testplatform::LogTexts());
    }
}

// The default path runs to the last slash, so "/a/b/c.mpd" gives "/a/b/". A path whose one slash
// comes first stays whole, as "/c.mpd" shows. A later empty Path overrides an earlier good one and
// brings back the default.
TEST_F(CookieStoreTest, DefaultPathAndPathAttribute) {
    struct Row {
        const char* text;
        const char* url;
        const char* path;  // null: discarded
    };
    const Row rows[] = {
        {"a=1", "http://h.example/a/b/c.mpd", "/a/b/"},
        {"a=1", "http://h.example/a/b/", "/a/b/"},
        {"a=1", "http://h.example/", "/"},
        {"a=1", "http://h.example", "/"},
        {"a=1", "http://h.example/c.mpd", "/c.mpd"},
        {"a=1; Path=/", "http://h.example/y/z", "/"},
        // Any Path beginning with "/" is taken, whatever the request path;
        // any other gives the default path; the last Path counts.
        {"a=1; Path=/x", "http://h.example/y/z", "/x"},
        {"a=1; Path=/Y", "http://h.example/y/z", "/Y"},
        {"a=1; Path=/video/", "http://h.example/auth/login", "/video/"},
        {"a=1; Path=", "http://h.example/y/z", "/y/"},
        {"a=1; Path=x/y", "http://h.example/y/z", "/y/"},
        {"a=1; path=/y; Path=/q", "http://h.example/y/z", "/q"},
        {"a=1; Path=/q; Path=", "http://h.example/y/z", "/y/"},
        // The request path ends before its query or fragment.
        {"a=1", "http://h.example/live/manifest.mpd?next=/x", "/live/"},
        {"a=1", "http://h.example/live/manifest.mpd#t=/x/y", "/live/"},
        {"a=1", "http://h.example/c.mpd?x=/a/b", "/c.mpd"},
        {"a=1", "http://h.example?next=/a/b", "/"},
        {"a=1; Path=/live/m", "http://h.example/live/?q=/live/m", "/live/m"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.text) + " from " + row.url);
        Fresh();
        EXPECT_EQ(Store(row.text, row.url), row.path != nullptr);
        const std::vector<Cookie*> cookies = List(*store);
        ASSERT_EQ(cookies.size(), row.path != nullptr ? 1u : 0u);
        if (row.path != nullptr) {
            EXPECT_STREQ(cookies[0]->pPath, row.path);
        }
    }
}

// One leading dot is dropped, and the rest must be the host itself or the host less one label. So
// a.example.com may name example.com, but x.a.example.com may not. The match ignores letter case
// and respects label borders, which keeps notexample.com out. The stored domain keeps the spelling
// sent.
TEST_F(CookieStoreTest, DomainAttribute) {
    struct Row {
        const char* text;
        const char* url;
        const char* domain;  // null: discarded
    };
    const Row rows[] = {
        {"a=1; Domain=.example.com", "http://a.example.com/", "example.com"},
        {"a=1; Domain=.example.com", "http://example.com/", "example.com"},
        {"a=1; Domain=EXAMPLE.com", "http://a.Example.com/", "EXAMPLE.com"},
        {"a=1; Domain=.example.com", "http://x.a.example.com/", nullptr},
        {"a=1; Domain=.example.com", "http://notexample.com/", nullptr},
        {"a=1; Domain=..example.com", "http://a.example.com/", nullptr},
        {"a=1; Domain=com", "http://example.com/", nullptr},
        {"a=1; Domain=", "http://example.com/", nullptr},
        {"a=1; Domain=localhost", "http://localhost/", "localhost"},
        {"a=1; Domain=localhost", "http://a.localhost/", "localhost"},
        {"a=1; Domain=localhost", "http://other/", nullptr},
        // The last Domain counts.
        {"a=1; domain=a.example.com; Domain=example.com", "http://a.example.com/", "example.com"},
        {"a=1; Domain=example.com; Domain=x.example.com", "http://a.example.com/", nullptr},
        // An IP address literal takes no Domain but itself.
        {"a=1; Domain=2.3.4", "http://1.2.3.4/", nullptr},
        {"a=1; Domain=.3.4", "http://1.2.3.4/", nullptr},
        {"a=1; Domain=1.2.3.4", "http://1.2.3.4/", "1.2.3.4"},
        {"a=1; Domain=[::1]", "http://[::1]/", nullptr},
        {"a=1; Domain=1.example", "http://2.1.example/", "1.example"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.text) + " from " + row.url);
        Fresh();
        EXPECT_EQ(Store(row.text, row.url), row.domain != nullptr);
        const std::vector<Cookie*> cookies = List(*store);
        ASSERT_EQ(cookies.size(), row.domain != nullptr ? 1u : 0u);
        if (row.domain != nullptr) {
            EXPECT_STREQ(cookies[0]->pDomain, row.domain);
            // A Domain attribute clears the host-only flag even when it names the request host
            // itself.
            EXPECT_EQ(cookies[0]->flags & HTTPCookieMgr::COOKIE_HOST_ONLY, 0u);
        }
    }
}

// Every build carries a public suffix list, libpsl's or its own.
TEST_F(CookieStoreTest, PublicSuffixDomain) {
    // Together with ".example" this makes 258 characters, above the 253 that a DNS name may have.
    const std::string longName = std::string(250, 'x') + ".example";  // longer than DNS allows
    struct Row {
        std::string text;
        std::string url;
        const char* domain;  // stored domain, or null when refused
        bool hostOnly;
    };
    const Row rows[] = {
        {"a=1; Domain=co.uk", "http://example.co.uk/", nullptr, false},
        {"a=1; Domain=.CO.UK", "http://example.co.uk/", nullptr, false},
        {"a=1; Domain=co.uk.", "http://example.co.uk./", nullptr, false},
        {"a=1; Domain=blogspot.com", "http://a.blogspot.com/", nullptr, false},  // private
        {"a=1; Domain=a.ck", "http://b.a.ck/", nullptr, false},                  // wildcard rule
        {"a=1; Domain=x.kawasaki.jp", "http://y.x.kawasaki.jp/", nullptr, false},
        // The suffix itself as the request host: kept, bound to that host.
        {"a=1; Domain=co.uk", "http://co.uk/", "co.uk", true},
        {"a=1; Domain=.Co.UK", "http://co.uk/", "co.uk", true},
        // A single-label suffix names no host, not even itself.
        {"a=1; Domain=com", "http://com/", nullptr, false},
        {"a=1; Domain=.COM", "http://com/", nullptr, false},
        // Not suffixes: registrable names, exception rules, unknown top-level names.
        {"a=1; Domain=example.co.uk", "http://www.example.co.uk/", "example.co.uk", false},
        {"a=1; Domain=www.ck", "http://x.www.ck/", "www.ck", false},
        {"a=1; Domain=city.kawasaki.jp", "http://www.city.kawasaki.jp/", "city.kawasaki.jp", false},
        {"a=1; Domain=localhost", "http://a.localhost/", "localhost", false},
        {"a=1; Domain=1.example", "http://2.1.example/", "1.example", false},
        {"a=1; Domain=" + longName, "http://a." + longName + "/", nullptr, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text + " from " + row.url);
        Fresh();
        EXPECT_EQ(Store(row.text.c_str(), row.url.c_str()), row.domain != nullptr);
        const std::vector<Cookie*> cookies = List(*store);
        ASSERT_EQ(cookies.size(), row.domain != nullptr ? 1u : 0u);
        if (row.domain != nullptr) {
            EXPECT_STREQ(cookies[0]->pDomain, row.domain);
            EXPECT_EQ((cookies[0]->flags & HTTPCookieMgr::COOKIE_HOST_ONLY) != 0, row.hostOnly);
        }
    }
}

// The refusal is logged with the same text as any other domain mismatch. The host-only cookie of
// the second half must not travel to hosts below the suffix.
TEST_F(CookieStoreTest, PublicSuffixRefusalAndHostOnlyCookie) {
    EXPECT_FALSE(Store("a=1; Domain=co.uk", "http://example.co.uk/"));
    EXPECT_EQ(Lines(), (Texts{"CookieStore: Discard Cookie a for Domain Mismatch",
                              "url domain example.co.uk, cookie domain co.uk"}));
    EXPECT_EQ(Header("http://other.co.uk/"), "(none)");

    Fresh();
    EXPECT_TRUE(Store("b=2; Domain=co.uk", "http://co.uk/"));
    EXPECT_EQ(Header("http://co.uk/"), "b=2");
    EXPECT_EQ(Header("http://example.co.uk/"), "(none)");
}

// Queries and fragments can carry credentials, so the lines show no more than the host of the URL
// and the part of a Path before "?" or "#".
TEST_F(CookieStoreTest, DiscardLinesKeepQueriesOut) {
    EXPECT_FALSE(Store("a=1; Domain=.example.com", "http://x.a.example.com/?token=t0k3n"));
    EXPECT_EQ(Lines(), (Texts{"CookieStore: Discard Cookie a for Domain Mismatch",
                              "url domain x.a.example.com, cookie domain example.com"}));
    testplatform::ClearLogs();
    // A Path attribute is logged up to its query or fragment.
    EXPECT_TRUE(Store("a=1; Path=/x#t0k3n", "http://example.com/y/z"));
    EXPECT_EQ(Lines(), (Texts{"CookieStore: Added Cookie a , value (hidden)",
                              "Cookie path /x, cookie domain example.com"}));
}

// The first "=" splits name and value, and blanks around both are dropped. A text without "="
// counts as a bare value only if it has no blank around it: "abc" is a value, whereas "abc " is a
// name with an empty value. Empty pieces in front are skipped, and a comma separates nothing.
TEST_F(CookieStoreTest, NameValuePairs) {
    struct Row {
        const char* text;
        const char* name;  // null: discarded
        const char* value;
    };
    const Row rows[] = {
        {"abc", "", "abc"},
        {"abc ", "abc", ""},
        {" abc", "abc", ""},
        {";;a=1", "a", "1"},
        {"   ", "", ""},
        {"=", "", ""},
        {"a=b=c", "a", "b=c"},
        {" a = 1 ;Path=/", "a", "1"},
        {"a=1, b=2", "a", "1, b=2"},
        {"", nullptr, nullptr},
        {";", nullptr, nullptr},
        {";;;", nullptr, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string("'") + row.text + "'");
        Fresh();
        EXPECT_EQ(Store(row.text), row.name != nullptr);
        const std::vector<Cookie*> cookies = List(*store);
        if (row.name == nullptr) {
            EXPECT_TRUE(cookies.empty());
            EXPECT_EQ(Lines(), Texts{"CookieStore: Discard Cookie without Name Value pair"});
            continue;
        }
        ASSERT_EQ(cookies.size(), 1u);
        EXPECT_STREQ(NameOf(cookies[0]), row.name);
        EXPECT_STREQ(cookies[0]->pValue, row.value);
        // The stored text is the one that came in, with its blanks and leading semicolons, not one
        // rebuilt from the parsed parts.
        EXPECT_STREQ(cookies[0]->pCookieText, row.text);
    }
}

TEST(CookiePairsTest, CutsPairsAndAdvancesTheCursor) {
    char text[] = "a=1;;b; c= ; =;  ;x=y";
    char* cursor = text;
    HTTPCookieMgr::NVPair pairs[4];
    // Four slots take "a=1", "b", "c= " and " =", and the empty piece between the first two isn't
    // counted. A lone word such as "b" becomes a name here; treating it as a value is the store's
    // doing.
    ASSERT_EQ(HTTPCookieMgr::ParseNVPairs(&cursor, ";", '=', pairs, 4), 4);
    const char* expected[4][2] = {{"a", "1"}, {"b", ""}, {"c", ""}, {"", ""}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_STREQ(pairs[i].pName, expected[i][0]) << i;
        EXPECT_STREQ(pairs[i].pValue, expected[i][1]) << i;
    }
    // With a null array the pairs are counted but not kept. The cursor goes on from where the
    // four-pair call stopped and ends on the terminator.
    EXPECT_EQ(HTTPCookieMgr::ParseNVPairs(&cursor, ";", '=', nullptr, 5), 2);  // "  " and x=y
    EXPECT_EQ(*cursor, '\0');
    EXPECT_EQ(HTTPCookieMgr::ParseNVPairs(&cursor, ";", '=', pairs, 5), 0);

    char other[] = "k=v";
    cursor = other;
    // Room for no pairs reads nothing, so the cursor stays where it was.
    EXPECT_EQ(HTTPCookieMgr::ParseNVPairs(&cursor, ";", '=', pairs, 0), 0);
    EXPECT_EQ(cursor, other);
}

// Max-Age is read in the base its prefix shows: 0x10 is 16 and 010 is 8. Values past 2^31 - 1 are
// held there, because 4294967295 squeezed into 32 signed bits would be -1 and turn a long lifetime
// into a deletion. A bad value is skipped in favour of the last good one, and Expires counts only
// when no Max-Age is valid.
TEST_F(CookieStoreTest, ExpiryFromMaxAgeThenExpires) {
    struct Row {
        const char* text;
        bool persistent;
        double expiry;
    };
    const Row rows[] = {
        {"a=1; Max-Age=60; Expires=Wed, 09 Jun 2021 10:18:14 GMT", true, kNow + 60000},
        {"a=1; Expires=Wed, 09 Jun 2021 10:18:14 GMT; Max-Age=60", true, kNow + 60000},
        {"a=1; Max-Age=abc; Expires=Wed, 09 Jun 2100 10:18:14 GMT", true, kJun2100},
        {"a=1; max-age=2592000", true, kNow + 2592000000.0},
        {"a=1; Max-Age=0x10", true, kNow + 16000},
        {"a=1; Max-Age=010", true, kNow + 8000},
        // Beyond 2^31 - 1 seconds Max-Age saturates, in any base.
        {"a=1; Max-Age=2147483647", true, kNow + kMostMaxAgeMs},
        {"a=1; Max-Age=2147483648", true, kNow + kMostMaxAgeMs},
        {"a=1; Max-Age=4294967295", true, kNow + kMostMaxAgeMs},
        {"a=1; Max-Age=99999999999", true, kNow + kMostMaxAgeMs},
        {"a=1; Max-Age=0xFFFFFFFFFF", true, kNow + kMostMaxAgeMs},
        {"a=1; Max-Age= +0777777777777", true, kNow + kMostMaxAgeMs},
        {"a=1; Max-Age=1", true, kNow + 1000},
        // The last valid Max-Age or Expires counts; Max-Age wins over Expires.
        {"a=1; Max-Age=7; Max-Age=9", true, kNow + 9000},
        {"a=1; Max-Age=7; Max-Age=x", true, kNow + 7000},
        {"a=1; Expires=Wed, 09 Jun 2100 10:18:14 GMT; Max-Age=9; Expires=soon", true, kNow + 9000},
        {"a=1; Expires=Wed, 09 Jun 2100 10:18:14 GMT; Expires=soon", true, kJun2100},
        {"a=1; Expires=soon", false, 0.0},
        {"a=1; Max-Age=", false, 0.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        Fresh();
        EXPECT_TRUE(Store(row.text));
        const std::vector<Cookie*> cookies = List(*store);
        ASSERT_EQ(cookies.size(), 1u);
        // Where no attribute gives a valid time the cookie is a session cookie, with the flag
        // clear and the expiry at 0.0.
        EXPECT_EQ((cookies[0]->flags & HTTPCookieMgr::COOKIE_PERSISTENT) != 0, row.persistent);
        EXPECT_EQ(cookies[0]->expiryTime, row.expiry);
    }
}

TEST_F(CookieStoreTest, SecureAndHttpOnlyIgnoreCase) {
    // Sent over https because a Secure cookie is refused from plain http.
    EXPECT_TRUE(Store("a=1; secure; HTTPONLY", "https://example.com/dir/page"));
    EXPECT_EQ(List(*store)[0]->flags,
              static_cast<uint32_t>(HTTPCookieMgr::COOKIE_SECURE | HTTPCookieMgr::COOKIE_HTTP_ONLY |
                                    HTTPCookieMgr::COOKIE_HOST_ONLY));
}

// Identity is name, domain and path, with letter case ignored in the name. The creation time is
// carried over when the cookie being replaced was persistent, whatever the new one is: the session
// cookie a=2 keeps kNow although it arrives 5 ms later.
TEST_F(CookieStoreTest, ReplacesSameIdentityAndCarriesCreationTime) {
    EXPECT_TRUE(Store("A=1; Max-Age=100"));
    clock.Set(kNow + 5);
    testplatform::ClearLogs();
    EXPECT_TRUE(Store("a=2"));
    std::vector<Cookie*> cookies = List(*store);
    ASSERT_EQ(cookies.size(), 1u);
    EXPECT_STREQ(cookies[0]->pValue, "2");
    EXPECT_EQ(cookies[0]->creationTime, kNow);  // from the persistent predecessor
    EXPECT_EQ(cookies[0]->lastAccessTime, kNow + 5);
    EXPECT_EQ(Lines()[0], "CookieStore: Superdedes Cookie a");

    clock.Set(kNow + 9);
    // The cookie replaced now is the session cookie a=2, so although it carried kNow itself, its
    // successor starts anew at kNow + 9.
    EXPECT_TRUE(Store("a=3; Max-Age=1"));  // predecessor not persistent: created now
    cookies = List(*store);
    ASSERT_EQ(cookies.size(), 1u);
    EXPECT_EQ(cookies[0]->creationTime, kNow + 9);

    // Another path is another cookie, the newest first; a Domain attribute
    // naming the same domain is the same identity.
    EXPECT_TRUE(Store("a=4; Path=/", "http://example.com/dir/x"));
    // Comes from a page under /dir/ and has no Path, so it replaces a=3 at "/dir/" and leaves a=4
    // at "/" alone.
    EXPECT_TRUE(Store("a=5; Domain=example.com", "http://example.com/dir/x"));
    cookies = List(*store);
    ASSERT_EQ(cookies.size(), 2u);
    EXPECT_STREQ(cookies[0]->pValue, "5");
    EXPECT_STREQ(cookies[1]->pValue, "4");
    EXPECT_EQ(testplatform::LiveBlocks(), 2);
}

// Raw intake accepts a missing URL, but with no host to check against, the Domain and Path
// attributes aren't applied: both fields stay empty and not even the host-only flag is set.
// Without raw a null URL is refused, and a null text is refused in either mode.
TEST_F(CookieStoreTest, RawIntakeWithoutUrl) {
    EXPECT_TRUE(Store("a=1; Domain=example.com; Path=/p", nullptr, true));
    const std::vector<Cookie*> cookies = List(*store);
    ASSERT_EQ(cookies.size(), 1u);
    EXPECT_STREQ(cookies[0]->pDomain, "");
    EXPECT_STREQ(cookies[0]->pPath, "");
    EXPECT_EQ(cookies[0]->flags, 0u);

    EXPECT_FALSE(Store("b=1", nullptr, false));
    EXPECT_FALSE(store->StoreCookie(nullptr, kPageUrl, true));
    EXPECT_EQ(List(*store).size(), 1u);
}

// A line break kept in a cookie could later split the header line it is written to, so control
// characters other than tab are refused, in raw mode too. Bytes from 0x80 up are no control
// characters and are taken.
TEST_F(CookieStoreTest, RefusesControlCharacters) {
    struct Row {
        const char* text;
        bool raw;
        bool kept;
    };
    const Row rows[] = {
        {"a=1\r\nX-Evil: y", false, false},
        {"a=1\r\nX-Evil: y", true, false},
        {"a=1\n", false, false},
        {"a=1\r", false, false},
        {"a=\x01", false, false},
        {"a=1; Path=/\x1f", false, false},
        {"a=\x7f", false, false},
        {"a=1;\tPath=/", false, true},
        {"a=\x80\xff", false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(std::string(row.text)));
        Fresh();
        EXPECT_EQ(Store(row.text, row.raw ? nullptr : kPageUrl, row.raw), row.kept);
        EXPECT_EQ(List(*store).size(), row.kept ? 1u : 0u);
        if (!row.kept) {
            EXPECT_EQ(Lines(), Texts{"CookieStore: Discard Cookie with control characters"});
            // The check comes before the working copy is made, so a refusal costs no allocation.
            EXPECT_EQ(testplatform::AllocationCalls(), 0);
        }
    }
}

// A missing clock is noticed at different points: in StoreCookie when a Max-Age must be turned
// into a time, otherwise in CreateCookie when the record needs its creation time. Either way the
// cookie already stored stays.
TEST_F(CookieStoreTest, NoTimeSourceFailsAndTouchesNothing) {
    EXPECT_TRUE(Store("keep=1"));
    store->SetTimeSource(nullptr);
    testplatform::ClearLogs();
    const long allocations = testplatform::AllocationCalls();

    // A valid Max-Age needs the clock before the URL is split.
    EXPECT_FALSE(Store("a=1; Max-Age=5"));
    EXPECT_EQ(Lines(), Texts{"HTTPCookieMgr::StoreCookie m_pSourceClock is NULL"});
    EXPECT_EQ(testplatform::AllocationCalls(), allocations + 1);  // the working copy only
    testplatform::ClearLogs();

    // The failure inside CreateCookie comes back to StoreCookie as a plain false, so the second
    // line speaks of an allocation although the clock is the cause. The misspelt word is part of
    // the text compared.
    EXPECT_FALSE(Store("a=1"));
    EXPECT_EQ(Lines(), (Texts{"HTTPCookieMgr::CreateCookie m_pSourceClock is NULL",
                              "CookieStore: Discard Cookie a for allocation faliure, path /dir/"}));
    testplatform::ClearLogs();

    // The odd starting size of 3 shows that GetCookies returns before it writes the sizes.
    size_t nameSize = 3;
    size_t valueSize = 0;
    char url[] = "http://example.com/dir/";
    EXPECT_FALSE(store->GetCookies(url, nullptr, nameSize, nullptr, valueSize, false));
    EXPECT_EQ(nameSize, 3u);
    EXPECT_EQ(valueSize, 0u);
    EXPECT_EQ(Lines(), Texts{"HTTPCookieMgr::GetCookies: m_pSourceClock is NULL"});
    EXPECT_EQ(List(*store).size(), 1u);
    EXPECT_EQ(testplatform::LiveBlocks(), 1);
}

TEST_F(CookieStoreTest, CreateCookieAllocationFailure) {
    // Calls CreateCookie with a list head of the test's own, apart from the store's records, so
    // the test has to free the record itself.
    HTTPCookieMgr::HTTPCookie* head = nullptr;
    char name[] = "n";
    char value[] = "v";
    char text[] = "n=v";
    HTTPCookieMgr::NVPair pair = {name, value};
    testplatform::FailAllocation(1);
    EXPECT_FALSE(
        store->CreateCookie(&head, &pair, "example.com", 7, "/pathx", 5, 0.0, 0, 0.0, text));
    EXPECT_EQ(head, nullptr);
    // CreateCookie logs nothing when memory runs out; that line is left to its caller.
    EXPECT_EQ(Lines(), Texts{});
    // The lengths bound the copies.
    EXPECT_TRUE(
        store->CreateCookie(&head, &pair, "example.com", 7, "/pathx", 5, 3.0, 1, 0.0, text));
    ASSERT_NE(head, nullptr);
    EXPECT_STREQ(head->pDomain, "example");
    EXPECT_STREQ(head->pPath, "/path");
    EXPECT_EQ(head->creationTime, kNow);
    // Just the first 7 characters of the domain and 5 of the path are compared, so "EXAMPLE.org"
    // matches "example". Letter case is ignored for name and domain but counts for the path, and
    // the lengths must equal those stored.
    EXPECT_TRUE(HTTPCookieMgr::DoesCookieSupersedes(head, "N", "EXAMPLE.org", 7, "/path/", 5));
    EXPECT_FALSE(HTTPCookieMgr::DoesCookieSupersedes(head, "n", "example", 7, "/Path", 5));
    EXPECT_FALSE(HTTPCookieMgr::DoesCookieSupersedes(head, "n", "example", 6, "/path", 5));
    HTTPCookieMgr::DeleteCookie(&head);
    EXPECT_EQ(head, nullptr);
    EXPECT_EQ(testplatform::LiveBlocks(), 0);
}

// ---------------------------------------------------------------- header assembly

TEST_F(CookieStoreTest, SizeQueryThenFill) {
    EXPECT_TRUE(Store("a=1"));
    EXPECT_TRUE(Store("b=2"));
    char url[] = "http://example.com/dir/x";
    // The incoming value size chooses the mode: 0 asks for sizes, anything else fills. A variable
    // left over from an earlier call would therefore change what the next call does.
    size_t nameSize = 0;
    size_t valueSize = 0;
    clock.Set(kNow + 1);
    EXPECT_TRUE(store->GetCookies(url, nullptr, nameSize, nullptr, valueSize, false));
    EXPECT_EQ(nameSize, 7u);
    // "a=1; b=2" has 8 characters, and the terminator makes 9.
    EXPECT_EQ(valueSize, 9u);
    EXPECT_EQ(List(*store)[0]->lastAccessTime, kNow);  // a size query refreshes nothing

    char name[7];
    char value[9];
    EXPECT_TRUE(store->GetCookies(url, name, nameSize, value, valueSize, false));
    EXPECT_STREQ(name, "Cookie");
    EXPECT_STREQ(value, "a=1; b=2");
    EXPECT_EQ(valueSize, 9u);
    for (const Cookie* c : List(*store)) {
        EXPECT_EQ(c->lastAccessTime, kNow + 1);
    }
    // The raw fill leaves the access time.
    clock.Set(kNow + 2);
    EXPECT_EQ(Header(url, true), "a=1; b=2");
    EXPECT_EQ(List(*store)[0]->lastAccessTime, kNow + 1);
}

// A value size below the need cuts the text at capacity - 1 characters and ends it: 5 bytes hold
// "a=1;". The call still returns true and leaves both sizes as given, so a cut can't be told from
// the result. The size query is there to prevent it.
TEST_F(CookieStoreTest, FillIsBoundedByCapacity) {
    EXPECT_TRUE(Store("a=1"));
    EXPECT_TRUE(Store("b=2"));
    struct Row {
        size_t capacity;
        const char* value;
    };
    const Row rows[] = {{1, ""},      {2, "a"},       {4, "a=1"},      {5, "a=1;"},
                        {6, "a=1; "}, {8, "a=1; b="}, {9, "a=1; b=2"}, {64, "a=1; b=2"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.capacity);
        std::vector<char> value(row.capacity + 1, '#');
        char url[] = "http://example.com/dir/";
        char name[4];
        size_t nameSize = sizeof(name);
        size_t valueSize = row.capacity;
        EXPECT_TRUE(store->GetCookies(url, name, nameSize, value.data(), valueSize, false));
        EXPECT_STREQ(value.data(), row.value);
        EXPECT_EQ(value[row.capacity], '#');
        EXPECT_EQ(valueSize, row.capacity);
        EXPECT_STREQ(name, "Coo");
        EXPECT_EQ(nameSize, sizeof(name));
    }
}

// Nothing to send is reported as false in both modes. The size query still gives 1, the room for
// an empty text, while a fill leaves the buffer as it was. An empty store and a store with nothing
// for this URL behave alike.
TEST_F(CookieStoreTest, EmptyStoreAndNothingQualifying) {
    char url[] = "http://example.com/";
    size_t nameSize = 0;
    size_t valueSize = 0;
    EXPECT_FALSE(store->GetCookies(url, nullptr, nameSize, nullptr, valueSize, false));
    EXPECT_EQ(valueSize, 1u);
    char value[4] = "##";
    valueSize = sizeof(value);
    EXPECT_FALSE(store->GetCookies(url, nullptr, nameSize, value, valueSize, false));
    EXPECT_STREQ(value, "##");

    EXPECT_TRUE(Store("a=1", "http://other.example/"));
    valueSize = 0;
    EXPECT_FALSE(store->GetCookies(url, nullptr, nameSize, nullptr, valueSize, false));
    EXPECT_EQ(valueSize, 1u);
    valueSize = sizeof(value);
    EXPECT_FALSE(store->GetCookies(url, nullptr, nameSize, value, valueSize, false));
    EXPECT_STREQ(value, "##");
    EXPECT_EQ(Header(nullptr, false), "(none)");
}

TEST_F(CookieStoreTest, NamelessCookieIsItsValue) {
    EXPECT_TRUE(Store("a=1"));
    EXPECT_TRUE(Store("xyz"));
    EXPECT_EQ(Header("http://example.com/dir/"), "a=1; xyz");
}

TEST_F(CookieStoreTest, ExpiredCookiesAreRemoved) {
    EXPECT_TRUE(Store("gone=1; Max-Age=1", "http://elsewhere.example/"));
    EXPECT_TRUE(Store("now=1; Max-Age=2"));
    EXPECT_TRUE(Store("past=s3cr3t; Max-Age=1"));
    // now=1 expires at exactly this instant and is still sent. A stored cookie goes once the clock
    // has passed its expiry, so one more millisecond removes it further down.
    clock.Set(kNow + 2000);
    testplatform::ClearLogs();
    size_t nameSize = 0;
    size_t valueSize = 0;
    char url[] = "http://example.com/dir/";
    EXPECT_TRUE(store->GetCookies(url, nullptr, nameSize, nullptr, valueSize, false));
    EXPECT_EQ(valueSize, 6u);  // "now=1"
    // Expired cookies are removed whatever URL was asked for, which is why the cookie of the other
    // host goes too.
    EXPECT_EQ(Lines(), (Texts{"CookieStore: Delete Expired Cookie past, Value (hidden)",
                              "CookieStore: Delete Expired Cookie gone, Value (hidden)"}));
    ASSERT_EQ(List(*store).size(), 1u);
    EXPECT_EQ(testplatform::LiveBlocks(), 1);
    EXPECT_EQ(Header(url), "now=1");

    // A fill without a value buffer still removes expired cookies.
    clock.Set(kNow + 2001);
    // A nonzero size makes this a fill, and since there is no buffer the call returns false.
    valueSize = 10;
    EXPECT_FALSE(store->GetCookies(url, nullptr, nameSize, nullptr, valueSize, false));
    EXPECT_TRUE(List(*store).empty());
    EXPECT_EQ(testplatform::LiveBlocks(), 0);
}

// The host must equal the domain or end in "." and the domain, which keeps notexample.com out.
// With the empty domain of a URL-less cookie that rule fits an empty host or one that ends in a
// dot, as the last rows show. A URL without a scheme carries plain cookies but neither Secure nor
// HttpOnly ones.
TEST_F(CookieStoreTest, CookieGoesWithUrl) {
    struct Row {
        const char* text;
        const char* from;
        const char* to;
        bool sent;
    };
    const Row rows[] = {
        {"a=1; Domain=example.com", "http://example.com/", "http://example.com/", true},
        {"a=1; Domain=example.com", "http://example.com/", "http://a.example.com/", true},
        {"a=1; Domain=example.com", "http://example.com/", "http://b.a.Example.COM/", true},
        {"a=1; Domain=example.com", "http://example.com/", "http://notexample.com/", false},
        {"a=1; Domain=example.com", "http://example.com/", "http://com/", false},
        // Host-only: the very host, any letter case, never its subdomains.
        {"a=1", "http://a.example.com/", "http://A.EXAMPLE.com/", true},
        {"a=1", "http://a.example.com/", "http://x.a.example.com/", false},
        {"a=1", "http://a.example.com/", "http://example.com/", false},
        {"a=1", "http://a.example.com/", "http://a.example.com:8080/", true},
        {"a=1", "http://[::1]:8080/", "http://[::1]/", true},
        {"a=1", "http://a.example.com/", "http://a.example.com@evil.example/", false},
        // Path: a prefix, case-sensitive, that ends in "/" or is followed by "/".
        {"a=1; Path=/dir/", "http://h.example/dir/", "http://h.example/dir/x", true},
        {"a=1; Path=/dir/", "http://h.example/dir/", "http://h.example/dir", false},
        {"a=1; Path=/dir/", "http://h.example/dir/", "http://h.example/Dir/x", false},
        {"a=1; Path=/a", "http://h.example/a", "http://h.example/ab", false},
        {"a=1; Path=/a", "http://h.example/a", "http://h.example/a/b", true},
        {"a=1; Path=/a", "http://h.example/a", "http://h.example/a", true},
        {"a=1; Path=/a", "http://h.example/a", "http://h.example/a?x", true},
        {"a=1; Path=/a", "http://h.example/a", "http://h.example/a#x", true},
        {"a=1; Path=/a/b", "http://h.example/", "http://h.example/a", false},
        {"a=1; Path=/q", "http://h.example/q", "http://h.example?/q", false},
        {"a=1; Path=/q", "http://h.example/q", "http://h.example/x#/q", false},
        // Secure only over https; the scheme ignores letter case.
        {"a=1; Secure", "https://h.example/", "https://h.example/", true},
        {"a=1; Secure", "https://h.example/", "HTTPS://h.example/", true},
        {"a=1; Secure", "https://h.example/", "http://h.example/", false},
        {"a=1; secure", "https://h.example/", "http://h.example/", false},
        {"a=1; Secure", "https://h.example/", "h.example/", false},
        // HttpOnly needs a scheme prefix.
        {"a=1; HttpOnly", "http://h.example/", "http://h.example/", true},
        {"a=1; HttpOnly", "http://h.example/", "Https://h.example/", true},
        {"a=1; httponly", "http://h.example/", "h.example/", false},
        {"a=1", "http://h.example/", "h.example/", true},
        // Stored without URL: empty domain and path.
        {"a=1", nullptr, "http:///x", true},
        {"a=1", nullptr, "http://example.com./", true},
        {"a=1", nullptr, "http://example.com/", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.text) + " to " + row.to);
        Fresh();
        ASSERT_TRUE(Store(row.text, row.from, row.from == nullptr));
        std::string to = row.to;
        // The check is made on the record directly and again through the whole header path, so the
        // two can't drift apart unnoticed.
        EXPECT_EQ(HTTPCookieMgr::IsCookieValidForURL(Head(*store), &to[0]), row.sent);
        EXPECT_EQ(Header(row.to), row.sent ? "a=1" : "(none)");
    }
    EXPECT_FALSE(HTTPCookieMgr::IsCookieValidForURL(Head(*store), nullptr));
    char url[] = "http://example.com/";
    EXPECT_FALSE(HTTPCookieMgr::IsCookieValidForURL(nullptr, url));
}

// What common web frameworks send to clear a cookie, in every form.
TEST_F(CookieStoreTest, DeletionsRemoveTheCookieAndStoreNothing) {
    // A deletion is an intake whose lifetime is already over. Unlike for a stored cookie, an
    // expiry equal to now counts as over here. A valid Max-Age decides even against a future
    // Expires, and a bad one leaves the decision to Expires.
    const char* const deletions[] = {
        "sess=; Expires=Thu, 01 Jan 1970 00:00:00 GMT",
        "sess=; Expires=Wed, 09 Jun 2021 10:18:14 GMT",
        "sess=; Expires=Tue, 14 Nov 2023 22:13:20 GMT",  // exactly now
        "sess=; Max-Age=0",
        "SESS=gone; Max-Age=-1",
        "sess=; Max-Age=-99999999999",
        "sess=; Max-Age=0; Expires=Wed, 09 Jun 2100 10:18:14 GMT",
        "sess=; Max-Age=junk; Expires=Thu, 01 Jan 1970 00:00:00 GMT",
    };
    for (const char* deletion : deletions) {
        SCOPED_TRACE(deletion);
        Fresh();
        ASSERT_TRUE(Store("sess=1; Max-Age=100"));
        ASSERT_TRUE(Store("other=2"));
        testplatform::ClearLogs();
        ResetLogMasks(0);
        // Bit 4 of module 6013 carries the intake lines, so the log holds nothing else to compare.
        SetLogMask(6013, 4);
        EXPECT_TRUE(Store(deletion));
        // The line shows the name as the deletion spells it, "SESS" in one row, although the
        // cookie removed was stored as "sess".
        const std::string name = std::string(deletion, strcspn(deletion, "="));
        EXPECT_EQ(Lines(), Texts{"CookieStore: Delete Cookie " + name + " by expiry"});
        EXPECT_EQ(Header("http://example.com/dir/"), "other=2");
        EXPECT_EQ(testplatform::LiveBlocks(), 1);
        // With nothing to remove a deletion is still handled.
        EXPECT_TRUE(Store(deletion));
        EXPECT_EQ(List(*store).size(), 1u);
    }
    // One second after now is a date to keep.
    EXPECT_TRUE(Store("sess=3; Expires=Tue, 14 Nov 2023 22:13:21 GMT"));
    EXPECT_EQ(List(*store).back()->expiryTime, kNow + 1000);
}

const char kSecureUrl[] = "https://example.com/dir/page";

// RFC 6265bis "Leave Secure Cookies Alone": a response over plain http may
// neither set Secure nor replace or shadow a stored Secure cookie.
TEST_F(CookieStoreTest, PlainHttpLeavesSecureCookiesAlone) {
    const std::string shadow = "CookieStore: Discard Cookie sid for Secure Cookie Overlap";
    const std::string secure = "CookieStore: Discard Cookie new for Secure over http";
    struct Row {
        const char* text;
        const char* url;
        std::string refusal;  // empty: taken in
    };
    // Two cookies clash when the names match without regard to case, one domain is the other or
    // lies below it, and the new path falls under that of the Secure cookie. The Secure cookie
    // being host-only doesn't lift the rule. A URL without a scheme counts as plain http, and a
    // deletion is refused like any other intake.
    const Row rows[] = {
        {"sid=evil", kPageUrl, shadow},
        {"SID=evil", kPageUrl, "CookieStore: Discard Cookie SID for Secure Cookie Overlap"},
        {"sid=; Max-Age=0", kPageUrl, shadow},
        {"sid=evil; Path=/dir/sub", "http://example.com/dir/sub/x", shadow},
        {"sid=evil; Domain=example.com", "http://a.example.com/dir/x", shadow},
        {"sid=evil", "http://a.example.com/dir/x", shadow},
        {"sid=evil", "example.com/dir/page", shadow},
        {"sid=evil; Path=/", kPageUrl, ""},  // shadows nothing under /dir/
        {"sid=evil", "http://other.example/dir/x", ""},
        {"sid=evil", "http://notexample.com/dir/x", ""},
        {"sid2=x", kPageUrl, ""},
        {"new=1; Secure", kPageUrl, secure},
        {"new=1; secure", "example.com/dir/page", secure},
        {"sid=new", kSecureUrl, ""},
        {"sid=new", "HTTPS://example.com/dir/x", ""},
        {"new=1; Secure", "Https://example.com/dir/x", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.text) + " from " + row.url);
        Fresh();
        ASSERT_TRUE(Store("sid=good; Secure", kSecureUrl));
        testplatform::ClearLogs();
        EXPECT_EQ(Store(row.text, row.url), row.refusal.empty());
        if (!row.refusal.empty()) {
            EXPECT_EQ(Lines(), Texts{row.refusal});
            // A refusal has to leave the stored value untouched, so it is read back over https.
            EXPECT_EQ(Header(kSecureUrl), "sid=good");
        }
    }
}

TEST_F(CookieStoreTest, NameAndValueTogetherAtMost4096Bytes) {
    const size_t most = HTTPCookieMgr::MAX_COOKIE_NAME_VALUE_BYTES;
    ASSERT_EQ(most, 4096u);
    const std::string name(96, 'n');
    // The name has 96 bytes and the value 4000, which makes exactly 4096. Neither the "=" nor the
    // attributes count.
    const std::string fits = name + "=" + std::string(most - name.size(), 'v') + "; Path=/";
    EXPECT_TRUE(Store(fits.c_str()));
    struct Row {
        std::string text;
        std::string line;
    };
    // The first two rows are one byte over. The second has no name, hence the two blanks in its
    // line. The 16 MB text hits the limit on the whole text before it is parsed, so its line can't
    // give a name.
    const Row rows[] = {
        {name + "=" + std::string(most - name.size() + 1, 'v'),
         "CookieStore: Discard Cookie " + name + " for Size Limit"},
        {std::string(most + 1, 'v'), "CookieStore: Discard Cookie  for Size Limit"},
        {name + "=" + std::string(16 << 20, 'v'),
         "CookieStore: Discard Cookie for Text Size Limit"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text.size());
        testplatform::ClearLogs();
        EXPECT_FALSE(Store(row.text.c_str()));
        EXPECT_EQ(Lines(), Texts{row.line});
    }
    EXPECT_EQ(List(*store).size(), 1u);
}

// Cookie c<i> for example.com under path /p<i>/, stored at kNow + i.
void FillDomain(HTTPCookieMgr& store, FixedClock& clock, const char* host, int count,
                double start = kNow) {
    // The clock moves 1 ms per cookie, which gives each a last access of its own and makes the
    // least recently used one certain. Distinct paths let a test ask for a single cookie.
    for (int i = 0; i < count; ++i) {
        clock.Set(start + i);
        std::string text = "c" + std::to_string(i) + "=1; Path=/p" + std::to_string(i) + "/";
        const std::string url = std::string("http://") + host + "/p" + std::to_string(i) + "/x";
        ASSERT_TRUE(store.StoreCookie(&text[0], url.c_str(), false)) << text;
    }
}

// The limit counts the cookies of one domain, so the three of other.example neither fill it nor
// are at risk, even though their c1 was used just as long ago as the one evicted.
TEST_F(CookieStoreTest, FullDomainEvictsItsLeastRecentlyUsedCookie) {
    const int most = HTTPCookieMgr::MAX_COOKIES_PER_DOMAIN;
    ASSERT_EQ(most, 180);
    FillDomain(*store, clock, "example.com", most);
    FillDomain(*store, clock, "other.example", 3);
    clock.Set(kNow + 1000);
    EXPECT_EQ(Header("http://example.com/p0/"), "c0=1");  // c0 is used, c1 now the oldest
    testplatform::ClearLogs();
    EXPECT_TRUE(Store("new=1", "http://example.com/p0/x"));
    EXPECT_EQ(Lines()[0], "CookieStore: Evict Cookie c1 for Domain Limit");
    EXPECT_EQ(List(*store).size(), static_cast<size_t>(most + 3));
    EXPECT_EQ(Header("http://example.com/p1/"), "(none)");
    EXPECT_EQ(Header("http://other.example/p1/"), "c1=1");

    // A replacement in a full domain, and a domain that merely looks alike,
    // evict nothing.
    testplatform::ClearLogs();
    EXPECT_TRUE(Store("C2=2; Path=/p2/", "http://EXAMPLE.com/p2/x"));
    EXPECT_TRUE(Store("n=1", "http://xexample.com/"));
    for (const std::string& line : Lines()) {
        EXPECT_EQ(line.find("Evict"), std::string::npos) << line;
    }
    // The 183 cookies from before and the new one at xexample.com. The replacement of c2 adds
    // none.
    EXPECT_EQ(List(*store).size(), static_cast<size_t>(most + 4));
}

TEST_F(CookieStoreTest, ExpiredCookiesGoFirstAndAtEveryIntake) {
    // 179 lasting cookies and the short-lived one make a full domain of 180.
    FillDomain(*store, clock, "example.com", HTTPCookieMgr::MAX_COOKIES_PER_DOMAIN - 1);
    EXPECT_TRUE(Store("short=1; Max-Age=1", "http://example.com/"));
    EXPECT_TRUE(Store("x=1; Max-Age=1", "http://elsewhere.example/"));
    clock.Set(kNow + 5000);
    testplatform::ClearLogs();
    // The expired cookie is dropped before the limit is checked, so there is room and nothing is
    // evicted. The expired cookie of the other host goes in the same sweep.
    EXPECT_TRUE(Store("new=1", "http://example.com/"));
    Texts lines = Lines();
    // Sorted because the order in which the expired cookies are dropped isn't what this test is
    // about.
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (Texts{"Cookie path /, cookie domain example.com",
                            "CookieStore: Added Cookie new , value (hidden)",
                            "CookieStore: Delete Expired Cookie short, Value (hidden)",
                            "CookieStore: Delete Expired Cookie x, Value (hidden)"}));
    EXPECT_EQ(List(*store).size(), static_cast<size_t>(HTTPCookieMgr::MAX_COOKIES_PER_DOMAIN));
}

// 20 hosts with 150 cookies each reach 3000 without any host reaching its own limit of 180, so the
// store limit alone is at work. The hosts start 1000 ms apart, which puts the oldest cookies of
// all in h0.
TEST_F(CookieStoreTest, FullStoreEvictsTheLeastRecentlyUsedOfAll) {
    const int most = HTTPCookieMgr::MAX_COOKIES;
    ASSERT_EQ(most, 3000);
    const int hosts = 20;
    for (int h = 0; h < hosts; ++h) {
        const std::string host = "h" + std::to_string(h) + ".example";
        FillDomain(*store, clock, host.c_str(), most / hosts, kNow + h * 1000);
    }
    ResetLogMasks(0);
    SetLogMask(6013, 4);
    clock.Set(kNow + 100000);
    // Using c0 makes c1 of the same host the least recently used, although the newcomer belongs to
    // another host.
    EXPECT_EQ(Header("http://h0.example/p0/"), "c0=1");
    testplatform::ClearLogs();
    EXPECT_TRUE(Store("new=1", "http://fresh.example/"));
    EXPECT_EQ(Lines()[0], "CookieStore: Evict Cookie c1 for Store Limit");
    EXPECT_EQ(List(*store).size(), static_cast<size_t>(most));
    EXPECT_EQ(Header("http://h0.example/p1/"), "(none)");
    EXPECT_EQ(Header("http://h0.example/p2/"), "c2=1");
}

// Raw output joins the stored texts with their attributes instead of name and value alone. A null
// URL selects every cookie and a given URL filters as usual. The intake with a negative Max-Age
// returns true as a handled deletion, so c is missing from the list.
TEST_F(CookieStoreTest, RawModeGivesWholeTexts) {
    EXPECT_TRUE(Store("a=1; Path=/dir/"));
    EXPECT_TRUE(Store("b=2; Domain=other.example", "http://other.example/"));
    EXPECT_TRUE(Store("c=3; Max-Age=-5"));
    EXPECT_TRUE(Store("d", nullptr, true));
    // Longer paths first: /dir/, then /, then the empty path of a cookie
    // stored without URL.
    EXPECT_EQ(Header(nullptr, true), "a=1; Path=/dir/; b=2; Domain=other.example; d");
    EXPECT_EQ(Header("http://example.com/dir/", true), "a=1; Path=/dir/");
    EXPECT_EQ(Header(nullptr, false), "(none)");
}

TEST_F(CookieStoreTest, NoValueOrQueryInAnyLine) {
    // Walks through the events that log something: adding, replacing, refusing, a failed split and
    // expiry. The value and the query token are easy to find words, so one search per line shows
    // whether either got out.
    EXPECT_TRUE(Store("sid=s3cr3t; Max-Age=10", "http://example.com/a/b?token=t0k3n"));
    EXPECT_TRUE(Store("sid=s3cr3t2", "http://example.com/a/b?token=t0k3n"));
    EXPECT_FALSE(Store("x=s3cr3t; Domain=other.example", "http://example.com/a/b?token=t0k3n"));
    clock.Set(kNow + 20000);
    EXPECT_TRUE(Store("old=s3cr3t; Max-Age=1", "http://example.com/a/b?token=t0k3n"));
    clock.Set(kNow + 40000);
    // Port 65536 becomes 0, so the split fails and logs its line, which must not repeat the URL.
    EXPECT_EQ(Header("http://example.com:65536/a/b?token=t0k3n"), "(none)");
    // The cookie stored at 20 s with a 1 s lifetime is dropped and logged in this call.
    EXPECT_EQ(Header("http://example.com/a/b?token=t0k3n"), "sid=s3cr3t2");
    const Texts lines = Lines();
    EXPECT_FALSE(lines.empty());
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find("s3cr3t"), std::string::npos) << line;
        EXPECT_EQ(line.find("t0k3n"), std::string::npos) << line;
    }
}

TEST_F(CookieStoreTest, EveryOperationHoldsTheLock) {
    // The handle is kept to look up the counts after the store is gone.
    const Tavik_CriticalSectionHandle section = SectionOf(*store);
    ASSERT_NE(section, nullptr);
    EXPECT_TRUE(Store("a=1"));
    EXPECT_EQ(Header("http://example.com/dir/"), "a=1");
    const testplatform::SectionUse use = testplatform::UseOf(section);
    // Equal numbers of enters and leaves show that no way out of these calls kept the section
    // held.
    EXPECT_EQ(use.enters, 4);  // SetTimeSource, StoreCookie, two GetCookies
    EXPECT_EQ(use.leaves, 4);
    store.reset();
    EXPECT_TRUE(testplatform::UseOf(section).released);
    EXPECT_EQ(testplatform::LiveCriticalSections(), 0);
    EXPECT_EQ(testplatform::LiveBlocks(), 0);
}

// The port error belongs to module 6023, and the line for a zero port or size to module 6013, both
// at bit 8. The missing clock is an error at bit 8, while the discard that follows from it is at
// bit 4. One failed intake so gives different lines under different masks.
TEST_F(CookieStoreTest, LinesUseTheirModuleAndBit) {
    ResetLogMasks(0);
    SetLogMask(6023, 8);
    // Each SplitUrl makes two calls, so one bad URL accounts for both expected lines. The null URL
    // on the next line has no port text to complain about.
    SplitUrl("http://a.example.com:abc/");
    SplitUrl(nullptr, 0);
    EXPECT_EQ(Lines(), (Texts{kPortErrorLine, kPortErrorLine}));

    testplatform::ClearLogs();
    ResetLogMasks(0);
    SetLogMask(6013, 8);
    SplitUrl("http://a.example.com:abc/");
    SplitUrl(nullptr, 0);
    store->SetTimeSource(nullptr);
    EXPECT_FALSE(Store("a=1"));
    EXPECT_EQ(Lines(), (Texts{IsZeroLine(0, 0, 0), IsZeroLine(0, 0, 0),
                              "HTTPCookieMgr::CreateCookie m_pSourceClock is NULL"}));

    testplatform::ClearLogs();
    ResetLogMasks(0);
    SetLogMask(6013, 4);
    EXPECT_FALSE(Store("a=1"));
    EXPECT_EQ(Lines(), Texts{"CookieStore: Discard Cookie a for allocation faliure, path /dir/"});
}

// Creation fails just while the constructor runs. A store without its lock must refuse to work
// unlocked, so intake and output both return false, and the sizes stay at 0 where a normal size
// query would set them.
TEST_F(CookieStoreTest, WithoutCriticalSectionEverythingFails) {
    testplatform::FailCriticalSectionCreate(true);
    HTTPCookieMgr unlocked;
    testplatform::FailCriticalSectionCreate(false);
    unlocked.SetTimeSource(&clock);
    char text[] = "a=1";
    EXPECT_FALSE(unlocked.StoreCookie(text, kPageUrl, false));
    EXPECT_EQ(Head(unlocked), nullptr);
    char url[] = "http://example.com/dir/";
    size_t nameSize = 0;
    size_t valueSize = 0;
    EXPECT_FALSE(unlocked.GetCookies(url, nullptr, nameSize, nullptr, valueSize, true));
    EXPECT_EQ(nameSize, 0u);
    EXPECT_EQ(valueSize, 0u);
    EXPECT_EQ(testplatform::LiveBlocks(), 0);
}

// The Secure rule from the other side: the Secure cookie belongs to the
// subdomain, and a plain-http cookie of its name names its parent.
TEST_F(CookieStoreTest, SecureOverlapFromTheSubdomainsSide) {
    const std::string shadow = "CookieStore: Discard Cookie sid for Secure Cookie Overlap";
    struct Row {
        const char* text;
        const char* url;
        bool taken;
    };
    const Row rows[] = {
        // The parent domain, from the subdomain and from the parent itself.
        {"sid=evil; Domain=example.com", "http://a.example.com/dir/x", false},
        {"sid=evil; Domain=example.com", "http://example.com/dir/x", false},
        {"sid=evil; Domain=.EXAMPLE.com; Path=/dir/sub", "http://a.example.com/", false},
        // A path the Secure cookie's does not cover, and other names and hosts.
        {"sid=evil; Domain=example.com; Path=/", "http://a.example.com/dir/x", true},
        {"sid=evil; Path=/", "http://a.example.com/dir/x", true},
        {"sid=evil; Domain=example.com; Path=/di", "http://a.example.com/dir/x", true},
        {"sid=evil", "http://b.example.com/dir/x", true},
        // Host-only at the parent: the domains still meet.
        {"sid=evil", "http://example.com/dir/x", false},
        {"other=1; Domain=example.com", "http://a.example.com/dir/x", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.text) + " from " + row.url);
        Fresh();
        // Host-only at the subdomain with path "/dir/". A plain-http cookie of the same name
        // clashes if its domain is this host or a parent of it and its path is "/dir/" or below. A
        // sibling such as b.example.com doesn't clash.
        ASSERT_TRUE(Store("sid=good; Secure; Path=/dir/", "https://a.example.com/dir/page"));
        testplatform::ClearLogs();
        HTTPCookieMgr::StoreOutcome outcome;
        std::string text = row.text;
        EXPECT_EQ(store->StoreCookie(&text[0], row.url, false, outcome), row.taken);
        if (!row.taken) {
            EXPECT_EQ(outcome.decision, HTTPCookieMgr::COOKIE_REFUSED_SECURE_OVERLAP);
            EXPECT_EQ(Lines(), Texts{shadow});
        }
        // Even where the other cookie is taken and also sent, the Secure one stands first, because
        // its path is longer than "/".
        EXPECT_EQ(Header("https://a.example.com/dir/x").find("sid=good"), 0u);
    }
}

// Each decision, as the overload hands it back, beside what the plain call
// returns for the same intake.
TEST_F(CookieStoreTest, EveryIntakeHandsBackItsDecision) {
    struct Row {
        std::string before;  // stored first from kPageUrl, "" for nothing
        std::string text;
        const char* url;
        HTTPCookieMgr::CookieDecision decision;
    };
    using D = HTTPCookieMgr::CookieDecision;
    const Row rows[] = {
        {"", "a=1", kPageUrl, HTTPCookieMgr::COOKIE_STORED},
        {"a=0", "A=1", kPageUrl, HTTPCookieMgr::COOKIE_REPLACED},
        {"a=0", "a=; Max-Age=0", kPageUrl, HTTPCookieMgr::COOKIE_DELETED_BY_EXPIRY},
        {"", "a=; Max-Age=0", kPageUrl, HTTPCookieMgr::COOKIE_DELETED_BY_EXPIRY},
        {"", "a=1", nullptr, HTTPCookieMgr::COOKIE_REFUSED_ARGUMENTS},
        {"", "a=1\r\nX: y", kPageUrl, HTTPCookieMgr::COOKIE_REFUSED_CONTROL_CHARACTERS},
        {"", "a=" + std::string(HTTPCookieMgr::MAX_SET_COOKIE_BYTES, 'v'), kPageUrl,
         HTTPCookieMgr::COOKIE_REFUSED_TEXT_SIZE},
        {"", ";;", kPageUrl, HTTPCookieMgr::COOKIE_REFUSED_PARSE},
        {"", "a=" + std::string(HTTPCookieMgr::MAX_COOKIE_NAME_VALUE_BYTES, 'v'), kPageUrl,
         HTTPCookieMgr::COOKIE_REFUSED_SIZE_LIMIT},
        {"", "a=1", "http://example.com:65536/", HTTPCookieMgr::COOKIE_REFUSED_URL},
        {"", "a=1; Domain=other.example", kPageUrl, HTTPCookieMgr::COOKIE_REFUSED_DOMAIN},
        {"", "a=1; Domain=co.uk", "http://example.co.uk/",
         HTTPCookieMgr::COOKIE_REFUSED_PUBLIC_SUFFIX},
        {"", "a=1; Secure", kPageUrl, HTTPCookieMgr::COOKIE_REFUSED_SECURE_OVER_HTTP},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text.substr(0, 40));
        Fresh();
        if (!row.before.empty()) {
            ASSERT_TRUE(Store(row.before.c_str()));
        }
        std::string text = row.text;
        // The buffer starts with other text because an intake that evicts nothing must still empty
        // it. Otherwise a name from an earlier call could be taken for this one's.
        char evicted[4] = "##";
        HTTPCookieMgr::StoreOutcome outcome;
        outcome.pEvictedName = evicted;
        outcome.evictedNameSize = sizeof(evicted);
        const bool taken = store->StoreCookie(&text[0], row.url, false, outcome);
        EXPECT_EQ(outcome.decision, row.decision);
        // The decisions that take the cookie in come first in the enumeration, up to
        // COOKIE_DELETED_BY_EXPIRY, and the refusals follow. A new value has to go on the right
        // side of that border.
        EXPECT_EQ(taken, row.decision <= HTTPCookieMgr::COOKIE_DELETED_BY_EXPIRY);
        EXPECT_EQ(outcome.eviction, HTTPCookieMgr::COOKIE_EVICTED_NONE);
        EXPECT_STREQ(evicted, "");
    }

    Fresh();
    store->SetTimeSource(nullptr);
    HTTPCookieMgr::StoreOutcome outcome;
    char text[] = "a=1";
    EXPECT_FALSE(store->StoreCookie(text, kPageUrl, false, outcome));
    EXPECT_EQ(outcome.decision, HTTPCookieMgr::COOKIE_REFUSED_NO_TIME_SOURCE);
    // With a Max-Age the missing clock is met earlier, in StoreCookie, but the caller gets the
    // same decision. This sets it apart from the log, which blames an allocation in the other
    // case.
    char maxAge[] = "a=1; Max-Age=5";
    EXPECT_FALSE(store->StoreCookie(maxAge, kPageUrl, false, outcome));
    EXPECT_EQ(outcome.decision, HTTPCookieMgr::COOKIE_REFUSED_NO_TIME_SOURCE);
    store->SetTimeSource(&clock);
    // Fails the first, second, third and fourth allocation of an intake in turn. Whichever it is,
    // the cookie is refused and the decision names memory as the cause.
    for (long nth = 1; nth <= 4; ++nth) {
        testplatform::FailAllocation(nth);
        EXPECT_FALSE(store->StoreCookie(text, kPageUrl, false, outcome));
        EXPECT_EQ(outcome.decision, HTTPCookieMgr::COOKIE_REFUSED_ALLOCATION) << nth;
    }

    // Every value has its own text; a value out of range has one too.
    std::vector<std::string> texts;
    // Walks the enumeration by number, so it relies on the values running without a gap from first
    // to last.
    for (int d = HTTPCookieMgr::COOKIE_STORED; d <= HTTPCookieMgr::COOKIE_REFUSED_ALLOCATION; ++d) {
        texts.push_back(HTTPCookieMgr::CookieDecisionText(static_cast<D>(d)));
        EXPECT_FALSE(texts.back().empty());
        EXPECT_EQ(texts.back().rfind("refused", 0) == 0,
                  d > HTTPCookieMgr::COOKIE_DELETED_BY_EXPIRY)
            << texts.back();
    }
    // After sorting, equal texts stand side by side, and std::unique returns the end only if there
    // are none.
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(std::unique(texts.begin(), texts.end()), texts.end());
    EXPECT_STREQ(HTTPCookieMgr::CookieDecisionText(static_cast<D>(99)), "unknown");
    EXPECT_STREQ(HTTPCookieMgr::CookieEvictionText(HTTPCookieMgr::COOKIE_EVICTED_FOR_STORE_LIMIT),
                 "evicted for the store limit");
    EXPECT_STREQ(HTTPCookieMgr::CookieEvictionText(static_cast<HTTPCookieMgr::CookieEviction>(7)),
                 "unknown");
}

// Cookies stored within one millisecond leave in the order they came, at
// either limit, wherever the header order has put them in the list.
TEST_F(CookieStoreTest, EvictionTiesGoToTheCookieStoredFirst) {
    // The clock stands at kNow all through, so last access is the same everywhere and the order of
    // intake alone can decide.
    const size_t perDomain = HTTPCookieMgr::MAX_COOKIES_PER_DOMAIN;
    // Each later cookie has a shorter path, so it stands before the earlier
    // ones in no list position: c0 is last by path length but first stored.
    for (size_t i = 0; i < perDomain; ++i) {
        std::string text = "c" + std::to_string(i) + "=1; Path=/" + std::string(perDomain - i, 'p');
        ASSERT_TRUE(store->StoreCookie(&text[0], kPageUrl, false));
    }
    char evicted[8] = "";
    HTTPCookieMgr::StoreOutcome outcome;
    outcome.pEvictedName = evicted;
    outcome.evictedNameSize = sizeof(evicted);
    char fresh[] = "new=1; Path=/";
    ASSERT_TRUE(store->StoreCookie(fresh, kPageUrl, false, outcome));
    EXPECT_EQ(outcome.decision, HTTPCookieMgr::COOKIE_STORED);
    EXPECT_EQ(outcome.eviction, HTTPCookieMgr::COOKIE_EVICTED_FOR_DOMAIN_LIMIT);
    EXPECT_STREQ(evicted, "c0");
    // The second newcomer takes the next in line, c1, and the same outcome object gets the new
    // name in place of the old.
    char again[] = "new2=1";
    ASSERT_TRUE(store->StoreCookie(again, kPageUrl, false, outcome));
    EXPECT_STREQ(evicted, "c1");

    Fresh();
    const size_t most = HTTPCookieMgr::MAX_COOKIES;
    // 100 hosts with 30 cookies each keep every domain well below its limit of 180.
    const size_t hosts = most / 30;
    for (size_t i = 0; i < most; ++i) {
        std::string text = "s" + std::to_string(i) + "=1; Path=/" + std::string(i % 7, 'q');
        const std::string url = "http://h" + std::to_string(i % hosts) + ".example/";
        ASSERT_TRUE(store->StoreCookie(&text[0], url.c_str(), false));
    }
    // "s0" and its terminator fill the three bytes exactly.
    char name[3] = "";  // a short buffer gets the name cut, terminated
    outcome.pEvictedName = name;
    outcome.evictedNameSize = sizeof(name);
    char other[] = "o=1";
    ASSERT_TRUE(store->StoreCookie(other, "http://elsewhere.example/", false, outcome));
    EXPECT_EQ(outcome.eviction, HTTPCookieMgr::COOKIE_EVICTED_FOR_STORE_LIMIT);
    EXPECT_STREQ(name, "s0");
    // h0 holds s0, s100, ...; of them the cookies at path "/" go to "/".
    EXPECT_EQ(Header("http://h0.example/"), "s700=1; s1400=1; s2100=1; s2800=1");
}

// The least recently used cookie as a plain walk of the list finds it:
// earliest last access, ties to the earlier intake. With `domain` only the
// cookies of that domain count.
const Cookie* OldestByWalk(const HTTPCookieMgr& store, const std::string* domain) {
    const Cookie* oldest = nullptr;
    for (const Cookie* c : List(store)) {
        if (domain != nullptr && strcasecmp(c->pDomain, domain->c_str()) != 0) {
            continue;
        }
        // Plain comparison treats 0.0 and -0.0 as equal, so such a pair is decided by the sequence
        // number. An ordering by bit pattern would not agree with this.
        if (oldest == nullptr || c->lastAccessTime < oldest->lastAccessTime ||
            (c->lastAccessTime == oldest->lastAccessTime && c->sequence < oldest->sequence)) {
            oldest = c;
        }
    }
    return oldest;
}

size_t InDomain(const HTTPCookieMgr& store, const std::string& domain) {
    size_t count = 0;
    for (const Cookie* c : List(store)) {
        count += strcasecmp(c->pDomain, domain.c_str()) == 0 ? 1 : 0;
    }
    return count;
}

// Random intakes, replacements and headers at both limits, on a clock that
// stands still, steps on, goes back and meets 0.0 as -0.0: every eviction
// takes the cookie a walk of the list picks.
TEST_F(CookieStoreTest, EvictionPicksWhatAWalkOfTheListPicks) {
    ResetLogMasks(0);
    // A fixed seed makes a failing run repeatable. The remainder is taken by hand because the
    // standard fixes the output of mt19937 but not that of its distributions.
    std::mt19937 random(20261226);
    auto pick = [&random](size_t count) {
        return static_cast<size_t>(random() % static_cast<uint32_t>(count));
    };
    const char* const kPaths[] = {"/", "/a/", "/a/b/"};
    // Includes steps back, so the order of last access differs from the order of intake, and both
    // zeros, which are equal in value but not in their bits.
    const double kTimes[] = {kNow, kNow + 1, kNow - 1, kNow + 5000, 0.0, -0.0, 1.0, -1.0};
    const size_t hosts = 24;
    std::vector<std::string> names;  // every name stored, so replacements can reuse one
    int serial = 0;
    size_t evictions[3] = {0, 0, 0};
    auto moveClock = [&] {
        // One move in four jumps to a listed time, one steps on by 0 to 2 ms, and half leave the
        // clock alone, which makes many ties.
        const size_t way = pick(4);
        if (way == 0) {
            clock.Set(kTimes[pick(sizeof(kTimes) / sizeof(kTimes[0]))]);
        } else if (way == 1) {
            clock.Set(clock.GetUTCTimeInMsec() + static_cast<double>(pick(3)));
        }  // else it stands still
    };
    auto intake = [&](size_t host, bool reuse) {
        const std::string domain = "h" + std::to_string(host) + ".example";
        std::string name =
            reuse && !names.empty() ? names[pick(names.size())] : "c" + std::to_string(serial++);
        const char* path = kPaths[pick(3)];
        std::string text = name + "=1; Path=" + path;
        const std::string url = "http://" + domain + path + "x";
        const Cookie* expected = nullptr;
        HTTPCookieMgr::CookieEviction limit = HTTPCookieMgr::COOKIE_EVICTED_NONE;
        bool replaces = false;
        // Works out beforehand what the store should do. A replacement adds no cookie and so
        // evicts nothing, whatever the counts are.
        for (const Cookie* c : List(*store)) {
            replaces = replaces || HTTPCookieMgr::DoesCookieSupersedes(
                                       const_cast<Cookie*>(c), name.c_str(), domain.c_str(),
                                       domain.size(), path, strlen(path));
        }
        // The domain limit is looked at first. If both are reached, the cookie evicted comes from
        // the newcomer's own domain, and that makes room in the store as well.
        if (!replaces && InDomain(*store, domain) >= HTTPCookieMgr::MAX_COOKIES_PER_DOMAIN) {
            expected = OldestByWalk(*store, &domain);
            limit = HTTPCookieMgr::COOKIE_EVICTED_FOR_DOMAIN_LIMIT;
        } else if (!replaces && List(*store).size() >= HTTPCookieMgr::MAX_COOKIES) {
            expected = OldestByWalk(*store, nullptr);
            limit = HTTPCookieMgr::COOKIE_EVICTED_FOR_STORE_LIMIT;
        }
        // Copied now, because the eviction frees the record that expected points to.
        const std::string expectedName = expected != nullptr ? NameOf(expected) : "";
        char evicted[16] = "#";
        HTTPCookieMgr::StoreOutcome outcome;
        outcome.pEvictedName = evicted;
        outcome.evictedNameSize = sizeof(evicted);
        ASSERT_TRUE(store->StoreCookie(&text[0], url.c_str(), false, outcome)) << text;
        ASSERT_EQ(outcome.eviction, limit) << text;
        ASSERT_EQ(evicted, expectedName) << text;
        // The decision serves as the index, so the array needs a place for each of the three
        // eviction values.
        ++evictions[limit];
        if (!reuse) {
            names.push_back(name);
        }
    };
    for (size_t i = 0; i < HTTPCookieMgr::MAX_COOKIES; ++i) {
        moveClock();
        // ASSERT inside the lambda leaves just the lambda, so this wrapper is needed to stop the
        // test itself. The fill avoids host 0, which starts empty.
        ASSERT_NO_FATAL_FAILURE(intake(1 + pick(hosts - 1), false));
    }
    for (int step = 0; step < 3000; ++step) {
        moveClock();
        // Of eight outcomes three ask for a header, two store at host 0, two store at any host and
        // one reuses a known name.
        const size_t what = pick(8);
        if (what < 3) {
            const std::string url =
                "http://h" + std::to_string(pick(hosts)) + ".example" + kPaths[pick(3)] + "x";
            Header(url.c_str());  // the cookies sent are used now
        } else {
            // Host 0 fills up to its own limit; the others keep the store full.
            ASSERT_NO_FATAL_FAILURE(intake(what < 5 ? 0 : pick(hosts), what == 7));
        }
    }
    // Guards the test itself: without enough evictions of both kinds the comparisons above would
    // have shown little.
    EXPECT_GT(evictions[HTTPCookieMgr::COOKIE_EVICTED_FOR_DOMAIN_LIMIT], 50u);
    EXPECT_GT(evictions[HTTPCookieMgr::COOKIE_EVICTED_FOR_STORE_LIMIT], 500u);
}

// An intake that fails for want of a clock or of memory leaves a full
// domain as it was.
TEST_F(CookieStoreTest, AFailedIntakeEvictsNothing) {
    for (const bool withClock : {true, false}) {
        Fresh();
        FillDomain(*store, clock, "example.com", HTTPCookieMgr::MAX_COOKIES_PER_DOMAIN);
        testplatform::ClearLogs();
        if (withClock) {
            // The record is created before anything is evicted, so that a failure here can't cost
            // a stored cookie.
            testplatform::FailAllocation(2);  // the working copy, then the record
        } else {
            store->SetTimeSource(nullptr);
        }
        EXPECT_FALSE(Store("new=1", "http://example.com/"));
        for (const std::string& line : Lines()) {
            EXPECT_EQ(line.find("Evict"), std::string::npos) << line;
        }
        EXPECT_EQ(List(*store).size(), static_cast<size_t>(HTTPCookieMgr::MAX_COOKIES_PER_DOMAIN));
    }
}

// A clock that gives no number: such a time counts as earlier than any, at
// either limit.
TEST_F(CookieStoreTest, ATimeThatIsNoNumberIsEvictedFirst) {
    for (size_t i = 0; i < HTTPCookieMgr::MAX_COOKIES_PER_DOMAIN; ++i) {
        // Comparisons with a NaN are false either way, so it has no natural place in an order by
        // time. The store has to settle it by rule, and c7 must go ahead of c0, which has the
        // earliest real time.
        clock.Set(i == 7 ? std::nan("") : kNow + static_cast<double>(i));
        const std::string text = "c" + std::to_string(i) + "=1; Path=/p" + std::to_string(i);
        ASSERT_TRUE(Store(text.c_str()));
    }
    clock.Set(kNow + 1000);
    char evicted[8] = "";
    HTTPCookieMgr::StoreOutcome outcome;
    outcome.pEvictedName = evicted;
    outcome.evictedNameSize = sizeof(evicted);
    char fresh[] = "new=1";
    ASSERT_TRUE(store->StoreCookie(fresh, kPageUrl, false, outcome));
    EXPECT_EQ(outcome.eviction, HTTPCookieMgr::COOKIE_EVICTED_FOR_DOMAIN_LIMIT);
    EXPECT_STREQ(evicted, "c7");
    char next[] = "next=1";
    ASSERT_TRUE(store->StoreCookie(next, kPageUrl, false, outcome));
    // With c7 gone the usual order is back, and c0 from kNow is the oldest.
    EXPECT_STREQ(evicted, "c0");
}

// The header order of RFC 6265 section 5.4: longer paths first, then
// earlier creation; a replaced persistent cookie keeps its creation and so
// its place, a replaced session cookie comes after its equals.
TEST_F(CookieStoreTest, HeaderListsLongerPathsFirstThenEarlierCreation) {
    const char* url = "http://example.com/a/b/c";
    EXPECT_TRUE(Store("root=1; Path=/", url));
    clock.Set(kNow + 1);
    EXPECT_TRUE(Store("deep=1; Path=/a/b", url));
    clock.Set(kNow + 2);
    EXPECT_TRUE(Store("mid=1; Path=/a", url));
    clock.Set(kNow + 3);
    EXPECT_TRUE(Store("deep2=1; Path=/a/b; Max-Age=100", url));
    clock.Set(kNow + 4);
    EXPECT_TRUE(Store("root2=1; Path=/", url));
    // Path lengths are 4, 4, 2, 1 and 1. Within equal lengths the creation times decide: deep at
    // +1 before deep2 at +3, and root at +0 before root2 at +4.
    EXPECT_EQ(Header(url), "deep=1; deep2=1; mid=1; root=1; root2=1");
    clock.Set(kNow + 5);
    EXPECT_TRUE(Store("deep2=2; Path=/a/b; Max-Age=100", url));
    EXPECT_TRUE(Store("root=2; Path=/", url));
    // deep2 was persistent and keeps its creation. The session cookie root is created anew at +5
    // and so falls behind root2 from +4.
    EXPECT_EQ(Header(url), "deep=1; deep2=2; mid=1; root2=1; root=2");
    // One name at two paths: the more specific one first.
    EXPECT_TRUE(Store("mid=2; Path=/a/b/", url));
    EXPECT_EQ(Header(url).find("mid=2"), 0u);
}

// A host's cookies come from the host and each of its parent domains, and
// the header interleaves them by path, then creation, whichever domain
// each came from. More hosts than the store has domain slots, so that
// domains share slots.
TEST_F(CookieStoreTest, HeaderInterleavesTheHostsDomainsInHeaderOrder) {
    const int hosts = 600;
    auto host = [](int i) { return "h" + std::to_string(i) + ".example.com"; };
    EXPECT_TRUE(Store("shared=1; Domain=example.com; Path=/", "http://h0.example.com/"));
    for (int i = 0; i < hosts; ++i) {
        clock.Set(kNow + 1 + i);
        // mid=1 goes in halfway, at the same clock reading as c300 and just before it. Cookies of
        // lower number are older than mid, the rest are newer.
        if (i == hosts / 2) {
            EXPECT_TRUE(Store("mid=1; Domain=example.com; Path=/p/", "http://h0.example.com/p/"));
        }
        const std::string text = "c" + std::to_string(i) + "=1; Path=/p/";
        EXPECT_TRUE(Store(text.c_str(), ("http://" + host(i) + "/p/x").c_str()));
    }
    EXPECT_TRUE(Store("deep=1; Domain=example.com; Path=/p/q/", "http://h1.example.com/p/q/"));
    EXPECT_TRUE(Store("other=1; Path=/", "http://xexample.com/"));
    for (int i = 0; i < hosts; ++i) {
        const std::string own = "c" + std::to_string(i) + "=1";
        // deep has the longest path and shared the shortest. Between them own and mid have equal
        // paths and are ordered by creation, so they change places at host 300, where the equal
        // time is settled by order of intake.
        const std::string expected = i < hosts / 2 ? "deep=1; " + own + "; mid=1; shared=1"
                                                   : "deep=1; mid=1; " + own + "; shared=1";
        ASSERT_EQ(Header(("http://" + host(i) + "/p/q/r").c_str()), expected) << i;
    }
    EXPECT_EQ(Header("http://example.com/p/"), "mid=1; shared=1");
    // A host of more labels than the store follows in its domain chain.
    std::string deepHost = "example.com";
    // Puts 20 labels in front of example.com, 22 in all. Cookies of the distant parent domain must
    // still be found and merged in order with the host's own.
    for (int i = 0; i < 20; ++i) {
        deepHost = "l" + std::to_string(i) + "." + deepHost;
    }
    EXPECT_TRUE(Store("long=1; Path=/p/", ("http://" + deepHost + "/p/").c_str()));
    EXPECT_EQ(Header(("http://" + deepHost + "/p/q/").c_str()), "deep=1; mid=1; long=1; shared=1");
}

// A replacement that carries its creation time keeps its place among
// cookies created at the same instant.
TEST_F(CookieStoreTest, CarriedCreationKeepsItsPlaceAmongEqualTimes) {
    for (const char* text : {"a=1; Max-Age=100", "b=1; Max-Age=100", "c=1", "d=1; Max-Age=100"}) {
        EXPECT_TRUE(Store(text));
    }
    // b was persistent, so its successor keeps its place between a and d. c was a session cookie,
    // and its successor goes behind d although the clock shows the same time.
    EXPECT_TRUE(Store("b=2; Max-Age=100"));
    EXPECT_TRUE(Store("c=2"));
    EXPECT_EQ(Header(kPageUrl), "a=1; b=2; d=1; c=2");
}

// Expired cookies are found however the cookie that would have expired
// first left the store.
TEST_F(CookieStoreTest, ExpiryIsWatchedAfterTheFirstToExpireIsReplaced) {
    EXPECT_TRUE(Store("a=1; Max-Age=10"));
    EXPECT_TRUE(Store("b=1; Max-Age=100"));
    EXPECT_TRUE(Store("c=1; Max-Age=200"));
    // a was to expire first, at 10 s, and now lasts 1000 s. The next expiry is then b's at 100 s.
    // At 50 s nothing may go, and at 150 s b must, even though a is no longer the one to wait for.
    EXPECT_TRUE(Store("a=2; Max-Age=1000"));
    clock.Set(kNow + 50000);
    EXPECT_EQ(Header(kPageUrl), "a=2; b=1; c=1");
    clock.Set(kNow + 150000);
    testplatform::ClearLogs();
    EXPECT_EQ(Header(kPageUrl), "a=2; c=1");
    EXPECT_EQ(Lines(), Texts{"CookieStore: Delete Expired Cookie b, Value (hidden)"});
    clock.Set(kNow + 250000);
    testplatform::ClearLogs();
    // An intake for another host sweeps too, so c, due at 200 s, goes without any header being
    // asked for.
    EXPECT_TRUE(Store("d=1", "http://elsewhere.example/"));
    EXPECT_EQ(Lines()[0], "CookieStore: Delete Expired Cookie c, Value (hidden)");
    EXPECT_EQ(Header(kPageUrl), "a=2");
}

// An attribute whose value is over 1,024 bytes counts as absent, and a
// record keeps only the attributes the store applies, so what a server
// sends beside them costs nothing once the intake is over.
TEST_F(CookieStoreTest, RecordsKeepOnlyTheAttributesThatCount) {
    const size_t most = HTTPCookieMgr::MAX_COOKIE_ATTRIBUTE_VALUE_BYTES;
    // One byte over the limit with its slash, while fitPath meets it exactly.
    const std::string longPath = "/" + std::string(most, 'p');
    const std::string fitPath = "/" + std::string(most - 1, 'p');
    struct Row {
        std::string text;
        std::string path;
        std::string kept;  // the raw header of the one cookie
    };
    // An over-long Path counts as absent, so the earlier "/x" holds, unlike an empty last Path,
    // which brings back the default. Attributes that are unknown, overridden or invalid are left
    // out of the kept text, and those that remain keep their own spacing, as in "Secure " with its
    // blank.
    const Row rows[] = {
        {"a=1; Path=" + fitPath, fitPath, "a=1; Path=" + fitPath},
        {"a=1; Path=/x; Path=" + longPath, "/x", "a=1; Path=/x"},
        {"a=1; Domain=" + std::string(most + 1, 'd') + "; Path=/y", "/y", "a=1; Path=/y"},
        {"a=1; Comment=" + std::string(5000, 'c') + "; HttpOnly", "/dir/", "a=1; HttpOnly"},
        {"a=1;Path=/;  Version=1;Secure ;x", "/", "a=1;Path=/;Secure "},
        {"a=1; Path=/; Path=/z; Max-Age=junk; Max-Age=9", "/z", "a=1; Path=/z; Max-Age=9"},
        // A text whose attributes all count is kept as it came.
        {"a=1; Path=/;", "/", "a=1; Path=/;"},
        {"a=1;;  ; Path=/", "/", "a=1; Path=/"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text.substr(0, 60));
        Fresh();
        ASSERT_TRUE(Store(row.text.c_str(), "https://example.com/dir/page"));
        ASSERT_EQ(List(*store).size(), 1u);
        EXPECT_EQ(List(*store)[0]->pPath, row.path);
        EXPECT_EQ(Header(nullptr, true), row.kept);
    }
    // The whole text is bounded too, with a line of its own.
    Fresh();
    // "a=1; x=" is 7 bytes, so the whole text is exactly at the limit. The ignored attribute
    // leaves "a=1" to be kept, and one byte more refuses the text.
    const std::string fits = "a=1; x=" + std::string(HTTPCookieMgr::MAX_SET_COOKIE_BYTES - 7, 'v');
    EXPECT_TRUE(Store(fits.c_str()));
    EXPECT_EQ(Header(nullptr, true), "a=1");
    testplatform::ClearLogs();
    EXPECT_FALSE(Store((fits + "v").c_str()));
    EXPECT_EQ(Lines(), Texts{"CookieStore: Discard Cookie for Text Size Limit"});
}

// At its caps the store's heap stays under 8 MB whatever the attributes:
// 3,000 cookies over 100 hosts, each Set-Cookie as long as a text may be.
// In the first round most of it is attributes the store ignores or that
// are over-long; in the second the cookie keeps the longest Path that counts.
TEST_F(CookieStoreTest, HeapStaysUnderEightMegabytesAtTheCaps) {
    // 8 MB over 3000 cookies leaves about 2796 bytes for each, overhead included. In the second
    // round the 1024-byte path takes most of that, as a record holds it both in the text and as
    // its path.
    const long long kCeiling = 8LL << 20;
    const size_t attr = HTTPCookieMgr::MAX_COOKIE_ATTRIBUTE_VALUE_BYTES;
    // "/live/" has 6 bytes, so the whole path comes to exactly the 1024 that still count.
    const std::string keptPath = "/live/" + std::string(attr - 6, 'k');
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 3000; ++i) {
            // The first Path is one byte too long and is ignored, so the second decides. 100
            // domains get 30 cookies each, which keeps them clear of the domain limit.
            std::string text = "cookie" + std::to_string(i) + "=" + std::string(32, 'v') +
                               "; Path=/" + std::string(attr + 1, 'p') +
                               "; Path=" + (round == 0 ? std::string("/live/") : keptPath) +
                               "; Expires=Wed, 09 Jun 2100 10:18:14 GMT; Secure; HttpOnly" +
                               "; Domain=example" + std::to_string(i % 100) + ".com";
            // Pads with an unknown attribute up to the limit; the 4 bytes taken off are those of
            // "; X=".
            text +=
                "; X=" + std::string(HTTPCookieMgr::MAX_SET_COOKIE_BYTES - text.size() - 4, 'x');
            ASSERT_EQ(text.size(), static_cast<size_t>(HTTPCookieMgr::MAX_SET_COOKIE_BYTES));
            const std::string url = "https://www.example" + std::to_string(i % 100) + ".com/live/" +
                                    std::string(200, 'u') + "/manifest.mpd";
            ASSERT_TRUE(store->StoreCookie(&text[0], url.c_str(), false)) << i;
        }
        EXPECT_EQ(List(*store).size(), 3000u);
        EXPECT_LT(testplatform::LiveBytes(), kCeiling) << "round " << round;
        Fresh();
    }
}

// Every line of an intake under its module and bit: with only that bit of
// module 6013 set the row's lines appear, with every other bit of every
// module set none of them does.
TEST_F(CookieStoreTest, EveryIntakeLineHasItsModuleAndBit) {
    const uint32_t kInfo = 4;
    const uint32_t kError = 8;
    struct Row {
        std::string before;  // stored first over https, "" for nothing
        std::string text;
        const char* url;
        uint32_t bit;
        Texts lines;
    };
    const std::string big(HTTPCookieMgr::MAX_COOKIE_NAME_VALUE_BYTES, 'v');
    // The split failure reports port 0, 12 bytes for "example.com" and 2 for "/", each with its
    // terminator. It is the one row at the error bit.
    const Row rows[] = {
        {"", "a=1\x7f", kPageUrl, kInfo, {"CookieStore: Discard Cookie with control characters"}},
        {"",
         "a=" + std::string(HTTPCookieMgr::MAX_SET_COOKIE_BYTES, 'v'),
         kPageUrl,
         kInfo,
         {"CookieStore: Discard Cookie for Text Size Limit"}},
        {"", ";", kPageUrl, kInfo, {"CookieStore: Discard Cookie without Name Value pair"}},
        {"", "a=" + big, kPageUrl, kInfo, {"CookieStore: Discard Cookie a for Size Limit"}},
        {"",
         "a=1; Domain=other.example",
         kPageUrl,
         kInfo,
         {"CookieStore: Discard Cookie a for Domain Mismatch",
          "url domain example.com, cookie domain other.example"}},
        {"",
         "a=1; Domain=co.uk",
         "http://example.co.uk/",
         kInfo,
         {"CookieStore: Discard Cookie a for Domain Mismatch",
          "url domain example.co.uk, cookie domain co.uk"}},
        {"",
         "a=1; Secure",
         kPageUrl,
         kInfo,
         {"CookieStore: Discard Cookie a for Secure over http"}},
        {"a=1; Secure",
         "a=2",
         kPageUrl,
         kInfo,
         {"CookieStore: Discard Cookie a for Secure Cookie Overlap"}},
        {"", "a=1", "http://example.com:65536/", kError, {IsZeroLine(0, 12, 2)}},
        {"a=1", "a=; Max-Age=0", kPageUrl, kInfo, {"CookieStore: Delete Cookie a by expiry"}},
        {"a=1",
         "a=2",
         kPageUrl,
         kInfo,
         {"CookieStore: Superdedes Cookie a", "CookieStore: Added Cookie a , value (hidden)",
          "Cookie path /dir/, cookie domain example.com"}},
    };
    for (const Row& row : rows) {
        for (bool onlyTheBit : {true, false}) {
            SCOPED_TRACE(row.text.substr(0, 40) + (onlyTheBit ? " with its bit" : " without it"));
            Fresh();
            if (!row.before.empty()) {
                ASSERT_TRUE(Store(row.before.c_str(), "https://example.com/dir/page"));
            }
            testplatform::ClearLogs();
            // In the second pass every module is fully on except for this one bit of module 6013.
            // A line logged under another module or bit would then show up where none is expected.
            ResetLogMasks(onlyTheBit ? 0 : 0xFFFFFFFFu);
            SetLogMask(6013, onlyTheBit ? row.bit : ~row.bit);
            std::string text = row.text;
            // The result is dropped because the rows mix accepted and refused texts and just the
            // lines matter here.
            store->StoreCookie(&text[0], row.url, false);
            EXPECT_EQ(Lines(), onlyTheBit ? row.lines : Texts{});
        }
    }
}

}  // namespace
