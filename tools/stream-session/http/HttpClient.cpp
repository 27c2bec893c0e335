// Each hop gets an easy handle of its own; connections stay in the multi
// handle's pool, so hops and segments to one host share keep-alive
// connections all the same. The answer to a ranged request is judged at its
// first body byte, so a server that ignores Range is stopped before it sends
// a whole file. Stalls and the session's time limit are timed here rather
// than by libcurl, because a stall must count from the moment the request is
// sent and the time limit spans every transfer.
//
// Nothing a server sends can hold a transfer for ever or fill the memory:
// interim 1xx answers are not progress, a trickle under the speed limit
// fails as a stall does, and a body stops at the bytes it was asked for and
// at the size limit of its kind. Redirects to another origin carry no
// credentials of the first unless the user trusts them.
#include "HttpClient.h"

#include <strings.h>

#include <algorithm>
#include <cinttypes>
#include <cstring>

#include "Masking.h"

namespace {

constexpr int kMaxRedirects = 10;
constexpr int kFetchWaitMs = 1000;  // timers bound it anyway: one wait of Fetch, at most
constexpr int kHeaderBlockSize = 16384;
constexpr size_t kMaxIdleEasyHandles = 64;  // as many as the largest --parallel keeps busy
// libcurl's CURL_MAX_HTTP_HEADER: one response header line longer than this
// makes it give up with a bare "out of memory".
constexpr size_t kCurlHeaderLimit = 100 * 1024;
constexpr std::string_view kShownHeaders[] = {"Location", "Content-Range", "Content-Type",
                                              "Content-Length", "Content-Encoding"};
// libcurl's note when a body goes on past its Content-Length.
constexpr const char* kExcessNote = "Excess found";

enum class BodyMode { Undecided, Discard, Keep, Cut };

bool StartsWithNoCase(std::string_view text, const char* prefix) {
    const size_t length = strlen(prefix);
    return text.size() >= length && strncasecmp(text.data(), prefix, length) == 0;
}

// The lengths first: most header names differ from a wanted one in length.
bool EqualsNoCase(std::string_view text, std::string_view word) {
    return text.size() == word.size() && strncasecmp(text.data(), word.data(), word.size()) == 0;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Header lines are read in place: a response brings a dozen, and only the
// few the session acts on are worth a copy.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

bool IsRedirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Saturates for the range of every byte, which no body can hold anyway.
uint64_t RangeLength(const ByteRange& range) {
    const uint64_t span = range.last - range.first;
    return span == UINT64_MAX ? UINT64_MAX : span + 1;
}

std::string RangeText(const ByteRange& range) {
    return std::to_string(range.first) + "-" + std::to_string(range.last);
}

// Reads an unsigned decimal number at `pos`, moving past it; false when none
// is there or it does not fit 64 bits.
bool ReadNumber(const std::string& text, size_t& pos, uint64_t& value) {
    const size_t start = pos;
    value = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        const uint64_t digit = static_cast<uint64_t>(text[pos] - '0');
        if (value > (UINT64_MAX - digit) / 10) {
            return false;
        }
        value = value * 10 + digit;
        ++pos;
    }
    return pos > start;
}

// The encodings the linked libcurl decodes, for Accept-Encoding: "" when none.
const std::string& DecodedEncodings() {
    static const std::string list = [] {
        const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
        std::string names;
        const auto add = [&names](const char* name) {
            names += (names.empty() ? "" : ", ") + std::string(name);
        };
        if (info != nullptr && (info->features & CURL_VERSION_LIBZ) != 0) {
            add("gzip");
            add("deflate");
        }
        if (info != nullptr && (info->features & CURL_VERSION_BROTLI) != 0) {
            add("br");
        }
#ifdef CURL_VERSION_ZSTD
        if (info != nullptr && (info->features & CURL_VERSION_ZSTD) != 0) {
            add("zstd");
        }
#endif
        return names;
    }();
    return list;
}

// The three-digit status of a status line, 0 when unreadable.
long StatusOf(std::string_view statusLine) {
    const size_t space = statusLine.find(' ');
    if (space == std::string_view::npos || space + 4 > statusLine.size()) {
        return 0;
    }
    long status = 0;
    for (size_t i = space + 1; i < space + 4; ++i) {
        if (statusLine[i] < '0' || statusLine[i] > '9') {
            return 0;
        }
        status = status * 10 + (statusLine[i] - '0');
    }
    return status;
}

std::string Seconds(double seconds) {
    char text[32];
    snprintf(text, sizeof text, "%g", seconds);
    return text;
}

}  // namespace

