#ifndef STREAM_SESSION_SESSIONFILES_H
#define STREAM_SESSION_SESSIONFILES_H

// --output DIR: keeps what a session fetched. Each manifest or playlist is
// saved as fetched, numbered per fetch (a live refresh adds one), and each
// representation gets a folder of its own holding its init segment and its
// segments, named so that `cat init.* segment-*` in name order gives the
// media as a player would have read it. A ranged part of one file is saved
// as the piece fetched.
//
// Names are built only from the set and representation ids with every byte
// outside [A-Za-z0-9._-] replaced, and never start with a dot, so no id a
// document gives can reach outside DIR. A file is written under a ".part"
// name and renamed once its exchange succeeded; a failed one is removed.
// The first write that fails (a full disk) is reported once, and nothing
// more is saved.

#include <cstdio>
#include <map>
#include <mutex>
#include <string>

#include "HttpClient.h"
#include "HttpObserver.h"
#include "Transcript.h"

class SessionFiles : public HttpObserver {
  public:
    explicit SessionFiles(Transcript& transcript) : m_transcript(transcript) {}
    ~SessionFiles() override;
    SessionFiles(const SessionFiles&) = delete;
    SessionFiles& operator=(const SessionFiles&) = delete;

    // Makes `dir` ready before any request: creates it when missing, refuses
    // an existing one that is not empty unless `force`, and checks that a
    // file can be made in it. False with `error` ("PATH: reason") otherwise.
    bool Open(const std::string& dir, bool force, std::string& error);

    void OnStart(const Exchange& exchange) override;
    void OnBodyKept(const Exchange& exchange, const char* data, size_t size) override;
    void OnFinished(const Exchange& exchange) override;

    // Whether something fetched could not be saved, and what went wrong first.
    bool Incomplete() const;
    std::string Problem() const;

    // The id as a file name's part: bytes outside [A-Za-z0-9._-] become "_",
    // and a leading dot too; "_" for an empty id.
    static std::string SafeName(const std::string& id);
    // The name an exchange's body is saved under, relative to DIR; "" for
    // what is not kept (an index range). `count` numbers manifests and
    // playlists.
    static std::string RelativePath(const FetchOutcome& outcome, const std::string& url,
                                    size_t count);

  private:
    struct OpenFile {
        FILE* file = nullptr;
        std::string path;  // final path; the file is written as path + ".part"
    };
    void FailLocked(const std::string& path, int error);
    void CloseLocked(OpenFile& open, bool keep);

    Transcript& m_transcript;
    mutable std::mutex m_mutex;
    std::string m_dir;
    std::map<const Exchange*, OpenFile> m_open;
    std::map<std::string, size_t> m_counts;  // fetches per manifest or playlist name
    std::string m_problem;
};

#endif
