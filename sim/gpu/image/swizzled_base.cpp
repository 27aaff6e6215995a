/*
 * Separates the bank and pipe swizzle from the base address of a macro-tiled surface; other tile
 * modes, and bases whose swizzle the library cannot extract, keep their base and get no swizzle.
 */
#include "sim/gpu/image/swizzled_base.h"

#include "driver/memory/address/library.h"
#include "driver/memory/address/tile_mode.h"
#include "support/bits.h"

namespace yub::sim {

SwizzledBase SplitSwizzledBase(const addr::SurfaceAddressLibrary& library, const addr::Tiling& tiling, uint64_t base) {
    constexpr uint32_t kSwizzleUnitShift = 8;
    if (!addr::IsMacroTiled(tiling.mode)) {
        return {.address = base};
    }
    const addr::ExtractSwizzlesInput input{.tiling = tiling, .combinedSwizzle = Low32(base >> kSwizzleUnitShift)};
    addr::ExtractSwizzlesOutput output;
    if (library.ExtractSwizzles(input, output) != addr::Status::Ok) {
        return {.address = base};
    }
    // The swizzle holds exactly the bits that combine back into it from the surface's first byte.
    const uint32_t combined = library.CombineSwizzle(output.swizzles, tiling.descriptor, 0);
    // Clears just the swizzle's bits: a combined value of 3 covers 0x300, so 0x10300 becomes
    // 0x10000. Widening before the shift keeps the inverted mask from clearing the upper half of
    // the address.
    return {.address = base & ~(uint64_t{combined} << kSwizzleUnitShift),
            .swizzles = output.swizzles,
            .combined = combined};
}

}  // namespace yub::sim