std::string CheckContentRange(const ByteRange& asked, const std::string& contentRange,
                              uint64_t& length) {
    const std::string value(Trim(contentRange));
    if (value.empty()) {
        return "206 without Content-Range";
    }
    size_t pos = 0;
    uint64_t first = 0, last = 0, total = 0;
    const bool unit = StartsWithNoCase(value, "bytes ");
    pos = unit ? 6 : 0;
    if (!unit || !ReadNumber(value, pos, first) || pos >= value.size() || value[pos++] != '-' ||
        !ReadNumber(value, pos, last) || pos >= value.size() || value[pos++] != '/' ||
        last < first || last == UINT64_MAX) {
        return "unreadable Content-Range '" + value + "'";
    }
    const bool totalKnown = ReadNumber(value, pos, total);
    if ((!totalKnown && value.compare(pos, std::string::npos, "*") != 0) ||
        (totalKnown && pos != value.size()) || (totalKnown && last >= total)) {
        return "unreadable Content-Range '" + value + "'";
    }
    const bool clippedAtEnd = totalKnown && last == total - 1 && asked.last > last;
    if (first != asked.first || (last != asked.last && !clippedAtEnd)) {
        return "Content-Range '" + value + "' does not match the range " + RangeText(asked) +
               " asked for";
    }
    length = last - first + 1;
    return std::string();
}

struct HttpClient::Transfer {
    HttpClient* client = nullptr;
    Exchange* exchange = nullptr;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    std::string hopUrl;
    HttpUrl origin;            // of the exchange's URL
    HttpUrl hopOrigin;         // of this hop's URL
    bool crossOrigin = false;  // this hop goes without the first origin's credentials
    int hop = 0;
    bool sent = false;
    bool done = false;
    Clock::time_point lastActivity;
    // Bytes came since the clock was last read: the time of the call they
    // came in is read once for every transfer, not once per header line.
    bool moved = false;
    // This hop's response.
    std::string statusLine;
    std::vector<HeaderField> shown;
    std::vector<std::string> setCookies;
    std::string location, contentRange;
    BodyMode mode = BodyMode::Undecided;
    uint64_t seen = 0;      // body bytes received
    uint64_t expected = 0;  // for Keep of a 206 and for Cut: bytes the range holds
    bool cutComplete = false;
    bool interim = false;  // the answer so far is a 1xx: its lines are no progress
    bool excess = false;   // libcurl saw body bytes past the Content-Length
    std::string contentEncoding;
    // The speed limit's window: bytes received since windowStart.
    Clock::time_point windowStart;
    uint64_t windowBytes = 0;
    std::string abortReason;
    char errorText[CURL_ERROR_SIZE] = "";

    void ResetHop() {
        errorText[0] = '\0';
        moved = false;
        statusLine.clear();
        shown.clear();
        setCookies.clear();
        location.clear();
        contentRange.clear();
        mode = BodyMode::Undecided;
        seen = 0;
        expected = 0;
        cutComplete = false;
        interim = false;
        excess = false;
        contentEncoding.clear();
        windowBytes = 0;
        abortReason.clear();
        sent = false;
    }

    // The size limit of this body's kind, and the option that sets it.
    uint64_t BodyLimit() const {
        return exchange->keepBody || mode == BodyMode::Discard ? client->m_options.maxManifestBytes
                                                               : client->m_options.maxSegmentBytes;
    }
    std::string BodyLimitText() const {
        return std::string("the body is larger than the ") +
               (exchange->keepBody || mode == BodyMode::Discard ? "--max-manifest-bytes"
                                                                : "--max-segment-bytes") +
               " limit of " + std::to_string(BodyLimit()) + " bytes";
    }
    void CheckDeclaredLength();

    void Decide();
    size_t TakeBody(const char* data, size_t length);
    void TakeHeaderLine(std::string_view line);
    void TakeHeader(std::string_view name, std::string_view value);
    void TakeRequest(const char* data, size_t length);
    void TakeNote(const char* data, size_t length);
};

// libcurl's own notes (connecting, reusing a connection).
void HttpClient::Transfer::TakeNote(const char* data, size_t length) {
    const std::string_view text = Trim(std::string_view(data, length));
    if (text.compare(0, strlen(kExcessNote), kExcessNote) == 0) {
        excess = true;
    }
    std::string& note = client->m_note;
    note.assign(text);
    client->Notify([this, &note](HttpObserver& o) { o.OnTransferNote(*exchange, note); });
}

// A body declared larger than its limit is refused before its first byte;
// an error or redirect body is only cut (its status is the answer).
void HttpClient::Transfer::CheckDeclaredLength() {
    curl_off_t declared = -1;
    if (mode != BodyMode::Discard &&
        curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared) == CURLE_OK &&
        declared > 0 && static_cast<uint64_t>(declared) > BodyLimit() && abortReason.empty()) {
        abortReason = BodyLimitText() + " (Content-Length " + std::to_string(declared) + ")";
    }
}

