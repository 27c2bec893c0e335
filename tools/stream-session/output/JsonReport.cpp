/*
 * Records what happens to each HTTP request while a session runs, then writes those records and
 * the session's own results as one JSON document. Open picks the file or standard output, the
 * event handlers fill m_requests under m_mutex, and Write renders everything through Document and
 * closes the file. While an exchange is running, m_active maps its address to its record;
 * OnFinished ends that link but keeps the record. Request times are seconds counted from m_begin,
 * and a negative one stands for "never" until it is printed as null.
 */
#include "JsonReport.h"

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

#include "Masking.h"

// Keys keep the order docs/REPORT.md gives them.
using json = nlohmann::ordered_json;

namespace {

// A range of 0 to 499 gives "0-499"; no range gives an empty string, which Document turns into
// null.
std::string RangeText(const std::optional<ByteRange>& range) {
    return range ? std::to_string(range->first) + "-" + std::to_string(range->last) : "";
}

// -1 ("never") as null, so that a script need not know the sentinel.
json Seconds(double value) {
    // Zero is a real time and stays a number; only values below it become null.
    return value < 0 ? json(nullptr) : json(value);
}

json OptionsJson(const SessionOptions& o) {
    // The JSON library makes an object of a braced list when each entry is a pair that starts with
    // a string, so an entry added here needs that form or the whole list becomes an array. The URL
    // is masked by the same option as in the transcript, an empty userAgent is reported as the
    // default one, and a negative liveStart becomes null.
    return json{{"url", o.showCookieValues ? o.url : MaskUrl(o.url)},
                {"maxBandwidth", o.maxBandwidth},
                {"representation", o.representationId},
                {"text", o.textLang},
                {"lang", o.audioLang},
                {"noEncrypted", o.noEncrypted},
                {"list", o.list},
                {"parallel", o.parallel},
                {"connectTimeout", o.connectTimeoutSec},
                {"stall", o.stallSec},
                {"maxTime", o.maxTimeSec},
                {"acceptFull", o.acceptFull},
                {"resolve", o.resolve},
                {"userAgent", o.userAgent.empty() ? DefaultUserAgent() : o.userAgent},
                {"caFile", o.caFile},
                {"showCookieValues", o.showCookieValues},
                {"verbose", o.verbose},
                {"progress", o.progress},
                {"abr", o.abr},
                {"pace", o.pace},
                {"bufferTarget", o.bufferTargetSec},
                {"duration", o.durationSec},
                {"liveStart", o.liveStartSec >= 0 ? json(o.liveStartSec) : json(nullptr)},
                {"retries", o.retries},
                {"speedLimit", o.speedLimit},
                {"speedTime", o.speedTimeSec},
                {"maxSegmentBytes", o.maxSegmentBytes},
                {"maxManifestBytes", o.maxManifestBytes},
                {"locationTrusted", o.locationTrusted},
                {"noDowngrade", o.noDowngrade}};
}

json SegmentJson(const FetchOutcome& f) {
    // A negative arrival or buffer level becomes null, and so does an estimate that is not above
    // zero; the other fields are written as they are.
    return json{{"kind", f.kind},
                {"set", f.setId},
                {"representation", f.representationId},
                {"period", f.period},
                {"number", f.number},
                {"mediaStart", f.startSec},
                {"mediaDuration", f.durationSec},
                {"bytes", f.bytes},
                {"ok", f.ok},
                {"error", f.error},
                {"bandwidth", f.bandwidth},
                {"received", f.received},
                {"arrival", Seconds(f.arrivalSec)},
                {"buffer", Seconds(f.bufferSec)},
                {"estimate", f.estimateBps > 0 ? json(f.estimateBps) : json(nullptr)},
                {"abandoned", f.abandoned}};
}

json EventJson(const PlayerEvent& e) {
    json event = {{"time", e.wallSec}, {"type", e.kind}};
    // A stall belongs to no set or segment, so it returns with its length before those keys are
    // added.
    if (e.kind == "stall") {
        event["length"] = e.lengthSec;
        return event;
    }
    event["set"] = e.set;
    event["number"] = e.number;
    event["from"] = e.fromBandwidth;
    // Only a switch has a bandwidth it goes to and a reason; the remaining kinds end with the
    // bandwidth they came from.
    if (e.kind == "switch") {
        event["to"] = e.toBandwidth;
        event["reason"] = e.reason;
    }
    return event;
}

json PlaybackJson(const PlaybackFigures& p) {
    // Starting from array() matters when there is nothing to add: a default json value would print
    // as null, not as [].
    json adaptation = json::array();
    for (const AdaptationFigures& a : p.adaptation) {
        json shares = json::array();
        for (const auto& share : a.shares) {
            shares.push_back(json{{"bandwidth", share.first}, {"share", share.second}});
        }
        adaptation.push_back(json{{"set", a.set},
                                  {"switchesUp", a.switchesUp},
                                  {"switchesDown", a.switchesDown},
                                  {"abandons", a.abandons},
                                  {"timeWeightedBitrate", a.timeWeightedBps},
                                  {"shares", shares}});
    }
    // Of these figures only the startup delay can be null, when it is negative.
    return json{{"startupDelay", Seconds(p.startupDelaySec)},
                {"stalls", p.stalls},
                {"stalled", p.stalledSec},
                {"longestStall", p.longestStallSec},
                {"mediaPlayed", p.mediaPlayedSec},
                {"bufferedAtEnd", p.bufferedAtEndSec},
                {"rebufferingRatio", p.rebufferingRatio},
                {"adaptation", adaptation}};
}

json SummaryJson(const SessionReport& report) {
    json sets = json::array();
    for (const SetSummary& set : report.sets) {
        sets.push_back(json{{"set", set.setId},
                            {"contentType", set.contentType},
                            {"representation", set.representationId},
                            {"segments", set.segments},
                            {"succeeded", set.succeeded},
                            {"failed", set.failed},
                            {"unfinished", set.unfinished},
                            {"bytes", set.bytes},
                            {"seconds", set.seconds},
                            {"notPlayed", set.notPlayed}});
    }
    return json{{"exitCode", report.exitCode},
                {"error", report.error},
                {"bytes", report.bytes},
                {"elapsed", report.elapsedSec},
                {"sets", sets},
                {"playback", PlaybackJson(report.playback)}};
}

}  // namespace

