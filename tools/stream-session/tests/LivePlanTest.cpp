#include "LivePlan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace {

// Signed, as CDN key URIs often are: the token must never be printed.
std::string KeyUri(uint64_t period) {
    return "http://o/k/" + std::to_string(period) + ".key?token=s3cret";
}

WindowSegment Seg(uint64_t number) {
    WindowSegment entry;
    entry.segment.media.url = "http://o/v/" + std::to_string(number) + ".m4s";
    entry.segment.number = number;
    entry.segment.time = number * 2;
    entry.segment.duration = 2;
    entry.key = number;
    return entry;
}

// `keyEvery` > 0: segment n is AES-128 with key n / keyEvery, its IV n.
std::vector<WindowSegment> Window(uint64_t first, uint64_t last, uint64_t keyEvery = 0) {
    std::vector<WindowSegment> window;
    for (uint64_t n = first; n <= last; ++n) {
        window.push_back(Seg(n));
        if (keyEvery > 0) {
            window.back().cipher =
                LiveSegmentKey{KeyUri(n / keyEvery), true, std::string(16, static_cast<char>(n))};
        }
    }
    return window;
}

class LivePlanTest : public ::testing::Test {
  protected:
    LivePlanTest() : plan(transcript, 2, [this] { return "[" + std::to_string(++labels) + "] "; }) {
        LiveStreamInfo info;
        info.name = "video/cam";
        info.timescale = 1;
        stream = plan.AddStream(info);  // no init: segments are due at once
    }

    void Merge(uint64_t first, uint64_t last, std::optional<uint64_t> from = std::nullopt,
               uint64_t keyEvery = 0) {
        plan.Merge(stream, WindowSpan{first, last}, Window(first, last, keyEvery), from);
    }

    // Offers until nothing is due at `now`: the numbers started, and those
    // handed on as skipped.
    std::vector<uint64_t> Drain(Ticks now, std::vector<uint64_t>* skipped = nullptr) {
        std::vector<uint64_t> started;
        while (true) {
            const JobOffer offer = plan.Next(now);
            if (offer.kind == JobOffer::Kind::Start && offer.job->isKey) {
                keyJobs.push_back(offer.job);
            } else if (offer.kind == JobOffer::Kind::Start) {
                started.push_back(offer.job->exchange.outcome.number);
                running.push_back(offer.job);
            } else if (offer.kind == JobOffer::Kind::Skip) {
                handedOn.push_back(offer.job);
                if (skipped != nullptr) {
                    skipped->push_back(offer.job->exchange.outcome.number);
                }
            } else {
                return started;
            }
        }
    }

    // The running job of `number` answered `status`.
    bool Answer(uint64_t number, long status, Ticks now) {
        for (MediaJob* job : running) {
            if (job->exchange.outcome.number == number) {
                ++job->attempts;
                job->exchange.outcome.status = status;
                job->exchange.outcome.ok = status == 200;
                job->exchange.outcome.error = status == 200 ? "" : "HTTP " + std::to_string(status);
                return plan.Finished(*job, now);
            }
        }
        ADD_FAILURE() << "no running job #" << number;
        return true;
    }

    // The oldest running fetch of `uri` answered `status` with `body`; the
    // plan keeps every key job.
    void AnswerKey(const std::string& uri, long status, const std::string& body, Ticks now) {
        for (auto it = keyJobs.begin(); it != keyJobs.end(); ++it) {
            MediaJob* job = *it;
            if (job->keyUri == uri) {
                keyJobs.erase(it);
                ++job->attempts;
                job->exchange.outcome.status = status;
                job->exchange.outcome.ok = status == 200;
                job->exchange.outcome.error = status == 200 ? "" : "HTTP " + std::to_string(status);
                job->exchange.body = body;
                EXPECT_FALSE(plan.Finished(*job, now)) << uri;
                return;
            }
        }
        ADD_FAILURE() << "no running fetch of " << uri;
    }

    // The URIs of the key fetches running now.
    std::vector<std::string> KeysRunning() const {
        std::vector<std::string> uris;
        for (const MediaJob* job : keyJobs) {
            uris.push_back(job->keyUri);
        }
        return uris;
    }

