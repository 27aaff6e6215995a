#pragma once

#include <cstdint>

namespace yub {

// A surface with more than one sample a pixel: it takes the multisampled paths of compression, layout and copies.
constexpr bool IsMultisampled(uint32_t samples) {
    return samples > 1;
}

}  // namespace yub
