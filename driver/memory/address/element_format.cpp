/*
 * Finds how a format's pixels become tiled elements by searching a table sorted by format code,
 * and converts surface sizes between the two units. All three lookups by code go through RangeOf,
 * so an unlisted code gets the same default everywhere. ContractElement does not undo the rounding
 * of ExpandElement: a width of 5 in 4 x 4 blocks becomes 2 elements, then 8 pixels.
 */
#include "driver/memory/address/element_format.h"

#include <algorithm>
#include <iterator>

#include "support/align.h"

namespace yub::addr {
namespace {

using enum ElementFormat::Packing;

struct FormatRange {
    uint32_t firstCode;
    uint32_t lastCode;
    ElementFormat format;
    bool needsThinTiles = false;
};

// The rows must rise by code without overlapping, since RangeOf searches them by last code.
constexpr FormatRange kFormats[] = {
    {1, 3, {8}},
    {5, 12, {16}},
    {13, 27, {32}},
    {28, 28, {64}, true},
    {29, 32, {64}},
    {34, 35, {128}},
    {37, 37, {1, Bits, 8, 1, 5}, true},
    {38, 38, {1, Bits, 8, 1, 6}, true},
    {39, 39, {16, Plain, 1, 1, 7}, true},
    {40, 40, {16, Plain, 1, 1, 8}, true},
    {41, 42, {32}, true},
    {43, 43, {32}},
    {44, 44, {24, Split, 3, 1, 4}},
    {45, 46, {48, Split, 3, 1, 4}},
    {47, 48, {96, Split, 3, 1, 4}},
    {49, 49, {64, Block, 4, 4, 9}, true},
    {50, 50, {128, Block, 4, 4, 10}, true},
    {51, 51, {128, Block, 4, 4, 11}, true},
    {52, 52, {64, Block, 4, 4, 12}, true},
    {53, 55, {128, Block, 4, 4, 13}, true},
    {56, 56, {}, true},
    {62, 62, {64}},
};

FormatRange RangeOf(uint32_t code) {
    const FormatRange* range = std::ranges::lower_bound(kFormats, code, {}, &FormatRange::lastCode);
    // The row found ends at or after the code but may start after it: 33 lands on row 34-35 and
    // gets the default, plain with 0 bits.
    return range != std::end(kFormats) && range->firstCode <= code ? *range : FormatRange{};
}

}  // namespace

ElementFormat ElementBits(uint32_t formatCode) {
    return RangeOf(formatCode).format;
}

bool IsBlockCompressed(uint32_t formatCode) {
    return ElementBits(formatCode).packing == Block;
}

bool NeedsThinTiles(uint32_t formatCode) {
    return RangeOf(formatCode).needsThinTiles;
}

uint32_t ExpandElement(const ElementFormat& format, uint32_t& baseWidth, uint32_t& width, uint32_t& height) {
    auto expand = [&](uint32_t pixels, uint32_t block) {
        return format.packing == Split ? pixels * block : DivideRoundingUp(pixels, block);
    };
    baseWidth = expand(baseWidth, format.blockWidth);
    // Width and height stay at least 1, while a base width of 0 stays 0.
    width = std::max(expand(width, format.blockWidth), 1u);
    height = std::max(expand(height, format.blockHeight), 1u);
    switch (format.packing) {
    // A 96-bit pixel split in 3 leaves elements of 32 bits.
    case Split: return format.bits / format.blockWidth;
    case Bits: return format.bits * format.blockWidth;
    default: return format.bits;
    }
}

void ContractElement(const ElementFormat& format, uint32_t& pitch, uint32_t& height) {
    auto contract = [&](uint32_t elements, uint32_t block) {
        // A split pitch rounds down to whole pixels: 16 elements of a 3-element format hold 5.
        return std::max(format.packing == Split ? elements / block : elements * block, 1u);
    };
    pitch = contract(pitch, format.blockWidth);
    height = contract(height, format.blockHeight);
}

}  // namespace yub::addr
