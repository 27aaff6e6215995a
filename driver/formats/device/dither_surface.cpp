// The 16 x 16 surface of ordered-dither offsets that copies asking for dithering sample. Each state makes it once,
// on the first such copy; a failed attempt leaves nothing behind, so the next copy tries again.

#include <cstring>

#include "driver/formats/internal_op_device.h"
#include "driver/formats/internal_op_state.h"
#include "driver/memory/address/library.h"

namespace yub::iop {
namespace {

constexpr uint32_t kDitherSide = 16;
constexpr uint32_t kDitherMemory = 6;
constexpr PixelFormat kDitherFormat = PixelFormat::R32Float;

// The bits of the entry from lowest to highest: bit 3 of y, bit 3 of x ^ y, bit 2 of y, and so on down to bit 0.
uint32_t DitherEntry(uint32_t x, uint32_t y) {
    const uint32_t mixed = x ^ y;
    uint32_t entry = 0;
    for (uint32_t bit = 0; bit < 4; ++bit) {
        const uint32_t from = 3 - bit;
        entry |= ((y >> from) & 1) << (2 * bit);
        entry |= ((mixed >> from) & 1) << (2 * bit + 1);
    }
    return entry;
}

float DitherValue(uint32_t entry) {
    return static_cast<float>((entry / 256.5 - 0.495) * 0.03125);
}

}  // namespace

OpStatus InternalOpDevice::PrepareDitherSurface(InternalOpRecord& record) {
    if (!record.state) {
        return OpStatus::InvalidRequest;
    }
    SurfaceDesc& surface = record.state->prepDesc;
    if (surface.allocation != 0) {
        return OpStatus::Done;
    }
    surface = {};
    surface.width = surface.height = kDitherSide;
    surface.format = kDitherFormat;
    surface.samples = 1;
    surface.tileClass = 0;
    surface.tilingMode = addr::TileMode::LinearAligned;
    if (!surfaceAddressLibrary) {
        return OpStatus::Incomplete;
    }
    addr::LayoutInput input;
    input.tiling.mode = addr::TileMode::LinearAligned;
    input.bitsPerElement = 8 * BytesOf(kDitherFormat);
    input.samples = 1;
    input.width = input.height = kDitherSide;
    input.slices = 1;
    input.flags = addr::SurfaceFlag::Texture;
    addr::LayoutOutput layout;
    if (addr::Status status = surfaceAddressLibrary->ComputeSurfaceLayout(input, layout); status != addr::Status::Ok) {
        return static_cast<OpStatus>(status);
    }
    surface.pitch = layout.pitch;
    surface.rowsPerSlice = layout.height;
    // A linear surface without a usable table entry is addressed as the linear one without an entry.
    surface.tileModeIndex = layout.tiling.tileIndex >= 0 && IsModeIndexValid(layout.tiling.tileIndex)
                                ? layout.tiling.tileIndex
                                : SurfaceDesc::kNoTableEntry;
    GpuMemRecord memory;
    if (OpStatus status = AllocGpuMemory({kDitherMemory, Low32(layout.surfaceBytes), layout.baseAlignment}, memory);
        status != OpStatus::Done) {
        return status;
    }
    surface.allocation = memory.handle;
    surface.offset = memory.address;
    if (OpStatus status = FillDitherSurface(surface); status != OpStatus::Done) {
        // An unfilled surface would dither with whatever the memory held; the next copy tries again.
        FreeGpuMemory(surface.allocation);
        surface.allocation = 0;
        surface.offset = 0;
        return status;
    }
    return OpStatus::Done;
}

OpStatus InternalOpDevice::FillDitherSurface(const SurfaceDesc& surface) {
    auto* base = static_cast<uint8_t*>(MapGpuMemory(surface.allocation, surface.offset));
    if (!base) {
        return OpStatus::Incomplete;
    }
    for (uint32_t y = 0; y < surface.height; ++y) {
        for (uint32_t x = 0; x < surface.width; ++x) {
            const float value = DitherValue(DitherEntry(x, y));
            std::memcpy(base + (uint64_t{surface.pitch} * y + x) * sizeof(float), &value, sizeof value);
        }
    }
    UnmapGpuMemory(surface.allocation);
    return OpStatus::Done;
}

}  // namespace yub::iop
