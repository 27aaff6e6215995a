#pragma once

#include <cstdint>

namespace yub {

// The sample patterns on offer for a surface that has colour metadata.
constexpr uint32_t QualityLevelsForSampleCount(uint32_t sampleCount) {
    switch (sampleCount) {
    case 2: return 5;
    case 4:
    case 8: return 17;
    default: return 1;
    }
}

}  // namespace yub
