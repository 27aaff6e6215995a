#pragma once

#include <cstdint>

namespace yub {

// A surface with more than one sample a pixel: it takes the multisampled paths of compression, layout and copies.
constexpr bool IsMultisampled(uint32_t samples) {
    return samples > 1;
}

// Sample qualities that ask for a pattern rather than name one: every sample at the pixel's centre, and the
// standard pattern of the count. Read as signed numbers they are -2 and -1.
inline constexpr uint32_t kCenterSampleQuality = 0xFFFFFFFE;
inline constexpr uint32_t kStandardSampleQuality = 0xFFFFFFFF;

// Whether a quality places the samples at the standard positions of the count: quality 0 and both patterns do.
constexpr bool TakesStandardPositions(uint32_t quality) {
    return quality == 0 || quality == kCenterSampleQuality || quality == kStandardSampleQuality;
}

}  // namespace yub
