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

// A table word: x of the view element, the nibble in it, and its y.
constexpr BitField<0, 16> kTableX{};
constexpr BitField<16, 2> kTableNibble{};
constexpr BitField<18, 14> kTableY{};

uint32_t TableWord(uint32_t nibbleAddress, uint32_t x, uint32_t y) {
    return kTableX(x) | kTableNibble(nibbleAddress) | kTableY(y);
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

// Each element of the table, at its address in the table's tiling, holds the dword address of the metadata element
// that covers its share of the surface.
OpStatus WriteAddressTable(const addr::SurfaceAddressLibrary& library, uint8_t* base, const SurfaceDesc& metadata,
                           const addr::Tiling& metaTiling, const addr::MetaLayoutOutput& meta, bool sizeClass,
                           const addr::LayoutOutput& layout, const SurfaceDesc& table) {
    addr::MetaAddrInput metaInput;
    metaInput.surface.tiling = metaTiling;
    metaInput.surface.pitch = meta.pitch;
    metaInput.surface.height = meta.height;
    metaInput.surface.slices = 1;
    metaInput.surface.isLinear = sizeClass;
    addr::AddrFromCoordInput tableInput;
    tableInput.surface.tiling.mode = table.tilingMode;
    tableInput.surface.tiling.tileIndex = layout.tiling.tileIndex;
    tableInput.surface.bitsPerElement = kTableElementBits;
    tableInput.surface.pitch = layout.pitch;
    tableInput.surface.height = layout.height;
    tableInput.surface.slices = 1;
    tableInput.surface.samples = 1;
    for (uint32_t y = 0; y < table.height; ++y) {
        for (uint32_t x = 0; x < table.width; ++x) {
            metaInput.coord = {metadata.width * x / table.width, metadata.height * y / table.height, 0, 0};
            tableInput.coord = {x, y, 0, 0};
            addr::AddressOutput metaAddress;
            addr::AddressOutput tableAddress;
            if (library.Meta32AddrFromCoord(metaInput, metaAddress) != addr::Status::Ok ||
                library.ComputeAddrFromCoord(tableInput, tableAddress) != addr::Status::Ok ||
                (tableAddress.address.byte >> 2) * 4 + 4 > layout.surfaceBytes) {
                return OpStatus::Incomplete;
            }
            StoreWord(base, (tableAddress.address.byte >> 2) * 4, Low32(metaAddress.address.byte >> 2));
        }
    }
    return OpStatus::Done;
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
        status = mapping.Base() ? WriteAddressTable(*library, mapping.Base(), metadata, metaTiling, meta, sizeClass,
                                                    layout, surface)
                                : OpStatus::Incomplete;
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

// One walk down the table's words: each word's depth-metadata address back to its coordinate, through the view when
// the metadata is addressed through the surface's elements, on to the fragment mask's nibble and to the view's
// coordinate of that nibble. Once a call fails, the rest of the table repeats the last values computed.
class DepthMetaTableWalk {
public:
    DepthMetaTableWalk(const addr::SurfaceAddressLibrary& library, const SurfaceDesc& request, const SurfaceDesc* view,
                       uint32_t viewBits, OpStatus status)
        : library_(library), request_(request), view_(view), viewBits_(viewBits), status_(status) {}

    addr::MetaCoordInput depthInput;
    addr::MetaAddrInput maskInput;
    addr::CoordFromAddrInput viewInput;
    // The fragment mask's tiling when it is addressed through the view.
    addr::Tiling viewMaskTiling;

    // The table word at byte 4 i.
    uint32_t Word(uint32_t i) {
        if (status_ == OpStatus::Done) {
            depthInput.address = {uint64_t{i} * 4, 0};
            addr::CoordOutput out;
            Call(library_.Meta32CoordFromAddr(depthInput, out));
            depthCoord_ = out.coord;
        }
        if (status_ == OpStatus::Done && view_) {
            const addr::AddrFromCoordInput input = ViewBlockInput(request_, *view_, viewBits_, depthCoord_);
            addr::AddressOutput surfaceAddress;
            Call(library_.ComputeAddrFromCoord(input, surfaceAddress));
            maskInput.surface.tiling = viewMaskTiling;
            maskInput.surface.isTextureCompatible = true;
            maskInput.surfaceAddress = surfaceAddress.address.byte;
            maskInput.bitsPerElement = viewBits_;
        }
        if (status_ == OpStatus::Done) {
            maskInput.coord = {depthCoord_.x, depthCoord_.y, 0, 0};
            addr::AddressOutput out;
            Call(library_.Meta4AddrFromCoord(maskInput, out));
            maskAddress_ = out.address;
        }
        const uint64_t nibble = 2 * maskAddress_.byte + ((maskAddress_.bit >> 2) & 1);
        if (status_ == OpStatus::Done) {
            viewInput.address = {(nibble / 2) & ~uint64_t{1}, 0};
            addr::CoordOutput out;
            Call(library_.ComputeCoordFromAddr(viewInput, out));
            viewCoord_ = out.coord;
        }
        return TableWord(static_cast<uint32_t>(nibble), viewCoord_.x, viewCoord_.y);
    }

    OpStatus Status() const { return status_; }

private:
    void Call(addr::Status result) {
        if (result != addr::Status::Ok) {
            status_ = static_cast<OpStatus>(result);
        }
    }

    const addr::SurfaceAddressLibrary& library_;
    const SurfaceDesc& request_;
    const SurfaceDesc* view_;
    uint32_t viewBits_;
    OpStatus status_;
    addr::Coord depthCoord_;
    addr::BitAddress maskAddress_;
    addr::Coord viewCoord_;
};

}  // namespace

OpStatus FamilySurfaceCache::FillMeta44Table(const SurfaceDesc& request, uint32_t tableBytes, CacheEntry& entry) {
    EntryMapping mapping(Device(), entry.surface);
    BaseLayout base;
    ComputeBaseLayout32(request, base);
    uint32_t viewPitch = 0;
    uint32_t viewHeight = 0;
    int32_t viewTileIndex = addr::kNoTileIndex;
    if (OpStatus status = ComputeColorMaskViewSize(request, &viewPitch, &viewHeight, &viewTileIndex);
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
        status = ComputeFragmentMaskView(request, view);
        viewBits = Device().BytesOf(view.surface.format) * 8;
    }
    DepthMetaTableWalk walk(*Library(), request, throughSurface ? &view.surface : nullptr, viewBits, status);
    // The 32-bit depth layout of the request, whose metadata addresses the table walks.
    walk.depthInput.surface = DepthMetaSurface(base.tiling, base.pitch, base.height, SizeClassFlag(request));
    walk.maskInput.surface.tiling = ResolvedTiling(request);
    walk.maskInput.surface.pitch = request.pitch;
    walk.maskInput.surface.height = request.rowsPerSlice;
    walk.maskInput.surface.slices = 1;
    walk.viewInput = ViewCoordInput(viewPitch, viewHeight, viewTileIndex);
    if (throughSurface) {
        walk.viewMaskTiling = ResolvedTiling(view.surface.tileModeIndex, viewBits);
    }
    for (uint32_t i = 0; i < tableBytes / 4; ++i) {
        StoreWord(mapping.Base(), uint64_t{i} * 4, walk.Word(i));
    }
    return walk.Status();
}

}  // namespace yub::iop
