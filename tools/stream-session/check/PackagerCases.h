#ifndef STREAM_SESSION_PACKAGERCASES_H
#define STREAM_SESSION_PACKAGERCASES_H

// The checking mode's cases for what real packagers write (fixtures/pkg/):
// encryption, trick play, text, WebM indexes, and failures that stay with
// the representation they happen to.

#include <vector>

#include "CheckCases.h"

std::vector<Case> PackagerCases();

#endif
