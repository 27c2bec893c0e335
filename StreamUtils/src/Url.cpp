// A client may write into the block through GetUrlBuffer() without telling
// the URL, so the text it holds can be longer or shorter than m_nUrlLength.
// The parsers therefore look only at the first m_nUrlLength characters, and
// stop early at a NUL: a "//", ":" or "/" that lies beyond counts as absent.
// Every copy is a counted move, safe when source and block overlap.
#include "Url.h"

#include <stdint.h>
#include <string.h>

#include "StreamBytes.h"
#include "Tavik_Memory.h"
#include "Tavik_StdText.h"
#include "UrlAuthority.h"

uint32_t URL::MaxUrlSize = 2048;
uint32_t URL::MaxUrlSizeWithCtrlPath = 2078;

namespace {

using streambytes::BoundedLength;

// A plain host passes through a work area of this size, terminator included,
// which cuts it to 254 characters.
constexpr size_t kHostWorkArea = 255;
// The port text is read from a work area of this size: at most 9 digits.
constexpr size_t kPortWorkArea = 10;
constexpr unsigned int kRtspDefaultPort = 554;
constexpr int kScanAnyBase = 0;

struct ProtocolName {
    const char* name;
    size_t length;
    int value;
};

// In the order they are tried: "http" also matches "https" and the like.
constexpr ProtocolName kProtocols[] = {
    {"rtsp", 4, URL::URL_PROTOCOL_RTSP},
    {"http", 4, URL::URL_PROTOCOL_HTTP},
    {"isdb", 4, URL::URL_PROTOCOL_ISDB},
    {"sdp", 3, URL::URL_PROTOCOL_SDP},
};

bool HoldsText(const char* text, size_t bufferSize, size_t length) {
    return text != nullptr && bufferSize != 0 && length != 0 && text[0] != '\0';
}

// Writes `count` characters of `src` to `dst`, cut to `size` - 1, and a
// terminator; nothing for a `size` of 0. `src` may overlap `dst`.
void CopyBounded(char* dst, size_t size, const char* src, size_t count) {
    if (size == 0) {
        return;
    }
    const size_t copied = count < size ? count : size - 1;
    std_memmove(dst, src, copied);
    dst[copied] = '\0';
}

// A new block of `length` + 1 bytes holding the first `length` characters
// of `text` (fewer if it ends earlier), or null when memory is short.
char* NewCopy(const char* text, size_t length) {
    char* block = static_cast<char*>(Tavik_malloc(length + 1, __FILE__, __LINE__));
    if (block != nullptr) {
        CopyBounded(block, length + 1, text, BoundedLength(text, length));
    }
    return block;
}

// The first `pattern` that lies whole in [from, end), or null.
const char* Find(const char* from, const char* end, const char* pattern) {
    const size_t length = strlen(pattern);
    for (const char* at = from; static_cast<size_t>(end - at) >= length; ++at) {
        if (memcmp(at, pattern, length) == 0) {
            return at;
        }
    }
    return nullptr;
}

// The authority runs from the first "//" to the first "/", "?" or "#" after
// it, and its host follows its last "@", as RFC 3986 and the cookie store's
// splitter read it: a URL like "http://a:1@b/x" names host b, not a.
struct HostStart {
    const char* host = nullptr;
    const char* authorityEnd = nullptr;
    const char* end = nullptr;  // the end of the text the parsers see
    bool bracketed = false;     // the host begins with "["
};

int LocateHost(const char* text, size_t bufferSize, size_t length, HostStart& out) {
    if (!HoldsText(text, bufferSize, length)) {
        return URL::URL_NO_TEXT;
    }
    out.end = text + BoundedLength(text, length);
    const char* slashes = Find(text, out.end, "//");
    if (slashes == nullptr) {
        return URL::URL_NOT_FOUND;
    }
    const urlauthority::Authority authority =
        urlauthority::Locate(slashes + 2, static_cast<size_t>(out.end - (slashes + 2)));
    out.host = authority.host;
    out.authorityEnd = authority.end;
    out.bracketed = out.host < out.authorityEnd && *out.host == '[';
    return URL::URL_OK;
}

// A bracketed host runs through its "]" (else its first ":", else the end of
// the authority) and gets at most `hostBufSize` - 2 characters.
void CopyBracketedHost(const HostStart& at, char* hostBuf, size_t hostBufSize) {
    const char* last = Find(at.host, at.authorityEnd, "]");
    if (last == nullptr) {
        last = Find(at.host, at.authorityEnd, ":");
    }
    const size_t count =
        static_cast<size_t>(last != nullptr ? last + 1 - at.host : at.authorityEnd - at.host);
    if (hostBuf == nullptr || hostBufSize < 2) {
        return;
    }
    const size_t bound = count + 1 < hostBufSize - 1 ? count + 1 : hostBufSize - 1;
    CopyBounded(hostBuf, bound, at.host, count);
}

}  // namespace

URL::URL() : m_pUrl(nullptr), m_nBufferSize(0), m_nUrlLength(0), m_nErrorCode(URL_OK) {}

