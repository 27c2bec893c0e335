#ifndef STREAM_SESSION_MASKING_H
#define STREAM_SESSION_MASKING_H

// Secrets kept out of what the tool shows: cookie values and the query
// parameters of signed URLs. Every stage that puts a server's or a user's
// URL into text masks it here, unless --show-cookie-values asks otherwise.

#include <string>

// "a=secret; b=other" -> "a=***; b=***".
std::string MaskCookieHeader(const std::string& value);

// "name=value; Path=/" -> "name=***; Path=/": the attributes stay readable.
std::string MaskSetCookie(const std::string& value);

// Masks the values of query parameters that carry signed access tokens
// (token, sig, signature, hdnts, Policy, Key-Pair-Id, X-Amz-Signature,
// st, e and the like), and a userinfo password.
std::string MaskUrl(const std::string& url);

#endif
