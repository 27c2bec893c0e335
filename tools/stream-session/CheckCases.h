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
// origin's {{NAMES}} (EmbeddedServer::Expand); `range` is "first-last" or
// "first-" without "bytes=", "" for none. `cookie` is the whole Cookie header
// expected, "" for none. `error`, when set, is part of the error the session
// must report for that fetch. A "hop" is a redirect the session follows
// within the fetch listed before it.
struct Want {
    Want(const char* kind, const char* group, std::string target, std::string range,
         std::string cookie, const char* error = nullptr, const char* host = EmbeddedServer::kHost)
        : kind(kind),
          group(group),
          target(std::move(target)),
          range(std::move(range)),
          cookie(std::move(cookie)),
          error(error),
          host(host) {}

    const char* kind;   // "manifest", "hop", "playlist", "index", "init", "segment"
    const char* group;  // the requests of a group arrive in the listed order
    std::string target;
    std::string range;
    std::string cookie;
    const char* error;
    const char* host;
};

struct Case {
    Case(const char* name, const char* manifest, std::vector<Want> wants, int exitCode = kExitOk,
         const char* error = "")
        : name(name),
          manifest(manifest),
          wants(std::move(wants)),
          exitCode(exitCode),
          error(error) {}

    const char* name;
    const char* manifest;  // target on EmbeddedServer::kHost
    std::vector<Want> wants;
    int exitCode;
    const char* error;    // part of the session's error; "" when it must succeed
    bool ordered = true;  // false: the requests are checked as a set
    std::function<void(SessionOptions&)> tune;  // options beyond the check's own
};

std::vector<Case> CheckCases();

#endif
