#ifndef STREAM_SESSION_URIRESOLVE_H
#define STREAM_SESSION_URIRESOLVE_H

// Relative references in manifests (BaseURL, segment URLs, playlist URIs)
// are resolved exactly as RFC 3986 section 5.2 says, so that "/abs/path",
// "//host/p", "?q" and queries holding "/" all land where a browser would.

#include <string>

// Resolves `reference` against the absolute URI `base` per RFC 3986
// section 5.2 (strict parser, remove_dot_segments). A reference with a
// scheme is returned with its dot segments removed; a fragment of `base`
// is never carried over.
std::string ResolveUri(const std::string& base, const std::string& reference);

#endif
