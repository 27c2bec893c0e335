// Names against the compiled-in public suffix table: rules of the list file
// with labels added, removed and recased, and raw bytes, each in a heap copy
// of exactly its length. A model reads the same list file into plain sets
// and decides by the list's prevailing-rule algorithm (the longest matching
// rule, an exception winning), with the parent of a wildcard rule ("ck" for
// "*.ck") listed too and without the implicit "*" rule, as libpsl decides
// (so "za", which only ends other rules, is no suffix).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "PublicSuffix.h"
#include "PublicSuffixListFile.h"

namespace {

const char kTarget[] = "public suffix table";

void Require(bool condition, const char* what) {
    if (!condition)
        fuzz::Fail(kTarget, what);
}

struct Rules {
    std::set<std::string> plain;       // "co.uk", and "ck" for "*.ck"
    std::set<std::string> wildcards;   // "ck" for "*.ck"
    std::set<std::string> exceptions;  // "www.ck" for "!www.ck"
    std::vector<std::string> all;      // every rule's name, for picking
};

const Rules& TheRules() {
    static const Rules rules = [] {
        Rules r;
        for (std::string rule : pslfile::ReadRules(STREAMUTILS_PSL_LIST)) {
            if (rule[0] == '!') {
                rule.erase(0, 1);
                r.exceptions.insert(rule);
            } else if (rule.compare(0, 2, "*.") == 0) {
                rule.erase(0, 2);
                r.wildcards.insert(rule);
                r.plain.insert(rule);
            } else {
                r.plain.insert(rule);
            }
            r.all.push_back(rule);
        }
        Require(r.all.size() > 9000, "the list file is read");
        return r;
    }();
    return rules;
}

std::vector<std::string> Labels(const std::string& name) {
    std::vector<std::string> labels;
    size_t start = 0;
    for (size_t dot; (dot = name.find('.', start)) != std::string::npos; start = dot + 1)
        labels.push_back(name.substr(start, dot - start));
    labels.push_back(name.substr(start));
    return labels;
}

std::string Join(const std::vector<std::string>& labels, size_t from) {
    std::string name;
    for (size_t i = from; i < labels.size(); ++i)
        name += (i == from ? "" : ".") + labels[i];
    return name;
}

std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The labels of the public suffix of `name` by the prevailing rule, or 0
// when no rule applies.
size_t SuffixLabels(const std::vector<std::string>& labels, const Rules& rules) {
    size_t longest = 0;
    for (size_t from = labels.size(); from-- > 0;) {
        const std::string tail = Join(labels, from);
        const size_t count = labels.size() - from;
        if (rules.exceptions.count(tail) != 0)
            return count - 1;
        if (rules.plain.count(tail) != 0)
            longest = count;
        if (from > 0 && rules.wildcards.count(tail) != 0)
            longest = std::max(longest, count + 1);
    }
    return longest;
}

bool ModelSays(const std::string& name) {
    if (name.empty())
        return false;
    const std::vector<std::string> labels = Labels(Lower(name));
    for (const std::string& label : labels)
        if (label.empty())
            return false;
    return SuffixLabels(labels, TheRules()) == labels.size();
}

std::string Recase(std::string name, fuzz::Input& in) {
    const uint8_t mask = in.Byte();
    for (size_t i = 0; i < name.size(); ++i)
        if ((mask >> (i % 8)) & 1 && name[i] >= 'a' && name[i] <= 'z')
            name[i] = static_cast<char>(name[i] - 'a' + 'A');
    return name;
}

std::string Name(fuzz::Input& in) {
    const Rules& rules = TheRules();
    const uint8_t choice = in.Byte();
    if (choice < 32)
        return in.Text(40);
    std::string name = rules.all[in.U32() % rules.all.size()];
    switch (choice % 4) {
        case 0:
            name = in.Text(8) + "." + name;
            break;
        case 1: {
            const size_t dot = name.find('.');
            name = dot == std::string::npos ? name : name.substr(dot + 1);
            break;
        }
        case 2:
            name = in.Text(6) + "." + in.Text(6) + "." + name;
            break;
        default:
            break;
    }
    return Recase(name, in);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    for (int round = 0; round < 4 && !in.Empty(); ++round) {
        const std::string name = Name(in);
        std::vector<char> copy(name.begin(), name.end());
        copy.shrink_to_fit();
        const bool listed = publicsuffix::IsListedSuffix(copy.data(), copy.size());
        Require(listed == ModelSays(name), "the table disagrees with the list's rules");
    }
    return 0;
}
