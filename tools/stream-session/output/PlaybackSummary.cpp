/*
 * Turns what a playback did into figures for the report and words for the transcript. LaneMedia
 * gathers media seconds by lane and bandwidth as jobs are added, so it has to be complete before
 * RecordPlayback reads it. RecordPlayback merges switches, abandons and stalls into one list in
 * time order, copies the player model's totals and adds the figures of the lanes that adapted.
 * PrintPlayback works from those stored figures alone, so it runs after RecordPlayback.
 * SegmentFigures stands apart and words a single job.
 */
#include "PlaybackSummary.h"

#include <algorithm>
#include <chrono>
#include <map>

#include "Figures.h"

namespace {

constexpr double kPercent = 100;
constexpr double kUsPerSec = 1e6;

double TransferSec(const MediaJob& job) {
    return std::chrono::duration<double>(job.exchange.finished - job.exchange.started).count();
}

// Shares are fractions from 0 to 1, which LaneLine turns into percent. With 6 s of media at 1
// Mbit/s and 2 s at 3 Mbit/s they are 0.75 and 0.25, and the time-weighted bitrate is (6 * 1 + 2 *
// 3) / 8 = 1.5 Mbit/s.
AdaptationFigures LaneFigures(const Playback& playback, size_t lane, const Adaptation& adaptation,
                              const LaneMedia& media) {
    AdaptationFigures figures;
    figures.set = playback.LaneName(lane);
    figures.switchesUp = adaptation.SwitchesUp();
    figures.switchesDown = adaptation.SwitchesDown();
    figures.abandons = adaptation.Abandons();
    figures.timeWeightedBps = media.TimeWeightedBitrate(lane);
    const std::map<uint64_t, double> seconds = media.SecondsByBandwidth(lane);
    double total = 0;
    for (const auto& entry : seconds) {
        total += entry.second;
    }
    for (const auto& entry : seconds) {
        figures.shares.emplace_back(entry.first, total > 0 ? entry.second / total : 0);
    }
    return figures;
}

std::vector<PlayerEvent> Events(const Playback& playback) {
    std::vector<PlayerEvent> events;
    for (const PlayEvent& noted : playback.Events()) {
        PlayerEvent event;
        // Whatever is not a switch is reported as an abandon, so a new kind of PlayEvent needs a
        // case of its own here and at the reason below.
        event.kind = noted.kind == PlayEvent::Kind::Switch ? "switch" : "abandon";
        event.wallSec = noted.wallSec;
        event.set = playback.LaneName(noted.lane);
        event.fromBandwidth = noted.fromBandwidth;
        event.toBandwidth = noted.toBandwidth;
        event.reason = noted.kind == PlayEvent::Kind::Switch
                           ? SwitchReasonText(noted.reason, noted.lowBufferSec)
                           : "";
        event.number = noted.number;
        events.push_back(event);
    }
    // Stalls belong to the player and not to a lane, so only kind, time and length are set and the
    // rest keeps its defaults.
    for (const Stall& stall : playback.Model().Stalls()) {
        PlayerEvent event;
        event.kind = "stall";
        event.wallSec = stall.wallStartSec;
        event.lengthSec = stall.lengthSec;
        events.push_back(event);
    }
    // The stalls were appended after the other events, so the list has to be sorted by time. The
    // stable sort keeps a switch or abandon ahead of a stall noted at the same moment.
    std::stable_sort(events.begin(), events.end(), [](const PlayerEvent& a, const PlayerEvent& b) {
        return a.wallSec < b.wallSec;
    });
    return events;
}

std::string LaneLine(const AdaptationFigures& figures) {
    std::string shares;
    for (const auto& share : figures.shares) {
        // The first share is joined with "; " and later ones with ", ", in ascending bandwidth as
        // the map gave them. A lane without media adds nothing after its bitrate.
        shares += (shares.empty() ? "; " : ", ") + RateText(static_cast<double>(share.first)) +
                  " " + FixedText(share.second * kPercent, 1) + " %";
    }
    return "summary " + figures.set + " adaptation: switches " +
           std::to_string(figures.switchesUp) + " up, " + std::to_string(figures.switchesDown) +
           " down, abandoned " + std::to_string(figures.abandons) + ", time-weighted " +
           RateText(figures.timeWeightedBps) + shares;
}

}  // namespace

