#ifndef STREAM_SESSION_HTTPTRANSCRIPT_H
#define STREAM_SESSION_HTTPTRANSCRIPT_H

// The HTTP client's events as transcript lines, each prefixed with its
// exchange's label: the request as sent, the response's status and the
// headers that matter, each cookie stored or refused and why, each redirect
// hop, and libcurl's connection notes with --verbose. Cookie values, signed
// query tokens and passwords are masked unless --show-cookie-values.

#include "HttpClient.h"
#include "HttpObserver.h"
#include "SessionTypes.h"
#include "Transcript.h"

class HttpTranscript : public HttpObserver {
  public:
    // Reads the masking and verbosity of `options`; both outlive it.
    HttpTranscript(Transcript& transcript, const SessionOptions& options)
        : m_transcript(transcript), m_options(options) {}

    void OnStart(const Exchange& exchange) override;
    void OnExtraHeadersDropped(const Exchange& exchange, size_t limit) override;
    void OnRequest(const Exchange& exchange, const std::vector<std::string>& lines) override;
    void OnTransferNote(const Exchange& exchange, const std::string& text) override;
    void OnResponse(const Exchange& exchange, const std::string& statusLine,
                    const std::vector<HeaderField>& headers) override;
    void OnCookie(const Exchange& exchange, const CookieDecision& decision) override;
    void OnDowngrade(const Exchange& exchange, int hop) override;
    void OnCredentialsDropped(const Exchange& exchange, const std::string& origin,
                              const std::vector<std::string>& what) override;
    void OnRedirect(const Exchange& exchange, int hop, const std::string& url) override;
    void OnIdle() override { m_transcript.Flush(); }

    // What the store did with one Set-Cookie, from its decision: "cookie sid
    // stored", "cookie sid refused: Secure over http", and "; old evicted
    // for the domain limit" when a cookie left to make room.
    // The name as --show-cookie-values allows: CookieName's form without it.
    static std::string CookieLine(const CookieDecision& decision, bool showCookieValues);

  private:
    std::string Shown(const std::string& url) const;
    std::string& Compose(const std::string& label, const char* mark);
    void AppendShown(const std::string& url);

    Transcript& m_transcript;
    const SessionOptions& m_options;
    std::string m_line;  // the line being composed
};

#endif
