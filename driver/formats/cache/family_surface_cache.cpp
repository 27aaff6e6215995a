#include "driver/formats/family_surface_cache.h"

#include "driver/formats/internal_op_device.h"
#include "driver/memory/address/library.h"
#include "support/align.h"

namespace yub::iop {
namespace {

using addr::SurfaceFlag;
using addr::SurfaceFlags;
using addr::TileMode;

// Codes of the GPU memory that the entries ask for, as the host reads them.
constexpr uint32_t kTableMemory = 6;
constexpr uint32_t kDepthMetaMemory = 11;
constexpr uint32_t kSharedScratchMemory = 13;
constexpr uint32_t kScratchMemory = 15;

// Element format codes of the surface address library.
constexpr uint32_t kCode8 = 1;
constexpr uint32_t kCode16 = 5;
constexpr uint32_t kCode16Pair = 7;
constexpr uint32_t kCode32 = 13;
constexpr uint32_t kCode32Table = 15;
constexpr uint32_t kCode32Depth = 17;
constexpr uint32_t kCode64 = 29;
constexpr uint32_t kCode64Linear = 30;
constexpr uint32_t kCode128 = 35;

const SurfaceFlags kTextureFlags = SurfaceFlag::Texture;
const SurfaceFlags kViewFlags = {SurfaceFlag::Color, SurfaceFlag::Texture};
const SurfaceFlags kDepthFlags = {SurfaceFlag::Depth, SurfaceFlag::CompressedDepth};

// Depth metadata is sized for the cache in blocks of this many bytes, and seen as rows of 512 dwords.
constexpr uint32_t kDepthMetaGranule = 16384;
constexpr uint32_t kTableRowElements = 512;
constexpr uint32_t kTableRowShift = 11;
constexpr uint32_t kMetaBlockSide = 8;
constexpr uint32_t kSizeClassLimit = 0x80000;

uint32_t TableRows(uint64_t metaBytes) {
    return static_cast<uint32_t>((metaBytes + kDepthMetaGranule - 1) >> kTableRowShift) & ~7u;
}

OpStatus FromAddr(addr::Status status) {
    return static_cast<OpStatus>(status);
}

struct ScratchRow {
    CacheKind kind;
    TileMode mode;
    uint32_t formatCode;
    uint32_t bits;
    SurfaceFlags flags;
    uint32_t memoryKind;
    PixelFormat format;
    uint32_t tileClass;
};

const ScratchRow kScratchRows[] = {
    {CacheKind::ByteScratchA, TileMode::Thin2D, kCode8, 8, kTextureFlags, kScratchMemory, PixelFormat::R8Uint, 0},
    {CacheKind::ByteScratchB, TileMode::Thin2D, kCode8, 8, kTextureFlags, kScratchMemory, PixelFormat::L8Unorm, 0},
    {CacheKind::WideScratch, TileMode::Thin2D, kCode128, 128, kTextureFlags, kSharedScratchMemory,
     PixelFormat::R32G32B32A32Float, 0},
    {CacheKind::LinearScratch, TileMode::LinearAligned, kCode64Linear, 64, kTextureFlags, kScratchMemory,
     PixelFormat::R32G32Float, 0},
    {CacheKind::DepthStencilScratch, TileMode::Thin2D, kCode32Depth, 32, kDepthFlags, kScratchMemory,
     PixelFormat::D24UnormS8Uint, 1},
    {CacheKind::ByteScratchC, TileMode::Thin2D, kCode8, 8, kTextureFlags, kSharedScratchMemory, PixelFormat::R8Uint, 0},
};
constexpr ScratchRow kIndexedRow = {CacheKind::IndexedScratch, TileMode::Thin2D,     kCode32, 32, {},
                                    kSharedScratchMemory,      PixelFormat::R32Uint, 0};
constexpr ScratchRow kLastIndexedRow = {
    CacheKind::IndexedScratch, TileMode::Thin2D, kCode16Pair, 16, {}, kSharedScratchMemory, PixelFormat::R8G8Uint, 0};
constexpr uint32_t kLastIndexedScratch = kIndexedScratchCount - 1;

void SetKeys(CacheEntry& entry, uint32_t first, uint32_t second) {
    entry.key = {first, second};
}

}  // namespace

PixelFormat MetaFormatIndex(uint32_t fragments, uint32_t samples) {
    using enum PixelFormat;
    auto pick = [fragments](std::initializer_list<std::pair<uint32_t, PixelFormat>> rows) {
        for (auto [count, format] : rows) {
            if (count == fragments) {
                return format;
            }
        }
        return Unknown;
    };
    switch (samples) {
    case 2: return fragments == 1 ? FragmentMask2S1F : FragmentMask2S2F;
    case 4: return pick({{1, FragmentMask4S1F}, {2, FragmentMask4S2F}, {4, FragmentMask4S4F}});
    case 8: return pick({{1, FragmentMask8S1F}, {2, FragmentMask8S2F}, {4, FragmentMask8S4F}, {8, FragmentMask8S8F}});
    case 16:
        return pick({{1, FragmentMask16S1F}, {2, FragmentMask16S2F}, {4, FragmentMask16S4F}, {8, FragmentMask16S8F}});
    default: return Unknown;
    }
}

FamilySurfaceCache* FamilySurfaceCache::Create(InternalOpDevice& device) {
    FamilySurfaceCache* cache = NewLibraryObject<FamilySurfaceCache>(device);
    if (cache) {
        cache->Init();
    }
    return cache;
}

const addr::SurfaceAddressLibrary* FamilySurfaceCache::Library() const {
    return Device().surfaceAddressLibrary;
}

OpStatus FamilySurfaceCache::Layout(TileMode mode, uint32_t formatCode, uint32_t bits, SurfaceFlags flags,
                                    uint32_t width, uint32_t height, int32_t tileIndex, addr::LayoutOutput& out) const {
    out = {};
    const addr::SurfaceAddressLibrary* library = Library();
    if (!library) {
        return OpStatus::Incomplete;
    }
    addr::LayoutInput input;
    input.tiling.mode = mode;
    input.tiling.tileIndex = tileIndex;
    input.formatCode = formatCode;
    input.bitsPerElement = bits;
    input.samples = 1;
    input.width = width;
    input.height = height;
    input.slices = 1;
    input.flags = flags;
    return FromAddr(library->ComputeSurfaceLayout(input, out));
}

OpStatus FamilySurfaceCache::ComputeBaseLayout32(const SurfaceDesc& request, BaseLayout& out) const {
    addr::LayoutOutput layout;
    const OpStatus status = Layout(TileMode::Thin2D, kCode32Depth, 32, kDepthFlags, request.width, request.height,
                                   addr::kNoTileIndex, layout);
    if (status != OpStatus::Done) {
        out = {request.pitch, request.rowsPerSlice, 0, ResolvedTiling(0, 32)};
        return status;
    }
    out = {layout.pitch, layout.height, layout.tiling.tileIndex, layout.tiling};
    out.tiling.tileIndex = addr::kNoTileIndex;
    return status;
}

addr::Tiling FamilySurfaceCache::ResolvedTiling(int32_t tileIndex, uint32_t bits) const {
    return ResolvedTilingOf(Library(), tileIndex, bits);
}

addr::Tiling FamilySurfaceCache::ResolvedTiling(const SurfaceDesc& surface) const {
    const uint32_t bits = Device().BytesOf(surface.format) * 8;
    return ResolvedTiling(surface.tileModeIndex, bits != 0 ? bits : 32);
}

bool FamilySurfaceCache::SizeClassFlag(const SurfaceDesc& request) const {
    const uint32_t divisor = Device().sizeClassDivisor;
    return divisor != 0 && request.pitch * request.rowsPerSlice / divisor < kSizeClassLimit;
}

int32_t FamilySurfaceCache::TileIndexOfThin1D() const {
    const addr::SurfaceAddressLibrary* library = Library();
    return library ? library->FindTileIndexFor({}, TileMode::Thin1D, addr::TileType::Display) : 0;
}

addr::MetaSurface FamilySurfaceCache::DepthMetaSurface(const addr::Tiling& tiling, uint32_t pitch, uint32_t height,
                                                       bool linear) {
    addr::MetaSurface surface;
    surface.tiling = tiling;
    surface.pitch = pitch;
    surface.height = height;
    surface.slices = 1;
    surface.isLinear = linear;
    return surface;
}

OpStatus FamilySurfaceCache::ComputeMeta32Info(uint32_t pitch, uint32_t height, bool sizeClass,
                                               const addr::Tiling& tiling, addr::MetaLayoutOutput& out) const {
    out = {};
    const addr::SurfaceAddressLibrary* library = Library();
    if (!library) {
        return OpStatus::Incomplete;
    }
    addr::MetaLayoutInput input;
    input.surface = DepthMetaSurface(tiling, pitch, height, sizeClass);
    return FromAddr(library->ComputeMeta32Layout(input, out));
}

OpStatus FamilySurfaceCache::GrowShared(CacheKind kind, uint32_t subKind, uint32_t memoryKind, uint32_t bytes,
                                        uint32_t alignment) {
    GpuMemRecord& memory = *MemoryOf(kind, subKind);
    uint32_t& capacity = *CapacityOf(kind, subKind);
    if (memory.handle != 0 && bytes <= capacity) {
        return OpStatus::Done;
    }
    if (memory.handle != 0) {
        Device().FreeGpuMemory(memory.handle);
    }
    memory = {};
    capacity = 0;
    const OpStatus status = Device().AllocGpuMemory({memoryKind, bytes, alignment}, memory);
    if (status != OpStatus::Done) {
        memory = {};
        return status;
    }
    capacity = bytes;
    return OpStatus::Done;
}

OpStatus FamilySurfaceCache::Build(CacheKind kind, const CacheRequest& request, CacheEntry& entry) {
    // An entry whose build fails must not match a later request.
    entry.key = {};
    const SurfaceDesc& wanted = *request.request;
    switch (kind) {
    case CacheKind::ColorMaskView: return ComputeColorMaskView(wanted, entry);
    case CacheKind::FragmentMaskView: return ComputeFragmentMaskView(wanted, entry);
    case CacheKind::DepthMetaTable: return ComputeDepthMetaTable(wanted, entry);
    case CacheKind::DepthMetaScratch: return ComputeDepthMetaScratch(wanted, entry);
    case CacheKind::DepthMetaAttached: return ComputeDepthMetaAttached(wanted, entry);
    case CacheKind::AddressTable: return ComputeSurfaceAddressTable(*request.extra, wanted, entry);
    case CacheKind::PairedSurface: return OpStatus::Incomplete;
    default: return ComputeScratch(kind, request, entry);
    }
}

void FamilySurfaceCache::Release(CacheKind kind, CacheEntry& entry) {
    if (kind == CacheKind::DepthMetaTable || kind == CacheKind::AddressTable) {
        ReleaseEntryMemory(entry);
    }
}

void FamilySurfaceCache::ReleaseEntryMemory(CacheEntry& entry) {
    SurfaceDesc& surface = entry.surface;
    if (surface.allocation == 0) {
        return;
    }
    InternalOpDevice& device = Device();
    if (device.callbacks.freeGpuMemory && device.gpuMemEnabled) {
        device.callbacks.freeGpuMemory(device.clientHandle, surface.allocation);
    }
    surface.allocation = 0;
    surface.offset = 0;
}

OpStatus FamilySurfaceCache::ComputeScratch(CacheKind kind, const CacheRequest& request, CacheEntry& entry) {
    const ScratchRow* row = nullptr;
    if (kind == CacheKind::IndexedScratch) {
        row = request.subKind == kLastIndexedScratch ? &kLastIndexedRow : &kIndexedRow;
    } else {
        for (const ScratchRow& candidate : kScratchRows) {
            if (candidate.kind == kind) {
                row = &candidate;
            }
        }
    }
    if (!row) {
        return OpStatus::Incomplete;
    }
    const SurfaceDesc& wanted = *request.request;
    addr::LayoutOutput layout;
    if (OpStatus status = Layout(row->mode, row->formatCode, row->bits, row->flags, wanted.width, wanted.height,
                                 addr::kNoTileIndex, layout);
        status != OpStatus::Done) {
        return status;
    }
    if (OpStatus status =
            GrowShared(kind, request.subKind, row->memoryKind, Low32(layout.surfaceBytes), layout.baseAlignment);
        status != OpStatus::Done) {
        return status;
    }
    const GpuMemRecord& memory = *MemoryOf(kind, request.subKind);
    SurfaceDesc& surface = entry.surface;
    surface.allocation = memory.handle;
    surface.offset = memory.address;
    surface.width = wanted.width;
    surface.height = wanted.height;
    const bool wide = kind == CacheKind::WideScratch;
    surface.pitch = wide ? wanted.width : layout.pitch;
    surface.rowsPerSlice = wide ? wanted.height : layout.height;
    surface.samples = 1;
    surface.format = row->format;
    surface.tilingMode = row->mode;
    if (kind != CacheKind::IndexedScratch) {
        surface.tileClass = row->tileClass;
    }
    surface.tileModeIndex = layout.tiling.tileIndex;
    SetKeys(entry, wanted.pitch, wanted.rowsPerSlice);

    if (kind == CacheKind::DepthStencilScratch) {
        addr::ConvertDescriptorInput input;
        input.tiling = layout.tiling;
        input.bitsPerElement = row->bits;
        addr::TilingOutput codes;
        if (Library()->ConvertTileDescriptor(input, codes) == addr::Status::Ok) {
            const addr::TileDescriptor& d = codes.tiling.descriptor;
            surface.tilingBlock.banks = d.banks;
            surface.tilingBlock.bankWidth = d.bankWidth;
            surface.tilingBlock.bankHeight = d.bankHeight;
            surface.tilingBlock.macroAspect = d.macroAspect;
            surface.tilingBlock.tileSplit = d.tileSplitBytes;
            surface.tilingBlock.pipeConfig = d.pipeConfig;
        }
        surface.stencilPlane.allocation = memory.handle;
        surface.stencilPlane.offset = memory.address;
    }
    return OpStatus::Done;
}

OpStatus FamilySurfaceCache::ComputeColorMaskViewSize(const SurfaceDesc& request, uint32_t* pitch, uint32_t* height,
                                                      int32_t* tileIndex) const {
    addr::LayoutOutput layout;
    const addr::SurfaceAddressLibrary* library = Library();
    OpStatus status = OpStatus::Incomplete;
    if (library) {
        addr::MetaLayoutInput input;
        input.surface.tiling = ResolvedTiling(request);
        input.surface.pitch = request.pitch;
        input.surface.height = request.rowsPerSlice;
        input.surface.slices = 1;
        addr::MetaLayoutOutput meta;
        status = FromAddr(library->ComputeMeta4Layout(input, meta));
        if (status == OpStatus::Done) {
            status = Layout(TileMode::Thin1D, kCode16, 16, kViewFlags, meta.pitch >> 4, meta.height >> 4,
                            addr::kNoTileIndex, layout);
        }
    }
    if (pitch) {
        *pitch = layout.pitch;
    }
    if (height) {
        *height = layout.height;
    }
    if (tileIndex) {
        *tileIndex = layout.tiling.tileIndex;
    }
    return status;
}

OpStatus FamilySurfaceCache::ComputeColorMaskView(const SurfaceDesc& request, CacheEntry& entry) {
    uint32_t pitch = 0;
    uint32_t height = 0;
    int32_t tileIndex = addr::kNoTileIndex;
    const OpStatus status = ComputeColorMaskViewSize(request, &pitch, &height, &tileIndex);
    SurfaceDesc& surface = entry.surface;
    surface.width = surface.pitch = pitch;
    surface.height = surface.rowsPerSlice = height;
    surface.samples = 1;
    surface.format = PixelFormat::R16Uint;
    surface.tilingMode = TileMode::Thin1D;
    surface.tileClass = 0;
    surface.tileModeIndex = tileIndex;
    if (status == OpStatus::Done) {
        SetKeys(entry, request.pitch, request.rowsPerSlice);
    }
    return status;
}

OpStatus FamilySurfaceCache::ComputeFragmentMaskView(const SurfaceDesc& request, CacheEntry& entry) {
    const addr::SurfaceAddressLibrary* library = Library();
    const uint32_t samples = request.samples;
    const uint32_t fragments = request.fragments != 0 ? request.fragments : samples;
    addr::SampleMaskOutput mask;
    OpStatus status = OpStatus::Incomplete;
    if (library) {
        addr::SampleMaskInput input;
        input.mode = request.tilingMode;
        input.tileIndex = request.fragmentMaskTileModeIndex;
        input.width = request.pitch;
        input.height = request.height;
        input.slices = 1;
        input.samples = samples;
        input.fragments = fragments;
        status = FromAddr(library->ComputeSampleMaskLayout(input, mask));
    }
    const uint32_t bits = Device().FragmentBitsOf(request) * samples;
    const uint32_t formatCode = bits <= 8 ? kCode8 : bits <= 16 ? kCode16 : bits <= 32 ? kCode32 : kCode64;
    addr::LayoutOutput layout;
    if (status == OpStatus::Done) {
        status = Layout(request.tilingMode, formatCode, 0, kViewFlags, mask.pitch, mask.height, mask.tiling.tileIndex,
                        layout);
    }
    SurfaceDesc& surface = entry.surface;
    surface.width = surface.pitch = layout.pitch;
    surface.height = surface.rowsPerSlice = layout.height;
    surface.depth = surface.libraryWord = layout.depth;
    surface.samples = 1;
    surface.format = MetaFormatIndex(fragments, samples);
    surface.tileModeIndex = request.fragmentMaskTileModeIndex;
    if (status == OpStatus::Done) {
        SetKeys(entry, request.pitch, request.rowsPerSlice);
    }
    return status;
}

OpStatus FamilySurfaceCache::AllocateTable(const addr::LayoutOutput& layout, SurfaceDesc& surface) {
    GpuMemRecord memory;
    if (OpStatus status =
            Device().AllocGpuMemory({kTableMemory, Low32(layout.surfaceBytes), layout.baseAlignment}, memory);
        status != OpStatus::Done) {
        return status;
    }
    surface.allocation = memory.handle;
    surface.offset = memory.address;
    return OpStatus::Done;
}

OpStatus FamilySurfaceCache::ComputeDepthMetaTable(const SurfaceDesc& request, CacheEntry& entry) {
    BaseLayout base;
    ComputeBaseLayout32(request, base);
    addr::MetaLayoutOutput meta;
    if (OpStatus status = ComputeMeta32Info(base.pitch, base.height, SizeClassFlag(request), base.tiling, meta);
        status != OpStatus::Done) {
        return status;
    }
    const uint32_t rows = TableRows(meta.totalBytes);
    addr::LayoutOutput layout;
    if (OpStatus status =
            Layout(TileMode::Thin1D, kCode32Table, 32, kViewFlags, kTableRowElements, rows, addr::kNoTileIndex, layout);
        status != OpStatus::Done) {
        return status;
    }
    SurfaceDesc& surface = entry.surface;
    if (OpStatus status = AllocateTable(layout, surface); status != OpStatus::Done) {
        return status;
    }
    surface.width = surface.pitch = kTableRowElements;
    surface.height = surface.rowsPerSlice = rows;
    surface.samples = 1;
    surface.format = PixelFormat::R16G16Uint;
    surface.tilingMode = TileMode::Thin1D;
    surface.tileClass = 0;
    surface.tileModeIndex = TileIndexOfThin1D();
    if (OpStatus status = FillMeta44Table(request, Low32(layout.surfaceBytes), entry); status != OpStatus::Done) {
        ReleaseEntryMemory(entry);
        return status;
    }
    SetKeys(entry, request.pitch, request.rowsPerSlice);
    return OpStatus::Done;
}

OpStatus FamilySurfaceCache::ComputeDepthMetaScratch(const SurfaceDesc& request, CacheEntry& entry) {
    BaseLayout base;
    ComputeBaseLayout32(request, base);
    const int32_t tileIndex = TileIndexOfThin1D();
    addr::MetaLayoutOutput meta;
    if (OpStatus status =
            ComputeMeta32Info(base.pitch, base.height, SizeClassFlag(request), ResolvedTiling(tileIndex, 32), meta);
        status != OpStatus::Done) {
        return status;
    }
    const auto needed = static_cast<uint32_t>(AlignUp<uint64_t>(meta.totalBytes, kDepthMetaGranule));
    if (OpStatus status = GrowShared(CacheKind::DepthMetaScratch, 0, kDepthMetaMemory, needed, meta.baseAlignment);
        status != OpStatus::Done) {
        return status;
    }
    const GpuMemRecord& memory = *MemoryOf(CacheKind::DepthMetaScratch);
    SurfaceDesc& surface = entry.surface;
    surface.allocation = memory.handle;
    surface.offset = memory.address;
    surface.width = surface.pitch = kTableRowElements;
    surface.height = surface.rowsPerSlice = TableRows(meta.totalBytes);
    surface.samples = 1;
    surface.format = PixelFormat::R32Uint;
    surface.tilingMode = TileMode::Thin1D;
    surface.tileClass = 0;
    surface.tileModeIndex = tileIndex;
    SetKeys(entry, request.pitch, request.rowsPerSlice);
    return OpStatus::Done;
}

OpStatus FamilySurfaceCache::ComputeDepthMetaAttached(const SurfaceDesc& request, CacheEntry& entry) {
    constexpr uint32_t kClearedFlag = 1 << 3;
    constexpr uint32_t kSetFlags = 1 << 0 | 1 << 1 | 1 << 4;
    BaseLayout base;
    ComputeBaseLayout32(request, base);
    const bool sizeClass = SizeClassFlag(request);
    addr::MetaLayoutOutput meta;
    if (OpStatus status = ComputeMeta32Info(base.pitch, base.height, sizeClass, base.tiling, meta);
        status != OpStatus::Done) {
        return status;
    }
    const auto needed = static_cast<uint32_t>(AlignUp<uint64_t>(meta.totalBytes, kDepthMetaGranule));
    if (OpStatus status = GrowShared(CacheKind::DepthMetaAttached, 0, kDepthMetaMemory, needed, meta.baseAlignment);
        status != OpStatus::Done) {
        return status;
    }
    const GpuMemRecord& memory = *MemoryOf(CacheKind::DepthMetaAttached);
    SurfaceDesc& surface = entry.surface;
    surface = request;
    surface.flags = (request.flags & ~kClearedFlag) | kSetFlags;
    surface.width = surface.pitch = meta.pitch;
    surface.height = surface.rowsPerSlice = meta.height;
    surface.slice = 0;
    surface.samples = 1;
    surface.format = PixelFormat::D24UnormS8Uint;
    surface.tileModeIndex = base.tileIndex;
    surface.tileClass = 1;
    surface.fastClearPlane.allocation = memory.handle;
    surface.fastClearPlane.offset = memory.address;
    surface.fastClearPlane.blockWidth = kMetaBlockSide;
    surface.fastClearPlane.blockHeight = kMetaBlockSide;
    surface.metaFlags =
        (surface.metaFlags & ~meta_flag::kSmallSizeClass) | (sizeClass ? meta_flag::kSmallSizeClass : 0);
    SetKeys(entry, request.pitch, request.rowsPerSlice);
    return OpStatus::Done;
}

}  // namespace yub::iop
