#include "Check.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>

#include "CheckCases.h"
#include "EmbeddedServer.h"
#include "SafeText.h"
#include "StreamSourceClock.h"

// Each case names the fixture it plays and every request the origin must
// see. Requests are matched by host, target and range; within a group (one
// representation's media, or the manifests) they must arrive in the listed
// order, while groups may interleave as the session schedules them.

namespace {

// The cookie clock starts here and moves one second per request, so expiries
// fall at known requests; live cases start their clocks at kNowUtcSec.
constexpr double kClockStartMs = 1767225600000.0;  // 2026-01-01T00:00:00Z
constexpr double kClockStepMs = 1000.0;
constexpr double kNowUtcSec = 1767225600.0 + 21.0;
constexpr double kCheckMaxTimeSec = 60.0;

const char* const kExtraHeaders[][2] = {{"X-Player-Version", "stream-session/1.0"},
                                        {"X-Session-Id", "5e55-10n"}};
constexpr const char* kUserAgentPrefix = "stream-session/";

class SteppingClock : public StreamSourceUTCClock {
  public:
    double GetUTCTimeInMsec() override { return kClockStartMs + m_steps * kClockStepMs; }
    void Step() { ++m_steps; }

  private:
    std::atomic<int> m_steps{-1};  // the first request happens at the start time
};

// A live case's clock: from `startMs` on, `rate` times as fast as the
// steady clock, so minutes of a live presentation play in seconds. The
// origin's and the device's clocks share `origin`: started apart, a thread
// preempted between them would skew them by `rate` times the pause.
class FastClock : public StreamSourceUTCClock {
  public:
    FastClock(double startMs, double rate, std::chrono::steady_clock::time_point origin)
        : m_startMs(startMs), m_rate(rate), m_origin(origin) {}
    double GetUTCTimeInMsec() override {
        const double real =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - m_origin)
                .count();
        return m_startMs + real * m_rate;
    }

  private:
    double m_startMs;
    double m_rate;
    std::chrono::steady_clock::time_point m_origin;
};

struct Problems {
    const char* name;
    int count = 0;
    void operator()(const std::string& text) {
        printf("check: %s: %s\n", name, SafeText(text).c_str());
        ++count;
    }
};

void FillHeaderTable(BrantelProtocolHeaders& table) {
    for (const auto& header : kExtraHeaders) {
        table.EditBrantelProtocolHeaders(BRANTEL_HEADERS_ADD, HTTP_METHOD_GET, header[0],
                                         header[1]);
    }
    // Never sent with a GET: a POST-only header must stay out of the requests.
    table.EditBrantelProtocolHeaders(BRANTEL_HEADERS_ADD, HTTP_METHOD_POST, "X-Upload-Token",
                                     "post-only");
}

std::vector<std::string> ExpectedExtras() {
    std::vector<std::string> extras;
    for (const auto& header : kExtraHeaders) {
        extras.push_back(std::string(header[0]) + ": " + header[1]);
    }
    std::sort(extras.begin(), extras.end());  // as the origin records them
    return extras;
}

std::string PathOf(const std::string& target) {
    return target.substr(0, target.find('?'));
}

// The body bytes a fetch of `want` keeps: the range's length, or the file's.
size_t ExpectedBytes(const EmbeddedServer& server, const Want& want) {
    unsigned long long first = 0, last = 0;
    if (sscanf(server.Expand(want.range).c_str(), "%llu-%llu", &first, &last) == 2) {
        return static_cast<size_t>(last - first + 1);
    }
    return server.FileSize(PathOf(server.Expand(want.target)));
}

void CompareRequest(const Want& want, const ObservedRequest& seen, const std::string& where,
                    Problems& problem) {
    if (seen.cookie != want.cookie) {
        problem(where + ": Cookie '" + seen.cookie + "', expected '" + want.cookie + "'");
    }
    if (seen.extras != ExpectedExtras()) {
        std::string extras;
        for (const std::string& extra : seen.extras) {
            extras += (extras.empty() ? "" : ", ") + extra;
        }
        problem(where + ": extra headers [" + extras + "]");
    }
    if (seen.userAgent.rfind(kUserAgentPrefix, 0) != 0) {
        problem(where + ": User-Agent '" + seen.userAgent + "'");
    }
}

