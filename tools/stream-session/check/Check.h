#ifndef STREAM_SESSION_CHECK_H
#define STREAM_SESSION_CHECK_H

// The checking mode: every fixture of the embedded origin played as a session
// of its own (a fresh cookie store and a clock that moves one second per
// request), then compared with what the origin must have seen: each request's
// host, path, range, Cookie header and extra headers, their order, and the
// exit code, error and bytes the session reported.

#include "Session.h"

// Plays every case with `base`'s verbose and progress settings (its URL and
// other media settings are the cases' own), printing each case's transcript,
// each mismatch as "check: <case>: <what>", then "check: ok" or
// "check: FAILED". Returns kExitOk, kExitCheckFailed, or kExitNetwork when
// the origin could not bind 127.0.0.1.
int RunCheck(const SessionOptions& base);

#endif
