// Descriptors are matched by scheme URI, case-insensitively as URNs are;
// their values are kept as written, for the listing.

#include "DashDescriptors.h"

#include <strings.h>

#include <algorithm>
#include <limits>

#include "DashSegments.h"
#include "NumberText.h"

namespace {

// Turns the descriptor children of a manifest node into playback decisions: a list of protections,
// a choice with its note, ranking fields, and a verdict on whether a media type is text. The
// readers share no state and need no order among themselves; each scans direct children by local
// name, so a namespace prefix makes no difference. Results go to the return value or into the
// caller's objects, which keep their earlier contents where nothing matches.
constexpr const char* kTextMimeTypes[] = {"text/vtt", "application/ttml+xml"};
constexpr const char* kTextCodecs[] = {"stpp", "wvtt"};
constexpr char kMp4Mime[] = "application/mp4";

bool SameText(const char* a, const char* b) {
    return strcasecmp(a, b) == 0;
}

// The text of a child element such as cenc:pssh, whatever its prefix.
bool HasChildNamed(const pugi::xml_node& node, std::string_view name) {
    // ChildNamed returns an empty node when nothing matches, and that converts to false.
    return static_cast<bool>(ChildNamed(node, name));
}

// cenc:default_KID, whatever prefix the document bound the namespace to.
std::string DefaultKid(const pugi::xml_node& node) {
    for (pugi::xml_attribute a : node.attributes()) {
        std::string_view name = a.name();
        const size_t colon = name.find(':');
        // The prefix is cut at the first colon, so "cenc:default_KID" and a bare "default_KID"
        // both match; the first match in attribute order wins.
        if ((colon == std::string_view::npos ? name : name.substr(colon + 1)) == "default_KID") {
            return a.value();
        }
    }
    return {};
}

}  // namespace

std::vector<Protection> ReadProtections(const pugi::xml_node& node) {
    std::vector<Protection> out;
    for (pugi::xml_node child : node.children()) {
        if (LocalName(child) != "ContentProtection") {
            continue;
        }
        Protection p;
        // pugixml gives "" for a missing attribute, so an incomplete descriptor is still listed,
        // with empty fields.
        p.scheme = child.attribute("schemeIdUri").value();
        p.value = child.attribute("value").value();
        p.defaultKid = DefaultKid(child);
        p.pssh = HasChildNamed(child, "pssh");
        out.push_back(std::move(p));
    }
    return out;
}

void ReadEssentials(const pugi::xml_node& node, Choice& choice, std::string& note) {
    for (pugi::xml_node child : node.children()) {
        // Never is final: later descriptors are skipped, so the note keeps naming the first
        // unsupported scheme. OnRequest can still be lowered to Never.
        if (LocalName(child) != "EssentialProperty" || choice == Choice::Never) {
            continue;
        }
        const char* scheme = child.attribute("schemeIdUri").value();
        if (SameText(scheme, kTrickModeScheme)) {
            choice = Choice::OnRequest;
            note = std::string("trick play for set ") + child.attribute("value").value();
        } else {
            choice = Choice::Never;
            note = std::string("EssentialProperty schemeIdUri=\"") + scheme + "\" is not supported";
        }
    }
}

void ReadSetRanking(const pugi::xml_node& node, AdaptationSet& set) {
    uint64_t priority = 0;
    if (ParseUint64(node.attribute("selectionPriority").value(), priority)) {
        // Clamped before the cast, since a 64-bit priority above the int maximum would not survive
        // the narrowing.
        set.selectionPriority =
            static_cast<int>(std::min<uint64_t>(priority, std::numeric_limits<int>::max()));
    }
    for (pugi::xml_node child : node.children()) {
        const std::string_view name = LocalName(child);
        if (name == "Role" && SameText(child.attribute("value").value(), "main")) {
            set.mainRole = true;
        }
        if (name != "SupplementalProperty" ||
            !SameText(child.attribute("schemeIdUri").value(), kSetSwitchingScheme)) {
            continue;
        }
        const std::string ids = child.attribute("value").value();
        size_t at = 0;
        // For "2, 3" the passes start at 0 and 2, then `at` becomes 5 and the loop ends. A
        // trailing comma gives one empty piece, dropped below.
        while (at <= ids.size()) {
            const size_t end = std::min(ids.find(',', at), ids.size());
            std::string id = ids.substr(at, end - at);
            id.erase(0, id.find_first_not_of(' '));
            // For an all-space piece the search gives npos, and npos + 1 wraps to 0, leaving the
            // string empty.
            id.erase(id.find_last_not_of(' ') + 1);
            if (!id.empty()) {
                set.switchable.push_back(std::move(id));
            }
            at = end + 1;
        }
    }
}

bool IsTextMedia(const std::string& mimeType, const std::string& codecs) {
    for (const char* type : kTextMimeTypes) {
        if (SameText(mimeType.c_str(), type)) {
            return true;
        }
    }
    if (!SameText(mimeType.c_str(), kMp4Mime)) {
        return false;
    }
    for (const char* codec : kTextCodecs) {
        // Only the first four characters count, so "stpp.ttml.im1t" matches; entries in
        // kTextCodecs must stay four long.
        if (strncasecmp(codecs.c_str(), codec, 4) == 0) {
            return true;
        }
    }
    return false;
}