bool JsonReport::Open(const std::string& path, std::string& error) {
    m_path = path;
    m_stdout = path == "-";
    // Mode "w" empties an existing file here, at the start, so the earlier report is gone even if
    // Write is never reached.
    m_file = m_stdout ? stdout : fopen(path.c_str(), "w");
    if (m_file == nullptr) {
        error = path + ": " + strerror(errno);
        return false;
    }
    return true;
}

JsonReport::~JsonReport() {
    // Closes a file that Write did not get to; Write clears m_file once it has closed it, so
    // nothing is closed twice, and standard output is left open.
    if (m_file != nullptr && !m_stdout) {
        fclose(m_file);
    }
}

double JsonReport::Since(Clock::time_point at) const {
    return std::chrono::duration<double>(at - m_begin).count();
}

// Finds the record of a running exchange, or adds one on first sight, so an event that comes
// without OnStart still has a place to go. It takes no lock itself: the caller must hold m_mutex
// and keep it while using the reference.
JsonReport::Request& JsonReport::At(const Exchange& exchange) {
    const auto found = m_active.find(&exchange);
    if (found != m_active.end()) {
        return m_requests[found->second];
    }
    // The size is read before the record is added, so it is the new record's index: with two
    // records present, the new one is 2. An index stays right as m_requests grows.
    m_active[&exchange] = m_requests.size();
    m_requests.emplace_back();
    return m_requests.back();
}

void JsonReport::OnStart(const Exchange& exchange) {
    std::lock_guard<std::mutex> hold(m_mutex);
    // Only the link is erased: the earlier exchange's record stays in m_requests and is still
    // reported.
    m_active.erase(&exchange);  // the same place may carry a new exchange
    Request& request = At(exchange);
    request.label = exchange.label;
    request.kind = exchange.outcome.kind;
    request.url = exchange.url;
    request.range = RangeText(exchange.range);
    request.start = Since(Clock::now());
}

void JsonReport::OnRedirect(const Exchange& exchange, int, const std::string& url) {
    std::lock_guard<std::mutex> hold(m_mutex);
    // Stored unmasked, like the request's own URL; Document masks both when it prints them.
    At(exchange).redirects.push_back(url);
}

void JsonReport::OnBody(const Exchange& exchange, size_t) {
    std::lock_guard<std::mutex> hold(m_mutex);
    Request& request = At(exchange);
    // A body arrives in many pieces, and only the first one finds the time still negative and sets
    // it.
    if (request.firstByte < 0) {
        request.firstByte = Since(Clock::now());
    }
}

void JsonReport::OnResponse(const Exchange& exchange, const std::string&,
                            const std::vector<HeaderField>&) {
    std::lock_guard<std::mutex> hold(m_mutex);
    Request& request = At(exchange);
    // If body bytes came first, their earlier time is kept.
    if (request.firstByte < 0) {
        request.firstByte = Since(Clock::now());  // an answer without a body
    }
}

void JsonReport::OnFinished(const Exchange& exchange) {
    std::lock_guard<std::mutex> hold(m_mutex);
    Request& request = At(exchange);
    const FetchOutcome& outcome = exchange.outcome;
    request.status = outcome.status;
    request.bytes = outcome.bytes;
    request.ok = outcome.ok;
    request.error = outcome.error;
    request.finished = true;
    // Uses the moment stored in the exchange rather than the present one, so time spent waiting
    // for the lock does not lengthen the request.
    request.end = Since(exchange.finished);
    // From here the address is free for another exchange; a later event for this one would open a
    // second record.
    m_active.erase(&exchange);
}

