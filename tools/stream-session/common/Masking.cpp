// Masking is by name, not by guesswork on the value: the query parameters
// that CDNs use for signed URLs are known, and a value is either one of them
// or shown as it is.
#include "Masking.h"

#include <cctype>

namespace {

constexpr const char* kMask = "***";

std::string Lower(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

bool IsSignedParameter(const std::string& name) {
    static const char* const kNames[] = {
        "sig", "hdnts", "hdnea", "policy", "st", "e", "key-pair-id", "x-amz-credential",
    };
    const std::string lower = Lower(name);
    if (lower.find("token") != std::string::npos || lower.find("signature") != std::string::npos) {
        return true;
    }
    for (const char* known : kNames) {
        if (lower == known) {
            return true;
        }
    }
    return false;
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

std::string MaskUrl(const std::string& url) {
    const std::string plain = MaskUserinfo(url);
    const size_t question = plain.find('?');
    if (question == std::string::npos) {
        return plain;
    }
    const size_t hash = plain.find('#', question);
    const std::string query =
        plain.substr(question + 1, hash == std::string::npos ? hash : hash - question - 1);
    return plain.substr(0, question + 1) + MaskQuery(query) +
           (hash == std::string::npos ? std::string() : plain.substr(hash));
}
