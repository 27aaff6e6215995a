#pragma once

#include <cstdint>

#include "driver/memory/address/records.h"

namespace yub::addr {
class SurfaceAddressLibrary;
}

namespace yub::sim {

// A macro-tiled surface starts on a boundary of its macro tiles, so the bits of its first byte's address that would
// select the bank and pipe of its first tile are clear. The base that a descriptor, a target register or a copy
// packet gives carries the surface's bank and pipe swizzle in those bits, in the units of 256 bytes that the
// library's combined swizzle counts. A surface of another mode takes its base as it is, without a swizzle.
struct SwizzledBase {
    uint64_t address = 0;  // Of the surface's first byte.
    addr::Swizzles swizzles;
    uint32_t combined = 0;  // The same, as the library's combined swizzle.

    // Gives the surface the swizzle, whichever form its library takes.
    void SwizzleSurface(addr::AddressedSurface& surface) const {
        surface.swizzles = swizzles;
        surface.combinedSwizzle = combined;
    }
};

// `tiling` is the surface's own, resolved to its descriptor.
SwizzledBase SplitSwizzledBase(const addr::SurfaceAddressLibrary& library, const addr::Tiling& tiling, uint64_t base);

}  // namespace yub::sim
