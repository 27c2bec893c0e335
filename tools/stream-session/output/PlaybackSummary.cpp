#include "PlaybackSummary.h"

#include <chrono>
#include <cstdio>
#include <map>

#include "Figures.h"

namespace {

constexpr double kPercent = 100;

std::string Fixed(double value, int decimals) {
    char text[64];
    snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

bool Counts(const MediaJob& job, size_t lane) {
    return job.lane == lane && !job.isInit && job.exchange.outcome.ok && job.mediaSec > 0;
}

// Media seconds per representation bandwidth, of the lane's arrived segments.
std::map<uint64_t, double> MediaByBandwidth(const std::vector<MediaJob>& jobs, size_t lane) {
    std::map<uint64_t, double> media;
    for (const MediaJob& job : jobs) {
        if (Counts(job, lane)) {
            media[job.bandwidth] += job.mediaSec;
        }
    }
    return media;
}

std::string LaneLine(const Playback& playback, size_t lane, const Adaptation& adaptation,
                     const std::vector<MediaJob>& jobs) {
    const std::map<uint64_t, double> media = MediaByBandwidth(jobs, lane);
    double total = 0;
    for (const auto& entry : media) {
        total += entry.second;
    }
    std::string shares;
    for (const auto& entry : media) {
        shares += (shares.empty() ? "; " : ", ") + RateText(static_cast<double>(entry.first)) +
                  " " + Fixed(total > 0 ? entry.second / total * kPercent : 0, 1) + " %";
    }
    return "summary " + playback.LaneName(lane) + " adaptation: switches " +
           std::to_string(adaptation.SwitchesUp()) + " up, " +
           std::to_string(adaptation.SwitchesDown()) + " down, abandoned " +
           std::to_string(adaptation.Abandons()) + ", time-weighted " +
           RateText(TimeWeightedBitrate(jobs, lane)) + shares;
}

}  // namespace

std::string SegmentFigures(const MediaJob& job) {
    const double seconds =
        std::chrono::duration<double>(job.exchange.finished - job.exchange.started).count();
    const uint64_t bytes = job.abandoned ? job.exchange.outcome.received : job.exchange.outcome.bytes;
    return ElapsedText(seconds) + ", " + ThroughputText(bytes, seconds) + ", estimate " +
           (job.estimateBps > 0 ? RateText(job.estimateBps) : std::string("-")) + ", buffer " +
           (job.bufferSec >= 0 ? Fixed(job.bufferSec, 3) + " s" : std::string("-"));
}

double TimeWeightedBitrate(const std::vector<MediaJob>& jobs, size_t lane) {
    double weighted = 0, media = 0;
    for (const MediaJob& job : jobs) {
        if (Counts(job, lane)) {
            weighted += static_cast<double>(job.bandwidth) * job.mediaSec;
            media += job.mediaSec;
        }
    }
    return media > 0 ? weighted / media : 0;
}

void SummarizePlayback(const Playback& playback, const std::vector<const Adaptation*>& adaptations,
                       const std::vector<MediaJob>& jobs, double elapsedSec,
                       Transcript& transcript) {
    const PlayerModel& model = playback.Model();
    const size_t stalls = model.Stalls().size();
    const double played = model.MediaPlayedSec();
    const double stalled = model.StalledSec();
    const double watched = played + stalled;
    transcript.Line(
        "summary playback: startup delay " +
        (model.Started() ? ElapsedText(model.StartupDelaySec()) : std::string("- (never started)")) +
        ", stalls " + std::to_string(stalls) + " (" + ElapsedText(stalled) + " in all, longest " +
        ElapsedText(model.LongestStallSec()) + "), played " + Fixed(played, 3) + " s of media in " +
        ElapsedText(elapsedSec) + " (" +
        (elapsedSec > 0 ? Fixed(played / elapsedSec, 2) : std::string("-")) +
        " x real time), rebuffering " + Fixed(watched > 0 ? stalled / watched * kPercent : 0, 1) +
        " %");
    if (stalls > 0) {
        transcript.Line("* would have stalled " + std::to_string(stalls) +
                        (stalls == 1 ? " time, " : " times, ") + ElapsedText(stalled) +
                        " in all");
    }
    for (size_t lane = 0; lane < adaptations.size(); ++lane) {
        if (adaptations[lane] != nullptr) {
            transcript.Line(LaneLine(playback, lane, *adaptations[lane], jobs));
        }
    }
}
