#pragma once

// The packed YUV layouts that a conversion reads or writes, and the parameters the conversion pass gets.

#include <array>
#include <cstdint>

#include "driver/formats/pixel_format.h"

namespace yub::iop {

struct YuvLayout {
    // How many source elements one output element covers horizontally.
    uint32_t elementFactor = 1;
    // Not YUV: no colour matrix is needed.
    bool identity = false;
    bool flag = false;
    float fullScale = 0.0f;
    float inverseFullScale = 0.0f;
};

// Null for indices above 9.
const YuvLayout* YuvLayoutOf(uint32_t index);

struct YuvConversionParams {
    const YuvLayout* layout = nullptr;
    std::array<uint32_t, 2> offsets{};
    // Left, top, right, bottom in normalised coordinates.
    std::array<float, 4> sourceEdges{};
    std::array<float, 4> planeEdges{};
    std::array<std::array<float, 3>, 3> matrix{};
};

// The channels of a packed 4:2:2 element, each a row of weights that picks it from (Y0, Cb, Y1, Cr), the two pixels'
// luma and their shared chroma: the byte order of the format. Null for any other format.
using PackedYuvOrder = std::array<std::array<float, 4>, 4>;
const PackedYuvOrder* PackedYuvOrderOf(PixelFormat format);

}  // namespace yub::iop