    MediaJob* Running(uint64_t number) const {
        for (MediaJob* job : running) {
            if (job->exchange.outcome.number == number) {
                return job;
            }
        }
        return nullptr;
    }

    Transcript transcript{nullptr};
    size_t labels = 0;
    LivePlan plan;
    size_t stream = 0;
    std::vector<MediaJob*> running;
    std::vector<MediaJob*> keyJobs;
    std::vector<MediaJob*> handedOn;  // as skipped or failed, without a transfer
};

TEST_F(LivePlanTest, PlansEachSegmentOnceFromTheStartAcrossOverlappingWindows) {
    Merge(5, 9, 8);
    EXPECT_EQ(Drain(0), (std::vector<uint64_t>{8, 9}));
    Merge(6, 10);  // one new
    Merge(6, 10);  // the same window again: nothing
    Merge(7, 12);
    EXPECT_EQ(Drain(0), (std::vector<uint64_t>{10, 11, 12}));
    EXPECT_EQ(plan.Planned(), 5u);
}

TEST_F(LivePlanTest, SkipsWhatLeftTheWindowBeforeItCouldStart) {
    Merge(1, 3, 1);
    // Nothing was asked for; the window then jumps past 1 and 2.
    Merge(3, 6);
    std::vector<uint64_t> skipped;
    EXPECT_EQ(Drain(0, &skipped), (std::vector<uint64_t>{3, 4, 5, 6}));
    EXPECT_EQ(skipped, (std::vector<uint64_t>{1, 2}));
    EXPECT_EQ(plan.Skipped(), 2u);
}

TEST_F(LivePlanTest, AGoneSegmentIsRefetchedOnceIfTheNextWindowHoldsItAndSkippedIfNot) {
    Merge(1, 2, 1);
    Drain(0);
    EXPECT_FALSE(Answer(1, 404, 0));  // kept for the next window
    EXPECT_FALSE(Answer(2, 410, 0));
    EXPECT_TRUE(plan.TakeRefreshWanted());
    Merge(2, 3);  // 1 left, 2 is still there
    std::vector<uint64_t> skipped;
    EXPECT_EQ(Drain(0, &skipped), (std::vector<uint64_t>{2, 3}));
    EXPECT_EQ(skipped, (std::vector<uint64_t>{1}));
    EXPECT_TRUE(Answer(2, 404, 0));  // a second 404 is a failure
}

TEST_F(LivePlanTest, RetriesAServerErrorAfterAGrowingBackOffThenGivesUp) {
    Merge(1, 1, 1);
    Drain(0);
    EXPECT_FALSE(Answer(1, 503, 1000));
    EXPECT_TRUE(Drain(1499).empty());  // not before 0.5 s
    EXPECT_EQ(Drain(1500), (std::vector<uint64_t>{1}));
    EXPECT_FALSE(Answer(1, 0, 2000));  // a network error: 1 s this time
    EXPECT_TRUE(Drain(2999).empty());
    EXPECT_EQ(Drain(3000), (std::vector<uint64_t>{1}));
    EXPECT_TRUE(Answer(1, 500, 3100));  // --retries 2 spent
    EXPECT_EQ(plan.Retries(), 2u);
}

TEST_F(LivePlanTest, StopsStartingAtTheDurationAndEndsOnceThePresentationDid) {
    Merge(1, 3, 1);
    plan.StopPlanning();
    EXPECT_EQ(plan.Next(0).kind, JobOffer::Kind::Done);
    EXPECT_EQ(plan.LowestWaitingKey(), UINT64_MAX);
}

// No window comes after the presentation ended: a 404 waiting for one is
// skipped, a later one fails, and the plan is done instead of waiting.
TEST_F(LivePlanTest, AGoneSegmentDoesNotWaitForAWindowOnceThePresentationEnded) {
    Merge(1, 2, 1);
    Drain(0);
    EXPECT_FALSE(Answer(1, 404, 0));
    plan.EndAfterPlanned();
    EXPECT_TRUE(Answer(2, 404, 0));
    std::vector<uint64_t> skipped;
    EXPECT_TRUE(Drain(0, &skipped).empty());
    EXPECT_EQ(skipped, (std::vector<uint64_t>{1}));
    EXPECT_EQ(plan.Next(0).kind, JobOffer::Kind::Done);
    EXPECT_EQ(plan.LowestWaitingKey(), UINT64_MAX);
}

