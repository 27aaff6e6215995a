#pragma once

#include <algorithm>
#include <string_view>

namespace yub {

// Changes only A to Z, whatever the locale.
template <typename Char>
constexpr Char ToLowerAscii(Char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<Char>(c - 'A' + 'a') : c;
}

constexpr bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, {}, ToLowerAscii<char>, ToLowerAscii<char>);
}

}  // namespace yub
