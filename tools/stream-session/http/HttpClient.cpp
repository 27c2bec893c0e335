// Each hop gets an easy handle of its own; connections stay in the multi
// handle's pool, so hops and segments to one host share keep-alive
// connections all the same. The answer to a ranged request is judged at its
// first body byte, so a server that ignores Range is stopped before it sends
// a whole file. Stalls and the session's time limit are timed here rather
// than by libcurl, because a stall must count from the moment the request is
// sent and the time limit spans every transfer.
#include "HttpClient.h"

#include <strings.h>

#include <algorithm>
#include <cinttypes>
#include <cstring>

#include "LogCapture.h"
#include "Masking.h"

namespace {

constexpr int kMaxRedirects = 10;
constexpr int kFetchWaitMs = 1000;  // timers bound it anyway: one wait of Fetch, at most
constexpr int kHeaderBlockSize = 16384;
constexpr size_t kMaxKeptBody = 64u << 20;  // a manifest, playlist or index beyond this is refused
constexpr const char* kShownHeaders[] = {"Location", "Content-Range", "Content-Type",
                                         "Content-Length"};

enum class BodyMode { Undecided, Discard, Keep, Cut };

bool StartsWithNoCase(const std::string& text, const char* prefix) {
    return strncasecmp(text.c_str(), prefix, strlen(prefix)) == 0;
}

std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return std::string();
    }
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

bool IsHttpUrl(const std::string& url) {
    return StartsWithNoCase(url, "http://") || StartsWithNoCase(url, "https://");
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

std::string Seconds(double seconds) {
    char text[32];
    snprintf(text, sizeof text, "%g", seconds);
    return text;
}

}  // namespace

std::string CheckContentRange(const ByteRange& asked, const std::string& contentRange,
                              uint64_t& length) {
    const std::string value = Trim(contentRange);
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
    int hop = 0;
    bool sent = false;
    bool done = false;
    Clock::time_point lastActivity;
    // This hop's response.
    std::string statusLine;
    std::vector<HeaderField> shown;
    std::vector<std::string> setCookies;
    std::string location, contentRange;
    BodyMode mode = BodyMode::Undecided;
    uint64_t seen = 0;      // body bytes received
    uint64_t expected = 0;  // for Keep of a 206 and for Cut: bytes the range holds
    bool cutComplete = false;
    std::string abortReason;
    char errorText[CURL_ERROR_SIZE] = "";

    void ResetHop() {
        errorText[0] = '\0';
        statusLine.clear();
        shown.clear();
        setCookies.clear();
        location.clear();
        contentRange.clear();
        mode = BodyMode::Undecided;
        seen = 0;
        expected = 0;
        cutComplete = false;
        abortReason.clear();
        sent = false;
    }

    void Decide();
    size_t TakeBody(const char* data, size_t length);
    void TakeHeaderLine(const std::string& line);
    void TakeRequest(const char* data, size_t length);
    void TakeNote(const char* data, size_t length);
};

// libcurl's own notes (connecting, reusing a connection).
void HttpClient::Transfer::TakeNote(const char* data, size_t length) {
    const std::string text = Trim(std::string(data, length));
    client->Notify([this, &text](HttpObserver& o) { o.OnTransferNote(*exchange, text); });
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
}

size_t HttpClient::Transfer::TakeBody(const char* data, size_t length) {
    lastActivity = Clock::now();
    if (mode == BodyMode::Undecided) {
        Decide();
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
            if (exchange->body.size() + count > kMaxKeptBody) {
                abortReason = "body larger than " + std::to_string(kMaxKeptBody >> 20) + " MiB";
                return 0;
            }
            exchange->body.append(data + from, static_cast<size_t>(count));
        }
    }
    return cutComplete ? 0 : length;  // the rest of a full body is not needed
}

