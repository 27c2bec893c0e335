#ifndef STREAM_SESSION_CHECKCASES_H
#define STREAM_SESSION_CHECKCASES_H

// The checking mode's cases: for each fixture of the embedded origin, the
// requests it must see and the outcome the session must report.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "EmbeddedServer.h"
#include "Session.h"

// One request the origin must see. `target` and `range` may hold the
// origin's {{NAMES}} (EmbeddedServer::Expand); `range` is "first-last"
// without "bytes=", "" for none. `cookie` is the whole Cookie header
// expected, "" for none. `error`, when set, is part of the error the session
// must report for that fetch. A "hop" is a redirect the session follows
// within the fetch listed before it.
struct Want {
    Want(const char* kindIn, const char* groupIn, std::string targetIn, std::string rangeIn,
         std::string cookieIn, const char* errorIn = nullptr,
         const char* hostIn = EmbeddedServer::kHost)
        : kind(kindIn),
          group(groupIn),
          target(std::move(targetIn)),
          range(std::move(rangeIn)),
          cookie(std::move(cookieIn)),
          error(errorIn),
          host(hostIn) {}

    const char* kind;   // "manifest", "hop", "playlist", "index", "init", "segment"
    const char* group;  // the requests of a group arrive in the listed order
    std::string target;
    std::string range;
    std::string cookie;
    const char* error;
    const char* host;
};

// How much faster than real time a live case's clocks run.
constexpr double kCheckLiveRate = 10;

struct Case {
    Case(const char* nameIn, const char* manifestIn, std::vector<Want> wantsIn,
         int exitCodeIn = kExitOk, const char* errorIn = "")
        : name(nameIn),
          manifest(manifestIn),
          wants(std::move(wantsIn)),
          exitCode(exitCodeIn),
          error(errorIn) {}

    const char* name;
    const char* manifest;  // target on EmbeddedServer::kHost
    std::vector<Want> wants;
    int exitCode;
    const char* error;    // part of the session's error; "" when it must succeed
    bool ordered = true;  // false: the requests are checked as a set
    std::function<void(SessionOptions&)> tune;  // options beyond the check's own
    // A live case: the session's device clock and the origin's live mode run
    // faster than real time from the check's start time, the device's off by
    // `deviceAheadSec`, and `verify` judges the report in place of `wants`
    // (the exact requests depend on timing); it calls `problem` per fault.
    bool liveClock = false;
    double deviceAheadSec = 0;
    double liveRate = kCheckLiveRate;  // 1: real time, for a case that models a player
    std::function<void(const SessionReport&,
                       const std::function<void(const std::string&)>& problem)>
        verify;
    // Beside `verify`: judges what the origin saw and answered.
    std::function<void(const std::vector<ObservedRequest>&,
                       const std::function<void(const std::string&)>& problem)>
        verifyOrigin;
};

std::vector<Case> CheckCases();

#endif
