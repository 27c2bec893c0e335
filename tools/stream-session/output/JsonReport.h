#ifndef STREAM_SESSION_JSONREPORT_H
#define STREAM_SESSION_JSONREPORT_H

// --json FILE: the whole session as one JSON document for scripts, in the
// layout docs/REPORT.md describes (schema version kReportSchemaVersion).
// As an observer it keeps each exchange's times as they happen; Write adds
// the options, the presentation, the segments and the summary from the
// session's report. URLs are masked as in the transcript unless
// --show-cookie-values.

#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "HttpClient.h"
#include "HttpObserver.h"
#include "SessionTypes.h"

constexpr int kReportSchemaVersion = 1;

class JsonReport : public HttpObserver {
  public:
    using Clock = std::chrono::steady_clock;

    // Opens `path` ("-": stdout) before any request, so that a path that
    // cannot be written fails first. False with `error` ("PATH: reason").
    bool Open(const std::string& path, std::string& error);
    ~JsonReport() override;

    // Times count from here; called as the session starts.
    void Begin() { m_begin = Clock::now(); }

    void OnStart(const Exchange& exchange) override;
    void OnRedirect(const Exchange& exchange, int hop, const std::string& url) override;
    void OnBody(const Exchange& exchange, size_t bytes) override;
    void OnResponse(const Exchange& exchange, const std::string& statusLine,
                    const std::vector<HeaderField>& headers) override;
    void OnFinished(const Exchange& exchange) override;

    // Writes the document and closes the file. False with `error` when it
    // could not be written whole.
    bool Write(const SessionOptions& options, const SessionReport& report, std::string& error);

    // The document as text (Write's content), for tests.
    std::string Document(const SessionOptions& options, const SessionReport& report) const;

  private:
    struct Request {
        std::string label, kind, url, error;
        std::vector<std::string> redirects;
        std::string range;  // "first-last" or ""
        long status = 0;
        size_t bytes = 0;
        bool ok = false, finished = false;
        double start = -1, firstByte = -1, end = -1;  // seconds from Begin; -1: never
    };
    double Since(Clock::time_point at) const;
    Request& At(const Exchange& exchange);

    mutable std::mutex m_mutex;
    FILE* m_file = nullptr;
    bool m_stdout = false;
    std::string m_path;
    Clock::time_point m_begin = Clock::now();
    std::map<const Exchange*, size_t> m_active;  // exchange -> index in m_requests
    std::vector<Request> m_requests;             // in the order they started
};

#endif
