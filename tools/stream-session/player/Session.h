#ifndef STREAM_SESSION_SESSION_H
#define STREAM_SESSION_SESSION_H

// One playing session: the manifest (after its redirects), the chosen
// representations' playlists, index ranges, init segments and segments,
// fetched with the library's header table and cookie store as a player
// fetches them, and an account of every exchange for the checking mode.

#include <string>
#include <vector>

#include "BrantelProtocolHeaders.h"
#include "HTTPCookieStore.h"
#include "HttpObserver.h"
#include "SessionTypes.h"
#include "Transcript.h"

// The tool's, the library's and libcurl's versions, one per line.
std::string VersionText();

// Plays `options.url` with the lent store and header table (both outlive the
// call), writes the transcript, and fills `report`. Returns report.exitCode.
// With options.parallel 1 the requests reach the server in the order of
// report.fetches. Every HTTP event goes to the transcript first, then to each
// of `observers` in turn (all outlive the call).
int RunSession(const SessionOptions& options, HTTPCookieMgr& cookies,
               BrantelProtocolHeaders& headers, Transcript& transcript, SessionReport& report,
               const std::vector<HttpObserver*>& observers = {});

#endif
