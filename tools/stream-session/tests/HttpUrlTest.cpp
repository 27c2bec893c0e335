/*
 * Runs CheckHttpUrl over a table of URLs and compares its complaint, where an empty string means
 * the URL was accepted and the HttpUrl was filled in. The parsed parts are then compared for
 * accepted rows only. A second test parses five URLs and compares their origins, then checks that
 * userinfo is cut out of a URL's text.
 */
#include "HttpUrl.h"

#include <gtest/gtest.h>

namespace {

struct Row {
    std::string url;
    std::string why;  // "" when fine
    std::string host;
    unsigned port;
    std::string userinfo;
};

TEST(HttpUrlTest, TakesHttpUrlsAndSaysWhatIsWrongWithOthers) {
    const Row rows[] = {
        {"http://example.com/m.mpd", "", "example.com", 80, ""},
        {"HTTPS://CDN.Example.com:8443/m.mpd?sig=1", "", "cdn.example.com", 8443, ""},
        {"http://u:p@h:1/x", "", "h", 1, "u:p"},
        {"http://a@b@h/x", "", "h", 80, "a@b"},
        {"http://[::1]:65535/x", "", "[::1]", 65535, ""},
        {"http://h?q=1", "", "h", 80, ""},
        {"http://h:99999/m.mpd", "port 99999 is out of the range 1 to 65535", "", 0, ""},
        {"http://h:0/m.mpd", "port 0 is out of the range 1 to 65535", "", 0, ""},
        {"http://h:123456/m.mpd", "port '123456' is not a number from 1 to 65535", "", 0, ""},
        {"http://h:8o/m.mpd", "port '8o' is not a number from 1 to 65535", "", 0, ""},
        {"http://h:/m.mpd", "an empty port", "", 0, ""},
        {"http:///m.mpd", "no host", "", 0, ""},
        {"http://u@/m.mpd", "no host", "", 0, ""},
        {"http://[::1/x", "an IPv6 host without its closing ']'", "", 0, ""},
        {"http://[::1]x/", "text after the IPv6 host's ']'", "", 0, ""},
        {"http://h/a b", "a space or control byte in the URL", "", 0, ""},
        {"http://h/a\x1b[2J", "a space or control byte in the URL", "", 0, ""},
        {std::string("http://h/a\0b", 12), "a space or control byte in the URL", "", 0, ""},
        {"ftp://h/m.mpd", "not an http(s) URL", "", 0, ""},
        {"h/m.mpd", "not an http(s) URL", "", 0, ""},
        {"http://h/" + std::string(kMaxUrlLength - 9, 'a'), "", "h", 80, ""},
        {"http://h/" + std::string(kMaxUrlLength - 8, 'a'), "longer than 65536 bytes", "", 0, ""},
    };
    for (const Row& row : rows) {
        HttpUrl url;
        // Only the first 80 characters are printed, as two rows are over 65000 bytes long.
        EXPECT_EQ(CheckHttpUrl(row.url, url), row.why) << row.url.substr(0, 80);
        if (row.why.empty()) {
            EXPECT_EQ(url.host, row.host) << row.url.substr(0, 80);
            EXPECT_EQ(url.port, row.port) << row.url.substr(0, 80);
            EXPECT_EQ(url.userinfo, row.userinfo) << row.url.substr(0, 80);
        }
    }
}

TEST(HttpUrlTest, ComparesOriginsBySchemeHostAndPort) {
    HttpUrl a, b, c, d, e;
    ASSERT_EQ(CheckHttpUrl("http://Host/x", a), "");
    ASSERT_EQ(CheckHttpUrl("http://u:p@host:80/y?z", b), "");
    ASSERT_EQ(CheckHttpUrl("https://host/x", c), "");
    ASSERT_EQ(CheckHttpUrl("http://host:8080/x", d), "");
    ASSERT_EQ(CheckHttpUrl("http://other/x", e), "");
    EXPECT_TRUE(a.SameOrigin(b));
    EXPECT_FALSE(a.SameOrigin(c));
    EXPECT_FALSE(a.SameOrigin(d));
    EXPECT_FALSE(a.SameOrigin(e));
    // An '@' after the first '/' belongs to the path and must survive.
    EXPECT_EQ(WithoutUserinfo("http://u:p@h/x@y"), "http://h/x@y");
    EXPECT_EQ(WithoutUserinfo("http://h/x@y"), "http://h/x@y");
}

}  // namespace
