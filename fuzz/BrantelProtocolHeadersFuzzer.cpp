// Command sequences against one header table: adds, deletes, replaces and
// delete-alls with names and values from the input (some handed back from
// the table itself), freeHeader on its own, walks, and the block writer into
// buffers of every size.
//
// A model of the ten slots, written from the table's documented rules and
// not from its code, predicts every result code, the slots after every step
// (walked per method bit) and every byte the block writer leaves.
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
        fprintf(stderr, "header table differs from its model: %s\n", what);
        abort();
    }
}

constexpr int kSlots = BrantelProtocolHeaders::kMaxHeaders;
constexpr int kMethodBits = 4;

struct Slot {
    int methods = 0;
    std::string name;
    std::string value;
};

bool IsToken(const std::string& text) {
    static const std::string kSpecials = "!#$%&'*+-.^_`|~";
    for (unsigned char c : text) {
        const bool alnum =
            (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!alnum && kSpecials.find(static_cast<char>(c)) == std::string::npos)
            return false;
    }
    return true;
}

bool IsFieldValue(const std::string& text) {
    for (unsigned char c : text) {
        if ((c < 0x20 && c != '\t') || c == 0x7f)
            return false;
    }
    return true;
}

struct Model {
    Slot slots[kSlots];

    // Arguments as the caller passed them: null stays null.
    static bool Acceptable(int methods, const std::string* name, const std::string* value) {
        return methods != 0 && name != nullptr && value != nullptr && !name->empty() &&
               !value->empty() && IsToken(*name) && IsFieldValue(*value);
    }

    int Add(int methods, const std::string* name, const std::string* value) {
        if (!Acceptable(methods, name, value))
            return 3;
        for (const Slot& s : slots) {
            if (s.methods != 0 && (s.methods & methods) != 0 && s.name == *name)
                return 3;
        }
        for (Slot& s : slots) {
            if (s.methods == 0) {
                s = Slot{methods, *name, *value};
                return 0;
            }
        }
        return 1;
    }

    // Takes the methods away; the index of the last slot changed, or -1.
    int FreeHeader(int methods, const std::string* name) {
        int last = -1;
        for (int i = 0; i < kSlots; ++i) {
            Slot& s = slots[i];
            if (name != nullptr && s.methods != 0 && (s.methods & methods) != 0 &&
                s.name == *name) {
                s.methods &= ~methods;
                if (s.methods == 0)
                    s = Slot{};
                last = i;
            }
        }
        return last;
    }

    bool Take(int methods, const std::string* name) { return FreeHeader(methods, name) != -1; }

    int Edit(int command, int methods, const std::string* name, const std::string* value) {
        switch (command) {
            case 1:
                for (Slot& s : slots)
                    s = Slot{};
                return 0;
            case 2:
                return Take(methods, name) ? 0 : 2;
            case 3:
                return Add(methods, name, value);
            case 4:
                if (!Acceptable(methods, name, value))
                    return 3;
                Take(methods, name);
                return Add(methods, name, value);
            default:
                return 5;
        }
    }

    std::string Lines(int method) const {
        std::string lines;
        for (const Slot& s : slots) {
            if ((s.methods & method) != 0)
                lines += s.name + ": " + s.value + "\r\n";
        }
        return lines;
    }
};

std::string Walk(BrantelProtocolHeaders& table, int methods) {
    std::string seen;
    const char* name = nullptr;
    const char* value = nullptr;
    for (int found = table.FindFirst(methods, name, value); found;
         found = table.FindNext(name, value)) {
        seen += std::string(name) + ": " + value + "\r\n";
    }
    return seen;
}

void CheckSlots(BrantelProtocolHeaders& table, const Model& model) {
    int used = 0;
    for (const Slot& s : model.slots)
        used += s.methods != 0 ? 1 : 0;
    Require(table.HeaderCount() == used, "HeaderCount");
    Require(Walk(table, -1) == model.Lines(-1), "walk over every method");
    for (int bit = 0; bit < kMethodBits; ++bit)
        Require(Walk(table, 1 << bit) == model.Lines(1 << bit), "walk over one method");
}

// The writer with every size from 0 to two past what the lines need: a line
// fits only with room for its terminator, and a line that does not fit is
// cut, terminated, after the lines before it.
void CheckWriter(BrantelProtocolHeaders& table, const Model& model, int method) {
    const std::string lines = model.Lines(method);
    for (int size = 0; size <= static_cast<int>(lines.size()) + 2; ++size) {
        std::vector<char> buffer(static_cast<size_t>(size) + 1, '#');
        const int got = table.AddBrantelProtocolHeaders(static_cast<AffectedMethod>(method),
                                                        size == 0 ? nullptr : buffer.data(), size);
        Require(buffer[static_cast<size_t>(size)] == '#', "writer wrote past the buffer");
        if (size == 0 || lines.empty()) {
            Require(got == 0, "writer result without lines or buffer");
            Require(size == 0 || buffer[0] == '#', "writer touched the buffer without lines");
            continue;
        }
        if (static_cast<int>(lines.size()) < size) {
            Require(got == static_cast<int>(lines.size()), "writer length");
            Require(lines == buffer.data(), "writer text");
            continue;
        }
        Require(got == -1, "writer reports a line that does not fit");
        Require(lines.compare(0, static_cast<size_t>(size) - 1, buffer.data()) == 0 &&
                    strlen(buffer.data()) == static_cast<size_t>(size) - 1,
                "writer keeps what fitted, terminated");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in{data, size};
    BrantelProtocolHeaders table;
    Model model;
    while (in.size > 0) {
        const uint8_t op = in.Byte();
        const int methods = in.Byte() & ((1 << kMethodBits) - 1);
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
        // The model reads the texts before the table may release them.
        const std::string modelName = namePtr != nullptr ? namePtr : "";
        const std::string modelValue = valuePtr != nullptr ? valuePtr : "";
        const int command = op % 8;
        if (command == 6) {
            CheckWriter(table, model, methods);
        } else if (command == 7) {
            // The step a delete is built from, called on its own.
            const int expected = model.FreeHeader(methods, namePtr ? &modelName : nullptr);
            Require(table.freeHeader(methods, namePtr) == expected, "freeHeader slot index");
        } else {
            const int expected = model.Edit(command, methods, namePtr ? &modelName : nullptr,
                                            valuePtr ? &modelValue : nullptr);
            const int got = table.EditBrantelProtocolHeaders(
                static_cast<BrantelProtocolHeaderCommand>(command), methods, namePtr, valuePtr);
            Require(got == expected, "result code");
        }
        CheckSlots(table, model);
    }
    return 0;
}
