#ifndef STREAM_SESSION_DASHDESCRIPTORS_H
#define STREAM_SESSION_DASHDESCRIPTORS_H

// The descriptors of an AdaptationSet or Representation that decide whether
// and how it is played: ContentProtection (listed; the licence side is not
// this tool's), EssentialProperty (a scheme not known here keeps it out of
// the choice), and the media types that make a set a text set.

#include <string>
#include <vector>

#include <pugixml.hpp>

#include "Presentation.h"

// The trick-play scheme: its value names the main set's id.
constexpr char kTrickModeScheme[] = "http://dashif.org/guidelines/trickmode";

// Every ContentProtection child of `node`, in document order.
std::vector<Protection> ReadProtections(const pugi::xml_node& node);

// Applies the EssentialProperty children of `node` to `choice` and `note`:
// trick play makes it OnRequest ("trick play for set 1"); any other scheme
// makes it Never ("EssentialProperty schemeIdUri=... is not supported").
// Leaves both alone when there is none.
void ReadEssentials(const pugi::xml_node& node, Choice& choice, std::string& note);

// The switching scheme: its value lists, comma-separated, the ids of the
// sets a player may switch into seamlessly.
constexpr char kSetSwitchingScheme[] = "urn:mpeg:dash:adaptation-set-switching:2016";

// Reads what ranks `set` among the sets of its type: @selectionPriority (an
// unsigned integer; anything else keeps the default 1), a Role whose value
// is "main", and the ids a switching SupplementalProperty names.
void ReadSetRanking(const pugi::xml_node& node, AdaptationSet& set);

// True for the media types of subtitles and captions: text/vtt,
// application/ttml+xml, and application/mp4 with stpp or wvtt codecs.
bool IsTextMedia(const std::string& mimeType, const std::string& codecs);

#endif
