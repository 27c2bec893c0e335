// The reference resolution examples of RFC 3986 section 5.4, plus the URL
// shapes the old string cutting got wrong.

#include <gtest/gtest.h>

#include "UriResolve.h"

namespace {

struct Row {
    const char* reference;
    const char* expected;
};

constexpr char kRfcBase[] = "http://a/b/c/d;p?q";

constexpr Row kNormal[] = {
    {"g:h", "g:h"},
    {"g", "http://a/b/c/g"},
    {"./g", "http://a/b/c/g"},
    {"g/", "http://a/b/c/g/"},
    {"/g", "http://a/g"},
    {"//g", "http://g"},
    {"?y", "http://a/b/c/d;p?y"},
    {"g?y", "http://a/b/c/g?y"},
    {"#s", "http://a/b/c/d;p?q#s"},
    {"g#s", "http://a/b/c/g#s"},
    {"g?y#s", "http://a/b/c/g?y#s"},
    {";x", "http://a/b/c/;x"},
    {"g;x", "http://a/b/c/g;x"},
    {"g;x?y#s", "http://a/b/c/g;x?y#s"},
    {"", "http://a/b/c/d;p?q"},
    {".", "http://a/b/c/"},
    {"./", "http://a/b/c/"},
    {"..", "http://a/b/"},
    {"../", "http://a/b/"},
    {"../g", "http://a/b/g"},
    {"../..", "http://a/"},
    {"../../", "http://a/"},
    {"../../g", "http://a/g"},
};

constexpr Row kAbnormal[] = {
    {"../../../g", "http://a/g"},
    {"../../../../g", "http://a/g"},
    {"/./g", "http://a/g"},
    {"/../g", "http://a/g"},
    {"g.", "http://a/b/c/g."},
    {".g", "http://a/b/c/.g"},
    {"g..", "http://a/b/c/g.."},
    {"..g", "http://a/b/c/..g"},
    {"./../g", "http://a/b/g"},
    {"./g/.", "http://a/b/c/g/"},
    {"g/./h", "http://a/b/c/g/h"},
    {"g/../h", "http://a/b/c/h"},
    {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
    {"g;x=1/../y", "http://a/b/c/y"},
    {"g?y/./x", "http://a/b/c/g?y/./x"},
    {"g?y/../x", "http://a/b/c/g?y/../x"},
    {"g#s/./x", "http://a/b/c/g#s/./x"},
    {"g#s/../x", "http://a/b/c/g#s/../x"},
    {"http:g", "http:g"},
};

TEST(ResolveUri, Rfc3986NormalExamples) {
    for (const Row& row : kNormal) {
        EXPECT_EQ(ResolveUri(kRfcBase, row.reference), row.expected) << row.reference;
    }
}

TEST(ResolveUri, Rfc3986AbnormalExamples) {
    for (const Row& row : kAbnormal) {
        EXPECT_EQ(ResolveUri(kRfcBase, row.reference), row.expected) << row.reference;
    }
}

TEST(ResolveUri, ManifestShapes) {
    struct Case {
        const char* base;
        const char* reference;
        const char* expected;
    };
    const Case cases[] = {
        // A query holding "/" must not move the directory.
        {"http://h/v/a.mpd?token=x/y/z", "seg-1.m4s", "http://h/v/seg-1.m4s"},
        {"http://h:8080/v/a.mpd", "//cdn2:81/p/s.m4s", "http://cdn2:81/p/s.m4s"},
        {"https://h/v/a.mpd", "/abs/s.m4s", "https://h/abs/s.m4s"},
        {"http://h", "s.m4s", "http://h/s.m4s"},
        {"http://h/v/a.mpd#frag", "", "http://h/v/a.mpd"},
        {"http://h/v/", "https://other/x/../y", "https://other/y"},
        {"http://h/v/a.m3u8", "?q=2", "http://h/v/a.m3u8?q=2"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ResolveUri(c.base, c.reference), c.expected) << c.base << " + " << c.reference;
    }
}

// Dot segments are removed in one pass over the path: a 1 MB reference of
// them resolves like a short one (the erase-from-the-front way took
// minutes), and a split base gives the same answers as the plain call.
TEST(UriResolve, LongPathsResolveInOnePass) {
    std::string reference;
    while (reference.size() < (1u << 20)) {
        reference += "x/./y/../../";
    }
    reference += "z/file.m4s";
    EXPECT_EQ(ResolveUri("http://h/a/b/c", reference), "http://h/a/b/z/file.m4s");
    const ResolvedBase base("http://h/a/b/c?q=1");
    for (const char* ref : {"d", "../d", "/d", "?x", "", "//o/p", "s:x/../y"}) {
        EXPECT_EQ(base.Resolve(ref), ResolveUri("http://h/a/b/c?q=1", ref)) << ref;
    }
}

// A split base joins a plain relative path to its directory without the
// whole algorithm; every base and reference around that shortcut (dot
// segments on either side, no path, no authority, a query or a colon in the
// reference) must still come out as the plain call has it.
TEST(UriResolve, SplitBaseAgreesWithThePlainCall) {
    const char* bases[] = {"http://h/a/b/c.mpd",
                           "http://h",
                           "http://h/a/./b/",
                           "http://h/a/../x",
                           "http://h/a/b/.",
                           "a/b",
                           "ab",
                           "",
                           "s:a/",
                           "//h/x/y",
                           "http://h/a//b/c",
                           "http://u@h:80/p?q#f"};
    const char* references[] = {"x.m4s",  "v/x.m4s", "v//x", ".",   "..",   "./x",
                                "v/../x", "x/.",     ".x",   "x..", "",     "a:b",
                                "v/a:b",  "x?q",     "x#f",  "/x",  "//o/x"};
    for (const char* base : bases) {
        const ResolvedBase split(base);
        for (const char* reference : references) {
            EXPECT_EQ(split.Resolve(reference), ResolveUri(base, reference))
                << base << " + " << reference;
        }
    }
}

}  // namespace
