// What --output and --json keep of a session: file names that stay inside
// the directory whatever ids a document gives, files kept only for exchanges
// that succeeded, a full disk reported once, and a report that scripts can
// read with its secrets masked.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "JsonReport.h"
#include "SessionFiles.h"

namespace fs = std::filesystem;

namespace {

// A fresh directory that lives as long as the object. Tests declare it first, so it is destroyed
// last, after the writer or report that uses it.
class TempDir {
  public:
    TempDir() {
        // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to
        // a literal.
        char pattern[] = "/tmp/stream-session-output-XXXXXX";
        m_path = mkdtemp(pattern);
    }
    ~TempDir() {
        // The error_code overload reports a failed removal here instead of throwing out of the
        // destructor.
        std::error_code code;
        fs::remove_all(m_path, code);
    }
    const std::string& path() const { return m_path; }

  private:
    std::string m_path;
};

// The query carries a token on purpose: file names must take their extension from before the '?',
// and the JSON report must not show "abc".
Exchange SegmentExchange(const std::string& set, const std::string& rep, uint64_t number) {
    Exchange exchange;
    exchange.url = "http://cdn.example/v/chunk-" + std::to_string(number) + ".m4s?token=abc";
    exchange.outcome.kind = "segment";
    exchange.outcome.setId = set;
    exchange.outcome.representationId = rep;
    exchange.outcome.number = number;
    return exchange;
}

// Feeds one exchange through the writer as the HTTP client would.
void Fetch(SessionFiles& files, Exchange& exchange, const std::string& body, bool ok) {
    files.OnStart(exchange);
    files.OnBodyKept(exchange, body.data(), body.size());
    // The outcome is settled only after the body has been passed on, and before OnFinished, which
    // is where the writer learns whether to keep the file.
    exchange.outcome.ok = ok;
    files.OnFinished(exchange);
}

// A file that cannot be opened reads as an empty string, so a comparison with expected content
// fails for a missing file too.
std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every path lies inside DIR: no component a document can name leaves it.
bool Inside(const std::string& relative) {
    // Normalizing works on the text alone: "a/../../x" becomes "../x", so a climb hidden in the
    // middle shows up as the first component. The empty check must come before begin() is
    // dereferenced.
    const fs::path path = fs::path(relative).lexically_normal();
    return !path.is_absolute() && !relative.empty() && *path.begin() != "..";
}

}  // namespace

// Each id is cleaned by itself and the two are joined with '_'. A slash, space or control byte
// becomes '_', and so does a leading dot, so ".." turns into "_." and can no longer climb. Dots
// further in stay, as in "en_.._.._..", harmless once no slash separates them. An empty id becomes
// "_", which makes "___" for two.
TEST(SessionFiles, NamesStayInsideTheDirectoryWhateverTheIds) {
    struct Row {
        std::string set, rep, folder;
    } const rows[] = {
        {"video", "1", "video_1"},
        {"../../x", "..", "_._.._x__."},
        {"/etc", "passwd", "_etc_passwd"},
        {"", "", "___"},
        {".hidden", "a b\x1b", "_hidden_a_b_"},
        {"audio", "en/../../..", "audio_en_.._.._.."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.set + " / " + row.rep);
        Exchange exchange = SegmentExchange(row.set, row.rep, 7);
        const std::string relative = SessionFiles::RelativePath(exchange.outcome, exchange.url, 0);
        // The number is padded to 20 digits, the width of the largest uint64_t.
        EXPECT_EQ(relative, row.folder + "/segment-00000000000000000007.m4s");
        EXPECT_TRUE(Inside(relative)) << relative;
    }
}

TEST(SessionFiles, NameOrderIsPlayOrder) {
    Exchange init = SegmentExchange("video", "1", 0);
    init.outcome.kind = "init";
    init.url = "http://cdn.example/v/init.mp4";
    std::vector<std::string> names = {SessionFiles::RelativePath(init.outcome, init.url, 0)};
    // Without padding, 10 would sort before 9. The largest value proves that the width is enough,
    // and "init" sorts before "segment" by its first letter.
    for (const uint64_t number : {9ULL, 10ULL, 18446744073709551615ULL}) {
        Exchange segment = SegmentExchange("video", "1", number);
        names.push_back(SessionFiles::RelativePath(segment.outcome, segment.url, 0));
    }
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, names);
    EXPECT_EQ(names[0], "video_1/init.mp4");

    Exchange manifest;
    manifest.outcome.kind = "manifest";
    manifest.url = "http://cdn.example/live.mpd";
    // The last argument numbers the manifests, which have no segment number of their own; the
    // segment names above show no trace of it.
    EXPECT_EQ(SessionFiles::RelativePath(manifest.outcome, manifest.url, 2), "manifest-002.mpd");
}

