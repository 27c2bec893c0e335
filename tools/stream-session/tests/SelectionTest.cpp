// The default pick, the bandwidth cap and the named pick, for a DASH period
// (one set per type) and an HLS one (a variant and its own group's audio).

#include <gtest/gtest.h>

#include <string>

#include "Presentation.h"

namespace {

// For a video variant, group names the audio that belongs with it; for an audio rendition, it
// names the group it is part of.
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
    // The best video stands in the middle, so neither taking the first nor taking the last would
    // pass.
    period.sets.push_back({"v", "video", "", {Rep("v1", 500), Rep("v3", 3000), Rep("v2", 1500)}});
    period.sets.push_back({"a", "audio", "", {Rep("a1", 64), Rep("a2", 128)}});
    return period;
}

// Gives "set:representation" in the order of the picks, so the comparisons also require video
// before audio.
std::vector<std::string> Ids(const Selection& selection) {
    std::vector<std::string> ids;
    for (const auto& pick : selection.picks) {
        ids.push_back(pick.first->id + ":" + pick.second->id);
    }
    return ids;
}

// A limit of 0 means none. At 2000, v3 with 3000 is out and v2 with 1500 is the best left. At 100
// no video fits, so the lowest is taken, while a1 with 64 still fits. A named representation
// overrides the limit in its own set only: with "a2" at 100, video still falls to v1.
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
    // An unknown id is an error that quotes the id and leaves the selection empty, not a quiet
    // return to the default pick.
    ManifestResult r = Select(period, 0, "nope", selection);
    EXPECT_EQ(r.status, ManifestStatus::Unsupported);
    EXPECT_NE(r.message.find("\"nope\""), std::string::npos);
    EXPECT_TRUE(selection.picks.empty());
    EXPECT_EQ(Select(Period(), 0, "", selection).status, ManifestStatus::Unsupported);
}

