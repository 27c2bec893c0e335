#ifndef STREAMUTILS_FUZZ_COOKIEURLMODEL_H
#define STREAMUTILS_FUZZ_COOKIEURLMODEL_H

// How the cookie store reads the scheme and authority of a URL, written from
// its rules and not from its code, for the targets that check the URL split
// and the store against it. The authority ends at the first "/", "?" or "#";
// the host follows its last "@" and runs to a ":" (past a "[...]" literal);
// the port is atoi's sign and digits kept to 16 bits, 80 without a digit
// other than 0.
#include <strings.h>

#include <algorithm>
#include <cstddef>
#include <string>

namespace fuzz {

struct ModelAuthority {
    bool scheme = false;  // "http://" or "https://", in any case
    bool https = false;
    size_t start = 0;  // where the authority begins in the URL, past the scheme
    size_t end = 0;    // and where it ends
    std::string host;
    unsigned short port = 80;
    bool usable = true;  // false: the splitter refuses it (a port that is 0 in 16 bits)
};

inline bool ModelIsSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Sets `port` and `usable` from the text after the host's ":".
inline void ModelPort(const std::string& text, ModelAuthority& m) {
    size_t i = 0;
    while (i < text.size() && ModelIsSpace(text[i]))
        ++i;
    const bool negative = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        ++i;
    unsigned value = 0;
    bool nonZero = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = (value * 10 + static_cast<unsigned>(text[i] - '0')) % 65536;
        nonZero = nonZero || text[i] != '0';
    }
    if (!nonZero)
        return;
    m.port = static_cast<unsigned short>(negative ? (65536 - value) % 65536 : value);
    m.usable = m.port != 0;
}

inline ModelAuthority ReadModelAuthority(const std::string& url) {
    ModelAuthority m;
    if (strncasecmp(url.c_str(), "https://", 8) == 0) {
        m.start = 8;
        m.https = m.scheme = true;
    } else if (strncasecmp(url.c_str(), "http://", 7) == 0) {
        m.start = 7;
        m.scheme = true;
    }
    m.end = std::min(url.find_first_of("/?#", m.start), url.size());
    std::string authority = url.substr(m.start, m.end - m.start);
    const size_t at = authority.rfind('@');
    if (at != std::string::npos)
        authority.erase(0, at + 1);
    size_t hostEnd = authority.find(':');
    size_t portAt = hostEnd == std::string::npos ? hostEnd : hostEnd + 1;
    const size_t close = authority.find(']');
    if (!authority.empty() && authority[0] == '[' && close != std::string::npos) {
        hostEnd = close + 1;
        portAt = hostEnd < authority.size() && authority[hostEnd] == ':' ? hostEnd + 1
                                                                         : std::string::npos;
    }
    m.host = authority.substr(0, hostEnd);
    if (portAt != std::string::npos)
        ModelPort(authority.substr(portAt), m);
    return m;
}

}  // namespace fuzz

#endif