// Settles what the body of this hop is for, once the status is known.
void HttpClient::Transfer::Decide() {
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    const std::optional<ByteRange>& range = exchange->range;
    if (status < 200 || status > 299) {
        mode = BodyMode::Discard;
    } else if (!range) {
        mode = BodyMode::Keep;
    } else if (status == 206) {
        abortReason = CheckContentRange(*range, contentRange, expected);
        mode = abortReason.empty() ? BodyMode::Keep : BodyMode::Discard;
    } else if (status == 200 && client->m_options.acceptFull) {
        expected = RangeLength(*range);
        mode = BodyMode::Cut;
    } else if (status == 200) {
        abortReason =
            "the server ignored Range: 200 with the whole resource to a request for "
            "bytes " +
            RangeText(*range) + " (--accept-full takes it and cuts the range out)";
        mode = BodyMode::Discard;
    } else {
        abortReason = "status " + std::to_string(status) + " to a ranged request";
        mode = BodyMode::Discard;
    }
    CheckDeclaredLength();
    // A ranged document asks for no encoding: bytes it did not ask for
    // encoded would be read as the document itself.
    if (abortReason.empty() && exchange->keepBody && range && !contentEncoding.empty() &&
        strcasecmp(contentEncoding.c_str(), "identity") != 0) {
        abortReason =
            "Content-Encoding '" + contentEncoding + "' to a ranged request, which asked for none";
        mode = BodyMode::Discard;
    }
}

size_t HttpClient::Transfer::TakeBody(const char* data, size_t length) {
    moved = true;
    windowBytes += length;
    if (mode == BodyMode::Undecided) {
        Decide();
    }
    if (mode == BodyMode::Discard && abortReason.empty() && seen + length > BodyLimit()) {
        // An error or redirect body: its status says what matters, the rest is not needed.
        cutComplete = true;
        return 0;
    }
    if (abortReason.empty() && seen + length > BodyLimit()) {
        abortReason = BodyLimitText();
    }
    if (abortReason.empty() && mode == BodyMode::Keep && exchange->range &&
        seen + length > expected) {
        abortReason =
            "the server sent more than the " + std::to_string(expected) + " bytes asked for";
    }
    if (!abortReason.empty()) {
        return 0;  // stops the transfer: the answer is already wrong
    }
    uint64_t from = 0, count = length;
    if (mode == BodyMode::Discard) {
        count = 0;
    } else if (mode == BodyMode::Cut) {
        const ByteRange& range = *exchange->range;
        const uint64_t end = seen + length;  // exclusive, of the whole resource
        from = range.first > seen ? range.first - seen : 0;
        const uint64_t stop = range.last < end ? range.last + 1 - seen : length;
        count = stop > from ? stop - from : 0;
        cutComplete = end > range.last;
    }
    seen += length;
    client->Notify([this, length](HttpObserver& o) { o.OnBody(*exchange, length); });
    if (count > 0) {
        exchange->outcome.bytes += static_cast<size_t>(count);
        client->Notify([this, data, from, count](HttpObserver& o) {
            o.OnBodyKept(*exchange, data + from, static_cast<size_t>(count));
        });
        if (exchange->keepBody) {
            exchange->body.append(data + from, static_cast<size_t>(count));
        }
    }
    return cutComplete ? 0 : length;  // the rest of a full body is not needed
}

void HttpClient::Transfer::TakeHeaderLine(std::string_view raw) {
    const std::string_view line = Trim(raw);
    const bool statusLineSeen = StartsWithNoCase(line, "HTTP/");
    if (statusLineSeen) {
        const long status = StatusOf(line);
        interim = status >= 100 && status < 200;
    }
    if (interim) {
        return;  // however many come, 1xx answers move nothing on
    }
    moved = true;
    windowBytes += raw.size();
    if (statusLineSeen) {
        // A new status line: an interim 1xx answer's headers are dropped.
        statusLine.assign(line);
        shown.clear();
        setCookies.clear();
        location.clear();
        contentRange.clear();
        exchange->date.clear();
        return;
    }
    const size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
        TakeHeader(line.substr(0, colon), Trim(line.substr(colon + 1)));
    }
}

void HttpClient::Transfer::TakeHeader(std::string_view name, std::string_view value) {
    if (EqualsNoCase(name, "Set-Cookie")) {
        setCookies.emplace_back(value);
        return;
    }
    if (EqualsNoCase(name, "Date")) {
        exchange->date.assign(value);
    }
    for (const std::string_view wanted : kShownHeaders) {
        if (EqualsNoCase(name, wanted)) {
            if (wanted == "Location") {
                location.assign(value);
            } else if (wanted == "Content-Range") {
                contentRange.assign(value);
            } else if (wanted == "Content-Encoding") {
                contentEncoding.assign(value);
            }
            shown.push_back(HeaderField{std::string(name), std::string(value)});
        }
    }
}

