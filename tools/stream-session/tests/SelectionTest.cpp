// The default pick, the bandwidth cap and the named pick, for a DASH period
// (every set) and an HLS one (a variant and its own group's audio).

#include <gtest/gtest.h>

#include <string>

#include "Presentation.h"

namespace {

Representation Rep(const std::string& id, uint64_t bandwidth, const std::string& group = "",
                   bool isDefault = false) {
    Representation rep;
    rep.id = id;
    rep.bandwidth = bandwidth;
    rep.audioGroup = group;
    rep.isDefault = isDefault;
    return rep;
}

Period DashPeriod() {
    Period period;
    period.sets.push_back({"v", "video", "", {Rep("v1", 500), Rep("v3", 3000), Rep("v2", 1500)}});
    period.sets.push_back({"a", "audio", "", {Rep("a1", 64), Rep("a2", 128)}});
    return period;
}

std::vector<std::string> Ids(const Selection& selection) {
    std::vector<std::string> ids;
    for (const auto& pick : selection.picks) {
        ids.push_back(pick.first->id + ":" + pick.second->id);
    }
    return ids;
}

TEST(Select, OneRepresentationPerAdaptationSet) {
    const struct {
        uint64_t maxBandwidth;
        const char* id;
        std::vector<std::string> expected;
    } rows[] = {
        {0, "", {"v:v3", "a:a2"}},     {2000, "", {"v:v2", "a:a2"}},
        {100, "", {"v:v1", "a:a1"}},  // nothing fits: the lowest
        {10, "", {"v:v1", "a:a1"}},    {0, "v2", {"v:v2", "a:a2"}},
        {100, "a2", {"v:v1", "a:a2"}},
    };
    Period period = DashPeriod();
    for (const auto& row : rows) {
        Selection selection;
        ManifestResult r = Select(period, row.maxBandwidth, row.id, selection);
        ASSERT_TRUE(r.ok()) << r.message;
        EXPECT_EQ(Ids(selection), row.expected) << row.maxBandwidth << " " << row.id;
    }
    Selection selection;
    ManifestResult r = Select(period, 0, "nope", selection);
    EXPECT_EQ(r.status, ManifestStatus::Unsupported);
    EXPECT_NE(r.message.find("\"nope\""), std::string::npos);
    EXPECT_TRUE(selection.picks.empty());
    EXPECT_EQ(Select(Period(), 0, "", selection).status, ManifestStatus::Unsupported);
}

TEST(Select, OneVariantWithTheAudioOfItsGroup) {
    Period period;
    period.sets.push_back(
        {"video", "video", "", {Rep("hi", 3000, "aac-hi"), Rep("lo", 800, "aac-lo")}});
    period.sets.push_back({"aac-lo", "audio", "", {Rep("lo-en", 0, "aac-lo")}});
    period.sets.push_back(
        {"aac-hi", "audio", "", {Rep("hi-en", 0, "aac-hi"), Rep("hi-de", 0, "aac-hi", true)}});
    for (AdaptationSet& set : period.sets) {
        for (Representation& rep : set.representations) {
            rep.addressing = Addressing::HlsMediaPlaylist;
        }
    }
    const struct {
        uint64_t maxBandwidth;
        const char* id;
        std::vector<std::string> expected;
    } rows[] = {
        {0, "", {"video:hi", "aac-hi:hi-de"}},
        {1000, "", {"video:lo", "aac-lo:lo-en"}},
        {0, "lo", {"video:lo", "aac-lo:lo-en"}},
        {0, "hi-en", {"video:hi", "aac-hi:hi-en"}},
    };
    for (const auto& row : rows) {
        Selection selection;
        ManifestResult r = Select(period, row.maxBandwidth, row.id, selection);
        ASSERT_TRUE(r.ok()) << r.message;
        EXPECT_EQ(Ids(selection), row.expected) << row.maxBandwidth << " " << row.id;
    }
}

}  // namespace