// Pairs each observed request with the first unmatched want of the same host,
// target and range, and checks the order within each group.
void CompareRequests(const EmbeddedServer& server, const Case& c,
                     const std::vector<ObservedRequest>& seen, Problems& problem) {
    std::vector<bool> matched(c.wants.size(), false);
    std::map<std::string, size_t> lastInGroup;
    for (size_t i = 0; i < seen.size(); ++i) {
        const std::string where = "request " + std::to_string(i + 1) + " (" + seen[i].host +
                                  seen[i].target + (seen[i].range.empty() ? "" : " ") +
                                  seen[i].range + ")";
        size_t w = 0;
        for (; w < c.wants.size(); ++w) {
            const Want& want = c.wants[w];
            const std::string range = server.Expand(want.range);
            if (!matched[w] && seen[i].target == server.Expand(want.target) &&
                seen[i].host == std::string(want.host) + ":" + std::to_string(server.Port()) &&
                seen[i].range == (range.empty() ? "" : "bytes=" + range)) {
                break;
            }
        }
        if (w == c.wants.size()) {
            problem(where + ": not expected");
            continue;
        }
        matched[w] = true;
        const auto last = lastInGroup.find(c.wants[w].group);
        if (c.ordered &&
            ((i == 0) != (w == 0) || (last != lastInGroup.end() && last->second > w))) {
            problem(where + ": out of order");
        }
        lastInGroup[c.wants[w].group] = w;
        CompareRequest(c.wants[w], seen[i], where, problem);
    }
    for (size_t w = 0; w < c.wants.size(); ++w) {
        if (!matched[w]) {
            problem(std::string("no request for ") + c.wants[w].host +
                    server.Expand(c.wants[w].target));
        }
    }
}

std::string RangeText(const std::optional<ByteRange>& range) {
    return range ? std::to_string(range->first) + "-" + std::to_string(range->last) : "";
}

// Finds the first fetch of `want` in the report not found before: the same
// URL and range.
const FetchOutcome* FindFetch(const EmbeddedServer& server, const Want& want,
                              const SessionReport& report, std::vector<bool>& used) {
    const std::string url = server.Url(server.Expand(want.target), want.host);
    const std::string range = server.Expand(want.range);
    for (size_t f = 0; f < report.fetches.size(); ++f) {
        const FetchOutcome& fetch = report.fetches[f];
        if (!used[f] && fetch.url == url && RangeText(fetch.range) == range) {
            used[f] = true;
            return &fetch;
        }
    }
    return nullptr;
}

std::vector<std::string> HopsAfter(const EmbeddedServer& server, const Case& c, size_t w) {
    std::vector<std::string> hops;
    for (++w; w < c.wants.size() && std::string(c.wants[w].kind) == "hop"; ++w) {
        hops.push_back(server.Url(c.wants[w].target, c.wants[w].host));
    }
    return hops;
}

void CompareFetch(const Want& want, const FetchOutcome& fetch, Problems& problem) {
    const std::string where = std::string(want.kind) + " " + fetch.url;
    if (fetch.kind != want.kind) {
        problem(where + ": reported as " + fetch.kind);
    }
    if (want.error == nullptr && !fetch.ok) {
        problem(where + ": failed: " + fetch.error);
    } else if (want.error != nullptr &&
               (fetch.ok || fetch.error.find(want.error) == std::string::npos)) {
        problem(where + ": error '" + fetch.error + "', expected one with '" + want.error + "'");
    }
}

// The session's own account: each fetch, its outcome, its redirects, and the
// media bytes it counted.
void CompareOutcome(const Case& c, const SessionReport& report, Problems& problem) {
    if (report.exitCode != c.exitCode) {
        problem("exit code " + std::to_string(report.exitCode) + ", expected " +
                std::to_string(c.exitCode) + " (" + report.error + ")");
    }
    if (report.error.find(c.error) == std::string::npos ||
        (*c.error == '\0') != report.error.empty()) {
        problem("error '" + report.error + "', expected one with '" + c.error + "'");
    }
}

