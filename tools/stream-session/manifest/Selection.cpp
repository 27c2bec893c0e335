// DASH plays every adaptation set side by side, so each gets a pick. An HLS
// multivariant playlist instead offers alternatives: one variant is played,
// and the audio it names by group comes from the matching rendition set, so
// groups for other variants are left alone. Trick play, alternative video
// and text are offered, not played, unless asked for.

#include <strings.h>

#include "ManifestReaders.h"

namespace {

using Pick = std::pair<const AdaptationSet*, const Representation*>;

bool Offered(Choice choice) {
    return choice == Choice::Default;
}

// The highest bandwidth not above `maxBandwidth` (any when 0), else the
// lowest of all; the first in manifest order wins a tie. Representations
// not offered by default are passed over.
const Representation* ByBandwidth(const AdaptationSet& set, uint64_t maxBandwidth) {
    const Representation* best = nullptr;
    const Representation* lowest = nullptr;
    for (const Representation& rep : set.representations) {
        if (!Offered(rep.choice)) {
            continue;
        }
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

// The representation named `id`, unless it or its set can never play.
const Representation* WithId(const AdaptationSet& set, const std::string& id) {
    for (const Representation& rep : set.representations) {
        if (rep.id == id && rep.choice != Choice::Never && set.choice != Choice::Never) {
            return &rep;
        }
    }
    return nullptr;
}

ManifestResult NoSuchId(const std::string& id) {
    return Fail(ManifestStatus::Unsupported,
                "no playable representation or variant has id \"" + id + "\"");
}

bool IsMultivariant(const Period& period) {
    return !period.sets.empty() && !period.sets[0].representations.empty() &&
           period.sets[0].representations[0].addressing == Addressing::HlsMediaPlaylist;
}

// The rendition of `group` among sets of `type`: of `lang` when one is,
// else the default one, else the first.
Pick Rendition(const Period& period, const char* type, const std::string& group,
               const std::string& lang) {
    for (const AdaptationSet& set : period.sets) {
        if (set.contentType != type || set.id != group || set.representations.empty() ||
            !Offered(set.choice)) {
            continue;
        }
        const Representation* pick = nullptr;
        for (const Representation& rep : set.representations) {
            if (!lang.empty() && LanguageMatches(rep.lang, lang)) {
                return {&set, &rep};
            }
            if (!pick && rep.isDefault) {
                pick = &rep;
            }
        }
        return {&set, pick ? pick : &set.representations[0]};
    }
    return {nullptr, nullptr};
}

ManifestResult SelectHls(const Period& period, const SelectOptions& options, Selection& out) {
    const std::string& id = options.representationId;
    const AdaptationSet& variants = period.sets[0];
    const Representation* variant = id.empty() ? nullptr : WithId(variants, id);
    Pick named{nullptr, nullptr};
    for (size_t i = 1; i < period.sets.size() && !id.empty() && !variant && !named.first; ++i) {
        if (const Representation* rep = WithId(period.sets[i], id)) {
            named = {&period.sets[i], rep};
        }
    }
    if (!id.empty() && !variant && !named.first) {
        return NoSuchId(id);
    }
    if (!variant) {
        variant = ByBandwidth(variants, options.maxBandwidth);
    }
    if (!variant) {
        return Fail(ManifestStatus::Unsupported, "a playlist with no variant to play");
    }
    // A named I-frame or alternative video playlist plays instead of the
    // variant's own video, with the variant's audio.
    const bool replacesVideo = named.first && named.first->contentType == "video";
    out.picks.emplace_back(replacesVideo ? named.first : &variants,
                           replacesVideo ? named.second : variant);
    Pick audio =
        named.first && named.first->contentType == "audio" ? named : Pick{nullptr, nullptr};
    if (!audio.first && !variant->audioGroup.empty()) {
        audio = Rendition(period, "audio", variant->audioGroup, options.audioLang);
    }
    if (audio.first) {
        out.picks.push_back(audio);
    }
    Pick text = named.first && named.first->contentType == "text" ? named : Pick{nullptr, nullptr};
    if (!text.first && !options.textLang.empty() && !variant->subtitleGroup.empty()) {
        text = Rendition(period, "text", variant->subtitleGroup, options.textLang);
        if (text.second && !LanguageMatches(text.second->lang, options.textLang)) {
            text = {nullptr, nullptr};
        }
    }
    if (text.first) {
        out.picks.push_back(text);
    }
    return {};
}

// Whether a DASH set joins the default choice: text only for its language,
// audio only of the wanted language when some audio set has it.
bool SetWanted(const Period& period, const AdaptationSet& set, const SelectOptions& options) {
    if (!Offered(set.choice)) {
        return false;
    }
    if (set.contentType == "text") {
        return !options.textLang.empty() && LanguageMatches(set.lang, options.textLang);
    }
    if (set.contentType != "audio" || options.audioLang.empty()) {
        return true;
    }
    bool anyMatches = false;
    for (const AdaptationSet& other : period.sets) {
        anyMatches = anyMatches || (other.contentType == "audio" && Offered(other.choice) &&
                                    LanguageMatches(other.lang, options.audioLang));
    }
    return !anyMatches || LanguageMatches(set.lang, options.audioLang);
}

ManifestResult SelectDash(const Period& period, const SelectOptions& options, Selection& out) {
    const std::string& id = options.representationId;
    bool found = id.empty();
    bool textTaken = false;
    for (const AdaptationSet& set : period.sets) {
        const Representation* rep = id.empty() ? nullptr : WithId(set, id);
        found = found || rep;
        if (!rep && SetWanted(period, set, options) && !(set.contentType == "text" && textTaken)) {
            rep = ByBandwidth(set, options.maxBandwidth);
        }
        if (rep) {
            textTaken = textTaken || set.contentType == "text";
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

bool LanguageMatches(const std::string& lang, const std::string& wanted) {
    if (wanted.empty() || lang.size() < wanted.size() ||
        strncasecmp(lang.c_str(), wanted.c_str(), wanted.size()) != 0) {
        return false;
    }
    return lang.size() == wanted.size() || lang[wanted.size()] == '-';
}

ManifestResult Select(const Period& period, const SelectOptions& options, Selection& out) {
    out.picks.clear();
    ManifestResult result =
        IsMultivariant(period) ? SelectHls(period, options, out) : SelectDash(period, options, out);
    if (result.ok() && out.picks.empty()) {
        return Fail(ManifestStatus::Unsupported, "a period with no representation to play");
    }
    return result;
}

ManifestResult Select(const Period& period, uint64_t maxBandwidth,
                      const std::string& representationId, Selection& out) {
    SelectOptions options;
    options.maxBandwidth = maxBandwidth;
    options.representationId = representationId;
    return Select(period, options, out);
}
