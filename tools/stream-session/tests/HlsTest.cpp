// Playlists as a segmenting muxer writes them (CRLF included), read into
// the same model as an MPD.

#include <gtest/gtest.h>

#include <string>

#include "HlsKeys.h"
#include "Presentation.h"
#include "UriResolve.h"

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
    ASSERT_EQ(sets.size(), 3u);  // the variants, the audio group with playlists, the subtitles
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
    EXPECT_EQ(sets[2].id, "subs");
    EXPECT_EQ(sets[2].contentType, "text");
    EXPECT_EQ(sets[2].representations.at(0).playlistUrl, "http://origin.test/hls/subs.m3u8");
}

TEST(Hls, OffersIFrameAndVideoRenditionsOnRequestAndListsSessionKeys) {
    const std::string text =
        "#EXTM3U\n"
        "#EXT-X-SESSION-KEY:METHOD=SAMPLE-AES,URI=\"skd://key1\","
        "KEYFORMAT=\"com.apple.streamingkeydelivery\"\n"
        "#EXT-X-MEDIA:TYPE=VIDEO,GROUP-ID=\"cam\",NAME=\"wide\",URI=\"wide.m3u8\"\n"
        "#EXT-X-MEDIA:TYPE=CLOSED-CAPTIONS,GROUP-ID=\"cc\",NAME=\"cc1\",INSTREAM-ID=\"CC1\"\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=1000,VIDEO=\"cam\",SUBTITLES=\"subs\"\nv.m3u8\n"
        "#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=300,URI=\"v-iframes.m3u8\"\n";
    Presentation p;
    ManifestResult r = ParseManifest(text, kMasterUrl, 0, p);
    ASSERT_TRUE(r.ok()) << r.message;
    const std::vector<AdaptationSet>& sets = p.periods[0].sets;
    ASSERT_EQ(sets.size(), 3u);
    EXPECT_EQ(sets[0].representations.at(0).subtitleGroup, "subs");
    EXPECT_EQ(sets[1].contentType, "video");
    EXPECT_EQ(sets[1].choice, Choice::OnRequest);
    EXPECT_EQ(sets[2].id, "iframes");
    EXPECT_EQ(sets[2].choice, Choice::OnRequest);
    EXPECT_EQ(sets[2].representations.at(0).bandwidth, 300u);
    ASSERT_EQ(p.sessionKeys.size(), 1u);
    EXPECT_FALSE(p.sessionKeys[0].fetchable);
    EXPECT_NE(p.sessionKeys[0].note.find("scheme skd"), std::string::npos);
    Selection selection;
    ASSERT_TRUE(Select(p.periods[0], 0, "", selection).ok());
    ASSERT_EQ(selection.picks.size(), 1u);  // the variant alone
    ASSERT_TRUE(Select(p.periods[0], 0, "v-iframes.m3u8", selection).ok());
    EXPECT_EQ(selection.picks.at(0).second->id, "v-iframes.m3u8");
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

// Which key applies to which segment: rotation, a return to the clear,
// KEYFORMATs other than identity, IVs from the tag or the sequence number.
TEST(Hls, KeysApplyUntilTheNextAndOnlyIdentityKeysDecrypt) {
    const std::string text =
        "#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:7\n#EXTINF:2,\na.ts\n"
        "#EXT-X-KEY:METHOD=AES-128,URI=\"https://keys.test/k?id=1,2\","
        "IV=0x000102030405060708090A0B0C0D0E0F\n"
        "#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"skd://"
        "fp\",KEYFORMAT=\"com.apple.streamingkeydelivery\"\n"
        "#EXTINF:2,\nb.ts\n"
        "#EXT-X-KEY:METHOD=AES-128,URI=\"k2\"\n#EXTINF:2,\nc.ts\n"
        "#EXT-X-KEY:METHOD=NONE\n#EXTINF:2,\nd.ts\n#EXT-X-ENDLIST\n";
    Representation rep;
    ManifestResult r = ParseHlsMediaPlaylist(text, kMediaUrl, rep);
    ASSERT_TRUE(r.ok()) << r.message;
    ASSERT_EQ(rep.segments.size(), 4u);
    ASSERT_EQ(rep.keys.size(), 4u);
    EXPECT_TRUE(IsEncrypted(rep));
    EXPECT_EQ(IdentityKeyFor(rep, 0), nullptr);
    const HlsKey* first = IdentityKeyFor(rep, 1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->uri, "https://keys.test/k?id=1,2");
    EXPECT_TRUE(first->fetchable);
    EXPECT_EQ(first->iv->size(), 16u);
    EXPECT_EQ((*first->iv)[15], '\x0f');
    EXPECT_FALSE(rep.keys[1].fetchable);  // skd: listed only
    const HlsKey* second = IdentityKeyFor(rep, 2);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->uri, "http://origin.test/hls/v1/k2");
    EXPECT_FALSE(second->iv.has_value());
    EXPECT_EQ(IdentityKeyFor(rep, 3), nullptr);
    EXPECT_EQ(SequenceIv(rep.segments[2].number), std::string(15, '\0') + '\x09');
    EXPECT_EQ(KeyNote(rep.keys[2]),
              "EXT-X-KEY METHOD=AES-128 URI=http://origin.test/hls/v1/k2 from segment 3: fetched; "
              "each segment decrypted to check its padding");
    EXPECT_FALSE(rep.iFramesOnly);
    ASSERT_TRUE(
        ParseHlsMediaPlaylist("#EXTM3U\n#EXT-X-I-FRAMES-ONLY\n#EXTINF:2,\na.ts\n", kMediaUrl, rep)
            .ok());
    EXPECT_TRUE(rep.iFramesOnly);
}

