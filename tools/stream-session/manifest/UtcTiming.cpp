/*
 * Classifies a UTCTiming scheme URI through one table that both functions scan, so a row added
 * there gives a scheme its enum value and its transcript name together.
 */
#include "UtcTiming.h"

namespace {

struct KnownScheme {
    const char* uri;
    const char* name;
    UtcTiming::Scheme scheme;
};

// The 2012 spellings of the same schemes are still written by packagers.
constexpr KnownScheme kSchemes[] = {
    {"urn:mpeg:dash:utc:http-xsdate:2014", "http-xsdate", UtcTiming::Scheme::HttpXsdate},
    {"urn:mpeg:dash:utc:http-xsdate:2012", "http-xsdate", UtcTiming::Scheme::HttpXsdate},
    {"urn:mpeg:dash:utc:http-iso:2014", "http-iso", UtcTiming::Scheme::HttpIso},
    {"urn:mpeg:dash:utc:http-iso:2012", "http-iso", UtcTiming::Scheme::HttpIso},
    {"urn:mpeg:dash:utc:http-head:2014", "http-head", UtcTiming::Scheme::HttpHead},
    {"urn:mpeg:dash:utc:http-head:2012", "http-head", UtcTiming::Scheme::HttpHead},
    {"urn:mpeg:dash:utc:direct:2014", "direct", UtcTiming::Scheme::Direct},
    {"urn:mpeg:dash:utc:direct:2012", "direct", UtcTiming::Scheme::Direct},
    {"urn:mpeg:dash:utc:ntp:2014", "ntp", UtcTiming::Scheme::Ntp},
};

}  // namespace

std::string UtcTimingName(const UtcTiming& timing) {
    for (const KnownScheme& known : kSchemes) {
        // Looks at the URI text, not at timing.scheme, and the match is exact:
        // "urn:mpeg:dash:utc:ntp:2012" has no row, so it comes back whole instead of as "ntp".
        if (timing.schemeIdUri == known.uri) {
            return known.name;
        }
    }
    return timing.schemeIdUri;
}

UtcTiming MakeUtcTiming(const std::string& schemeIdUri, const std::string& value) {
    UtcTiming timing;
    timing.schemeIdUri = schemeIdUri;
    timing.value = value;
    // The URIs in the table are distinct, so at most one row matches; with no match the scheme
    // keeps its default, Other.
    for (const KnownScheme& known : kSchemes) {
        if (schemeIdUri == known.uri) {
            timing.scheme = known.scheme;
        }
    }
    return timing;
}