URL::URL(const URL& url) : URL() {
    if (url.m_nUrlLength > MaxUrlSizeWithCtrlPath) {
        m_nErrorCode = URL_TOO_LONG;
        return;
    }
    if (url.m_pUrl == nullptr || url.m_nUrlLength == 0) {
        return;
    }
    m_pUrl = NewCopy(url.m_pUrl, url.m_nUrlLength);
    if (m_pUrl == nullptr) {
        m_nErrorCode = URL_NO_MEMORY;
        return;
    }
    m_nUrlLength = url.m_nUrlLength;
    m_nBufferSize = m_nUrlLength + 1;
}

URL::URL(const char* text) : URL() {
    if (text == nullptr) {
        return;
    }
    const size_t length = std_strlen(text);
    if (length > MaxUrlSizeWithCtrlPath) {
        m_nErrorCode = URL_TOO_LONG;
        return;
    }
    if (length == 0) {
        return;
    }
    m_pUrl = NewCopy(text, length);
    if (m_pUrl == nullptr) {
        m_nErrorCode = URL_NO_MEMORY;
        return;
    }
    m_nUrlLength = length;
    m_nBufferSize = length + 1;
}

URL::URL(unsigned int length) : URL() {
    if (length > MaxUrlSizeWithCtrlPath) {
        m_nErrorCode = URL_TOO_LONG;
        return;
    }
    if (length == 0) {
        return;
    }
    // Wraps to 0 only where size_t is 32 bits and the limit was raised to the
    // top: no such block can exist.
    const size_t size = static_cast<size_t>(length) + 1;
    m_pUrl = size == 0 ? nullptr : static_cast<char*>(Tavik_malloc(size, __FILE__, __LINE__));
    if (m_pUrl == nullptr) {
        m_nErrorCode = URL_NO_MEMORY;
        return;
    }
    // All of it, so that a client filling the `length` characters through
    // GetUrlBuffer() still has a terminated text.
    memset(m_pUrl, 0, size);
    m_nBufferSize = size;
}

URL::~URL() {
    Tavik_free(m_pUrl, __FILE__, __LINE__);
}

void URL::Init() {
    m_pUrl = nullptr;
    m_nBufferSize = 0;
    m_nUrlLength = 0;
    m_nErrorCode = URL_OK;
}

URL& URL::operator=(const URL& url) {
    m_nErrorCode = URL_OK;
    if (&url == this) {
        return *this;
    }
    if (url.m_pUrl == nullptr) {
        Clear();
        return *this;
    }
    if (url.m_nBufferSize == 0 || url.m_nUrlLength == 0 || url.m_pUrl[0] == '\0') {
        Reset();
        return *this;
    }
    if (m_nBufferSize <= url.m_nUrlLength) {
        Clear();
        m_pUrl = static_cast<char*>(Tavik_malloc(url.m_nUrlLength + 1, __FILE__, __LINE__));
        if (m_pUrl == nullptr) {
            m_nErrorCode = URL_NO_MEMORY;
            return *this;
        }
        m_nBufferSize = url.m_nUrlLength + 1;
    }
    CopyBounded(m_pUrl, url.m_nUrlLength + 1, url.m_pUrl,
                BoundedLength(url.m_pUrl, url.m_nUrlLength));
    m_nUrlLength = url.m_nUrlLength;
    return *this;
}

URL& URL::operator=(const char* text) {
    m_nErrorCode = URL_OK;
    if (text == nullptr) {
        Clear();
        return *this;
    }
    const size_t length = std_strlen(text);
    if (length > MaxUrlSizeWithCtrlPath) {
        Reset();
        m_nErrorCode = URL_TOO_LONG;
        return *this;
    }
    if (m_nUrlLength >= length) {
        if (m_pUrl != nullptr) {
            CopyBounded(m_pUrl, length + 1, text, length);
            m_nUrlLength = length;
        }
        return *this;
    }
    // The text may lie in the old block, which then goes only after the copy.
    const bool inBlock =
        reinterpret_cast<uintptr_t>(text) - reinterpret_cast<uintptr_t>(m_pUrl) < m_nBufferSize;
    char* old = m_pUrl;
    if (!inBlock) {
        Tavik_free(old, __FILE__, __LINE__);
        old = nullptr;
    }
    m_pUrl = NewCopy(text, length);
    m_nBufferSize = m_pUrl != nullptr ? length + 1 : 0;
    m_nUrlLength = m_pUrl != nullptr ? length : 0;
    m_nErrorCode = m_pUrl != nullptr ? URL_OK : URL_NO_MEMORY;
    Tavik_free(old, __FILE__, __LINE__);
    return *this;
}

bool URL::IsNull() const {
    return m_pUrl == nullptr;
}

bool URL::IsEmpty() const {
    return !HoldsText(m_pUrl, m_nBufferSize, m_nUrlLength);
}

void URL::Clear() {
    Tavik_free(m_pUrl, __FILE__, __LINE__);
    Init();
}

