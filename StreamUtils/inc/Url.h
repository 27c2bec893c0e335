#ifndef STREAMUTILS_URL_H
#define STREAMUTILS_URL_H

// A URL text in a heap block that the URL owns, with simple answers about
// it: protocol, host, port and clip name. The parsing is a few substring
// searches, not a URL grammar: the authority begins after the first "//" and
// ends at the first "/", "?" or "#"; the host follows the authority's last
// "@" (user information is skipped) and ends at its first ":"; a host in
// brackets is taken with its brackets.
//
// A URL is null (no block), holds text (a block with a non-empty text of
// GetUrlLength() characters) or is emptied (a block with an empty text).
// Letters compare without regard to ASCII case.
//
// No lock: one thread at a time uses a URL, even for const operations, since
// they write the error code.

#include <stddef.h>
#include <stdint.h>

#include "StreamUtilsExport.h"

class STREAMUTILS_API URL {
  public:
    // Error codes, kept in the URL and returned by GetHost, GetPort and
    // GetClipName.
    enum ErrorCode : int32_t {
        URL_OK = 0,
        URL_NOT_FOUND = 1,  // no "//", no host after it, or no "/" before a clip name
        URL_NO_TEXT = 2,    // the URL holds no text
        URL_TOO_LONG = 4,   // the text is longer than MaxUrlSizeWithCtrlPath
        URL_NO_MEMORY = 5,  // a block could not be obtained
        URL_NO_PORT = 6,    // GetPort: no port in the text and no default for the protocol
    };

    // Results of GetProtocol.
    enum Protocol : int32_t {
        URL_PROTOCOL_HTTP = 0,  // also any text beginning with "http", such as https
        URL_PROTOCOL_RTSP = 1,
        URL_PROTOCOL_ISDB = 2,
        URL_PROTOCOL_SDP = 3,
        URL_PROTOCOL_NONE = 4,
    };

    // Offered to clients; the class itself never reads it. 2048.
    static uint32_t MaxUrlSize;
    // The longest text, in characters, that the constructors and the
    // assignment from text accept; read at each call, so a client may change
    // it at any time. 2078.
    static uint32_t MaxUrlSizeWithCtrlPath;

    // A null URL, error 0.
    URL();
    // A copy of `url`'s text (not of its error code); an empty `url` gives a
    // null URL. Error 4 (URL stays null) or 5 on failure.
    URL(const URL& url);
    // A copy of `text`; a null or empty text gives a null URL. Error 4 or 5
    // on failure, the URL then null.
    URL(const char* text);
    // An emptied URL whose zero-filled block takes `length` characters and
    // a terminator, for the client to fill through GetUrlBuffer(); 0 gives a
    // null URL. Error 4 or 5 on failure, the URL then null.
    explicit URL(unsigned int length);
    // Releases the block.
    ~URL();

    // Sets all members to zero without releasing the block: only for a URL
    // whose block has been given up otherwise.
    void Init();

    // Takes `url`'s text; a `url` without block makes this URL null, an
    // empty one empties it (block kept). The own block is kept when it is
    // larger than `url`'s text, else replaced by one of exactly the text's
    // length + 1. No length limit. Error 5 (URL null) when memory is short.
    URL& operator=(const URL& url);
    // Takes `text`; a null text makes the URL null. A text longer than
    // MaxUrlSizeWithCtrlPath is refused with error 4 and empties the URL,
    // keeping its block. The block is kept when the current text is at
    // least as long as `text`, else replaced by one of exactly the new
    // length + 1. Error 5 (URL null) when memory is short. `text` may lie in
    // the URL's own block.
    URL& operator=(const char* text);

    // True when the URL has no block.
    bool IsNull() const;
    // True when the URL does not hold text (null or emptied).
    bool IsEmpty() const;
    // Releases the block: null URL, error 0.
    void Clear();
    // Keeps the block and zero-fills all of it: an emptied URL (a null URL
    // stays null), error 0.
    void Reset();

    // Equal when both URLs have a block and their texts differ at most in
    // letter case. A URL without block equals nothing, not even another one.
    bool operator==(const URL& url) const;
    bool operator!=(const URL& url) const;
    // Equal when `text` is not null, the URL has a block and the texts
    // differ at most in letter case.
    bool operator==(const char* text) const;
    bool operator!=(const char* text) const;

    // The text, owned by the URL; null for a null URL.
    operator const char*() const;

    // The code of the last operation that set one (ErrorCode).
    int GetErrorCode() const;
    // Sets the error code to 0.
    void ResetErrorCode() const;
    // The text's length as the URL's operations last set it; characters
    // written through GetUrlBuffer() do not change it.
    size_t GetUrlLength() const;
    // The block, owned by the URL; null for a null URL. A client may write
    // into it but must keep it terminated within the block.
    char* GetUrlBuffer();
    const char* GetUrlBuffer() const;

    // The text begins (ends) with `prefix` (`suffix`), ignoring letter case;
    // false for a null argument or a URL that holds no text.
    bool StartsWith(const char* prefix) const;
    bool EndsWith(const char* suffix) const;

    // A Protocol value from the start of the text; URL_PROTOCOL_NONE for a
    // null URL. Leaves the error code as it is.
    int GetProtocol() const;

    // GetHost, GetPort and GetClipName read only the first GetUrlLength()
    // characters, allocate nothing, and return their error code, which they
    // also keep in the URL.

    // Copies the host into `hostBuf`, cut to fit and terminated: a plain host
    // is cut to 254 characters and bounded by `hostBufSize`; a bracketed one
    // keeps its brackets and gets at most `hostBufSize` - 2 characters (none
    // for a size below 2). A null `hostBuf` only makes the checks.
    int GetHost(char* hostBuf, size_t hostBufSize) const;
    // Writes the port of the text (at most 9 digits read) to `*pPort`, or
    // 554 for rtsp without port; leaves `*pPort` alone for http without
    // port. A null `pPort` gives 0 at once.
    int GetPort(unsigned int* pPort) const;
    // Copies everything after the first "/" behind the host into `clipBuf`,
    // bounded by `clipBufSize` and terminated (nothing for a size of 0). A
    // null `clipBuf` gives 0 at once.
    int GetClipName(char* clipBuf, size_t clipBufSize) const;

  private:
    char* m_pUrl;
    size_t m_nBufferSize;
    size_t m_nUrlLength;
    mutable int32_t m_nErrorCode;
};

#endif
