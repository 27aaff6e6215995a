/*
 * Prints the failed condition with its place to stderr, then aborts the process.
 */
#include "support/assert.h"

#include <cstdio>
#include <cstdlib>

namespace yub {

void AssertionFailed(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: assertion failed: %s\n", file, line, condition);
    std::abort();
}

}  // namespace yub
