// stream-session: the HTTP side of an adaptive-streaming session, played
// with this library the way a player embeds it. With no URL it plays against
// an embedded origin on 127.0.0.1; --check then verifies what every request
// carried.
#include <curl/curl.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "BrantelProtocolHeaders.h"
#include "Check.h"
#include "EmbeddedServer.h"
#include "HTTPCookieStore.h"
#include "Session.h"
#include "StreamSourceClock.h"
#include "Transcript.h"

namespace {

constexpr int kMaxParallel = 64;

struct Options {
    SessionOptions session;
    bool check = false;
};

void Usage(FILE* out) {
    fprintf(out,
            "usage: stream-session [options] [URL]\n"
            "\n"
            "Plays the HTTP side of a streaming session: fetches a DASH manifest or an HLS\n"
            "playlist, picks one representation per adaptation set (HLS: one variant and\n"
            "its audio rendition), and fetches each one's init segment and segments, sending\n"
            "the extra headers and cookies the library composes and storing every cookie\n"
            "the servers set. Prints each request and response, each cookie decision and\n"
            "each segment, then a summary.\n"
            "\n"
            "  URL                      an http:// or https:// manifest or playlist URL;\n"
            "                           without one, plays the embedded origin on 127.0.0.1\n"
            "  --list                   list every period, adaptation set, representation and\n"
            "                           variant (id, bandwidth, codecs, resolution, segment\n"
            "                           count, addressing) on stdout, the requests made\n"
            "                           for it on stderr; fetch no media\n"
            "  --representation ID      play the representation or variant with this id\n"
            "  --max-bandwidth BPS      play the highest bandwidth not above BPS bit/s\n"
            "                           (default: the highest)\n"
            "  --parallel N             transfers at once, 1 to %d (default 2)\n"
            "  --connect-timeout SECS   give up a connection after SECS (default 10)\n"
            "  --stall SECS             abort a transfer that moves no byte for SECS\n"
            "                           (default 20; 0: never)\n"
            "  --max-time SECS          end the whole session after SECS (default: no limit)\n"
            "  --accept-full            take a 200 answer to a ranged request and cut the\n"
            "                           range out (default: an error)\n"
            "  --resolve HOST:PORT:ADDR connect to ADDR for HOST:PORT (repeatable)\n"
            "  --cacert FILE            trust the certificate authorities in FILE (PEM)\n"
            "                           for https:// instead of the system's\n"
            "  --user-agent TEXT        User-Agent header\n"
            "                           (default \"%s\")\n"
            "  --show-cookie-values     show Cookie values and signed URL tokens unmasked\n"
            "  --check                  with the embedded origin: play every test case and\n"
            "                           verify what each request carried\n"
            "  --verbose                also print libcurl's connection notes, and the\n"
            "                           library's log lines on stderr\n"
            "  --no-progress            no progress line (shown only on a terminal)\n"
            "  --version                print the versions of the tool, library and libcurl\n"
            "  --help                   print this help\n"
            "\n"
            "Options taking a value accept --option VALUE and --option=VALUE; SECS may\n"
            "have a fraction and is at most %.0f.\n"
            "\n"
            "Exit status:\n"
            "  0  the session played every segment\n"
            "  1  --check found a mismatch\n"
            "  2  usage: a bad option, value or URL, or an unknown --representation\n"
            "  3  network or HTTP failure: a transfer failed or stalled, an error status,\n"
            "     a ranged request answered wrongly, a segment failed or was not fetched\n"
            "  4  a malformed manifest, playlist or segment index\n"
            "  5  something not supported: encryption, neither DASH nor HLS, an element\n"
            "     that cannot be played\n"
            "  6  --max-time was reached\n",
            kMaxParallel, DefaultUserAgent().c_str(), kMaxSessionSeconds);
}

bool ParseSeconds(const std::string& text, double& out) {
    char* end = nullptr;
    errno = 0;
    const double value = strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || errno != 0 || !std::isfinite(value) || value < 0 ||
        value > kMaxSessionSeconds) {
        return false;
    }
    out = value;
    return true;
}

bool ParseCount(const std::string& text, uint64_t& out) {
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = strtoull(text.c_str(), &end, 10);
    if (text.empty() || text[0] == '-' || *end != '\0' || errno != 0) {
        return false;
    }
    out = value;
    return true;
}

// A HOST:PORT:ADDR entry with a port from 1 to 65535 and a non-empty host
// and address (an IPv6 address may stand in brackets).
bool ValidResolve(const std::string& entry) {
    const size_t first = entry.find(':');
    if (first == std::string::npos || first == 0) {
        return false;
    }
    const size_t second = entry.find(':', first + 1);
    uint64_t port = 0;
    return second != std::string::npos && second + 1 < entry.size() &&
           ParseCount(entry.substr(first + 1, second - first - 1), port) && port >= 1 &&
           port <= 65535;
}

