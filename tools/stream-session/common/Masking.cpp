// Masking is by name, not by guesswork on the value: the query parameters
// that CDNs use for signed URLs are known, and a value is either one of them
// or shown as it is.
#include "Masking.h"

#include <algorithm>
#include <cctype>

namespace {

constexpr const char* kMask = "***";

std::string Lower(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// The one list of names whose values are secrets, lower-cased: the CDN and
// cloud signing schemes' parameters, in a query or a path segment.
constexpr const char* kSecretNames[] = {
    "sig",
    "hdnts",
    "hdnea",
    "hmac",
    "acl",
    "auth",
    "wmsauthsign",
    "policy",
    "st",
    "e",
    "key-pair-id",
    "x-amz-credential",
    "x-goog-credential",
    "hash",
    "apikey",
    "api_key",
    "access_key",
    "accesskey",
    "session",
    "sessionid",
    "ssid",
    "key",
};
// Any name holding one of these is a secret too: "X-Amz-Security-Token",
// "X-Goog-Signature", "client_secret", "password".
constexpr const char* kSecretParts[] = {"token", "signature", "secret", "password", "credential"};

bool IsSignedParameter(const std::string& name) {
    const std::string lower = Lower(name);
    for (const char* part : kSecretParts) {
        if (lower.find(part) != std::string::npos) {
            return true;
        }
    }
    for (const char* known : kSecretNames) {
        if (lower == known) {
            return true;
        }
    }
    return false;
}

// Masks the values of "name=value" tokens in a path, at a segment's start
// or after '~' ("/exp=1~acl=/*~hmac=ab12/v.mpd" -> ".../*~hmac=***/v.mpd").
std::string MaskPathTokens(const std::string& path) {
    std::string out;
    out.reserve(path.size());
    size_t pos = 0;
    while (pos < path.size()) {
        const bool tokenStart = pos == 0 || path[pos - 1] == '/' || path[pos - 1] == '~';
        const size_t nameEnd = tokenStart ? path.find_first_of("=/~", pos) : std::string::npos;
        if (nameEnd == std::string::npos || path[nameEnd] != '=' ||
            !IsSignedParameter(path.substr(pos, nameEnd - pos))) {
            out += path[pos++];
            continue;
        }
        out.append(path, pos, nameEnd + 1 - pos).append(kMask);
        pos = std::min(path.find_first_of("/~", nameEnd), path.size());
    }
    return out;
}

// Where the path of `url` starts: after the authority of an absolute URL,
// at 0 for a request target or a reference.
size_t PathStart(const std::string& url) {
    const size_t scheme = url.find("://");
    if (scheme == std::string::npos || url.find_first_of("/?#") < scheme) {
        return 0;
    }
    return std::min(url.find_first_of("/?#", scheme + 3), url.size());
}

// Masks each "name=value" of a query (no '?', no fragment).
std::string MaskQuery(const std::string& query) {
    std::string out;
    size_t start = 0;
    while (true) {
        const size_t end = query.find('&', start);
        const std::string pair = query.substr(start, end == std::string::npos ? end : end - start);
        const size_t equals = pair.find('=');
        if (equals != std::string::npos && IsSignedParameter(pair.substr(0, equals))) {
            out += pair.substr(0, equals + 1) + kMask;
        } else {
            out += pair;
        }
        if (end == std::string::npos) {
            return out;
        }
        out += '&';
        start = end + 1;
    }
}

// "scheme://user:password@host" -> "scheme://user:***@host".
std::string MaskUserinfo(const std::string& url) {
    const size_t scheme = url.find("://");
    if (scheme == std::string::npos) {
        return url;
    }
    const size_t authority = scheme + 3;
    const size_t end = url.find_first_of("/?#", authority);
    const size_t at = url.rfind('@', end == std::string::npos ? url.size() - 1 : end - 1);
    if (at == std::string::npos || at < authority) {
        return url;
    }
    const size_t colon = url.find(':', authority);
    if (colon == std::string::npos || colon > at) {
        return url;
    }
    return url.substr(0, colon + 1) + kMask + url.substr(at);
}

}  // namespace

std::string MaskCookieHeader(const std::string& value) {
    std::string masked;
    size_t start = 0;
    while (true) {
        const size_t end = value.find(';', start);
        std::string cookie = value.substr(start, end == std::string::npos ? end : end - start);
        const size_t lead = cookie.find_first_not_of(' ');
        masked += cookie.substr(0, lead == std::string::npos ? cookie.size() : lead);
        cookie.erase(0, lead == std::string::npos ? cookie.size() : lead);
        const size_t equals = cookie.find('=');
        masked +=
            (equals == std::string::npos ? std::string() : cookie.substr(0, equals + 1)) + kMask;
        if (end == std::string::npos) {
            return masked;
        }
        masked += ';';
        start = end + 1;
    }
}

std::string MaskSetCookie(const std::string& value) {
    const size_t semicolon = value.find(';');
    const std::string first = value.substr(0, semicolon);
    const size_t equals = first.find('=');
    const std::string masked =
        (equals == std::string::npos ? std::string() : first.substr(0, equals + 1)) + kMask;
    return semicolon == std::string::npos ? masked : masked + value.substr(semicolon);
}

std::string CookieName(const std::string& setCookie) {
    const size_t end = setCookie.find_first_of("=;");
    if (end == std::string::npos || setCookie[end] != '=') {
        return "(no name)";
    }
    return setCookie.substr(0, end);
}

std::string MaskAuthorization(const std::string& value) {
    const size_t lead = value.find_first_not_of(' ');
    const size_t space = lead == std::string::npos ? lead : value.find(' ', lead);
    return space == std::string::npos ? kMask : value.substr(0, space + 1) + kMask;
}

bool UrlMayHoldSecrets(const std::string& url) {
    return std::any_of(url.begin(), url.end(), [](char c) { return c == '=' || c == '@'; });
}

std::string MaskUrl(const std::string& url) {
    if (!UrlMayHoldSecrets(url)) {
        return url;
    }
    std::string plain = MaskUserinfo(url);
    const size_t pathStart = PathStart(plain);
    const size_t pathEnd = std::min(plain.find_first_of("?#", pathStart), plain.size());
    plain = plain.substr(0, pathStart) +
            MaskPathTokens(plain.substr(pathStart, pathEnd - pathStart)) + plain.substr(pathEnd);
    const size_t question = plain.find('?', pathStart);
    if (question == std::string::npos) {
        return plain;
    }
    const size_t hash = plain.find('#', question);
    const std::string query =
        plain.substr(question + 1, hash == std::string::npos ? hash : hash - question - 1);
    return plain.substr(0, question + 1) + MaskQuery(query) +
           (hash == std::string::npos ? std::string() : plain.substr(hash));
}

std::string MaskUrlsInText(const std::string& text) {
    if (!UrlMayHoldSecrets(text)) {
        return text;
    }
    std::string out;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t http = text.find("http", pos);
        const size_t scheme = http == std::string::npos ? http : text.find("://", http);
        const bool url = scheme != std::string::npos &&
                         (scheme == http + 4 || (scheme == http + 5 && text[http + 4] == 's'));
        if (!url) {
            out.append(text, pos, http == std::string::npos ? http : http + 4 - pos);
            pos = http == std::string::npos ? text.size() : http + 4;
            continue;
        }
        const size_t end = std::min(text.find_first_of(" '\"<>", http), text.size());
        out.append(text, pos, http - pos).append(MaskUrl(text.substr(http, end - http)));
        pos = end;
    }
    return out;
}