// The request exactly as libcurl sent it, line by line. The lines' strings
// are the client's, kept from request to request with their room.
void HttpClient::Transfer::TakeRequest(const char* data, size_t length) {
    sent = true;
    lastActivity = Clock::now();
    windowStart = lastActivity;
    windowBytes = 0;
    const std::string_view block(data, length);
    std::vector<std::string>& lines = client->m_requestLines;
    size_t count = 0;
    size_t start = 0;
    while (start < block.size()) {
        size_t end = block.find("\r\n", start);
        if (end == std::string_view::npos) {
            end = block.size();
        }
        if (end > start) {
            if (count == lines.size()) {
                lines.emplace_back();
            }
            lines[count++].assign(block.substr(start, end - start));
        }
        start = end + 2;
    }
    lines.resize(count);
    client->Notify([this, &lines](HttpObserver& o) { o.OnRequest(*exchange, lines); });
}

namespace {

size_t OnBody(char* data, size_t size, size_t count, void* user) {
    return static_cast<HttpClient::Transfer*>(user)->TakeBody(data, size * count);
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    static_cast<HttpClient::Transfer*>(user)->TakeHeaderLine(std::string_view(data, size * count));
    return size * count;
}

int OnDebug(CURL*, curl_infotype type, char* data, size_t size, void* user) {
    auto* transfer = static_cast<HttpClient::Transfer*>(user);
    if (type == CURLINFO_HEADER_OUT) {
        transfer->TakeRequest(data, size);
    } else if (type == CURLINFO_TEXT) {
        transfer->TakeNote(data, size);
    }
    return 0;
}

}  // namespace

HttpClient::HttpClient(const SessionOptions& options, HTTPCookieMgr& cookies,
                       BrantelProtocolHeaders& headers)
    : m_options(options),
      m_cookies(cookies),
      m_headers(headers),
      m_multi(curl_multi_init()),
      m_userAgent(options.userAgent.empty() ? DefaultUserAgent() : options.userAgent) {
    for (const std::string& entry : options.resolve) {
        m_resolve = curl_slist_append(m_resolve, entry.c_str());
    }
}

HttpClient::~HttpClient() {
    for (std::unique_ptr<Transfer>& transfer : m_transfers) {
        if (transfer->easy != nullptr) {
            curl_multi_remove_handle(m_multi, transfer->easy);
            curl_easy_cleanup(transfer->easy);
        }
        curl_slist_free_all(transfer->headers);
    }
    for (CURL* easy : m_idleEasy) {
        curl_easy_cleanup(easy);
    }
    if (m_multi != nullptr) {
        curl_multi_cleanup(m_multi);
    }
    curl_slist_free_all(m_resolve);
}

// Calls `each` with every line of the header table's extra headers for
// GET, NUL-terminated in place of its CRLF.
template <typename Each>
void HttpClient::ForEachExtraHeader(const Exchange& exchange, Each each) {
    // Kept from request to request: a request is no reason to clear 16 KiB.
    std::vector<char>& block = m_headerBlock;
    block.resize(kHeaderBlockSize + 1);
    const int written =
        m_headers.AddBrantelProtocolHeaders(HTTP_METHOD_GET, block.data(), kHeaderBlockSize);
    block[static_cast<size_t>(std::max(written, 0))] = '\0';  // the writer's NUL, made sure of
    if (written < 0) {
        Notify([&exchange](HttpObserver& o) {
            o.OnExtraHeadersDropped(exchange, static_cast<size_t>(kHeaderBlockSize));
        });
    }
    for (char* line = block.data(); written > 0 && *line != '\0';) {
        char* end = strstr(line, "\r\n");
        if (end == nullptr) {
            break;
        }
        *end = '\0';
        each(line, end);
        line = end + 2;
    }
}

std::vector<std::string> HttpClient::ExtraHeaderLines(const Exchange& exchange) {
    std::vector<std::string> lines;
    ForEachExtraHeader(
        exchange, [&lines](const char* line, const char* end) { lines.emplace_back(line, end); });
    return lines;
}

// The store wants a writable URL; its size query comes first.
void HttpClient::AddCookieHeader(const std::string& url, curl_slist*& list) {
    m_requestUrl.assign(url.begin(), url.end());
    m_requestUrl.push_back('\0');
    size_t nameSize = 0, valueSize = 0;
    if (!m_cookies.GetCookies(m_requestUrl.data(), nullptr, nameSize, nullptr, valueSize, false)) {
        return;
    }
    m_cookieName.assign(nameSize, '\0');
    m_cookieValue.assign(valueSize, '\0');
    if (m_cookies.GetCookies(m_requestUrl.data(), m_cookieName.data(), nameSize,
                             m_cookieValue.data(), valueSize, false)) {
        m_cookieHeader.assign(m_cookieName.data()).append(": ").append(m_cookieValue.data());
        list = curl_slist_append(list, m_cookieHeader.c_str());
    }
}

