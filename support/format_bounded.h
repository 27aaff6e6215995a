#pragma once

#include <cstddef>
#include <cstdio>

namespace yub {

// Formats as printf does into `buffer`, which always ends with a zero. Answers the characters written: text that does
// not fit is cut, and the answer is then one less than the buffer's size.
template <typename... Values>
size_t FormatBounded(char* buffer, size_t size, const char* format, Values... values) {
    if (size == 0) {
        return 0;
    }
    const int length = std::snprintf(buffer, size, format, values...);
    if (length < 0) {
        buffer[0] = '\0';
        return 0;
    }
    return static_cast<size_t>(length) < size ? static_cast<size_t>(length) : size - 1;
}

}  // namespace yub
