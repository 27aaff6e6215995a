#pragma once

#include <cstddef>
#include <string_view>

#include "driver/core/settings/ascii.h"

namespace yub {

// Whether the whole text fits the pattern, in any letter case. `?` stands for one character and `*` for any number.
template <typename Char>
constexpr bool MatchesWildcard(std::basic_string_view<Char> pattern, std::basic_string_view<Char> text) {
    // Where to go on when the last star has to take one more character.
    size_t afterStar = 0;
    size_t starEnd = 0;
    size_t p = 0;
    for (size_t t = 0; t < text.size();) {
        if (p < pattern.size() && pattern[p] == '*') {
            afterStar = ++p;
            starEnd = t;
        } else if (p < pattern.size() && (pattern[p] == '?' || ToLowerAscii(pattern[p]) == ToLowerAscii(text[t]))) {
            ++p;
            ++t;
        } else if (afterStar != 0) {
            p = afterStar;
            t = ++starEnd;
        } else {
            return false;
        }
    }
    return pattern.find_first_not_of(Char{'*'}, p) == pattern.npos;
}

}  // namespace yub
