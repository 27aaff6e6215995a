#pragma once

#include <cstring>

namespace yub {

// Orders two zero-terminated strings byte by byte, the bytes taken as unsigned: -1 when `a` comes first, 1 when `b`
// does, 0 when they are equal. A string that is the start of the other comes first.
inline int StringCompare(const char* a, const char* b) {
    const int order = std::strcmp(a, b);
    return (order > 0) - (order < 0);
}

}  // namespace yub
