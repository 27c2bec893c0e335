#ifndef STREAM_SESSION_XSDURATION_H
#define STREAM_SESSION_XSDURATION_H

// MPD durations and times (mediaPresentationDuration, Period@start,
// timeShiftBufferDepth, ...) are XML Schema durations such as "PT1M2.5S" or
// "P1DT2H".

#include <string_view>

// Parses a non-negative xs:duration into seconds. Years count 365 days and
// months 30 days (MPDs write "P0Y0M..." but rarely anything else there).
// False for a negative duration, a missing "P", an empty "T" part or junk.
bool ParseXsDuration(std::string_view text, double& seconds);

#endif