curl_slist* HttpClient::ComposeHeaders(const Exchange& exchange, const std::string& url,
                                       bool extraHeaders) {
    curl_slist* list = nullptr;
    if (extraHeaders) {
        ForEachExtraHeader(exchange, [&list](const char* line, const char*) {
            list = curl_slist_append(list, line);
        });
    }
    AddCookieHeader(url, list);
    return list;
}

// A finished handle keeps its options for the next request: those that are
// the same for every request of the session are set once, when the handle
// is made, and SendHop sets every one that can differ. The connections and
// DNS cache live in the multi handle.
CURL* HttpClient::TakeEasy() {
    if (!m_idleEasy.empty()) {
        CURL* easy = m_idleEasy.back();
        m_idleEasy.pop_back();
        return easy;
    }
    CURL* easy = curl_easy_init();
    if (easy != nullptr) {
        SetSessionOptions(easy);
    }
    return easy;
}

void HttpClient::ReleaseEasy(Transfer& transfer) {
    curl_multi_remove_handle(m_multi, transfer.easy);
    if (m_idleEasy.size() < kMaxIdleEasyHandles) {
        m_idleEasy.push_back(transfer.easy);
    } else {
        curl_easy_cleanup(transfer.easy);
    }
    transfer.easy = nullptr;
}

void HttpClient::SetSessionOptions(CURL* easy) {
    curl_easy_setopt(easy, CURLOPT_RESOLVE, m_resolve);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, m_userAgent.c_str());
    if (!m_options.caFile.empty()) {
        curl_easy_setopt(easy, CURLOPT_CAINFO, m_options.caFile.c_str());
    }
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    // A manifest names its media URLs: none may make the tool read a local
    // file or speak another protocol.
#if LIBCURL_VERSION_NUM >= 0x075500
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
#else
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS, CURLPROTO_HTTP | CURLPROTO_HTTPS);
#endif
    // 0 (libcurl's default) for a time that is not positive, NaN included.
    curl_easy_setopt(
        easy, CURLOPT_CONNECTTIMEOUT_MS,
        m_options.connectTimeoutSec > 0
            ? static_cast<long>(std::min(m_options.connectTimeoutSec, kMaxSessionSeconds) * 1000)
            : 0L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // Requests are small writes answered at once: Nagle's algorithm against
    // the server's delayed ACK would hold each one back for tens of ms.
    curl_easy_setopt(easy, CURLOPT_TCP_NODELAY, 1L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(easy, CURLOPT_DEBUGFUNCTION, OnDebug);
    curl_easy_setopt(easy, CURLOPT_VERBOSE, 1L);
}

bool HttpClient::SendHop(Transfer& transfer) {
    if (m_options.beforeRequest) {
        m_options.beforeRequest();
    }
    transfer.ResetHop();
    transfer.lastActivity = Clock::now();
    transfer.easy = TakeEasy();
    if (transfer.easy == nullptr) {
        return false;
    }
    transfer.headers = ComposeHeaders(*transfer.exchange, transfer.hopUrl, !transfer.crossOrigin);
    CURL* easy = transfer.easy;
    const std::optional<ByteRange>& range = transfer.exchange->range;
    const std::string rangeText = range ? RangeText(*range) : std::string();
    curl_easy_setopt(easy, CURLOPT_URL, transfer.hopUrl.c_str());
    curl_easy_setopt(easy, CURLOPT_NOBODY, transfer.exchange->head ? 1L : 0L);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer.headers);
    curl_easy_setopt(easy, CURLOPT_RANGE, range ? rangeText.c_str() : nullptr);  // copied
    // Documents are often served compressed; media never is worth decoding,
    // and a range of encoded bytes cannot be decoded at all.
    const bool decode = transfer.exchange->keepBody && !range && !DecodedEncodings().empty();
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING,
                     decode ? DecodedEncodings().c_str() : nullptr);  // copied
    curl_easy_setopt(easy, CURLOPT_PRIVATE, &transfer);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer.errorText);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_DEBUGDATA, &transfer);
    if (curl_multi_add_handle(m_multi, easy) != CURLM_OK) {
        return false;
    }
    ++m_requestsSent;
    return true;
}

void HttpClient::Start(Exchange& exchange) {
    exchange.outcome.url = exchange.url;
    exchange.outcome.range = exchange.range;
    exchange.started = Clock::now();
    Notify([&exchange](HttpObserver& o) { o.OnStart(exchange); });
    auto transfer = std::make_unique<Transfer>();
    transfer->client = this;
    transfer->exchange = &exchange;
    transfer->hopUrl = exchange.url;
    Transfer& added = *transfer;
    m_transfers.push_back(std::move(transfer));
    const std::string why = CheckHttpUrl(exchange.url, added.origin);
    added.hopOrigin = added.origin;
    if (!why.empty()) {
        Finish(added, false, "'" + MaskUrl(exchange.url) + "': " + why);
    } else if (m_multi == nullptr || !SendHop(added)) {
        Finish(added, false, "libcurl could not start the request");
    }
}