namespace {

// A live session's figures; null for one on demand.
json LiveJson(const LiveReport& live) {
    if (!live.live) {
        return json(nullptr);
    }
    // Only the two "behind" figures treat a negative value as missing; the clock offset is written
    // with its sign.
    const auto behind = [](double sec) { return sec < 0 ? json(nullptr) : json(sec); };
    return {{"refreshes", live.refreshes},
            {"skipped", live.skipped},
            {"retries", live.retries},
            {"keys", live.keys},
            {"keysFailed", live.keysFailed},
            {"behindAtStart", behind(live.behindAtStartSec)},
            {"behindAtEnd", behind(live.behindAtEndSec)},
            {"clockOffset", live.clockOffsetSec},
            {"clockSource", live.clockSource}};
}

}  // namespace

std::string JsonReport::Document(const SessionOptions& options, const SessionReport& report) const {
    // Held until the text is complete, so the records cannot change midway and handlers on other
    // threads wait. The mutex is not recursive, so a caller must not hold it already.
    std::lock_guard<std::mutex> hold(m_mutex);
    const auto shown = [&options](const std::string& url) {
        return options.showCookieValues ? url : MaskUrl(url);
    };
    json requests = json::array();
    for (const Request& r : m_requests) {
        json redirects = json::array();
        for (const std::string& url : r.redirects) {
            redirects.push_back(shown(url));
        }
        // The id is what stands between the brackets of the label: "[12] " has them at 0 and 3, so
        // 2 characters from 1 on give "12". Without brackets both searches return npos, the start
        // wraps round to 0 and the length to npos, and the whole label is used. Times still
        // negative, such as the first byte of a request that was never answered, print as null.
        requests.push_back(json{{"id", r.label.substr(r.label.find('[') + 1,
                                                      r.label.find(']') - r.label.find('[') - 1)},
                                {"kind", r.kind},
                                {"url", shown(r.url)},
                                {"range", r.range.empty() ? json(nullptr) : json(r.range)},
                                {"redirects", redirects},
                                {"status", r.status},
                                {"start", Seconds(r.start)},
                                {"firstByte", Seconds(r.firstByte)},
                                {"end", Seconds(r.end)},
                                {"bytes", r.bytes},
                                {"finished", r.finished},
                                {"ok", r.ok},
                                {"error", r.error}});
    }
    json segments = json::array();
    for (const FetchOutcome& fetch : report.fetches) {
        // Fetches of other kinds are left out of this list.
        if (fetch.kind == "segment" || fetch.kind == "init") {
            segments.push_back(SegmentJson(fetch));
        }
    }
    json events = json::array();
    for (const PlayerEvent& event : report.events) {
        events.push_back(EventJson(event));
    }
    const PresentationSummary& p = report.presentation;
    // The members print in the order they are listed here, since the type is ordered_json. A
    // negative presentation duration becomes null.
    const json document = {
        {"schema", "stream-session-report"},
        {"schemaVersion", kReportSchemaVersion},
        {"tool",
         {{"name", "stream-session"}, {"version", kToolVersion}, {"library", STREAMUTILS_VERSION}}},
        {"options", OptionsJson(options)},
        {"presentation",
         {{"kind", p.kind},
          {"live", p.live},
          {"duration", Seconds(p.durationSec)},
          {"periods", p.periods}}},
        {"requests", requests},
        {"segments", segments},
        {"events", events},
        {"live", LiveJson(report.live)},
        {"summary", SummaryJson(report)}};
    // Replacement, not an exception, for a byte sequence that is not UTF-8:
    // a server's text must not stop the report.
    return document.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

bool JsonReport::Write(const SessionOptions& options, const SessionReport& report,
                       std::string& error) {
    // Document takes and releases the lock itself, so the file is written without holding up the
    // handlers.
    const std::string text = Document(options, report);
    // True when Open failed or was not called, and also on a second Write to a file, since the
    // first one closed it; standard output can be written again.
    if (m_file == nullptr) {
        error = m_path + ": not open";
        return false;
    }
    // fwrite may only fill a buffer, so an error such as a full disk can first show when the
    // stream is flushed or closed. Both results are therefore kept, and the close runs even after
    // a short write.
    const bool written = fwrite(text.data(), 1, text.size(), m_file) == text.size();
    const bool closed = m_stdout ? fflush(m_file) == 0 : fclose(m_file) == 0;
    // A stream may not be used after fclose, even a failed one, so the pointer is dropped before
    // the results are looked at and the destructor finds nothing to close.
    m_file = m_stdout ? m_file : nullptr;
    if (!written || !closed) {
        error = m_path + ": " + strerror(errno);
        return false;
    }
    return true;
}