void CompareReport(const EmbeddedServer& server, const Case& c, const SessionReport& report,
                   Problems& problem) {
    CompareOutcome(c, report, problem);
    std::vector<bool> used(report.fetches.size(), false);
    uint64_t bytes = 0;
    for (size_t w = 0; w < c.wants.size(); ++w) {
        const Want& want = c.wants[w];
        if (std::string(want.kind) == "hop") {
            continue;
        }
        const FetchOutcome* fetch = FindFetch(server, want, report, used);
        if (fetch == nullptr) {
            problem(std::string("no ") + want.kind + " " + server.Expand(want.target) +
                    " in the report");
            continue;
        }
        CompareFetch(want, *fetch, problem);
        if (fetch->redirects != HopsAfter(server, c, w)) {
            problem("redirects of " + want.target + " differ");
        }
        const std::string kind = want.kind;
        if ((kind == "init" || kind == "segment") && want.error == nullptr) {
            bytes += ExpectedBytes(server, want);
        }
    }
    if (report.bytes != bytes) {
        problem("media bytes " + std::to_string(report.bytes) + ", expected " +
                std::to_string(bytes));
    }
}

int RunCase(EmbeddedServer& server, const Case& c, const SessionOptions& base,
            Transcript& transcript) {
    server.Reset();
    SteppingClock clock;
    HTTPCookieMgr cookies;
    cookies.SetTimeSource(&clock);
    BrantelProtocolHeaders headers;
    FillHeaderTable(headers);

    SessionOptions options;
    options.verbose = base.verbose;
    options.progress = false;
    options.url = server.Url(c.manifest);
    options.resolve = server.ResolveEntries();
    options.parallel = 1;
    options.maxTimeSec = kCheckMaxTimeSec;
    options.nowUtcSec = kNowUtcSec;
    options.beforeRequest = [&clock] { clock.Step(); };
    if (c.tune) {
        c.tune(options);
    }
    // Shared with the origin's handlers: one may still be answering a late
    // request of this case when the next case begins.
    const auto started = std::chrono::steady_clock::now();
    auto origin = std::make_shared<FastClock>(kNowUtcSec * 1000, c.liveRate, started);
    FastClock device(kNowUtcSec * 1000 + c.deviceAheadSec * 1000, c.liveRate, started);
    if (c.liveClock) {
        server.SetLiveClock([origin] { return origin->GetUTCTimeInMsec(); });
        options.deviceClock = &device;
        options.liveClockRate = c.liveRate;
    }
    transcript.Line(std::string("check: case ") + c.name + ": " + options.url);
    SessionReport report;
    RunSession(options, cookies, headers, transcript, report);
    server.SetLiveClock(nullptr);

    Problems problem{c.name};
    if (c.verify) {
        CompareOutcome(c, report, problem);
        c.verify(report, [&problem](const std::string& text) { problem(text); });
        if (c.verifyOrigin) {
            c.verifyOrigin(server.Observed(),
                           [&problem](const std::string& text) { problem(text); });
        }
    } else {
        CompareRequests(server, c, server.Observed(), problem);
        CompareReport(server, c, report, problem);
    }
    if (problem.count == 0) {
        printf("check: %s: ok\n", c.name);
    }
    return problem.count;
}

}  // namespace

int RunCheck(const SessionOptions& base) {
    EmbeddedServer server;
    if (!server.Start()) {
        fprintf(stderr, "stream-session: the embedded origin could not bind 127.0.0.1\n");
        return kExitNetwork;
    }
    Transcript transcript(stdout, false);
    int problems = 0;
    for (const Case& c : CheckCases()) {
        problems += RunCase(server, c, base, transcript);
    }
    server.Stop();
    printf("check: %s\n", problems == 0 ? "ok" : "FAILED");
    return problems == 0 ? kExitOk : kExitCheckFailed;
}