void HttpClient::StoreSetCookies(const Transfer& transfer) {
    // The store writes the evicted name, or "" when none left.
    m_evicted.resize(HTTPCookieMgr::MAX_COOKIE_NAME_VALUE_BYTES + 1);
    for (const std::string& value : transfer.setCookies) {
        std::vector<char>& text = m_setCookie;
        text.assign(value.begin(), value.end());
        text.push_back('\0');
        m_evicted[0] = '\0';
        HTTPCookieMgr::StoreOutcome outcome;
        outcome.pEvictedName = m_evicted.data();
        outcome.evictedNameSize = m_evicted.size();
        CookieDecision decision;
        decision.setCookie = value;
        decision.hopUrl = transfer.hopUrl;
        decision.stored =
            m_cookies.StoreCookie(text.data(), transfer.hopUrl.c_str(), false, outcome);
        decision.decision = outcome.decision;
        decision.eviction = outcome.eviction;
        decision.evicted = m_evicted.data();
        Notify(
            [&transfer, &decision](HttpObserver& o) { o.OnCookie(*transfer.exchange, decision); });
    }
}

void HttpClient::Finish(Transfer& transfer, bool ok, const std::string& error) {
    if (transfer.easy != nullptr) {
        ReleaseEasy(transfer);
    }
    curl_slist_free_all(transfer.headers);
    transfer.headers = nullptr;
    FetchOutcome& outcome = transfer.exchange->outcome;
    outcome.ok = ok;
    outcome.error = error;
    outcome.received = outcome.bytes;
    if (!ok) {
        // Only the bytes of a request that succeeded count as kept.
        outcome.bytes = 0;
        transfer.exchange->body.clear();
    }
    transfer.done = true;
    transfer.exchange->finished = Clock::now();
    m_finished.push_back(transfer.exchange);
    Notify([&transfer](HttpObserver& o) { o.OnFinished(*transfer.exchange); });
}

void HttpClient::EndHop(Transfer& transfer) {
    long status = 0;
    curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
    transfer.exchange->outcome.status = status;
    Notify([&transfer](HttpObserver& o) {
        o.OnResponse(*transfer.exchange, transfer.statusLine, transfer.shown);
    });
    StoreSetCookies(transfer);
    transfer.setCookies.clear();  // a hop's cookies are stored once, whatever ends it
}

void HttpClient::Redirect(Transfer& transfer) {
    if (transfer.hop >= kMaxRedirects) {
        Finish(transfer, false, "more than " + std::to_string(kMaxRedirects) + " redirects");
        return;
    }
    std::string next = ResolveUri(transfer.hopUrl, transfer.location);
    HttpUrl target;
    const std::string why = CheckHttpUrl(next, target);
    if (!why.empty()) {
        const std::string shown =
            m_options.showCookieValues ? transfer.location : MaskUrl(transfer.location);
        Finish(transfer, false, "redirect to '" + shown + "': " + why);
        return;
    }
    const int hop = transfer.hop + 1;
    if (!AllowDowngrade(transfer, target, hop)) {
        return;
    }
    // Whatever origin the exchange began at is the only one its credentials go to.
    transfer.crossOrigin = !target.SameOrigin(transfer.origin) && !m_options.locationTrusted;
    if (transfer.crossOrigin) {
        DropCredentials(transfer, target, next);
    }
    transfer.exchange->outcome.redirects.push_back(next);
    Notify(
        [&transfer, hop, &next](HttpObserver& o) { o.OnRedirect(*transfer.exchange, hop, next); });
    ReleaseEasy(transfer);
    curl_slist_free_all(transfer.headers);
    transfer.headers = nullptr;
    transfer.hopUrl = next;
    transfer.hopOrigin = target;
    ++transfer.hop;
    if (!SendHop(transfer)) {
        Finish(transfer, false, "libcurl could not start the request");
    }
}

// An https-to-http hop is said, or refused with --no-downgrade (the
// exchange then finished); true when the hop may go on.
bool HttpClient::AllowDowngrade(Transfer& transfer, const HttpUrl& target, int hop) {
    if (!transfer.hopOrigin.https || target.https) {
        return true;
    }
    if (m_options.noDowngrade) {
        Finish(transfer, false,
               "redirect " + std::to_string(hop) +
                   " is a downgrade from https:// to http://, refused (--no-downgrade)");
        return false;
    }
    Notify([&transfer, hop](HttpObserver& o) { o.OnDowngrade(*transfer.exchange, hop); });
    return true;
}

