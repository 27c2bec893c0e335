/*
 * Saves the bodies of a session's exchanges as files below one directory, which Open checks and
 * sets before anything is saved. OnStart names and opens a ".part" file, OnBodyKept appends to it,
 * and OnFinished renames it to its final name or removes it. The open files are found by the
 * exchange's address, so an exchange must stay in place from start to finish. One mutex guards
 * this state, and methods ending in Locked expect it to be held. The first failure is kept in
 * m_problem and ends the saving but not the session.
 */
#include "SessionFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr size_t kMaxExtension = 8;
constexpr char kPartSuffix[] = ".part";

// The slash is left out, so an id cleaned with this stays a single path component.
bool SafeByte(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
}

// The URL path's extension ("m4s" of ".../chunk-1.m4s?x=1"), when it is a
// short run of letters and digits; else `fallback`.
std::string Extension(const std::string& url, const char* fallback) {
    // The query and fragment are cut off first, since they may hold dots and slashes of their own.
    const size_t end = url.find_first_of("?#");
    const std::string path = url.substr(0, end);
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    // A dot before the last slash belongs to a folder or host: "v1.2/chunk" has no extension and
    // gets the fallback.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return fallback;
    }
    const std::string ext = path.substr(dot + 1);
    if (ext.empty() || ext.size() > kMaxExtension) {
        return fallback;
    }
    // The extension goes into the file name without passing through SafeName, so it is checked
    // here.
    for (const char c : ext) {
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) {
            return fallback;
        }
    }
    return ext;
}

// One folder per representation: "video_1", and "p2_video_1" for a later
// period, whose segment numbers may start again.
std::string RepresentationFolder(const FetchOutcome& outcome) {
    std::string folder = SessionFiles::SafeName(outcome.setId) + "_" +
                         SessionFiles::SafeName(outcome.representationId);
    // Periods count from 0, so the first has no prefix.
    if (outcome.period > 0) {
        folder = "p" + std::to_string(outcome.period) + "_" + folder;
    }
    return folder;
}

std::string Numbered(const std::string& stem, size_t count, const std::string& ext) {
    char digits[24];
    // Padded to three digits so that names sort in order: 7 becomes "manifest-007.mpd". From 1000
    // on the number is simply longer, and the buffer holds any 64-bit count.
    snprintf(digits, sizeof digits, "%03zu", count);
    return stem + "-" + digits + "." + ext;
}

}  // namespace

SessionFiles::~SessionFiles() {
    std::lock_guard<std::mutex> hold(m_mutex);
    for (auto& entry : m_open) {
        // A body still open here never finished, so its ".part" file is removed.
        CloseLocked(entry.second, false);
    }
}

std::string SessionFiles::SafeName(const std::string& id) {
    // An empty id becomes "_", which also makes name[0] below valid.
    std::string name = id.empty() ? "_" : id;
    for (char& c : name) {
        c = SafeByte(c) ? c : '_';
    }
    // No name may start with a dot, so ".." becomes "_." and cannot lead to the parent folder, and
    // no saved folder is hidden.
    if (name[0] == '.') {
        name[0] = '_';
    }
    return name;
}

std::string SessionFiles::RelativePath(const FetchOutcome& outcome, const std::string& url,
                                       size_t count) {
    if (outcome.kind == "manifest") {
        return Numbered("manifest", count, Extension(url, "txt"));
    }
    if (outcome.kind == "playlist") {
        return Numbered("playlist-" + SafeName(outcome.representationId), count,
                        Extension(url, "m3u8"));
    }
    if (outcome.kind == "init") {
        return RepresentationFolder(outcome) + "/init." + Extension(url, "mp4");
    }
    if (outcome.kind == "segment") {
        // Twenty digits hold every 64-bit number, so name order is number order.
        char digits[32];
        snprintf(digits, sizeof digits, "%020" PRIu64, outcome.number);
        return RepresentationFolder(outcome) + "/segment-" + digits + "." + Extension(url, "bin");
    }
    // Other kinds have no place on disk; OnStart takes the empty path as a sign to skip them.
    return "";
}