// Keys rotate every two segments: each is fetched once, when the first
// segment needing it is due and before that segment starts, and the
// segments after it carry its bytes and their own IV.
TEST_F(LivePlanTest, FetchesEachKeyOnceBeforeTheFirstSegmentThatNeedsIt) {
    const std::string key2(16, 'b'), key3(16, 'c');
    Merge(4, 6, 5, 2);  // 5 needs key 2, 6 key 3: 4 (and its key) is before the start
    EXPECT_TRUE(Drain(0).empty());
    EXPECT_EQ(KeysRunning(), (std::vector<std::string>{KeyUri(2), KeyUri(3)}));
    AnswerKey(KeyUri(3), 200, key3, 0);
    EXPECT_EQ(Drain(0), (std::vector<uint64_t>{6}));  // 5 still waits for its key
    AnswerKey(KeyUri(2), 200, key2, 0);
    EXPECT_EQ(Drain(0), (std::vector<uint64_t>{5}));
    Merge(5, 7, std::nullopt, 2);  // 7 shares key 3: no fetch of its own
    EXPECT_EQ(Drain(0), (std::vector<uint64_t>{7}));
    EXPECT_TRUE(KeysRunning().empty());
    ASSERT_NE(Running(7), nullptr);
    EXPECT_EQ(Running(5)->aesKey, key2);
    EXPECT_EQ(Running(7)->aesKey, key3);
    EXPECT_EQ(Running(7)->aesIv, std::string(16, '\x07'));
    EXPECT_TRUE(Running(7)->exchange.keepBody);
    EXPECT_EQ(plan.KeysFetched(), 2u);
    EXPECT_EQ(plan.KeyFetches().size(), 2u);
}

// A key that cannot be had fails the segments it opens, each handed on as
// a failure (neither skipped nor unfinished), and the others go on. A
// network error or 5xx is retried first, as a segment's is.
TEST_F(LivePlanTest, AKeyThatFailsFailsItsSegmentsAlone) {
    Merge(2, 7, 2, 2);  // keys 1 (#2-3), 2 (#4-5) and 3 (#6-7)
    EXPECT_TRUE(Drain(0).empty());
    EXPECT_EQ(KeysRunning(), (std::vector<std::string>{KeyUri(1), KeyUri(2), KeyUri(3)}));
    AnswerKey(KeyUri(1), 404, "", 0);
    AnswerKey(KeyUri(2), 200, std::string(20, 'k'), 0);  // not an AES-128 key
    AnswerKey(KeyUri(3), 503, "", 0);
    EXPECT_TRUE(Drain(0).empty());
    EXPECT_EQ(handedOn.size(), 4u);  // #2 to #5; #6 and #7 wait for the retry
    Drain(500);
    AnswerKey(KeyUri(3), 503, "", 500);
    Drain(1500);
    AnswerKey(KeyUri(3), 0, "", 1500);  // --retries 2 spent
    EXPECT_TRUE(Drain(1500).empty());
    ASSERT_EQ(handedOn.size(), 6u);
    for (const MediaJob* job : handedOn) {
        const FetchOutcome& outcome = job->exchange.outcome;
        SCOPED_TRACE(outcome.number);
        EXPECT_FALSE(outcome.ok || job->skipped || job->unfinished);
        EXPECT_NE(outcome.error.find("its key failed"), std::string::npos);
        EXPECT_NE(outcome.error.find("/k/" + std::to_string(outcome.number / 2) + ".key"),
                  std::string::npos);
        EXPECT_EQ(outcome.error.find("s3cret"), std::string::npos) << outcome.error;
    }
    EXPECT_NE(handedOn[2]->exchange.outcome.error.find("20 bytes, not a 16-byte key"),
              std::string::npos);
    EXPECT_EQ(plan.KeysFailed(), 3u);
    EXPECT_EQ(plan.Retries(), 2u);
    Merge(7, 8);  // the clear segment after goes on
    EXPECT_EQ(Drain(1500), (std::vector<uint64_t>{8}));
    EXPECT_TRUE(Running(8)->aesKey.empty());
}

