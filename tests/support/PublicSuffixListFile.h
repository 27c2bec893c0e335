#ifndef STREAMUTILS_TESTS_PUBLICSUFFIXLISTFILE_H
#define STREAMUTILS_TESTS_PUBLICSUFFIXLISTFILE_H

// The rules of a public suffix list file as the file spells them ("co.uk",
// "*.ck", "!www.ck"), read apart from the table generator so that a test or
// fuzz target can check the compiled table against the file. A rule is a
// line's text up to its first blank; empty lines and "//" comments hold
// none. Empty when the file cannot be read.
#include <fstream>
#include <string>
#include <vector>

namespace pslfile {

inline std::vector<std::string> ReadRules(const char* path) {
    std::vector<std::string> rules;
    std::ifstream list(path);
    std::string line;
    while (std::getline(list, line)) {
        if (line.empty() || line.compare(0, 2, "//") == 0) {
            continue;
        }
        rules.push_back(line.substr(0, line.find_first_of(" \t\r")));
    }
    return rules;
}

}  // namespace pslfile

#endif
