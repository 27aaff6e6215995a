#pragma once

#include <cstdint>

namespace yub::addr {

// How the pixels of a format become the elements that are tiled.
struct ElementFormat {
    enum class Packing : uint8_t {
        Plain,
        Split,  // A pixel is blockWidth elements.
        Block,  // An element is a block of pixels.
        Bits,   // An element is a byte of one-bit pixels.
    };

    uint32_t bits = 0;
    Packing packing = Packing::Plain;
    uint32_t blockWidth = 1;
    uint32_t blockHeight = 1;
    // The format's expansion mode as the library numbers them: 3 plain, 4 split, 5 and 6 the two one-bit formats,
    // 7 and 8 the two 16-bit pairs that tile thin, 9 to 13 the block-compressed formats by kind.
    uint32_t expansionMode = kPlainMode;

    static constexpr uint32_t kPlainMode = 3;
};

ElementFormat ElementBits(uint32_t formatCode);
bool IsBlockCompressed(uint32_t formatCode);
bool NeedsThinTiles(uint32_t formatCode);

// Pixels to elements, before the layout. Returns the bits of an element.
uint32_t ExpandElement(const ElementFormat& format, uint32_t& baseWidth, uint32_t& width, uint32_t& height);
// Elements to pixels, after it.
void ContractElement(const ElementFormat& format, uint32_t& pitch, uint32_t& height);

}  // namespace yub::addr
