#ifndef STREAM_SESSION_HTTPCLIENT_H
#define STREAM_SESSION_HTTPCLIENT_H

// One HTTP connection (a libcurl easy handle, kept alive between requests)
// that composes every request the way the player does: the extra headers
// from the header table for the request's method, the Cookie header from the
// cookie store, and every Set-Cookie of the response back into the store.
// One client per thread; the table and the store may be shared.

#include <curl/curl.h>

#include <functional>
#include <mutex>

#include <string>
#include <vector>

#include "BrantelProtocolHeaders.h"
#include "HTTPCookieStore.h"
#include "Transcript.h"

struct HttpResponse {
    long status = 0;
    std::string body;
};

class HttpClient {
  public:
    // `resolve` entries ("host:port:address") pin host names to addresses,
    // so the embedded server can be reached by a real host name.
    HttpClient(BrantelProtocolHeaders& headers, HTTPCookieMgr& cookies, Transcript& transcript,
               const std::vector<std::string>& resolve);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // GET `url`, with "Range: bytes=first-last" when `range` is not empty.
    // False with `error` set when the transfer fails or the status is not 2xx.
    bool Get(const std::string& url, const std::string& range, HttpResponse& response,
             std::string& error);

    // Called before each request is composed (the checking mode moves its
    // clock there).
    void SetRequestHook(std::function<void()> hook) { m_hook = std::move(hook); }

  private:
    curl_slist* ComposeHeaders(const std::string& url);
    void StoreSetCookies(const std::vector<std::string>& values, const std::string& url);

    BrantelProtocolHeaders& m_headers;
    HTTPCookieMgr& m_cookies;
    Transcript& m_transcript;
    CURL* m_curl;
    curl_slist* m_resolve = nullptr;
    std::function<void()> m_hook;
    // The header table moves its walk state on every use, so the block
    // writer needs one thread at a time: the clients share this mutex.
    static std::mutex s_tableMutex;
};

#endif
