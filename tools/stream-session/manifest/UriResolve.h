#ifndef STREAM_SESSION_URIRESOLVE_H
#define STREAM_SESSION_URIRESOLVE_H

// Relative references in manifests (BaseURL, segment URLs, playlist URIs)
// are resolved exactly as RFC 3986 section 5.2 says, so that "/abs/path",
// "//host/p", "?q" and queries holding "/" all land where a browser would.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

// The longest URI a document may give, before or after resolution.
constexpr size_t kMaxUriBytes = 64 * 1024;

// Resolves `reference` against the absolute URI `base` per RFC 3986
// section 5.2 (strict parser, remove_dot_segments). A reference with a
// scheme is returned with its dot segments removed; a fragment of `base`
// is never carried over.
std::string ResolveUri(const std::string& base, const std::string& reference);

// A base URI split once, for the many references resolved against one
// BaseURL level; Resolve(ref) equals ResolveUri(Url(), ref).
class ResolvedBase {
  public:
    ResolvedBase() : ResolvedBase(std::string()) {}
    explicit ResolvedBase(const std::string& base);
    const std::string& Url() const { return m_url; }
    std::string Resolve(const std::string& reference) const;

  private:
    struct Parts;
    std::string m_url;
    std::shared_ptr<const Parts> m_parts;
};

// True when `uri` holds a byte below 0x20 or DEL: a NUL would cut the URL
// where it is fetched, and others are not URI characters at all.
bool UriHasControlByte(std::string_view uri);

// `uri` as an error text quotes it: its signed tokens and credentials
// masked (the reader does not know --show-cookie-values, and an error is no
// place for a secret), and cut after kMaxQuotedUriBytes with its size said,
// so a refused 100 MB line is not printed whole.
constexpr size_t kMaxQuotedUriBytes = 256;
std::string QuotedUri(std::string_view uri);

#endif
