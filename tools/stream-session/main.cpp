// stream-session: the HTTP side of an adaptive-streaming session, played
// with this library the way a player embeds it. With no URL it plays against
// an embedded origin on 127.0.0.1; --check then verifies every Cookie header,
// extra header, range and the segment order.
#include <curl/curl.h>

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "BrantelProtocolHeaders.h"
#include "EmbeddedServer.h"
#include "HTTPCookieStore.h"
#include "HttpClient.h"
#include "Manifest.h"
#include "SegmentPipeline.h"
#include "StreamSourceClock.h"
#include "Tavik_LogMask.h"
#include "Transcript.h"
#include "Url.h"

namespace {

enum ExitCode { kOk = 0, kCheckFailed = 1, kUsage = 2, kNetwork = 3, kBadManifest = 4 };

constexpr int kCookieModule = 6013;
constexpr uint32_t kCookieRefusalBit = 4;
constexpr int kHttpProtocol = 0;
// The checking mode's clock starts here and moves one second per request,
// so expiries fall at known requests.
constexpr double kCheckClockStartMs = 1767225600000.0;  // 2026-01-01T00:00:00Z
constexpr double kCheckClockStepMs = 1000.0;

struct Options {
    bool check = false;
    bool verbose = false;
    bool progress = true;
    std::string url;
};

void Usage(FILE* out) {
    fprintf(out,
            "usage: stream-session [--check] [--verbose] [--no-progress] [URL]\n"
            "\n"
            "Plays the HTTP side of a streaming session: fetches a DASH manifest, then its\n"
            "segments on a scheduler thread, sending the extra headers and cookies the\n"
            "library composes and storing every cookie the server sets.\n"
            "\n"
            "  URL            an http:// manifest URL; without one, an embedded server on\n"
            "                 127.0.0.1 plays the origin\n"
            "  --check        with the embedded server: verify every Cookie header, extra\n"
            "                 header, byte range and the segment order; exit 1 on a mismatch\n"
            "  --verbose      also print the library's log lines\n"
            "  --no-progress  no progress line\n"
            "\n"
            "Exit status: 0 done, 1 check failed, 2 usage or bad URL, 3 network or HTTP\n"
            "failure, 4 malformed manifest.\n");
}

bool ParseOptions(int argc, char** argv, Options& options, int& exitCode) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            Usage(stdout);
            exitCode = kOk;
            return false;
        } else if (arg == "--check") {
            options.check = true;
        } else if (arg == "--verbose") {
            options.verbose = true;
        } else if (arg == "--no-progress") {
            options.progress = false;
        } else if (arg.rfind("-", 0) == 0 || !options.url.empty()) {
            fprintf(stderr, "stream-session: unexpected argument '%s'\n", arg.c_str());
            Usage(stderr);
            exitCode = kUsage;
            return false;
        } else {
            options.url = arg;
        }
    }
    if (options.check && !options.url.empty()) {
        fprintf(stderr, "stream-session: --check needs the embedded server (no URL)\n");
        exitCode = kUsage;
        return false;
    }
    return true;
}

// A clock the checking mode moves itself; the store reaches it through the
// virtual slot as it would a player's own clock.
class SteppingClock : public StreamSourceUTCClock {
  public:
    double GetUTCTimeInMsec() override { return kCheckClockStartMs + m_steps * kCheckClockStepMs; }
    void Step() { ++m_steps; }
    int Steps() const { return m_steps; }

  private:
    std::atomic<int> m_steps{-1};  // the first request happens at the start time
};

// Describes the URL with the URL holder; false when it is no http URL with a host.
bool DescribeUrl(const std::string& text, Transcript& transcript) {
    URL url(text.c_str());
    char host[256] = "";
    char clip[1024] = "";
    unsigned int port = 80;
    if (url.IsNull() || url.GetErrorCode() != 0 || url.GetProtocol() != kHttpProtocol ||
        url.StartsWith("https://") || url.GetHost(host, sizeof host) != 0 || host[0] == '\0') {
        return false;
    }
    url.GetPort(&port);
    if (url.GetClipName(clip, sizeof clip) != 0) {
        clip[0] = '\0';
    }
    transcript.Line("manifest " + text + ": host " + host + ", port " + std::to_string(port) +
                    ", clip " + (clip[0] != '\0' ? clip : "(none)"));
    return true;
}

