#ifndef STREAM_SESSION_HTTPOBSERVER_H
#define STREAM_SESSION_HTTPOBSERVER_H

// What the HTTP client tells the rest of the tool. The client never prints:
// it reports each step of an exchange to its observers (the transcript, and
// whatever else keeps an account of the session), in the order the steps
// happen, on the thread that drives the client. Texts are passed as they
// came from the wire, unmasked and unescaped: masking and escaping are the
// business of whoever shows them. An observer must not call back into the
// client.

#include <cstddef>
#include <string>
#include <vector>

#include "HTTPCookieStore.h"

struct Exchange;

// A response header the session acts on, its name as the server spelled it.
struct HeaderField {
    std::string name, value;
};

// One Set-Cookie offered to the cookie store, with what the store decided.
struct CookieDecision {
    std::string setCookie;  // the header's value
    std::string hopUrl;     // the URL of the hop that brought it
    bool stored = false;    // taken in: stored, replaced or deleted by expiry
    HTTPCookieMgr::CookieDecision decision = HTTPCookieMgr::COOKIE_REFUSED_ARGUMENTS;
    HTTPCookieMgr::CookieEviction eviction = HTTPCookieMgr::COOKIE_EVICTED_NONE;
    std::string evicted;  // the name of the cookie that left to make room
};

class HttpObserver {
  public:
    virtual ~HttpObserver() = default;

    // Start was called; nothing is sent yet.
    virtual void OnStart(const Exchange&) {}
    // The header table's extra headers did not fit in `limit` bytes; the
    // hop goes without them.
    virtual void OnExtraHeadersDropped(const Exchange&, size_t /*limit*/) {}
    // A hop's request as libcurl sent it: the request line, then each header
    // line, without their CRLF.
    virtual void OnRequest(const Exchange&, const std::vector<std::string>& /*lines*/) {}
    // libcurl's own note on the transfer (connecting, reusing a connection).
    virtual void OnTransferNote(const Exchange&, const std::string& /*text*/) {}
    // A hop's response is over, whole or cut off by a stall or the time
    // limit: its status line ("" when none came) and the headers the session
    // acts on (Location, Content-Range, Content-Type, Content-Length).
    virtual void OnResponse(const Exchange&, const std::string& /*statusLine*/,
                            const std::vector<HeaderField>& /*headers*/) {}
    // Each Set-Cookie of that hop, after the store decided, in header order.
    virtual void OnCookie(const Exchange&, const CookieDecision&) {}
    // Redirect number `hop` goes from https:// to http://; followed unless
    // --no-downgrade refuses it, and then OnRedirect does not come.
    virtual void OnDowngrade(const Exchange&, int /*hop*/) {}
    // The next hop goes to `origin` ("host:port"), not the exchange's first
    // origin, without `what` (the extra headers' names, "the userinfo
    // credentials"); OnRedirect follows.
    virtual void OnCredentialsDropped(const Exchange&, const std::string& /*origin*/,
                                      const std::vector<std::string>& /*what*/) {}
    // Following redirect number `hop` (1 for the first) to the absolute `url`.
    virtual void OnRedirect(const Exchange&, int /*hop*/, const std::string& /*url*/) {}
    // `bytes` more body bytes of the current hop arrived (before any cut).
    virtual void OnBody(const Exchange&, size_t /*bytes*/) {}
    // The part of those bytes the exchange keeps (the asked range of a full
    // answer cut out with --accept-full), for whoever saves what was fetched.
    virtual void OnBodyKept(const Exchange&, const char* /*data*/, size_t /*size*/) {}
    // The exchange is over; its outcome, body and times are final.
    virtual void OnFinished(const Exchange&) {}
    // The client has nothing to do until a socket or a timer wakes it and
    // is about to wait: the time to write out what was kept back.
    virtual void OnIdle() {}
};

#endif
