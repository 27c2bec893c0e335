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

// The cookie's name as the transcript may show it: "id" of "id=v; Path=/",
// "(no name)" for a cookie that is only a value.
std::string CookieName(const std::string& setCookie);

// "Basic dXNlcjpwYXNz" -> "Basic ***": the scheme stays readable.
std::string MaskAuthorization(const std::string& value);

// Masks, by name and in any letter case, the values of the parameters that
// carry signed access tokens (token, sig, signature, hmac, hdnts, acl, auth,
// wmsAuthSign, Policy, Key-Pair-Id, X-Amz-*, X-Goog-* and the like) in the
// query and in path segments of the "name=value~name=value" form, and a
// userinfo password.
std::string MaskUrl(const std::string& url);

// `text` with each http:// or https:// URL in it (up to a space or a
// quote) masked as MaskUrl masks it: for free text that quotes URLs, such as
// libcurl's connection notes.
std::string MaskUrlsInText(const std::string& text);

// Whether MaskUrl could change `url`: a secret needs a '=' (a parameter or
// path token) or a '@' (userinfo). Most URLs have neither and are shown as
// they are, without a copy.
bool UrlMayHoldSecrets(const std::string& url);

#endif
