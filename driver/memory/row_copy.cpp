/*
 * Copies a box of elements row by row between two linear layouts whose pitches may differ. Both
 * copies find a row through RowStart and then add the column themselves, one in bytes and the
 * other in bits.
 */
#include "driver/memory/row_copy.h"

#include <cstring>

namespace yub {
namespace {

// The products are taken in 64 bits. With y and z at 0 and pitches of 256 and 1024, row 2 of slice
// 1 starts at 1536.
uint64_t RowStart(const RowLayout& layout, uint32_t row, uint32_t slice) {
    return uint64_t{layout.z + slice} * layout.slicePitch + uint64_t{layout.y + row} * layout.rowPitch;
}

}  // namespace

void CopyRows(uint8_t* dst, const RowLayout& dstLayout, const uint8_t* src, const RowLayout& srcLayout,
              const RowExtent& extent, uint32_t bitsPerElement) {
    // Below 8 bits this is 0 and nothing would be copied, hence the packed variant.
    const uint32_t bytes = bitsPerElement / 8;
    for (uint32_t slice = 0; slice < extent.depth; ++slice) {
        for (uint32_t row = 0; row < extent.height; ++row) {
            std::memcpy(dst + RowStart(dstLayout, row, slice) + uint64_t{dstLayout.x} * bytes,
                        src + RowStart(srcLayout, row, slice) + uint64_t{srcLayout.x} * bytes,
                        uint64_t{extent.width} * bytes);
        }
    }
}

void CopyRowsPacked(uint8_t* dst, const RowLayout& dstLayout, const uint8_t* src, const RowLayout& srcLayout,
                    const RowExtent& extent, uint32_t bitsPerElement) {
    const uint64_t rowBits = uint64_t{extent.width} * bitsPerElement;
    for (uint32_t slice = 0; slice < extent.depth; ++slice) {
        for (uint32_t row = 0; row < extent.height; ++row) {
            const uint8_t* from = src + RowStart(srcLayout, row, slice);
            uint8_t* to = dst + RowStart(dstLayout, row, slice);
            const uint64_t fromBit = uint64_t{srcLayout.x} * bitsPerElement;
            const uint64_t toBit = uint64_t{dstLayout.x} * bitsPerElement;
            for (uint64_t bit = 0; bit < rowBits; ++bit) {
                const uint64_t s = fromBit + bit;
                const uint64_t d = toBit + bit;
                // Elements fill a byte from its lowest bit: destination bit 10 is bit 2 of byte 1,
                // so the mask is 4.
                const auto mask = static_cast<uint8_t>(1u << (d & 7));
                const bool set = (from[s >> 3] >> (s & 7)) & 1;
                to[d >> 3] = static_cast<uint8_t>(set ? to[d >> 3] | mask : to[d >> 3] & ~mask);
            }
        }
    }
}

}  // namespace yub