TEST(Hls, AChangingMapAppliesUntilTheNext) {
    const std::string text =
        "#EXTM3U\n#EXT-X-MAP:URI=\"a.mp4\"\n#EXTINF:1,\n1.m4s\n#EXT-X-DISCONTINUITY\n"
        "#EXT-X-MAP:URI=\"b.mp4\",BYTERANGE=\"100@0\"\n#EXTINF:1,\n2.m4s\n#EXTINF:1,\n3.m4s\n"
        "#EXT-X-MAP:URI=\"a.mp4\"\n#EXTINF:1,\n4.m4s\n#EXT-X-ENDLIST\n";
    Representation rep;
    ManifestResult r = ParseHlsMediaPlaylist(text, kMediaUrl, rep);
    ASSERT_TRUE(r.ok()) << r.message;
    ASSERT_EQ(rep.maps.size(), 3u);
    EXPECT_EQ(rep.init->url, "http://origin.test/hls/v1/a.mp4");
    EXPECT_EQ(rep.maps[1].firstSegment, 1u);
    EXPECT_EQ(rep.maps[1].media.range->last, 99u);
    EXPECT_EQ(rep.maps[2].firstSegment, 3u);
}

TEST(Hls, BadKeyTagsFailThePlaylist) {
    const struct {
        const char* key;
        const char* mentions;
    } rows[] = {
        {"METHOD=AES-128,URI=\"k\",IV=0x1", "IV \"0x1\""},
        {"METHOD=AES-128,URI=\"k\",IV=000102030405060708090A0B0C0D0E0F", "32 hex digits"},
        {"METHOD=AES-128,URI=\"k\",IV=0x000102030405060708090A0B0C0D0EZZ", "32 hex digits"},
        {"METHOD=AES-128", "EXT-X-KEY"},
        {"URI=\"k\"", "EXT-X-KEY"},
    };
    for (const auto& row : rows) {
        Representation rep;
        const std::string text =
            std::string("#EXTM3U\n#EXT-X-KEY:") + row.key + "\n#EXTINF:2,\na.ts\n#EXT-X-ENDLIST\n";
        ManifestResult r = ParseHlsMediaPlaylist(text, kMediaUrl, rep);
        EXPECT_EQ(r.status, ManifestStatus::Malformed) << row.key;
        EXPECT_NE(r.message.find(row.mentions), std::string::npos) << r.message;
    }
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

// A refused line and an id made from a URI are printed: no token of a signed
// URI may be in them, and a huge line is quoted only in part.
TEST(Hls, RefusalsAndIdsHoldNoTokenAndNoHugeLine) {
    Presentation p;
    ASSERT_TRUE(ParseManifest("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nv.m3u8?sig=S3CRET&x=1\n"
                              "#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=1,URI=\"i.m3u8?token=S3CRET\"\n",
                              kMasterUrl, 0, p)
                    .ok());
    const Representation& variant = p.periods[0].sets[0].representations[0];
    EXPECT_EQ(variant.id, "v.m3u8?sig=***&x=1");
    EXPECT_NE(variant.playlistUrl.find("sig=S3CRET"), std::string::npos);  // fetched as written
    EXPECT_EQ(p.periods[0].sets.back().representations[0].id, "i.m3u8?token=***");

    const std::string huge(1 << 20, 'a');
    const struct {
        std::string text;
        ManifestStatus status;
    } refused[] = {
        {"#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nv\x01.m3u8?sig=S3CRET\n",
         ManifestStatus::Malformed},
        {"#EXTM3U\n#EXT-X-MAP:URI=\"i\x1b.mp4?token=S3CRET\"\n", ManifestStatus::Malformed},
        {"#EXTM3U\n#EXTINF:1,\n" + huge + "\n", ManifestStatus::Unsupported},  // a URI over 64 KiB
        {"#EXTM3U\n#EXT-X-STREAM-INF:" + huge + "\nv.m3u8\n", ManifestStatus::Malformed},
    };
    for (const auto& row : refused) {
        ManifestResult r = ParseManifest(row.text, kMasterUrl, 0, p);
        EXPECT_EQ(r.status, row.status) << r.message.substr(0, 100);
        EXPECT_EQ(r.message.find("S3CRET"), std::string::npos) << r.message;
        EXPECT_LT(r.message.size(), 2 * kMaxQuotedUriBytes) << r.message.substr(0, 100);
    }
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