TEST(SessionFiles, RefusesADirectoryItCannotUse) {
    TempDir dir;
    std::ofstream(fs::path(dir.path()) / "old") << "x";
    Transcript transcript(nullptr);
    SessionFiles files(transcript);
    std::string error;
    // The flag decides whether a directory that already holds files is accepted. It does not help
    // when the path is a regular file, as the third call shows.
    EXPECT_FALSE(files.Open(dir.path(), false, error));
    EXPECT_NE(error.find("not empty"), std::string::npos) << error;
    EXPECT_TRUE(files.Open(dir.path(), true, error)) << error;
    EXPECT_FALSE(files.Open(dir.path() + "/old", true, error));
    EXPECT_NE(error.find("not a directory"), std::string::npos) << error;
}

TEST(SessionFiles, KeepsOnlyWhatSucceeded) {
    TempDir dir;
    Transcript transcript(nullptr);
    SessionFiles files(transcript);
    std::string error;
    ASSERT_TRUE(files.Open(dir.path() + "/out", false, error)) << error;
    Exchange good = SegmentExchange("video", "1", 1);
    Exchange cut = SegmentExchange("video", "1", 2);
    Fetch(files, good, "moof-mdat", true);
    Fetch(files, cut, "moo", false);
    const fs::path folder = fs::path(dir.path()) / "out" / "video_1";
    EXPECT_EQ(Read(folder / "segment-00000000000000000001.m4s"), "moof-mdat");
    // Exactly one entry means that the cut transfer left neither a partial nor a temporary file.
    // Such a failure is the transfer's and not the disk's, so the output still counts as complete.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    EXPECT_FALSE(files.Incomplete());
}

// A file size limit stands in for a full disk: writes fail with EFBIG.
TEST(SessionFiles, AFullDiskIsSaidOnceAndSavingStops) {
    TempDir dir;
    Transcript transcript(nullptr);
    SessionFiles files(transcript);
    std::string error;
    ASSERT_TRUE(files.Open(dir.path(), false, error)) << error;
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    // By default SIGXFSZ kills the process at the limit; ignored, it lets the write return EFBIG.
    const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered, so that it can be raised again afterwards. It applies to the
    // whole process, hence the restore before anything is checked.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // Each body is 64 KiB against a limit of 4096 bytes. Three of them would give three messages
    // if saving did not stop after the first failure.
    for (uint64_t number = 1; number <= 3; ++number) {
        Exchange exchange = SegmentExchange("video", "1", number);
        Fetch(files, exchange, std::string(64 * 1024, 'm'), true);
    }
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);
    EXPECT_TRUE(files.Incomplete());
    size_t said = 0;
    for (const std::string& line : transcript.Lines()) {
        said += line.find("* output: cannot save") == 0 ? 1 : 0;
    }
    EXPECT_EQ(said, 1u);
    // The directory made for the first segment stays, but its unfinished file is gone.
    EXPECT_TRUE(fs::is_empty(fs::path(dir.path()) / "video_1"));
}

