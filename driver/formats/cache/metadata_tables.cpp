// The two cache kinds that are lookup tables for the built-in shaders: where the depth metadata covering a texel
// lies, and where the colour-mask nibble of each depth-metadata dword lies in the 16-bit view of that metadata.
// Both are computed on the CPU through the surface address library and written through a mapping.

#include <cstring>

#include "driver/formats/family_surface_cache.h"
#include "driver/formats/internal_op_device.h"
#include "driver/memory/address/library.h"

namespace yub::iop {
namespace {

using addr::TileMode;

constexpr uint32_t kAddressTableCode = 13;
constexpr uint32_t kMetaBlockSide = 8;
constexpr uint32_t kTableElementBits = 32;
constexpr uint32_t kViewElementBits = 16;

const addr::SurfaceFlags kTableFlags = {addr::SurfaceFlag::Color, addr::SurfaceFlag::Texture};

// A table word: x of the view element in bits 0-15, the nibble in it in bits 16-17, its y above.
uint32_t TableWord(uint32_t nibbleAddress, uint32_t x, uint32_t y) {
    return ((nibbleAddress & 3) | y << 2) << 16 | (x & 0xFFFF);
}

// A mapping of an entry's memory, given back when it goes out of scope.
class EntryMapping {
public:
    EntryMapping(const InternalOpDevice& device, const SurfaceDesc& surface)
        : device_(device), allocation_(surface.allocation) {
        base_ = static_cast<uint8_t*>(device.MapGpuMemory(surface.allocation, surface.offset));
    }
    ~EntryMapping() {
        if (base_) {
            device_.UnmapGpuMemory(allocation_);
        }
    }
    EntryMapping(const EntryMapping&) = delete;
    EntryMapping& operator=(const EntryMapping&) = delete;