void HttpClient::Transfer::TakeHeaderLine(const std::string& raw) {
    lastActivity = Clock::now();
    const std::string line = Trim(raw);
    if (StartsWithNoCase(line, "HTTP/")) {
        // A new status line: an interim 1xx answer's headers are dropped.
        statusLine = line;
        shown.clear();
        setCookies.clear();
        location.clear();
        contentRange.clear();
        exchange->date.clear();
        return;
    }
    const size_t colon = line.find(':');
    if (colon == std::string::npos) {
        return;
    }
    const std::string name = line.substr(0, colon);
    const std::string value = Trim(line.substr(colon + 1));
    if (strcasecmp(name.c_str(), "Set-Cookie") == 0) {
        setCookies.push_back(value);
        return;
    }
    if (strcasecmp(name.c_str(), "Date") == 0) {
        exchange->date = value;
    }
    for (const char* wanted : kShownHeaders) {
        if (strcasecmp(name.c_str(), wanted) == 0) {
            if (strcasecmp(wanted, "Location") == 0) {
                location = value;
            } else if (strcasecmp(wanted, "Content-Range") == 0) {
                contentRange = value;
            }
            shown.push_back(HeaderField{name, value});
        }
    }
}

// The request exactly as libcurl sent it, line by line.
void HttpClient::Transfer::TakeRequest(const char* data, size_t length) {
    sent = true;
    lastActivity = Clock::now();
    const std::string block(data, length);
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < block.size()) {
        size_t end = block.find("\r\n", start);
        if (end == std::string::npos) {
            end = block.size();
        }
        if (end > start) {
            lines.push_back(block.substr(start, end - start));
        }
        start = end + 2;
    }
    client->Notify([this, &lines](HttpObserver& o) { o.OnRequest(*exchange, lines); });
}

namespace {

size_t OnBody(char* data, size_t size, size_t count, void* user) {
    return static_cast<HttpClient::Transfer*>(user)->TakeBody(data, size * count);
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    static_cast<HttpClient::Transfer*>(user)->TakeHeaderLine(std::string(data, size * count));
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
    : m_options(options), m_cookies(cookies), m_headers(headers), m_multi(curl_multi_init()) {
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
    if (m_multi != nullptr) {
        curl_multi_cleanup(m_multi);
    }
    curl_slist_free_all(m_resolve);
}

curl_slist* HttpClient::ComposeHeaders(const Exchange& exchange, const std::string& url) {
    curl_slist* list = nullptr;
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
        list = curl_slist_append(list, line);
        line = end + 2;
    }
    // The store wants a writable URL; its size query comes first.
    std::vector<char> requestUrl(url.begin(), url.end());
    requestUrl.push_back('\0');
    size_t nameSize = 0, valueSize = 0;
    if (m_cookies.GetCookies(requestUrl.data(), nullptr, nameSize, nullptr, valueSize, false)) {
        std::vector<char> name(nameSize), value(valueSize);
        if (m_cookies.GetCookies(requestUrl.data(), name.data(), nameSize, value.data(), valueSize,
                                 false)) {
            const std::string header = std::string(name.data()) + ": " + value.data();
            list = curl_slist_append(list, header.c_str());
        }
    }
    return list;
}

bool HttpClient::SendHop(Transfer& transfer) {
    if (m_options.beforeRequest) {
        m_options.beforeRequest();
    }
    transfer.ResetHop();
    transfer.lastActivity = Clock::now();
    transfer.easy = curl_easy_init();
    if (transfer.easy == nullptr) {
        return false;
    }
    transfer.headers = ComposeHeaders(*transfer.exchange, transfer.hopUrl);
    CURL* easy = transfer.easy;
    const std::optional<ByteRange>& range = transfer.exchange->range;
    const std::string rangeText = range ? RangeText(*range) : std::string();
    curl_easy_setopt(easy, CURLOPT_URL, transfer.hopUrl.c_str());
    curl_easy_setopt(easy, CURLOPT_NOBODY, transfer.exchange->head ? 1L : 0L);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer.headers);
    curl_easy_setopt(easy, CURLOPT_RESOLVE, m_resolve);
    curl_easy_setopt(easy, CURLOPT_RANGE, range ? rangeText.c_str() : nullptr);  // copied
    curl_easy_setopt(
        easy, CURLOPT_USERAGENT,
        m_options.userAgent.empty() ? DefaultUserAgent().c_str() : m_options.userAgent.c_str());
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
    curl_easy_setopt(easy, CURLOPT_PRIVATE, &transfer);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer.errorText);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_DEBUGFUNCTION, OnDebug);
    curl_easy_setopt(easy, CURLOPT_DEBUGDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_VERBOSE, 1L);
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
    if (!IsHttpUrl(exchange.url)) {
        Finish(added, false, "'" + MaskUrl(exchange.url) + "' is not an http(s) URL");
    } else if (m_multi == nullptr || !SendHop(added)) {
        Finish(added, false, "libcurl could not start the request");
    }
}