// Says what a hop to another origin goes without: the header table's extra
// headers and any userinfo credentials. Cookies are the store's business.
void HttpClient::DropCredentials(Transfer& transfer, HttpUrl& target, std::string& next) {
    std::vector<std::string> dropped;
    for (const std::string& line : ExtraHeaderLines(*transfer.exchange)) {
        dropped.push_back(line.substr(0, line.find(':')));
    }
    if (!target.userinfo.empty()) {
        next = WithoutUserinfo(next);
        target.userinfo.clear();
        dropped.push_back("the userinfo credentials");
    }
    if (!dropped.empty()) {
        const std::string origin = target.host + ":" + std::to_string(target.port);
        Notify([&transfer, &origin, &dropped](HttpObserver& o) {
            o.OnCredentialsDropped(*transfer.exchange, origin, dropped);
        });
    }
}

// libcurl's words for a failure, or clearer ones where its own mislead.
std::string HttpClient::TransferError(const Transfer& transfer, CURLcode result) const {
    const std::string detail =
        transfer.errorText[0] != '\0' ? transfer.errorText : curl_easy_strerror(result);
    if (result == CURLE_OUT_OF_MEMORY && transfer.mode == BodyMode::Undecided) {
        return "a response header is longer than libcurl's limit of " +
               std::to_string(kCurlHeaderLimit) + " bytes";
    }
    if (result == CURLE_BAD_CONTENT_ENCODING) {
        return "the body's Content-Encoding '" + transfer.contentEncoding +
               "' is not one libcurl decodes here (" +
               (DecodedEncodings().empty() ? std::string("none") : DecodedEncodings()) + ")";
    }
    return detail;
}

void HttpClient::HopDone(Transfer& transfer, CURLcode result) {
    EndHop(transfer);
    const long status = transfer.exchange->outcome.status;
    if (result == CURLE_OK && transfer.mode == BodyMode::Undecided) {
        transfer.Decide();  // an empty body
    }
    if (!transfer.abortReason.empty()) {
        Finish(transfer, false, transfer.abortReason);
        return;
    }
    if (result != CURLE_OK && !(transfer.cutComplete && result == CURLE_WRITE_ERROR)) {
        Finish(transfer, false,
               TransferError(transfer, result) +
                   (transfer.seen > 0 ? " (after " + std::to_string(transfer.seen) + " body bytes)"
                                      : std::string()));
        return;
    }
    if (transfer.excess) {
        curl_off_t declared = -1;
        curl_easy_getinfo(transfer.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared);
        Finish(transfer, false,
               "the server sent more than the " + std::to_string(declared) +
                   " bytes of its Content-Length");
        return;
    }
    if (IsRedirect(status) && !transfer.location.empty()) {
        Redirect(transfer);
        return;
    }
    if (status < 200 || status > 299) {
        const size_t space = transfer.statusLine.find(' ');
        Finish(transfer, false,
               "HTTP " + (space == std::string::npos ? std::to_string(status)
                                                     : transfer.statusLine.substr(space + 1)));
        return;
    }
    if (transfer.exchange->range && transfer.seen != transfer.expected &&
        transfer.mode == BodyMode::Keep) {
        Finish(transfer, false,
               std::to_string(transfer.seen) + " body bytes for a range of " +
                   std::to_string(transfer.expected));
        return;
    }
    if (transfer.mode == BodyMode::Cut && !transfer.cutComplete) {
        Finish(transfer, false,
               "the whole resource ends after " + std::to_string(transfer.seen) +
                   " bytes, before the range " + RangeText(*transfer.exchange->range));
        return;
    }
    Finish(transfer, true, std::string());
}

// The speed limit is judged over whole windows of --speed-time: a window
// that brought fewer bytes than the limit allows fails the transfer, one
// that brought enough starts the next.
bool HttpClient::TooSlow(Transfer& transfer, Clock::time_point now) const {
    const double window = m_options.speedTimeSec;
    if (window <= 0 || m_options.speedLimit == 0 ||
        now - transfer.windowStart < std::chrono::duration<double>(window)) {
        return false;
    }
    // Both at most 1e6 s times 2^64 bytes/s: a double holds the product.
    if (static_cast<double>(transfer.windowBytes) <
        static_cast<double>(m_options.speedLimit) * window) {
        return true;
    }
    transfer.windowStart = now;
    transfer.windowBytes = 0;
    return false;
}