bool SessionFiles::Open(const std::string& dir, bool force, std::string& error) {
    std::error_code code;
    if (fs::exists(dir, code)) {
        if (!fs::is_directory(dir, code)) {
            error = dir + ": not a directory";
            return false;
        }
        if (!force && !fs::is_empty(dir, code)) {
            error = dir + ": not empty (--force writes into it anyway)";
            return false;
        }
    } else if (!fs::create_directories(dir, code)) {
        error = dir + ": " + code.message();
        return false;
    }
    // Actually writing a file finds what looking at the directory would not, such as a read-only
    // file system, and does so before anything is fetched.
    const std::string probe = (fs::path(dir) / ".stream-session-probe").string();
    FILE* file = fopen(probe.c_str(), "wb");
    if (file == nullptr) {
        error = dir + ": " + strerror(errno);
        return false;
    }
    fclose(file);
    fs::remove(probe, code);
    // Set last, since an empty m_dir is what keeps OnStart from saving. It is written without the
    // mutex, so Open must be done before exchanges start.
    m_dir = dir;
    return true;
}

void SessionFiles::OnStart(const Exchange& exchange) {
    std::lock_guard<std::mutex> hold(m_mutex);
    if (m_dir.empty() || !m_problem.empty()) {
        return;
    }
    const FetchOutcome& outcome = exchange.outcome;
    const std::string key = outcome.kind + "/" + outcome.representationId;
    // Manifests and playlists can be fetched again and again, so each fetch gets a new number,
    // from 1, instead of replacing the last. Playlists count per representation. Segments and init
    // files are told apart by their path.
    const size_t count =
        outcome.kind == "manifest" || outcome.kind == "playlist" ? ++m_counts[key] : 0;
    const std::string relative = RelativePath(outcome, exchange.url, count);
    if (relative.empty()) {
        return;
    }
    const fs::path path = fs::path(m_dir) / relative;
    std::error_code code;
    // The result is not looked at: without the folder, the open below fails and reports the
    // reason.
    fs::create_directories(path.parent_path(), code);
    const std::string part = path.string() + kPartSuffix;
    // No link left in DIR is followed: what is saved stays inside it.
    const int fd = open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    FILE* file = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (file == nullptr) {
        // When fdopen fails it does not take over the descriptor, which would then stay open.
        if (fd >= 0) {
            close(fd);
        }
        FailLocked(part, errno);
        return;
    }
    // The final path is stored; CloseLocked adds the suffix again to find the partial file.
    m_open[&exchange] = OpenFile{file, path.string()};
}

void SessionFiles::OnBodyKept(const Exchange& exchange, const char* data, size_t size) {
    std::lock_guard<std::mutex> hold(m_mutex);
    const auto found = m_open.find(&exchange);
    // Nothing was opened for this exchange: its kind is not saved, or saving was off or failed at
    // its start.
    if (found == m_open.end()) {
        return;
    }
    // After a short write the file stays in m_open, and OnFinished drops it because m_problem is
    // now set.
    if (fwrite(data, 1, size, found->second.file) != size) {
        FailLocked(found->second.path, errno);
    }
}

void SessionFiles::OnFinished(const Exchange& exchange) {
    std::lock_guard<std::mutex> hold(m_mutex);
    const auto found = m_open.find(&exchange);
    if (found == m_open.end()) {
        return;
    }
    // A problem with one file also discards the others still in flight, even those whose exchange
    // went well.
    CloseLocked(found->second, exchange.outcome.ok && m_problem.empty());
    // The entry must go, as a later exchange may live at the same address.
    m_open.erase(found);
}

void SessionFiles::CloseLocked(OpenFile& open, bool keep) {
    if (open.file == nullptr) {
        return;
    }
    // fclose writes out what is still buffered, so a full disk may show only here. errno is saved
    // at once, before other calls can change it.
    const bool flushed = fclose(open.file) == 0;
    const int error = errno;
    open.file = nullptr;
    const std::string part = open.path + kPartSuffix;
    if (keep && !flushed) {
        FailLocked(open.path, error);
        keep = false;
    }
    std::error_code code;
    if (keep) {
        // The rename stays within one folder, so the final name appears only once the whole body
        // is written.
        fs::rename(part, open.path, code);
    } else {
        fs::remove(part, code);
    }
}

// The first failure is said once; from then on nothing more is saved, and
// what was open is dropped as it finishes.
void SessionFiles::FailLocked(const std::string& path, int error) {
    // Later errors are often the result of the first, so that one is kept and announced.
    if (!m_problem.empty()) {
        return;
    }
    m_problem = "cannot save " + path + ": " + strerror(error);
    m_transcript.Line("* output: " + m_problem + "; the session goes on without saving");
}

// Tells of failures to save only; an exchange that failed or was abandoned leaves no file but does
// not count.
bool SessionFiles::Incomplete() const {
    std::lock_guard<std::mutex> hold(m_mutex);
    return !m_problem.empty();
}

std::string SessionFiles::Problem() const {
    // The copy is made under the lock, so the caller can use it while other threads go on. It is
    // empty as long as nothing has failed.
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_problem;
}
