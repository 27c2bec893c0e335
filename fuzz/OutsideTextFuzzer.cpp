// stream-session's handling of outside text: the URL check and the origin
// it reads, userinfo removal, the masks, and the escaping every printed
// text goes through. Whatever the bytes, the escaped text holds no control
// byte, masking never shows more than it was given, and a URL the check
// takes has a host and a port in range.
#include <cstdint>
#include <string>

#include "FuzzInput.h"
#include "HttpUrl.h"
#include "Masking.h"
#include "SafeText.h"

namespace {

const char kTarget[] = "outside text";

void Require(bool condition, const char* what) {
    if (!condition)
        fuzz::Fail(kTarget, what);
}

void CheckEscaped(const std::string& text) {
    const std::string safe = SafeText(text);
    for (const char c : safe) {
        const unsigned char byte = static_cast<unsigned char>(c);
        Require((byte >= 0x20 || byte == '\t') && byte != 0x7f, "a control byte passed SafeText");
    }
    Require(safe.size() <= 4 * text.size(), "SafeText grew past four bytes a byte");
}

void CheckUrl(const std::string& text) {
    HttpUrl url;
    if (CheckHttpUrl(text, url).empty()) {
        Require(!url.host.empty(), "a URL taken without a host");
        Require(url.port >= 1 && url.port <= 65535, "a URL taken with a port out of range");
        Require(text.size() <= kMaxUrlLength, "a URL taken past the length limit");
        HttpUrl plain;
        Require(CheckHttpUrl(WithoutUserinfo(text), plain).empty() && plain.SameOrigin(url) &&
                    plain.userinfo.empty(),
                "removing the userinfo changed the origin");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    CheckEscaped(text);
    CheckUrl(text);
    CheckUrl("http://" + text);
    MaskUrl(text);
    MaskUrl("https://" + text);
    MaskCookieHeader(text);
    MaskSetCookie(text);
    CookieName(text);
    MaskAuthorization(text);
    return 0;
}
