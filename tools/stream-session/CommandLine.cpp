/*
 * Turns a command line into the caller's Options, or into an exit status when the run should end
 * there. ParseOptions records the raw arguments in a Declared, lets AddOptions register with CLI11
 * the options those arguments may name, and then parses. During the parse, CLI11 hands option
 * values as text to small check functions, which write straight into the session's fields and
 * return a reason when a value does not fit. That reason travels as a CLI11 exception back to
 * ParseOptions, which prints it through UsageError. Rules that involve two options are tested
 * after the parse, when the order they were typed in no longer matters.
 */
#include "CommandLine.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "SafeText.h"
#include "Session.h"

namespace {

// Serves both the check in Parallel and the range printed by Usage, so the help text follows a
// change made here.
constexpr int kMaxParallel = 64;
// A buffer target from a second (less leaves nothing to adapt with) to an
// hour (more is no longer a player's buffer).
constexpr double kMinBufferTargetSec = 1;
constexpr double kMaxBufferTargetSec = 3600;
// Upper bound for --retries, shared by the Retries check and the help text; 0 is accepted as well.
constexpr int kMaxRetries = 10;

// The whole help is one printf format, so a literal percent sign added to the text must be
// doubled, and the arguments at the end must keep the order of the placeholders: parallel limit,
// retry limit, default user agent, longest time. The buffer target's range and the other defaults
// are typed into the text by hand and have to be changed there too.
void Usage(FILE* out) {
    fprintf(out,
            "usage: stream-session [options] [URL]\n"
            "\n"
            "Plays the HTTP side of a streaming session: fetches a DASH manifest or an HLS\n"
            "playlist, picks one adaptation set per content type and one representation\n"
            "in it (HLS: one variant and its audio rendition), and fetches each one's init\n"
            "segment and segments, sending the extra headers and cookies the library\n"
            "composes and storing every cookie the servers set. Prints each request and\n"
            "response, each cookie decision and each segment, then a summary. A player\n"
            "model runs beside it: a playhead that starts once every stream's first\n"
            "segment (and minBufferTime) is in and then moves in real time; the summary\n"
            "says when it started, whether and how long it would have stalled, and (on\n"
            "demand) each segment's line the buffer ahead of it and the throughput\n"
            "estimate.\n"
            "\n"
            "Of a DASH period's sets of one type (video, audio, text) the one plays that\n"
            "ranks first by @selectionPriority, then a Role of \"main\", then its best\n"
            "representation within --max-bandwidth, then manifest order (audio: of --lang\n"
            "when there is any); the others are listed as not chosen.\n"
            "\n"
            "A live presentation (a dynamic MPD, an HLS media playlist without\n"
            "EXT-X-ENDLIST) is followed over time: the MPD is refreshed at its\n"
            "minimumUpdatePeriod and HLS playlists are reloaded at their target duration,\n"
            "segments are requested once they are available by the server's clock\n"
            "(UTCTiming, else the Date header), play starts near the live edge, and it\n"
            "goes on until --duration, the presentation's end (also its manifest\n"
            "answering 404 three times running), --max-time or Ctrl-C.\n"
            "\n"
            "  URL                      an http:// or https:// manifest or playlist URL;\n"
            "                           without one, plays the embedded origin on 127.0.0.1\n"
            "  --list                   list every period, adaptation set, representation and\n"
            "                           variant (id, bandwidth, codecs, resolution, segment\n"
            "                           count, addressing, ContentProtection, HLS keys, and\n"
            "                           why a trick-play, text or unknown set is not chosen)\n"
            "                           on stdout, the requests made for it on stderr; fetch\n"
            "                           no media\n"
            "  --representation ID      play the representation or variant with this id (and\n"
            "                           so its set)\n"
            "                           (also a trick-play set or I-frame playlist)\n"
            "  --max-bandwidth BPS      play the highest bandwidth not above BPS bit/s\n"
            "                           (default: the highest)\n"
            "  --text LANG              also play the text (subtitle) set or rendition of\n"
            "                           language LANG (\"en\" takes \"en-GB\" too)\n"
            "  --lang LANG              prefer audio of language LANG\n"
            "  --no-encrypted           refuse encrypted content (ContentProtection, an\n"
            "                           EXT-X-KEY other than NONE) with exit status 5;\n"
            "                           by default it is fetched, AES-128 keys fetched and\n"
            "                           each AES-128 segment's padding checked\n"
            "  --abr                    adapt: among the chosen set's representations and\n"
            "                           those of sets marked switchable with it, or of every\n"
            "                           set of its type when each holds one representation\n"
            "                           of one codec family (HLS: among the variants),\n"
            "                           each segment from the highest representation that\n"
            "                           0.8 x the throughput estimate carries, the lowest\n"
            "                           under 5 s of buffer, up only with 10 s of buffer\n"
            "                           and a choice stable for 3 segments, never above\n"
            "                           --max-bandwidth; abandons a download that would end\n"
            "                           after the buffer runs out. Paces as --pace does.\n"
            "                           Live too (a quarter and a half of the delay\n"
            "                           behind the edge in place of 5 s and 10 s when\n"
            "                           smaller; HLS reloads only the variant playing)\n"
            "  --pace                   fetch no further ahead of the modelled playhead than\n"
            "                           --buffer-target, as a player does (default: as fast\n"
            "                           as the server sends; live: as the window allows)\n"
            "  --buffer-target SECS     with --abr or --pace: the media to hold ahead, 1 to\n"
            "                           3600 (default 30)\n"
            "  -Z, --parallel N         transfers at once, 1 to %d (default 2)\n"
            "  --connect-timeout SECS   give up a connection after SECS (default 10)\n"
            "  --stall SECS             abort a transfer that moves no byte for SECS\n"
            "                           (default 20; 0: never)\n"
            "  -Y, --speed-limit BYTES  with --speed-time: abort a transfer slower than\n"
            "                           BYTES per second (default 1000; 0: never)\n"
            "  -y, --speed-time SECS    ... over SECS (default 20; 0: never)\n"
            "  -m, --max-time SECS      end the whole session after SECS (default: no limit)\n"
            "  --max-segment-bytes N    refuse a media body of more than N bytes\n"
            "                           (default 1073741824, 1 GiB)\n"
            "  --max-manifest-bytes N   refuse a manifest, playlist, key or index of more\n"
            "                           than N bytes (default 67108864, 64 MiB)\n"
            "  --location-trusted       send the extra headers and userinfo credentials on\n"
            "                           after a redirect to another host, scheme or port\n"
            "                           (default: dropped there, and said so)\n"
            "  --no-downgrade           refuse a redirect from https:// to http://\n"
            "                           (default: followed, and said to be a downgrade)\n"
            "  --duration SECS          live: play for SECS of wall-clock time, then end\n"
            "                           with exit 0 (default: until the presentation ends)\n"
            "  --live-start SECS        live: start SECS behind the live edge (default: the\n"
            "                           MPD's suggestedPresentationDelay, else 3 segments\n"
            "                           or minBufferTime; HLS: EXT-X-START, else 3 target\n"
            "                           durations)\n"
            "  --retries N              live: retry a segment N times after a network error\n"
            "                           or a 5xx answer, 0 to %d (default 2)\n"
            "  --accept-full            take a 200 answer to a ranged request and cut the\n"
            "                           range out (default: an error)\n"
            "  --resolve HOST:PORT:ADDR connect to ADDR for HOST:PORT (repeatable)\n"
            "  --cacert FILE            trust the certificate authorities in FILE (PEM)\n"
            "                           for https:// instead of the system's\n"
            "  -A, --user-agent TEXT    User-Agent header\n"
            "                           (default \"%s\")\n"
            "  --show-cookie-values     show Cookie values, signed URL tokens and\n"
            "                           credentials unmasked\n"
            "  --check                  with the embedded origin: play every test case and\n"
            "                           verify what each request carried\n"
            "  -v, --verbose            also print libcurl's connection notes, and the\n"
            "                           library's log lines on stderr\n"
            "  -q, --quiet              print only errors and the summary (no progress line)\n"
            "  --json FILE              write the whole session as one JSON document to\n"
            "                           FILE (docs/REPORT.md); with FILE \"-\" it goes to\n"
            "                           stdout and the transcript to stderr\n"
            "  -o, --output DIR         keep what was fetched in DIR: each manifest and\n"
            "                           playlist as fetched, and per representation its\n"
            "                           init segment and segments, so that\n"
            "                           `cat init.* segment-*` gives its media\n"
            "  --force                  let --output write into a DIR that is not empty\n"
            "  --no-progress            no progress line (shown only on a terminal)\n"
            "  -V, --version            print the versions of the tool, library and libcurl\n"
            "  -h, --help               print this help\n"
            "\n"
            "Options taking a value accept --option VALUE and --option=VALUE; SECS may\n"
            "have a fraction and is at most %.0f.\n"
            "\n"
            "Exit status:\n"
            "  0  the session played every segment (live: until --duration or the end;\n"
            "     segments that left the live window before they could be fetched, or\n"
            "     went with a deleted manifest, are skipped, not failed)\n"
            "  1  --check found a mismatch\n"
            "  2  usage: a bad option, value or URL, or an unknown --representation\n"
            "  3  network or HTTP failure: a transfer failed or stalled, an error status,\n"
            "     a ranged request answered wrongly, a segment failed or was not fetched\n"
            "     (a segment that does not decrypt included), a live window that stayed\n"
            "     empty for the whole --duration\n"
            "  4  a malformed manifest, playlist or segment index, or one with no segment\n"
            "  A chosen representation whose playlist, index or init segment fails is\n"
            "  reported and left out; the others play, and the status is that failure's.\n"
            "  5  something not supported: encryption with --no-encrypted, neither DASH\n"
            "     nor HLS, an element that cannot be played\n"
            "  6  --max-time was reached\n"
            "  7  the session played, but --output or --json could not write everything\n"
            "  130, 143  interrupted by SIGINT or SIGTERM: transfers aborted, the summary\n"
            "     lists the first of them as unfinished and counts the rest on one line\n",
            kMaxParallel, kMaxRetries, DefaultUserAgent().c_str(), kMaxSessionSeconds);
}

// Reads a whole string as seconds from 0 to kMaxSessionSeconds, fractions included. On failure
// `out` keeps its old value, so a caller's default survives a bad text.
bool ParseSeconds(const std::string& text, double& out) {
    char* end = nullptr;
    // strtod reports a number out of range only through errno and does not clear it on success, so
    // a value left by an earlier call would make a good number look bad.
    errno = 0;
    const double value = strtod(text.c_str(), &end);
    // An empty text needs its own test: strtod converts nothing, returns 0 and leaves `end` on the
    // terminator, which would otherwise pass as 0 seconds. The test on `*end` refuses trailing
    // characters such as the "s" in "5s", and isfinite refuses "inf" and "nan", which strtod
    // accepts as numbers.
    if (text.empty() || *end != '\0' || errno != 0 || !std::isfinite(value) || value < 0 ||
        value > kMaxSessionSeconds) {
        return false;
    }
    out = value;
    return true;
}

// Reads a whole string as a decimal count, with the same contract as ParseSeconds: `out` changes
// only on success. A number too large for unsigned long long sets errno and is refused instead of
// being clamped to the largest value.
bool ParseCount(const std::string& text, uint64_t& out) {
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = strtoull(text.c_str(), &end, 10);
    // The minus sign is tested by hand because strtoull accepts "-1" and returns it wrapped round
    // to the largest unsigned value, without setting errno.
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
    // Only the first two colons divide the entry; later ones belong to the address, which lets an
    // IPv6 address through unsplit.
    const size_t second = entry.find(':', first + 1);
    uint64_t port = 0;
    // The order of these tests matters: the second colon must be known to exist before its
    // position is used to cut out the port, and `port` is compared only once ParseCount has filled
    // it. An empty port, as in "host::addr", fails in ParseCount.
    return second != std::string::npos && second + 1 < entry.size() &&
           ParseCount(entry.substr(first + 1, second - first - 1), port) && port >= 1 &&
           port <= 65535;
}

// CLI11 takes every value as text; these turn it into the session's fields
// and say "" when it fits, else why not, so that every bad value reads the
// same way whatever its option.
using ValueCheck = std::function<std::string(const std::string&)>;

// The returned function keeps a reference to the field and runs later, inside app.parse, so the
// field must outlive the parse. That holds here because the fields belong to the Options object
// that the caller of ParseOptions owns.
ValueCheck Seconds(double& field, bool positive = false) {
    return [&field, positive](const std::string& text) -> std::string {
        // With `positive` set, "0" is parsed and stored first and refused afterwards, so the field
        // may already have changed when the reason is returned. The parse then ends in a usage
        // error.
        if (!ParseSeconds(text, field) || (positive && field <= 0)) {
            return "bad value '" + text + "'";
        }
        return "";
    };
}

// Parses into a local and copies it only when it lies within the limits, both ends included: "1"
// and "3600" fit, while "0.5" is refused with the range in the message.
ValueCheck BufferTarget(double& field) {
    return [&field](const std::string& text) -> std::string {
        double value = 0;
        if (!ParseSeconds(text, value) || value < kMinBufferTargetSec ||
            value > kMaxBufferTargetSec) {
            // The casts to int keep the message short, since std::to_string of a double would
            // print 1.000000. They suit limits that are whole numbers; a fractional limit would be
            // shown cut off.
            return "bad value '" + text + "' (from " + std::to_string(int(kMinBufferTargetSec)) +
                   " to " + std::to_string(int(kMaxBufferTargetSec)) + " s)";
        }
        field = value;
        return "";
    };
}

// Accepts 0, unlike Bytes, because an option such as --speed-limit gives it a meaning of its own
// (never abort).
ValueCheck Count(uint64_t& field) {
    return [&field](const std::string& text) -> std::string {
        return ParseCount(text, field) ? "" : "bad value '" + text + "'";
    };
}

// A size limit of 0 would refuse any body with content, so it counts as a bad value here.
ValueCheck Bytes(uint64_t& field) {
    return [&field](const std::string& text) -> std::string {
        return ParseCount(text, field) && field > 0 ? "" : "bad value '" + text + "'";
    };
}

ValueCheck Parallel(int& field) {
    return [&field](const std::string& text) -> std::string {
        uint64_t count = 0;
        // The range is tested on the 64-bit count, before the cast to int. Cast first, 4294967297
        // would typically become 1 and pass; tested first, it is refused like 65.
        if (!ParseCount(text, count) || count < 1 || count > kMaxParallel) {
            return "bad value '" + text + "'";
        }
        field = static_cast<int>(count);
        return "";
    };
}

ValueCheck Retries(int& field) {
    return [&field](const std::string& text) -> std::string {
        uint64_t count = 0;
        // The count is unsigned, so only the upper end needs a test, and 0 passes as "do not
        // retry".
        if (!ParseCount(text, count) || count > kMaxRetries) {
            return "bad value '" + text + "'";
        }
        field = static_cast<int>(count);
        return "";
    };
}

// Refuses an explicitly empty value, as in --lang=, since an empty field is how an option not
// given looks to later code: ParseOptions itself tests representationId that way.
ValueCheck NonEmpty(std::string& field) {
    return [&field](const std::string& text) -> std::string {
        field = text;
        return text.empty() ? "bad value '" + text + "'" : "";
    };
}

ValueCheck Resolve(std::vector<std::string>& field) {
    return [&field](const std::string& text) -> std::string {
        // Appends instead of assigning, so repeated --resolve options add up in the order given.
        // The entry is stored before it is checked, and a bad one then ends the parse with an
        // error.
        field.push_back(text);
        return ValidResolve(text) ? "" : "bad value '" + text + "'";
    };
}

// The options a command line may name. CLI11 checks each option it is told
// of against all it knows, so declaring the program's forty options costs a
// run against a single URL more than the rest of its parsing. An option the
// command line does not name takes no part in the parse (whether a token is
// an option depends on its shape alone), so leaving it out changes nothing;
// declaring one too many does no harm either.
class Declared {
  public:
    // Starts at 1 to leave out the program's name. Option values and the URL are kept among the
    // tokens as well; at worst one of them causes an option to be declared that was not needed.
    Declared(int argc, char** argv, Declare declare) : m_all(declare == Declare::kAll) {
        for (int i = 1; i < argc; ++i) {
            m_tokens.emplace_back(argv[i]);
        }
    }

