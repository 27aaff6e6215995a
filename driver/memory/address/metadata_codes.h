#pragma once

#include <cstdint>

// What the words of a colour surface's metadata mean. The driver fills and clears them, the GPU keeps them true as it
// writes the surface, and the expansions bring the surface back to what its memory alone says.
namespace yub::colormeta {

// The colour mask: four bits for each 8 x 8 block of a level's elements, placed as the address library places the
// 4-bit metadata. A nibble of 0 says that the block reads as the target's clear value, whatever its memory holds;
// any other says that the memory holds the block. The GPU writes kBlockWritten into a block it draws into, after it
// has put the clear value into the block's memory.
constexpr uint32_t kBlockSize = 8;
constexpr uint32_t kBlockCleared = 0x0;
constexpr uint32_t kBlockWritten = 0xF;
// Every block of a mask filled with it reads as cleared.
constexpr uint32_t kClearedFill = 0x00000000;
// The fills that say the memory holds every block: the colour mask's own clear codes of single-sampled and of
// multi-sampled surfaces.
constexpr uint32_t kSingleSampleWrittenFill = 0xFFFFFFFF;
constexpr uint32_t kMultiSampleWrittenFill = 0xCCCCCCCC;

// The compression metadata: one byte for each block of the surface's bytes, as the library lays them out.
// kBlockUncompressed says that the memory holds the bytes; the clear codes say that they read as a clear colour of
// zeros or ones, bit 7 for red, green and blue and bit 6 for alpha. kNoClearCode marks a colour that no code stands
// for.
constexpr uint8_t kBlockUncompressed = 0xFF;
constexpr uint8_t kClearCodeColourOne = 0x80;
constexpr uint8_t kClearCodeAlphaOne = 0x40;
constexpr uint32_t kNoClearCode = 0x20202020;

// The fragment mask of a multi-sampled surface: for each pixel, one field for each sample that names the fragment
// holding the sample's colour. Fragment f of a pixel lies in the surface where sample f would. A field of the
// fragment count names no fragment: the sample reads as 0. A field is as wide as the fragment count and that marker
// need, rounded up to 1, 2 or 4 bits; a pixel's mask is the fields of its samples from sample 0 up, in at least 8
// bits. The identity map, in which every sample below the fragment count holds its own fragment, is a mask's fill
// when the surface is made and after every expansion.
constexpr uint32_t FragmentFieldBits(uint32_t samples, uint32_t fragments) {
    switch (fragments) {
    case 1: return 1;
    case 2: return samples > 2 ? 2 : 1;
    case 4: return samples > 4 ? 4 : 2;
    default: return 4;
    }
}
constexpr uint32_t FragmentMaskBits(uint32_t samples, uint32_t fragments) {
    const uint32_t bits = FragmentFieldBits(samples, fragments) * samples;
    return bits < 8 ? 8 : bits;
}
// The fragment that a sample's field names in a pixel's mask.
constexpr uint32_t FragmentOf(uint64_t mask, uint32_t samples, uint32_t fragments, uint32_t sample) {
    const uint32_t bits = FragmentFieldBits(samples, fragments);
    return static_cast<uint32_t>(mask >> (sample * bits)) & ((1u << bits) - 1);
}
constexpr uint64_t IdentityFragmentMask(uint32_t samples, uint32_t fragments) {
    const uint32_t bits = FragmentFieldBits(samples, fragments);
    uint64_t mask = 0;
    for (uint32_t sample = 0; sample < samples; ++sample) {
        mask |= uint64_t{sample < fragments ? sample : fragments} << (sample * bits);
    }
    return mask;
}

}  // namespace yub::colormeta
