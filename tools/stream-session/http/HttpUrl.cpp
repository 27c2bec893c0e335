// A plain scan of scheme and authority only: the path, query and fragment
// are the server's business, and are checked just for bytes no request line
// can carry.
#include "HttpUrl.h"

#include <strings.h>

#include <algorithm>
#include <cctype>

namespace {

constexpr unsigned kMaxPort = 65535;

// The comparison needs the unsigned byte: where char is signed, a UTF-8 byte from 0x80 up would be
// negative and pass for a control byte.
bool HasControlOrSpace(const std::string& text) {
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7f) {
            return true;
        }
    }
    return false;
}

// The authority's start, past "http://" or "https://"; npos for another scheme.
size_t AuthorityStart(const std::string& text, bool& https) {
    if (strncasecmp(text.c_str(), "http://", 7) == 0) {
        https = false;
        return 7;
    }
    if (strncasecmp(text.c_str(), "https://", 8) == 0) {
        https = true;
        return 8;
    }
    return std::string::npos;
}

// Reads "host[:port]" (IPv6 in brackets) into `url`; "" or what is wrong.
std::string ReadHostPort(const std::string& hostPort, HttpUrl& url) {
    size_t hostEnd = hostPort.size();
    if (!hostPort.empty() && hostPort[0] == '[') {
        const size_t close = hostPort.find(']');
        if (close == std::string::npos) {
            return "an IPv6 host without its closing ']'";
        }
        // The brackets stay part of the host: in "[::1]:8080" the ']' is at 4, hostEnd is 5 and
        // the port text starts at 6.
        hostEnd = close + 1;
        if (hostEnd < hostPort.size() && hostPort[hostEnd] != ':') {
            return "text after the IPv6 host's ']'";
        }
    } else {
        // Without a colon find gives npos, the largest size_t, so min settles on the whole string.
        hostEnd = std::min(hostPort.find(':'), hostPort.size());
    }
    url.host = hostPort.substr(0, hostEnd);
    for (char& c : url.host) {
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    }
    if (url.host.empty() || url.host == "[]") {
        return "no host";
    }
    url.port = url.https ? 443 : 80;
    url.portGiven = hostEnd < hostPort.size();
    if (!url.portGiven) {
        return "";
    }
    const std::string port = hostPort.substr(hostEnd + 1);
    // Digits only; more than 5 of them is out of range whatever they say.
    if (port.empty() || port.size() > 5 ||
        port.find_first_not_of("0123456789") != std::string::npos) {
        return port.empty() ? "an empty port"
                            : "port '" + port + "' is not a number from 1 to 65535";
    }
    // One to five digits are certain here, so stoul can neither throw nor overflow; 0 and 65536 to
    // 99999 are still left to refuse.
    const unsigned long value = std::stoul(port);
    if (value < 1 || value > kMaxPort) {
        return "port " + port + " is out of the range 1 to 65535";
    }
    url.port = static_cast<unsigned>(value);
    return "";
}

}  // namespace

std::string CheckHttpUrl(const std::string& text, HttpUrl& url) {
    if (text.size() > kMaxUrlLength) {
        return "longer than " + std::to_string(kMaxUrlLength) + " bytes";
    }
    // Parsing goes into a local, so the caller's `url` keeps its old value on every failure.
    HttpUrl parsed;
    const size_t authority = AuthorityStart(text, parsed.https);
    if (authority == std::string::npos) {
        return "not an http(s) URL";
    }
    if (HasControlOrSpace(text)) {
        return "a space or control byte in the URL";
    }
    // The authority ends at the first of these, so an '@' or ':' in the path or query is not taken
    // for userinfo or a port.
    const size_t end = std::min(text.find_first_of("/?#", authority), text.size());
    std::string hostPort = text.substr(authority, end - authority);
    // The last '@' splits: "u:p@x@h" gives the userinfo "u:p@x" and the host "h".
    const size_t at = hostPort.rfind('@');
    if (at != std::string::npos) {
        parsed.userinfo = hostPort.substr(0, at);
        hostPort.erase(0, at + 1);
    }
    const std::string why = ReadHostPort(hostPort, parsed);
    if (!why.empty()) {
        return why;
    }
    url = parsed;
    return "";
}

std::string WithoutUserinfo(const std::string& text) {
    bool https = false;
    const size_t authority = AuthorityStart(text, https);
    if (authority == std::string::npos) {
        return text;
    }
    const size_t end = std::min(text.find_first_of("/?#", authority), text.size());
    const size_t at = text.rfind('@', end == 0 ? 0 : end - 1);
    if (at == std::string::npos || at < authority || at >= end) {
        return text;
    }
    return text.substr(0, authority) + text.substr(at + 1);
}
