// A URI is split with the regular expression of RFC 3986 appendix B, done by
// hand: each component is either absent or a (possibly empty) string, and
// that difference ("?" versus no query) is what section 5.2 tests.

#include "UriResolve.h"

#include "Masking.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace {

struct UriParts {
    std::optional<std::string> scheme;
    std::optional<std::string> authority;
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;
};

bool IsSchemeChar(char c, bool first) {
    bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (first) {
        return alpha;
    }
    return alpha || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

UriParts Split(const std::string& uri) {
    UriParts parts;
    size_t pos = 0;
    size_t colon = uri.find_first_of(":/?#");
    if (colon != std::string::npos && colon > 0 && uri[colon] == ':') {
        bool valid = true;
        for (size_t i = 0; i < colon && valid; ++i) {
            valid = IsSchemeChar(uri[i], i == 0);
        }
        if (valid) {
            parts.scheme = uri.substr(0, colon);
            pos = colon + 1;
        }
    }
    if (uri.compare(pos, 2, "//") == 0) {
        size_t end = uri.find_first_of("/?#", pos + 2);
        end = end == std::string::npos ? uri.size() : end;
        parts.authority = uri.substr(pos + 2, end - pos - 2);
        pos = end;
    }
    size_t pathEnd = uri.find_first_of("?#", pos);
    pathEnd = pathEnd == std::string::npos ? uri.size() : pathEnd;
    parts.path = uri.substr(pos, pathEnd - pos);
    pos = pathEnd;
    if (pos < uri.size() && uri[pos] == '?') {
        size_t end = uri.find('#', pos);
        end = end == std::string::npos ? uri.size() : end;
        parts.query = uri.substr(pos + 1, end - pos - 1);
        pos = end;
    }
    if (pos < uri.size() && uri[pos] == '#') {
        parts.fragment = uri.substr(pos + 1);
    }
    return parts;
}

void DropLastSegment(std::string& out) {
    size_t slash = out.rfind('/');
    out.erase(slash == std::string::npos ? 0 : slash);
}

// RFC 3986 section 5.2.4, with the input consumed through an index rather
// than erased from its front, so a long path costs its length, not its
// square. `in[pos..]` is the algorithm's input buffer; a rewrite of its
// start to "/" is done by stepping back onto the '/' just consumed.
std::string RemoveDotSegments(const std::string& path) {
    std::string in = path;
    std::string out;
    out.reserve(in.size());
    size_t pos = 0;
    auto rest = [&](const char* prefix) {
        return in.compare(pos, std::strlen(prefix), prefix) == 0;
    };
    auto restIs = [&](const char* text) { return in.compare(pos, std::string::npos, text) == 0; };
    while (pos < in.size()) {
        if (rest("../")) {
            pos += 3;
        } else if (rest("./")) {
            pos += 2;
        } else if (rest("/./")) {
            pos += 2;
        } else if (restIs("/.")) {
            in[++pos] = '/';
        } else if (rest("/../")) {
            pos += 3;
            DropLastSegment(out);
        } else if (restIs("/..")) {
            pos += 2;
            in[pos] = '/';
            DropLastSegment(out);
        } else if (restIs(".") || restIs("..")) {
            pos = in.size();
        } else {
            size_t end = in.find('/', in[pos] == '/' ? pos + 1 : pos);
            end = end == std::string::npos ? in.size() : end;
            out.append(in, pos, end - pos);
            pos = end;
        }
    }
    return out;
}

// RFC 3986 section 5.2.3.
std::string Merge(const UriParts& base, const std::string& refPath) {
    if (base.authority && base.path.empty()) {
        return "/" + refPath;
    }
    size_t slash = base.path.rfind('/');
    if (slash == std::string::npos) {
        return refPath;
    }
    return base.path.substr(0, slash + 1) + refPath;
}

// RFC 3986 section 5.3.
std::string Recompose(const UriParts& t) {
    std::string out;
    if (t.scheme) {
        out += *t.scheme + ":";
    }
    if (t.authority) {
        out += "//" + *t.authority;
    }
    out += t.path;
    if (t.query) {
        out += "?" + *t.query;
    }
    if (t.fragment) {
        out += "#" + *t.fragment;
    }
    return out;
}

std::string Resolve(const UriParts& b, const std::string& reference) {
    UriParts r = Split(reference);
    UriParts t;
    if (r.scheme) {
        t = r;
        t.path = RemoveDotSegments(r.path);
    } else {
        if (r.authority) {
            t.authority = r.authority;
            t.path = RemoveDotSegments(r.path);
            t.query = r.query;
        } else {
            if (r.path.empty()) {
                t.path = b.path;
                t.query = r.query ? r.query : b.query;
            } else {
                t.path = RemoveDotSegments(r.path[0] == '/' ? r.path : Merge(b, r.path));
                t.query = r.query;
            }
            t.authority = b.authority;
        }
        t.scheme = b.scheme;
    }
    t.fragment = r.fragment;
    return Recompose(t);
}

}  // namespace

std::string ResolveUri(const std::string& base, const std::string& reference) {
    return Resolve(Split(base), reference);
}

namespace {

// Whether some segment of `path` is "." or "..", which remove_dot_segments
// acts on; a path without one comes out of it as it went in.
bool HasDotSegment(std::string_view path) {
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        end = end == std::string_view::npos ? path.size() : end;
        const std::string_view segment = path.substr(start, end - start);
        if (segment == "." || segment == "..") {
            return true;
        }
        start = end + 1;
    }
    return false;
}

// A relative path with no scheme, query, fragment or dot segment, the form
// of nearly every segment URL: it resolves to the base's directory joined
// with it, as section 5.2 gives it when that directory has no dot segment.
bool IsPlainRelativePath(const std::string& reference) {
    const auto special = [](char c) { return c == ':' || c == '?' || c == '#'; };
    return !reference.empty() && reference[0] != '/' &&
           std::none_of(reference.begin(), reference.end(), special) && !HasDotSegment(reference);
}

}  // namespace

struct ResolvedBase::Parts : UriParts {
    // What a plain relative path is appended to: the base up to its path's
    // last '/', when that part has no dot segment.
    std::optional<std::string> directory;
};

ResolvedBase::ResolvedBase(const std::string& base) : m_url(base) {
    auto parts = std::make_shared<Parts>(Parts{Split(base), std::nullopt});
    UriParts directory = *parts;
    directory.path = Merge(*parts, std::string());
    directory.query.reset();
    directory.fragment.reset();
    if (!HasDotSegment(directory.path)) {
        parts->directory = Recompose(directory);
    }
    m_parts = std::move(parts);
}

std::string ResolvedBase::Resolve(const std::string& reference) const {
    if (m_parts->directory && IsPlainRelativePath(reference)) {
        return *m_parts->directory + reference;
    }
    return ::Resolve(*m_parts, reference);
}

std::string QuotedUri(std::string_view uri) {
    if (uri.size() <= kMaxQuotedUriBytes) {
        return "\"" + MaskUrl(std::string(uri)) + "\"";
    }
    return "\"" + MaskUrl(std::string(uri.substr(0, kMaxQuotedUriBytes))) + "...\" (" +
           std::to_string(uri.size()) + " bytes)";
}

bool UriHasControlByte(std::string_view uri) {
    for (unsigned char c : uri) {
        if (c < 0x20 || c == 0x7f) {
            return true;
        }
    }
    return false;
}