void HttpClient::StoreSetCookies(const Transfer& transfer) {
    for (const std::string& value : transfer.setCookies) {
        std::vector<char> text(value.begin(), value.end());
        text.push_back('\0');
        CookieDecision decision;
        decision.setCookie = value;
        decision.hopUrl = transfer.hopUrl;
        BeginLogCapture();
        decision.stored = m_cookies.StoreCookie(text.data(), transfer.hopUrl.c_str(), false);
        decision.reasons = EndLogCapture();
        Notify(
            [&transfer, &decision](HttpObserver& o) { o.OnCookie(*transfer.exchange, decision); });
    }
}

void HttpClient::Finish(Transfer& transfer, bool ok, const std::string& error) {
    if (transfer.easy != nullptr) {
        curl_multi_remove_handle(m_multi, transfer.easy);
        curl_easy_cleanup(transfer.easy);
        transfer.easy = nullptr;
    }
    curl_slist_free_all(transfer.headers);
    transfer.headers = nullptr;
    FetchOutcome& outcome = transfer.exchange->outcome;
    outcome.ok = ok;
    outcome.error = error;
    if (!ok) {
        // Only the bytes of a request that succeeded count.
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
    const std::string next = ResolveUri(transfer.hopUrl, transfer.location);
    if (!IsHttpUrl(next)) {
        const std::string shown =
            m_options.showCookieValues ? transfer.location : MaskUrl(transfer.location);
        Finish(transfer, false, "redirect to '" + shown + "', not an http(s) URL");
        return;
    }
    transfer.exchange->outcome.redirects.push_back(next);
    const int hop = transfer.hop + 1;
    Notify(
        [&transfer, hop, &next](HttpObserver& o) { o.OnRedirect(*transfer.exchange, hop, next); });
    curl_multi_remove_handle(m_multi, transfer.easy);
    curl_easy_cleanup(transfer.easy);
    transfer.easy = nullptr;
    curl_slist_free_all(transfer.headers);
    transfer.headers = nullptr;
    transfer.hopUrl = next;
    ++transfer.hop;
    if (!SendHop(transfer)) {
        Finish(transfer, false, "libcurl could not start the request");
    }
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
        const std::string detail =
            transfer.errorText[0] != '\0' ? transfer.errorText : curl_easy_strerror(result);
        Finish(transfer, false,
               detail + (transfer.seen > 0
                             ? " (after " + std::to_string(transfer.seen) + " body bytes)"
                             : std::string()));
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

void HttpClient::CheckTimers() {
    const Clock::time_point now = Clock::now();
    const auto stall = std::chrono::duration<double>(m_options.stallSec);
    for (std::unique_ptr<Transfer>& transfer : m_transfers) {
        if (transfer->done) {
            continue;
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
        }
    }
}

// Milliseconds until the first stall time-out or the deadline, at most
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
