#pragma once

// The surface cache of the GPU families: it lays the auxiliary surfaces of each kind out through the surface address
// library and gives them GPU memory. The views of a surface's metadata borrow the surface's own planes, the scratch
// kinds share one block of memory per kind that only grows, and the two table kinds own their memory and fill it
// with addresses computed on the CPU.

#include "driver/formats/surface_cache.h"
#include "driver/memory/address/records.h"

namespace yub::iop {

// The format index of a fragment-mask view for the counts; Unknown for counts that have none.
PixelFormat MetaFormatIndex(uint32_t fragments, uint32_t samples);

class FamilySurfaceCache final : public InternalSurfaceCache {
public:
    using InternalSurfaceCache::InternalSurfaceCache;

    // Null when the library's allocator gives no block.
    static FamilySurfaceCache* Create(InternalOpDevice& device);

    // The pitch, height and tile index of the 16-bit view over a surface's colour-mask metadata.
    OpStatus ComputeColorMaskViewSize(const SurfaceDesc& request, uint32_t* pitch, uint32_t* height,
                                      int32_t* tileIndex = nullptr) const;

protected:
    OpStatus Build(CacheKind kind, const CacheRequest& request, CacheEntry& entry) override;
    void Release(CacheKind kind, CacheEntry& entry) override;

private:
    struct BaseLayout {
        uint32_t pitch = 0;
        uint32_t height = 0;
        int32_t tileIndex = 0;
        // The layout's tiling, resolved for its elements.
        addr::Tiling tiling;
    };

    const addr::SurfaceAddressLibrary* Library() const;
    // The layout of `width` x `height` elements, one sample, one slice, mip 0.
    OpStatus Layout(addr::TileMode mode, uint32_t formatCode, uint32_t bits, addr::SurfaceFlags flags, uint32_t width,
                    uint32_t height, int32_t tileIndex, addr::LayoutOutput& out) const;
    // The request as a 32-bit depth surface of its width and height; its own pitch and height when that fails.
    OpStatus ComputeBaseLayout32(const SurfaceDesc& request, BaseLayout& out) const;
    // One slice of a 32-bit depth layout, as the metadata calls take it.
    static addr::MetaSurface DepthMetaSurface(const addr::Tiling& tiling, uint32_t pitch, uint32_t height, bool linear);
    bool SizeClassFlag(const SurfaceDesc& request) const;
    int32_t TileIndexOfThin1D() const;
    // The tiling of a table entry, resolved for elements of `bits`: metadata is laid out by the tiling itself.
    addr::Tiling ResolvedTiling(int32_t tileIndex, uint32_t bits) const;
    addr::Tiling ResolvedTiling(const SurfaceDesc& surface) const;
    OpStatus ComputeMeta32Info(uint32_t pitch, uint32_t height, bool sizeClass, const addr::Tiling& tiling,
                               addr::MetaLayoutOutput& out) const;
    // Makes the kind's shared memory hold `bytes`, freeing a smaller block first.
    OpStatus GrowShared(CacheKind kind, uint32_t subKind, uint32_t memoryKind, uint32_t bytes, uint32_t alignment);

    OpStatus ComputeScratch(CacheKind kind, const CacheRequest& request, CacheEntry& entry);
    OpStatus ComputeColorMaskView(const SurfaceDesc& request, CacheEntry& entry);
    OpStatus ComputeFragmentMaskView(const SurfaceDesc& request, CacheEntry& entry);
    OpStatus ComputeDepthMetaTable(const SurfaceDesc& request, CacheEntry& entry);
    OpStatus ComputeDepthMetaScratch(const SurfaceDesc& request, CacheEntry& entry);
    OpStatus ComputeDepthMetaAttached(const SurfaceDesc& request, CacheEntry& entry);
    OpStatus ComputeSurfaceAddressTable(const SurfaceDesc& metadata, const SurfaceDesc& request, CacheEntry& entry);
    // Writes, for each dword of the request's depth metadata, where the colour-mask nibble of its block lies.
    OpStatus FillMeta44Table(const SurfaceDesc& request, uint32_t tableBytes, CacheEntry& entry);
    // GPU memory for a table of the layout's size and alignment, which the surface then addresses.
    OpStatus AllocateTable(const addr::LayoutOutput& layout, SurfaceDesc& surface);
    void ReleaseEntryMemory(CacheEntry& entry);
};

}  // namespace yub::iop