void FillHeaderTable(BrantelProtocolHeaders& table) {
    const int everyMethod = HTTP_METHOD_GET | HTTP_METHOD_HEAD | HTTP_METHOD_POST;
    table.EditBrantelProtocolHeaders(BRANTEL_HEADERS_ADD, everyMethod, "X-Player-Version",
                                     "stream-session/1.0");
    table.EditBrantelProtocolHeaders(BRANTEL_HEADERS_ADD, HTTP_METHOD_GET, "X-Session-Id",
                                     "5e55-10n");
    table.EditBrantelProtocolHeaders(BRANTEL_HEADERS_ADD, HTTP_METHOD_POST, "Content-Type",
                                     "application/octet-stream");
}

std::string Seconds(uint64_t ms) {
    char text[32];
    snprintf(text, sizeof text, "%" PRIu64 ".%03" PRIu64 "s", ms / 1000, ms % 1000);
    return text;
}

struct Expected {
    const char* cookie;
    const char* range;
};

// What the embedded origin must see, request by request, given its cookies
// and the clock moving one second per request.
const Expected kExpectedRequests[] = {
    {"", ""},  // the manifest
    {"hid=h1; pref=hd; token=t1; cdn=edge7; session=s1", "bytes=100-"},
    {"region=eu; session=s2; hid=h1; pref=hd; token=t1; cdn=edge7", "bytes=2048-4095"},
    {"region=eu; session=s2; hid=h1; pref=hd; cdn=edge7", "bytes=0-1023"},  // token expired
    {"region=eu; session=s2; hid=h1; pref=hd; cdn=edge7", ""},
};
const size_t kExpectedBytes[] = {1024, 3996, 4096, 2048};

int Check(EmbeddedServer& server, const std::vector<SegmentResult>& results) {
    std::vector<std::string> problems;
    const std::vector<ObservedRequest> seen = server.Observed();
    const size_t expectedCount = sizeof kExpectedRequests / sizeof kExpectedRequests[0];
    if (seen.size() != expectedCount) {
        problems.push_back("the server saw " + std::to_string(seen.size()) + " requests, not " +
                           std::to_string(expectedCount));
    }
    for (size_t i = 0; i < seen.size() && i < expectedCount; ++i) {
        const std::string where = "request " + std::to_string(i) + " (" + seen[i].path + ")";
        if (seen[i].cookie != kExpectedRequests[i].cookie) {
            problems.push_back(where + ": Cookie '" + seen[i].cookie + "', expected '" +
                               kExpectedRequests[i].cookie + "'");
        }
        if (seen[i].range != kExpectedRequests[i].range) {
            problems.push_back(where + ": Range '" + seen[i].range + "', expected '" +
                               kExpectedRequests[i].range + "'");
        }
        if (!seen[i].missingHeaders.empty()) {
            problems.push_back(where + ": missing " + seen[i].missingHeaders);
        }
    }
    for (size_t i = 0; i < results.size(); ++i) {
        if (results[i].ref.index != static_cast<int>(i) + 1) {
            problems.push_back("segment " + std::to_string(results[i].ref.index) + " is in place " +
                               std::to_string(i + 1) + " of the time order");
        }
        if (!results[i].ok || i >= EmbeddedServer::kSegmentCount ||
            results[i].bytes != kExpectedBytes[results[i].ref.index - 1]) {
            problems.push_back("segment " + std::to_string(results[i].ref.index) + ": " +
                               std::to_string(results[i].bytes) + " bytes " + results[i].error);
        }
    }
    for (const std::string& problem : problems) {
        printf("check: %s\n", problem.c_str());
    }
    printf("check: %s\n", problems.empty() ? "ok" : "FAILED");
    return problems.empty() ? kOk : kCheckFailed;
}

