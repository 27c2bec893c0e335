// GetUrlHostPortRelativePath as the store calls it (a size pass, then a
// fill into exactly sized buffers), then fills into host and path buffers of
// every size from 0 up, with a urlLen taken from the input: the text's own
// length, shorter, longer, up to SIZE_MAX. The URL must stay untouched, every
// fill must be the terminated prefix of the full text, and the split must
// agree with a model of the URL rules written apart from the splitter, and
// with FillHostPortPath on a writable copy.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "CookieUrlModel.h"
#include "FuzzInput.h"
#include "HTTPCookieStore.h"

namespace {

const char kTarget[] = "cookie URL split";
constexpr size_t kEverySizeUpTo = 300;  // longer texts get a few sizes only

void Require(bool condition, const char* what) {
    if (!condition)
        fuzz::Fail(kTarget, what);
}

struct Split {
    bool ok = false;
    size_t hostSize = 0;
    size_t pathSize = 0;
    unsigned short port = 0;
};

Split Query(const char* url, size_t urlLen, char* host, size_t hostCap, char* path,
            size_t pathCap) {
    Split s;
    s.ok = HTTPCookieMgr::GetUrlHostPortRelativePath(url, urlLen, host, hostCap, s.hostSize, s.port,
                                                     path, pathCap, s.pathSize);
    return s;
}

bool Same(const Split& a, const Split& b) {
    return a.ok == b.ok && a.hostSize == b.hostSize && a.pathSize == b.pathSize && a.port == b.port;
}

std::vector<size_t> Sizes(size_t needed) {
    std::vector<size_t> sizes;
    if (needed <= kEverySizeUpTo) {
        for (size_t s = 0; s <= needed + 1; ++s)
            sizes.push_back(s);
    } else {
        for (size_t s :
             {size_t{0}, size_t{1}, size_t{2}, needed / 2, needed - 1, needed, needed + 1})
            sizes.push_back(s);
    }
    return sizes;
}

// A buffer of `size` bytes gets the first size - 1 bytes of `full` and a NUL.
void CheckCut(const std::vector<char>& buffer, size_t size, const std::string& full) {
    if (size == 0) {
        Require(buffer[0] == 'x', "a buffer of size 0 was written");
        return;
    }
    const size_t kept = std::min(size - 1, full.size());
    Require(memcmp(buffer.data(), full.data(), kept) == 0 && buffer[kept] == '\0',
            "a cut buffer is not the terminated prefix");
}

void CheckEverySize(const char* url, size_t urlLen, const Split& query, const std::string& host,
                    const std::string& path) {
    for (size_t size : Sizes(query.hostSize)) {
        std::vector<char> buffer(size == 0 ? 1 : size, 'x');
        Require(Same(query, Query(url, urlLen, buffer.data(), size, nullptr, 0)),
                "a host fill changed the split");
        CheckCut(buffer, size, host);
    }
    for (size_t size : Sizes(query.pathSize)) {
        std::vector<char> buffer(size == 0 ? 1 : size, 'x');
        Require(Same(query, Query(url, urlLen, nullptr, 0, buffer.data(), size)),
                "a path fill changed the split");
        CheckCut(buffer, size, path);
    }
    // A null buffer with a capacity receives nothing and changes nothing.
    Require(Same(query, Query(url, urlLen, nullptr, 64, nullptr, 64)), "null buffers");
}

// The host is a piece of the split text, the path "/" or its tail.
void CheckPieces(const std::string& prefix, const Split& query, const std::string& host,
                 const std::string& path) {
    Require(host.size() + 1 == query.hostSize && path.size() + 1 == query.pathSize,
            "requested sizes do not match the texts");
    if (!query.ok)
        return;
    Require(query.port != 0 && query.hostSize >= 1 && query.pathSize >= 2, "successful split");
    Require(prefix.find(host) != std::string::npos, "host is not part of the URL");
    Require(path == "/" || (path[0] == '/' && prefix.size() >= path.size() &&
                            prefix.compare(prefix.size() - path.size(), path.size(), path) == 0),
            "path is not the URL's tail");
}

void CheckAgainstFill(const std::string& prefix, const Split& query, const std::string& host,
                      const std::string& path) {
    std::vector<char> writable(prefix.begin(), prefix.end());
    writable.push_back('\0');
    std::vector<char> hostBuf(query.hostSize + 1), pathBuf(query.pathSize + 1);
    size_t hostSize = 0, pathSize = 0;
    unsigned short port = 0;
    HTTPCookieMgr::FillHostPortPath(writable.data(), hostBuf.data(), hostBuf.size(), hostSize, port,
                                    pathBuf.data(), pathBuf.size(), pathSize);
    Require(port == query.port && hostSize == query.hostSize && pathSize == query.pathSize &&
                host == hostBuf.data() && path == pathBuf.data(),
            "FillHostPortPath disagrees with the split");
}

// ---- the model: the splitter's rules, read without its code

struct Model {
    fuzz::ModelAuthority authority;
    std::string path = "/";  // from the first "/" after the scheme, query included
};

Model Expect(const std::string& url) {
    Model m;
    m.authority = fuzz::ReadModelAuthority(url);
    const size_t slash = url.find('/', m.authority.start);
    if (slash != std::string::npos)
        m.path = url.substr(slash);
    return m;
}

void CheckAgainstModel(const std::string& prefix, const Split& query, const std::string& host,
                       const std::string& path) {
    const Model m = Expect(prefix);
    const fuzz::ModelAuthority& a = m.authority;
    Require(query.ok == a.usable, "the split's result disagrees with the model");
    Require(host == a.host, "the host disagrees with the model");
    Require(path == m.path, "the path disagrees with the model");
    Require(query.port == (a.usable ? a.port : 0), "the port disagrees with the model");
}

size_t UrlLen(uint8_t mode, uint8_t amount, size_t textLength) {
    switch (mode % 6) {
        case 0:
            return textLength;
        case 1:
            return textLength - std::min<size_t>(amount, textLength);
        case 2:
            return textLength + amount;
        case 3:
            return SIZE_MAX;
        case 4:
            return SIZE_MAX - amount;
        default:
            return amount;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    const uint8_t mode = in.Byte();
    const uint8_t amount = in.Byte();
    const std::string input = in.Rest();  // may hold NULs: the text ends at the first
    std::vector<char> url(input.begin(), input.end());
    url.push_back('\0');
    const std::vector<char> original = url;
    const size_t textLength = strlen(url.data());
    const size_t urlLen = UrlLen(mode, amount, textLength);

    const Split query = Query(url.data(), urlLen, nullptr, 0, nullptr, 0);
    if (query.hostSize == 0 && query.pathSize == 0) {
        Require(!query.ok, "a split without sizes succeeded");
        return 0;
    }
    std::vector<char> host(query.hostSize), path(query.pathSize);
    const Split fill = Query(url.data(), urlLen, host.empty() ? nullptr : host.data(), host.size(),
                             path.empty() ? nullptr : path.data(), path.size());
    Require(Same(query, fill), "the fill pass disagrees with the size pass");
    Require(url == original, "the URL was modified");
    const std::string hostText = host.empty() ? "" : host.data();
    const std::string pathText = path.empty() ? "" : path.data();

    const std::string prefix(url.data(), std::min(textLength, urlLen));
    CheckPieces(prefix, query, hostText, pathText);
    if (urlLen != SIZE_MAX)
        CheckAgainstModel(prefix, query, hostText, pathText);
    CheckAgainstFill(prefix, query, hostText, pathText);
    CheckEverySize(url.data(), urlLen, query, hostText, pathText);
    Require(url == original, "the URL was modified");

    unsigned short port = 0;
    HTTPCookieMgr::FillPortNumber(port, url.data());
    Require(port != 0 || textLength > 0, "FillPortNumber of an empty text");
    HTTPCookieMgr::FillPortNumber(port, nullptr);
    Require(port == 80, "FillPortNumber of a null text");
    return 0;
}