// Applies one option that takes a value; false when the value is bad.
bool TakeValue(const std::string& name, const std::string& value, SessionOptions& session) {
    uint64_t count = 0;
    if (name == "--representation") {
        session.representationId = value;
        return !value.empty();
    } else if (name == "--max-bandwidth") {
        return ParseCount(value, session.maxBandwidth);
    } else if (name == "--parallel") {
        if (!ParseCount(value, count) || count < 1 || count > kMaxParallel) {
            return false;
        }
        session.parallel = static_cast<int>(count);
        return true;
    } else if (name == "--connect-timeout") {
        return ParseSeconds(value, session.connectTimeoutSec) && session.connectTimeoutSec > 0;
    } else if (name == "--stall") {
        return ParseSeconds(value, session.stallSec);
    } else if (name == "--max-time") {
        return ParseSeconds(value, session.maxTimeSec);
    } else if (name == "--cacert") {
        session.caFile = value;
        return !value.empty();
    } else if (name == "--resolve") {
        session.resolve.push_back(value);
        return ValidResolve(value);
    }
    session.userAgent = value;  // --user-agent
    return !value.empty();
}

bool TakesValue(const std::string& name) {
    static const char* const kNames[] = {"--representation",  "--max-bandwidth", "--parallel",
                                         "--connect-timeout", "--stall",         "--max-time",
                                         "--resolve",         "--user-agent",    "--cacert"};
    for (const char* known : kNames) {
        if (name == known) {
            return true;
        }
    }
    return false;
}

// Applies one option without a value; false when `arg` is none.
bool TakeFlag(const std::string& arg, Options& options) {
    SessionOptions& session = options.session;
    if (arg == "--list") {
        session.list = true;
    } else if (arg == "--accept-full") {
        session.acceptFull = true;
    } else if (arg == "--show-cookie-values") {
        session.showCookieValues = true;
    } else if (arg == "--check") {
        options.check = true;
    } else if (arg == "--verbose") {
        session.verbose = true;
    } else if (arg == "--no-progress") {
        session.progress = false;
    } else {
        return false;
    }
    return true;
}

int UsageError(const std::string& message) {
    fprintf(stderr, "stream-session: %s\n(stream-session --help lists the options)\n",
            message.c_str());
    return kExitUsage;
}

// Fills `options`; returns -1 to go on, else the exit code to end with.
int ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const size_t equals = arg.find('=');
        const std::string name = arg.rfind("--", 0) == 0 ? arg.substr(0, equals) : arg;
        if (arg == "--help" || arg == "-h") {
            Usage(stdout);
            return kExitOk;
        } else if (arg == "--version") {
            printf("%s\n", VersionText().c_str());
            return kExitOk;
        } else if (TakesValue(name)) {
            if (equals == std::string::npos && i + 1 >= argc) {
                return UsageError(name + " needs a value");
            }
            const std::string value =
                equals != std::string::npos ? arg.substr(equals + 1) : std::string(argv[++i]);
            if (!TakeValue(name, value, options.session)) {
                return UsageError("bad value '" + value + "' for " + name);
            }
        } else if (TakeFlag(arg, options)) {
        } else if (arg.rfind("-", 0) == 0 || !options.session.url.empty()) {
            return UsageError("unexpected argument '" + arg + "'");
        } else {
            options.session.url = arg;
        }
    }
    if (options.check && !options.session.url.empty()) {
        return UsageError("--check needs the embedded origin (no URL)");
    }
    return -1;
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

// Plays the URL, or the embedded origin's presentation when there is none.
int Play(SessionOptions session) {
    EmbeddedServer server;
    if (session.url.empty()) {
        if (!server.Start()) {
            fprintf(stderr, "stream-session: the embedded origin could not bind 127.0.0.1\n");
            return kExitNetwork;
        }
        session.url = server.ManifestUrl();
        session.resolve.push_back(std::string(EmbeddedServer::kHost) + ":" +
                                  std::to_string(server.Port()) + ":127.0.0.1");
        printf("* embedded origin on 127.0.0.1:%d as %s\n", server.Port(), EmbeddedServer::kHost);
    }
    BrantelProtocolHeaders headers;
    FillHeaderTable(headers);
    StreamSourceUTCClock clock;
    HTTPCookieMgr cookies;
    cookies.SetTimeSource(&clock);
    // With --list the listing alone goes to stdout, as a prober prints it.
    Transcript transcript(session.list ? stderr : stdout, session.progress);
    SessionReport report;
    const int code = RunSession(session, cookies, headers, transcript, report);
    if (code != kExitOk) {
        fprintf(stderr, "stream-session: %s\n", report.error.c_str());
    }
    return code;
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
    Transcript::InstallLogCapture(options.session.verbose);
    const int code = options.check ? RunCheck(options.session) : Play(options.session);
    curl_global_cleanup();
    return code;
}
