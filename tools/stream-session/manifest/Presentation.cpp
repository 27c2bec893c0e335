// Format detection looks only at the start of the text: an HLS playlist must
// begin with "#EXTM3U", and an MPD is XML whose root element is MPD, which
// only an XML parser can tell (comments, processing instructions and a BOM
// may come first).

#include "Presentation.h"

#include <cstring>

#include "ManifestReaders.h"

namespace {

constexpr char kUtf8Bom[] = "\xEF\xBB\xBF";
constexpr char kHlsTag[] = "#EXTM3U";

size_t SkipBomAndSpace(const std::string& text) {
    size_t pos = text.compare(0, 3, kUtf8Bom) == 0 ? 3 : 0;
    while (pos < text.size() && std::strchr(" \t\r\n", text[pos]) != nullptr) {
        ++pos;
    }
    return pos;
}

}  // namespace

const char* AddressingName(Addressing addressing) {
    switch (addressing) {
        case Addressing::TemplateNumber:
            return "SegmentTemplate $Number$";
        case Addressing::TemplateTimeline:
            return "SegmentTimeline";
        case Addressing::SegmentList:
            return "SegmentList";
        case Addressing::SegmentBase:
            return "SegmentBase";
        case Addressing::HlsMediaPlaylist:
            return "HLS media playlist";
    }
    return "unknown";
}

ManifestResult ParseManifest(std::string text, const std::string& finalUrl, double nowUtcSec,
                             Presentation& out, const PastDeadline& pastDeadline) {
    out = Presentation();
    size_t start = SkipBomAndSpace(text);
    if (text.compare(start, sizeof kHlsTag - 1, kHlsTag) == 0) {
        return ParseHls(std::move(text), finalUrl, out, pastDeadline);
    }
    if (start < text.size() && text[start] == '<') {
        return ParseDash(text, finalUrl, nowUtcSec, out);
    }
    return Fail(ManifestStatus::NotAManifest,
                std::string(kNotAManifest) + " (it starts with neither \"<\" nor #EXTM3U)");
}

ManifestResult FirstUnreadable(const Presentation& presentation) {
    for (const Period& period : presentation.periods) {
        for (const AdaptationSet& set : period.sets) {
            for (const Representation& rep : set.representations) {
                if (rep.unreadable != ManifestStatus::Ok) {
                    return Fail(rep.unreadable, rep.choiceNote);
                }
            }
        }
    }
    return {};
}
