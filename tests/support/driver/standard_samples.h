#pragma once

// Direct3D's standard sample positions, as its functional specification gives them: for 2, 4, 8 and 16 samples, each
// sample's offset from the pixel's centre in sixteenths of a pixel, x then y (y downward). One sample lies at the
// centre.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace yub::test {

using SampleOffset = std::array<int32_t, 2>;

inline std::span<const SampleOffset> StandardSampleOffsets(uint32_t samples) {
    static constexpr SampleOffset kOne[] = {{0, 0}};
    static constexpr SampleOffset kTwo[] = {{4, 4}, {-4, -4}};
    static constexpr SampleOffset kFour[] = {{-2, -6}, {6, -2}, {-6, 2}, {2, 6}};
    static constexpr SampleOffset kEight[] = {{1, -3}, {-1, 3}, {5, 1}, {-3, -5}, {-5, 5}, {-7, -1}, {3, 7}, {7, -7}};
    static constexpr SampleOffset kSixteen[] = {{1, 1},  {-1, -3}, {-3, 2}, {4, -1}, {-5, -2}, {2, 5},
                                                {5, 3},  {3, -5},  {-2, 6}, {0, -7}, {-4, -6}, {-6, 4},
                                                {-8, 0}, {7, -4},  {6, 7},  {-7, -8}};
    switch (samples) {
    case 1: return kOne;
    case 2: return kTwo;
    case 4: return kFour;
    case 8: return kEight;
    case 16: return kSixteen;
    default: return {};
    }
}

// The same, in pixels, as a shader reads them of a multisampled texture that was made with a quality of 0: the
// driver gives that quality the standard pattern.
inline std::vector<std::array<float, 2>> StandardSamplePositions(uint32_t samples) {
    constexpr float kSixteenths = 16.0f;
    std::vector<std::array<float, 2>> positions;
    for (const SampleOffset& offset : StandardSampleOffsets(samples)) {
        positions.push_back({static_cast<float>(offset[0]) / kSixteenths, static_cast<float>(offset[1]) / kSixteenths});
    }
    return positions;
}

}  // namespace yub::test
