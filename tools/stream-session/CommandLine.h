#ifndef STREAM_SESSION_COMMANDLINE_H
#define STREAM_SESSION_COMMANDLINE_H

// The program's command line: its options, their values' checks, --help and
// --version.

#include <string>

#include "SessionTypes.h"

struct Options {
    SessionOptions session;
    bool check = false;
    bool quiet = false;
    std::string jsonPath;   // --json; "-" for stdout
    std::string outputDir;  // --output
    bool force = false;     // --output into a directory that is not empty
};

// Which options the parser is told of: those the command line may name
// (what the program uses), or all of them. Both parse every command line the
// same way; declaring an option is most of a short run's parsing time.
enum class Declare { kNamed, kAll };

// Fills `options`; returns -1 to go on, else the exit code to end with (after
// printing the help, the version or what is wrong on stdout or stderr).
int ParseOptions(int argc, char** argv, Options& options, Declare declare = Declare::kNamed);

#endif