// The audio has no bandwidth of its own, so the variant's group and the default flag decide. At
// 1000 only lo with 800 fits, which brings in aac-lo; with no limit hi wins, and hi-de is taken
// over the earlier hi-en because it is the default. Naming hi-en overrides that flag.
TEST(Select, OneVariantWithTheAudioOfItsGroup) {
    Period period;
    period.sets.push_back(
        {"video", "video", "", {Rep("hi", 3000, "aac-hi"), Rep("lo", 800, "aac-lo")}});
    // The low group is listed first, so simply taking the first audio set would give the wrong
    // sound for the high variant.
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

namespace {

// The defaults describe an ordinary set, so that each variation below changes one property and a
// different result can be put down to it.
struct SetSpec {
    const char* id;
    const char* type;
    std::vector<std::pair<const char*, uint64_t>> reps;
    const char* codecs = "avc1.64001f";
    int priority = 1;
    bool main = false;
    std::vector<std::string> switchable = {};
};

Period PeriodOf(const std::vector<SetSpec>& specs) {
    Period period;
    for (const SetSpec& spec : specs) {
        AdaptationSet set;
        set.id = spec.id;
        set.contentType = spec.type;
        set.selectionPriority = spec.priority;
        set.mainRole = spec.main;
        set.switchable = spec.switchable;
        for (const auto& [id, bandwidth] : spec.reps) {
            set.representations.push_back(Rep(id, bandwidth));
            set.representations.back().codecs = spec.codecs;
        }
        period.sets.push_back(std::move(set));
    }
    return period;
}

// "0,1,2" for the sets the video pick may switch among, "*" after them when
// they were inferred.
std::string VideoGroup(const Selection& selection) {
    // The chosen set comes first, then the others in period order: "1,0,2*" means that set 1 was
    // picked and may switch to 0 or 2. A dash means there is no video group at all, unlike a group
    // with one set.
    for (const Selection::Group& group : selection.groups) {
        if (group.chosen->contentType != "video") {
            continue;
        }
        std::string ids;
        for (const AdaptationSet* set : group.sets) {
            ids += (ids.empty() ? "" : ",") + set->id;
        }
        return ids + (group.inferred ? "*" : "");
    }
    return "-";
}

// Lists the sets left without a pick, joined by commas; an empty string means that each set was
// used.
std::string NotChosen(const Selection& selection) {
    std::string ids;
    for (const Selection::NotChosen& left : selection.notChosen) {
        ids += (ids.empty() ? "" : ",") + left.set->id;
    }
    return ids;
}

}  // namespace

TEST(Select, OneSetPerTypeAndTheSetsItSwitchesAmong) {
    const SetSpec audio{"a", "audio", {{"ar", 64}}};
    // Three video sets with one representation each, as when every quality gets a set of its own.
    // At a limit of 1000, 2400 is out and 700 wins; at 100 none fits, so the lowest, 250, is
    // taken.
    const std::vector<SetSpec> ladder = {{"0", "video", {{"r0", 2400}}},
                                         {"1", "video", {{"r1", 700}}},
                                         {"2", "video", {{"r2", 250}}},
                                         audio};
    std::vector<SetSpec> prioritised = ladder;
    // Priority outranks bandwidth: set 1 wins with 700 against 2400.
    prioritised[1].priority = 2;
    std::vector<SetSpec> mainRole = ladder;
    // The main role outranks bandwidth too: set 2 wins although it is the lowest.
    mainRole[2].main = true;
    std::vector<SetSpec> marked = ladder;
    // Only set 0 names set 1, but the link counts both ways, so picking set 1 also gives a group
    // of two. A mark replaces the inference: set 2 stays out and no star appears.
    marked[0].switchable = {"1"};
    std::vector<SetSpec> families = ladder;
    // One differing codec family stops the inference for the whole type: set 0 stands alone, even
    // though set 2 shares its codec.
    families[1].codecs = "hvc1.1.6.L93.90";
    // Set 0 already offers two qualities of its own, so the sets are not taken for one split
    // ladder and no group is inferred.
    const std::vector<SetSpec> mixed = {
        {"0", "video", {{"r0", 2400}, {"r0b", 1200}}}, {"1", "video", {{"r1", 700}}}, audio};
    const std::vector<SetSpec> single = {{"0", "video", {{"r0", 2400}}}, audio};
    const struct {
        const char* what;
        // A reference, so the lists above must be named variables that outlive the rows.
        const std::vector<SetSpec>& sets;
        uint64_t maxBandwidth;
        const char* id;
        std::vector<std::string> picks;
        const char* notChosen;
        const char* group;
    } rows[] = {
        {"single-rendition sets: the best", ladder, 0, "", {"0:r0", "a:ar"}, "1,2", "0,1,2*"},
        {"the best within the limit", ladder, 1000, "", {"1:r1", "a:ar"}, "0,2", "1,0,2*"},
        {"none fits: the lowest", ladder, 100, "", {"2:r2", "a:ar"}, "0,1", "2,0,1*"},
        {"the named one's set", ladder, 0, "r2", {"2:r2", "a:ar"}, "0,1", "2,0,1*"},
        {"selectionPriority first", prioritised, 0, "", {"1:r1", "a:ar"}, "0,2", "1,0,2*"},
        {"a main Role first", mainRole, 0, "", {"2:r2", "a:ar"}, "0,1", "2,0,1*"},
        {"marked switchable: those only", marked, 0, "", {"0:r0", "a:ar"}, "1,2", "0,1"},
        {"marked either way", marked, 1000, "", {"1:r1", "a:ar"}, "0,2", "1,0"},
        {"codec families differ", families, 0, "", {"0:r0", "a:ar"}, "1,2", "0"},
        {"a set of several", mixed, 0, "", {"0:r0", "a:ar"}, "1", "0"},
        {"one video set", single, 0, "", {"0:r0", "a:ar"}, "", "0"},
    };
    for (const auto& row : rows) {
        const Period period = PeriodOf(row.sets);
        Selection selection;
        ASSERT_TRUE(Select(period, row.maxBandwidth, row.id, selection).ok()) << row.what;
        EXPECT_EQ(Ids(selection), row.picks) << row.what;
        EXPECT_EQ(NotChosen(selection), row.notChosen) << row.what;
        EXPECT_EQ(VideoGroup(selection), row.group) << row.what;
    }
}
