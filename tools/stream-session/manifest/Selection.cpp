// DASH plays one adaptation set of each type side by side (video, audio,
// text), as a player does: the others of a type are alternatives, some of
// them marked (or, as a packager's default output, plainly) ones to switch
// among. An HLS
// multivariant playlist instead offers alternatives: one variant is played,
// and the audio it names by group comes from the matching rendition set, so
// groups for other variants are left alone. Trick play, alternative video
// and text are offered, not played, unless asked for.

#include <strings.h>

#include <algorithm>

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

// Whether `a`'s pick beats `b`'s: one within the limit over one that is
// not, then the higher within it, or the lower outside it.
bool BetterPick(const Representation& a, const Representation& b, uint64_t maxBandwidth) {
    const bool aFits = maxBandwidth == 0 || a.bandwidth <= maxBandwidth;
    const bool bFits = maxBandwidth == 0 || b.bandwidth <= maxBandwidth;
    if (aFits != bFits) {
        return aFits;
    }
    return aFits ? a.bandwidth > b.bandwidth : a.bandwidth < b.bandwidth;
}

// Whether set `a` (with its pick) ranks before `b`; equal ones keep
// manifest order.
bool RanksBefore(const Pick& a, const Pick& b, uint64_t maxBandwidth) {
    if (a.first->selectionPriority != b.first->selectionPriority) {
        return a.first->selectionPriority > b.first->selectionPriority;
    }
    if (a.first->mainRole != b.first->mainRole) {
        return a.first->mainRole;
    }
    return BetterPick(*a.second, *b.second, maxBandwidth);
}

// Types of which a player plays one set; sets of any other type each play.
bool OneSetOf(const std::string& type) {
    return type == "video" || type == "audio" || type == "text";
}

std::string CodecFamily(const std::string& codecs) {
    return codecs.substr(0, codecs.find('.'));
}

bool NamesSet(const AdaptationSet& set, const std::string& id) {
    return std::find(set.switchable.begin(), set.switchable.end(), id) != set.switchable.end();
}

// The sets `chosen` may switch into among `offered` (its own type, in
// manifest order): those marked switchable with it either way; when no set
// is marked and each holds one representation of one codec family, all.
Selection::Group GroupOf(const AdaptationSet& chosen,
                         const std::vector<const AdaptationSet*>& offered) {
    Selection::Group group{&chosen, {&chosen}, false};
    bool anyMarked = false;
    bool singles = true;
    for (const AdaptationSet* set : offered) {
        anyMarked = anyMarked || !set->switchable.empty();
        singles = singles && set->representations.size() == 1 &&
                  CodecFamily(set->representations[0].codecs) ==
                      CodecFamily(offered[0]->representations[0].codecs);
        if (set != &chosen && (NamesSet(chosen, set->id) || NamesSet(*set, chosen.id))) {
            group.sets.push_back(set);
        }
    }
    if (!anyMarked && singles && offered.size() > 1 && chosen.contentType != "text") {
        group.inferred = true;
        group.sets = {&chosen};
        for (const AdaptationSet* set : offered) {
            if (set != &chosen) {
                group.sets.push_back(set);
            }
        }
    }
    return group;
}

std::string NotChosenReason(const AdaptationSet& chosen) {
    return "another " + chosen.contentType + " set was chosen (set " + chosen.id + ")";
}

// One type's set in `period`: the one holding the named representation,
// else the best ranked of those wanted; the other wanted ones are noted.
void SelectOfType(const Period& period, const std::string& type, const SelectOptions& options,
                  Selection& out) {
    const std::string& id = options.representationId;
    std::vector<Pick> offered;
    Pick named{nullptr, nullptr};
    for (const AdaptationSet& set : period.sets) {
        if (set.contentType != type) {
            continue;
        }
        if (const Representation* rep = id.empty() ? nullptr : WithId(set, id)) {
            named = {&set, rep};
        }
        if (SetWanted(period, set, options)) {
            if (const Representation* rep = ByBandwidth(set, options.maxBandwidth)) {
                offered.emplace_back(&set, rep);
            }
        }
    }
    // Trick play named by id plays beside the type's own choice.
    const bool beside = named.first && named.first->choice != Choice::Default;
    if (beside) {
        out.picks.push_back(named);
    }
    Pick chosen = beside ? Pick{nullptr, nullptr} : named;
    for (const Pick& pick : offered) {
        if (!chosen.first || (chosen != named && RanksBefore(pick, chosen, options.maxBandwidth))) {
            chosen = pick;
        }
    }
    if (!chosen.first) {
        return;
    }
    out.picks.push_back(chosen);
    std::vector<const AdaptationSet*> sets;
    for (const Pick& pick : offered) {
        sets.push_back(pick.first);
        if (pick.first != chosen.first) {
            out.notChosen.push_back({pick.first, NotChosenReason(*chosen.first)});
        }
    }
    if (std::find(sets.begin(), sets.end(), chosen.first) != sets.end()) {
        out.groups.push_back(GroupOf(*chosen.first, sets));
    }
}

ManifestResult SelectDash(const Period& period, const SelectOptions& options, Selection& out) {
    const std::string& id = options.representationId;
    bool found = id.empty();
    std::vector<std::string> typesDone;
    for (const AdaptationSet& set : period.sets) {
        found = found || (!id.empty() && WithId(set, id));
        if (!OneSetOf(set.contentType)) {
            const Representation* rep = id.empty() ? nullptr : WithId(set, id);
            if (!rep && SetWanted(period, set, options)) {
                rep = ByBandwidth(set, options.maxBandwidth);
            }
            if (rep) {
                out.picks.emplace_back(&set, rep);
            }
        } else if (std::find(typesDone.begin(), typesDone.end(), set.contentType) ==
                   typesDone.end()) {
            typesDone.push_back(set.contentType);
            SelectOfType(period, set.contentType, options, out);
        }
    }
    if (!found) {
        out = Selection{};
        return NoSuchId(id);
    }
    // Back to manifest order; no two picks share a set.
    std::sort(out.picks.begin(), out.picks.end(),
              [](const Pick& a, const Pick& b) { return a.first < b.first; });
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
    out = Selection{};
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
