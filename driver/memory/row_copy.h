#pragma once

// Copies of a box of elements between two linear layouts on the CPU, as uploads into staging memory and
// read-backs out of it need.

#include <cstdint>

namespace yub {

// A linear layout and the element at which the copy starts in it.
struct RowLayout {
    uint32_t rowPitch = 0;    // Bytes.
    uint32_t slicePitch = 0;  // Bytes.
    uint32_t x = 0;           // Elements.
    uint32_t y = 0;
    uint32_t z = 0;
};

struct RowExtent {
    uint32_t width = 0;  // Elements.
    uint32_t height = 0;
    uint32_t depth = 0;
};

// For formats of whole bytes per element.
void CopyRows(uint8_t* dst, const RowLayout& dstLayout, const uint8_t* src, const RowLayout& srcLayout,
              const RowExtent& extent, uint32_t bitsPerElement);

// For formats of less than a byte per element: a column is counted in bits, and a row may start inside a byte;
// the bits around the copied ones stay as they were.
void CopyRowsPacked(uint8_t* dst, const RowLayout& dstLayout, const uint8_t* src, const RowLayout& srcLayout,
                    const RowExtent& extent, uint32_t bitsPerElement);

}  // namespace yub
