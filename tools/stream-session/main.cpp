// stream-session: the HTTP side of an adaptive-streaming session, played
// with this library the way a player embeds it. With no URL it plays against
// an embedded origin on 127.0.0.1; --check then verifies what every request
// carried.
#include <curl/curl.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "BrantelProtocolHeaders.h"
#include "CommandLine.h"
#include "HTTPCookieStore.h"
#include "JsonReport.h"
#include "LogCapture.h"
#include "OriginModule.h"
#include "SafeText.h"
#include "Session.h"
#include "SessionFiles.h"
#include "StreamSourceClock.h"
#include "Transcript.h"

namespace {

// The signal that asked the session to end, 0 while none did.
volatile std::sig_atomic_t g_interrupt = 0;

extern "C" void OnInterrupt(int signal) {
    g_interrupt = signal;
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

// Opens what --json and --output ask for before any request, so that a path
// that cannot be written ends the run at once. False after printing why.
bool OpenOutputs(const Options& options, JsonReport& json, SessionFiles& files,
                 std::vector<HttpObserver*>& observers) {
    std::string error;
    if (!options.jsonPath.empty()) {
        if (!json.Open(options.jsonPath, error)) {
            fprintf(stderr, "stream-session: --json %s\n", SafeText(error).c_str());
            return false;
        }
        observers.push_back(&json);
    }
    if (!options.outputDir.empty()) {
        if (!files.Open(options.outputDir, options.force, error)) {
            fprintf(stderr, "stream-session: --output %s\n", SafeText(error).c_str());
            return false;
        }
        observers.push_back(&files);
    }
    return true;
}

// The embedded origin's module; nullptr after saying why it is missing.
std::unique_ptr<OriginModule> LoadOrigin() {
    std::string error;
    std::unique_ptr<OriginModule> origin = LoadOriginModule(error);
    if (!origin) {
        fprintf(stderr, "stream-session: the embedded origin could not be loaded: %s\n",
                SafeText(error).c_str());
    }
    return origin;
}

int Check(const SessionOptions& session) {
    const std::unique_ptr<OriginModule> origin = LoadOrigin();
    return origin ? origin->RunCheck(session) : kExitNetwork;
}

// Plays the URL, or the embedded origin's presentation when there is none.
int Play(const Options& options) {
    SessionOptions session = options.session;
    session.recordFetches = !options.jsonPath.empty();
    // With --list the listing alone goes to stdout, as a prober prints it;
    // with --json - the report does.
    const bool reportOnStdout = options.jsonPath == "-";
    FILE* const lines = session.list || reportOnStdout ? stderr : stdout;
    // -q leaves errors and the summary only: no progress line either.
    Transcript transcript(lines, session.progress && !options.quiet);
    transcript.SetQuiet(options.quiet);
    JsonReport json;
    SessionFiles files(transcript);
    std::vector<HttpObserver*> observers;
    if (!OpenOutputs(options, json, files, observers)) {
        return kExitUsage;
    }
    std::unique_ptr<OriginModule> origin;
    if (session.url.empty()) {
        origin = LoadOrigin();
        if (!origin) {
            return kExitNetwork;
        }
        if (!origin->Start()) {
            fprintf(stderr, "stream-session: the embedded origin could not bind 127.0.0.1\n");
            return kExitNetwork;
        }
        session.url = origin->ManifestUrl();
        session.resolve.push_back(origin->Host() + ":" + std::to_string(origin->Port()) +
                                  ":127.0.0.1");
        transcript.Line("* embedded origin on 127.0.0.1:" + std::to_string(origin->Port()) +
                        " as " + origin->Host());
    }
    BrantelProtocolHeaders headers;
    FillHeaderTable(headers);
    StreamSourceUTCClock clock;
    HTTPCookieMgr cookies;
    cookies.SetTimeSource(&clock);
    SessionReport report;
    session.interrupt = &g_interrupt;
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
    json.Begin();
    int code = RunSession(session, cookies, headers, transcript, report, observers);
    transcript.EndProgress();
    if (code == kExitOk && files.Incomplete()) {
        code = kExitOutputIncomplete;
        report.exitCode = code;
        report.error = "the output is incomplete: " + files.Problem();
    }
    std::string error;
    if (!options.jsonPath.empty() && !json.Write(session, report, error)) {
        fprintf(stderr, "stream-session: --json %s\n", SafeText(error).c_str());
        code = code == kExitOk ? kExitOutputIncomplete : code;
    }
    if (code != kExitOk) {
        fprintf(stderr, "stream-session: %s\n", SafeText(report.error).c_str());
    }
    return code;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kFullTeardown = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kFullTeardown = true;
#else
constexpr bool kFullTeardown = false;
#endif
#else
constexpr bool kFullTeardown = false;
#endif

// Ends the run once the session's objects are gone and its output is out.
// What is left is process-wide state (libcurl's, OpenSSL's, the C++
// runtime's) whose exit handlers would cost more than the session's last
// request; the process's end frees it all at once. Sanitizer builds tear
// down in full so that their leak checks see every object freed.
int Finish(int code) {
    if (kFullTeardown) {
        curl_global_cleanup();
        return code;
    }
    fflush(stdout);
    fflush(stderr);
    std::_Exit(code);
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    const int parsed = ParseOptions(argc, argv, options);
    if (parsed >= 0) {
        return parsed;
    }
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        fprintf(stderr, "stream-session: libcurl could not be initialised\n");
        return kExitNetwork;
    }
    // With --verbose the library's own lines go to stderr, escaped as all
    // outside text is: they quote cookies and URLs.
    InstallLogCapture(options.session.verbose
                          ? LogLineSink([](const std::string& tag, const std::string& message) {
                                fprintf(stderr, "log %s\n", SafeText(tag + message).c_str());
                            })
                          : LogLineSink());
    const int code = options.check ? Check(options.session) : Play(options);
    return Finish(code);
}
