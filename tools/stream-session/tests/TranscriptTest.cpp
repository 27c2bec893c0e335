/*
 * Checks what a transcript may show: URLs, cookies and Authorization values with their secrets
 * replaced by ***, control characters spelled out, and one line per cookie decision. The masking
 * tests run tables of input and expected text through functions that need no set-up. The cookie
 * test goes further: it stores a cookie in a real HTTPCookieMgr, copies the reported outcome into
 * a CookieDecision and compares the line that HttpTranscript::CookieLine words from it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HttpTranscript.h"
#include "StreamSourceClock.h"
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
        {"http://h/live?wmsAuthSign=c2VydmVy&hmac=1&AUTH=2&acl=3&x=4",
         "http://h/live?wmsAuthSign=***&hmac=***&AUTH=***&acl=***&x=4"},
        {"https://s/o?X-Amz-Security-Token=t&X-Goog-Signature=s&X-Goog-Credential=c&X-Goog-Date=d",
         "https://s/o?X-Amz-Security-Token=***&X-Goog-Signature=***&X-Goog-Credential=***"
         "&X-Goog-Date=d"},
        {"http://h/exp=1700000000~acl=/*~hmac=ab12cd/v/seg.m4s",
         "http://h/exp=1700000000~acl=***/*~hmac=***/v/seg.m4s"},
        {"/token=abc/seg.m4s?x=1", "/token=***/seg.m4s?x=1"},  // a request target's path
        {"http://h/a=b~c=d/p.mpd", "http://h/a=b~c=d/p.mpd"},  // no secret names
        {"http://u:p@h/hdnts=st=1~exp=2~hmac=3/m.mpd?sig=4",
         "http://u:***@h/hdnts=***~exp=2~hmac=***/m.mpd?sig=***"},
    };
    for (const MaskRow& row : rows) {
        EXPECT_EQ(Transcript::MaskUrl(row.input), row.expected) << row.input;
    }
}

// libcurl's notes quote the URLs they act on.
TEST(TranscriptTest, MasksEveryUrlQuotedInFreeText) {
    const MaskRow rows[] = {
        {"Issue another request to this URL: 'http://h/v.m3u8?sig=abc'",
         "Issue another request to this URL: 'http://h/v.m3u8?sig=***'"},
        {"Connected to h (127.0.0.1) port 80", "Connected to h (127.0.0.1) port 80"},
        {"from https://u:pw@h/a?token=1 to http://h/b?x=1&auth=2 and httpx://h/?sig=3",
         "from https://u:***@h/a?token=*** to http://h/b?x=1&auth=*** and httpx://h/?sig=3"},
        {"ends in http", "ends in http"},
    };
    for (const MaskRow& row : rows) {
        EXPECT_EQ(MaskUrlsInText(row.input), row.expected) << row.input;
    }
}

// Text without a name=value pair is hidden whole, since it may itself be the secret. In Set-Cookie
// the first pair alone is masked, and its value runs to the semicolon even across another "=", so
// "id=v=x" becomes "id=***".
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
    // The "=" must come before the first semicolon: in "bare; Path=/" the one in Path gives no
    // name. An empty name, as in "=v", differs from having none.
    const MaskRow names[] = {
        {"id=v; Path=/", "id"},
        {"bare-secret", "(no name)"},
        {"bare; Path=/", "(no name)"},
        {"=v", ""},
        {"a=b=c", "a"},
    };
    for (const MaskRow& row : names) {
        EXPECT_EQ(CookieName(row.input), row.expected) << row.input;
    }
    const MaskRow authorizations[] = {
        {"Basic dXNlcjpwYXNz", "Basic ***"},
        {"Bearer a.b.c", "Bearer ***"},
        {"opaque", "***"},
        {"", "***"},
    };
    for (const MaskRow& row : authorizations) {
        EXPECT_EQ(MaskAuthorization(row.input), row.expected) << row.input;
    }
}