// Runs right after libcurl's call: a transfer that moved in it did so now.
void HttpClient::CheckTimers() {
    const Clock::time_point now = Clock::now();
    const auto stall = std::chrono::duration<double>(m_options.stallSec);
    for (std::unique_ptr<Transfer>& transfer : m_transfers) {
        if (transfer->done) {
            continue;
        }
        if (transfer->moved) {
            transfer->lastActivity = now;
            transfer->moved = false;
        }
        if (m_deadline && now >= *m_deadline) {
            m_timeLimitReached = true;
            transfer->exchange->cutByTimeLimit = true;
            EndHop(*transfer);
            Finish(
                *transfer, false,
                "the session's time limit of " + Seconds(m_options.maxTimeSec) + " s was reached");
        } else if (transfer->sent && m_options.stallSec > 0 &&
                   now - transfer->lastActivity >= stall) {
            EndHop(*transfer);
            Finish(*transfer, false,
                   "stalled: no byte for " + Seconds(m_options.stallSec) + " s (after " +
                       std::to_string(transfer->seen) + " body bytes)");
        } else if (transfer->sent && TooSlow(*transfer, now)) {
            EndHop(*transfer);
            Finish(*transfer, false,
                   "too slow: less than " + std::to_string(m_options.speedLimit) + " bytes/s for " +
                       Seconds(m_options.speedTimeSec) + " s (after " +
                       std::to_string(transfer->seen) + " body bytes)");
        }
    }
}

// Milliseconds until the first stall time-out, speed check or the deadline, at most
// `limit`; rounded up, so that a wait ends past the time, never before it.
int HttpClient::NextDueMs(int limit) const {
    const Clock::time_point now = Clock::now();
    Clock::duration due = std::chrono::milliseconds(limit);
    if (m_deadline) {
        due = std::min(due, *m_deadline - now);
    }
    if (m_options.stallSec > 0) {
        const auto stall = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(m_options.stallSec));
        for (const std::unique_ptr<Transfer>& transfer : m_transfers) {
            if (transfer->sent && !transfer->done) {
                due = std::min(due, transfer->lastActivity + stall - now);
            }
        }
    }
    if (m_options.speedTimeSec > 0 && m_options.speedLimit != 0) {
        const auto window = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(std::min(m_options.speedTimeSec, kMaxSessionSeconds)));
        for (const std::unique_ptr<Transfer>& transfer : m_transfers) {
            if (transfer->sent && !transfer->done) {
                due = std::min(due, transfer->windowStart + window - now);
            }
        }
    }
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(due).count();
    return ms <= 0 ? 0 : static_cast<int>(ms);
}

// Unless a libcurl timer is due now, the client is about to sleep, which
// the observers hear first: the time to write out what they kept back.
void HttpClient::Wait(int waitMs) {
    if (m_wakeup.exchange(false) || TimerDue()) {
        return;
    }
    Notify([](HttpObserver& o) { o.OnIdle(); });
    curl_multi_poll(m_multi, nullptr, 0, waitMs, nullptr);
    m_wakeup = false;
}

bool HttpClient::TimerDue() const {
    long timeoutMs = -1;
    return curl_multi_timeout(m_multi, &timeoutMs) == CURLM_OK && timeoutMs == 0;
}

void HttpClient::Wakeup() {
    m_wakeup = true;
    if (m_multi != nullptr) {
        curl_multi_wakeup(m_multi);
    }
}

void HttpClient::AbortAll(const std::string& reason) {
    for (std::unique_ptr<Transfer>& transfer : m_transfers) {
        if (!transfer->done) {
            transfer->exchange->aborted = true;
            EndHop(*transfer);
            Finish(*transfer, false, reason);
        }
    }
}

void HttpClient::Abort(Exchange& exchange, const std::string& reason) {
    for (std::unique_ptr<Transfer>& transfer : m_transfers) {
        if (!transfer->done && transfer->exchange == &exchange) {
            exchange.aborted = true;
            EndHop(*transfer);
            Finish(*transfer, false, reason);
        }
    }
}

std::vector<Exchange*> HttpClient::Perform(int waitMs) {
    if (m_multi != nullptr && !m_transfers.empty() && m_finished.empty()) {
        const int wait = NextDueMs(waitMs);
        if (wait > 0) {
            Wait(wait);
        }
    }
    int running = 0;
    if (m_multi != nullptr) {
        curl_multi_perform(m_multi, &running);
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(m_multi, &left)) {
            if (message->msg != CURLMSG_DONE) {
                continue;
            }
            char* owner = nullptr;
            curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &owner);
            HopDone(*reinterpret_cast<Transfer*>(owner), message->data.result);
        }
    }
    CheckTimers();
    for (size_t i = 0; i < m_transfers.size();) {
        if (m_transfers[i]->done) {
            m_transfers.erase(m_transfers.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
    std::vector<Exchange*> finished;
    finished.swap(m_finished);
    return finished;
}

void HttpClient::Fetch(Exchange& exchange) {
    Start(exchange);
    while (true) {
        for (Exchange* finished : Perform(kFetchWaitMs)) {
            if (finished == &exchange) {
                return;
            }
        }
    }
}
