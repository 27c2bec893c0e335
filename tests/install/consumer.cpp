#include <cstdio>
#include <cstring>

#include "BrantelProtocolHeaders.h"

int main() {
    BrantelProtocolHeaders table;
    if (table.EditBrantelProtocolHeaders(BRANTEL_HEADERS_ADD, HTTP_METHOD_GET, "X-Consumer",
                                         "yes") != 0) {
        return 1;
    }
    char block[64];
    int written = table.AddBrantelProtocolHeaders(HTTP_METHOD_GET, block, sizeof block);
    if (written <= 0 || strcmp(block, "X-Consumer: yes\r\n") != 0) {
        return 1;
    }
    printf("consumer ok: %d bytes\n", written);
    return 0;
}