std::string SegmentFigures(const MediaJob& job, const Playback& playback) {
    const double seconds = TransferSec(job);
    // An abandoned transfer is measured by the bytes received until it was given up, over the time
    // it took, so its throughput is still a real one.
    const uint64_t bytes =
        job.exchange.outcome.abandoned ? job.exchange.outcome.received : job.exchange.outcome.bytes;
    return ElapsedText(seconds) + ", " + ThroughputText(bytes, seconds) + ", estimate " +
           (job.exchange.outcome.estimateBps > 0 ? RateText(job.exchange.outcome.estimateBps)
                                                 : std::string("-")) +
           ", buffer " +
           (job.exchange.outcome.bufferSec >= 0
                ? FixedText(job.exchange.outcome.bufferSec, 3) + " s"
                : std::string("-")) +
           ", arrived " + FixedText(playback.WallSec(job.exchange.finished), 3) + " s";
}

void LaneMedia::Add(const MediaJob& job) {
    const FetchOutcome& outcome = job.exchange.outcome;
    // An init segment holds no media time, and a failed one brought none. Leaving out durations of
    // zero or less also means that each map entry has a positive weight.
    if (job.isInit || !outcome.ok || outcome.durationSec <= 0) {
        return;
    }
    // Lanes are made on demand: if lane 2 arrives first, lanes 0 and 1 get empty maps, which read
    // the same as a lane that was never added.
    if (job.lane >= m_lanes.size()) {
        m_lanes.resize(job.lane + 1);
    }
    m_lanes[job.lane][outcome.bandwidth] += outcome.durationSec;
}

double LaneMedia::TimeWeightedBitrate(size_t lane) const {
    double weighted = 0, media = 0;
    for (const auto& entry : SecondsByBandwidth(lane)) {
        weighted += static_cast<double>(entry.first) * entry.second;
        media += entry.second;
    }
    // Without media there is nothing to divide by, and 0 stands for no bitrate.
    return media > 0 ? weighted / media : 0;
}

std::map<uint64_t, double> LaneMedia::SecondsByBandwidth(size_t lane) const {
    return lane < m_lanes.size() ? m_lanes[lane] : std::map<uint64_t, double>();
}

void RecordPlayback(const Playback& playback, const std::vector<const Adaptation*>& adaptations,
                    const LaneMedia& media, SessionReport& report) {
    report.events = Events(playback);
    const PlayerModel& model = playback.Model();
    PlaybackFigures& figures = report.playback;
    figures.startupDelaySec = model.StartupDelaySec();
    figures.stalls = model.Stalls().size();
    figures.stalledSec = model.StalledSec();
    figures.longestStallSec = model.LongestStallSec();
    figures.mediaPlayedSec = model.MediaPlayedSec();
    // A model that never started reports 0 here, whatever its buffer would say.
    figures.bufferedAtEndSec = model.Started() ? model.BufferSec() : 0;
    const double watched = figures.mediaPlayedSec + figures.stalledSec;
    // The stalled part of played plus stalled time: 57 s played and 3 s stalled give 3 / 60 =
    // 0.05, printed as 5.0 %. The startup delay is not part of it.
    figures.rebufferingRatio = watched > 0 ? figures.stalledSec / watched : 0;
    // The index is the lane number that Playback and LaneMedia use too, so null entries must keep
    // their place in `adaptations`. They are skipped in the figures, where a lane is known by its
    // set name and not by its position.
    for (size_t lane = 0; lane < adaptations.size(); ++lane) {
        if (adaptations[lane] != nullptr) {
            figures.adaptation.push_back(LaneFigures(playback, lane, *adaptations[lane], media));
        }
    }
}

void PrintPlayback(const PlaybackFigures& figures, double elapsedSec, Transcript& transcript) {
    // A negative startup delay marks a session whose playback never began.
    const bool started = figures.startupDelaySec >= 0;
    transcript.Summary(
        "summary playback: startup delay " +
        (started ? ElapsedText(figures.startupDelaySec) : std::string("- (never started)")) +
        ", stalls " + std::to_string(figures.stalls) + " (" + ElapsedText(figures.stalledSec) +
        " in all, longest " + ElapsedText(figures.longestStallSec) + "), media played " +
        FixedText(figures.mediaPlayedSec, 3) + " s in " + ElapsedText(elapsedSec) + " (" +
        (elapsedSec > 0 ? FixedText(figures.mediaPlayedSec / elapsedSec * kPercent, 1) + " %"
                        : std::string("-")) +
        " of wall time)" +
        (figures.bufferedAtEndSec > 0
             ? ", " + FixedText(figures.bufferedAtEndSec, 3) + " s still buffered at the end"
             : std::string()) +
        ", rebuffering " + FixedText(figures.rebufferingRatio * kPercent, 1) + " %");
    if (figures.stalls > 0) {
        transcript.Summary("* would have stalled " + std::to_string(figures.stalls) +
                           (figures.stalls == 1 ? " time, " : " times, ") +
                           ElapsedText(figures.stalledSec) + " in all");
    }
    for (const AdaptationFigures& lane : figures.adaptation) {
        transcript.Summary(LaneLine(lane));
    }
}