// The requests come from the OnStart, OnBody and OnFinished calls, while the segments come from
// the session's fetches, so the same exchange is given to both. The two URLs carry different
// tokens, "abc" and "secret", to check the masking in each place.
TEST(JsonReport, TheDocumentHoldsEveryRequestWithItsSecretsMasked) {
    TempDir dir;
    JsonReport report;
    std::string error;
    ASSERT_TRUE(report.Open(dir.path() + "/r.json", error)) << error;
    report.Begin();
    Exchange exchange = SegmentExchange("video", "1", 3);
    // The report's id is the label without its brackets and trailing space: "[4] " becomes "4".
    exchange.label = "[4] ";
    exchange.range = ByteRange{0, 99};
    report.OnStart(exchange);
    report.OnBody(exchange, 100);
    exchange.outcome.ok = true;
    exchange.outcome.status = 206;
    exchange.outcome.bytes = 100;
    // The report does not set the finish time in this test; it is filled in before OnFinished.
    exchange.finished = JsonReport::Clock::now();
    report.OnFinished(exchange);

    SessionOptions options;
    options.url = "http://cdn.example/m.mpd?token=secret";
    options.speedLimit = 2000;
    options.maxSegmentBytes = 5000000;
    options.noDowngrade = true;
    options.durationSec = 12.5;
    options.retries = 4;
    options.audioLang = "fr";
    options.noEncrypted = true;
    options.abr = true;
    SessionReport session;
    session.fetches.push_back(exchange.outcome);
    ASSERT_TRUE(report.Write(options, session, error)) << error;
    const auto document = nlohmann::json::parse(Read(fs::path(dir.path()) / "r.json"));
    EXPECT_EQ(document["schemaVersion"], kReportSchemaVersion);
    ASSERT_EQ(document["requests"].size(), 1u);
    const auto& request = document["requests"][0];
    EXPECT_EQ(request["id"], "4");
    EXPECT_EQ(request["range"], "0-99");
    EXPECT_EQ(request["status"], 206);
    EXPECT_LE(request["start"].get<double>(), request["firstByte"].get<double>());
    EXPECT_EQ(request["url"].get<std::string>().find("abc"), std::string::npos);
    const auto& given = document["options"];
    EXPECT_EQ(given["url"].get<std::string>().find("secret"), std::string::npos);
    EXPECT_EQ(given["speedLimit"], 2000);
    // speedTime was not set above, so this is the default. The same goes for maxManifestBytes,
    // locationTrusted, text and bufferTarget, while an unset liveStart is written as null.
    EXPECT_EQ(given["speedTime"], 20.0);
    EXPECT_EQ(given["maxSegmentBytes"], 5000000);
    EXPECT_EQ(given["maxManifestBytes"], uint64_t{64} << 20);
    EXPECT_EQ(given["noDowngrade"], true);
    EXPECT_EQ(given["locationTrusted"], false);
    EXPECT_EQ(given["duration"], 12.5);
    EXPECT_TRUE(given["liveStart"].is_null());
    EXPECT_EQ(given["retries"], 4);
    EXPECT_EQ(given["lang"], "fr");
    EXPECT_EQ(given["text"], "");
    EXPECT_EQ(given["noEncrypted"], true);
    EXPECT_EQ(given["abr"], true);
    EXPECT_EQ(given["bufferTarget"], 30.0);
    // The User-Agent the requests carried, not the empty option meaning "the default".
    EXPECT_EQ(given["userAgent"], DefaultUserAgent());
    EXPECT_EQ(document["segments"][0]["number"], 3);
}

// The player's account: what each segment found on arrival, its events and
// its figures, with "never" and "nothing measured" as null.
TEST(JsonReport, TheDocumentHoldsThePlayersAccount) {
    // Document returns the JSON as text, so no file has to be opened here.
    JsonReport report;
    report.Begin();
    SessionReport session;
    FetchOutcome arrived = SegmentExchange("video", "1", 3).outcome;
    arrived.ok = true;
    arrived.bandwidth = 700000;
    arrived.arrivalSec = 1.5;
    arrived.bufferSec = 6.25;
    arrived.estimateBps = 1.8e6;
    // Its arrival and estimate are left untouched, and must come out as null rather than as a
    // number a script could take for a measurement.
    FetchOutcome never = SegmentExchange("video", "1", 4).outcome;
    session.fetches = {arrived, never};
    PlayerEvent change;
    change.kind = "switch";
    change.wallSec = 0.3;
    change.set = "video";
    change.fromBandwidth = 250000;
    change.toBandwidth = 700000;
    change.reason = "throughput estimate";
    PlayerEvent stall;
    stall.kind = "stall";
    stall.wallSec = 9;
    stall.lengthSec = 1.25;
    session.events = {change, stall};
    session.playback.startupDelaySec = 0.3;
    session.playback.stalls = 1;
    session.playback.adaptation.push_back(AdaptationFigures{"video", 1, 0, 0, 670000, {}});
    const auto document = nlohmann::json::parse(report.Document(SessionOptions(), session));
    const auto& segments = document["segments"];
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[0]["bandwidth"], 700000);
    EXPECT_EQ(segments[0]["arrival"], 1.5);
    EXPECT_EQ(segments[0]["buffer"], 6.25);
    EXPECT_EQ(segments[0]["estimate"], 1.8e6);
    EXPECT_TRUE(segments[1]["arrival"].is_null());
    EXPECT_TRUE(segments[1]["estimate"].is_null());
    ASSERT_EQ(document["events"].size(), 2u);
    EXPECT_EQ(document["events"][0]["type"], "switch");
    EXPECT_EQ(document["events"][0]["to"], 700000);
    EXPECT_EQ(document["events"][1]["length"], 1.25);
    const auto& playback = document["summary"]["playback"];
    EXPECT_EQ(playback["startupDelay"], 0.3);
    EXPECT_EQ(playback["stalls"], 1);
    EXPECT_EQ(playback["adaptation"][0]["timeWeightedBitrate"], 670000.0);
}

// Opening already reports the bad path, before any session has run, and the message names the
// path.
TEST(JsonReport, APathThatCannotBeWrittenFailsAtOnce) {
    JsonReport report;
    std::string error;
    EXPECT_FALSE(report.Open("/nonexistent-dir/r.json", error));
    EXPECT_NE(error.find("/nonexistent-dir/r.json: "), std::string::npos) << error;
}
