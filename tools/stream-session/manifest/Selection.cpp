// DASH plays every adaptation set side by side, so each gets a pick. An HLS
// multivariant playlist instead offers alternatives: one variant is played,
// and the audio it names by group comes from the matching rendition set, so
// groups for other variants are left alone.

#include "ManifestReaders.h"

namespace {

using Pick = std::pair<const AdaptationSet*, const Representation*>;

// The highest bandwidth not above `maxBandwidth` (any when 0), else the
// lowest of all; the first in manifest order wins a tie.
const Representation* ByBandwidth(const AdaptationSet& set, uint64_t maxBandwidth) {
    const Representation* best = nullptr;
    const Representation* lowest = nullptr;
    for (const Representation& rep : set.representations) {
        bool fits = maxBandwidth == 0 || rep.bandwidth <= maxBandwidth;
        if (fits && (!best || rep.bandwidth > best->bandwidth)) {
            best = &rep;
        }
        if (!lowest || rep.bandwidth < lowest->bandwidth) {
            lowest = &rep;
        }
    }
    return best ? best : lowest;
}

const Representation* WithId(const AdaptationSet& set, const std::string& id) {
    for (const Representation& rep : set.representations) {
        if (rep.id == id) {
            return &rep;
        }
    }
    return nullptr;
}

ManifestResult NoSuchId(const std::string& id) {
    return Fail(ManifestStatus::Unsupported, "no representation or variant has id \"" + id + "\"");
}

bool IsMultivariant(const Period& period) {
    return !period.sets.empty() && !period.sets[0].representations.empty() &&
           period.sets[0].representations[0].addressing == Addressing::HlsMediaPlaylist;
}

Pick DefaultRendition(const Period& period, const std::string& group) {
    for (const AdaptationSet& set : period.sets) {
        if (set.contentType != "audio" || set.id != group || set.representations.empty()) {
            continue;
        }
        for (const Representation& rep : set.representations) {
            if (rep.isDefault) {
                return {&set, &rep};
            }
        }
        return {&set, &set.representations[0]};
    }
    return {nullptr, nullptr};
}

ManifestResult SelectHls(const Period& period, uint64_t maxBandwidth, const std::string& id,
                         Selection& out) {
    const AdaptationSet& variants = period.sets[0];
    const Representation* variant = id.empty() ? nullptr : WithId(variants, id);
    Pick audio{nullptr, nullptr};
    for (size_t i = 1; i < period.sets.size() && !id.empty() && !variant && !audio.first; ++i) {
        if (const Representation* rep = WithId(period.sets[i], id)) {
            audio = {&period.sets[i], rep};
        }
    }
    if (!id.empty() && !variant && !audio.first) {
        return NoSuchId(id);
    }
    if (!variant) {
        variant = ByBandwidth(variants, maxBandwidth);
    }
    out.picks.emplace_back(&variants, variant);
    if (!audio.first && !variant->audioGroup.empty()) {
        audio = DefaultRendition(period, variant->audioGroup);
    }
    if (audio.first) {
        out.picks.push_back(audio);
    }
    return {};
}

ManifestResult SelectDash(const Period& period, uint64_t maxBandwidth, const std::string& id,
                          Selection& out) {
    bool found = id.empty();
    for (const AdaptationSet& set : period.sets) {
        const Representation* rep = id.empty() ? nullptr : WithId(set, id);
        found = found || rep;
        if (!rep) {
            rep = ByBandwidth(set, maxBandwidth);
        }
        if (rep) {
            out.picks.emplace_back(&set, rep);
        }
    }
    if (!found) {
        out.picks.clear();
        return NoSuchId(id);
    }
    return {};
}

}  // namespace

ManifestResult Select(const Period& period, uint64_t maxBandwidth,
                      const std::string& representationId, Selection& out) {
    out.picks.clear();
    ManifestResult result = IsMultivariant(period)
                                ? SelectHls(period, maxBandwidth, representationId, out)
                                : SelectDash(period, maxBandwidth, representationId, out);
    if (result.ok() && out.picks.empty()) {
        return Fail(ManifestStatus::Unsupported, "a period with no representation to play");
    }
    return result;
}
