#ifndef STREAM_SESSION_ORIGINMODULE_H
#define STREAM_SESSION_ORIGINMODULE_H

// The embedded origin and the self-check, as the program reaches them: they
// live in a module of their own (kOriginModuleFile, beside the program),
// loaded only when a run has no URL, so that a session against a real
// server maps no HTTP server code and pays nothing to bind it.

#include <memory>
#include <string>

#include "Session.h"

// The module's file name, looked for in the program's own directory.
constexpr const char* kOriginModuleFile = "stream-session-origin.so";
// The one symbol the module exports: a function returning a new OriginModule.
constexpr const char* kOriginModuleEntry = "StreamSessionOriginModule";

class OriginModule {
  public:
    virtual ~OriginModule() = default;

    // Binds the embedded origin on 127.0.0.1 and serves on threads of its
    // own until the object is destroyed. False when no port could be bound.
    virtual bool Start() = 0;
    virtual int Port() const = 0;
    // The presentation's URL, on the origin's host name.
    virtual std::string ManifestUrl() const = 0;
    // The origin's host name, to be pinned to 127.0.0.1.
    virtual std::string Host() const = 0;

    // The checking mode, with an origin of its own (see Check.h).
    virtual int RunCheck(const SessionOptions& base) = 0;
};

using OriginModuleEntry = OriginModule* (*)();

// Loads the module and makes its origin; nullptr with `error` set when the
// module is missing or not one of ours. The module stays loaded until the
// process ends.
std::unique_ptr<OriginModule> LoadOriginModule(std::string& error);

#endif