    uint8_t* Base() const { return base_; }

private:
    const InternalOpDevice& device_;
    uint32_t allocation_;
    uint8_t* base_ = nullptr;
};

void StoreWord(uint8_t* base, uint64_t byteOffset, uint32_t value) {
    std::memcpy(base + byteOffset, &value, sizeof value);
}

}  // namespace

OpStatus FamilySurfaceCache::ComputeSurfaceAddressTable(const SurfaceDesc& metadata, const SurfaceDesc& request,
                                                        CacheEntry& entry) {
    const addr::SurfaceAddressLibrary* library = Library();
    const bool sizeClass = (metadata.metaFlags & meta_flag::kSmallSizeClass) != 0;
    addr::MetaLayoutOutput meta;
    const addr::Tiling metaTiling = ResolvedTiling(metadata);
    if (ComputeMeta32Info(metadata.width, metadata.height, sizeClass, metaTiling, meta) != OpStatus::Done) {
        return OpStatus::Incomplete;
    }
    addr::LayoutOutput layout;
    if (Layout(request.tilingMode, kAddressTableCode, 0, kTableFlags, request.width, request.height,
               request.tileModeIndex, layout) != OpStatus::Done) {
        return OpStatus::Incomplete;
    }
    SurfaceDesc& surface = entry.surface;
    if (OpStatus status = AllocateTable(layout, surface); status != OpStatus::Done) {
        return status;
    }
    surface.width = request.width;
    surface.height = request.height;
    surface.samples = 1;
    surface.format = PixelFormat::R32Uint;
    surface.tilingMode = request.tilingMode;
    surface.tileModeIndex = layout.tiling.tileIndex;
    surface.tileClass = 0;
    surface.pitch = layout.pitch;
    surface.rowsPerSlice = layout.height;

    OpStatus status = OpStatus::Done;
    {
        EntryMapping mapping(Device(), surface);
        // An unwritten table is no table: the entry gives its memory back below.
        if (!mapping.Base()) {
            status = OpStatus::Incomplete;
        }
        addr::MetaAddrInput metaInput;
        metaInput.surface.tiling = metaTiling;
        metaInput.surface.pitch = meta.pitch;
        metaInput.surface.height = meta.height;
        metaInput.surface.slices = 1;
        metaInput.surface.isLinear = sizeClass;
        addr::AddrFromCoordInput tableInput;
        tableInput.surface.tiling.mode = request.tilingMode;
        tableInput.surface.tiling.tileIndex = layout.tiling.tileIndex;
        tableInput.surface.bitsPerElement = kTableElementBits;
        tableInput.surface.pitch = layout.pitch;
        tableInput.surface.height = layout.height;
        tableInput.surface.slices = 1;
        tableInput.surface.samples = 1;
        for (uint32_t y = 0; status == OpStatus::Done && y < surface.height; ++y) {
            for (uint32_t x = 0; status == OpStatus::Done && x < surface.width; ++x) {
                metaInput.coord = {metadata.width * x / surface.width, metadata.height * y / surface.height, 0, 0};
                tableInput.coord = {x, y, 0, 0};
                addr::AddressOutput metaAddress;
                addr::AddressOutput tableAddress;
                if (library->Meta32AddrFromCoord(metaInput, metaAddress) != addr::Status::Ok ||
                    library->ComputeAddrFromCoord(tableInput, tableAddress) != addr::Status::Ok ||
                    (tableAddress.address.byte >> 2) * 4 + 4 > layout.surfaceBytes) {
                    status = OpStatus::Incomplete;
                    break;
                }
                StoreWord(mapping.Base(), (tableAddress.address.byte >> 2) * 4, Low32(metaAddress.address.byte >> 2));
            }
        }
    }
    if (status != OpStatus::Done) {
        ReleaseEntryMemory(entry);
        return status;
    }
    entry.key = {layout.pitch, layout.height};
    return OpStatus::Done;
}

namespace {

// The view that the shaders read the table's entries through, of one-dimensional tiles.
addr::CoordFromAddrInput ViewCoordInput(uint32_t pitch, uint32_t height, int32_t tileIndex) {
    addr::CoordFromAddrInput input;
    input.surface.tiling.mode = TileMode::Thin1D;
    input.surface.tiling.tileIndex = tileIndex;
    input.surface.bitsPerElement = kViewElementBits;
    input.surface.pitch = pitch;
    input.surface.height = height;
    input.surface.slices = 1;
    input.surface.samples = 1;
    return input;
}

// The first element of the metadata block that holds `coord`, in the view that addresses the surface through its
// elements.
addr::AddrFromCoordInput ViewBlockInput(const SurfaceDesc& request, const SurfaceDesc& view, uint32_t bits,
                                        const addr::Coord& coord) {
    addr::AddrFromCoordInput input;
    input.surface.tiling.mode = request.tilingMode;
    input.surface.tiling.tileIndex = view.tileModeIndex;
    input.surface.bitsPerElement = bits;
    input.surface.pitch = view.pitch;
    input.surface.height = view.rowsPerSlice;
    input.surface.slices = 1;
    input.surface.samples = 1;
    input.coord = {coord.x & ~(kMetaBlockSide - 1), coord.y & ~(kMetaBlockSide - 1), 0, 0};
    return input;
}

}  // namespace

OpStatus FamilySurfaceCache::FillMeta44Table(const SurfaceDesc& request, uint32_t tableBytes, CacheEntry& entry) {
    const addr::SurfaceAddressLibrary* library = Library();
    EntryMapping mapping(Device(), entry.surface);
    BaseLayout base;
    ComputeBaseLayout32(request, base);
    const bool sizeClass = SizeClassFlag(request);
    uint32_t viewPitch = 0;
    uint32_t viewHeight = 0;
    int32_t viewTileIndex = addr::kNoTileIndex;
    if (OpStatus status = ComputeMeta36ViewSize(request, &viewPitch, &viewHeight, &viewTileIndex);
        status != OpStatus::Done) {
        return status;
    }
    // A table that could not be written would send the shaders to wrong places.
    if (!mapping.Base()) {
        return OpStatus::Incomplete;
    }

    const bool throughSurface = Device().HasChipFlag(chip_flag::kPacketFiller) &&
                                (request.metaFlags & meta_flag::kAddressedThroughElements) != 0;
    OpStatus status = OpStatus::Done;
    CacheEntry view;
    uint32_t viewBits = 0;
    if (throughSurface) {
        status = ComputeMeta40View(request, view);
        viewBits = Device().BytesOf(view.surface.format) * 8;
    }

    // The 32-bit depth layout of the request, whose metadata addresses the table walks.
    addr::MetaCoordInput depthInput;
    depthInput.surface = DepthMetaSurface(base.tiling, base.pitch, base.height, sizeClass);
    addr::MetaAddrInput maskInput;
    maskInput.surface.tiling = ResolvedTiling(request);
    maskInput.surface.pitch = request.pitch;
    maskInput.surface.height = request.rowsPerSlice;
    maskInput.surface.slices = 1;
    addr::CoordFromAddrInput viewInput = ViewCoordInput(viewPitch, viewHeight, viewTileIndex);

    // Once a call fails, the rest of the table repeats the last values computed.
    addr::Coord depthCoord;
    addr::BitAddress maskAddress;
    addr::Coord viewCoord;
    auto call = [&status](addr::Status result) {
        if (result != addr::Status::Ok) {
            status = static_cast<OpStatus>(result);
        }
    };
    for (uint32_t i = 0; i < tableBytes / 4; ++i) {
        if (status == OpStatus::Done) {
            depthInput.address = {uint64_t{i} * 4, 0};
            addr::CoordOutput out;
            call(library->Meta32CoordFromAddr(depthInput, out));
            depthCoord = out.coord;
        }
        if (status == OpStatus::Done && throughSurface) {
            const addr::AddrFromCoordInput input = ViewBlockInput(request, view.surface, viewBits, depthCoord);
            addr::AddressOutput surfaceAddress;
            call(library->ComputeAddrFromCoord(input, surfaceAddress));
            maskInput.surface.tiling = ResolvedTiling(view.surface.tileModeIndex, viewBits);
            maskInput.surface.isTextureCompatible = true;
            maskInput.surfaceAddress = surfaceAddress.address.byte;
            maskInput.bitsPerElement = viewBits;
        }
        if (status == OpStatus::Done) {
            maskInput.coord = {depthCoord.x, depthCoord.y, 0, 0};
            addr::AddressOutput out;
            call(library->Meta4AddrFromCoord(maskInput, out));
            maskAddress = out.address;
        }
        const uint64_t nibble = 2 * maskAddress.byte + ((maskAddress.bit >> 2) & 1);
        if (status == OpStatus::Done) {
            viewInput.address = {(nibble / 2) & ~uint64_t{1}, 0};
            addr::CoordOutput out;
            call(library->ComputeCoordFromAddr(viewInput, out));
            viewCoord = out.coord;
        }
        StoreWord(mapping.Base(), uint64_t{i} * 4, TableWord(static_cast<uint32_t>(nibble), viewCoord.x, viewCoord.y));
    }
    return status;
}

}  // namespace yub::iop
