// The command line: values land in their fields, and a parser told of only
// the options a command line names parses it as one told of all of them.
#include "CommandLine.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// Command lines are parsed and the outcome flattened to an exit code and one string, so that two
// parses compare with a single equality. Parse turns a list of words into the argv that
// ParseOptions reads, and Fields prints the resulting Options. One test compares a parse with
// Options filled in by hand, the other compares the kNamed and kAll ways of declaring options over
// many lines. An option whose field is not printed by Fields goes unchecked in both.
struct Parsed {
    // -1 for a line that parsed and lets the program go on, as the first test asserts.
    int code;
    std::string fields;  // every field an option sets
};

// The bars keep neighbouring values apart: without them 1 then 23 would print the same as 12 then
// 3.
std::string Fields(const Options& options) {
    const SessionOptions& s = options.session;
    std::ostringstream out;
    out << s.url << '|' << s.maxBandwidth << '|' << s.representationId << '|' << s.textLang << '|'
        << s.audioLang << '|' << s.noEncrypted << s.list << s.acceptFull << s.showCookieValues
        << s.verbose << s.progress << s.abr << s.pace << s.locationTrusted << s.noDowngrade << '|'
        << s.parallel << '|' << s.connectTimeoutSec << '|' << s.stallSec << '|' << s.maxTimeSec
        << '|' << s.bufferTargetSec << '|' << s.durationSec << '|' << s.liveStartSec << '|'
        << s.retries << '|' << s.speedLimit << '|' << s.speedTimeSec << '|' << s.maxSegmentBytes
        << '|' << s.maxManifestBytes << '|' << s.userAgent << '|' << s.caFile << '|';
    // Ending each entry keeps the split visible, so two entries never print like one joined entry.
    for (const std::string& entry : s.resolve) {
        out << entry << ';';
    }
    out << '|' << options.check << options.quiet << options.force << '|' << options.jsonPath << '|'
        << options.outputDir;
    return out.str();
}

// The words are taken by value, since the program name is added and argv points into these very
// strings.
Parsed Parse(std::vector<std::string> args, Declare declare = Declare::kNamed) {
    // Must come before the pointers are taken, as inserting moves the strings.
    args.insert(args.begin(), "stream-session");
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(&arg[0]);
    }
    // argv ends in a null pointer as it does for main, but the count passed on leaves it out.
    argv.push_back(nullptr);
    Options options;
    const int code = ParseOptions(static_cast<int>(args.size()), argv.data(), options, declare);
    return {code, Fields(options)};
}

TEST(CommandLine, ValuesLandInTheirFields) {
    // Mixes the ways to give a value: attached (-Z8), after "=", as the next word, and after a
    // flag in a cluster (-qA agent). --resolve is repeated and must gather its values in order.
    const Parsed parsed = Parse({"-Z8", "--stall=5", "-m", "7", "--no-progress", "--resolve",
                                 "a:1:b", "--resolve=c:2:d", "-qA", "agent", "http://h/m.mpd"});
    ASSERT_EQ(parsed.code, -1);
    // Starts from the defaults, so a field the line does not name must keep its own.
    Options expected;
    expected.session.url = "http://h/m.mpd";
    expected.session.parallel = 8;
    expected.session.stallSec = 5;
    expected.session.maxTimeSec = 7;
    expected.session.progress = false;
    expected.session.resolve = {"a:1:b", "c:2:d"};
    expected.session.userAgent = "agent";
    expected.quiet = true;
    EXPECT_EQ(parsed.fields, Fields(expected));
}

TEST(CommandLine, DeclaringOnlyTheNamedOptionsParsesAlike) {
    // Lines that fail belong here too: the test asks only that both ways agree, in code and in
    // fields.
    const std::vector<std::vector<std::string>> lines = {
        {},
        {"http://h/m.mpd"},
        {"-Z", "3", "-y", "4", "-Y", "10", "u"},
        {"-qZ4", "u"},
        {"-vZ", "4", "u"},
        {"--stall"},
        {"-A", "--quiet", "u"},  // an option where a value belongs
        {"--user-agent=--quiet", "-m", "-q", "u"},
        {"--pace-x", "u"},  // an option's name as the start of another
        {"--quietly", "u"},
        {"-X", "u"},
        {"--", "-q"},
        {"-vq", "u"},
        {"--abr", "--representation", "v1", "u"},
        {"--check", "u"},
        {"--check", "--no-progress", "-v"},
        {"-y", "-5", "u"},
        {"--json", "-", "-o", "dir", "--force", "u"},
        {"--max-bandwidth", "100", "--lang=en", "--text", "fr", "--no-encrypted", "--list", "u"},
        {"--connect-timeout", "0", "u"},
        {"--buffer-target", "2", "--pace", "--abr", "--duration", "9", "--live-start=1", "u"},
        {"--retries", "3", "--accept-full", "--location-trusted", "--no-downgrade", "u"},
        {"--max-segment-bytes", "1", "--max-manifest-bytes=0", "u"},
        {"--cacert", "ca.pem", "--show-cookie-values", "--resolve", "bad", "u"},
        {"u1", "u2"},
        {"-V"},
        {"--help", "--stall"},
    };
    for (const std::vector<std::string>& line : lines) {
        std::string shown;
        for (const std::string& arg : line) {
            shown += arg + " ";
        }
        const Parsed named = Parse(line);
        const Parsed all = Parse(line, Declare::kAll);
        EXPECT_EQ(named.code, all.code) << shown;
        EXPECT_EQ(named.fields, all.fields) << shown;
    }
}

}  // namespace
