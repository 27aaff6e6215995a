/*
 * Asks the address library the reverse question for tests: given a byte offset into a surface,
 * which element lies there. The surface's tiling, pitch and height go in as the driver recorded
 * them, and library errors are reported as test failures.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "driver/formats/op_record.h"
#include "driver/memory/address/library.h"
#include "driver/memory/surface_address_client.h"

namespace yub::test {

// The element that the library finds at `offset` of the surface, with the surface's swizzles or without any; of a
// volume, with its slices.
inline addr::Coord CoordAt(const addr::SurfaceAddressLibrary& library, const SurfaceDesc& surface, uint64_t offset,
                           bool swizzled, uint32_t slices = 1) {
    addr::CoordFromAddrInput back;
    back.surface.tiling.mode = TileModeToLibrary(surface.layoutCode);
    back.surface.tiling.tileIndex = surface.tileIndex;
    back.surface.bitsPerElement = surface.bitsPerElement;
    back.surface.pitch = surface.allocatedWidth;
    back.surface.height = surface.allocatedHeight;
    back.surface.slices = slices;
    back.surface.samples = 1;
    if (swizzled) {
        addr::ExtractSwizzlesInput input{.tiling = back.surface.tiling, .combinedSwizzle = surface.tileSwizzle};
        // Completes the tiling in place before the combined swizzle is split, since the split
        // reads it.
        library.ComputeMacroModeIndex(input.tiling, {}, surface.bitsPerElement, 1);
        addr::ExtractSwizzlesOutput swizzles;
        EXPECT_EQ(library.ExtractSwizzles(input, swizzles), addr::Status::Ok);
        back.surface.swizzles = swizzles.swizzles;
    }
    // The second member of the address is the bit position, 0 for a whole byte.
    back.address = {offset, 0};
    addr::CoordOutput coord;
    EXPECT_EQ(library.ComputeCoordFromAddr(back, coord), addr::Status::Ok);
    return coord.coord;
}

}  // namespace yub::test