int RunSession(const Options& options) {
    Transcript transcript(options.progress && isatty(STDERR_FILENO));
    Transcript::InstallLogCapture(options.verbose);
    SetLogMask(kCookieModule, GetLogMask(kCookieModule) | kCookieRefusalBit);

    EmbeddedServer server;
    std::vector<std::string> resolve;
    std::string manifestUrl = options.url;
    if (manifestUrl.empty()) {
        if (!server.Start()) {
            fprintf(stderr, "stream-session: the embedded server could not bind 127.0.0.1\n");
            return kNetwork;
        }
        manifestUrl = server.ManifestUrl();
        resolve.push_back(std::string(EmbeddedServer::kHost) + ":" + std::to_string(server.Port()) +
                          ":127.0.0.1");
        transcript.Line("embedded origin on 127.0.0.1:" + std::to_string(server.Port()) + " as " +
                        EmbeddedServer::kHost);
    }
    if (!DescribeUrl(manifestUrl, transcript)) {
        fprintf(stderr, "stream-session: '%s' is not an http:// URL with a host\n",
                manifestUrl.c_str());
        return kUsage;
    }

    BrantelProtocolHeaders headers;
    FillHeaderTable(headers);
    HTTPCookieMgr cookies;
    SteppingClock steppingClock;
    StreamSourceUTCClock wallClock;
    cookies.SetTimeSource(options.check ? &steppingClock : &wallClock);
    HttpClient manifestClient(headers, cookies, transcript, resolve);
    HttpClient segmentClient(headers, cookies, transcript, resolve);
    if (options.check) {
        manifestClient.SetRequestHook([&steppingClock] { steppingClock.Step(); });
        segmentClient.SetRequestHook([&steppingClock] { steppingClock.Step(); });
    }

    HttpResponse response;
    std::string error;
    if (!manifestClient.Get(manifestUrl, "", response, error)) {
        fprintf(stderr, "stream-session: manifest %s: %s\n", manifestUrl.c_str(), error.c_str());
        return kNetwork;
    }
    Manifest manifest;
    if (!ParseManifest(response.body, manifestUrl, manifest, error)) {
        fprintf(stderr, "stream-session: malformed manifest: %s\n", error.c_str());
        return kBadManifest;
    }
    transcript.Line(
        "manifest: " + std::to_string(manifest.segments.size()) + " segments, available from " +
        Seconds(static_cast<uint64_t>(manifest.availabilityStartMs)) + " after the epoch");

    std::vector<SegmentResult> results;
    SegmentPipeline pipeline(segmentClient, transcript);
    const bool finished = pipeline.Run(manifest.segments, results, error);
    size_t bytes = 0;
    int failed = 0;
    for (const SegmentResult& result : results) {
        transcript.Line("segment " + std::to_string(result.ref.index) + " at " +
                        Seconds(result.ref.startMs) + ": " +
                        (result.ok ? std::to_string(result.bytes) + " bytes" : result.error));
        bytes += result.bytes;
        failed += result.ok ? 0 : 1;
    }
    transcript.Line("summary: " + std::to_string(results.size() - failed) + "/" +
                    std::to_string(manifest.segments.size()) + " segments, " +
                    std::to_string(bytes) + " bytes, in time order");
    if (!finished || failed > 0) {
        fprintf(stderr, "stream-session: %s\n", finished ? "some segments failed" : error.c_str());
        if (!options.check) {
            return kNetwork;
        }
    }
    return options.check ? Check(server, results) : kOk;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    int exitCode = kOk;
    if (!ParseOptions(argc, argv, options, exitCode)) {
        return exitCode;
    }
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        fprintf(stderr, "stream-session: libcurl could not be initialised\n");
        return kNetwork;
    }
    exitCode = RunSession(options);
    curl_global_cleanup();
    return exitCode;
}
