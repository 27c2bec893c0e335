// MPDs in the shapes packagers write: attributes split over lines and tabs,
// templates with widths, timelines with repeats, lists of byte ranges, one
// file with an index, several periods and a live window.

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

#include "Presentation.h"

namespace {

// Small MPDs are parsed from text and the resulting Presentation is checked: URLs, times, numbers,
// byte ranges, track choice and refusals. Wrap puts Periods inside an MPD element, ParseOk parses
// it as of a given time and expects success, and Rep reaches one Representation in the result.
// Static documents get 10 s by default, and live ones replace that with attributes of their own
// and are read at an offset from kAst, their availability start. Refusals call ParseManifest
// directly, because a fault inside one Representation is recorded there and leaves the manifest
// itself readable.
constexpr char kUrl[] = "http://origin.test/vod/show/manifest.mpd";
constexpr double kAst = 1767225600;  // 2026-01-01T00:00:00Z

// A failed parse is reported with its message but does not stop the test, since a function
// returning a value cannot use ASSERT. `now` matters only to live documents, so static ones leave
// it at 0.
Presentation ParseOk(const std::string& mpd, double now = 0) {
    Presentation p;
    ManifestResult r = ParseManifest(mpd, kUrl, now, p);
    EXPECT_TRUE(r.ok()) << r.message;
    return p;
}

// The arguments run set, Representation, Period, with the Period last because most documents have
// one. A missing element throws from at() and fails the test instead of reading past the end. The
// reference points into `p`, which has to outlive it.
const Representation& Rep(const Presentation& p, size_t set, size_t rep = 0, size_t period = 0) {
    return p.periods.at(period).sets.at(set).representations.at(rep);
}

// Passing `mpdAttributes` replaces the default 10 s duration instead of adding to it, which is how
// the live tests get a presentation without an end.
std::string Wrap(const std::string& periods,
                 const std::string& mpdAttributes = R"(mediaPresentationDuration="PT10S")") {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" " +
           mpdAttributes + ">\n" + periods + "</MPD>\n";
}

// Both sets come to five segments over 10 s: 25600 / 12800 and 96000 / 48000 are each 2 s. The
// line breaks and tabs between attributes are part of the test, so reformatting the raw string
// would weaken it.
TEST(Dash, NumberTemplateAsWrittenByAMuxerWithAttributesOnTheirOwnLines) {
    Presentation p = ParseOk(Wrap(R"(<Period id="0" start="PT0.0S">
  <AdaptationSet id="0" contentType="video" segmentAlignment="true">
    <Representation id="0" mimeType="video/mp4" codecs="avc1.64001f"
	bandwidth="800000"
	width="640"	height="360">
      <SegmentTemplate timescale="12800"
		initialization="init-stream$RepresentationID$.m4s"
		media="chunk-stream$RepresentationID$-$Number%05d$.m4s"
		startNumber="1" duration="25600"/>
    </Representation>
  </AdaptationSet>
  <AdaptationSet id="1" contentType="audio" lang="en">
    <Representation id="1" mimeType="audio/mp4" codecs="mp4a.40.2" bandwidth="96000">
      <SegmentTemplate timescale="48000" initialization="a/init.mp4" media="a/$Number$.m4s"
        duration="96000" startNumber="0"/>
    </Representation>
  </AdaptationSet>
</Period>)"));
    ASSERT_EQ(p.periods.size(), 1u);
    EXPECT_FALSE(p.live);
    EXPECT_DOUBLE_EQ(p.durationSec, 10);
    const Representation& video = Rep(p, 0);
    EXPECT_EQ(video.addressing, Addressing::TemplateNumber);
    EXPECT_EQ(video.width, 640);
    EXPECT_EQ(video.height, 360);
    EXPECT_EQ(video.bandwidth, 800000u);
    EXPECT_EQ(video.timescale, 12800u);
    ASSERT_TRUE(video.init);
    EXPECT_EQ(video.init->url, "http://origin.test/vod/show/init-stream0.m4s");
    // 10 s in slots of 2 s.
    ASSERT_EQ(video.segments.size(), 5u);
    // %05d pads the number to five digits, counting from startNumber 1.
    EXPECT_EQ(video.segments[0].media.url, "http://origin.test/vod/show/chunk-stream0-00001.m4s");
    EXPECT_EQ(video.segments[4].media.url, "http://origin.test/vod/show/chunk-stream0-00005.m4s");
    // Times stay in timescale units: 4 x 25600 = 102400, which is 8 s at 12800.
    EXPECT_EQ(video.segments[4].time, 4 * 25600u);
    EXPECT_EQ(video.segments[4].duration, 25600u);
    EXPECT_FALSE(video.segments[0].media.range);
    const Representation& audio = Rep(p, 1);
    EXPECT_EQ(p.periods[0].sets[1].contentType, "audio");
    EXPECT_EQ(p.periods[0].sets[1].lang, "en");
    ASSERT_EQ(audio.segments.size(), 5u);
    // startNumber 0 is kept as given and not taken for an absent one, which would count from 1.
    EXPECT_EQ(audio.segments[0].number, 0u);
    EXPECT_EQ(audio.segments[0].media.url, "http://origin.test/vod/show/a/0.m4s");
}

TEST(Dash, TemplateIdentifiers) {
    // A doubled dollar is a literal one, so "cost$$$Number$$$" reads as "$$", "$Number$", "$$" and
    // gives "cost$7$". A width pads but never cuts: %08d turns 42000 into 00042000 and %01d leaves
    // 7 alone. The "&amp;" is undone by the XML reader before the template is looked at.
    const struct {
        const char* media;
        const char* expected;
    } rows[] = {
        {"$RepresentationID$/$Number$.m4s", "v1/7.m4s"},
        {"s_$Number%03d$.m4s", "s_007.m4s"},
        {"s_$Number%01d$.m4s", "s_7.m4s"},
        {"$Bandwidth$/$Time$.m4s", "500000/42000.m4s"},
        {"cost$$$Number$$$.m4s", "cost$7$.m4s"},
        {"a&amp;b-$Time%08d$", "a&b-00042000"},
    };
    for (const auto& row : rows) {
        std::string mpd = Wrap(std::string(R"(<Period><AdaptationSet>
  <Representation id="v1" bandwidth="500000"><SegmentTemplate timescale="1000" startNumber="7"
    media=")") + row.media + R"("><SegmentTimeline><S t="42000" d="2000"/></SegmentTimeline>
  </SegmentTemplate></Representation></AdaptationSet></Period>)");
        Presentation p = ParseOk(mpd);
        // An S without @r is a single segment, so each row makes exactly one URL to compare.
        ASSERT_EQ(Rep(p, 0).segments.size(), 1u) << row.media;
        EXPECT_EQ(Rep(p, 0).segments[0].media.url,
                  std::string("http://origin.test/vod/show/") + row.expected)
            << row.media;
    }
}

// The first S gives two segments from its repeat, the second has no @t and goes on where they
// ended, at 9000, and the third repeats until the Period ends. That end, in timeline units, is the
// offset plus the duration: 5000 + 10 x 1000.
TEST(Dash, TimelineWithTimeRepeatsGapsAndOffset) {
    Presentation p = ParseOk(Wrap(R"(<Period duration="PT10S"><AdaptationSet>
  <SegmentTemplate timescale="1000" presentationTimeOffset="5000" media="t$Time$.m4s">
    <SegmentTimeline>
      <S t="5000" d="2000" r="1"/>
      <S d="1000"/>
      <S t="10000" d="1500" r="-1"/>
    </SegmentTimeline>
  </SegmentTemplate>
  <Representation id="a" bandwidth="1"/></AdaptationSet></Period>)"));
    const Representation& rep = Rep(p, 0);
    EXPECT_EQ(rep.addressing, Addressing::TemplateTimeline);
    // 5000, 7000, 9000 and then 1.5 s slots from 10000 to the period end at 15000.
    const uint64_t times[] = {5000, 7000, 9000, 10000, 11500, 13000, 14500};
    ASSERT_EQ(rep.segments.size(), std::size(times));
    for (size_t i = 0; i < std::size(times); ++i) {
        EXPECT_EQ(rep.segments[i].media.url,
                  "http://origin.test/vod/show/t" + std::to_string(times[i]) + ".m4s");
        // The URL keeps the time as written in the timeline, while `time` is counted from the
        // Period's start: the third segment is t9000 in its URL and 4000 here.
        EXPECT_EQ(rep.segments[i].time, times[i] - 5000) << i;
        // No startNumber is given, so numbers count from 1, and they run on across S elements.
        EXPECT_EQ(rep.segments[i].number, i + 1);
    }
    EXPECT_EQ(rep.segments[2].duration, 1000u);
}

// The repeat puts segments at 0 and 10, the latter ending at 20, so a start at 19 overlaps by one
// unit. That is accepted, because 19 still lies after the start of the segment before. A start
// that falls before that one is refused, as the S@t="115" row in RefusalsNameWhatWasRefused shows.
TEST(Dash, TimelineStartInsideThePreviousSegmentIsKept) {
    Presentation p = ParseOk(Wrap(R"(<Period><AdaptationSet>
  <SegmentTemplate media="t$Time$.m4s"><SegmentTimeline>
    <S t="0" d="10" r="1"/><S t="19" d="10"/>
  </SegmentTimeline></SegmentTemplate>
  <Representation id="a" bandwidth="1"/></AdaptationSet></Period>)"));
    const Representation& rep = Rep(p, 0);
    ASSERT_EQ(rep.segments.size(), 3u);
    EXPECT_EQ(rep.segments[1].time, 10u);
    EXPECT_EQ(rep.segments[2].time, 19u);
}

TEST(Dash, BaseUrlAtEveryLevelAndSeveralPeriods) {
    // Each BaseURL is resolved against the one above it: root/ and p1/ give root/p1/, then
    // "../video/" with its blanks trimmed steps back to root/video/, and r1/ goes below that. In
    // the second Period, "//other.test/p2/" takes only the scheme from above, and a media path
    // starting with a slash drops p2/ too.
    Presentation p = ParseOk(Wrap(R"(<BaseURL>http://cdn.test/root/</BaseURL>
<Period id="p1" duration="PT4S"><BaseURL>p1/</BaseURL>
  <AdaptationSet><BaseURL> ../video/ </BaseURL>
    <SegmentTemplate timescale="1" duration="2" media="$Number$.m4s" initialization="init.mp4"/>
    <Representation id="r" bandwidth="1"><BaseURL>r1/</BaseURL></Representation>
  </AdaptationSet>
</Period>
<Period id="p2"><BaseURL>//other.test/p2/</BaseURL>
  <AdaptationSet><Representation id="r" bandwidth="1">
    <SegmentTemplate timescale="1" duration="3" media="/abs/$Number$.m4s"/>
  </Representation></AdaptationSet>
</Period>)",
                                  R"(mediaPresentationDuration="PT1M2.5S")"));
    ASSERT_EQ(p.periods.size(), 2u);
    EXPECT_EQ(p.periods[1].id, "p2");
    // The second Period has no start of its own, so it begins where the first ends.
    EXPECT_DOUBLE_EQ(p.periods[1].startSec, 4);
    // What is left of the total: 62.5 - 4.
    EXPECT_DOUBLE_EQ(p.periods[1].durationSec, 58.5);
    const Representation& first = Rep(p, 0, 0, 0);
    EXPECT_EQ(first.init->url, "http://cdn.test/root/video/r1/init.mp4");
    // The first Period's 4 s in slots of 2 s; its own duration counts here, not the MPD's.
    ASSERT_EQ(first.segments.size(), 2u);
    EXPECT_EQ(first.segments[1].media.url, "http://cdn.test/root/video/r1/2.m4s");
    const Representation& second = Rep(p, 0, 0, 1);
    ASSERT_EQ(second.segments.size(), 20u);  // ceil(58.5 / 3)
    EXPECT_EQ(second.segments[0].media.url, "http://other.test/abs/1.m4s");
}

TEST(Dash, SegmentListOfRangesInOneFile) {
    // A SegmentURL or Initialization without a URL of its own means the BaseURL's file, and only
    // the range tells such segments apart. "tail.m4s" is resolved against single.mp4 and so
    // replaces the file name.
    Presentation p = ParseOk(Wrap(R"(<Period><AdaptationSet>
  <Representation id="0" bandwidth="1000"><BaseURL>single.mp4</BaseURL>
    <SegmentList timescale="1000" duration="4000">
      <Initialization range="0-837"/>
      <SegmentURL mediaRange="838-9999"/>
      <SegmentURL mediaRange="10000-19999"/>
      <SegmentURL media="tail.m4s"/>
    </SegmentList>
  </Representation></AdaptationSet></Period>)"));
    const Representation& rep = Rep(p, 0);
    EXPECT_EQ(rep.addressing, Addressing::SegmentList);
    // Checks the init and its range together, since the lines below go through both.
    ASSERT_TRUE(rep.init && rep.init->range);
    EXPECT_EQ(rep.init->url, "http://origin.test/vod/show/single.mp4");
    EXPECT_EQ(rep.init->range->last, 837u);
    ASSERT_EQ(rep.segments.size(), 3u);
    EXPECT_EQ(rep.segments[1].media.url, "http://origin.test/vod/show/single.mp4");
    EXPECT_EQ(rep.segments[1].media.range->first, 10000u);
    EXPECT_EQ(rep.segments[1].media.range->last, 19999u);
    // A list has no times of its own, so a start is position times duration: 1 x 4000.
    EXPECT_EQ(rep.segments[1].time, 4000u);
    EXPECT_EQ(rep.segments[2].media.url, "http://origin.test/vod/show/tail.m4s");
    // A SegmentURL naming a file without mediaRange means all of that file.
    EXPECT_FALSE(rep.segments[2].media.range);
}

TEST(Dash, SegmentBaseLeavesTheIndexToBeFetched) {
    // SegmentBase only says where the index lies. The segments stay empty until something fetches
    // bytes 900-1031 and reads them, so code that walks segments has to look at the addressing
    // first.
    Presentation p = ParseOk(Wrap(R"(<Period><AdaptationSet mimeType="video/mp4">
  <Representation id="0" bandwidth="1000"><BaseURL>file.mp4</BaseURL>
    <SegmentBase indexRange="900-1031" timescale="90000">
      <Initialization range="0-899"/></SegmentBase>
  </Representation>
  <Representation id="whole" bandwidth="1"><BaseURL>whole.mp4</BaseURL></Representation>
</AdaptationSet></Period>)"));
    const Representation& rep = Rep(p, 0);
    EXPECT_EQ(rep.addressing, Addressing::SegmentBase);
    // The set gives no contentType, so it is taken from the part of the mimeType before the slash.
    EXPECT_EQ(p.periods[0].sets[0].contentType, "video");
    // Inherited from the AdaptationSet, as the Representation has none.
    EXPECT_EQ(rep.mimeType, "video/mp4");
    ASSERT_TRUE(rep.index && rep.index->range);
    EXPECT_EQ(rep.index->url, "http://origin.test/vod/show/file.mp4");
    EXPECT_EQ(rep.index->range->first, 900u);
    EXPECT_EQ(rep.index->range->last, 1031u);
    EXPECT_EQ(rep.init->range->last, 899u);
    EXPECT_TRUE(rep.segments.empty());
    // A Representation with only a BaseURL is one segment, the whole file.
    const Representation& whole = Rep(p, 0, 1);
    ASSERT_EQ(whole.segments.size(), 1u);
    EXPECT_EQ(whole.segments[0].media.url, "http://origin.test/vod/show/whole.mp4");
    EXPECT_FALSE(whole.segments[0].media.range);
}

TEST(Dash, RepresentationIndexAndEndNumber) {
    // RepresentationIndex can name another file, a range, or both: with sourceURL alone the index
    // is all of media.idx, with a range alone it is part of the BaseURL's own file. The last
    // Representation is about endNumber, which closes a run before the Period would.
    Presentation p = ParseOk(Wrap(R"(<Period duration="PT24S"><AdaptationSet mimeType="video/mp4">
  <Representation id="sep" bandwidth="1"><BaseURL>media.mp4</BaseURL>
    <SegmentBase><Initialization range="0-99"/>
      <RepresentationIndex sourceURL="media.idx"/></SegmentBase></Representation>
  <Representation id="ranged" bandwidth="1"><BaseURL>media.mp4</BaseURL>
    <SegmentBase><RepresentationIndex range="100-199"/></SegmentBase></Representation>
  <Representation id="ends" bandwidth="1">
    <SegmentTemplate timescale="1" duration="2" startNumber="5" endNumber="7" media="$Number$.m4s"/>
  </Representation>
</AdaptationSet></Period>)"));
    const Representation& sep = Rep(p, 0, 0);
    ASSERT_TRUE(sep.index.has_value());
    EXPECT_EQ(sep.index->url, "http://origin.test/vod/show/media.idx");
    EXPECT_FALSE(sep.index->range);  // the whole index file
    EXPECT_EQ(sep.init->url, "http://origin.test/vod/show/media.mp4");
    const Representation& ranged = Rep(p, 0, 1);
    EXPECT_EQ(ranged.index->url, "http://origin.test/vod/show/media.mp4");
    EXPECT_EQ(ranged.index->range->first, 100u);
    const Representation& ends = Rep(p, 0, 2);
    // The 24 s Period has room for twelve slots of 2 s, but endNumber stops the run early.
    ASSERT_EQ(ends.segments.size(), 3u);  // 5, 6, 7 of the 12 slots
    EXPECT_EQ(ends.segments[2].number, 7u);
    EXPECT_EQ(ends.segments[2].media.url, "http://origin.test/vod/show/7.m4s");
}

// One SegmentList timeline serving two Periods: each plays its own part.
TEST(Dash, SharedSegmentListTimelineIsCutToEachPeriod) {
    // At timescale 10 the four segments start at 0, 20, 40 and 60, each 2 s long. A Period of 4 s
    // holds two of them: the first Period takes a and b, and the second, whose offset of 40 says
    // where in the timeline it begins, takes c and d.
    const std::string list = R"(<SegmentList timescale="10">
  <SegmentTimeline><S t="0" d="20" r="3"/></SegmentTimeline>
  <SegmentURL media="a.m4s"/><SegmentURL media="b.m4s"/><SegmentURL media="c.m4s"/>
  <SegmentURL media="d.m4s"/></SegmentList>)";
    // The first 13 characters are "<SegmentList ", so the offset goes in as one more attribute
    // right after the element's name. Changing how `list` begins means changing that number.
    Presentation p = ParseOk(Wrap(
        "<Period duration=\"PT4S\"><AdaptationSet><Representation id=\"r\" bandwidth=\"1\">" +
            list +
            "</Representation></AdaptationSet></Period>"
            "<Period duration=\"PT4S\"><AdaptationSet><Representation id=\"r\" bandwidth=\"1\">" +
            list.substr(0, 13) + "presentationTimeOffset=\"40\" " + list.substr(13) +
            "</Representation></AdaptationSet></Period>",
        R"(mediaPresentationDuration="PT8S")"));
    const Representation& first = Rep(p, 0, 0, 0);
    const Representation& second = Rep(p, 0, 0, 1);
    ASSERT_EQ(first.segments.size(), 2u);
    EXPECT_EQ(first.segments[1].media.url, "http://origin.test/vod/show/b.m4s");
    ASSERT_EQ(second.segments.size(), 2u);
    EXPECT_EQ(second.segments[0].media.url, "http://origin.test/vod/show/c.m4s");
    // Counted from the Period's own start: 40 in the timeline less the offset of 40.
    EXPECT_EQ(second.segments[0].time, 0u);
    EXPECT_EQ(second.segments[1].time, 20u);
}

// Descriptors that decide the choice, and text sets known by their media type.
TEST(Dash, ProtectionEssentialsAndTextSets) {
    // The seven sets cover the ways a set is classed. Trick mode is an essential property the
    // reader knows, so set "t" can be had on request, while the unknown one on x1 rules that
    // Representation out. "s1" is text by its stpp codec although its media type is
    // application/mp4, and "s2" by the text/vtt found only on its Representation.
    Presentation p = ParseOk(Wrap(R"(<Period><AdaptationSet id="v" mimeType="video/mp4">
  <ContentProtection schemeIdUri="urn:mpeg:dash:mp4protection:2011" value="cenc"
    xmlns:c="urn:mpeg:cenc:2013" c:default_KID="9eb4050d-e44b-4802-932e-27d75083e266"/>
  <ContentProtection schemeIdUri="urn:uuid:x"><pssh xmlns="urn:mpeg:cenc:2013">AA==</pssh>
  </ContentProtection>
  <Representation id="v1" bandwidth="1"/></AdaptationSet>
<AdaptationSet id="t" mimeType="video/mp4">
  <EssentialProperty schemeIdUri="http://dashif.org/guidelines/trickmode" value="v"/>
  <Representation id="t1" bandwidth="1"/></AdaptationSet>
<AdaptationSet id="x" mimeType="video/mp4"><Representation id="x1" bandwidth="1">
  <EssentialProperty schemeIdUri="urn:example:new"/></Representation></AdaptationSet>
<AdaptationSet id="s1" mimeType="application/mp4" codecs="stpp" lang="en-GB">
  <Representation id="s1r" bandwidth="1"/></AdaptationSet>
<AdaptationSet id="s2" lang="de"><Representation id="s2r" mimeType="text/vtt" bandwidth="1"/>
</AdaptationSet>
<AdaptationSet id="a1" contentType="audio" lang="en"><Representation id="a1r" bandwidth="1"/>
</AdaptationSet>
<AdaptationSet id="a2" contentType="audio" lang="fr"><Representation id="a2r" bandwidth="1"/>
</AdaptationSet>
</Period>)"));
    const Period& period = p.periods.at(0);
    ASSERT_EQ(period.sets.size(), 7u);
    ASSERT_EQ(period.sets[0].protections.size(), 2u);
    EXPECT_EQ(period.sets[0].protections[0].value, "cenc");
    EXPECT_EQ(period.sets[0].protections[0].defaultKid, "9eb4050d-e44b-4802-932e-27d75083e266");
    // The first descriptor names the scheme and key id only; the pssh is carried by the second.
    EXPECT_FALSE(period.sets[0].protections[0].pssh);
    EXPECT_TRUE(period.sets[0].protections[1].pssh);
    EXPECT_EQ(period.sets[1].choice, Choice::OnRequest);
    // The note names the set through the property's value, "v", which is the id of the main video
    // set.
    EXPECT_EQ(period.sets[1].choiceNote, "trick play for set v");
    EXPECT_EQ(period.sets[2].representations[0].choice, Choice::Never);
    EXPECT_EQ(period.sets[3].contentType, "text");
    EXPECT_EQ(period.sets[4].contentType, "text");
    // Each row asks for a text language, an audio language and a Representation id, and lists the
    // ids picked in set order. "en" finds the set marked en-GB, so a language matches by its
    // leading part. Naming a2r replaces the default audio a1r but leaves the video choice alone.
    const struct {
        const char* text;
        const char* audio;
        const char* id;
        std::vector<std::string> picks;
    } rows[] = {
        // One audio set: of the language asked for, else the first.
        {"", "", "", {"v1", "a1r"}},
        {"en", "", "", {"v1", "s1r", "a1r"}},
        {"de", "fr", "", {"v1", "s2r", "a2r"}},
        {"", "es", "", {"v1", "a1r"}},
        {"", "", "a2r", {"v1", "a2r"}},
        {"", "", "t1", {"v1", "t1", "a1r"}},  // trick play beside the main video
    };
    for (const auto& row : rows) {
        SelectOptions options;
        options.textLang = row.text;
        options.audioLang = row.audio;
        options.representationId = row.id;
        Selection selection;
        // Every row must select something; an unmatched wish such as the audio language "es" is
        // not an error.
        ASSERT_TRUE(Select(period, options, selection).ok());
        std::vector<std::string> picks;
        for (const auto& pick : selection.picks) {
            picks.push_back(pick.second->id);
        }
        EXPECT_EQ(picks, row.picks) << row.text << "/" << row.audio << "/" << row.id;
    }
    Selection selection;
    EXPECT_FALSE(Select(period, 0, "x1", selection).ok());  // never plays, even by name
}

// What ranks a set among those of its type; a priority that is not an
// unsigned integer keeps the default.
TEST(Dash, SetRankingAndSwitching) {
    // The switching list is written "1, 2," on purpose: blanks are trimmed and the empty piece
    // after the last comma is dropped, leaving "1" and "2". Set 1 carries a property of another
    // scheme, which must not be read as a switching list.
    Presentation p = ParseOk(Wrap(R"(<Period>
<AdaptationSet id="0" contentType="video" selectionPriority="3">
  <Role schemeIdUri="urn:mpeg:dash:role:2011" value="main"/>
  <SupplementalProperty schemeIdUri="urn:mpeg:dash:adaptation-set-switching:2016" value="1, 2,"/>
  <Representation id="r0" bandwidth="1"/></AdaptationSet>
<AdaptationSet id="1" contentType="video" selectionPriority="-2">
  <Role schemeIdUri="urn:mpeg:dash:role:2011" value="alternate"/>
  <SupplementalProperty schemeIdUri="urn:example:other" value="0"/>
  <Representation id="r1" bandwidth="1"/></AdaptationSet>
<AdaptationSet id="2" contentType="video" selectionPriority="99999999999">
  <Representation id="r2" bandwidth="1"/></AdaptationSet>
</Period>)"));
    const std::vector<AdaptationSet>& sets = p.periods.at(0).sets;
    ASSERT_EQ(sets.size(), 3u);
    EXPECT_EQ(sets[0].selectionPriority, 3);
    EXPECT_TRUE(sets[0].mainRole);
    EXPECT_EQ(sets[0].switchable, (std::vector<std::string>{"1", "2"}));
    // -2 is not an unsigned integer, so the default of 1 stands.
    EXPECT_EQ(sets[1].selectionPriority, 1);
    EXPECT_FALSE(sets[1].mainRole);
    EXPECT_TRUE(sets[1].switchable.empty());
    // 99999999999 is a valid unsigned integer that does not fit an int, so it is held at the
    // largest one and still ranks highest.
    EXPECT_EQ(sets[2].selectionPriority, std::numeric_limits<int>::max());
}

TEST(Dash, TemplateAttributesMergeFromPeriodToRepresentation) {
    // Attributes merge one by one and the innermost value wins. "lo" takes timescale 10 from the
    // Period and duration 50 from the set, 5 s each, hence two segments in 10 s. "hi" overrides
    // the duration with 25, or 2.5 s, hence four, and still takes the media and initialization
    // patterns from above.
    Presentation p = ParseOk(Wrap(R"(<Period>
  <SegmentTemplate timescale="10" initialization="$RepresentationID$/i.mp4"/>
  <AdaptationSet codecs="avc1" width="320">
    <SegmentTemplate media="$RepresentationID$/$Number$.m4s" duration="50"/>
    <Representation id="lo" bandwidth="1"/>
    <Representation id="hi" bandwidth="2" width="640">
      <SegmentTemplate startNumber="10" duration="25"/></Representation>
  </AdaptationSet></Period>)"));
    const Representation& lo = Rep(p, 0, 0);
    const Representation& hi = Rep(p, 0, 1);
    // The pattern is inherited, but the id is filled in for each Representation, so lo and hi get
    // different init URLs.
    EXPECT_EQ(lo.init->url, "http://origin.test/vod/show/lo/i.mp4");
    EXPECT_EQ(lo.segments.size(), 2u);
    EXPECT_EQ(lo.codecs, "avc1");
    EXPECT_EQ(lo.width, 320);
    EXPECT_EQ(hi.width, 640);
    EXPECT_EQ(hi.timescale, 10u);
    ASSERT_EQ(hi.segments.size(), 4u);
    // The first number is the startNumber given on the Representation itself.
    EXPECT_EQ(hi.segments[0].media.url, "http://origin.test/vod/show/hi/10.m4s");
    EXPECT_EQ(hi.init->url, "http://origin.test/vod/show/hi/i.mp4");
}

// A live MPD is the snapshot of what is available at "now": segments that
// have ended, within the time shift buffer when one is given.
TEST(Dash, LiveSnapshotHoldsTheSegmentsAvailableNow) {
    // No duration is given here, so the Period is open and only the clock limits what it holds.
    const std::string live = R"(type="dynamic" availabilityStartTime="2026-01-01T00:00:00Z" )"
                             R"(minimumUpdatePeriod="PT2S")";
    // The offset equals the first @t, so the first segment starts at 0 s of the Period. A repeat
    // of -1 with no Period end goes on for as long as time does.
    const std::string timeline = R"(<Period start="PT0S"><AdaptationSet>
  <Representation id="v" bandwidth="1"><SegmentTemplate timescale="1000" media="$Time$.m4s"
    presentationTimeOffset="1000">
    <SegmentTimeline><S t="1000" d="2000" r="-1"/></SegmentTimeline></SegmentTemplate>
  </Representation></AdaptationSet></Period>)";
    const std::string number = R"(<Period start="PT0S"><AdaptationSet>
  <Representation id="v" bandwidth="1"><SegmentTemplate timescale="1000" media="$Number$.m4s"
    duration="2000" startNumber="1"/></Representation></AdaptationSet></Period>)";
    // The two addressings describe the same 2 s segments, so all the numbers below have to hold
    // for both.
    for (const std::string& period : {timeline, number}) {
        Presentation all = ParseOk(Wrap(period, live), kAst + 25.5);
        EXPECT_TRUE(all.live);
        const SegmentIndex& segments = Rep(all, 0).segments;
        // The twelfth segment covers 22 s to 24 s; the thirteenth would end at 26 s, after the
        // 25.5 s asked about.
        ASSERT_EQ(segments.size(), 12u) << period;  // ended by 24 s
        EXPECT_EQ(segments.back().time, 22000u);
        EXPECT_EQ(segments.back().number, 12u);

        Presentation window =
            ParseOk(Wrap(period, live + R"( timeShiftBufferDepth="PT10S")"), kAst + 25.5);
        const SegmentIndex& recent = Rep(window, 0).segments;
        ASSERT_EQ(recent.size(), 5u) << period;  // ending in (15.5 s, 25.5 s]
        // The window holds the segments ending at 16, 18, 20, 22 and 24 s. The first of them is
        // the eighth, starting at 7 x 2 = 14 s, and it keeps the number and time it has in the
        // full index.
        EXPECT_EQ(recent.front().number, 8u);
        EXPECT_EQ(recent.front().time, 14000u);

        // Before the availability start nothing has ended, which is an empty index and not an
        // error.
        Presentation early = ParseOk(Wrap(period, live), kAst - 100);
        EXPECT_TRUE(Rep(early, 0).segments.empty());
    }
}

TEST(Dash, LiveSinceLongAgoKeepsTheNewestSegments) {
    // The start is the Unix epoch and the segments last 1 s, so segment n ends n seconds after the
    // epoch and the newest number equals the clock. With no time shift buffer the index covers
    // about 1.77 billion segments, which have to be counted and not listed.
    Presentation p = ParseOk(Wrap(R"(<Period><AdaptationSet><Representation id="v" bandwidth="1">
  <SegmentTemplate timescale="1" media="$Number$.m4s" duration="1"/>
  </Representation></AdaptationSet></Period>)",
                                  R"(type="dynamic" availabilityStartTime="1970-01-01T00:00:00Z")"),
                             kAst);
    const SegmentIndex& segments = Rep(p, 0).segments;
    ASSERT_FALSE(segments.empty());
    EXPECT_EQ(segments.back().number, static_cast<uint64_t>(kAst));
}

TEST(Dash, RefusalsNameWhatWasRefused) {
    // Opens a Representation that the rows fill with one faulty element and close themselves.
    const std::string rep = R"(<Representation id="r" bandwidth="1">)";
    // The large numbers sit on the edges of 64 bits. 18446744073709551616 is 2^64 and does not fit
    // at all; one less fits, but leaves no room for a second number or for time to be added. In
    // the timeline row the start fits too, but 18446744073709551000 + 1000 passes the largest
    // value. The "goes back" row has segments at 100, 110 and 120, so a start at 115 lies before
    // the last one.
    const struct {
        std::string text;
        // Malformed is for text that breaks the rules, Unsupported for what is understood but not
        // handled (xlink, an open-ended range, a template over the length limit), and NotAManifest
        // for other documents, including ones that are not XML.
        ManifestStatus status;
        // A piece of the message that names the element, attribute or value at fault, so that a
        // refusal for another reason does not pass.
        const char* mentions;
    } rows[] = {
        {"<MPD><Period>", ManifestStatus::Malformed, "XML"},
        {"<?xml version=\"1.0\"?><!-- <x> --><mpd:MPD xmlns:mpd=\"urn:x\"><",
         ManifestStatus::Malformed, "XML"},
        {"<html><body/></html>", ManifestStatus::NotAManifest, "<html>"},
        {"<!doctype html>\n<html><body><p>Not here.</body></html>", ManifestStatus::NotAManifest,
         "neither"},
        {"{\"json\": true}", ManifestStatus::NotAManifest, "neither"},
        {"", ManifestStatus::NotAManifest, "neither"},
        {Wrap("<Period xlink:href=\"http://x/p.xml\"/>"), ManifestStatus::Unsupported, "xlink"},
        {Wrap("<Period duration=\"PT8S\"><AdaptationSet><Representation id=\"late\" "
              "bandwidth=\"1\"><SegmentTemplate duration=\"2\" startNumber=\"5\" endNumber=\"2\" "
              "media=\"$Number$\"/></Representation></AdaptationSet></Period>"),
         ManifestStatus::Malformed, "Representation id=\"late\": SegmentTemplate@endNumber \"2\""},
        {Wrap("<Period/>", R"(type="dynamic")"), ManifestStatus::Malformed,
         "availabilityStartTime"},
        {Wrap("<Period/>", R"(type="dynamic" availabilityStartTime="yesterday")"),
         ManifestStatus::Malformed, "availabilityStartTime"},
        {Wrap("<Period/>", R"(mediaPresentationDuration="10s")"), ManifestStatus::Malformed,
         "mediaPresentationDuration"},
        {Wrap("<Period><AdaptationSet>" + rep +
              "<SegmentTemplate media=\"$Number$\"><SegmentTimeline><S t=\"0\"/>"
              "</SegmentTimeline></SegmentTemplate></Representation></AdaptationSet></Period>"),
         ManifestStatus::Malformed, "@d"},
        {Wrap("<Period><AdaptationSet>" + rep +
              "<SegmentTemplate media=\"$Frame$\" duration=\"1\"/></Representation>"
              "</AdaptationSet></Period>"),
         ManifestStatus::Malformed, "$Frame$"},
        {Wrap("<Period><AdaptationSet>" + rep +
              "<SegmentTemplate media=\"$Number\" duration=\"1\"/></Representation>"
              "</AdaptationSet></Period>"),
         ManifestStatus::Malformed, "unclosed"},
        {Wrap("<Period><AdaptationSet>" + rep +
                  "<SegmentTemplate media=\"$Number$\" duration=\"1\"/></Representation>"
                  "</AdaptationSet></Period>",
              ""),
         ManifestStatus::Malformed, "Period@duration"},
        {Wrap("<Period><AdaptationSet>" + rep +
              "<SegmentTemplate media=\"$Number$\" duration=\"1\" timescale=\"0\"/>"
              "</Representation></AdaptationSet></Period>"),
         ManifestStatus::Malformed, "timescale"},
        {Wrap("<Period><AdaptationSet>" + rep +
              "<SegmentTemplate media=\"$Number$\" duration=\"1\" "
              "startNumber=\"18446744073709551615\"/></Representation></AdaptationSet></Period>"),
         ManifestStatus::Malformed, "@startNumber \"18446744073709551615\""},
        {Wrap("<Period><AdaptationSet>" + rep +
              "<SegmentTemplate media=\"$Number$\" duration=\"1\" "
              "startNumber=\"18446744073709551616\"/></Representation></AdaptationSet></Period>"),
         ManifestStatus::Malformed, "startNumber \"18446744073709551616\" does not fit"},
        {Wrap("<Period><AdaptationSet>" + rep +
              "<SegmentTemplate media=\"$Number$\" duration=\"1\" "
              "presentationTimeOffset=\"18446744073709551615\"/></Representation>"
              "</AdaptationSet></Period>"),
         ManifestStatus::Malformed, "@presentationTimeOffset \"18446744073709551615\""},
        {Wrap("<Period><AdaptationSet>" + rep +
              "<SegmentTemplate media=\"$Number$\"><SegmentTimeline><S d=\"1\" "
              "r=\"99999999999999999999\"/></SegmentTimeline></SegmentTemplate>"
              "</Representation></AdaptationSet></Period>"),
         ManifestStatus::Malformed, "S@r \"99999999999999999999\""},
        {Wrap("<Period><AdaptationSet>" + rep +
                  "<SegmentTemplate media=\"$Number$\" duration=\"1\" timescale=\"1000000\"/>"
                  "</Representation></AdaptationSet></Period>",
              R"(mediaPresentationDuration="P99999999999Y")"),
         ManifestStatus::Unsupported, "2^53"},
        {Wrap("<Period><AdaptationSet>" + rep +
              "<SegmentList duration=\"1\"><SegmentURL media=\"a&#9;b\"/></SegmentList>"
              "</Representation></AdaptationSet></Period>"),
         ManifestStatus::Malformed, "SegmentURL@media"},
        {Wrap("<Period><AdaptationSet>" + rep + "<SegmentTemplate media=\"" +
              std::string(70000, 'm') +
              "$Number$\" duration=\"1\"/></Representation>"
              "</AdaptationSet></Period>"),
         ManifestStatus::Unsupported, "SegmentTemplate@media of 70008 bytes"},
        {Wrap("<Period><AdaptationSet>" + rep +
              "<SegmentTemplate media=\"$Number$\"><SegmentTimeline>"
              "<S t=\"18446744073709551000\" d=\"1000\" r=\"1\"/></SegmentTimeline>"
              "</SegmentTemplate></Representation></AdaptationSet></Period>"),
         ManifestStatus::Malformed, "largest"},
        {Wrap("<Period><AdaptationSet>" + rep +
              "<SegmentTemplate media=\"$Time$\"><SegmentTimeline><S t=\"100\" d=\"10\" "
              "r=\"2\"/><S t=\"115\" d=\"10\"/></SegmentTimeline></SegmentTemplate>"
              "</Representation></AdaptationSet></Period>"),
         ManifestStatus::Malformed, "S@t=\"115\" goes back"},
        {Wrap("<Period><AdaptationSet>" + rep +
              "<SegmentList duration=\"1\"><SegmentURL mediaRange=\"9-3\"/></SegmentList>"
              "</Representation></AdaptationSet></Period>"),
         ManifestStatus::Malformed, "9-3"},
        {Wrap("<Period><AdaptationSet>" + rep +
              "<SegmentList duration=\"1\"><SegmentURL mediaRange=\"100-\"/></SegmentList>"
              "</Representation></AdaptationSet></Period>"),
         ManifestStatus::Unsupported, "open-ended"},
        {Wrap("<Period><AdaptationSet><Representation id=\"r\" bandwidth=\"lots\"/>"
              "</AdaptationSet></Period>"),
         ManifestStatus::Malformed, "bandwidth"},
    };
    // Every row is read at kAst, which matters only to the dynamic ones; both of those are refused
    // for their availabilityStartTime before the clock could count.
    for (const auto& row : rows) {
        Presentation p;
        ManifestResult r = ParseManifest(row.text, kUrl, kAst, p);
        // Most rows fail inside one Representation, where ParseManifest still succeeds, so the
        // fault is fetched from there to compare it in the same way.
        r = r.ok() ? FirstUnreadable(p) : r;  // a Representation refused alone
        EXPECT_EQ(r.status, row.status) << row.text << "\n" << r.message;
        EXPECT_NE(r.message.find(row.mentions), std::string::npos) << r.message;
    }
}

// The index answers from the document's runs: a timeline of 10^8 segments
// and a 56-hour period of 2 s segments cost their text, and the ends are
// where they should be.
TEST(Dash, LongPresentationsAreIndexedNotListed) {
    const std::string rep = R"(<Representation id="r" bandwidth="1">)";
    // @r is 99,999,999 repeats after the first, so 10^8 segments. The 10 s that Wrap gives the
    // presentation do not cut the run short.
    Presentation timeline = ParseOk(Wrap("<Period><AdaptationSet>" + rep +
                                         "<SegmentTemplate media=\"$Number$.m4s\" timescale=\"1\">"
                                         "<SegmentTimeline><S t=\"5\" d=\"2\" r=\"99999999\"/>"
                                         "</SegmentTimeline></SegmentTemplate></Representation>"
                                         "</AdaptationSet></Period>"));
    const SegmentIndex& index = Rep(timeline, 0).segments;
    ASSERT_EQ(index.size(), 100000000u);
    // A count is given because the run has an end; an open live index returns none, as
    // LiveWindowMovesWithTheClock checks.
    EXPECT_EQ(index.Count(), std::optional<uint64_t>(100000000u));
    EXPECT_EQ(index.back().number, 100000000u);
    // The last position is 99,999,999 steps of 2 after the start at 5, which is 200,000,003.
    EXPECT_EQ(index.back().time, 5 + 2 * 99999999u);
    EXPECT_EQ(index.back().media.url, "http://origin.test/vod/show/100000000.m4s");

    Presentation vod = ParseOk(Wrap("<Period><AdaptationSet>" + rep +
                                        "<SegmentTemplate media=\"s/$Number$\" duration=\"2\"/>"
                                        "</Representation></AdaptationSet></Period>",
                                    R"(mediaPresentationDuration="PT56H")"));
    // 201,600 s in slots of 2 s make 100,800 segments.
    EXPECT_EQ(Rep(vod, 0).segments.size(), 56u * 3600 / 2);
    // Positions count from 0 and numbers from 1, so position 1234 is segment 1235.
    EXPECT_EQ(Rep(vod, 0).segments[1234].media.url, "http://origin.test/vod/show/s/1235");

    // One segment longer than the Period, by any factor, is that Period's one segment.
    for (const char* duration : {"20", "18446744073709551615"}) {
        Presentation longer =
            ParseOk(Wrap("<Period><AdaptationSet>" + rep +
                         "<SegmentTemplate media=\"s/$Number$\" "
                         "duration=\"" +
                         duration + "\"/></Representation></AdaptationSet></Period>"));
        EXPECT_EQ(Rep(longer, 0).segments.size(), 1u) << duration;
    }
}

// A live index is open-ended; its window moves with the time asked about,
// and positions keep their numbers, so two windows can be merged by number.
TEST(Dash, LiveWindowMovesWithTheClock) {
    // With startNumber 10 and 2 s segments, the one at position n has number 10 + n and ends at
    // 2(n + 1) seconds. At 21 s the newest ended at 20 s, position 9, number 19; at 25 s it ended
    // at 24 s, position 11, number 21.
    Presentation p = ParseOk(Wrap("<Period start=\"PT0S\"><AdaptationSet>"
                                  "<Representation id=\"v\" bandwidth=\"1\">"
                                  "<SegmentTemplate media=\"$Number$\" duration=\"2\" "
                                  "startNumber=\"10\"/></Representation></AdaptationSet></Period>",
                                  R"(type="dynamic" availabilityStartTime="2026-01-01T00:00:00Z" )"
                                  R"(timeShiftBufferDepth="PT10S")"),
                             kAst + 21);
    const SegmentIndex& index = Rep(p, 0).segments;
    // No end is known, so there is no count, only windows at a given time.
    EXPECT_FALSE(index.Count());
    const IndexRange now = index.Window(kAst + 21);
    EXPECT_EQ(now.size(), 5u);  // segments ending in (11 s, 21 s]
    // A window is half open: `end` is one past the last available position.
    EXPECT_EQ(index.At(now.end - 1).number, 19u);
    const IndexRange later = index.Window(kAst + 25);
    EXPECT_EQ(index.At(later.end - 1).number, 21u);
    // Four seconds later both edges have moved on by two segments.
    EXPECT_EQ(later.first, now.first + 2);
    // size() answers for the time the document was parsed at, 21 s, and asking for a later window
    // does not change it.
    EXPECT_EQ(index.size(), now.size());
    EXPECT_EQ(index.Window(kAst - 5).size(), 0u);
}

}  // namespace

namespace {

// availabilityTimeOffset brings a segment's availability that many seconds
// before its end; the innermost BaseURL or segment element giving one wins.
TEST(Dash, AvailabilityTimeOffsetMakesSegmentsAvailableSooner) {
    const std::string live = R"(type="dynamic" availabilityStartTime="2026-01-01T00:00:00Z")";
    // An offset of s makes available whatever ends by 25.5 + s. For 1.5 that is 27 s, so the
    // segment ending at 26 s, number 13, is in; for 0.2 it is 25.7 s and number 12 remains; for 4
    // it is 29.5 s, giving number 14. In the fourth row the set's 0.2 beats the MPD's 1.5, and in
    // the sixth a template's explicit 0 beats the set's 4, so 0 must not be read as absent. Number
    // 13 starts at 24 s, which makes it the newest one started under "INF".
    const struct {
        const char* mpdBase;   // attributes of the MPD's BaseURL, or nullptr
        const char* setBase;   // of the AdaptationSet's BaseURL
        const char* tmpl;      // extra SegmentTemplate attributes
        const char* timeline;  // a SegmentTimeline instead of @duration
        uint64_t newest;       // the newest number available at 25.5 s
    } rows[] = {
        {nullptr, nullptr, "", nullptr, 12},  // ended by 24 s
        {nullptr, nullptr, R"(availabilityTimeOffset="1.5")", nullptr, 13},
        {R"(availabilityTimeOffset="1.5")", nullptr, "", nullptr, 13},
        {R"(availabilityTimeOffset="1.5")", R"(availabilityTimeOffset="0.2")", "", nullptr, 12},
        {nullptr, R"(availabilityTimeOffset="4")", "", nullptr, 14},
        {nullptr, R"(availabilityTimeOffset="4")", R"(availabilityTimeOffset="0")", nullptr, 12},
        // "INF" on an open $Number$ run: no segment before it starts.
        {nullptr, nullptr, R"(availabilityTimeOffset="INF")", nullptr, 13},
        // "INF" on a timeline: every segment it lists.
        {nullptr, nullptr, R"(availabilityTimeOffset="INF")", R"(<S t="0" d="2" r="29"/>)", 30},
        {nullptr, nullptr, R"(availabilityTimeOffset="1.5")", R"(<S t="0" d="2" r="29"/>)", 13},
    };
    for (const auto& row : rows) {
        // A row without the attribute leaves out the whole BaseURL element, so that nothing at
        // that level can give an offset.
        const std::string mpdBase =
            row.mpdBase ? std::string("<BaseURL ") + row.mpdBase + ">http://cdn.test/</BaseURL>"
                        : "";
        const std::string setBase =
            row.setBase ? std::string("<BaseURL ") + row.setBase + ">live/</BaseURL>" : "";
        // Finishes the SegmentTemplate tag opened below: either ">" with a timeline and a closing
        // tag, or a duration and "/>". The two exclude each other, which is why the row's extra
        // attributes go in before it.
        const std::string addressing = row.timeline
                                           ? std::string(">") + "<SegmentTimeline>" + row.timeline +
                                                 "</SegmentTimeline></SegmentTemplate>"
                                           : " duration=\"2\"/>";
        const std::string text =
            mpdBase + "<Period start=\"PT0S\"><AdaptationSet>" + setBase +
            "<Representation id=\"v\" bandwidth=\"1\"><SegmentTemplate media=\"$Number$.m4s\" " +
            row.tmpl + addressing + "</Representation></AdaptationSet></Period>";
        SCOPED_TRACE(text);
        Presentation p = ParseOk(Wrap(text, live), kAst + 25.5);
        const SegmentIndex& index = Rep(p, 0).segments;
        const IndexRange window = index.Window(kAst + 25.5);
        // Stops here on an empty window, where end - 1 would not be a position in it.
        ASSERT_GT(window.size(), 0u);
        EXPECT_EQ(index.At(window.end - 1).number, row.newest);
    }
}

TEST(Dash, AvailabilityTimeOffsetThatIsNotANumberIsRefused) {
    // "INF" is the one word accepted, and only in capitals; "inf" and "NaN" are listed because
    // common number parsers take them.
    for (const char* value : {"-1", "soon", "inf", "NaN", ""}) {
        const std::string text = std::string(
                                     "<Period><AdaptationSet><Representation id=\"v\" "
                                     "bandwidth=\"1\"><SegmentTemplate media=\"$Number$\" "
                                     "duration=\"2\" availabilityTimeOffset=\"") +
                                 value + "\"/></Representation></AdaptationSet></Period>";
        Presentation p;
        // The result is not checked, because a bad offset spoils only its Representation: the rest
        // of the document stays usable and the reason is kept in the Representation's own status
        // and note.
        ParseManifest(Wrap(text), kUrl, 0, p);
        const Representation& rep = Rep(p, 0);
        EXPECT_EQ(rep.unreadable, ManifestStatus::Malformed) << value;
        // The note has to name the element and attribute and then go on to quote the value.
        EXPECT_NE(rep.choiceNote.find("SegmentTemplate@availabilityTimeOffset \""),
                  std::string::npos)
            << rep.choiceNote;
    }
}

}  // namespace