// Keys follow the windows: one no window lists any more, and no waiting
// segment needs, is dropped, and fetched again should a window list it anew.
TEST_F(LivePlanTest, KeepsOnlyTheKeysTheWindowsList) {
    for (uint64_t first = 1; first <= 20; first += 2) {
        Merge(first, first + 3, first == 1 ? std::optional<uint64_t>(1) : std::nullopt, 2);
        Drain(0);
        for (const std::string& uri : KeysRunning()) {
            AnswerKey(uri, 200, std::string(16, 'k'), 0);
        }
        Drain(0);
        EXPECT_LE(plan.CachedKeys(), 3u) << "window from " << first;
    }
    EXPECT_EQ(plan.KeysFetched(), 12u);                        // keys 0 to 11, once each
    plan.Merge(stream, WindowSpan{21, 24}, {}, std::nullopt);  // a clear window
    EXPECT_EQ(plan.CachedKeys(), 0u);
}

// Answers each decision from a script (its last entry repeats) and each
// abandon with `abandonTo`; records what it was asked.
class ScriptedChooser : public LiveChooser {
  public:
    size_t Choose(size_t /*group*/, uint64_t number) override {
        asked.push_back(number);
        const size_t choice = script.front();
        if (script.size() > 1) {
            script.pop_front();
        }
        return choice;
    }
    size_t Abandoned(size_t /*group*/, size_t index, uint64_t number) override {
        abandoned.emplace_back(index, number);
        return abandonTo;
    }

    std::deque<size_t> script{0};
    size_t abandonTo = 0;
    std::vector<uint64_t> asked;
    std::vector<std::pair<size_t, uint64_t>> abandoned;
};

const char* const kRungs[] = {"low", "mid", "top"};

// Three representations of one set, adapted among as one group.
class GroupedLivePlanTest : public ::testing::Test {
  protected:
    GroupedLivePlanTest() : plan(transcript, 2, [] { return std::string(); }) {
        for (const char* rung : kRungs) {
            LiveStreamInfo info;
            info.name = std::string("video/") + rung;
            info.contentType = "video";
            info.repId = rung;
            info.timescale = 1;
            info.init = MediaRef{std::string("http://o/") + rung + "/init.mp4", std::nullopt};
            info.group = 0;
            streams.push_back(plan.AddStream(info));
        }
        plan.SetChooser(&chooser);
    }

    // Every stream's window [first, last]; `rungs` limits it to the first few.
    void Merge(uint64_t first, uint64_t last, std::optional<uint64_t> from = std::nullopt,
               size_t rungs = 3) {
        for (size_t s = 0; s < rungs; ++s) {
            std::vector<WindowSegment> window = Window(first, last);
            for (WindowSegment& entry : window) {
                entry.segment.media.url = std::string("http://o/") + kRungs[s] + "/" +
                                          std::to_string(entry.segment.number) + ".m4s";
            }
            plan.Merge(streams[s], WindowSpan{first, last}, window, from);
        }
    }

    // Starts what is due, one transfer at a time, each answered at once
    // (`abandonUrl` given up instead): the URLs fetched, "skip <url>" for
    // those handed on without one.
    std::vector<std::string> Play(const std::string& abandonUrl = "") {
        std::vector<std::string> seen;
        while (true) {
            const JobOffer offer = plan.Next(0);
            if (offer.kind == JobOffer::Kind::Skip) {
                seen.push_back("skip " + offer.job->exchange.url);
                continue;
            }
            if (offer.kind != JobOffer::Kind::Start) {
                return seen;
            }
            MediaJob& job = *offer.job;
            seen.push_back(job.exchange.url.substr(strlen("http://o/")));
            ++job.attempts;
            const bool abandon = job.exchange.url == abandonUrl;
            job.exchange.outcome.ok = !abandon;
            job.exchange.outcome.status = abandon ? 0 : 200;
            job.exchange.outcome.abandoned = abandon;
            EXPECT_TRUE(plan.Finished(job, 0)) << job.exchange.url;
        }
    }

    Transcript transcript{nullptr};
    LivePlan plan;
    ScriptedChooser chooser;
    std::vector<size_t> streams;
};