void URL::Reset() {
    m_nErrorCode = URL_OK;
    if (m_pUrl != nullptr) {
        memset(m_pUrl, 0, m_nBufferSize);
    }
    m_nUrlLength = 0;
}

bool URL::operator==(const URL& url) const {
    return m_pUrl != nullptr && url.m_pUrl != nullptr && m_nUrlLength == url.m_nUrlLength &&
           std_strnicmp(m_pUrl, url.m_pUrl, m_nUrlLength) == 0;
}

bool URL::operator!=(const URL& url) const {
    return !(*this == url);
}

bool URL::operator==(const char* text) const {
    return text != nullptr && m_pUrl != nullptr && m_nUrlLength == std_strlen(text) &&
           std_strnicmp(m_pUrl, text, m_nUrlLength) == 0;
}

bool URL::operator!=(const char* text) const {
    return !(*this == text);
}

URL::operator const char*() const {
    return m_pUrl;
}

int URL::GetErrorCode() const {
    return m_nErrorCode;
}

void URL::ResetErrorCode() const {
    m_nErrorCode = URL_OK;
}

size_t URL::GetUrlLength() const {
    return m_nUrlLength;
}

char* URL::GetUrlBuffer() {
    return m_pUrl;
}

const char* URL::GetUrlBuffer() const {
    return m_pUrl;
}

bool URL::StartsWith(const char* prefix) const {
    return prefix != nullptr && HoldsText(m_pUrl, m_nBufferSize, m_nUrlLength) &&
           std_stribegins(m_pUrl, prefix) != 0;
}

bool URL::EndsWith(const char* suffix) const {
    return suffix != nullptr && HoldsText(m_pUrl, m_nBufferSize, m_nUrlLength) &&
           std_striends(m_pUrl, suffix) != 0;
}

int URL::GetProtocol() const {
    if (m_pUrl == nullptr) {
        return URL_PROTOCOL_NONE;
    }
    for (const ProtocolName& protocol : kProtocols) {
        if (std_strnicmp(m_pUrl, protocol.name, protocol.length) == 0) {
            return protocol.value;
        }
    }
    return URL_PROTOCOL_NONE;
}

int URL::GetHost(char* hostBuf, size_t hostBufSize) const {
    HostStart at;
    m_nErrorCode = LocateHost(m_pUrl, m_nBufferSize, m_nUrlLength, at);
    if (m_nErrorCode != URL_OK) {
        return m_nErrorCode;
    }
    if (at.bracketed) {
        CopyBracketedHost(at, hostBuf, hostBufSize);
        return URL_OK;
    }
    if (at.host == at.end) {
        m_nErrorCode = URL_NOT_FOUND;
        return m_nErrorCode;
    }
    const char* colon = Find(at.host, at.authorityEnd, ":");
    size_t count = static_cast<size_t>((colon != nullptr ? colon : at.authorityEnd) - at.host);
    if (count > kHostWorkArea - 1) {
        count = kHostWorkArea - 1;
    }
    if (hostBuf != nullptr) {
        CopyBounded(hostBuf, hostBufSize, at.host, count);
    }
    return URL_OK;
}

int URL::GetPort(unsigned int* pPort) const {
    m_nErrorCode = URL_OK;
    if (pPort == nullptr) {
        return URL_OK;
    }
    HostStart at;
    m_nErrorCode = LocateHost(m_pUrl, m_nBufferSize, m_nUrlLength, at);
    if (m_nErrorCode != URL_OK) {
        return m_nErrorCode;
    }
    const char* mark = Find(at.host, at.authorityEnd, at.bracketed ? "]:" : ":");
    if (mark != nullptr) {
        const char* digits = mark + (at.bracketed ? 2 : 1);
        const size_t count = static_cast<size_t>(at.authorityEnd - digits);
        char work[kPortWorkArea];  // cuts the port text to its first 9 characters
        CopyBounded(work, sizeof work, digits, count);
        *pPort = std_scanul(work, kScanAnyBase, nullptr, nullptr);
        return URL_OK;
    }
    switch (GetProtocol()) {
        case URL_PROTOCOL_RTSP:
            *pPort = kRtspDefaultPort;
            return URL_OK;
        case URL_PROTOCOL_HTTP:
            return URL_OK;
        default:
            m_nErrorCode = URL_NO_PORT;
            return m_nErrorCode;
    }
}

int URL::GetClipName(char* clipBuf, size_t clipBufSize) const {
    m_nErrorCode = URL_OK;
    if (clipBuf == nullptr) {
        return URL_OK;
    }
    HostStart at;
    m_nErrorCode = LocateHost(m_pUrl, m_nBufferSize, m_nUrlLength, at);
    if (m_nErrorCode != URL_OK) {
        return m_nErrorCode;
    }
    const char* slash = Find(at.host, at.end, "/");
    if (slash == nullptr) {
        m_nErrorCode = URL_NOT_FOUND;
        return m_nErrorCode;
    }
    CopyBounded(clipBuf, clipBufSize, slash + 1, static_cast<size_t>(at.end - (slash + 1)));
    return URL_OK;
}
