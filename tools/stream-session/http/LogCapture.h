#ifndef STREAM_SESSION_LOGCAPTURE_H
#define STREAM_SESSION_LOGCAPTURE_H

// The library's log, taken over for the tool: with `verbose` every line goes
// to stderr as "log <tag><message>", else nowhere.
void InstallLogCapture(bool verbose);

#endif