    // Whether one of `names` ("-Z,--parallel"; a "{default}" after a name is
    // not part of it) is "--name" or "--name=..." in a token, or for a
    // one-letter name a letter of a token that starts with one '-'.
    bool MayName(const std::string& names) const {
        if (m_all) {
            return true;
        }
        size_t begin = 0;
        while (begin < names.size()) {
            size_t end = names.find(',', begin);
            end = end == std::string::npos ? names.size() : end;
            // Cuts the name at the comma or at a "{" before it. In "--no-progress{false}" the
            // brace is at 13, which gives "--no-progress". Where there is no brace, find returns
            // npos, the largest size_t, and min falls back to `end`.
            const std::string name =
                names.substr(begin, std::min(end, names.find('{', begin)) - begin);
            for (const std::string& token : m_tokens) {
                if (Names(token, name)) {
                    return true;
                }
            }
            // Steps over the comma. After the last name this goes one past the end of the string,
            // which ends the loop.
            begin = end + 1;
        }
        return false;
    }

  private:
    // Errs towards a match for one-letter names: the value in "-AZoo" also counts as naming -Z,
    // which only declares one option more. A miss would be worse, because CLI11 would then reject
    // a valid option as unknown.
    static bool Names(const std::string& token, const std::string& name) {
        if (name.size() == 2 && name[0] == '-') {  // "-Z": also in "-Z8" and "-qZ"
            return token.size() >= 2 && token[0] == '-' && token[1] != '-' &&
                   token.find(name[1], 1) != std::string::npos;
        }
        // The character after the name decides between an option and a longer word: "--stall=5"
        // matches "--stall", but "--paced" does not match "--pace". It is read only after the
        // prefix has matched, so the index cannot lie beyond the token's end.
        return token.compare(0, name.size(), name) == 0 &&
               (token.size() == name.size() || token[name.size()] == '=');
    }