// Lines are kept even with a null output, while Progress text is not. Escape, bell and delete come
// out as \x1b, \x07 and \x7f, so logged text cannot drive a terminal; a tab stays as it is.
TEST(TranscriptTest, KeepsPrintableLinesWithoutAnOutput) {
    Transcript transcript(nullptr, true);
    transcript.Line("one");
    transcript.Progress("ignored off a terminal");
    transcript.Line("two\x1b]0;title\a\tend\x7f");
    EXPECT_EQ(transcript.Lines(),
              (std::vector<std::string>{"one", "two\\x1b]0;title\\x07\tend\\x7f"}));
}

// A clock that stands still, so that expiry and eviction order are fixed.
class StillClock : public StreamSourceUTCClock {
  public:
    double GetUTCTimeInMsec() override { return 1.7e12; }
};

// The cookie line comes from the store's decision: one row per decision,
// each against a store holding the row's `before` cookies, stored over
// https from the row's host.
TEST(TranscriptTest, CookieLinesTellTheStoresDecision) {
    struct Row {
        std::vector<std::string> before;
        std::string url;
        std::string setCookie;
        std::string line;
    };
    const std::string http = "http://media.example.com/live/m.mpd";
    std::vector<std::string> full;
    // Fills the domain exactly to its limit, so that one more cookie has to push out c0, the first
    // one stored.
    for (size_t i = 0; i < HTTPCookieMgr::MAX_COOKIES_PER_DOMAIN; ++i) {
        full.push_back("c" + std::to_string(i) + "=1");
    }
    const Row rows[] = {
        {{}, http, "sid=1; Path=/", "cookie sid stored"},
        {{"sid=0; Path=/"}, http, "sid=1; Path=/", "cookie sid replaced an older cookie"},
        {{"sid=0"}, http, "sid=; Max-Age=0", "cookie sid deleted by expiry"},
        {{},
         http,
         "sid=1; Domain=other.example",
         "cookie sid refused: Domain does not match the host"},
        {{}, http, "sid=1; Domain=com", "cookie sid refused: Domain is a public suffix"},
        {{}, http, "sid=1; Secure", "cookie sid refused: Secure over http"},
        {{"sid=0; Secure"}, http, "sid=1", "cookie sid refused: overlaps a Secure cookie"},
        {{}, http, "sid=1\x01", "cookie sid refused: control characters"},
        {{}, http, ";;", "cookie (no name) refused: no name=value pair"},
        {{},
         http,
         "big=" + std::string(HTTPCookieMgr::MAX_COOKIE_NAME_VALUE_BYTES, 'v'),
         "cookie big refused: name and value too long"},
        {{},
         http,
         "sid=1; x=" + std::string(HTTPCookieMgr::MAX_SET_COOKIE_BYTES, 'v'),
         "cookie sid refused: Set-Cookie text too long"},
        {{}, "http://media.example.com:65536/", "sid=1", "cookie sid refused: URL cannot be split"},
        {full, http, "new=1", "cookie new stored; c0 evicted for the domain limit"},
    };
    for (const Row& row : rows) {
        // Some rows hold a value as long as the store's limits, so the trace shows just the first
        // 40 characters.
        SCOPED_TRACE(row.setCookie.substr(0, 40));
        StillClock clock;
        HTTPCookieMgr store;
        store.SetTimeSource(&clock);
        for (const std::string& before : row.before) {
            // StoreCookie takes a writable char pointer, so it gets a copy and the row stays
            // intact. Storing over https lets the row with a Secure cookie set up its store.
            std::string copy = before;
            ASSERT_TRUE(store.StoreCookie(&copy[0], "https://media.example.com/live/m.mpd", false));
        }
        std::string text = row.setCookie;
        // The outcome only points at this buffer, which must therefore live through the
        // StoreCookie call. It starts empty, so a row without an eviction passes on an empty name.
        char evicted[16] = "";
        HTTPCookieMgr::StoreOutcome outcome;
        outcome.pEvictedName = evicted;
        outcome.evictedNameSize = sizeof(evicted);
        CookieDecision decision;
        decision.setCookie = row.setCookie;
        decision.stored = store.StoreCookie(&text[0], row.url.c_str(), false, outcome);
        decision.decision = outcome.decision;
        decision.eviction = outcome.eviction;
        decision.evicted = evicted;
        EXPECT_EQ(HttpTranscript::CookieLine(decision, false), row.line);
    }
}

}  // namespace