// Each segment is fetched once, from the stream chosen when it came due; a
// stream's init just before its first segment, once; a refresh that
// overlaps adds only what is new.
TEST_F(GroupedLivePlanTest, FetchesEachSegmentOnceFromTheChosenStream) {
    chooser.script = {0, 2, 2, 1};
    Merge(1, 4, 1);
    EXPECT_EQ(Play(),
              (std::vector<std::string>{"low/init.mp4", "low/1.m4s", "top/init.mp4", "top/2.m4s",
                                        "top/3.m4s", "mid/init.mp4", "mid/4.m4s"}));
    Merge(3, 6);
    EXPECT_EQ(Play(), (std::vector<std::string>{"mid/5.m4s", "mid/6.m4s"}));
    EXPECT_EQ(chooser.asked, (std::vector<uint64_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(plan.Planned(), 6u);
    EXPECT_EQ(plan.LaneOf(streams[2]), plan.LaneOf(streams[0]));
}

// A choice is made once the segment before it has started, so that it sees
// what that one brought. A chosen stream that does not list the segment yet
// (a playlist not reloaded while another played) is awaited: its next window
// lists it, or the segment comes from the stream that planned it after all.
TEST_F(GroupedLivePlanTest, DecidesInTurnAndAwaitsTheChosenStreamsWindow) {
    chooser.script = {0, 2};
    Merge(1, 3, 1, 2);  // the top's window has not come
    const JobOffer init = plan.Next(0);
    ASSERT_EQ(init.kind, JobOffer::Kind::Start);
    EXPECT_EQ(init.job->exchange.url, "http://o/low/init.mp4");
    EXPECT_EQ(plan.Next(0).kind, JobOffer::Kind::Wait);  // its init is out: nothing decided
    EXPECT_EQ(chooser.asked, (std::vector<uint64_t>{1}));
    init.job->exchange.outcome.ok = true;
    plan.Finished(*init.job, 0);
    EXPECT_EQ(Play(), (std::vector<std::string>{"low/1.m4s"}));  // #2 awaits the top's window
    plan.Merge(streams[2], WindowSpan{2, 2}, {}, std::nullopt);  // a window without #2 or #3
    EXPECT_EQ(Play(), (std::vector<std::string>{"low/2.m4s"}));  // #3 awaits it in turn
    Merge(3, 5);
    EXPECT_EQ(Play(),
              (std::vector<std::string>{"top/init.mp4", "top/3.m4s", "top/4.m4s", "top/5.m4s"}));
    EXPECT_EQ(chooser.asked, (std::vector<uint64_t>{1, 2, 3, 4, 5}));
}

// A segment given up is fetched again from the stream the chooser names;
// after the session's end it is not.
TEST_F(GroupedLivePlanTest, AnAbandonedSegmentIsFetchedAgainLower) {
    chooser.script = {2};
    Merge(1, 2, 1);
    chooser.abandonTo = 0;
    EXPECT_EQ(Play("http://o/top/2.m4s"),
              (std::vector<std::string>{"top/init.mp4", "top/1.m4s", "top/2.m4s", "low/init.mp4",
                                        "low/2.m4s"}));
    EXPECT_EQ(chooser.abandoned, (std::vector<std::pair<size_t, uint64_t>>{{2, 2}}));
    Merge(1, 3);
    const JobOffer last = plan.Next(0);
    ASSERT_EQ(last.kind, JobOffer::Kind::Start);
    plan.StopPlanning();
    last.job->exchange.outcome.abandoned = true;  // judged just before the end
    EXPECT_TRUE(plan.Finished(*last.job, 0));
    EXPECT_FALSE(last.job->exchange.outcome.abandoned);
    EXPECT_EQ(plan.Next(0).kind, JobOffer::Kind::Done);
}

// What left the window unfetched is skipped once for the group, not once
// per stream.
TEST_F(GroupedLivePlanTest, ASegmentThatLeftTheWindowIsSkippedOnce) {
    Merge(1, 3, 1);
    Merge(3, 5);
    EXPECT_EQ(Play(),
              (std::vector<std::string>{"skip http://o/low/1.m4s", "skip http://o/low/2.m4s",
                                        "low/init.mp4", "low/3.m4s", "low/4.m4s", "low/5.m4s"}));
    EXPECT_EQ(plan.Skipped(), 2u);
}

}  // namespace
