#ifndef STREAM_SESSION_HTTPURL_H
#define STREAM_SESSION_HTTPURL_H

// The tool's one check of an http:// or https:// URL, from the command line,
// a document or a Location header: what a request can be sent to, and the
// origin (scheme, host, port) that redirects are compared by. The library's
// URL holder keeps its own, shorter limit for what it holds; signed CDN URLs
// run past that, so the tool does not check with it.

#include <cstddef>
#include <string>

// The longest URL the tool takes: signed CDN URLs run to a few KiB.
constexpr size_t kMaxUrlLength = 64 * 1024;

struct HttpUrl {
    bool https = false;
    std::string userinfo;  // "" when none; "user:password" as written
    std::string host;      // as written, lower-cased; an IPv6 address keeps its brackets
    unsigned port = 0;     // the one given, else 80 or 443
    bool portGiven = false;

    // Same scheme, host and port.
    bool SameOrigin(const HttpUrl& other) const {
        return https == other.https && host == other.host && port == other.port;
    }
};

// "" when `text` is an http:// or https:// URL with a host, a port (if
// given) from 1 to 65535, no space or control byte, and at most
// kMaxUrlLength bytes; otherwise what is wrong with it, without the URL.
// `url` is filled when it is fine.
std::string CheckHttpUrl(const std::string& text, HttpUrl& url);

// `text` without its userinfo ("http://u:p@h/x" -> "http://h/x").
std::string WithoutUserinfo(const std::string& text);

#endif
