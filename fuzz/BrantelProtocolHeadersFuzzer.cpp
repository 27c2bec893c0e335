// Command sequences against one header table: adds, deletes, replaces and
// delete-alls with names and values from the input (some handed back from
// the table itself), walks, and the block writer into buffers of every size.
// The table's own rules are checked after every step.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "BrantelProtocolHeaders.h"

namespace {

struct Input {
    const uint8_t* data;
    size_t size;

    uint8_t Byte() {
        if (size == 0)
            return 0;
        --size;
        return *data++;
    }
    std::string Text() {
        const size_t length = Byte() % 12;
        std::string text;
        for (size_t i = 0; i < length && size > 0; ++i)
            text.push_back(static_cast<char>(Byte()));
        return text;
    }
};

void Require(bool condition, const char* what) {
    if (!condition) {
        fprintf(stderr, "header table invariant broken: %s\n", what);
        abort();
    }
}

void CheckInvariants(BrantelProtocolHeaders& table) {
    const char* name = nullptr;
    const char* value = nullptr;
    std::vector<std::pair<std::string, int>> seen;
    int walked = 0;
    for (int found = table.FindFirst(-1, name, value); found; found = table.FindNext(name, value)) {
        Require(name != nullptr && value != nullptr && *name && *value, "used slot has texts");
        Require(strpbrk(name, "\r\n") == nullptr && strpbrk(value, "\r\n") == nullptr,
                "no line breaks");
        ++walked;
    }
    Require(walked == table.HeaderCount(), "walk meets every used slot");
    Require(table.HeaderCount() <= BrantelProtocolHeaders::kMaxHeaders, "at most ten");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in{data, size};
    BrantelProtocolHeaders table;
    while (in.size > 0) {
        const uint8_t op = in.Byte();
        const int methods = in.Byte() & 0x0f;
        std::string name = in.Text();
        std::string value = in.Text();
        const char* namePtr = (op & 0x10) ? nullptr : name.c_str();
        const char* valuePtr = (op & 0x20) ? nullptr : value.c_str();
        if (op & 0x40) {  // hand the table's own copies back to it
            const char* n = nullptr;
            const char* v = nullptr;
            if (table.FindFirst(methods | 1, n, v)) {
                namePtr = n;
                valuePtr = v;
            }
        }
        const int command = op % 6;
        if (command == 5) {
            std::vector<char> buffer(in.Byte());
            table.AddBrantelProtocolHeaders(static_cast<AffectedMethod>(methods),
                                            buffer.empty() ? nullptr : buffer.data(),
                                            static_cast<int>(buffer.size()));
        } else {
            table.EditBrantelProtocolHeaders(static_cast<BrantelProtocolHeaderCommand>(command),
                                             methods, namePtr, valuePtr);
        }
        CheckInvariants(table);
    }
    return 0;
}
