#ifndef STREAM_SESSION_FIXTUREFILES_H
#define STREAM_SESSION_FIXTUREFILES_H

// The files of fixtures/, built into the tool so that the embedded origin
// serves them wherever it runs. `path` is the file's path below fixtures/
// with a leading "/", which is also the path the origin serves it at.

#include <cstddef>

struct FixtureFile {
    const char* path;
    const unsigned char* data;
    size_t size;
};

extern const FixtureFile kFixtureFiles[];
extern const size_t kFixtureFileCount;

#endif
