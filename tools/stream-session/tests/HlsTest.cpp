// Playlists as a segmenting muxer writes them (CRLF included), read into
// the same model as an MPD.

#include <gtest/gtest.h>

#include <string>

#include "Presentation.h"

namespace {

constexpr char kMasterUrl[] = "http://origin.test/hls/master.m3u8?sig=a/b";
constexpr char kMediaUrl[] = "http://origin.test/hls/v1/index.m3u8";

TEST(Hls, MultivariantListsVariantsAndAudioGroups) {
    const std::string text =
        "#EXTM3U\r\n"
        "#EXT-X-VERSION:6\r\n"
        "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aac\",NAME=\"English\",LANGUAGE=\"en\","
        "DEFAULT=NO,URI=\"audio/en.m3u8\"\r\n"
        "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aac\",NAME=\"Deutsch\",LANGUAGE=\"de\","
        "DEFAULT=YES,URI=\"audio/de.m3u8\"\r\n"
        "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"muxed\",NAME=\"main\"\r\n"
        "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"subs\",NAME=\"en\",URI=\"subs.m3u8\"\r\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=1280000,RESOLUTION=1280x720,"
        "CODECS=\"avc1.64001f,mp4a.40.2\",AUDIO=\"aac\"\r\n"
        "v1/index.m3u8\r\n"
        "\r\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=400000,CODECS=\"avc1.42c01e\"\r\n"
        "/abs/v0.m3u8\r\n";
    Presentation p;
    ManifestResult r = ParseManifest(text, kMasterUrl, 0, p);
    ASSERT_TRUE(r.ok()) << r.message;
    EXPECT_EQ(p.kind, Presentation::Kind::Hls);
    ASSERT_EQ(p.periods.size(), 1u);
    const std::vector<AdaptationSet>& sets = p.periods[0].sets;
    ASSERT_EQ(sets.size(), 2u);  // the variants and the one group with playlists
    ASSERT_EQ(sets[0].representations.size(), 2u);
    const Representation& hi = sets[0].representations[0];
    EXPECT_EQ(hi.id, "v1/index.m3u8");
    EXPECT_EQ(hi.playlistUrl, "http://origin.test/hls/v1/index.m3u8");
    EXPECT_EQ(hi.bandwidth, 1280000u);
    EXPECT_EQ(hi.width, 1280);
    EXPECT_EQ(hi.height, 720);
    EXPECT_EQ(hi.codecs, "avc1.64001f,mp4a.40.2");
    EXPECT_EQ(hi.audioGroup, "aac");
    EXPECT_EQ(hi.addressing, Addressing::HlsMediaPlaylist);
    EXPECT_TRUE(hi.segments.empty());
    EXPECT_EQ(sets[0].representations[1].playlistUrl, "http://origin.test/abs/v0.m3u8");
    EXPECT_EQ(sets[1].id, "aac");
    EXPECT_EQ(sets[1].contentType, "audio");
    EXPECT_EQ(sets[1].lang, "de");
    ASSERT_EQ(sets[1].representations.size(), 2u);
    EXPECT_EQ(sets[1].representations[1].id, "Deutsch");
    EXPECT_TRUE(sets[1].representations[1].isDefault);
    EXPECT_EQ(sets[1].representations[1].playlistUrl, "http://origin.test/hls/audio/de.m3u8");
}

TEST(Hls, MediaPlaylistWithByteRangesAndMap) {
    const std::string text =
        "#EXTM3U\n"
        "#EXT-X-VERSION:7\n"
        "#EXT-X-TARGETDURATION:4\n"
        "#EXT-X-MEDIA-SEQUENCE:20\n"
        "#EXT-X-PLAYLIST-TYPE:VOD\n"
        "#EXT-X-MAP:URI=\"main.mp4\",BYTERANGE=\"720@0\"\n"
        "#EXTINF:4.004,\n"
        "#EXT-X-BYTERANGE:1000@720\n"
        "main.mp4\n"
        "#EXTINF:4.004,title, with comma\n"
        "#EXT-X-BYTERANGE:500\n"
        "main.mp4\n"
        "#EXT-X-DISCONTINUITY\n"
        "#EXTINF:1.5\n"
        "../other/tail.m4s?x=1\n"
        "#EXT-X-ENDLIST\n";
    Representation rep;
    ManifestResult r = ParseHlsMediaPlaylist(text, kMediaUrl, rep);
    ASSERT_TRUE(r.ok()) << r.message;
    EXPECT_FALSE(rep.live);
    EXPECT_EQ(rep.timescale, kHlsTimescale);
    ASSERT_TRUE(rep.init && rep.init->range);
    EXPECT_EQ(rep.init->url, "http://origin.test/hls/v1/main.mp4");
    EXPECT_EQ(rep.init->range->first, 0u);
    EXPECT_EQ(rep.init->range->last, 719u);
    ASSERT_EQ(rep.segments.size(), 3u);
    EXPECT_EQ(rep.segments[0].media.range->first, 720u);
    EXPECT_EQ(rep.segments[0].media.range->last, 1719u);
    EXPECT_EQ(rep.segments[1].media.range->first, 1720u);  // continues the previous range
    EXPECT_EQ(rep.segments[1].media.range->last, 2219u);
    EXPECT_EQ(rep.segments[1].number, 21u);
    EXPECT_EQ(rep.segments[1].time, 4004u);
    EXPECT_EQ(rep.segments[1].duration, 4004u);
    EXPECT_FALSE(rep.segments[1].discontinuity);
    EXPECT_TRUE(rep.segments[2].discontinuity);
    EXPECT_EQ(rep.segments[2].media.url, "http://origin.test/hls/other/tail.m4s?x=1");
    EXPECT_FALSE(rep.segments[2].media.range);
    EXPECT_EQ(rep.segments[2].time, 8008u);
}

TEST(Hls, TimesFollowTheRunningTotalWithoutDrift) {
    std::string text = "#EXTM3U\n#EXT-X-TARGETDURATION:1\n";
    for (int i = 0; i < 300; ++i) {
        text += "#EXTINF:0.3336,\ns.ts\n";
    }
    Representation rep;
    ASSERT_TRUE(ParseHlsMediaPlaylist(text, kMediaUrl, rep).ok());
    EXPECT_TRUE(rep.live);  // no EXT-X-ENDLIST
    EXPECT_EQ(rep.segments.back().time + rep.segments.back().duration, 100080u);
}

TEST(Hls, MediaPlaylistGivenDirectlyIsOneRepresentation) {
    Presentation p;
    ManifestResult r = ParseManifest(
        "#EXTM3U\n#EXTINF:2,\na.ts\n#EXTINF:2,\nb.ts\n#EXT-X-ENDLIST\n", kMediaUrl, 0, p);
    ASSERT_TRUE(r.ok()) << r.message;
    ASSERT_EQ(p.periods.size(), 1u);
    ASSERT_EQ(p.periods[0].sets.size(), 1u);
    const Representation& rep = p.periods[0].sets[0].representations.at(0);
    EXPECT_EQ(rep.id, "index.m3u8");
    EXPECT_EQ(rep.segments.size(), 2u);
    EXPECT_DOUBLE_EQ(p.durationSec, 4);
    EXPECT_FALSE(p.live);
}

TEST(Hls, EncryptionIsNotedAndRefused) {
    const std::string text =
        "#EXTM3U\n#EXT-X-KEY:METHOD=NONE\n#EXTINF:2,\na.ts\n"
        "#EXT-X-KEY:METHOD=AES-128,URI=\"https://keys.test/k?id=1,2\",IV=0x1\n"
        "#EXTINF:2,\nb.ts\n#EXT-X-ENDLIST\n";
    Representation rep;
    ManifestResult r = ParseHlsMediaPlaylist(text, kMediaUrl, rep);
    EXPECT_EQ(r.status, ManifestStatus::Unsupported);
    EXPECT_EQ(r.message, "encrypted media (EXT-X-KEY METHOD=AES-128)");
    ASSERT_EQ(rep.notes.size(), 1u);
    EXPECT_EQ(rep.notes[0], "EXT-X-KEY METHOD=AES-128: not decrypted");
    EXPECT_EQ(rep.segments.size(), 2u);  // still listed
}

TEST(Hls, RefusalsNameWhatWasRefused) {
    using namespace std::string_literals;
    const struct {
        std::string text;
        ManifestStatus status;
        const char* mentions;
    } rows[] = {
        {"#EXTINF:2,\na.ts\n", ManifestStatus::NotAManifest, "#EXTM3U"},
        {"#EXTM3U\na.ts\n", ManifestStatus::Malformed, "#EXTINF"},
        {"#EXTM3U\n#EXTINF:abc,\na.ts\n", ManifestStatus::Malformed, "#EXTINF:abc"},
        {"#EXTM3U\n#EXTINF:1e300,\na.ts\n", ManifestStatus::Malformed, "#EXTINF:1e300"},
        {"#EXTM3U\n#EXTINF:1,\n#EXT-X-BYTERANGE:10\na.ts\n", ManifestStatus::Malformed, "offset"},
        {"#EXTM3U\n#EXTINF:1,\n#EXT-X-BYTERANGE:10@0\na.ts\n#EXTINF:1,\n#EXT-X-BYTERANGE:10\n"
         "b.ts\n",
         ManifestStatus::Malformed, "b.ts"},
        {"#EXTM3U\n#EXTINF:1,\n#EXT-X-BYTERANGE:0@5\na.ts\n", ManifestStatus::Malformed,
         "BYTERANGE"},
        {"#EXTM3U\n#EXT-X-MAP:URI=\"i.mp4\n", ManifestStatus::Malformed, "EXT-X-MAP"},
        {"#EXTM3U\n#EXT-X-MAP:URI=\"a.mp4\"\n#EXTINF:1,\na.ts\n#EXT-X-MAP:URI=\"b.mp4\"\n",
         ManifestStatus::Unsupported, "EXT-X-MAP"},
        {"#EXTM3U\n#EXT-X-PLAYLIST-TYPE:LIVE\n", ManifestStatus::Malformed, "PLAYLIST-TYPE"},
        {"#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:-1\n", ManifestStatus::Malformed, "MEDIA-SEQUENCE"},
        {"#EXTM3U\n#EXT-X-STREAM-INF:RESOLUTION=1x1\nv.m3u8\n", ManifestStatus::Malformed,
         "BANDWIDTH"},
        {"#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1,RESOLUTION=big\nv.m3u8\n",
         ManifestStatus::Malformed, "RESOLUTION"},
        {"#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\n", ManifestStatus::Malformed, "URI"},
        {"#EXTM3U\n#EXTINF:1,\n#EXT-X-BYTERANGE:10@18446744073709551615\na.ts\n",
         ManifestStatus::Malformed, "EXT-X-BYTERANGE \"10@18446744073709551615\" runs past"},
        {"#EXTM3U\n#EXTINF:1,\n#EXT-X-BYTERANGE:10@99999999999999999999\na.ts\n",
         ManifestStatus::Malformed, "runs past the largest byte offset"},
        {"#EXTM3U\n#EXT-X-MAP:URI=\"i.mp4\",BYTERANGE=\"2@18446744073709551615\"\n",
         ManifestStatus::Malformed, "EXT-X-MAP BYTERANGE"},
        {"#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:99999999999999999999\n", ManifestStatus::Malformed,
         "does not fit"},
        {"#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:18446744073709551615\n#EXTINF:1,\na.ts\n#EXTINF:1,\n"
         "b.ts\n",
         ManifestStatus::Malformed, "leaves no room"},
        {"#EXTM3U\n#EXTINF:1,\na\0b.ts\n"s, ManifestStatus::Malformed, "control byte"},
        {"#EXTM3U\n#EXT-X-MAP:URI=\"i\x1b.mp4\"\n", ManifestStatus::Malformed, "EXT-X-MAP URI"},
        {"#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nv\x01.m3u8\n", ManifestStatus::Malformed,
         "variant playlist URI"},
    };
    for (const auto& row : rows) {
        Presentation p;
        ManifestResult r = ParseManifest(row.text, kMediaUrl, 0, p);
        EXPECT_EQ(r.status, row.status) << row.text << "\n" << r.message;
        EXPECT_NE(r.message.find(row.mentions), std::string::npos) << r.message;
    }
    Representation rep;
    ManifestResult r =
        ParseHlsMediaPlaylist("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nv.m3u8\n", kMediaUrl, rep);
    EXPECT_EQ(r.status, ManifestStatus::Unsupported) << r.message;
}

// A long playlist is read with an eye on the caller's deadline.
TEST(Hls, ReadingStopsAtTheDeadline) {
    std::string text = "#EXTM3U\n";
    for (int i = 0; i < 200000; ++i) {
        text += "#EXTINF:1,\ns.ts\n";
    }
    size_t asked = 0;
    Representation rep;
    ManifestResult r = ParseHlsMediaPlaylist(text, kMediaUrl, rep, [&asked] {
        return ++asked == 2;  // the second look finds it past
    });
    EXPECT_EQ(r.status, ManifestStatus::TimeLimit) << r.message;
    EXPECT_NE(r.message.find("line 131072"), std::string::npos) << r.message;
    r = ParseHlsMediaPlaylist(text, kMediaUrl, rep, [] { return false; });
    ASSERT_TRUE(r.ok()) << r.message;
    EXPECT_EQ(rep.segments.size(), 200000u);
    EXPECT_EQ(rep.segments[199999].time, 199999000u);
    EXPECT_EQ(rep.segments.back().duration, 1000u);
}

}  // namespace
