#ifndef STREAM_SESSION_UTCTIMING_H
#define STREAM_SESSION_UTCTIMING_H

// The clock sources a live MPD names: its UTCTiming elements, in document
// order, each a scheme and a value (a URL or, for direct, the time itself).

#include <string>

struct UtcTiming {
    enum class Scheme { HttpXsdate, HttpIso, HttpHead, Direct, Ntp, Other };
    Scheme scheme = Scheme::Other;
    std::string schemeIdUri;  // as written
    std::string value;        // as written; a URL is resolved by the caller
};

// "http-xsdate", "http-iso", "http-head", "direct", "ntp": the short name of
// the scheme, for the transcript; the URI itself for another scheme.
std::string UtcTimingName(const UtcTiming& timing);

// A UTCTiming element's scheme and value, the scheme looked up.
UtcTiming MakeUtcTiming(const std::string& schemeIdUri, const std::string& value);

#endif
