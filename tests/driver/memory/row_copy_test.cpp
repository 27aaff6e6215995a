/*
 * Copies boxes of elements between two row-pitched layouts and compares the result with a slow,
 * independent bit reader. Elements of 8 bits or more go through CopyRows and narrower ones through
 * CopyRowsPacked. A second copy then puts the old box back, which exposes changes outside it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "driver/memory/row_copy.h"

namespace yub {
namespace {

// Element (x, y, z) of a layout, read bit by bit; of a wide element its last 32 bits.
uint32_t ElementAt(const std::vector<uint8_t>& memory, const RowLayout& layout, uint32_t x, uint32_t y, uint32_t z,
                   uint32_t bits) {
    uint32_t value = 0;
    const uint32_t compared = std::min(bits, 32u);
    // Pitches are in bytes and x in elements, with bit 0 the lowest of a byte. For 1-bit elements
    // with a row pitch of 4, (3, 1, 0) is bit 4 * 8 + 3 = 35, which is bit 3 of byte 4. A 128-bit
    // element skips its first 96 bits. The layout's own origin is not applied, so callers add it
    // to the coordinates.
    const uint64_t first =
        (uint64_t{z} * layout.slicePitch + uint64_t{y} * layout.rowPitch) * 8 + uint64_t{x} * bits + (bits - compared);
    for (uint32_t bit = 0; bit < compared; ++bit) {
        value |= ((memory[(first + bit) / 8] >> ((first + bit) % 8)) & 1u) << bit;
    }
    return value;
}

TEST(RowCopy, CopiesTheBoxAndNothingElse) {
    struct Case {
        uint32_t bits;
        RowLayout src, dst;
        RowExtent extent;
    };
    // The narrow cases cover a start at different bits of a byte (3 against 7, over 13 bits),
    // whole 2-byte rows, and 4-bit elements moved from an odd to an even position.
    const Case cases[] = {
        {32, {64, 256, 3, 1, 0}, {40, 200, 0, 0, 0}, {5, 3, 1}},
        {8, {16, 64, 0, 0, 1}, {12, 48, 2, 2, 0}, {7, 2, 2}},
        {128, {256, 1024, 1, 2, 0}, {128, 512, 0, 0, 0}, {1, 1, 1}},
        {1, {4, 16, 3, 1, 0}, {3, 12, 7, 0, 1}, {13, 2, 2}},
        {1, {2, 8, 0, 0, 0}, {2, 8, 0, 0, 0}, {16, 3, 1}},
        {4, {4, 16, 1, 0, 0}, {4, 16, 2, 1, 0}, {5, 2, 1}},
    };
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 random(5);
    for (const Case& test : cases) {
        std::vector<uint8_t> src(4096), dst(4096);
        std::ranges::generate(src, [&] { return static_cast<uint8_t>(random()); });
        std::ranges::generate(dst, [&] { return static_cast<uint8_t>(random()); });
        const std::vector<uint8_t> before = dst;
        if (test.bits >= 8) {
            CopyRows(dst.data(), test.dst, src.data(), test.src, test.extent, test.bits);
        } else {
            CopyRowsPacked(dst.data(), test.dst, src.data(), test.src, test.extent, test.bits);
        }
        const uint32_t bits = test.bits;
        for (uint32_t z = 0; z < test.extent.depth; ++z) {
            for (uint32_t y = 0; y < test.extent.height; ++y) {
                for (uint32_t x = 0; x < test.extent.width; ++x) {
                    ASSERT_EQ(ElementAt(dst, {test.dst.rowPitch, test.dst.slicePitch}, test.dst.x + x, test.dst.y + y,
                                        test.dst.z + z, bits),
                              ElementAt(src, {test.src.rowPitch, test.src.slicePitch}, test.src.x + x, test.src.y + y,
                                        test.src.z + z, bits))
                        << test.bits << " bits at " << x << ", " << y << ", " << z;
                }
            }
        }
        // Restoring the box from the old contents gives the old memory back: nothing outside it changed.
        std::vector<uint8_t> restored = dst;
        if (test.bits >= 8) {
            // Both sides use the destination's layout, since before is a snapshot of that memory.
            CopyRows(restored.data(), test.dst, before.data(), test.dst, test.extent, test.bits);
        } else {
            CopyRowsPacked(restored.data(), test.dst, before.data(), test.dst, test.extent, test.bits);
        }
        ASSERT_EQ(restored, before) << test.bits;
    }
}

}  // namespace
}  // namespace yub
