// The time dlopen takes to load a shared library and everything it needs
// into this process, which has loaded nothing but the C and C++ runtimes:
// prints {"library": ..., "microseconds": ...} for the library named on the
// command line. Run it afresh for every measurement; a second dlopen in the
// same process finds the library loaded.
#include <dlfcn.h>
#include <time.h>

#include <cstdio>

namespace {

double Now() {
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) * 1e-3;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s LIBRARY\n", argv[0]);
        return 2;
    }
    const double start = Now();
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    const double microseconds = Now() - start;
    if (library == nullptr) {
        fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    printf("{\"library\": \"%s\", \"microseconds\": %.1f}\n", argv[1], microseconds);
    return 0;
}
