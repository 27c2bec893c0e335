#ifndef STREAM_SESSION_HTTPCLIENT_H
#define STREAM_SESSION_HTTPCLIENT_H

// The session's HTTP side: libcurl's multi interface, driven without ever
// blocking for long, so one cooperative task can run every transfer. Each
// request is composed the way the player composes it: the extra headers from
// the header table for GET, the Cookie header from the cookie store, and
// every Set-Cookie of every response (redirect hops included) back into the
// store with the URL of the hop that brought it. Redirects are followed here,
// not by libcurl, so that each hop is composed, stored and shown on its own;
// a hop to another origin than the exchange's first goes without the extra
// headers and userinfo credentials unless locationTrusted is set.
//
// Every transfer is bounded whatever the server sends: by the stall and
// speed limits, by the range asked for, and by maxSegmentBytes for media or
// maxManifestBytes for documents (error and redirect bodies included).
//
// One thread at a time: the table and the store are used from the thread
// that calls Start and Perform. The client prints nothing: what happens is
// reported to the observers added with AddObserver.

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BrantelProtocolHeaders.h"
#include "HTTPCookieStore.h"
#include "HttpObserver.h"
#include "HttpUrl.h"
#include "Presentation.h"
#include "SessionTypes.h"

// One request and what became of it. The caller owns it; it must stay in
// place from Start until Perform hands it back.
struct Exchange {
    std::string url;
    std::optional<ByteRange> range;
    bool keepBody = false;        // manifests, playlists, indexes; media bytes are only counted
    bool head = false;            // a HEAD request (a clock read from the Date header)
    std::string label;            // transcript prefix, e.g. "[7] "
    std::string title;            // what is asked for, e.g. "segment video/0 #3"; the transcript
                                  // shows "[7] * segment video/0 #3 URL" ahead of the request
    void* owner = nullptr;        // the caller's, untouched
    bool cutByTimeLimit = false;  // set when the session's time limit ended it
    bool aborted = false;         // set when AbortAll ended it
    FetchOutcome outcome;         // filled by the client; outcome.url/kind/range set by Start
    std::string body;             // with keepBody: the body (the range cut out with --accept-full)
    std::string date;             // the last response's Date header, "" when it had none
    std::chrono::steady_clock::time_point started, finished;  // set by the client
};

// Whether a 206 answer's Content-Range value fits the range asked for: the
// same first byte, and the same last byte unless the resource ends earlier.
// "" when it fits, otherwise what is wrong. Sets `length` to the byte count
// the body must then have.
std::string CheckContentRange(const ByteRange& asked, const std::string& contentRange,
                              uint64_t& length);

class HttpClient {
  public:
    using Clock = std::chrono::steady_clock;

    // Reads the connection settings of `options` (resolve list, user agent,
    // CA file, connect time-out) once, here, and its stall, range, masking
    // and hook settings as they are needed; all three references outlive
    // the client.
    HttpClient(const SessionOptions& options, HTTPCookieMgr& cookies,
               BrantelProtocolHeaders& headers);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Reports every exchange from now on to `observer` too, after the
    // observers added before it. It outlives the client or its last exchange.
    void AddObserver(HttpObserver& observer) { m_observers.push_back(&observer); }

    // False when libcurl's multi handle could not be had.
    bool Ready() const { return m_multi != nullptr; }

    // Every transfer still running at `deadline` fails with the time-limit
    // error, and TimeLimitReached() turns true.
    void SetDeadline(Clock::time_point deadline) { m_deadline = deadline; }
    bool TimeLimitReached() const { return m_timeLimitReached; }
    bool PastDeadline() const { return m_deadline && Clock::now() >= *m_deadline; }

    // Ends every running transfer at once, failed with `reason` and marked
    // aborted; they come back from the next Perform.
    void AbortAll(const std::string& reason);

    // Ends the running transfer of `exchange` the same way (a player giving
    // up a download); nothing when it is not running.
    void Abort(Exchange& exchange, const std::string& reason);

    // Sends the first hop of `exchange`. When it cannot even be sent, the
    // exchange is finished at once and comes back from the next Perform.
    void Start(Exchange& exchange);

    // Moves every transfer on and returns the exchanges that finished (ok or
    // not) during this call. While nothing has finished it first waits in
    // libcurl for the sockets or libcurl's next timer, at most `waitMs` and
    // never past the next stall time-out or the deadline; Wakeup cuts the
    // wait short.
    std::vector<Exchange*> Perform(int waitMs);

    // Ends the wait of a Perform running now, or makes the next one not
    // wait. The only call that may come from any thread.
    void Wakeup();

    // Requests sent so far, each redirect hop counted.
    size_t RequestsSent() const { return m_requestsSent; }

    // Transfers started and not yet handed back.
    size_t Active() const { return m_transfers.size() + m_finished.size(); }

    // Start, then Perform until `exchange` is back. For the calls that come
    // before the media (manifest, playlists, indexes), with nothing else running.
    void Fetch(Exchange& exchange);

    // One exchange in flight; public only for libcurl's callbacks.
    struct Transfer;

  private:
    template <typename Event>
    void Notify(Event event) const {
        for (HttpObserver* observer : m_observers) {
            event(*observer);
        }
    }
    bool SendHop(Transfer& transfer);
    CURL* TakeEasy();
    void SetSessionOptions(CURL* easy);
    void ReleaseEasy(Transfer& transfer);
    template <typename Each>
    void ForEachExtraHeader(const Exchange& exchange, Each each);
    std::vector<std::string> ExtraHeaderLines(const Exchange& exchange);
    void AddCookieHeader(const std::string& url, curl_slist*& list);
    curl_slist* ComposeHeaders(const Exchange& exchange, const std::string& url, bool extraHeaders);
    void EndHop(Transfer& transfer);
    void Redirect(Transfer& transfer);
    bool AllowDowngrade(Transfer& transfer, const HttpUrl& target, int hop);
    void DropCredentials(Transfer& transfer, HttpUrl& target, std::string& next);
    void HopDone(Transfer& transfer, CURLcode result);
    std::string TransferError(const Transfer& transfer, CURLcode result) const;
    bool TooSlow(Transfer& transfer, Clock::time_point now) const;
    void StoreSetCookies(const Transfer& transfer);
    void Finish(Transfer& transfer, bool ok, const std::string& error);
    void CheckTimers();
    int NextDueMs(int limit) const;
    void Wait(int waitMs);
    bool TimerDue() const;

    const SessionOptions& m_options;
    HTTPCookieMgr& m_cookies;
    BrantelProtocolHeaders& m_headers;
    std::vector<HttpObserver*> m_observers;
    CURLM* m_multi;
    // Read once: every easy handle is given them when it is made.
    curl_slist* m_resolve = nullptr;
    const std::string m_userAgent;
    // Finished easy handles, reused with their options: creating one per
    // request costs more than the request's own work on a keep-alive
    // connection.
    std::vector<CURL*> m_idleEasy;
    std::optional<Clock::time_point> m_deadline;
    bool m_timeLimitReached = false;
    std::atomic<bool> m_wakeup{false};
    // Kept from request to request with their room, so that composing a
    // request and reading its answer allocate nothing once warmed up.
    std::vector<char> m_headerBlock;
    std::vector<std::string> m_requestLines;
    std::string m_note;
    std::vector<char> m_requestUrl, m_cookieName, m_cookieValue;
    std::string m_cookieHeader;
    std::vector<char> m_setCookie, m_evicted;
    size_t m_requestsSent = 0;
    std::vector<std::unique_ptr<Transfer>> m_transfers;
    std::vector<Exchange*> m_finished;
};

#endif
