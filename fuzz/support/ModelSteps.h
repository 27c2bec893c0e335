#ifndef STREAMUTILS_FUZZ_MODELSTEPS_H
#define STREAMUTILS_FUZZ_MODELSTEPS_H

// The loop of a model-based target: a fresh harness takes one operation from
// the input at a time and, after each, checks the whole state against its
// model, until the input or `maxSteps` runs out.
#include <cstddef>
#include <cstdint>

#include "FuzzInput.h"

namespace fuzz {

template <class Harness>
int RunModelSteps(const uint8_t* data, size_t size, int maxSteps) {
    Input in(data, size);
    Harness harness;
    for (int step = 0; step < maxSteps && !in.Empty(); ++step) {
        harness.Step(in);
        harness.CheckAll();
    }
    return 0;
}

}  // namespace fuzz

#endif
