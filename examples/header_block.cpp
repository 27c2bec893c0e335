// Fills an extra-header table the way a player does at start-up and prints
// the header block that a request of each method would carry.
//
//   header-block [METHOD]     METHOD: GET (default), HEAD or POST
#include <cstdio>
#include <cstring>

#include "BrantelProtocolHeaders.h"

namespace {

struct Method {
    const char* name;
    AffectedMethod flag;
};

constexpr Method kMethods[] = {
    {"GET", HTTP_METHOD_GET}, {"HEAD", HTTP_METHOD_HEAD}, {"POST", HTTP_METHOD_POST}};

bool FillTable(BrantelProtocolHeaders& table) {
    const int every = HTTP_METHOD_GET | HTTP_METHOD_HEAD | HTTP_METHOD_POST;
    struct Command {
        int methods;
        const char* name;
        const char* value;
    } commands[] = {
        {every, "X-Player-Version", "4.2.0"},
        {HTTP_METHOD_GET | HTTP_METHOD_HEAD, "Accept", "video/mp4, application/dash+xml"},
        {HTTP_METHOD_POST, "Content-Type", "application/octet-stream"},
        {HTTP_METHOD_GET, "X-Session-Id", "c0ffee"},
    };
    // Stops at the first command the table refuses, so a false return can leave the earlier rows
    // in place; main then gives up without printing a block.
    for (const Command& c : commands) {
        int rc = table.EditBrantelProtocolHeaders(BRANTEL_HEADERS_ADD, c.methods, c.name, c.value);
        if (rc != BRANTEL_HEADERS_OK) {
            fprintf(stderr, "adding %s failed with %d\n", c.name, rc);
            return false;
        }
    }
    // A replace gives GET its own value and leaves the others theirs.
    return table.EditBrantelProtocolHeaders(BRANTEL_HEADERS_REPLACE, HTTP_METHOD_GET,
                                            "X-Player-Version", "4.2.1-get") == BRANTEL_HEADERS_OK;
}

}  // namespace

int main(int argc, char** argv) {
    const char* wanted = argc > 1 ? argv[1] : "GET";
    const Method* method = nullptr;
    for (const Method& m : kMethods) {
        // The match is exact and case-sensitive: "get" finds nothing and ends in the usage
        // message.
        if (strcmp(m.name, wanted) == 0) {
            method = &m;
        }
    }
    if (method == nullptr || argc > 2) {
        fprintf(stderr, "usage: header-block [GET|HEAD|POST]\n");
        return 2;
    }
    BrantelProtocolHeaders table;
    if (!FillTable(table)) {
        return 1;
    }
    char request[1024];
    // The result excludes the terminator, so request + length is the NUL itself and the header
    // lines overwrite it, continuing the same string. GET gives 33 bytes and leaves 991 for the
    // block.
    int length =
        snprintf(request, sizeof request, "%s /live/manifest.mpd HTTP/1.1\r\n", method->name);
    int written = table.AddBrantelProtocolHeaders(method->flag, request + length,
                                                  static_cast<int>(sizeof request) - length);
    // Only a negative result is an error; zero would mean that no header carries this method.
    if (written < 0) {
        fprintf(stderr, "the header block does not fit\n");
        return 1;
    }
    // HeaderCount covers the whole table, not the chosen method. The replace takes GET off the
    // first version row and adds a row of its own, so four adds end as five headers, of which GET
    // prints three and POST two. The byte count leaves out the request line.
    printf("%d headers in the table; %d bytes of header block for %s:\n%s", table.HeaderCount(),
           written, method->name, request);
    return 0;
}