    // Set for Declare::kAll, in which case the tokens are not consulted and the full set of
    // options is declared.
    bool m_all;
    std::vector<std::string> m_tokens;
};

// An option with one value, repeatable where the field is a list; the last
// of a repeated single-valued option wins, as in curl.
void AddValue(CLI::App& app, const Declared& declared, const std::string& names, ValueCheck check) {
    if (!declared.MayName(names)) {
        return;
    }
    // Registered as a list even for single-valued options, so that each occurrence reaches the
    // check in order. With "--stall 5 --stall 8" the field is set to 5 and then to 8, while
    // "--stall x --stall 8" still fails on the first value.
    app.add_option_function<std::vector<std::string>>(
           names,
           [check, names](const std::vector<std::string>& values) {
               for (const std::string& value : values) {
                   const std::string why = check(value);
                   if (!why.empty()) {
                       // The name shown is the one after the last comma, so "-Z,--parallel" is
                       // reported as --parallel. Without a comma, rfind returns npos, adding 1
                       // wraps it to 0, and the whole string is used.
                       throw CLI::ValidationError(why + " for " +
                                                  names.substr(names.rfind(',') + 1));
                   }
               }
           })
        ->expected(1)
        ->allow_extra_args(false)  // a list option would take the URL after its value too
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

void AddFlag(CLI::App& app, const Declared& declared, const std::string& names, bool& field) {
    if (declared.MayName(names)) {
        app.add_flag(names, field);
    }
}

// Binds options to fields by reference, so `options`, `help` and `version` must stay alive until
// the parse is over. `on` is needed only during this call. An option given here but missing from
// Usage would work without being listed, so the two are to be changed together.
void AddOptions(CLI::App& app, const Declared& on, Options& options, bool& help, bool& version) {
    SessionOptions& session = options.session;
    // Called without a name, this removes CLI11's built-in help flag. It has to come before the
    // next line, since registering -h and --help a second time would make CLI11 throw.
    app.set_help_flag();  // our own Usage text, not CLI11's
    AddFlag(app, on, "-h,--help", help);
    AddFlag(app, on, "-V,--version", version);
    AddFlag(app, on, "--list", session.list);
    AddValue(app, on, "--representation", NonEmpty(session.representationId));
    AddValue(app, on, "--max-bandwidth", Count(session.maxBandwidth));
    AddValue(app, on, "--text", NonEmpty(session.textLang));
    AddValue(app, on, "--lang", NonEmpty(session.audioLang));
    AddFlag(app, on, "--no-encrypted", session.noEncrypted);
    AddValue(app, on, "-Z,--parallel", Parallel(session.parallel));
    // The `true` makes 0 a bad value for this option and for --duration. The other time options
    // take 0, which --stall and --speed-time document as "never".
    AddValue(app, on, "--connect-timeout", Seconds(session.connectTimeoutSec, true));
    AddValue(app, on, "--stall", Seconds(session.stallSec));
    AddValue(app, on, "-Y,--speed-limit", Count(session.speedLimit));
    AddValue(app, on, "-y,--speed-time", Seconds(session.speedTimeSec));
    AddValue(app, on, "-m,--max-time", Seconds(session.maxTimeSec));
    AddValue(app, on, "--max-segment-bytes", Bytes(session.maxSegmentBytes));
    AddValue(app, on, "--max-manifest-bytes", Bytes(session.maxManifestBytes));
    AddFlag(app, on, "--location-trusted", session.locationTrusted);
    AddFlag(app, on, "--no-downgrade", session.noDowngrade);
    AddValue(app, on, "--duration", Seconds(session.durationSec, true));
    AddValue(app, on, "--live-start", Seconds(session.liveStartSec));
    AddValue(app, on, "--retries", Retries(session.retries));
    AddFlag(app, on, "--accept-full", session.acceptFull);
    AddFlag(app, on, "--abr", session.abr);
    AddFlag(app, on, "--pace", session.pace);
    AddValue(app, on, "--buffer-target", BufferTarget(session.bufferTargetSec));
    AddValue(app, on, "--resolve", Resolve(session.resolve));
    AddValue(app, on, "--cacert", NonEmpty(session.caFile));
    AddValue(app, on, "-A,--user-agent", NonEmpty(session.userAgent));
    AddFlag(app, on, "--show-cookie-values", session.showCookieValues);
    AddFlag(app, on, "--check", options.check);
    AddFlag(app, on, "-v,--verbose", session.verbose);
    AddFlag(app, on, "-q,--quiet", options.quiet);
    AddValue(app, on, "--json", NonEmpty(options.jsonPath));
    AddValue(app, on, "-o,--output", NonEmpty(options.outputDir));
    AddFlag(app, on, "--force", options.force);
    // The "{false}" is CLI11's notation for the value a flag stores when present, so naming
    // --no-progress sets `progress` to false instead of true.
    AddFlag(app, on, "--no-progress{false}", session.progress);
    // Declared without asking `on`, because a positional argument has no name to look for among
    // the tokens. It is optional, and an empty url afterwards means that none was given.
    app.add_option("URL", session.url);
}

// Returns the usage status so that callers can report and leave in one statement. The message can
// contain text typed by the user, so it goes through SafeText and is printed as an argument, not
// as the format.
int UsageError(const std::string& message) {
    fprintf(stderr, "stream-session: %s\n(stream-session --help lists the options)\n",
            SafeText(message).c_str());
    return kExitUsage;
}

}  // namespace

// Returns -1 when the program should go on with `options`, and otherwise the status to exit with.
// The two cannot be confused, as a finished --help or --version returns kExitOk. After an error
// `options` may be partly filled.
int ParseOptions(int argc, char** argv, Options& options, Declare declare) {
    CLI::App app("stream-session");
    bool help = false;
    bool version = false;
    AddOptions(app, Declared(argc, argv, declare), options, help, version);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ArgumentMismatch& error) {
        const std::string what = error.what();  // "--stall: 1 required TEXT missing"
        // Keeps the part before the colon, turning "--stall: 1 required TEXT missing" into
        // "--stall needs a value".
        return UsageError(what.substr(0, what.find(':')) + " needs a value");
    } catch (const CLI::ParseError& error) {
        // Receives the remaining parse failures, among them the ValidationError thrown in
        // AddValue, whose text already names the value and the option.
        return UsageError(error.what());
    }
    // Looked at only after a successful parse, so --help next to a bad value still gives the usage
    // error. When both are given, help wins over --version.
    if (help) {
        Usage(stdout);
        return kExitOk;
    }
    if (version) {
        printf("%s\n", VersionText().c_str());
        return kExitOk;
    }
    // The conflicts are tested on the filled fields, not while parsing, so the result is the same
    // whichever of the two options came first.
    if (options.session.abr && !options.session.representationId.empty()) {
        return UsageError("--abr chooses the representations itself; --representation fixes one");
    }
    if (options.check && !options.session.url.empty()) {
        return UsageError("--check needs the embedded origin (no URL)");
    }
    if (options.quiet && options.session.verbose) {
        return UsageError("--quiet and --verbose cannot go together");
    }
    return -1;
}
